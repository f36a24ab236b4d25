// The connection of the server session: connecting with the server's hello and the session
// key, the client's hello, the initialization once connected, the connection watch, the
// disconnect and a lost connection. Owns the connection settings and the watch timer.
#pragma once

#include "kelvo/server/appsessioncore.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
class TAppFileTransfer;
class TAppLogin;
class TAppPacketExchange;
class TAppRequests;
class TAppWaits;
enum class TWaitOutcome;

class TAppConnection
{
public:
    // What the initialization asks of the session: its init stages, the event after connecting,
    // the status line, and the step counter of the progress text.
    struct THooks
    {
        std::function<bool(int32_t Stage, int32_t Flag, int32_t &ErrNr)> InitStage;
        std::function<void()> AfterConnect;
        std::function<void(const QString &Text)> StatusText;
        std::function<void(const QString &StepText)> InitStep;
        std::function<void()> RestartInitSteps;
    };
    // The parts the connection drives.
    struct TParts
    {
        TAppPacketExchange &Packets;
        TAppRequests &Requests;
        TAppWaits &Waits;
        TAppLogin &Login;
        TAppFileTransfer &Files;
    };

    TAppConnection(TAppSessionCore &Core, TParts Parts, THooks Hooks);
    ~TAppConnection();
    TAppConnection(const TAppConnection &) = delete;
    TAppConnection &operator=(const TAppConnection &) = delete;

    [[nodiscard]] bool DataModuleInit(ObjectRef Sender, int32_t &ErrNr);
    bool DataModuleDone(ObjectRef Sender);
    bool PrepareClose(ObjectRef Sender);
    [[nodiscard]] bool ServerConnect(int32_t &ErrNr, bool HandleErr, bool ShowProgress);
    bool ServerDisconnect();
    [[nodiscard]] bool SendClientHello(int32_t &ErrNr);
    [[nodiscard]] bool CheckServerTime(const QString &ServerTimeText);
    bool AbortConnecting(bool fSilent);

    void ConnectionBreak();
    void TCPClientClose();
    void DoConnectionLost();
    // Binds the TCP client's close event to TCPClientClose, its data event to the packets.
    void tcpClientSetOnClose();
    void AttachClientData();
    // Frees the watch timer (the session is going).
    void FreeConnectionWatch();

    // The integer key of the program's ini, with the same key of kelvo.ini as its default.
    static int32_t LoadSettingBothIni(QStringView aSection, QStringView aIdent,
                                      int32_t aDefaultValue);
    uint32_t ServerHelloTimeOut() const { return FServerHelloTimeOut; }
    // Below 1000 ms: 8000.
    void SetServerHelloTimeOut(uint32_t Value);
    uint32_t StdTryCntOverride() const { return FStdTryCntOverride; }
    void SetStdTryCntOverride(uint32_t Value) { FStdTryCntOverride = Value; }
    uint8_t ComProtVers() const { return fSrvComProtVers; }

private:
    // One connect attempt up to the server's hello (into Slot); False when connecting ends.
    [[nodiscard]] bool ConnectAndAwaitHello(uint32_t Try, bool ShowProgress, TAppModData &Slot,
                                            int32_t &ErrNr);
    TWaitOutcome AwaitServerHello(const TAppModData &Slot);
    // The hello wait's end; False when connecting ends with it.
    [[nodiscard]] bool ConcludeHelloWait(TWaitOutcome Outcome);
    // A hello with its prefix whose confirmation went out: the session key is set.
    // TimeRefused: the clocks disagree and connecting ends.
    [[nodiscard]] bool AcceptServerHello(const QString &Hello, bool &TimeRefused);
    // The pause before the next connect attempt; False when stop was pressed in it.
    [[nodiscard]] bool PauseBeforeRetry();
    // ServerConnect until it succeeds, or the user (when asked) does not want another try.
    void ConnectAskingToRetry(int32_t &ErrNr, bool &ShowProgress);
    // Parses the hello after its "MERIDEL" prefix; the session key goes to SessionKey, the
    // server time to ServerTime.
    void ReadServerHello(QStringView Fields, uint64_t &SessionKey, QString &ServerTime);
    // The server is older than the client definition allows: error 11062 and disconnect.
    [[nodiscard]] bool CheckMinServerVersion(int32_t &ErrNr);
    // CLIENTSINFO: False when this node is logged in already (error 11003).
    [[nodiscard]] bool CheckSameNodeLoggedIn(int32_t &ErrNr);
    // The steps of DataModuleInit once the connection stands; False ends it.
    [[nodiscard]] bool InitialiseConnected(ObjectRef Sender, int32_t &ErrNr, bool ShowProgress);
    void ReadInitSettings();
    void EnableConnectionWatch(bool Enable);
    void CheckServerConnectTimerTick();

    TAppSessionCore &m_core;
    TParts m_parts;
    THooks m_hooks;
    uint32_t FServerHelloTimeOut = 8000;
    uint32_t FStdTryCntOverride = 0;
    bool fAbortConnecting = false;
    uint8_t fSrvComProtVers = 0;
    // The connection watch, every 3000 ms.
    std::unique_ptr<QTimer> CheckServerConnectTimer;
};
