// The parallel port module of the LPT connection: every call opens the port's device file,
// writes or asks, and closes it again. "LPTn" names the port's device file (platform/devicefile.h,
// /dev/lp(n-1) unless mapped elsewhere); any other name is a device file's path. Readiness is
// the port's status byte; a device without one is ready when it opens. Nothing is ever written
// to ask.
#pragma once

#include "framework/text/stringlist.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>

class TLptModule : public TListObject
{
public:
    TLptModule();
    ~TLptModule() override;
    TLptModule(const TLptModule &) = delete;
    TLptModule &operator=(const TLptModule &) = delete;

    uint32_t LptSendTimeout() const { return FLptSendTimeout; }
    // At least 1000 ms.
    void SetLptSendTimeout(uint32_t Value);

    // Sets the send time-out; true when the port opens and is ready.
    bool QCSetPars(const QString &DevPort, uint32_t Timeout);
    // The text goes out in the ANSI code page; true when all of it was written in time.
    bool QCSendString(const QString &DevPort, const QString &aData);
    // Bytes written in time; -1 when the port does not open.
    qint64 QCSendBytes(const QString &DevPort, const QByteArray &aData);
    // 1 ready, else 0.
    int32_t QCGetPrnStatus(const QString &DevPort);

    // The device file that a port name stands for; empty for a blank name.
    static QString LptDeviceFileName(QStringView DevPort);

private:
    uint32_t FLptSendTimeout = 1000;
};

// "LPTn=path" items separated by ";": the device files of ports (the others keep theirs).
void ApplyLptDevices(QStringView List);
