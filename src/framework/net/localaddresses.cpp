/*
 * Builds a separated list of this computer's names and addresses from flag bits, and tests a host
 * text against two such lists.
 */
#include "framework/net/localaddresses.h"

#include "framework/text/seplists.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QStringList>

using namespace Qt::StringLiterals;

void LocalAddresses(int32_t flags, QStringView separator, QString &list)
{
    QStringList items;
    const auto add = [&items](const QString &Item) {
        // Interface addresses can repeat the loopback entries; each text is listed once.
        if (!items.contains(Item))
            items << Item;
    };
    const bool firstOnly = flags & 1;
    if (!(flags & 2)) {
        if (!(flags & 16))
            add(u"127.0.0.1"_s);
        if (!(flags & 8))
            add(u"::1"_s);
        if (!(flags & 32))
            add(u"localhost"_s);
    }
    if (firstOnly && !items.isEmpty()) {
        list = items.first();
        return;
    }
    if (!(flags & 4)) {
        for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
            const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
            if ((v4 && (flags & 16)) || (!v4 && (flags & 8)))
                continue;
            QHostAddress plain = address;
            // Without its scope id, fe80::1%eth0 is listed as fe80::1.
            plain.setScopeId({});
            add(plain.toString());
            if (firstOnly)
                break;
        }
    }
    list = items.join(separator);
}

bool IsLocalAddressText(QStringView host)
{
    QString list;
    LocalAddresses(12, u",", list);
    if (ItemInSepList(host, list))
        return true;
    LocalAddresses(10, u",", list);
    return ItemInSepList(host, list);
}
