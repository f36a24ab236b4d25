// The connection of the server session: connecting with the server's hello and the session
// key, the client's hello, the initialization once connected, the connection watch, the
// disconnect and a lost connection, and the settings of the connection.
#pragma once

#include "kelvo/server/appmodulebase_p.h"

#include <QString>
#include <QStringView>

#include <cstdint>

class TAppConnection
{
public:
    explicit TAppConnection(TAppModuleBase &Session);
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
    void CheckServerConnectTimerTick();
    // Binds the TCP client's close and data events to the session.
    void tcpClientSetOnClose();
    void AttachClientData();

    void SetIPAddress(const QString &Value);
    void SetTCPNode(const QString &Value);
    int32_t LoadSettingBothIni(QStringView aSection, QStringView aIdent, int32_t aDefaultValue);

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

    TAppModuleBase &m_session;
};
