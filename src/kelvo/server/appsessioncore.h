// What the parts of the server session share: the session's options and public state, the reply
// slot, and the core each part is given (socket, packet builder, error link, node settings).
#pragma once

#include "framework/base/baseclasses.h"
#include "kelvo/server/clientdefs.h"
#include "kelvo/server/clienttypes.h"

#include <QFlags>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>

class TErr;
class TSrvComBase;
class TTCPClientQZ;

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
    // The file received is one the program names itself, maybe in a folder that others write:
    // it is opened never through a link and only as a regular file (openOwnFile), a refusal
    // said once on standard error (ReportResultFileFailure).
    gfoOwnFileName = 0x20,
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
    // A clean-up request (a file the server is to drop): once the program is ending, its wait
    // still goes on for a short while instead of ending at once.
    bool Cleanup = false;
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

namespace detail {

// A received decimal field; 0 when it is not a number.
inline int32_t decimalOrZero(QStringView Text)
{
    bool ok = false;
    const int32_t value = Text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

} // namespace detail

// The session's public fields: options, events and the state its users read.
struct TAppSessionState
{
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
    QString FLastErrorPrnIDs;
    QString DisabledDisplays;

    TOnStatusMsg OnStatusMsg;
    TNotifyEvent OnAfterConnect;
    TOnServerActionExec OnServerActionExec;
    TNotifyEvent OnSeverConnectionLost;
    TOnGetLinkedClientClosing OnGetLinkedClientClosing;
    TOnGetLinkedCliDatDir OnGetLinkedCliDatDir;
};

// The core a part of the session works through: the socket and the packet builder, the error
// link (its owner is the sender of the log lines), the public state, the node settings, and the
// connection's state that more than one part reads. Owned by the session.
class TAppSessionCore
{
public:
    TAppSessionCore(TObjectErrLink &aOwner, TAppSessionState &aState, const TClientDef &aClientDef,
                    const QString &aNode, const QString &aAddress, TClientType aClientType);
    ~TAppSessionCore();
    TAppSessionCore(const TAppSessionCore &) = delete;
    TAppSessionCore &operator=(const TAppSessionCore &) = delete;

    TErr *ErrLink() const { return Owner.ErrLink(); }
    // The socket exists and is connected.
    bool Connected() const;
    TTCPClientQZ &Socket() const { return *tcpClient; }
    TSrvComBase &Com() const { return *fSrvComBase; }

    TObjectErrLink &Owner;
    TAppSessionState &State;
    const TClientDef &ClientDef;
    const QString &Node;
    const QString &Address;
    const TClientType ClientType;

    std::unique_ptr<TSrvComBase> fSrvComBase;
    std::unique_ptr<TTCPClientQZ> tcpClient;
    // A break was asked for; it ends the running wait.
    bool FDoConnectionBreak = false;
    // The connection is known to be broken: exchanges are not attempted.
    bool FTCPConnectBroken = false;
    // The form of the login data, chosen by the server's hello.
    TAppLoginStyle fAppLoginStyle = alsHashMD5;
};
