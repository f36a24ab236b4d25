// The base chain of the framework's network clients: log events (TNetBaseQZ), port
// (TNetBasePortQZ), host (TNetBaseIPQZ) and the client itself (TNetClientBaseQZ): connect with
// attempts and pauses, chunked writes, timed reads. A subclass fills in the transport.
// Every call on a client belongs to the thread the client lives on.
#pragma once

#include "framework/base/appobjects.h"
#include "framework/base/baseclasses.h"
#include "framework/base/commlog.h"
#include "framework/base/errorcodes.h"

#include <QByteArray>
#include <QFlags>
#include <QObject>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>

class TNetClientBaseQZ;

enum TConnectionState { csDisconnected, csConnecting, csConnected };

// A log event of the network classes (sender, error code, text).
using TNetLogProc = std::function<void(ObjectRef Sender, int32_t ErrNr, const QString &What)>;
// A port change offered to the owner: it may alter aValueChangeTo or veto with CanChange.
using TQZEventValueChangedW = std::function<void(ObjectRef Sender, uint16_t aValueBefore,
                                                 uint16_t &aValueChangeTo, bool &CanChange)>;
using TNetClientBaseQZEvent = std::function<void(TNetClientBaseQZ *Sender)>;

enum TNetBaseQZOption {
    nboIndyServerSkipZeroLength = 0x1,
    nboNoCloseSocketAfter = 0x2,
    nboNoCloseSocketAfterZeroLength = 0x4,
};
Q_DECLARE_FLAGS(TNetBaseQZOptions, TNetBaseQZOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TNetBaseQZOptions)

// Error numbers of the network clients (errorcodes.h): cErrCodeFileIO when a connect or write
// raised (log only), cErrCodeReadNotConnected, cErrCodeReadGeneral (the read did not complete),
// cErrCodeReadException, cErrCodeNotSupported (no reader in this class), cErrCodeReadTooMuch,
// cErrCodeReadTimeout (waited in vain for the input).

// ---- Log events

class TNetBaseQZ : public TComponentQZ
{
public:
    explicit TNetBaseQZ(QObject *AOwner = nullptr);
    ~TNetBaseQZ() override;

    // Socket status texts go to OnLogP.
    bool LogTCPStatusLog = true;
    // Connection events ("CliDis") go to OnLogP.
    bool LogClientConnections = true;
    // Default: the global Log (level 3).
    TNetLogProc OnLog;
    // Default: the global LogP (level 9).
    TNetLogProc OnLogP;
    TDataEventLogObj OnLogData;
    // Not read by the client classes.
    TNetBaseQZOptions NetBaseQZOptions;

    // Clears the three events and both log switches.
    void DisableLogEvents();

    void DoLog(int32_t Code, const QString &Text);
    void DoLogP(int32_t Code, const QString &Text);
    // Only when OnLogData is assigned and Data is not empty; lastN >= 1 passes the last lastN
    // bytes only.
    void DoLogData(const QString &Text, bool isWrite, int32_t lastN, const QByteArray &Data);
};

// ---- Port

class TNetBasePortQZ : public TNetBaseQZ
{
public:
    explicit TNetBasePortQZ(QObject *AOwner = nullptr);

    uint16_t Port() const { return fPort; }
    uint16_t PortInt() const { return fPort; }
    // Offered to OnPortChange first; when allowed, stored and PortChanged runs.
    void SetPortInt(uint16_t Value);
    // The port as decimal text.
    QString PortStr() const;
    // The text as an integer, 80 when it is not one (logged).
    void SetPortStr(QStringView Value);

    TQZEventValueChangedW OnPortChange;

protected:
    // Runs after every port change.
    virtual void PortChanged() = 0;

    uint16_t fPort = 0;
};

// ---- Host

class TNetBaseIPQZ : public TNetBasePortQZ
{
public:
    explicit TNetBaseIPQZ(QObject *AOwner = nullptr);

    QString Host() const { return fHost; }
    // Stores the text, then HostChanged runs.
    void SetHost(const QString &Value);
    // Host + ":" + PortStr.
    QString IPAndPort() const;
    // Parsed with default host "127.0.0.1" and port 80; the port is set first, then the host.
    void SetIPAndPort(QStringView Value);

protected:
    // Runs after every host change.
    virtual void HostChanged() = 0;

    QString fHost;
};

// ---- Client

class TNetClientBaseQZ : public TNetBaseIPQZ
{
public:
    explicit TNetClientBaseQZ(QObject *AOwner = nullptr);
    ~TNetClientBaseQZ() override;

    int32_t ConnectTryCnt = 2;
    uint32_t ConnectTryPause = 2000;
    // Kept for the transports; the TCP client does not use it.
    uint32_t SendTimeout = 10000;
    // Default wait of every read.
    uint32_t ResponseTimeout = 4000;
    // Above 0 splits writes into chunks of this size.
    int32_t WritePacketMaxSize = -1;
    // Pause between chunks (ms).
    int32_t WritePacketBetweenDelay = 0;
    TNetClientBaseQZEvent OnClose;
    bool CanCallOnClose = true;

    // A connect loop runs.
    bool Connecting() const { return fConnecting; }
    bool AbortConnectingRequested() const { return fAbortConnecting; }

    virtual bool Connected() = 0;
    // True runs ConnectWithRetries; False runs DisconnectClient (False).
    virtual void SetConnected(bool Value);
    TConnectionState ConnectionState();

    [[nodiscard]] bool Connect();
    bool DisConnect();
    [[nodiscard]] bool ConnectTo(QStringView aIPAddressAndPort);
    // Asks a running connect loop to end after its current attempt; no effect otherwise.
    void AbortConnecting();

    bool IsSendBufferEmpty(bool &TimedOut);

    // aLength < 0: to the end of data.
    [[nodiscard]] bool WriteBytes(const QByteArray &data, int32_t aLength = -1,
                                  int32_t aOffset = 0);
    // The text's bytes in the ANSI code page.
    [[nodiscard]] bool WriteStr(QStringView data);
    [[nodiscard]] bool WriteStrRB(const QByteArray &data);

    [[nodiscard]] bool ReadBytesEx(int32_t count, QByteArray &data, int32_t &ReadedCount,
                                   int32_t &ErrNr, uint32_t fCustomReadTimeout,
                                   bool fClearDataBefore, bool fLogReaded);
    [[nodiscard]] bool ReadBytes(int32_t count, QByteArray &data);
    [[nodiscard]] bool ReadBytes(int32_t count, QByteArray &data, uint32_t fCustomReadTimeout);
    [[nodiscard]] bool ReadStrRBEx(int32_t count, QByteArray &datastrrb,
                                   uint32_t fCustomReadTimeout);
    [[nodiscard]] bool ReadStrRB(int32_t count, QByteArray &datastrrb);
    QByteArray ReadStrRB(int32_t count);
    [[nodiscard]] bool ReadByteEx(uint8_t &resbyte);
    uint8_t ReadByte(uint8_t fDefault);
    // 1 once the data read so far ends with waitforrb, -4 after fCustomReadTimeout ms.
    [[nodiscard]] int32_t ReadDataWaitFor(const QByteArray &waitforrb, QByteArray &resdata,
                                          uint32_t fCustomReadTimeout);

    // Fires OnClose (self) when CanCallOnClose is set.
    void DoClose();

    virtual int32_t AvailableToRead() { return 0; }
    virtual bool HasIOHandler() { return false; }
    virtual QByteArray ReadAvailableRB() { return {}; }
    virtual QString ClientErrorMsg() { return {}; }

protected:
    void PortChanged() override {}
    void HostChanged() override {}
    virtual void ConnectAttempt(bool isFirst, bool isLast) = 0;
    virtual void DisconnectClient(bool fCanCallOnClose) = 0;
    virtual bool SendBufferEmpty() { return true; }
    // Base: ErrNr 141, nothing read, False.
    virtual bool ReadChunk(int32_t count, QByteArray &data, int32_t &readCount, int32_t &ErrNr,
                           bool limitToAvailable, bool clearBefore);
    // length < 0: to the end of data.
    virtual bool WriteChunk(const QByteArray &data, int32_t length, int32_t offset) = 0;
    // The pause of the timed read between two chunk reads; returns by Deadline (TickCount) at
    // the latest. Base: 1 ms. An event-driven transport waits for its next input instead.
    virtual void WaitForReadData(int64_t Deadline);

    // The connect loop behind SetConnected (True).
    void ConnectWithRetries();

    bool fConnecting = false;
    bool fAbortConnecting = false;
};
