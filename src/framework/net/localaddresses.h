// The addresses and names that mean this computer.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

// Local-address flags: 1 only the first, 2 without the loopback names, 4 without this
// computer's addresses, 8 without IPv6 (also "::1"), 16 without IPv4 (also "127.0.0.1"),
// 32 without "localhost".
void LocalAddresses(int32_t flags, QStringView separator, QString &list);
// The host text (no port) is a loopback name or one of this computer's addresses.
bool IsLocalAddressText(QStringView host);
