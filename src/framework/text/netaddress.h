// Host and port texts: dotted IPv4 addresses, port numbers and "host:port" pairs, normalised
// or replaced by defaults.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

inline constexpr QStringView DefaultHostAddress = u"127.0.0.1";

// The part before the first ":" must be exactly four "."-separated numbers 0 to 255; the
// result is them without leading zeros. Otherwise Default, with Ok False.
QString NormIPv4Address(QStringView Text, QStringView Default, bool &Ok);
QString NormIPv4AddressDef(QStringView Text, QStringView Default);

// An integer 0 to 65535; otherwise Default with Ok False.
int32_t StrToPortDef(QStringView Text, int32_t Default, bool &Ok);
// The port after the first ":" when valid, else DefaultPort.
int32_t GetPortFromHostText(QStringView Text, int32_t DefaultPort);
// Host: the first ":"-piece normalised (DefaultHost when it is not an address); port: the
// second piece (an empty piece takes DefaultPort with UseDefaultPort). True when both are valid.
bool ParseHostPort(QStringView Text, QStringView DefaultHost, int32_t DefaultPort, QString &Host,
                   int32_t &Port, bool UseDefaultPort);
// Host + ":" + port, normalised or defaulted; Ok tells whether the text parsed.
QString NormHostPort(QStringView Text, QStringView DefaultHost, int32_t DefaultPort, bool &Ok,
                     bool UseDefaultPort);
// Without ":" a dotted IPv4 address; with ":" a valid host and port (an empty port fails).
bool IsValidHostAddress(QStringView Text);
