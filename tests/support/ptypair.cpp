/*
 * Joins two pseudo-terminals through a socat process and reads what arrives at one of them.
 * PtyPair::start() must have returned true before the ends are opened.
 */
#include "ptypair.h"

#include "peerwait.h"
#include "platform/serialport.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

bool PtyPair::start()
{
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty() || !m_dir.isValid())
        return false;
    if (!m_socat.start(socat,
                       {QStringLiteral("-d"), QStringLiteral("-d"),
                        QStringLiteral("pty,raw,echo=0,link=a"),
                        QStringLiteral("pty,raw,echo=0,link=b")},
                       m_dir.path()))
        return false;
    // A started socat has not necessarily made its links yet, so both are polled every 20 ms.
    const QDeadlineTimer deadline(kPeerStartLimitMs);
    while (!deadline.hasExpired()) {
        if (QFileInfo::exists(endA()) && QFileInfo::exists(endB()))
            return true;
        QThread::msleep(20);
    }
    return false;
}

QByteArray readSerialPeer(SerialDevice &Peer, qsizetype Count)
{
    QByteArray got;
    const QDeadlineTimer deadline(kPeerStartLimitMs);
    // Bytes may come in pieces, so reads are gathered. The result can exceed Count, as each read
    // takes up to 256 bytes, or fall short at the deadline.
    while (got.size() < Count && !deadline.hasExpired()) {
        char buf[256];
        Peer.waitReadable(10);
        const qint64 n = Peer.read(buf, sizeof buf);
        if (n > 0)
            got.append(buf, n);
    }
    return got;
}
