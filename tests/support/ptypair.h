// Two pseudo-terminals joined by socat in a scratch folder: what is written to one end comes
// out of the other. The ends are the links "a" and "b" of the folder; socat is stopped by its
// process id with the object.
#pragma once

#include "support/runprocess.h"
#include "support/scratchdir.h"

#include <QByteArray>
#include <QString>

class SerialDevice;

class PtyPair
{
public:
    // False when socat is not installed or the links do not appear.
    bool start();
    QString endA() const { return m_dir.filePath(QStringLiteral("a")); }
    QString endB() const { return m_dir.filePath(QStringLiteral("b")); }

private:
    ScratchDir m_dir;
    BackgroundProcess m_socat;
};

// What the other end of a pair received: read until Count bytes came (they pass through socat)
// or the suite's limit passed.
QByteArray readSerialPeer(SerialDevice &Peer, qsizetype Count);
