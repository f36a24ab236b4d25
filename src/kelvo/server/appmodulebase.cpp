#include "kelvo/server/appmodulebase.h"

#include "kelvo/server/appfiletransfer.h"
#include "kelvo/server/applogin.h"
#include "kelvo/server/appmodulebase_p.h"
#include "kelvo/server/apppacketexchange.h"
#include "kelvo/server/appwaits.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/appobjects.h"
#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/inifiles.h"
#include "framework/base/log.h"
#include "framework/formats/xmlentities.h"
#include "framework/formats/xmltagtext.h"
#include "framework/net/tcpclient.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/encodings.h"
#include "framework/text/formatbase.h"
#include "framework/text/pieces.h"
#include "framework/text/replytexts.h"
#include "framework/text/safeformat.h"
#include "framework/text/scratchtext.h"
#include "framework/text/seplists.h"
#include "framework/text/stringlist.h"
#include "framework/text/textpadding.h"
#include "kelvo/server/familybase.h"
#include "kelvo/server/kelvoenv.h"
#include "kelvo/server/kelvostartsettings.h"
#include "kelvo/server/sessioncompat.h"
#include "kelvo/server/sessioninteraction.h"
#include "kelvo/server/srvtexts.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView cHelloPrefix = u"MERIDEL";

// Minimum server version for the encoded login: 2.0.0.10.
constexpr uint64_t cServerVerOldEncoded = (uint64_t(2) << 48) | 10;

// A received decimal field; 0 when it is not a number.
int32_t decimalOrZero(QStringView Text)
{
    bool ok = false;
    const int32_t value = Text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// A time stamp "yyyymmddhhnnss" with optional milliseconds.
bool compactTimeOf(QStringView Text, double &Value)
{
    bool ok = false;
    Value = TryCompactToDateTime(Text.trimmed(), ok, 0, true, true, false);
    return ok;
}

// The last decimal digits of a node name (POS_12 -> 12), 0 when there are none.
int32_t trailingNodeNumber(QStringView Node)
{
    qsizetype start = Node.size();
    while (start > 0 && Node[start - 1].isDigit())
        --start;
    return decimalOrZero(Node.mid(start));
}

} // namespace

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
                     [this] { CheckServerConnectTimerTick(); });
    fClientDef = ClientDefOfType(fClientType);
    m_fileTransfer = std::make_unique<TAppFileTransfer>(*this);
    m_login = std::make_unique<TAppLogin>(*this);
    m_waits = std::make_unique<TAppWaits>(*this);
    m_packets = std::make_unique<TAppPacketExchange>(*this);
    tcpClient = std::make_unique<TTCPClientQZ>();
    AttachClientData();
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

void TAppModuleBase::SetGlobalCommandTimeout(uint32_t Value)
{
    fGlobalCommandTimeout = Value < 1000 ? 0 : Value;
}

void TAppModuleBase::SetServerHelloTimeOut(uint32_t Value)
{
    FServerHelloTimeOut = Value < 1000 ? 8000 : Value;
}

// The definition that matches the node decides the packet node id; the node number is the
// name without the definition's prefix.
void TAppModuleBase::SetTCPNode(const QString &Value)
{
    if (Value == FTCPNode)
        return;
    LogP(this, 0, u"Set Node "_s + Value);
    FTCPNode = Value;
    ClientDefOfNode(Value, fClientDef);
    TClientType type = fClientDef.ClientType;
    // A node the table does not know keeps the kind the module was made for.
    if (type == ctUndefined)
        type = fClientType;
    int32_t number = 0;
    if (!fClientDef.NodePrefix.isEmpty() && Value.startsWith(fClientDef.NodePrefix))
        number = decimalOrZero(QStringView(Value).mid(fClientDef.NodePrefix.size()));
    else if (fClientDef.ClientType == ctUndefined)
        number = trailingNodeNumber(Value);
    fPacketResultNodeId = PacketResultNodeIdOf(type, number);
}

int32_t TAppModuleBase::LoadSettingBothIni(QStringView aSection, QStringView aIdent,
                                           int32_t aDefaultValue)
{
    const int32_t familyValue = ReadKelvoIniInt(aSection, aIdent, aDefaultValue);
    return IniReadIntegerDef(aSection, aIdent, familyValue);
}

void TAppModuleBase::ReadInitSettings()
{
    SetServerHelloTimeOut(
        uint32_t(std::max(LoadSettingBothIni(u"General", u"ServerHelloTimeOut", 8000), 0)));
    FStdTryCntOverride =
        uint32_t(std::max(LoadSettingBothIni(u"General", u"ServerConnectTryCountOverride", 0), 0));
    AllowedServerTimeDifference =
        LoadSettingBothIni(u"General", u"AllowedServerTimeDifference", 120);
    LoadBuiltInUserSettings();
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

bool TAppModuleBase::AbortConnecting(bool fSilent)
{
    const TSessionInteraction &ui = SessionInteraction();
    if (ServerConnected())
        return fAbortConnecting;
    if (!fSilent && AppModuleOpts.testFlag(amoAllowInteractive) &&
        !ui.AskYesNoErr(u"Přerušit připojení"_s, false))
        return fAbortConnecting;
    if (!fSilent)
        ui.ProgressBusy(u"Ukončuji připojení..."_s, false);
    fAbortConnecting = true;
    tcpClient->AbortConnecting();
    return true;
}

void TAppModuleBase::SetIPAddress(const QString &Value)
{
    if (ServerConnected()) {
        if (Value != tcpClient->IPAndPort())
            Log(this, cErrChangeIPWhileConnected, Value);
    } else {
        ServerDisconnect();
        tcpClient->SetIPAndPort(Value);
        fIPAddress = Value;
        Log(this, 0, u"SetIPAddress "_s + Value);
    }
    if ((AppModuleOpts & amoSelfHandleErrors) && fErrLink)
        fErrLink->HandleError();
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

// ---- Waiting

// ---- Connection

bool TAppModuleBase::ServerConnect(int32_t &ErrNr, bool HandleErr, bool ShowProgress)
{
    Log(this, 0, u"Připojení k serveru "_s + fIPAddress);
    fSrvComBase->SetSessionHash(0);
    fAbortConnecting = false;
    ErrNr = 0;
    if (ServerConnected())
        return true;

    uint32_t attempts = fClientType == ctClient ? 3 : 1;
    if (FStdTryCntOverride != 0)
        attempts = FStdTryCntOverride;
    bool result = false;
    for (uint32_t i = 1; i <= attempts; ++i) {
        TAppModData slot;
        if (!ConnectAndAwaitHello(i, ShowProgress, slot, ErrNr))
            return false;
        bool timeRefused = false;
        if (AcceptServerHello(slot.recieved ? slot.data : QString(), timeRefused)) {
            result = true;
            ErrNr = 0;
            break;
        }
        // The clocks disagree: another attempt would not change that.
        if (timeRefused) {
            ServerDisconnect();
            break;
        }
        ServerDisconnect();
        if (i < attempts && !PauseBeforeRetry())
            return false;
    }

    if (!result) {
        if (fErrLink)
            fErrLink->AddErrorNew(this, cErrCodeCannotConnect, fIPAddress, false, true);
        if (ErrNr == 0)
            ErrNr = cErrCodeCannotConnect;
        ServerDisconnect();
    } else if (!CompatSwitch(ccNoClientHello)) {
        result = SendClientHello(ErrNr);
    }
    if (HandleErr && fErrLink)
        fErrLink->HandleError();
    Log(this, 0, u"Připojení "_s + (result ? u"OK"_s : u"NE"_s));
    EnableConnectionWatch(result);
    return result;
}

bool TAppModuleBase::ConnectAndAwaitHello(uint32_t Try, bool ShowProgress, TAppModData &Slot,
                                          int32_t &ErrNr)
{
    const TSessionInteraction &ui = SessionInteraction();
    LogP(this, 0, u"ServerConnect try "_s + QString::number(Try));
    fSrvComBase->SetSessionHash(0);
    QString status = u"Připojování k serveru "_s + fIPAddress + u' ';
    if (Try > 1)
        status += u"pokus "_s + QString::number(Try) + u' ';
    auto showStatus = [&] {
        if (ShowProgress)
            ui.ProgressBusy(status, false);
        SetStatusText(status);
    };
    showStatus();

    const TReplyRegistration registration(*this, Slot, true);
    if (ServerConnected())
        ServerDisconnect();
    status += u'.';
    showStatus();
    try {
        // The outcome is read from ServerConnected below.
        static_cast<void>(tcpClient->Connect());
    } catch (const std::exception &e) {
        if (fErrLink)
            fErrLink->AddErrorException(e, u"CSC", false, true);
        ErrNr = cErrCannotActivateTcp;
    }
    status += u'.';
    showStatus();
    if (fAbortConnecting) {
        ErrNr = cErrCodeUserAbort;
        return false;
    }
    return !ServerConnected() || ConcludeHelloWait(AwaitServerHello(Slot));
}

TWaitOutcome TAppModuleBase::AwaitServerHello(const TAppModData &Slot)
{
    const int64_t start = TickCount();
    return m_waits->AwaitOutcome(&Slot, 50, [&]() -> std::optional<TWaitOutcome> {
        if (TickCount() - start > FServerHelloTimeOut)
            return TWaitOutcome::TimedOut;
        // A server that closed sends no hello any more.
        if (!ServerConnected())
            return TWaitOutcome::ConnectionLost;
        if (IsAppTerminating())
            return TWaitOutcome::Terminating;
        if (fAbortConnecting)
            return TWaitOutcome::Aborted;
        return std::nullopt;
    });
}

bool TAppModuleBase::ConcludeHelloWait(TWaitOutcome Outcome)
{
    switch (Outcome) {
    case TWaitOutcome::TimedOut:
        LogP(this, 0, u"Connect Timeout");
        return true;
    case TWaitOutcome::Terminating:
        LogP(this, 0, u"Connect AppTerminated");
        return false;
    case TWaitOutcome::Aborted:
        LogP(this, 0, u"Connect Abort");
        return false;
    default:
        return true;
    }
}

bool TAppModuleBase::AcceptServerHello(const QString &Hello, bool &TimeRefused)
{
    TimeRefused = false;
    if (!Hello.startsWith(cHelloPrefix))
        return false;
    uint64_t sessionKey = 0;
    QString serverTime;
    ReadServerHello(QStringView(Hello).mid(cHelloPrefix.size()), sessionKey, serverTime);
    const bool timeFirst = CompatSwitch(ccTimeBeforeKey);
    if (timeFirst && !CheckServerTime(serverTime)) {
        TimeRefused = true;
        return false;
    }
    // The confirmation goes out before the key is set, so it travels unscrambled.
    if (!SendPacket(QString::number(sessionKey), cSrvPktHelloConfirm, true, 0)) {
        if (!CompatSwitch(ccQuietHelloConfirm))
            LogP(this, 0, u"Hello Confirm Send Error");
        return false;
    }
    fSrvComBase->SetSessionHash(sessionKey);
    if (!timeFirst && !CheckServerTime(serverTime)) {
        TimeRefused = true;
        return false;
    }
    if (fSrvComProtVers >= 3)
        fAppLoginStyle = alsHashMD5;
    else if (ConnectedServerVer >= cServerVerOldEncoded)
        fAppLoginStyle = alsOldEncoded;
    else
        fAppLoginStyle = alsOldPassword;
    return true;
}

bool TAppModuleBase::PauseBeforeRetry()
{
    const TSessionInteraction &ui = SessionInteraction();
    ui.ProgressBusy(u"Čekání 5 sec na další pokus o spojení..."_s, true);
    int steps = 0;
    const TWaitOutcome outcome = m_waits->AwaitOutcome(
        nullptr, 100,
        [&]() -> std::optional<TWaitOutcome> {
            if (ui.ProgressStopped())
                return TWaitOutcome::Stopped;
            if (++steps == 50)
                return TWaitOutcome::TimedOut;
            return std::nullopt;
        },
        TWaitStepKind::RetryPause);
    ui.ProgressReset();
    return outcome != TWaitOutcome::Stopped;
}

void TAppModuleBase::ReadServerHello(QStringView Hello, uint64_t &SessionKey, QString &ServerTime)
{
    // Field 1: up to 8 version bytes, least significant first; a short field is read as if
    // zero bytes stood before it. A full field is taken by its length first, since a version
    // byte may be "@" itself.
    QStringView versionField;
    QStringView rest;
    if (Hello.size() >= 8 && (Hello.size() == 8 || Hello[8] == u'@')) {
        versionField = Hello.first(8);
        rest = Hello.mid(8);
    } else {
        const qsizetype at = Hello.indexOf(u'@');
        versionField = at < 0 ? Hello : Hello.first(at);
        rest = at < 0 ? QStringView() : Hello.mid(at);
    }
    // rest: "@" + fields 2, 3, ...
    const QStringView Fields = rest.isEmpty() ? rest : rest.mid(1);
    const QByteArray versionBytes = TextToLocaleChars(versionField.left(8));
    const int shift = 8 - static_cast<int>(versionBytes.size());
    uint64_t version = 0;
    for (int k = 0; k < versionBytes.size(); ++k)
        version |= uint64_t(static_cast<uint8_t>(versionBytes[k])) << (8 * (k + shift));
    ConnectedServerVer = version;
    ConnectedServerVerStr = VersionToText(version);
    LogP(this, 0, u"TcpDMI ServerHELLO Vers: "_s + ConnectedServerVerStr);

    ServerTime = PieceGet(Fields, u"@", 1);
    bool ok = false;
    const uint32_t familyKey = PieceGet(Fields, u"@", 2).trimmed().toUInt(&ok);
    if (ok)
        SetKelvoFamilyKey(familyKey);
    fSrvComProtVers = static_cast<uint8_t>(decimalOrZero(PieceGet(Fields, u"@", 3)));
    SessionKey = PieceGet(Fields, u"@", 4).trimmed().toULongLong(&ok);
    if (!ok)
        SessionKey = 0;
}

bool TAppModuleBase::CheckServerTime(const QString &ServerTimeText)
{
    const int32_t allowed = AllowedServerTimeDifference;
    auto within = [allowed](double Server, double Local) {
        return std::abs(Server - Local) * 86400.0 <= double(allowed);
    };
    double serverTime = 0;
    if (compactTimeOf(ServerTimeText, serverTime) && within(serverTime, Now()))
        return true;
    QString serverText = ServerTimeText;
    const QString info = SendCMDResExCmd(u"GETSERVERINFO", {});
    if (IsReplyOK(info))
        serverText = DecodeDollarText(PieceGet(info, u"#", 3));
    double local = Now();
    if (!compactTimeOf(serverText, serverTime))
        return true;
    if (within(serverTime, local))
        return true;
    auto refuse = [&](const QString &Advice) {
        if (!fErrLink)
            return false;
        fErrLink->ClearError();
        fErrLink->AddError(this, cErrServerTimeDiff,
                           u"Čas na serveru: "_s +
                               FormatDateTime(u"dd.mm.yyyy hh:nn:ss", serverTime) +
                               u"\r\nČas na klientu: "_s +
                               FormatDateTime(u"dd.mm.yyyy hh:nn:ss", local) + u"\r\n"_s + Advice,
                           false, true);
        return false;
    };
    if (!CompatSwitch(ccTakeServerTime))
        return refuse(u"Opravte datum a čas klienta nebo serveru."_s);
    Log(this, 0, u"Nastavení času podle serveru: "_s + serverText);
    if (SetLocalClock(serverTime)) {
        local = Now();
        if (within(serverTime, local))
            return true;
    } else {
        Log(this, cErrServerTimeDiff, u"Nelze nastavit čas (chybí oprávnění CAP_SYS_TIME)"_s);
    }
    return refuse(u"Aplikace nemá oprávnění měnit čas ve Windows.\r\n"
                  u"Korekce času se nepovedla, opravte čas ručně."_s);
}

bool TAppModuleBase::CheckMinServerVersion(int32_t &ErrNr)
{
    uint64_t minimum = 0;
    if (fClientDef.MinServerVer.isEmpty() || !TryTextToVersion(fClientDef.MinServerVer, minimum) ||
        ConnectedServerVer >= minimum)
        return true;
    if (fErrLink) {
        fErrLink->ClearError();
        fErrLink->AddError(this, cErrWrongVersion,
                           u"\r\nChybná verze serveru: ["_s + ConnectedServerVerStr +
                               u"]\r\nklient: ["_s + ClientVersion + u"]\r\nVyžadován server ["_s +
                               fClientDef.MinServerVer + u']',
                           false, true);
        if (AppModuleOpts & amoSelfHandleErrors)
            fErrLink->HandleError();
    }
    ServerDisconnect();
    ErrNr = cErrWrongVersion;
    return false;
}

bool TAppModuleBase::SendClientHello(int32_t &ErrNr)
{
    if (!CheckMinServerVersion(ErrNr))
        return false;
    LogP(this, 0, u"TcpDMI Send Hello");
    const QString programDir = IncludeTrailingPathDelimiter(AppDir());
    const QChar rs(0x1E);
    const QString record =
        FTCPNode + rs + ClientVersion + rs + rs + rs + programDir + rs + UsrDatDir() + rs + u"3"_s;
    int32_t code = 0;
    const QString reply = SendAndWait(record, code, cSrvPktMessage, false, -1, true, true, false);
    if (IsReplyOK(reply)) {
        const QString kind = PieceGet(reply, u"#", 2);
        if (kind.isEmpty())
            return true;
        const QString text = DecodeDollarText(PieceGet(reply, u"#", 3));
        const TSessionInteraction &ui = SessionInteraction();
        if (SameText(kind, u"MSG"))
            ui.ShowInfo(text);
        else if (SameText(kind, u"MSGERR"))
            ui.ShowError(0, text);
        return true;
    }
    ErrNr = GetXMLTagInt(reply, u"errnr", cErrIdentification);
    QString text;
    GetXMLTagText(reply, u"errdesc", {}, text);
    if (fErrLink && ErrNr != fErrLink->XLastError()) {
        fErrLink->ClearError();
        fErrLink->AddError(ErrNr, text, false, true);
    }
    ServerDisconnect();
    if ((AppModuleOpts & amoSelfHandleErrors) && fErrLink)
        fErrLink->HandleError();
    return false;
}

bool TAppModuleBase::ServerDisconnect()
{
    tcpClient->OnClose = nullptr;
    EnableConnectionWatch(false);
    if (ServerConnected()) {
        LogP(this, 0, u"ServerDisconnect");
        try {
            SendPacket(u"quit", cSrvPktQuit, true, 0);
            if (CompatSwitch(ccDropOnDisconnectOnly))
                DelayWithMessages(500);
            tcpClient->DisConnect();
        } catch (const std::exception &e) {
            if (fErrLink)
                fErrLink->AddError(this, cErrCannotSendQuit, ExceptionText(u"CSD", e), false, true);
        }
    }
    if (CompatSwitch(ccDropOnDisconnectOnly))
        tcpClient->DisConnect();
    if (ServerConnected()) {
        if (fErrLink) {
            fErrLink->ClearError();
            fErrLink->AddError(cErrCannotDisconnect, u"", false, true);
        }
        return false;
    }
    return true;
}

void TAppModuleBase::tcpClientSetOnClose()
{
    tcpClient->OnClose = [this](TNetClientBaseQZ *Sender) { TCPClientClose(Sender); };
}

void TAppModuleBase::AttachClientData()
{
    tcpClient->SetOnClientDataEvent(
        [this](ObjectRef, const QByteArray &Data, QByteArray &) { ClientData(Data); });
}

void TAppModuleBase::TCPClientClose(TNetClientBaseQZ *)
{
    LogP(this, 0, u"tcpClientClose");
    if (!IsAppTerminating())
        DoConnectionLost();
}

void TAppModuleBase::DoConnectionLost()
{
    if (!CompatSwitch(ccLostWithoutBreak))
        ConnectionBreak();
    if (OnSeverConnectionLost)
        OnSeverConnectionLost(nullptr);
}

void TAppModuleBase::ConnectionBreak()
{
    FDoConnectionBreak = true;
    if (!CompatSwitch(ccDropOnDisconnectOnly)) {
        try {
            tcpClient->DisConnect();
        } catch (...) {
        }
    }
    m_waits->WakeWaits();
}

void TAppModuleBase::ConnectAskingToRetry(int32_t &ErrNr, bool &ShowProgress)
{
    const TSessionInteraction &ui = SessionInteraction();
    while (!ServerConnect(ErrNr, false, ShowProgress)) {
        AppProcessMessages();
        if (!AppModuleOpts.testFlag(amoRetryQuestion)) {
            if (fErrLink)
                fErrLink->AddErrorNew(this, cErrCodeCannotConnect, fIPAddress, false, true);
            if (ErrNr == 0)
                ErrNr = cErrCodeCannotConnect;
            return;
        }
        QString text = fErrLink ? fErrLink->EStr() : QString();
        if (fErrLink)
            fErrLink->ClearError();
        if (fAbortConnecting)
            return;
        if (Trim(text).isEmpty())
            text = u"Nelze se připojit k serveru!\r\nIP adresa serveru: "_s + fIPAddress;
        if (AppModuleOpts.testFlag(amoAllowInteractive)) {
            if (ui.UserCanAnswer() && ui.AskYesNoErr(text + u"\r\nOpakovat připojení?"_s, false)) {
                ui.ProgressBusy(u"Probíhá připojení na server "_s + fIPAddress, false);
                ShowProgress = true;
                continue;
            }
            ErrNr = cErrCodeUserAbort;
        }
        // With ccRefusedRetryFails a refused retry ends as "cannot connect" too.
        if (CompatSwitch(ccRefusedRetryFails) || ErrNr != cErrCodeUserAbort) {
            ErrNr = cErrCodeCannotConnect;
            if (fErrLink)
                fErrLink->AddError(this, cErrCodeCannotConnect, fIPAddress, false, true);
        }
        return;
    }
}

bool TAppModuleBase::DataModuleInit(ObjectRef Sender, int32_t &ErrNr)
{
    const TSessionInteraction &ui = SessionInteraction();
    ErrNr = 0;
    Log(this, 0, u"Inicializace klienta "_s + FTCPNode);
    StopMobileDeviceError = 0;
    StopMobileDeviceErrorText.clear();
    bool showProgress = AppModuleOpts.testFlag(amoSetProgressOnFirstTry);
    if (showProgress)
        ui.ProgressBusy(u"inicializace připojení"_s, false);

    ReadInitSettings();
    fGettingFileFromClient = false;
    FTCPConnectBroken = false;
    FDoConnectionBreak = false;
    fRecBuffer.clear();
    fRecBufferInProcess = false;
    m_fileTransfer->DiscardIncomingFile();
    AttachClientData();

    GeneralCanAcceptInput = true;
    ConnectAskingToRetry(ErrNr, showProgress);
    if (!ServerConnected()) {
        if ((AppModuleOpts & amoSelfHandleErrors) && fErrLink)
            fErrLink->HandleError();
        return false;
    }

    LogP(this, 0, u"TcpDMI ServerConnected");
    fInfoProgressPos = 0;
    DoInitStage(0, showProgress ? 1 : 0, ErrNr);
    const QString verifying = u"Ověření klienta "_s + FTCPNode + u" na serveru"_s;
    if (showProgress)
        ui.ProgressBusy(verifying, false);
    ShowInitStep(verifying);

    const QString options = SendCMDResExCmd(u"GETSERVERCONFIGOPTIONS", {});
    FUseServerProgressTimeout = !ItemInSepList(u"2", PieceGet(options, u"#", 2), u",");

    bool result = false;
    if (InitialiseConnected(Sender, ErrNr, showProgress)) {
        result = ServerConnected();
        if (!result && ErrNr == 0)
            ErrNr = cErrCodeNotConnected;
        LogP(this, 0, u"apptcp Init Done");
    }
    if ((AppModuleOpts & amoSelfHandleErrors) && fErrLink)
        fErrLink->HandleError();
    return result;
}

bool TAppModuleBase::InitialiseConnected(ObjectRef Sender, int32_t &ErrNr, bool ShowProgress)
{
    const bool noClientHello = CompatSwitch(ccNoClientHello);
    if (noClientHello && !CheckMinServerVersion(ErrNr))
        return false;
    if (!DoInitStage(2, 0, ErrNr)) {
        ServerDisconnect();
        return false;
    }
    if (noClientHello) {
        LogP(this, 0, u"TcpDMI GetClientsInfo");
        ShowInitStep(u"aktualizace"_s);
        if (!CheckSameNodeLoggedIn(ErrNr)) {
            DataModuleDone(Sender);
            if (fErrLink)
                fErrLink->AddError(this, cErrSameNodeLoggedIn, FTCPNode, false, true);
            StopMobileDeviceError = cErrSameNodeLoggedIn;
            StopMobileDeviceErrorText = FTCPNode;
            ErrNr = cErrSameNodeLoggedIn;
            return false;
        }
        if (!SendClientHello(ErrNr))
            return false;
    }
    if (UpdateSrvIPOnSrvAfterConnect) {
        UpdateSrvIPOnSrvAfterConnect = false;
        SendCMDResExCmd(u"SETCLIENTDATA", FTCPNode + u"#I007#"_s + fIPAddress);
    }
    DoInitStage(1, ShowProgress ? 1 : 0, ErrNr);
    AllInitDoneCanAcceptInput = true;
    SetStatusText(u"Hotovo..."_s);
    if (ServerConnected())
        DoAfterConnect();
    return true;
}

bool TAppModuleBase::CheckSameNodeLoggedIn(int32_t &)
{
    const QString reply = SendCMDRes(u"CLIENTSINFO", {}, u"EXCLUDECALLING#"_s + FTCPNode + u'#',
                                     false, -1, true, false);
    const QString nodeElement = u"<node>"_s + EncodeXMLMarkup(FTCPNode) + u"</node>"_s;
    if (!reply.contains(nodeElement, Qt::CaseInsensitive))
        return true;
    if (fErrLink)
        fErrLink->ClearError();
    ServerDisconnect();
    return false;
}

void TAppModuleBase::EnableConnectionWatch(bool Enable)
{
    if (!CheckServerConnectTimer)
        return;
    if (Enable)
        CheckServerConnectTimer->start();
    else
        CheckServerConnectTimer->stop();
}

void TAppModuleBase::CheckServerConnectTimerTick()
{
    EnableConnectionWatch(false);
    if (!ServerConnected()) {
        LogP(this, 0, u"Timer-NotConnected");
        DoConnectionLost();
    }
    EnableConnectionWatch(ServerConnected());
}

bool TAppModuleBase::PrepareClose(ObjectRef)
{
    const bool connected = ServerConnected();
    LogP(this, 0, u"PrepareClose CS:"_s + (connected ? u"1"_s : u"0"_s));
    AllInitDoneCanAcceptInput = false;
    GeneralCanAcceptInput = false;
    fRecBuffer.clear();
    fRecBufferInProcess = false;
    if (!connected)
        return true;
    if (fAppUserData->UserLoggedIn())
        XLogoutUser();
    const bool result = ServerDisconnect();
    tcpClient->SetOnClientDataEvent(nullptr);
    return result;
}

bool TAppModuleBase::DataModuleDone(ObjectRef Sender)
{
    LogP(this, 0, u"apptcp Done");
    const bool result = PrepareClose(Sender);
    m_fileTransfer->DiscardIncomingFile();
    LogP(this, 0, u"apptcp Done end");
    return result;
}

// ---- Sending

bool TAppModuleBase::SendPacket(QStringView Text, uint8_t PacketType, bool fLog, uint32_t PacketId)
{
    if (fLog)
        LogPWith(this, 0,
                 [&](QString &Line) { SendLogTextInto(Line, Text, PacketType, PacketId); });
    fLastRecSendGetTickCount = TickCount();
    bool written = false;
    if (CompatSwitch(ccOldPacketFormat)) {
        written =
            tcpClient->WriteBytes(fSrvComBase->GetTCPPacketOld(PacketType, Text, PacketId, 0));
    } else {
        // The socket has taken or copied the bytes when the write returns.
        ScratchBytes packet;
        fSrvComBase->GetTCPPacketInto(packet.get(), PacketType, Text, PacketId, 0);
        written = tcpClient->WriteBytes(packet.get());
    }
    if (fLog)
        LogP(this, 0, u"Send done");
    return written;
}

bool TAppModuleBase::SendPacketBytes(QByteArrayView Payload, uint8_t PacketType, bool fLog,
                                     uint32_t PacketId)
{
    if (fLog)
        LogPWith(this, 0,
                 [&](QString &Line) { Line = SendFileDataLogText(Payload.size(), PacketId); });
    fLastRecSendGetTickCount = TickCount();
    const bool written = tcpClient->WriteBytes(
        CompatSwitch(ccOldPacketFormat)
            ? fSrvComBase->GetTCPPacketBytesOld(PacketType, Payload, PacketId, 0)
            : fSrvComBase->GetTCPPacketBytes(PacketType, Payload, PacketId, 0));
    if (fLog)
        LogP(this, 0, u"Send done");
    return written;
}

void TAppModuleBase::SendDisplay(QStringView Data)
{
    SendPacket(Data, cSrvPktDisplay, true, 0);
}

// ---- Receiving and the reply table (TAppPacketExchange)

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

// ---- The exchange

QString TAppModuleBase::SendAndWait(QStringView Text, int32_t &ErrorCode, uint8_t PacketType,
                                    bool fUseProgressTimeout, int32_t fCustomTimeOut, bool fLog,
                                    bool aLogServerResultError, bool aIgnoreServerReturnedErrors)
{
    return SendAndWaitBy([&](uint32_t Id) { return SendPacket(Text, PacketType, fLog, Id); },
                         ErrorCode, fUseProgressTimeout, fCustomTimeOut, fLog,
                         aLogServerResultError, aIgnoreServerReturnedErrors);
}

QString TAppModuleBase::SendAndWaitBytes(const QByteArray &Payload, int32_t &ErrorCode,
                                         uint8_t PacketType, bool fLog)
{
    return SendAndWaitBy(
        [&](uint32_t Id) { return SendPacketBytes(Payload, PacketType, fLog, Id); }, ErrorCode,
        false, -1, fLog, true, false);
}

QString TAppModuleBase::SendAndWaitBy(const TPacketSend &Send, int32_t &ErrorCode,
                                      bool fUseProgressTimeout, int32_t fCustomTimeOut, bool fLog,
                                      bool aLogServerResultError, bool aIgnoreServerReturnedErrors)
{
    const TLogPin logPin;
    const TSessionInteraction &ui = SessionInteraction();
    ++fSendCmdProcessing;
    std::unique_lock exchange(FCriticalSection);
    QString result;
    ErrorCode = cWaitNoReply;
    FDoConnectionBreak = false;
    fLastRecSendGetTickCount = TickCount();
    const bool progressWasVisible = ui.ProgressVisible();
    TExchangeWait wait;
    wait.CustomTimeOut =
        fUseProgressTimeout && FUseServerProgressTimeout ? FServerProgressTimeout : fCustomTimeOut;
    wait.Log = fLog;
    wait.LogServerResultError = aLogServerResultError;
    wait.IgnoreServerReturnedErrors = aIgnoreServerReturnedErrors;

    try {
        if (ServerConnected())
            Exchange(Send, wait, result, ErrorCode);
        else
            ExchangeNotConnected(result, ErrorCode);
    } catch (...) {
        SendMsgRawReceiving = false;
        if (fErrLink)
            fErrLink->AddErrorCurrentException(u"SendAndWait", false, true);
    }
    exchange.unlock();
    GeneralCanAcceptInput = true;
    if (wait.ProgressShown && !progressWasVisible)
        ui.ProgressReset();
    fSendCmdProcessing = std::max(fSendCmdProcessing - 1, 0);
    return result;
}

void TAppModuleBase::ExchangeNotConnected(QString &Result, int32_t &ErrorCode)
{
    // Known broken: no reply text and no error entry.
    if (FTCPConnectBroken) {
        ErrorCode = cErrCodeNotConnected;
        return;
    }
    if (fErrLink) {
        fErrLink->AddErrorNew(this, cErrCodeNotConnected, fIPAddress, false, true);
        if (AppModuleOpts & amoSelfHandleErrors) {
            fErrLink->HandleError();
            if (AppModuleOpts & amoAllowFatalExit)
                SessionInteraction().FatalExit(0, u"Nepřipojen k serveru"_s);
        }
    }
    Result = ConnectionLostReply(fErrLink, this, u"1");
    ErrorCode = cErrCodeNotConnected;
}

void TAppModuleBase::Exchange(const TPacketSend &Send, TExchangeWait &Wait, QString &Result,
                              int32_t &ErrorCode)
{
    TAppModData slot;
    TReplyRegistration registration(*this, slot, false);
    SendMsgRawReceiving = true;
    Send(registration.Id());
    const TWaitOutcome outcome =
        m_waits->AwaitOutcome(&slot, 10, [&] { return CheckExchangeWait(slot, Wait); });
    const QString note = ConcludeExchange(outcome, slot, Wait, Result, ErrorCode);
    SendMsgRawReceiving = false;
    registration.Release();

    LogPWith(this, 0, [&](QString &Line) {
        ExchangeDoneLogTextInto(Line, registration.Id(), ReplyTableCount(), slot.data.size(), note);
    });
    if (slot.recieved)
        Result = slot.data;
}

std::optional<TWaitOutcome> TAppModuleBase::CheckExchangeWait(const TAppModData &Slot,
                                                              TExchangeWait &Wait)
{
    if (!ServerConnected())
        return TWaitOutcome::ConnectionLost;
    if (fGlobalCommandTimeout != 0 &&
        TickCount() - fLastRecSendGetTickCount > int64_t(fGlobalCommandTimeout)) {
        if (fClientType == ctOrderman)
            return TWaitOutcome::GivenUp;
        const TSessionInteraction &ui = SessionInteraction();
        Wait.ProgressShown = true;
        if (!ui.ProgressVisible())
            ui.ProgressBusy(u"Čekání na odpověď serveru..."_s, true);
        // Without anyone to press stop, the wait ends as if stop had been pressed.
        if (!ui.UserCanAnswer())
            return TWaitOutcome::Unattended;
        if (ui.ProgressStopped())
            return TWaitOutcome::Stopped;
        m_waits->WaitStep(100);
        if (Slot.recieved)
            return TWaitOutcome::Reply;
    }
    if ((Wait.CustomTimeOut > 0 && TickCount() - fLastRecSendGetTickCount > Wait.CustomTimeOut) ||
        FDoConnectionBreak)
        return TWaitOutcome::TimedOut;
    return std::nullopt;
}

QString TAppModuleBase::ConcludeExchange(TWaitOutcome Outcome, const TAppModData &Slot,
                                         TExchangeWait &Wait, QString &Result, int32_t &ErrorCode)
{
    QString note;
    switch (Outcome) {
    case TWaitOutcome::ConnectionLost:
        Result = ConnectionLostReply(fErrLink, this, u"5");
        ErrorCode = cErrCodeNotConnected;
        note = u"Not Connected 5"_s;
        break;
    case TWaitOutcome::GivenUp:
        Result = SystemErrorReply(fErrLink, this, cErrServerTimeout,
                                  u"GlobalTimeout při čekání odpovědi serveru 1", false);
        ErrorCode = cWaitTimedOut;
        FTCPConnectBroken = true;
        LogP(this, 0, u"SendCMD GlobalTimeout");
        ServerDisconnect();
        note = u"GlobalTimeout 1"_s;
        break;
    case TWaitOutcome::Stopped:
    case TWaitOutcome::Unattended:
        LogP(this, 0, u"SendCMD GlobalTimeout");
        SessionInteraction().ProgressReset();
        Wait.ProgressShown = false;
        if (Outcome == TWaitOutcome::Stopped)
            AskFatalExitAfterStop();
        else if (fErrLink)
            fErrLink->AddError(this, cErrServerTimeout, u"", false, true);
        ErrorCode = cWaitTimedOut;
        Result = SystemErrorReply(fErrLink, this, cErrServerTimeout,
                                  u"GlobalTimeout při čekání odpovědi serveru 2", false);
        note = u"GlobalTimeout 2"_s;
        break;
    case TWaitOutcome::TimedOut:
        LogP(this, 0, u"SendCMD Timeout");
        QThread::msleep(10);
        if (fErrLink)
            fErrLink->AddError(this, cErrServerTimeout, u"", false, true);
        Result = SystemErrorReply(fErrLink, this, cErrServerTimeout,
                                  u"Timeout při čekání odpovědi serveru 3", false);
        ErrorCode = cWaitTimedOut;
        note = u"Timeout 3"_s;
        break;
    default:
        break;
    }

    // A reply that came in while a failed wait was wound up still counts.
    if (!Slot.recieved)
        return note;
    ErrorCode = 0;
    if (Wait.Log)
        LogP(this, 0, u"SendCMD DONE");
    QString code, message;
    if (!Wait.IgnoreServerReturnedErrors && ParseSystemErrorReply(Slot.data, code, message) &&
        fErrLink) {
        fErrLink->AddError(this, code, message, false, Wait.LogServerResultError);
        note = u"Server "_s + fErrLink->XLastGeneratedErrorText();
    }
    return note;
}

void TAppModuleBase::AskFatalExitAfterStop()
{
    if (!AppModuleOpts.testFlag(amoAllowInteractive) || !AppModuleOpts.testFlag(amoAllowFatalExit))
        return;
    const TSessionInteraction &ui = SessionInteraction();
    const bool savedInput = GeneralCanAcceptInput;
    GeneralCanAcceptInput = true;
    const bool exitApp = ui.AskYesNoErr(u"Ukončit aplikaci?"_s, true);
    GeneralCanAcceptInput = savedInput;
    if (exitApp) {
        LogP(this, cErrServerTimeout, u"Fatal App Exit");
        ui.FatalExit(0, u"Ukončeno při komunikaci se serverem"_s);
    }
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
    const TLogPin logPin;
    LogPWith(this, 0, [&](QString &Line) { SendCmdResLogTextInto(Line, inal, tab, par); });
    GeneralCanAcceptInput = !inal.startsWith(u"PRINT");
    ScratchText element;
    SrvCmdElementInto(element.text(), inal, tab, par);
    return SendAndWait(element.text(), GenCmdErr, cSrvPktCommand, fUseProgressTimeout,
                       fCustomTimeOut, true, aLogServerResultError, aIgnoreServerReturnedErrors);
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
    const TSessionInteraction &ui = SessionInteraction();
    const bool wasVisible = ui.ProgressVisible();
    ui.ProgressBusy(fProgressText, false);
    const QString reply = SendCMDRes(inal, tab, par, false, -1, true, false);
    if (!wasVisible)
        ui.ProgressReset();
    return reply;
}

QString TAppModuleBase::SendCMDResProgressPrn(QStringView inal, QStringView tab, QStringView par,
                                              const QString &fProgressText)
{
    return SendCMDResProgress(inal, tab, par, fProgressText);
}
