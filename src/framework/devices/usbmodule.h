// The USB transport of the device layer: chooses a USB printer from the connection parameter
// text (the selector: description, port, hub, member index, options), remembers its device
// path and sends data with an optional fixed-length answer through single exchanges
// (usbtransfer.h), with retries and a time-out that grows with the amount of data. "Open" only
// finds and remembers the path; every exchange opens and closes the device again.
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/base/commlog.h"
#include "framework/devices/usbtransfer.h"

#include <QByteArray>
#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>

// Asked in every pass of a waiting read; Abort ends the wait.
using TIdleAbortEventObj = std::function<void(ObjectRef Sender, bool &Abort)>;

enum TUSBModuleDevType { udtUsbPrinter };

enum TWaitDataOpt {
    wdoDontClearBufBefore = 0x1, // append to the result instead of clearing it first
    wdoExcludeWaitEnd = 0x2,     // cut the result before the awaited sequence
};
using TWaitDataOpts = QFlags<TWaitDataOpt>;

// The pieces of a USB selector text; -1 where a number is not given.
struct TUSBSelector
{
    QString Description;
    int32_t Port = -1;
    int32_t Hub = -1;
    int32_t Index = -1;
    bool StaticIO = false; // option item "1"
};
TUSBSelector UsbSelectorFromText(QStringView USBDeviceCommPars);

class TUSBModule : public TComponentQZ
{
public:
    explicit TUSBModule(QObject *aOwner = nullptr);
    ~TUSBModule() override;

    QString OpenedDevice() const { return fActualUSBDeviceFileName; }
    int32_t USBRetryCount() const { return fUSBRetryCount; }
    void SetUSBRetryCount(int32_t Value) { fUSBRetryCount = qBound(1, Value, 10); }
    int32_t USBRetryPause() const { return fUSBRetryPause; }
    void SetUSBRetryPause(int32_t Value) { fUSBRetryPause = qMax(0, Value); }
    uint32_t MinUSBAsyncTimeout() const { return fMinUSBAsyncTimeout; }
    void SetMinUSBAsyncTimeout(uint32_t Value) { fMinUSBAsyncTimeout = Value; }

    TUSBCommIOType USBCommIOType = uctOverlappedIO;
    // Bytes per second for the scaled time-out; 0 or less: no scaling.
    int32_t AutoAdjustTimeoutDataKoef = 0;
    TIdleAbortEventObj OnIdleAbortEventObj;
    TDataEventLogObj OnLogData;

    bool OpenDevice(TUSBModuleDevType USBModuleDevType, QStringView USBPrinterDescription,
                    int32_t fPortNumber, int32_t fHubNumber, int32_t fDeviceIndex);
    virtual bool OpenDeviceStr(TUSBModuleDevType USBModuleDevType, QStringView USBDeviceCommPars);
    bool CloseDevice();
    QString GetConInfo() const;

    // The exchange time-out for this much data.
    uint32_t ScaledTimeout(qsizetype DataLength, uint32_t fAsyncTimeout) const;
    int32_t SendAndReadData(const QByteArray &Data, int32_t ToRead, QByteArray &Res,
                            uint32_t fAsyncTimeout);
    // Bytes of the last SendAndReadData reached the device (a failed send printed part of it).
    bool LastSendWroteData() const { return fLastSendWrote; }
    int32_t SendAndReadDataStr(QStringView Data, int32_t ToRead, QString &ResStr,
                               uint32_t fAsyncTimeout);
    int32_t SendBytes(const QByteArray &Data, uint32_t fAsyncTimeout);
    int32_t SendString(QStringView Data, uint32_t fAsyncTimeout);
    int32_t SendStringRB(const QByteArray &Data, uint32_t fAsyncTimeout);
    int32_t GetDevStatus(uint32_t fWaitTimeout);
    int32_t GetDevStatusStr(TUSBModuleDevType USBModuleDevType, QStringView USBDeviceCommPars);
    int32_t ReadByte(uint8_t &Value, uint32_t Timeout);
    int32_t ReadBytes(int32_t Count, QByteArray &Bytes, uint32_t Timeout);
    int32_t ReadDataTimeout(int32_t toreadcount, QByteArray &resultdata, uint32_t Timeout,
                            bool fClearBufBefore);
    int32_t WaitForReadDataResEx(const QList<QByteArray> &WaitFor, QByteArray &resultdata,
                                 uint32_t Timeout, TWaitDataOpts fWaitDataOpts);
    int32_t WaitForReadDataRes(const QByteArray &WaitFor, QByteArray &resultdata, uint32_t Timeout,
                               TWaitDataOpts fWaitDataOpts);
    int32_t SendAndWaitForReadDataRes(const QByteArray &Data, const QList<QByteArray> &waitfordata,
                                      QByteArray &resultdata, uint32_t Timeout,
                                      TWaitDataOpts fWaitDataOpts);
    int32_t SendAndWaitForReadDataResStr(QStringView Data, const QStringList &waitfordata,
                                         QString &Result, uint32_t Timeout,
                                         TWaitDataOpts fWaitDataOpts);

private:
    bool fLastSendWrote = false;
    // One exchange with the chosen device; Read gets the bytes that came.
    int32_t Exchange(const QByteArray &Data, int32_t ToRead, QByteArray &Answer, uint32_t Timeout,
                     int32_t &Read);
    bool IdleAbort();
    // The waiting reads: short exchanges of Wanted() bytes, each pass's bytes handed to Take,
    // until Take says the wait is over (cTransferOK), Timeout has passed (cTransferTimeout) or
    // the idle-abort event ends it (cTransferStopped).
    int32_t PollRead(uint32_t Timeout, const std::function<int32_t()> &Wanted,
                     const std::function<bool(const QByteArray &)> &Take);
    void LogGathered(const QByteArray &Data);

    QString fActualUSBDeviceFileName;
    int32_t fUSBRetryCount = 5;
    int32_t fUSBRetryPause = 0;
    uint32_t fMinUSBAsyncTimeout = 2000;
    int32_t fStopLogDataCounter = 0;
};

class TPrnDevTransport;
class TPrnDeviceBase;
// The USB slot's transport of the device layer.
std::unique_ptr<TPrnDevTransport> MakeUsbDevTransport(TPrnDeviceBase &Layer);
