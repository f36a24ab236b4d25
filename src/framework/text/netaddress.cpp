/*
 * Checks address and port texts and rebuilds them in one plain form, putting the caller's defaults
 * where a part does not parse. ParseHostPort joins the two halves: the text before the first colon
 * goes through NormIPv4Address, the piece after it through StrToPortDef. Results are filled in
 * even on failure, so a caller that must tell a default from a parsed value has to look at the
 * flag.
 */
#include "netaddress.h"

#include "platform/rtlstrings.h"

#include <QStringList>

namespace {

// Decimal digits only, 0 to 255.
bool tryOctet(QStringView part, int &value)
{
    if (part.isEmpty())
        return false;
    int v = 0;
    for (const QChar c : part) {
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c.unicode() - u'0');
        // Tested after each digit, so a long run of digits stops before v can overflow; leading
        // zeros pass, "007" giving 7.
        if (v > 255)
            return false;
    }
    value = v;
    return true;
}

QStringView beforeColon(QStringView text)
{
    const qsizetype colon = text.indexOf(u':');
    return colon < 0 ? text : text.first(colon);
}

// The second ":"-piece (empty when there is none).
QStringView secondPiece(QStringView text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return {};
    const QStringView rest = text.mid(colon + 1);
    const qsizetype next = rest.indexOf(u':');
    return next < 0 ? rest : rest.first(next);
}

} // namespace

QString NormIPv4Address(QStringView Text, QStringView Default, bool &Ok)
{
    Ok = false;
    const QList<QStringView> parts = beforeColon(Text).split(u'.');
    // Exactly four parts: a fifth would otherwise be dropped and a wrong address accepted.
    if (parts.size() != 4)
        return Default.toString();
    QString result;
    for (const QStringView part : parts) {
        int v = 0;
        if (!tryOctet(part, v))
            return Default.toString();
        // Each octet adds at least one digit, so result is empty only before the first.
        if (!result.isEmpty())
            result.append(u'.');
        result.append(QString::number(v));
    }
    Ok = true;
    return result;
}

QString NormIPv4AddressDef(QStringView Text, QStringView Default)
{
    bool ok = false;
    return NormIPv4Address(Text, Default, ok);
}

int32_t StrToPortDef(QStringView Text, int32_t Default, bool &Ok)
{
    int32_t v = 0;
    Ok = TryStrToInt(Text, v) && v >= 0 && v <= 65535;
    return Ok ? v : Default;
}

int32_t GetPortFromHostText(QStringView Text, int32_t DefaultPort)
{
    const qsizetype colon = Text.indexOf(u':');
    if (colon < 0)
        return DefaultPort;
    bool ok = false;
    // All text after the first colon is taken, so "h:80:x" hands over "80:x" and gives
    // DefaultPort, where ParseHostPort would read 80.
    return StrToPortDef(Text.mid(colon + 1), DefaultPort, ok);
}

bool ParseHostPort(QStringView Text, QStringView DefaultHost, int32_t DefaultPort, QString &Host,
                   int32_t &Port, bool UseDefaultPort)
{
    bool hostOk = false;
    Host = NormIPv4Address(beforeColon(Text), DefaultHost, hostOk);
    const QStringView portText = secondPiece(Text);
    bool portOk = false;
    // No colon and a trailing colon look alike here: both leave the piece empty.
    if (portText.isEmpty() && UseDefaultPort) {
        Port = DefaultPort;
        portOk = true;
    } else {
        Port = StrToPortDef(portText, DefaultPort, portOk);
    }
    return hostOk && portOk;
}

QString NormHostPort(QStringView Text, QStringView DefaultHost, int32_t DefaultPort, bool &Ok,
                     bool UseDefaultPort)
{
    QString host;
    int32_t port = 0;
    Ok = ParseHostPort(Text, DefaultHost, DefaultPort, host, port, UseDefaultPort);
    return host + u':' + QString::number(port);
}

bool IsValidHostAddress(QStringView Text)
{
    // ParseHostPort without UseDefaultPort would refuse a missing port, so a bare address is
    // tested apart.
    if (!Text.contains(u':')) {
        bool ok = false;
        NormIPv4Address(Text, {}, ok);
        return ok;
    }
    QString host;
    int32_t port = 0;
    return ParseHostPort(Text, DefaultHostAddress, 80, host, port, false);
}
