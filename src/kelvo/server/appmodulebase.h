// The program's side of one connection to the family server: connection with the server hello
// and the session key, sending packets, cutting the received stream into packets, dispatching
// them by type, matching replies to requests by packet id, and the synchronous wait for a
// reply during which the main thread keeps processing its events.
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/net/netclientbase.h"
#include "framework/text/functionref.h"
#include "kelvo/server/appuserdata.h"
#include "kelvo/server/clientdefs.h"
#include "kelvo/server/clienttypes.h"
#include "kelvo/server/kelvoerrorcodes.h"
#include "kelvo/server/srvcombase.h"

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QIODevice;
class TErr;
class TNetClientBaseQZ;
class TStringList;
class TTCPClientQZ;
// The waits' internals (appmodulebase_p.h).
struct TExchangeWait;
enum class TWaitOutcome;

enum TAppModuleOpt {
    amoAllowFatalExit = 0x01,
    amoSelfHandleErrors = 0x02,
    amoAllowInteractive = 0x04,
    amoRetryQuestion = 0x08,
    amoSetProgressOnFirstTry = 0x10,
};
Q_DECLARE_FLAGS(TAppModuleOpts, TAppModuleOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TAppModuleOpts)

enum TAppModuleDebugOpt { amdoTcpTest = 0x01 };
Q_DECLARE_FLAGS(TAppModuleDebugOpts, TAppModuleDebugOpt)

enum TAppLoginStyle { alsHashMD5, alsOldEncoded, alsOldPassword };

enum TUserLogOpt { uloReloginActualUser = 0x01 };
Q_DECLARE_FLAGS(TUserLogOpts, TUserLogOpt)

enum TGetFileOption {
    gfoIgnoreNotExist = 0x01,
    gfoDeleteAfter = 0x02,
    gfoReceivedFileAppendTo = 0x04,
    gfoNoTestChanged = 0x08,
    gfoNoDestPathConst = 0x10,
};
Q_DECLARE_FLAGS(TGetFileOptions, TGetFileOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGetFileOptions)

// Kinds of user information (getUserInfo), sent as their number.
enum TUserInfo { uiXML, uiUserName, uiUserNamewID, uiUserIDWName };

// Largest DATA step of a file transfer.
inline constexpr qsizetype cFileDataChunk = 512000;

// The options of a SendAndWait exchange as one set, for the clear form of its calls.
struct TSendWaitOptions
{
    bool UseProgressTimeout = false;
    int32_t CustomTimeOut = -1; // ms; -1: none
    bool Log = true;
    bool LogServerResultError = true;
    bool IgnoreServerReturnedErrors = false;
};

// A reply slot: filled by the receive side, read by the waiting request.
class TAppModData : public TListObject
{
public:
    bool recieved = false;
    QString data;
};

using TOnServerActionExec =
    std::function<bool(ObjectRef Sender, const QString &cmd, const QString &fromNode)>;
using TOnStatusMsg = std::function<void(ObjectRef Sender, const QString &Text)>;
using TOnGetLinkedClientClosing = std::function<bool()>;
using TOnGetLinkedCliDatDir = std::function<void(QString &Dir)>;

// The low 16 bits of every request packet id of a client kind (node number: the instance
// number of numbered kinds).
uint16_t PacketResultNodeIdOf(TClientType ClientType, int32_t NodeNumber);

class QTimer;
class TAppFileTransfer;
class TAppLogin;
class TAppPacketExchange;
class TAppWaits;

class TAppModuleBase : public TObjectErrLink
{
public:
    TAppModuleBase(TErr *aErrLink, ObjectRef aClientLinkOrNil, TClientType fClientType);
    ~TAppModuleBase() override;
    TAppModuleBase(const TAppModuleBase &) = delete;
    TAppModuleBase &operator=(const TAppModuleBase &) = delete;

    // ---- Connection

    // Connects and initializes; ErrNr gets the failing error code (0 on success).
    [[nodiscard]] bool DataModuleInit(ObjectRef Sender, int32_t &ErrNr);
    bool DataModuleDone(ObjectRef Sender);
    bool PrepareClose(ObjectRef Sender);
    bool ServerConnected() const;
    // FDoConnectionBreak := True (ends a running wait); unless "3n", the socket is dropped.
    void ConnectionBreak();
    // The TCP client's close event.
    void TCPClientClose(TNetClientBaseQZ *Sender);
    // Attaches TCPClientClose to the TCP client's close event again.
    void tcpClientSetOnClose();

    TConnectionState ConnectionState();
    // The user may stop connecting (asked unless fSilent); True when connecting is aborted.
    bool AbortConnecting(bool fSilent);
    // The integer key of the program's ini, with the same key of kelvo.ini as its default.
    int32_t LoadSettingBothIni(QStringView aSection, QStringView aIdent, int32_t aDefaultValue);
    QString GetLastUserPass() const { return {}; }
    QString GetLastUserHWCode() const { return {}; }
    bool LinkedClientClosing() const;
    QString LinkedCliDatDir() const;
    bool TerminatedOrClientClosing() const;
    const TClientDef &ClientDef() const { return fClientDef; }
    TAppUserData &AppUserData() const { return *fAppUserData; }

    TSrvComBase &SrvComBase() const { return *fSrvComBase; }
    TTCPClientQZ *TcpClient() const { return tcpClient.get(); }
    QString IPAddress() const { return fIPAddress; }
    void SetIPAddress(const QString &Value);
    QString TCPNode() const { return FTCPNode; }
    virtual void SetTCPNode(const QString &Value);
    uint32_t GlobalCommandTimeout() const { return fGlobalCommandTimeout; }
    // Below 1000 ms: 0 (off).
    void SetGlobalCommandTimeout(uint32_t Value);
    uint32_t ServerHelloTimeOut() const { return FServerHelloTimeOut; }
    // Below 1000 ms: 8000.
    void SetServerHelloTimeOut(uint32_t Value);
    int32_t ServerProgressTimeout() const { return FServerProgressTimeout; }
    void SetServerProgressTimeout(int32_t Value) { FServerProgressTimeout = Value; }
    uint32_t StdTryCntOverride() const { return FStdTryCntOverride; }
    void SetStdTryCntOverride(uint32_t Value) { FStdTryCntOverride = Value; }
    uint8_t ComProtVers() const { return fSrvComProtVers; }
    TAppLoginStyle AppLoginStyle() const { return fAppLoginStyle; }
    TClientType ClientType() const { return fClientType; }
    bool UseServerProgressTimeout() const { return FUseServerProgressTimeout; }
    uint16_t PacketResultNodeId() const { return fPacketResultNodeId; }

    TOnStatusMsg OnStatusMsg;
    TNotifyEvent OnAfterConnect;
    TOnServerActionExec OnServerActionExec;
    TNotifyEvent OnSeverConnectionLost;

    // ---- Requests and replies

    // Builds and writes one packet; True when the TCP client wrote it.
    bool SendPacket(QStringView Text, uint8_t PacketType, bool fLog, uint32_t PacketId);
    // The same for a payload of bytes (file data), logged by its size.
    bool SendPacketBytes(QByteArrayView Payload, uint8_t PacketType, bool fLog, uint32_t PacketId);
    void SendDisplay(QStringView Data);
    // The TCP client's data event: appends to the receive buffer and cuts packets.
    void ClientData(const QByteArray &Data);

    uint32_t RegisterReply(TAppModData *Slot, bool fHello);
    bool StoreReply(uint32_t PacketId, const QString &Text);
    bool UnregisterReply(uint32_t PacketId, bool fFreeSlot);
    // Entries of the reply table.
    int ReplyTableCount() const;

    // CustomTimeOut: ms, compared as a signed number (-1: none).
    QString SendAndWait(QStringView Text, int32_t &ErrorCode, uint8_t PacketType,
                        bool fUseProgressTimeout, int32_t fCustomTimeOut, bool fLog,
                        bool aLogServerResultError, bool aIgnoreServerReturnedErrors);
    // SendAndWait for a payload of bytes.
    QString SendAndWaitBytes(const QByteArray &Payload, int32_t &ErrorCode, uint8_t PacketType,
                             bool fLog);
    [[nodiscard]] bool SendAndWaitOK(QStringView Text, uint8_t PacketType, bool fUseProgressTimeout,
                                     int32_t fCustomTimeOut, bool fLog, bool aLogServerResultError,
                                     bool aIgnoreServerReturnedErrors);
    QString SendAndWait(QStringView Text, int32_t &ErrorCode, uint8_t PacketType,
                        const TSendWaitOptions &Options);
    [[nodiscard]] bool SendAndWaitOK(QStringView Text, uint8_t PacketType,
                                     const TSendWaitOptions &Options);
    QString SendCMDResEx(QStringView inal, QStringView tab, QStringView par, int32_t &GenCmdErr,
                         bool fUseProgressTimeout, int32_t fCustomTimeOut,
                         bool aLogServerResultError, bool aIgnoreServerReturnedErrors);
    QString SendCMDRes(QStringView inal, QStringView tab, QStringView par,
                       bool fUseProgressTimeout = false, int32_t fCustomTimeOut = -1,
                       bool aLogServerResultError = true, bool aIgnoreServerReturnedErrors = false);
    QString SendCMDResExCmd(QStringView excmdtab, QStringView excmdpars);
    QString SendCMDResProgress(QStringView inal, QStringView tab, QStringView par,
                               const QString &fProgressText);
    QString SendCMDResProgressPrn(QStringView inal, QStringView tab, QStringView par,
                                  const QString &fProgressText);
    bool GetSendCmdProcessing() const { return fSendCmdProcessing > 0; }

    // ---- Login and logout

    bool XLoginUserPass(const QString &userpass, const QString &HWCode, QString &logerrmsg);
    bool XLoginUserHash(const QString &userpassHash, const QString &HWCodeHash, QString &logerrmsg,
                        TUserLogOpts aUserLogOpts, const QString &aOverrideName);
    bool XLogoutUser();

    // ---- File transfer

    // Uploads the device's remaining bytes as fname.
    bool SendDATA9Stream(const QString &fname, QIODevice &fs, const QString &DestDirPar,
                         double fDestFileDateOvrrd, const QString &DestCmd, const QString &DestNode,
                         const QString &SrvCmd);
    // The same for a text, sent as its ANSI bytes.
    bool SendDATA9Str(const QString &fname, QStringView data, const QString &DestDirPar,
                      double fDestFileDateOvrrd, const QString &DestCmd, const QString &DestNode,
                      const QString &SrvCmd);
    bool SendStreamDataToFileOnServer(QIODevice &fs, const QString &Destfname,
                                      const QString &DestDirPar, double fDestFileDateOvrrd);
    bool SendDataToFileOnServer(QStringView xdata, const QString &Destfname,
                                const QString &DestDirPar, double fDestFileDateOvrrd);
    bool SendFileToServer(const QString &fnamewithpath, const QString &DestDirPar);
    bool DeleteFileOnServer(const QString &fnamenopath, const QString &DestDirPar);
    bool GetFileFromServer(const QString &fname, const QString &fromdir, const QString &DestDirPar,
                           TGetFileOptions GetFileOptions, const QString &fOverrideDestName = {});
    bool GetFileFromServerEx(const QString &fname, const QString &fromdir,
                             const QString &DestDirPar, TGetFileOptions GetFileOptions,
                             const QString &fOverrideDestName, bool &filechanged);
    QString GetFileFromServerInfo(const QString &fname, const QString &fromdir);
    // Dates of -1 are left out of the range.
    QString GetCompressLogsFromServer(int64_t MaxOnLogSz, double fNewerThan, double fOlderThan);
    QString GetFileFromClientRaw(const QString &SrvCmd, const QString &NodeID,
                                 const QString &FileName, const QString &DestDirPar,
                                 const QString &SrcDirPar, bool testIfClientIsLogged,
                                 const QString &RenameFileFilename,
                                 const QString &fExtraCliSrvCmdParam);
    QString GetFileFromClientToServer(const QString &NodeID, const QString &FileName,
                                      const QString &DestDirPar, const QString &SrcDirPar,
                                      bool testIfClientIsLogged, const QString &RenameFileFilename,
                                      const QString &fExtraCliSrvCmdParam);
    QString GetFileFromClientToThisClient(const QString &NodeID, const QString &FileName,
                                          const QString &DestDirPar, const QString &SrcDirPar,
                                          bool testIfClientIsLogged,
                                          const QString &RenameFileFilename,
                                          const QString &fExtraCliSrvCmdParam);
    bool GetLoggedClientListRaw(QString &clilist, const QString &par);

    // ---- Session services

    QString GetServerDBInfoXML();
    bool GetClientResetNeeded();
    QString GetServerInfo();
    bool GetServerLogState();
    bool HasClientInfoI006();
    bool GetRepIDContainListID(QString &RepID, const QString &fListID);
    bool GetRepDataContainListID(QString &RepList, const QString &fListID);
    bool GetReplistContainListID(QString &RepList, const QString &fListID);
    bool NodeDevicesReadyRes(const QString &fDeviceTypesstr, QString &ErrResult, QString &ErrText);
    bool NodeDevicesReadyStr(const QString &fDeviceTypesstr);
    QString getUserInfo(const QString &userid, TUserInfo InfoType);
    // aGetXMLAsTypes: the query option bits.
    bool RunQuery(const QString &aSQL, QString &res, uint32_t aGetXMLAsTypes);
    bool RunQueryEx(const QString &aSQL, QString &res, int64_t &rescount, uint32_t aGetXMLAsTypes);
    bool RunScriptEx(const QString &aSQL, bool fShowProgress);
    int32_t GetFIDALinesCnt(const QString &fFidaID);
    bool ChangeDB(const QString &newdbparams);
    bool IsMalamTypOpened(const QString &unittypes, bool &isopened);
    bool SetCliDeltaTime(double aDeltaTime);
    // The local clock plus the offset the server set.
    double CliNowDnes() const;
    QString SendCMDPrint(bool &aIsError, bool &aretry, QString &adisplaytext, const QString &tab,
                         const QString &par, bool fForceRepeat);
    // A flag of the client only; nothing is sent.
    bool Lock(bool fErrIfLocked, bool fHandleErr);
    bool Unlock();
    bool Locked() const { return fLocked; }

    // ---- Public state

    TAppModuleOpts AppModuleOpts;
    TAppModuleDebugOpts AppModuleDebugOpts;
    QString ClientVersion;
    QString ConnectedServerVerStr;
    uint64_t ConnectedServerVer = 0;
    bool AllInitDoneCanAcceptInput = false;
    bool GeneralCanAcceptInput = false;
    bool SendMsgRawReceiving = false;
    int32_t AllowedServerTimeDifference = 120;
    int32_t StopMobileDeviceError = 0;
    QString StopMobileDeviceErrorText;
    bool UpdateSrvIPOnSrvAfterConnect = false;
    TOnGetLinkedClientClosing OnGetLinkedClientClosing;
    TOnGetLinkedCliDatDir OnGetLinkedCliDatDir;
    QString ReceivedFileName;
    bool ReceivedFileCmd9AppendTo = false;
    int64_t DataSendPos = 0;
    QString FLastErrorPrnIDs;
    QString DisabledDisplays;

protected:
    virtual bool DoInitStage(int32_t Stage, int32_t Flag, int32_t &ErrNr);
    virtual void DoAfterConnect();
    // Bound to the user object's update event; the module with data tables fills it.
    virtual void UserDataUpdated() {}

    void DoConnectionLost();
    void SetStatusText(const QString &Text);
    // "Připojen, načítání dat [III   ]  (step)" with the step counter advanced.
    void ShowInitStep(const QString &StepText);

    std::unique_ptr<TSrvComBase> fSrvComBase;
    mutable std::recursive_mutex presidcritsect;
    std::recursive_mutex FCriticalSection;
    uint32_t fGlobalCommandTimeout = 30000;
    uint32_t FServerHelloTimeOut = 8000;
    uint32_t FStdTryCntOverride = 0;
    int32_t FServerProgressTimeout = 240000;
    bool FUseServerProgressTimeout = false;
    TClientType fClientType = ctUndefined;
    QString FTCPNode;
    QString fIPAddress;
    QByteArray fRecBuffer;
    uint16_t fPacketResultIDCounter = 0;
    uint16_t fPacketResultNodeId = 0;
    // Reply slots by packet id, in the order registered.
    std::vector<std::pair<uint32_t, TAppModData *>> fPacketResultList;
    bool FDoConnectionBreak = false;
    bool fAbortConnecting = false;
    int32_t fSendCmdProcessing = 0;
    uint8_t fSrvComProtVers = 0;
    TAppLoginStyle fAppLoginStyle = alsHashMD5;
    std::unique_ptr<TTCPClientQZ> tcpClient;
    bool FTCPConnectBroken = false;
    bool fRecBufferInProcess = false;
    int64_t fLastRecSendGetTickCount = 0;
    ObjectRef fClientLink;
    TClientDef fClientDef;
    std::unique_ptr<TAppUserData> fAppUserData;
    std::unique_ptr<QTimer> CheckServerConnectTimer;
    int32_t fInfoProgressPos = 0;
    bool fGettingFileFromClient = false;
    bool fLocked = false;
    int32_t fLockNr = 0;
    double fCliDeltaNow = 0;
    // The incoming file (type-9 steps from the server).
    int64_t xfiledatapos = 0;
    QString xfilename;
    QString xdestdirpar;
    double xdestfiledate = 0;

private:
    friend class TAppFileTransfer;
    friend class TAppLogin;
    friend class TAppPacketExchange;
    friend class TAppWaits;

    // Writes the request's packet under the given packet id.
    using TPacketSend = FunctionRef<bool(uint32_t PacketId)>;
    QString SendAndWaitBy(const TPacketSend &Send, int32_t &ErrorCode, bool fUseProgressTimeout,
                          int32_t fCustomTimeOut, bool fLog, bool aLogServerResultError,
                          bool aIgnoreServerReturnedErrors);

    // Connecting
    [[nodiscard]] bool ServerConnect(int32_t &ErrNr, bool HandleErr, bool ShowProgress);
    // One connect attempt up to the server's hello (into Slot); False when connecting ends.
    [[nodiscard]] bool ConnectAndAwaitHello(uint32_t Try, bool ShowProgress, TAppModData &Slot,
                                            int32_t &ErrNr);
    TWaitOutcome AwaitServerHello(const TAppModData &Slot);
    // ServerConnect until it succeeds, or the user (when asked) does not want another try.
    void ConnectAskingToRetry(int32_t &ErrNr, bool &ShowProgress);
    // The hello wait's end; False when connecting ends with it.
    [[nodiscard]] bool ConcludeHelloWait(TWaitOutcome Outcome);
    // A hello with its prefix whose confirmation went out: the session key is set.
    // TimeRefused: the clocks disagree and connecting ends.
    [[nodiscard]] bool AcceptServerHello(const QString &Hello, bool &TimeRefused);
    // The pause before the next connect attempt; False when stop was pressed in it.
    [[nodiscard]] bool PauseBeforeRetry();
    bool ServerDisconnect();
    [[nodiscard]] bool SendClientHello(int32_t &ErrNr);
    // Parses the hello after its "MERIDEL" prefix; the session key goes to SessionKey, the
    // server time to ServerTime.
    void ReadServerHello(QStringView Fields, uint64_t &SessionKey, QString &ServerTime);
    [[nodiscard]] bool CheckServerTime(const QString &ServerTimeText);
    // The server is older than the client definition allows: error 11062 and disconnect.
    [[nodiscard]] bool CheckMinServerVersion(int32_t &ErrNr);
    // CLIENTSINFO: False when this node is logged in already (error 11003).
    [[nodiscard]] bool CheckSameNodeLoggedIn(int32_t &ErrNr);
    // The steps of DataModuleInit once the connection stands; False ends it.
    [[nodiscard]] bool InitialiseConnected(ObjectRef Sender, int32_t &ErrNr, bool ShowProgress);
    void ReadInitSettings();
    void CheckServerConnectTimerTick();
    void EnableConnectionWatch(bool Enable);

    // The exchange (SendAndWait)
    void ExchangeNotConnected(QString &Result, int32_t &ErrorCode);
    void Exchange(const TPacketSend &Send, TExchangeWait &Wait, QString &Result,
                  int32_t &ErrorCode);
    std::optional<TWaitOutcome> CheckExchangeWait(const TAppModData &Slot, TExchangeWait &Wait);
    // The reply, error code, error entry and log texts of the outcome; the note for the log
    // line of the exchange.
    QString ConcludeExchange(TWaitOutcome Outcome, const TAppModData &Slot, TExchangeWait &Wait,
                             QString &Result, int32_t &ErrorCode);
    // Offers to end the program once stop was pressed at the global time-out.
    void AskFatalExitAfterStop();

    // Receiving
    // Hands the TCP client's data event to ClientData.
    void AttachClientData();

    std::unique_ptr<TAppFileTransfer> m_fileTransfer;
    std::unique_ptr<TAppLogin> m_login;

    std::unique_ptr<TAppWaits> m_waits;
    std::unique_ptr<TAppPacketExchange> m_packets;
};
