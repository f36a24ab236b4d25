#include "kelvo/server/appconnection.h"

#include "kelvo/server/appfiletransfer.h"
#include "kelvo/server/appwaits.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/appwait.h"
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
#include "framework/text/seplists.h"
#include "framework/text/textpadding.h"
#include "kelvo/server/familybase.h"
#include "kelvo/server/kelvoenv.h"
#include "kelvo/server/sessioncompat.h"
#include "kelvo/server/sessioninteraction.h"
#include "kelvo/server/srvtexts.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView cHelloPrefix = u"MERIDEL";

// Minimum server version for the encoded login: 2.0.0.10.
constexpr uint64_t cServerVerOldEncoded = (uint64_t(2) << 48) | 10;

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
    return detail::decimalOrZero(Node.mid(start));
}

} // namespace

TAppConnection::TAppConnection(TAppModuleBase &Session) : m_session(Session)
{}

// ---- Settings of the connection

// The definition that matches the node decides the packet node id; the node number is the
// name without the definition's prefix.
void TAppConnection::SetTCPNode(const QString &Value)
{
    if (Value == m_session.FTCPNode)
        return;
    LogP(&m_session, 0, u"Set Node "_s + Value);
    m_session.FTCPNode = Value;
    TClientDef &def = m_session.fClientDef;
    ClientDefOfNode(Value, def);
    TClientType type = def.ClientType;
    // A node the table does not know keeps the kind the module was made for.
    if (type == ctUndefined)
        type = m_session.fClientType;
    int32_t number = 0;
    if (!def.NodePrefix.isEmpty() && Value.startsWith(def.NodePrefix))
        number = detail::decimalOrZero(QStringView(Value).mid(def.NodePrefix.size()));
    else if (def.ClientType == ctUndefined)
        number = trailingNodeNumber(Value);
    m_session.fPacketResultNodeId = PacketResultNodeIdOf(type, number);
}

int32_t TAppConnection::LoadSettingBothIni(QStringView aSection, QStringView aIdent,
                                           int32_t aDefaultValue)
{
    const int32_t familyValue = ReadKelvoIniInt(aSection, aIdent, aDefaultValue);
    return IniReadIntegerDef(aSection, aIdent, familyValue);
}

void TAppConnection::ReadInitSettings()
{
    m_session.SetServerHelloTimeOut(
        uint32_t(std::max(LoadSettingBothIni(u"General", u"ServerHelloTimeOut", 8000), 0)));
    m_session.FStdTryCntOverride =
        uint32_t(std::max(LoadSettingBothIni(u"General", u"ServerConnectTryCountOverride", 0), 0));
    m_session.AllowedServerTimeDifference =
        LoadSettingBothIni(u"General", u"AllowedServerTimeDifference", 120);
    LoadBuiltInUserSettings();
}

void TAppConnection::SetIPAddress(const QString &Value)
{
    TTCPClientQZ &tcp = *m_session.tcpClient;
    if (m_session.ServerConnected()) {
        if (Value != tcp.IPAndPort())
            Log(&m_session, cErrChangeIPWhileConnected, Value);
    } else {
        ServerDisconnect();
        tcp.SetIPAndPort(Value);
        m_session.fIPAddress = Value;
        Log(&m_session, 0, u"SetIPAddress "_s + Value);
    }
    if ((m_session.AppModuleOpts & amoSelfHandleErrors) && m_session.fErrLink)
        m_session.fErrLink->HandleError();
}

bool TAppConnection::AbortConnecting(bool fSilent)
{
    const TSessionInteraction &ui = SessionInteraction();
    if (m_session.ServerConnected())
        return m_session.fAbortConnecting;
    if (!fSilent && m_session.AppModuleOpts.testFlag(amoAllowInteractive) &&
        !ui.AskYesNoErr(u"Přerušit připojení"_s, false))
        return m_session.fAbortConnecting;
    if (!fSilent)
        ui.ProgressBusy(u"Ukončuji připojení..."_s, false);
    m_session.fAbortConnecting = true;
    m_session.tcpClient->AbortConnecting();
    return true;
}

// ---- Connecting

bool TAppConnection::ServerConnect(int32_t &ErrNr, bool HandleErr, bool ShowProgress)
{
    TErr *const err = m_session.fErrLink;
    Log(&m_session, 0, u"Připojení k serveru "_s + m_session.fIPAddress);
    m_session.fSrvComBase->SetSessionHash(0);
    m_session.fAbortConnecting = false;
    ErrNr = 0;
    if (m_session.ServerConnected())
        return true;

    uint32_t attempts = m_session.fClientType == ctClient ? 3 : 1;
    if (m_session.FStdTryCntOverride != 0)
        attempts = m_session.FStdTryCntOverride;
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
        if (err)
            err->AddErrorNew(&m_session, cErrCodeCannotConnect, m_session.fIPAddress, false, true);
        if (ErrNr == 0)
            ErrNr = cErrCodeCannotConnect;
        ServerDisconnect();
    } else if (!CompatSwitch(ccNoClientHello)) {
        result = SendClientHello(ErrNr);
    }
    if (HandleErr && err)
        err->HandleError();
    Log(&m_session, 0, u"Připojení "_s + (result ? u"OK"_s : u"NE"_s));
    EnableConnectionWatch(result);
    return result;
}

bool TAppConnection::ConnectAndAwaitHello(uint32_t Try, bool ShowProgress, TAppModData &Slot,
                                          int32_t &ErrNr)
{
    const TSessionInteraction &ui = SessionInteraction();
    LogP(&m_session, 0, u"ServerConnect try "_s + QString::number(Try));
    m_session.fSrvComBase->SetSessionHash(0);
    QString status = u"Připojování k serveru "_s + m_session.fIPAddress + u' ';
    if (Try > 1)
        status += u"pokus "_s + QString::number(Try) + u' ';
    auto showStatus = [&] {
        if (ShowProgress)
            ui.ProgressBusy(status, false);
        m_session.SetStatusText(status);
    };
    showStatus();

    const TReplyRegistration registration(m_session, Slot, true);
    if (m_session.ServerConnected())
        ServerDisconnect();
    status += u'.';
    showStatus();
    try {
        // The outcome is read from ServerConnected below.
        static_cast<void>(m_session.tcpClient->Connect());
    } catch (const std::exception &e) {
        if (m_session.fErrLink)
            m_session.fErrLink->AddErrorException(e, u"CSC", false, true);
        ErrNr = cErrCannotActivateTcp;
    }
    status += u'.';
    showStatus();
    if (m_session.fAbortConnecting) {
        ErrNr = cErrCodeUserAbort;
        return false;
    }
    return !m_session.ServerConnected() || ConcludeHelloWait(AwaitServerHello(Slot));
}

TWaitOutcome TAppConnection::AwaitServerHello(const TAppModData &Slot)
{
    const int64_t start = TickCount();
    return m_session.m_waits->AwaitOutcome(&Slot, 50, [&]() -> std::optional<TWaitOutcome> {
        if (TickCount() - start > m_session.FServerHelloTimeOut)
            return TWaitOutcome::TimedOut;
        // A server that closed sends no hello any more.
        if (!m_session.ServerConnected())
            return TWaitOutcome::ConnectionLost;
        if (IsAppTerminating())
            return TWaitOutcome::Terminating;
        if (m_session.fAbortConnecting)
            return TWaitOutcome::Aborted;
        return std::nullopt;
    });
}

bool TAppConnection::ConcludeHelloWait(TWaitOutcome Outcome)
{
    switch (Outcome) {
    case TWaitOutcome::TimedOut:
        LogP(&m_session, 0, u"Connect Timeout");
        return true;
    case TWaitOutcome::Terminating:
        LogP(&m_session, 0, u"Connect AppTerminated");
        return false;
    case TWaitOutcome::Aborted:
        LogP(&m_session, 0, u"Connect Abort");
        return false;
    default:
        return true;
    }
}

bool TAppConnection::AcceptServerHello(const QString &Hello, bool &TimeRefused)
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
    if (!m_session.SendPacket(QString::number(sessionKey), cSrvPktHelloConfirm, true, 0)) {
        if (!CompatSwitch(ccQuietHelloConfirm))
            LogP(&m_session, 0, u"Hello Confirm Send Error");
        return false;
    }
    m_session.fSrvComBase->SetSessionHash(sessionKey);
    if (!timeFirst && !CheckServerTime(serverTime)) {
        TimeRefused = true;
        return false;
    }
    if (m_session.fSrvComProtVers >= 3)
        m_session.fAppLoginStyle = alsHashMD5;
    else if (m_session.ConnectedServerVer >= cServerVerOldEncoded)
        m_session.fAppLoginStyle = alsOldEncoded;
    else
        m_session.fAppLoginStyle = alsOldPassword;
    return true;
}

bool TAppConnection::PauseBeforeRetry()
{
    const TSessionInteraction &ui = SessionInteraction();
    ui.ProgressBusy(u"Čekání 5 sec na další pokus o spojení..."_s, true);
    int steps = 0;
    const TWaitOutcome outcome = m_session.m_waits->AwaitOutcome(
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

void TAppConnection::ReadServerHello(QStringView Hello, uint64_t &SessionKey, QString &ServerTime)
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
    m_session.ConnectedServerVer = version;
    m_session.ConnectedServerVerStr = VersionToText(version);
    LogP(&m_session, 0, u"TcpDMI ServerHELLO Vers: "_s + m_session.ConnectedServerVerStr);

    ServerTime = PieceGet(Fields, u"@", 1);
    bool ok = false;
    const uint32_t familyKey = PieceGet(Fields, u"@", 2).trimmed().toUInt(&ok);
    if (ok)
        SetKelvoFamilyKey(familyKey);
    m_session.fSrvComProtVers =
        static_cast<uint8_t>(detail::decimalOrZero(PieceGet(Fields, u"@", 3)));
    SessionKey = PieceGet(Fields, u"@", 4).trimmed().toULongLong(&ok);
    if (!ok)
        SessionKey = 0;
}

bool TAppConnection::CheckServerTime(const QString &ServerTimeText)
{
    const int32_t allowed = m_session.AllowedServerTimeDifference;
    auto within = [allowed](double Server, double Local) {
        return std::abs(Server - Local) * 86400.0 <= double(allowed);
    };
    double serverTime = 0;
    if (compactTimeOf(ServerTimeText, serverTime) && within(serverTime, Now()))
        return true;
    QString serverText = ServerTimeText;
    const QString info = m_session.SendCMDResExCmd(u"GETSERVERINFO", {});
    if (IsReplyOK(info))
        serverText = DecodeDollarText(PieceGet(info, u"#", 3));
    double local = Now();
    if (!compactTimeOf(serverText, serverTime))
        return true;
    if (within(serverTime, local))
        return true;
    auto refuse = [&](const QString &Advice) {
        TErr *const err = m_session.fErrLink;
        if (!err)
            return false;
        err->ClearError();
        err->AddError(&m_session, cErrServerTimeDiff,
                      u"Čas na serveru: "_s + FormatDateTime(u"dd.mm.yyyy hh:nn:ss", serverTime) +
                          u"\r\nČas na klientu: "_s +
                          FormatDateTime(u"dd.mm.yyyy hh:nn:ss", local) + u"\r\n"_s + Advice,
                      false, true);
        return false;
    };
    if (!CompatSwitch(ccTakeServerTime))
        return refuse(u"Opravte datum a čas klienta nebo serveru."_s);
    Log(&m_session, 0, u"Nastavení času podle serveru: "_s + serverText);
    if (SetLocalClock(serverTime)) {
        local = Now();
        if (within(serverTime, local))
            return true;
    } else {
        Log(&m_session, cErrServerTimeDiff, u"Nelze nastavit čas (chybí oprávnění CAP_SYS_TIME)"_s);
    }
    return refuse(u"Aplikace nemá oprávnění měnit čas ve Windows.\r\n"
                  u"Korekce času se nepovedla, opravte čas ručně."_s);
}

bool TAppConnection::CheckMinServerVersion(int32_t &ErrNr)
{
    const TClientDef &def = m_session.fClientDef;
    uint64_t minimum = 0;
    if (def.MinServerVer.isEmpty() || !TryTextToVersion(def.MinServerVer, minimum) ||
        m_session.ConnectedServerVer >= minimum)
        return true;
    if (TErr *const err = m_session.fErrLink) {
        err->ClearError();
        err->AddError(&m_session, cErrWrongVersion,
                      u"\r\nChybná verze serveru: ["_s + m_session.ConnectedServerVerStr +
                          u"]\r\nklient: ["_s + m_session.ClientVersion +
                          u"]\r\nVyžadován server ["_s + def.MinServerVer + u']',
                      false, true);
        if (m_session.AppModuleOpts & amoSelfHandleErrors)
            err->HandleError();
    }
    ServerDisconnect();
    ErrNr = cErrWrongVersion;
    return false;
}

bool TAppConnection::SendClientHello(int32_t &ErrNr)
{
    if (!CheckMinServerVersion(ErrNr))
        return false;
    LogP(&m_session, 0, u"TcpDMI Send Hello");
    const QString programDir = IncludeTrailingPathDelimiter(AppDir());
    const QChar rs(0x1E);
    const QString record = m_session.FTCPNode + rs + m_session.ClientVersion + rs + rs + rs +
                           programDir + rs + UsrDatDir() + rs + u"3"_s;
    int32_t code = 0;
    const QString reply =
        m_session.SendAndWait(record, code, cSrvPktMessage, false, -1, true, true, false);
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
    TErr *const err = m_session.fErrLink;
    ErrNr = GetXMLTagInt(reply, u"errnr", cErrIdentification);
    QString text;
    GetXMLTagText(reply, u"errdesc", {}, text);
    if (err && ErrNr != err->XLastError()) {
        err->ClearError();
        err->AddError(ErrNr, text, false, true);
    }
    ServerDisconnect();
    if ((m_session.AppModuleOpts & amoSelfHandleErrors) && err)
        err->HandleError();
    return false;
}

void TAppConnection::ConnectAskingToRetry(int32_t &ErrNr, bool &ShowProgress)
{
    const TSessionInteraction &ui = SessionInteraction();
    TErr *const err = m_session.fErrLink;
    const QString &address = m_session.fIPAddress;
    const TAppModuleOpts &opts = m_session.AppModuleOpts;
    while (!ServerConnect(ErrNr, false, ShowProgress)) {
        AppProcessMessages();
        if (!opts.testFlag(amoRetryQuestion)) {
            if (err)
                err->AddErrorNew(&m_session, cErrCodeCannotConnect, address, false, true);
            if (ErrNr == 0)
                ErrNr = cErrCodeCannotConnect;
            return;
        }
        QString text = err ? err->EStr() : QString();
        if (err)
            err->ClearError();
        if (m_session.fAbortConnecting)
            return;
        if (Trim(text).isEmpty())
            text = u"Nelze se připojit k serveru!\r\nIP adresa serveru: "_s + address;
        if (opts.testFlag(amoAllowInteractive)) {
            if (ui.UserCanAnswer() && ui.AskYesNoErr(text + u"\r\nOpakovat připojení?"_s, false)) {
                ui.ProgressBusy(u"Probíhá připojení na server "_s + address, false);
                ShowProgress = true;
                continue;
            }
            ErrNr = cErrCodeUserAbort;
        }
        // With ccRefusedRetryFails a refused retry ends as "cannot connect" too.
        if (CompatSwitch(ccRefusedRetryFails) || ErrNr != cErrCodeUserAbort) {
            ErrNr = cErrCodeCannotConnect;
            if (err)
                err->AddError(&m_session, cErrCodeCannotConnect, address, false, true);
        }
        return;
    }
}

// ---- Initialization

bool TAppConnection::DataModuleInit(ObjectRef Sender, int32_t &ErrNr)
{
    TAppModuleBase &s = m_session;
    const TSessionInteraction &ui = SessionInteraction();
    ErrNr = 0;
    Log(&s, 0, u"Inicializace klienta "_s + s.FTCPNode);
    s.StopMobileDeviceError = 0;
    s.StopMobileDeviceErrorText.clear();
    bool showProgress = s.AppModuleOpts.testFlag(amoSetProgressOnFirstTry);
    if (showProgress)
        ui.ProgressBusy(u"inicializace připojení"_s, false);

    ReadInitSettings();
    s.fGettingFileFromClient = false;
    s.FTCPConnectBroken = false;
    s.FDoConnectionBreak = false;
    s.fRecBuffer.clear();
    s.fRecBufferInProcess = false;
    s.m_fileTransfer->DiscardIncomingFile();
    AttachClientData();

    s.GeneralCanAcceptInput = true;
    ConnectAskingToRetry(ErrNr, showProgress);
    if (!s.ServerConnected()) {
        if ((s.AppModuleOpts & amoSelfHandleErrors) && s.fErrLink)
            s.fErrLink->HandleError();
        return false;
    }

    LogP(&s, 0, u"TcpDMI ServerConnected");
    s.fInfoProgressPos = 0;
    s.DoInitStage(0, showProgress ? 1 : 0, ErrNr);
    const QString verifying = u"Ověření klienta "_s + s.FTCPNode + u" na serveru"_s;
    if (showProgress)
        ui.ProgressBusy(verifying, false);
    s.ShowInitStep(verifying);

    const QString options = s.SendCMDResExCmd(u"GETSERVERCONFIGOPTIONS", {});
    s.FUseServerProgressTimeout = !ItemInSepList(u"2", PieceGet(options, u"#", 2), u",");

    bool result = false;
    if (InitialiseConnected(Sender, ErrNr, showProgress)) {
        result = s.ServerConnected();
        if (!result && ErrNr == 0)
            ErrNr = cErrCodeNotConnected;
        LogP(&s, 0, u"apptcp Init Done");
    }
    if ((s.AppModuleOpts & amoSelfHandleErrors) && s.fErrLink)
        s.fErrLink->HandleError();
    return result;
}

bool TAppConnection::InitialiseConnected(ObjectRef Sender, int32_t &ErrNr, bool ShowProgress)
{
    TAppModuleBase &s = m_session;
    const bool noClientHello = CompatSwitch(ccNoClientHello);
    if (noClientHello && !CheckMinServerVersion(ErrNr))
        return false;
    if (!s.DoInitStage(2, 0, ErrNr)) {
        ServerDisconnect();
        return false;
    }
    if (noClientHello) {
        LogP(&s, 0, u"TcpDMI GetClientsInfo");
        s.ShowInitStep(u"aktualizace"_s);
        if (!CheckSameNodeLoggedIn(ErrNr)) {
            DataModuleDone(Sender);
            if (s.fErrLink)
                s.fErrLink->AddError(&s, cErrSameNodeLoggedIn, s.FTCPNode, false, true);
            s.StopMobileDeviceError = cErrSameNodeLoggedIn;
            s.StopMobileDeviceErrorText = s.FTCPNode;
            ErrNr = cErrSameNodeLoggedIn;
            return false;
        }
        if (!SendClientHello(ErrNr))
            return false;
    }
    if (s.UpdateSrvIPOnSrvAfterConnect) {
        s.UpdateSrvIPOnSrvAfterConnect = false;
        s.SendCMDResExCmd(u"SETCLIENTDATA", s.FTCPNode + u"#I007#"_s + s.fIPAddress);
    }
    s.DoInitStage(1, ShowProgress ? 1 : 0, ErrNr);
    s.AllInitDoneCanAcceptInput = true;
    s.SetStatusText(u"Hotovo..."_s);
    if (s.ServerConnected())
        s.DoAfterConnect();
    return true;
}

bool TAppConnection::CheckSameNodeLoggedIn(int32_t &)
{
    const QString &node = m_session.FTCPNode;
    const QString reply = m_session.SendCMDRes(
        u"CLIENTSINFO", {}, u"EXCLUDECALLING#"_s + node + u'#', false, -1, true, false);
    const QString nodeElement = u"<node>"_s + EncodeXMLMarkup(node) + u"</node>"_s;
    if (!reply.contains(nodeElement, Qt::CaseInsensitive))
        return true;
    if (m_session.fErrLink)
        m_session.fErrLink->ClearError();
    ServerDisconnect();
    return false;
}

// ---- Closing

bool TAppConnection::PrepareClose(ObjectRef)
{
    TAppModuleBase &s = m_session;
    const bool connected = s.ServerConnected();
    LogP(&s, 0, u"PrepareClose CS:"_s + (connected ? u"1"_s : u"0"_s));
    s.AllInitDoneCanAcceptInput = false;
    s.GeneralCanAcceptInput = false;
    s.fRecBuffer.clear();
    s.fRecBufferInProcess = false;
    if (!connected)
        return true;
    if (s.fAppUserData->UserLoggedIn())
        s.XLogoutUser();
    const bool result = ServerDisconnect();
    s.tcpClient->SetOnClientDataEvent(nullptr);
    return result;
}

bool TAppConnection::DataModuleDone(ObjectRef Sender)
{
    LogP(&m_session, 0, u"apptcp Done");
    const bool result = PrepareClose(Sender);
    m_session.m_fileTransfer->DiscardIncomingFile();
    LogP(&m_session, 0, u"apptcp Done end");
    return result;
}

bool TAppConnection::ServerDisconnect()
{
    TTCPClientQZ &tcp = *m_session.tcpClient;
    TErr *const err = m_session.fErrLink;
    tcp.OnClose = nullptr;
    EnableConnectionWatch(false);
    if (m_session.ServerConnected()) {
        LogP(&m_session, 0, u"ServerDisconnect");
        try {
            m_session.SendPacket(u"quit", cSrvPktQuit, true, 0);
            if (CompatSwitch(ccDropOnDisconnectOnly))
                DelayWithMessages(500);
            tcp.DisConnect();
        } catch (const std::exception &e) {
            if (err)
                err->AddError(&m_session, cErrCannotSendQuit, ExceptionText(u"CSD", e), false,
                              true);
        }
    }
    if (CompatSwitch(ccDropOnDisconnectOnly))
        tcp.DisConnect();
    if (m_session.ServerConnected()) {
        if (err) {
            err->ClearError();
            err->AddError(cErrCannotDisconnect, u"", false, true);
        }
        return false;
    }
    return true;
}

// ---- The connection's events and its watch

void TAppConnection::tcpClientSetOnClose()
{
    TAppModuleBase *const session = &m_session;
    session->tcpClient->OnClose = [session](TNetClientBaseQZ *Sender) {
        session->TCPClientClose(Sender);
    };
}

void TAppConnection::AttachClientData()
{
    TAppModuleBase *const session = &m_session;
    session->tcpClient->SetOnClientDataEvent(
        [session](ObjectRef, const QByteArray &Data, QByteArray &) { session->ClientData(Data); });
}

void TAppConnection::TCPClientClose()
{
    LogP(&m_session, 0, u"tcpClientClose");
    if (!IsAppTerminating())
        DoConnectionLost();
}

void TAppConnection::DoConnectionLost()
{
    if (!CompatSwitch(ccLostWithoutBreak))
        ConnectionBreak();
    if (m_session.OnSeverConnectionLost)
        m_session.OnSeverConnectionLost(nullptr);
}

void TAppConnection::ConnectionBreak()
{
    m_session.FDoConnectionBreak = true;
    if (!CompatSwitch(ccDropOnDisconnectOnly)) {
        try {
            m_session.tcpClient->DisConnect();
        } catch (...) {
        }
    }
    m_session.m_waits->WakeWaits();
}

void TAppConnection::EnableConnectionWatch(bool Enable)
{
    QTimer *timer = m_session.CheckServerConnectTimer.get();
    if (!timer)
        return;
    if (Enable)
        timer->start();
    else
        timer->stop();
}

void TAppConnection::CheckServerConnectTimerTick()
{
    EnableConnectionWatch(false);
    if (!m_session.ServerConnected()) {
        LogP(&m_session, 0, u"Timer-NotConnected");
        DoConnectionLost();
    }
    EnableConnectionWatch(m_session.ServerConnected());
}
