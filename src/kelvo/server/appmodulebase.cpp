/*
 * Holds one server session together: the constructor builds the waits, packets, requests, login,
 * file transfer and connection parts around one shared core, and most public methods pass straight
 * on to the part that does the work. The parts reach each other either through references given at
 * construction or through callbacks that come back to this object, which is how received file
 * steps and a lost connection travel from the packet part to the others. What is decided here is
 * small: the packet node id derived from the node name, when the address may change, the progress
 * text and the tear-down order. The virtual init stage and after-connect hooks let a derived
 * module join the connecting sequence.
 */
#include "kelvo/server/appmodulebase.h"

#include "kelvo/server/appconnection.h"
#include "kelvo/server/appfiletransfer.h"
#include "kelvo/server/applogin.h"
#include "kelvo/server/apppacketexchange.h"
#include "kelvo/server/apprequests.h"
#include "kelvo/server/appwaits.h"

#include "framework/base/appobjects.h"
#include "framework/base/appwait.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/net/tcpclient.h"
#include "framework/text/replytexts.h"
#include "kelvo/server/kelvostartsettings.h"

#include <algorithm>

using namespace Qt::StringLiterals;

// Numbered kinds get a base plus their instance number: client 12 gives 1280 + 12 = 1292, orderman
// 12 gives 1536 + 12 = 1548. The two ranges lie 256 apart, so they stay distinct while client
// numbers are 0 to 255. The other kinds have one fixed id and ignore NodeNumber; an undefined kind
// gives 0.
uint16_t PacketResultNodeIdOf(TClientType ClientType, int32_t NodeNumber)
{
    switch (ClientType) {
    case ctClient:
        return static_cast<uint16_t>(1280 + NodeNumber);
    case ctOrderman:
        return static_cast<uint16_t>(1536 + NodeNumber);
    case ctConfig:
        return 512;
    case ctTessmar:
        return 768;
    case ctServer:
        return 256;
    case ctServerTessmar:
        return 257;
    case ctSheduler:
        return 1024;
    case ctUniCli:
        return 769;
    case ctUndefined:
        break;
    }
    return 0;
}

namespace {

// The last decimal digits of a node name (POS_12 -> 12), 0 when there are none.
int32_t trailingNodeNumber(QStringView Node)
{
    // Walks back from the end while the characters are digits. For POS_12 it stops at index 4 and
    // converts "12"; without trailing digits the remainder is empty and converts to 0, as does a
    // number too large for 32 bits.
    qsizetype start = Node.size();
    while (start > 0 && Node[start - 1].isDigit())
        --start;
    return detail::decimalOrZero(Node.mid(start));
}

} // namespace

// ---- Construction

TAppModuleBase::TAppModuleBase(TErr *aErrLink, ObjectRef aClientLinkOrNil, TClientType fClientType)
    : TObjectErrLink(aErrLink), fClientType(fClientType), fClientLink(aClientLinkOrNil),
      m_core(*this, *this, fClientDef, FTCPNode, fIPAddress, fClientType)
{
    LogP(this, 0, u"apptcp Create");
    fAppUserData = std::make_unique<TAppUserData>();
    fAppUserData->intOnUpdateUser = [this] { UserDataUpdated(); };
    fClientDef = ClientDefOfType(fClientType);
    // The parts are built in order of need, because each takes references to the ones before it:
    // waits first, then packets, requests, login and file transfer.
    m_waits = std::make_unique<TAppWaits>(m_core);
    // The hooks capture this and look up m_fileTransfer and m_connection when they run. Both are
    // still null here, so no packet may be dispatched and no loss reported until the constructor
    // has created them.
    m_packets = std::make_unique<TAppPacketExchange>(
        m_core, *m_waits,
        TAppPacketExchange::THooks{[this](const TSrvPacketHeader &Header, QByteArrayView Payload) {
                                       m_fileTransfer->DispatchFileStep(Header, Payload);
                                   },
                                   [this] { DoConnectionLost(); }});
    // The disconnect callback ends in m_connection, which is created last, so it must not fire
    // during construction.
    m_requests = std::make_unique<TAppRequests>(m_core, *m_packets, *m_waits,
                                                [this] { ServerDisconnect(); });
    // Runs stage 3 through the virtual DoInitStage, so a derived module's override takes part in
    // the login. Its result and error number are dropped: a failing stage does not stop the login
    // from here.
    m_login = std::make_unique<TAppLogin>(m_core, *m_requests, *fAppUserData, [this] {
        int32_t stageErr = 0;
        DoInitStage(3, 0, stageErr);
    });
    m_fileTransfer = std::make_unique<TAppFileTransfer>(m_core, *m_requests, *m_waits);
    // Comes last because it is given references to all five other parts.
    m_connection = std::make_unique<TAppConnection>(
        m_core,
        TAppConnection::TParts{*m_packets, *m_requests, *m_waits, *m_login, *m_fileTransfer},
        TAppConnection::THooks{[this](int32_t Stage, int32_t Flag, int32_t &ErrNr) {
                                   return DoInitStage(Stage, Flag, ErrNr);
                               },
                               [this] { DoAfterConnect(); },
                               [this](const QString &Text) { SetStatusText(Text); },
                               [this](const QString &StepText) { ShowInitStep(StepText); },
                               [this] { fInfoProgressPos = 0; }});
    TTCPClientQZ &tcp = m_core.Socket();
    // This call and the next go through m_connection, so the events can be attached only once it
    // exists.
    m_connection->AttachClientData();
    tcpClientSetOnClose();
    tcp.ConnectTryCnt = KelvoStartSettings().TcpConnectTryCntCS;
    // A negative setting is raised to 0 before the cast; otherwise -1 would turn into a pause of
    // 4294967295.
    tcp.ConnectTryPause = uint32_t(std::max(KelvoStartSettings().TcpConnectTryPauseCS, 0));
    tcp.RecreateOnFailedConnect = true;
    tcp.ReadThreadFreeOnTerminate = fClientType == ctOrderman || fClientType == ctUniCli;
}

TAppModuleBase::~TAppModuleBase()
{
    LogP(this, 0, u"AppTCP Destroy");
    // An exception leaving a destructor would end the program, so everything is swallowed here. A
    // throw skips the steps after it in this block, and the members are then released by their own
    // destructors.
    try {
        m_connection->FreeConnectionWatch();
        // Needs the socket and all parts alive, so it precedes the resets below. Virtual hooks
        // reached from here run this class's versions, since the derived part of the object is
        // already gone.
        if (ServerConnected())
            DataModuleDone(this);
        // Both events are detached before the client is destroyed, so that closing the socket does
        // not call back into a session being torn down.
        m_core.tcpClient->OnClose = nullptr;
        m_core.tcpClient->SetOnClientDataEvent(nullptr);
        // The parts not reset here go with the members in reverse order of declaration:
        // m_connection first, and m_core after the parts built on it.
        m_core.tcpClient.reset();
        m_fileTransfer.reset();
    } catch (...) {
    }
    LogP(this, 0, u"AppTCP Destroy End");
}

// ---- State and settings

uint32_t TAppModuleBase::GlobalCommandTimeout() const
{
    return m_requests->GlobalCommandTimeout();
}

void TAppModuleBase::SetGlobalCommandTimeout(uint32_t Value)
{
    m_requests->SetGlobalCommandTimeout(Value);
}

int32_t TAppModuleBase::ServerProgressTimeout() const
{
    return m_requests->ServerProgressTimeout();
}

void TAppModuleBase::SetServerProgressTimeout(int32_t Value)
{
    m_requests->SetServerProgressTimeout(Value);
}

bool TAppModuleBase::UseServerProgressTimeout() const
{
    return m_requests->UseServerProgressTimeout();
}

uint32_t TAppModuleBase::ServerHelloTimeOut() const
{
    return m_connection->ServerHelloTimeOut();
}

void TAppModuleBase::SetServerHelloTimeOut(uint32_t Value)
{
    m_connection->SetServerHelloTimeOut(Value);
}

uint32_t TAppModuleBase::StdTryCntOverride() const
{
    return m_connection->StdTryCntOverride();
}

void TAppModuleBase::SetStdTryCntOverride(uint32_t Value)
{
    m_connection->SetStdTryCntOverride(Value);
}

uint8_t TAppModuleBase::ComProtVers() const
{
    return m_connection->ComProtVers();
}

uint16_t TAppModuleBase::PacketResultNodeId() const
{
    return m_packets->PacketResultNodeId();
}

// The definition that matches the node decides the packet node id; the node number is the
// name without the definition's prefix.
void TAppModuleBase::SetTCPNode(const QString &Value)
{
    // The name starts out empty, so setting an empty name on a new module also returns here and
    // leaves the packet node id as it was.
    if (Value == FTCPNode)
        return;
    LogP(this, 0, u"Set Node "_s + Value);
    FTCPNode = Value;
    ClientDefOfNode(Value, fClientDef);
    TClientType type = fClientDef.ClientType;
    // A node the table does not know keeps the kind the module was made for.
    if (type == ctUndefined)
        type = fClientType;
    // With the prefix POS_, the name POS_12 leaves "12", and a ctClient gets the id 1280 + 12 =
    // 1292. The whole rest must be a number: "1A" counts as 0. Trailing digits are used just for
    // nodes without a known kind; a known kind whose prefix is empty or does not match keeps 0.
    int32_t number = 0;
    if (!fClientDef.NodePrefix.isEmpty() && Value.startsWith(fClientDef.NodePrefix))
        number = detail::decimalOrZero(QStringView(Value).mid(fClientDef.NodePrefix.size()));
    else if (fClientDef.ClientType == ctUndefined)
        number = trailingNodeNumber(Value);
    m_packets->SetPacketResultNodeId(PacketResultNodeIdOf(type, number));
}

void TAppModuleBase::SetIPAddress(const QString &Value)
{
    TTCPClientQZ &tcp = m_core.Socket();
    // The address is fixed while connected: a different value is logged as an error and dropped,
    // the same value passes silently. When not connected, the socket and fIPAddress are set
    // together so that they agree.
    if (ServerConnected()) {
        if (Value != tcp.IPAndPort())
            Log(this, cErrChangeIPWhileConnected, Value);
    } else {
        ServerDisconnect();
        tcp.SetIPAndPort(Value);
        fIPAddress = Value;
        Log(this, 0, u"SetIPAddress "_s + Value);
    }
    // Reached from both branches, so with this option set an error logged above is handled here
    // and not left to the caller.
    if ((AppModuleOpts & amoSelfHandleErrors) && fErrLink)
        fErrLink->HandleError();
}

int32_t TAppModuleBase::LoadSettingBothIni(QStringView aSection, QStringView aIdent,
                                           int32_t aDefaultValue)
{
    // A static function of the connection part, so it depends on no state of this session.
    return TAppConnection::LoadSettingBothIni(aSection, aIdent, aDefaultValue);
}

TConnectionState TAppModuleBase::ConnectionState()
{
    return m_core.Socket().ConnectionState();
}

bool TAppModuleBase::LinkedClientClosing() const
{
    // Without a handler the linked client counts as not closing, so TerminatedOrClientClosing then
    // depends on the program's own ending alone.
    return OnGetLinkedClientClosing ? OnGetLinkedClientClosing() : false;
}

QString TAppModuleBase::LinkedCliDatDir() const
{
    QString dir;
    if (OnGetLinkedCliDatDir)
        OnGetLinkedCliDatDir(dir);
    return dir;
}

bool TAppModuleBase::TerminatedOrClientClosing() const
{
    return IsAppTerminating() || LinkedClientClosing();
}

bool TAppModuleBase::ServerConnected() const
{
    return m_core.Connected();
}

// The default stage succeeds and leaves ErrNr untouched, so a caller should set it beforehand. An
// override reports failure to the connection part through the result and ErrNr.
bool TAppModuleBase::DoInitStage(int32_t, int32_t, int32_t &)
{
    return true;
}

void TAppModuleBase::DoAfterConnect()
{
    if (OnAfterConnect)
        OnAfterConnect(nullptr);
}

void TAppModuleBase::SetStatusText(const QString &Text)
{
    if (OnStatusMsg)
        OnStatusMsg(this, Text);
}

void TAppModuleBase::ShowInitStep(const QString &StepText)
{
    // The connection part resets the counter to 0 through its hook, and a negative value is
    // treated as 0 too. The third step shows 3 bars and 12 blanks; from the 15th step on the bar
    // stays full while the counter goes on rising, which keeps the blank count from going
    // negative.
    fInfoProgressPos = std::max(fInfoProgressPos, 0) + 1;
    const int bars = std::min(fInfoProgressPos, 15);
    SetStatusText(u"Připojen, načítání dat ["_s + QString(bars, u'I') + QString(15 - bars, u' ') +
                  u"]  ("_s + StepText + u')');
}

// ---- Connection (TAppConnection)

bool TAppModuleBase::DataModuleInit(ObjectRef Sender, int32_t &ErrNr)
{
    return m_connection->DataModuleInit(Sender, ErrNr);
}

bool TAppModuleBase::DataModuleDone(ObjectRef Sender)
{
    return m_connection->DataModuleDone(Sender);
}

bool TAppModuleBase::PrepareClose(ObjectRef Sender)
{
    return m_connection->PrepareClose(Sender);
}

bool TAppModuleBase::AbortConnecting(bool fSilent)
{
    return m_connection->AbortConnecting(fSilent);
}

bool TAppModuleBase::ServerConnect(int32_t &ErrNr, bool HandleErr, bool ShowProgress)
{
    return m_connection->ServerConnect(ErrNr, HandleErr, ShowProgress);
}

bool TAppModuleBase::ServerDisconnect()
{
    return m_connection->ServerDisconnect();
}

bool TAppModuleBase::SendClientHello(int32_t &ErrNr)
{
    return m_connection->SendClientHello(ErrNr);
}

bool TAppModuleBase::CheckServerTime(const QString &ServerTimeText)
{
    return m_connection->CheckServerTime(ServerTimeText);
}

void TAppModuleBase::ConnectionBreak()
{
    m_connection->ConnectionBreak();
}

void TAppModuleBase::TCPClientClose(TNetClientBaseQZ *)
{
    m_connection->TCPClientClose();
}

void TAppModuleBase::tcpClientSetOnClose()
{
    m_connection->tcpClientSetOnClose();
}

// The packet part's hook lands here when it finds the connection lost, and the connection part
// does the work.
void TAppModuleBase::DoConnectionLost()
{
    m_connection->DoConnectionLost();
}

// ---- Packets (TAppPacketExchange)

bool TAppModuleBase::SendPacket(QStringView Text, uint8_t PacketType, bool fLog, uint32_t PacketId)
{
    return m_packets->SendPacket(Text, PacketType, fLog, PacketId);
}

void TAppModuleBase::SendDisplay(QStringView Data)
{
    // Sent with packet id 0 and without a reply slot, so nothing waits for an answer. The write
    // result is dropped, so a caller does not learn of a failed send.
    SendPacket(Data, cSrvPktDisplay, true, 0);
}

void TAppModuleBase::ClientData(const QByteArray &Data)
{
    m_packets->ClientData(Data);
}

uint32_t TAppModuleBase::RegisterReply(TAppModData *Slot, bool fHello)
{
    // Pair each registration with UnregisterReply, or the table keeps a pointer to a slot that may
    // be gone. TReplyRegistration does this by scope and passes fFreeSlot as false, because it
    // holds the slot by reference and does not own it.
    return m_packets->RegisterReply(Slot, fHello);
}

bool TAppModuleBase::StoreReply(uint32_t PacketId, const QString &Text)
{
    return m_packets->StoreReply(PacketId, Text);
}

bool TAppModuleBase::UnregisterReply(uint32_t PacketId, bool fFreeSlot)
{
    return m_packets->UnregisterReply(PacketId, fFreeSlot);
}

int TAppModuleBase::ReplyTableCount() const
{
    return m_packets->ReplyTableCount();
}

bool TAppModuleBase::GetSendCmdProcessing() const
{
    return m_requests->SendCmdProcessing();
}

// ---- Requests (TAppRequests)

QString TAppModuleBase::SendAndWait(QStringView Text, int32_t &ErrorCode, uint8_t PacketType,
                                    bool fUseProgressTimeout, int32_t fCustomTimeOut, bool fLog,
                                    bool aLogServerResultError, bool aIgnoreServerReturnedErrors)
{
    // Packs the separate arguments into the options and calls the overload below, so both forms
    // take one path. The fields are filled by position: two swapped bools would still compile and
    // change the behaviour.
    return SendAndWait(Text, ErrorCode, PacketType,
                       TSendWaitOptions{fUseProgressTimeout, fCustomTimeOut, fLog,
                                        aLogServerResultError, aIgnoreServerReturnedErrors});
}

bool TAppModuleBase::SendAndWaitOK(QStringView Text, uint8_t PacketType, bool fUseProgressTimeout,
                                   int32_t fCustomTimeOut, bool fLog, bool aLogServerResultError,
                                   bool aIgnoreServerReturnedErrors)
{
    return SendAndWaitOK(Text, PacketType,
                         TSendWaitOptions{fUseProgressTimeout, fCustomTimeOut, fLog,
                                          aLogServerResultError, aIgnoreServerReturnedErrors});
}

QString TAppModuleBase::SendAndWait(QStringView Text, int32_t &ErrorCode, uint8_t PacketType,
                                    const TSendWaitOptions &Options)
{
    return m_requests->SendAndWait(Text, ErrorCode, PacketType, Options);
}

bool TAppModuleBase::SendAndWaitOK(QStringView Text, uint8_t PacketType,
                                   const TSendWaitOptions &Options)
{
    return m_requests->SendAndWaitOK(Text, PacketType, Options);
}

QString TAppModuleBase::SendCMDResEx(QStringView inal, QStringView tab, QStringView par,
                                     int32_t &GenCmdErr, bool fUseProgressTimeout,
                                     int32_t fCustomTimeOut, bool aLogServerResultError,
                                     bool aIgnoreServerReturnedErrors)
{
    // The true in third place is the log option: this form has no parameter for it, so its
    // commands are sent with logging on.
    return m_requests->SendCMDResEx(inal, tab, par, GenCmdErr,
                                    TSendWaitOptions{fUseProgressTimeout, fCustomTimeOut, true,
                                                     aLogServerResultError,
                                                     aIgnoreServerReturnedErrors});
}

QString TAppModuleBase::SendCMDRes(QStringView inal, QStringView tab, QStringView par,
                                   bool fUseProgressTimeout, int32_t fCustomTimeOut,
                                   bool aLogServerResultError, bool aIgnoreServerReturnedErrors)
{
    // The error code is discarded; a caller that must tell a failure from a reply needs
    // SendCMDResEx.
    int32_t code = 0;
    return SendCMDResEx(inal, tab, par, code, fUseProgressTimeout, fCustomTimeOut,
                        aLogServerResultError, aIgnoreServerReturnedErrors);
}

QString TAppModuleBase::SendCMDResExCmd(QStringView excmdtab, QStringView excmdpars)
{
    return m_requests->SendCMDResExCmd(excmdtab, excmdpars);
}

QString TAppModuleBase::SendCMDResProgress(QStringView inal, QStringView tab, QStringView par,
                                           const QString &fProgressText)
{
    return m_requests->SendCMDResProgress(inal, tab, par, fProgressText);
}

QString TAppModuleBase::SendCMDResProgressPrn(QStringView inal, QStringView tab, QStringView par,
                                              const QString &fProgressText)
{
    return SendCMDResProgress(inal, tab, par, fProgressText);
}
