// One serial port of the machine, addressed by its number: opening, the line parameters,
// sending and reading with time-outs, the modem lines, and the event reading of received data
// by a poll timer (serialevents.cpp). Everything runs on the caller's thread; waits process
// events, and the busy flags keep a second send or read from interleaving meanwhile.
//
// Transfer results: the scale of transferresult.h (0: the port is not open or busy). A time-out
// counts from the last byte moved; 0 stands for the time the bytes take on the line
// (CalcSendTimeout), and the whole call never runs longer than that time plus the time-out.
//
// TComModuleTmr closes an idle port after an interval; TComModules and TComModulesTmr keep one
// module per port number.
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/base/commlog.h"
#include "framework/devices/comparams.h"
#include "framework/text/stringlist.h"

#include <QByteArray>
#include <QFlags>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class SerialDevice;
struct SerialConfig;

using TIdleAbortEventObj = std::function<void(ObjectRef Sender, bool &Abort)>;

struct TComPortState
{
    bool ComReading = false;
    bool ComSending = false;
    bool TimerReconnectIfDisconnected = false;
};

// The driver time-outs, in the port's terms (milliseconds).
struct TComTimeouts
{
    uint32_t ReadIntervalTimeout = 0;
    uint32_t ReadTotalTimeoutMultiplier = 0;
    uint32_t ReadTotalTimeoutConstant = 0;
    uint32_t WriteTotalTimeoutMultiplier = 0;
    uint32_t WriteTotalTimeoutConstant = 0;
};

enum TComModuleOpt { cmOverThreadSynchronizedEvents = 0x1 };
Q_DECLARE_FLAGS(TComModuleOpts, TComModuleOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TComModuleOpts)

// Modem status bits of ComGetStatus.
inline constexpr uint32_t cComStatusCTS = 0x10;
inline constexpr uint32_t cComStatusDSR = 0x20;
inline constexpr uint32_t cComStatusRing = 0x40;
inline constexpr uint32_t cComStatusRLSD = 0x80;

class TComModule : public TListObject
{
public:
    TComModule();
    ~TComModule() override;
    TComModule(const TComModule &) = delete;
    TComModule &operator=(const TComModule &) = delete;

    uint8_t ComPortNr() const { return fComPortNr; }
    void SetComPortNr(uint8_t Value);
    TComPortPars &ComPortPars() { return fComPortPars; }
    QString RSCompatibilityOptions() const { return fRSCompatibilityOptions; }
    void SetRSCompatibilityOptions(const QString &Value);

    void Clear(bool fClearParams, bool fClearBuffers);
    bool ComSetParams(const TComParams &fComParams, bool fLog);
    bool ComSetParams(bool fSetParamsOnComPortHandle, const TComParams &fComParams, bool fLog);
    bool ComSetParamsEx(bool fSetParamsOnComPortHandle, bool fDisconnect, bool fLog);
    bool ComSetParamsEx(bool fLog);
    bool ComSetParamsExAndConnect(bool FReconnectOnTimer, bool fLog);
    bool ComConnect(bool fReopenOnTimerIfDisconnected);
    // True when the port is closed afterwards.
    bool ComDisconnect(bool fResetReconectOnTimer);
    bool ComConnected();
    bool ComExistsAndCanConnect();
    int32_t AvailableToRead();

    int32_t ComSendData(int32_t aLength, const char *data, uint32_t Timeout);
    // The text goes out in the ANSI code page.
    int32_t ComSendString(const QString &Data, uint32_t Timeout);
    int32_t ComSendBytes(const QByteArray &Data, uint32_t Timeout);
    int32_t ComReadData(int32_t dataLength, char *buffer, int32_t &aReaded, uint32_t Timeout);
    // Cut to what was read; the text form decodes from the ANSI code page.
    int32_t ComReadString(int32_t dataLength, QString &Data, uint32_t Timeout);
    int32_t ComReadBytes(int32_t dataLength, QByteArray &Data, uint32_t Timeout);
    int32_t ComReadByte(uint8_t &Value, uint32_t Timeout);
    QByteArray ComReadAvailableRB(uint32_t Timeout);
    QString ComReadAvailable(uint32_t Timeout);

    bool ComGetStatus(uint32_t &ComStatus, bool fLog);
    // 1 or 0; -1 when the lines cannot be read.
    int32_t ComGetDSRStatus(bool fLog);
    int32_t ComGetCTSStatus(bool fLog);
    bool ComSetRTSState(bool State);
    bool ComSetDTRState(bool State);

    void ClearComBuffer() { ComPortBuffersRead.clear(); }
    QString GetComParamsStr() const;
    void StopLogDataEvent() { ++fStopLogDataCounter; }
    void ResumeLogDataEvent();
    void DoLogData(TDataEventLogType Type, const QByteArray &Data);

    // Event reading (serialevents.cpp).
    void UpdatePollTimer();
    void ProcessReadData(const QByteArray &data);
    void ProcessReadDataOne(const QString &frame);

    TDataEventLogObj OnLogData;
    TIdleAbortEventObj OnIdleAbortEventObj;
    // The receive buffer of the event reading.
    QString ComPortBuffersRead;
    TComModuleOpts ComModuleOpts;

protected:
    bool PollTickRunning() const { return tmrTestRSProcessing; }
    bool PortOpen() const { return fComHandle != nullptr; }

private:
    // The open port, opening it when fCreate; nullptr when it is not open.
    SerialDevice *OpenPort(bool fCreate, bool fLog);
    void ClosePort();
    bool ApplyCommConfig(const TComParams &Params, bool fLog);
    bool SetCommConfigRetry(const SerialConfig &Config, QString &Error);
    // The port for an operation whose reconnect flag is given.
    SerialDevice *PortFor(bool fCanReconnect, bool fLog);
    // The times of one send or read loop: the time-out counts from the last byte moved, the cap
    // ends the whole call.
    struct TComLoopClock
    {
        int64_t timeout = 0;
        int64_t cap = 0;
        int64_t lastProgress = 0;
    };
    TComLoopClock LoopClock(uint32_t Timeout, int64_t Bytes) const;
    // The checks that end a pass of those loops (Waiting: bytes are still due): the time-out,
    // then (after Between) the idle-abort event and a port closed meanwhile; cTransferOK goes on.
    int32_t LoopPassEnd(const SerialDevice &Port, const TComLoopClock &Clock, bool Waiting,
                        const std::function<void()> &Between);
    bool AskIdleAbort();
    int32_t SendLoop(SerialDevice &Port, int32_t aLength, const char *data, uint32_t Timeout);
    int32_t ReadLoop(SerialDevice &Port, int32_t dataLength, char *buffer, int32_t &aReaded,
                     uint32_t Timeout);
    int32_t LineStatus(uint32_t Bit, bool fLog);
    bool SetLine(int Line, bool State);
    QString PortName() const;

    void PollTick();
    // Runs the call now, or later from the event loop with cmOverThreadSynchronizedEvents.
    void FireEvent(std::function<void()> Call);
    void TypeFrame(const QString &frame, bool Numeric);

    uint8_t fComPortNr = 0;
    bool fCanReconectOnSend = true;
    bool fCanReconectOnRead = true;
    bool fCanReconectOnOther = true;
    TComTimeouts mtmo;
    std::unique_ptr<TTimerQZ> tmrTestRS;
    bool tmrTestRSProcessing = false;
    QString fRSCompatibilityOptions;
    bool fAlwaysSetCommConfig = false;
    bool fProcessMessagesBetweenSend = true;
    int32_t fSleepBetweenSendPacket = 0;
    uint32_t fSetCommStateTryCnt = 3;
    uint32_t fSetCommStateTryPause = 100;
    uint32_t fSendInOnePacketCount = 1000;
    int32_t fStopLogDataCounter = 0;
    bool OverTimerPort = false;
    TComPortPars fComPortPars;
    TComPortState fComPortState;
    std::unique_ptr<SerialDevice> fComHandle;
    bool m_keysUnavailableLogged = false;
};

class TComModuleTmr : public TComModule
{
public:
    TComModuleTmr();
    // Above 0: at least 1000 ms, enabled only while the port is open; 0 switches it off.
    void SetComDeactRSInterval(uint32_t Value);
    void StarttmrDeActRS();
    void StoptmrDeActRS();
    bool DeactTimerEnabled() const { return tmrDeActRS->Enabled(); }
    int DeactTimerInterval() const { return tmrDeActRS->Interval(); }

private:
    void DeactTick();

    std::unique_ptr<TTimerQZ> tmrDeActRS;
};

class TComModules
{
public:
    virtual ~TComModules() = default;
    // The module of that port, made when missing.
    virtual TComModule *GetComPortNrModule(uint8_t fComPortNr);
    void Clear() { fList.clear(); }

protected:
    TComModuleTmr *FindOrAdd(uint8_t fComPortNr, bool &Added);

    std::vector<std::unique_ptr<TComModuleTmr>> fList;
};

class TComModulesTmr : public TComModules
{
public:
    TComModuleTmr *GetComPortNrModule(uint8_t fComPortNr) override;
    uint32_t ComDeactRSInterval() const { return fComDeactRSInterval; }
    // Written to every module as well.
    void SetComDeactRSInterval(uint32_t Value);

private:
    uint32_t fComDeactRSInterval = 0;
};
