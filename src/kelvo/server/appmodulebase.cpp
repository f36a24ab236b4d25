#include "kelvo/server/appmodulebase.h"

#include "kelvo/server/appconnection.h"
#include "kelvo/server/appfiletransfer.h"
#include "kelvo/server/applogin.h"
#include "kelvo/server/appmodulebase_p.h"
#include "kelvo/server/apppacketexchange.h"
#include "kelvo/server/apprequests.h"
#include "kelvo/server/appwaits.h"

#include "framework/base/appobjects.h"
#include "framework/base/appwait.h"
#include "framework/base/log.h"
#include "framework/net/tcpclient.h"
#include "framework/text/replytexts.h"
#include "kelvo/server/kelvostartsettings.h"

#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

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

// ---- Construction

TAppModuleBase::TAppModuleBase(TErr *aErrLink, ObjectRef aClientLinkOrNil, TClientType fClientType)
    : TObjectErrLink(aErrLink), fClientType(fClientType), fClientLink(aClientLinkOrNil)
{
    LogP(this, 0, u"apptcp Create");
    fSrvComBase = std::make_unique<TSrvComBase>();
    fAppUserData = std::make_unique<TAppUserData>();
    fAppUserData->intOnUpdateUser = [this] { UserDataUpdated(); };
    CheckServerConnectTimer = std::make_unique<QTimer>();
    CheckServerConnectTimer->setInterval(3000);
    QObject::connect(CheckServerConnectTimer.get(), &QTimer::timeout,
                     [this] { m_connection->CheckServerConnectTimerTick(); });
    fClientDef = ClientDefOfType(fClientType);
    m_connection = std::make_unique<TAppConnection>(*this);
    m_fileTransfer = std::make_unique<TAppFileTransfer>(*this);
    m_login = std::make_unique<TAppLogin>(*this);
    m_requests = std::make_unique<TAppRequests>(*this);
    m_waits = std::make_unique<TAppWaits>(*this);
    m_packets = std::make_unique<TAppPacketExchange>(*this);
    tcpClient = std::make_unique<TTCPClientQZ>();
    m_connection->AttachClientData();
    tcpClientSetOnClose();
    tcpClient->ConnectTryCnt = KelvoStartSettings().TcpConnectTryCntCS;
    tcpClient->ConnectTryPause = uint32_t(std::max(KelvoStartSettings().TcpConnectTryPauseCS, 0));
    tcpClient->RecreateOnFailedConnect = true;
    tcpClient->ReadThreadFreeOnTerminate = fClientType == ctOrderman || fClientType == ctUniCli;
}

TAppModuleBase::~TAppModuleBase()
{
    LogP(this, 0, u"AppTCP Destroy");
    try {
        CheckServerConnectTimer.reset();
        if (ServerConnected())
            DataModuleDone(this);
        tcpClient->OnClose = nullptr;
        tcpClient->SetOnClientDataEvent(nullptr);
        tcpClient.reset();
        m_fileTransfer.reset();
    } catch (...) {
    }
    LogP(this, 0, u"AppTCP Destroy End");
}

// ---- State and settings

void TAppModuleBase::SetGlobalCommandTimeout(uint32_t Value)
{
    fGlobalCommandTimeout = Value < 1000 ? 0 : Value;
}

void TAppModuleBase::SetServerHelloTimeOut(uint32_t Value)
{
    FServerHelloTimeOut = Value < 1000 ? 8000 : Value;
}

void TAppModuleBase::SetTCPNode(const QString &Value)
{
    m_connection->SetTCPNode(Value);
}

void TAppModuleBase::SetIPAddress(const QString &Value)
{
    m_connection->SetIPAddress(Value);
}

int32_t TAppModuleBase::LoadSettingBothIni(QStringView aSection, QStringView aIdent,
                                           int32_t aDefaultValue)
{
    return m_connection->LoadSettingBothIni(aSection, aIdent, aDefaultValue);
}

TConnectionState TAppModuleBase::ConnectionState()
{
    return tcpClient->ConnectionState();
}

bool TAppModuleBase::LinkedClientClosing() const
{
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
    return tcpClient && IsObjectAlive(tcpClient.get()) && tcpClient->Connected();
}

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

void TAppModuleBase::DoConnectionLost()
{
    m_connection->DoConnectionLost();
}

// ---- Packets (TAppPacketExchange)

bool TAppModuleBase::SendPacket(QStringView Text, uint8_t PacketType, bool fLog, uint32_t PacketId)
{
    return m_packets->SendPacket(Text, PacketType, fLog, PacketId);
}

bool TAppModuleBase::SendPacketBytes(QByteArrayView Payload, uint8_t PacketType, bool fLog,
                                     uint32_t PacketId)
{
    return m_packets->SendPacketBytes(Payload, PacketType, fLog, PacketId);
}

void TAppModuleBase::SendDisplay(QStringView Data)
{
    SendPacket(Data, cSrvPktDisplay, true, 0);
}

void TAppModuleBase::ClientData(const QByteArray &Data)
{
    m_packets->ClientData(Data);
}

uint32_t TAppModuleBase::RegisterReply(TAppModData *Slot, bool fHello)
{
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

// ---- Requests (TAppRequests)

QString TAppModuleBase::SendAndWait(QStringView Text, int32_t &ErrorCode, uint8_t PacketType,
                                    bool fUseProgressTimeout, int32_t fCustomTimeOut, bool fLog,
                                    bool aLogServerResultError, bool aIgnoreServerReturnedErrors)
{
    return m_requests->SendAndWait(Text, ErrorCode, PacketType, fUseProgressTimeout, fCustomTimeOut,
                                   fLog, aLogServerResultError, aIgnoreServerReturnedErrors);
}

QString TAppModuleBase::SendAndWaitBytes(const QByteArray &Payload, int32_t &ErrorCode,
                                         uint8_t PacketType, bool fLog)
{
    return m_requests->SendAndWaitBytes(Payload, ErrorCode, PacketType, fLog);
}

bool TAppModuleBase::SendAndWaitOK(QStringView Text, uint8_t PacketType, bool fUseProgressTimeout,
                                   int32_t fCustomTimeOut, bool fLog, bool aLogServerResultError,
                                   bool aIgnoreServerReturnedErrors)
{
    int32_t code = 0;
    return IsReplyOK(SendAndWait(Text, code, PacketType, fUseProgressTimeout, fCustomTimeOut, fLog,
                                 aLogServerResultError, aIgnoreServerReturnedErrors));
}

QString TAppModuleBase::SendAndWait(QStringView Text, int32_t &ErrorCode, uint8_t PacketType,
                                    const TSendWaitOptions &Options)
{
    return SendAndWait(Text, ErrorCode, PacketType, Options.UseProgressTimeout,
                       Options.CustomTimeOut, Options.Log, Options.LogServerResultError,
                       Options.IgnoreServerReturnedErrors);
}

bool TAppModuleBase::SendAndWaitOK(QStringView Text, uint8_t PacketType,
                                   const TSendWaitOptions &Options)
{
    return SendAndWaitOK(Text, PacketType, Options.UseProgressTimeout, Options.CustomTimeOut,
                         Options.Log, Options.LogServerResultError,
                         Options.IgnoreServerReturnedErrors);
}

QString TAppModuleBase::SendCMDResEx(QStringView inal, QStringView tab, QStringView par,
                                     int32_t &GenCmdErr, bool fUseProgressTimeout,
                                     int32_t fCustomTimeOut, bool aLogServerResultError,
                                     bool aIgnoreServerReturnedErrors)
{
    return m_requests->SendCMDResEx(inal, tab, par, GenCmdErr, fUseProgressTimeout, fCustomTimeOut,
                                    aLogServerResultError, aIgnoreServerReturnedErrors);
}

QString TAppModuleBase::SendCMDRes(QStringView inal, QStringView tab, QStringView par,
                                   bool fUseProgressTimeout, int32_t fCustomTimeOut,
                                   bool aLogServerResultError, bool aIgnoreServerReturnedErrors)
{
    int32_t code = 0;
    return SendCMDResEx(inal, tab, par, code, fUseProgressTimeout, fCustomTimeOut,
                        aLogServerResultError, aIgnoreServerReturnedErrors);
}

QString TAppModuleBase::SendCMDResExCmd(QStringView excmdtab, QStringView excmdpars)
{
    return SendCMDRes(u"EXCOMMANDS", excmdtab, excmdpars, false, -1, true, false);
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
