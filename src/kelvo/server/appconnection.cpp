/*
 * Brings the server session up, watches it and takes it down. DataModuleInit reads the settings,
 * attaches the data handler and connects; ServerConnect waits for the server's hello, confirms it,
 * sets the session key and normally sends the client's hello. InitialiseConnected then runs the
 * session's init stages while a timer keeps checking the socket. The data handler has to be
 * attached before connecting, because the hello arrives through it. ServerDisconnect first unbinds
 * the close event and stops the watch, so that a wanted disconnect is not taken for a lost
 * connection.
 */
#include "kelvo/server/appconnection.h"

#include "kelvo/server/appfiletransfer.h"
#include "kelvo/server/applogin.h"
#include "kelvo/server/apppacketexchange.h"
#include "kelvo/server/apprequests.h"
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
#include "kelvo/server/appuserdata.h"
#include "kelvo/server/familybase.h"
#include "kelvo/server/kelvoenv.h"
#include "kelvo/server/kelvoerrorcodes.h"
#include "kelvo/server/sessioncompat.h"
#include "kelvo/server/sessioninteraction.h"
#include "kelvo/server/srvcombase.h"
#include "kelvo/server/srvtexts.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A received text that does not start with this is no hello, and the attempt counts as failed.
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

} // namespace

TAppConnection::TAppConnection(TAppSessionCore &Core, TParts Parts, THooks Hooks)
    : m_core(Core), m_parts(Parts), m_hooks(std::move(Hooks)),
      CheckServerConnectTimer(std::make_unique<QTimer>())
{
    // The timer is only prepared here; ServerConnect starts it once the connection stands.
    CheckServerConnectTimer->setInterval(3000);
    QObject::connect(CheckServerConnectTimer.get(), &QTimer::timeout,
                     [this] { CheckServerConnectTimerTick(); });
}

// Defined here and not in the header, where QTimer is only forward declared: the unique_ptr needs
// the complete type to delete it.
TAppConnection::~TAppConnection() = default;

void TAppConnection::FreeConnectionWatch()
{
    // From here on EnableConnectionWatch finds no timer and does nothing, so a later disconnect
    // can still call it.
    CheckServerConnectTimer.reset();
}

// ---- Settings of the connection

void TAppConnection::SetServerHelloTimeOut(uint32_t Value)
{
    FServerHelloTimeOut = Value < 1000 ? 8000 : Value;
}

int32_t TAppConnection::LoadSettingBothIni(QStringView aSection, QStringView aIdent,
                                           int32_t aDefaultValue)
{
    const int32_t familyValue = ReadKelvoIniInt(aSection, aIdent, aDefaultValue);
    return IniReadIntegerDef(aSection, aIdent, familyValue);
}

void TAppConnection::ReadInitSettings()
{
    // A negative setting is raised to 0 before the cast, since -1 would turn into a wait of
    // 4294967295 ms. The setter then makes 8000 of the 0.
    SetServerHelloTimeOut(
        uint32_t(std::max(LoadSettingBothIni(u"General", u"ServerHelloTimeOut", 8000), 0)));
    // 0 means no override: ServerConnect then picks the number of attempts by the client type.
    FStdTryCntOverride =
        uint32_t(std::max(LoadSettingBothIni(u"General", u"ServerConnectTryCountOverride", 0), 0));
    // In seconds; CheckServerTime lets the two clocks differ by this much in either direction.
    m_core.State.AllowedServerTimeDifference =
        LoadSettingBothIni(u"General", u"AllowedServerTimeDifference", 120);
    LoadBuiltInUserSettings();
}

bool TAppConnection::AbortConnecting(bool fSilent)
{
    const TSessionInteraction &ui = SessionInteraction();
    // A socket that is already connected is left alone, and the answer is the flag as it stands.
    if (m_core.Connected())
        return fAbortConnecting;
    if (!fSilent && m_core.State.AppModuleOpts.testFlag(amoAllowInteractive) &&
        !ui.AskYesNoErr(u"Přerušit připojení"_s, false))
        return fAbortConnecting;
    if (!fSilent)
        ui.ProgressBusy(u"Ukončuji připojení..."_s, false);
    // The flag is set before the socket is told, so that a Connect which returns because of it
    // finds the flag in ConnectAndAwaitHello and ends as a user abort instead of a failed attempt.
    fAbortConnecting = true;
    m_core.Socket().AbortConnecting();
    return true;
}

// ---- Connecting

bool TAppConnection::ServerConnect(int32_t &ErrNr, bool HandleErr, bool ShowProgress)
{
    // Runs the attempts until one brings an accepted hello. A failed attempt is followed by a
    // pause and another try, while an abort, the program's end or disagreeing clocks stop the loop
    // early. On success the client's hello decides the result.
    TErr *const err = m_core.ErrLink();
    Log(&m_core.Owner, 0, u"Připojení k serveru "_s + m_core.Address);
    m_core.Com().SetSessionHash(0);
    fAbortConnecting = false;
    ErrNr = 0;
    if (m_core.Connected())
        return true;

    uint32_t attempts = m_core.ClientType == ctClient ? 3 : 1;
    // A nonzero override replaces both defaults, so a value of 5 gives five attempts to any client
    // type.
    if (FStdTryCntOverride != 0)
        attempts = FStdTryCntOverride;
    bool result = false;
    for (uint32_t i = 1; i <= attempts; ++i) {
        TAppModData slot;
        // False means that connecting was ended from outside, not that the attempt failed. It
        // leaves at once, without the "cannot connect" error that is added after the loop.
        if (!ConnectAndAwaitHello(i, ShowProgress, slot, ErrNr))
            return false;
        bool timeRefused = false;
        // A slot that received nothing is passed on as an empty text, which fails the prefix test,
        // so silence and a wrong hello are handled alike.
        if (AcceptServerHello(slot.recieved ? slot.data : QString(), timeRefused)) {
            result = true;
            // An earlier attempt may have left its error number here, for example from an
            // exception in Connect.
            ErrNr = 0;
            break;
        }
        // The clocks disagree: another attempt would not change that.
        if (timeRefused) {
            ServerDisconnect();
            break;
        }
        ServerDisconnect();
        // The last attempt is followed by no pause: three attempts wait at most twice.
        if (i < attempts && !PauseBeforeRetry())
            return false;
    }

    if (!result) {
        if (err)
            err->AddErrorNew(&m_core.Owner, cErrCodeCannotConnect, m_core.Address, false, true);
        // A more exact number set by an attempt is kept; the general one fills in only when there
        // is none.
        if (ErrNr == 0)
            ErrNr = cErrCodeCannotConnect;
        ServerDisconnect();
    } else if (!CompatSwitch(ccNoClientHello)) {
        // With ccNoClientHello this step is left to InitialiseConnected, which sends the hello
        // after it has asked for the logged-in clients. A hello the server refuses turns the whole
        // connect into a failure.
        result = SendClientHello(ErrNr);
    }
    if (HandleErr && err)
        err->HandleError();
    Log(&m_core.Owner, 0, u"Připojení "_s + (result ? u"OK"_s : u"NE"_s));
    // The watch runs only for a connection that got this far; a failed connect leaves it stopped.
    EnableConnectionWatch(result);
    return result;
}

bool TAppConnection::ConnectAndAwaitHello(uint32_t Try, bool ShowProgress, TAppModData &Slot,
                                          int32_t &ErrNr)
{
    const TSessionInteraction &ui = SessionInteraction();
    LogP(&m_core.Owner, 0, u"ServerConnect try "_s + QString::number(Try));
    // The new hello and its confirmation are exchanged without a key, so one left from an earlier
    // connection has to go first.
    m_core.Com().SetSessionHash(0);
    QString status = u"Připojování k serveru "_s + m_core.Address + u' ';
    if (Try > 1)
        status += u"pokus "_s + QString::number(Try) + u' ';
    auto showStatus = [&] {
        if (ShowProgress)
            ui.ProgressBusy(status, false);
        m_hooks.StatusText(status);
    };
    showStatus();

    // The slot is registered before Connect, because the server sends its hello unasked and it may
    // arrive as soon as the socket stands.
    const TReplyRegistration registration(m_parts.Packets, Slot, true);
    if (m_core.Connected())
        ServerDisconnect();
    status += u'.';
    showStatus();
    try {
        // The outcome is read from ServerConnected below.
        static_cast<void>(m_core.Socket().Connect());
    } catch (const std::exception &e) {
        if (m_core.ErrLink())
            m_core.ErrLink()->AddErrorException(e, u"CSC", false, true);
        ErrNr = cErrCannotActivateTcp;
    }
    status += u'.';
    showStatus();
    // Looked at before the socket's state, since an aborted Connect would otherwise look like an
    // ordinary failure and be tried again.
    if (fAbortConnecting) {
        ErrNr = cErrCodeUserAbort;
        return false;
    }
    // A socket that did not connect gives true as well: the slot stays empty, ServerConnect sees a
    // failed attempt and goes on to the next.
    return !m_core.Connected() || ConcludeHelloWait(AwaitServerHello(Slot));
}

TWaitOutcome TAppConnection::AwaitServerHello(const TAppModData &Slot)
{
    const int64_t start = TickCount();
    // The callback only names the reasons to give up; nullopt keeps the wait going. Time is
    // measured from the start of the wait, so connecting itself does not use up the hello timeout.
    return m_parts.Waits.AwaitOutcome(&Slot, 50, [&]() -> std::optional<TWaitOutcome> {
        if (TickCount() - start > FServerHelloTimeOut)
            return TWaitOutcome::TimedOut;
        // A server that closed sends no hello any more.
        if (!m_core.Connected())
            return TWaitOutcome::ConnectionLost;
        if (IsAppTerminating())
            return TWaitOutcome::Terminating;
        if (fAbortConnecting)
            return TWaitOutcome::Aborted;
        return std::nullopt;
    });
}

bool TAppConnection::ConcludeHelloWait(TWaitOutcome Outcome)
{
    // Sorts the outcomes into two groups. A timeout or a lost connection gives true, so that
    // ServerConnect judges the slot and may retry; the program's end and the user's abort give
    // false and stop connecting altogether.
    switch (Outcome) {
    case TWaitOutcome::TimedOut:
        LogP(&m_core.Owner, 0, u"Connect Timeout");
        return true;
    case TWaitOutcome::Terminating:
        LogP(&m_core.Owner, 0, u"Connect AppTerminated");
        return false;
    case TWaitOutcome::Aborted:
        LogP(&m_core.Owner, 0, u"Connect Abort");
        return false;
    default:
        return true;
    }
}

// Parses the hello, confirms it, sets the key, compares the clocks and chooses the login style. A
// false with TimeRefused unset allows another attempt; with it set ServerConnect stops trying.
bool TAppConnection::AcceptServerHello(const QString &Hello, bool &TimeRefused)
{
    TimeRefused = false;
    if (!Hello.startsWith(cHelloPrefix))
        return false;
    uint64_t sessionKey = 0;
    QString serverTime;
    ReadServerHello(QStringView(Hello).mid(cHelloPrefix.size()), sessionKey, serverTime);
    // The switch moves the clock check ahead of the confirmation. Without it the check runs once
    // the key is set, so a GETSERVERINFO that it sends already uses the session key.
    const bool timeFirst = CompatSwitch(ccTimeBeforeKey);
    if (timeFirst && !CheckServerTime(serverTime)) {
        TimeRefused = true;
        return false;
    }
    // The confirmation goes out before the key is set, so it travels unscrambled.
    if (!m_parts.Packets.SendPacket(QString::number(sessionKey), cSrvPktHelloConfirm, true, 0)) {
        if (!CompatSwitch(ccQuietHelloConfirm))
            LogP(&m_core.Owner, 0, u"Hello Confirm Send Error");
        return false;
    }
    m_core.Com().SetSessionHash(sessionKey);
    if (!timeFirst && !CheckServerTime(serverTime)) {
        TimeRefused = true;
        return false;
    }
    if (fSrvComProtVers >= 3)
        m_core.fAppLoginStyle = alsHashMD5;
    else if (m_core.State.ConnectedServerVer >= cServerVerOldEncoded)
        m_core.fAppLoginStyle = alsOldEncoded;
    else
        m_core.fAppLoginStyle = alsOldPassword;
    return true;
}

bool TAppConnection::PauseBeforeRetry()
{
    const TSessionInteraction &ui = SessionInteraction();
    ui.ProgressBusy(u"Čekání 5 sec na další pokus o spojení..."_s, true);
    int steps = 0;
    // Fifty steps of 100 ms make the five seconds named in the progress text. TimedOut is the
    // normal end here, and only Stopped keeps the next attempt from starting.
    const TWaitOutcome outcome = m_parts.Waits.AwaitOutcome(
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
    // The test looks at position 8, right behind a full version field. Searching for the first "@"
    // would cut the field short whenever one of its bytes has that value.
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
    // Worked example: the eight bytes 0A 00 00 00 00 00 02 00 give (2 << 48) | 10, which is
    // 2.0.0.10. A field of only 02 00 has a shift of 6, so its 2 lands at bit 48 too and reads as
    // 2.0.0.0.
    const int shift = 8 - static_cast<int>(versionBytes.size());
    uint64_t version = 0;
    for (int k = 0; k < versionBytes.size(); ++k)
        version |= uint64_t(static_cast<uint8_t>(versionBytes[k])) << (8 * (k + shift));
    m_core.State.ConnectedServerVer = version;
    m_core.State.ConnectedServerVerStr = VersionToText(version);
    LogP(&m_core.Owner, 0, u"TcpDMI ServerHELLO Vers: "_s + m_core.State.ConnectedServerVerStr);

    // Pieces count from 1 behind the version field: server time, family key, protocol version,
    // session key.
    ServerTime = PieceGet(Fields, u"@", 1);
    bool ok = false;
    const uint32_t familyKey = PieceGet(Fields, u"@", 2).trimmed().toUInt(&ok);
    // A field that is no number leaves the family key as it was instead of setting it to 0.
    if (ok)
        SetKelvoFamilyKey(familyKey);
    fSrvComProtVers = static_cast<uint8_t>(detail::decimalOrZero(PieceGet(Fields, u"@", 3)));
    SessionKey = PieceGet(Fields, u"@", 4).trimmed().toULongLong(&ok);
    // A missing or unreadable key becomes 0, the value the connection also uses before it has a
    // key.
    if (!ok)
        SessionKey = 0;
}

// Lets the connection pass when the clocks are close enough. The time from the hello is tried
// first; if it is off or unreadable, the server is asked again before anything is refused.
bool TAppConnection::CheckServerTime(const QString &ServerTimeText)
{
    const int32_t allowed = m_core.State.AllowedServerTimeDifference;
    auto within = [allowed](double Server, double Local) {
        // The times are counted in days, so 86400 turns their difference into seconds. With 120
        // allowed, 0.001 day (86.4 s) passes and 0.002 day (172.8 s) does not.
        return std::abs(Server - Local) * 86400.0 <= double(allowed);
    };
    double serverTime = 0;
    if (compactTimeOf(ServerTimeText, serverTime) && within(serverTime, Now()))
        return true;
    QString serverText = ServerTimeText;
    const QString info = m_parts.Requests.SendCMDResExCmd(u"GETSERVERINFO", {});
    // Without an OK reply the text from the hello stays in use for the second comparison.
    if (IsReplyOK(info))
        serverText = DecodeDollarText(PieceGet(info, u"#", 3));
    // Read after the reply, so that the time spent waiting for it does not count as a difference.
    double local = Now();
    // A server time that cannot be read refuses nobody: with nothing to compare, the connection
    // goes on.
    if (!compactTimeOf(serverText, serverTime))
        return true;
    if (within(serverTime, local))
        return true;
    auto refuse = [&](const QString &Advice) {
        TErr *const err = m_core.ErrLink();
        if (!err)
            return false;
        err->ClearError();
        err->AddError(&m_core.Owner, cErrServerTimeDiff,
                      u"Čas na serveru: "_s + FormatDateTime(u"dd.mm.yyyy hh:nn:ss", serverTime) +
                          u"\r\nČas na klientu: "_s +
                          FormatDateTime(u"dd.mm.yyyy hh:nn:ss", local) + u"\r\n"_s + Advice,
                      false, true);
        return false;
    };
    if (!CompatSwitch(ccTakeServerTime))
        return refuse(u"Opravte datum a čas klienta nebo serveru."_s);
    Log(&m_core.Owner, 0, u"Nastavení času podle serveru: "_s + serverText);
    // A clock that was set is read and compared again, because the earlier local value is from
    // before the change. If it still differs, or could not be set, the connection is refused.
    if (SetLocalClock(serverTime)) {
        local = Now();
        if (within(serverTime, local))
            return true;
    } else {
        Log(&m_core.Owner, cErrServerTimeDiff,
            u"Nelze nastavit čas (chybí oprávnění CAP_SYS_TIME)"_s);
    }
    return refuse(u"Aplikace nemá oprávnění měnit čas ve Windows.\r\n"
                  u"Korekce času se nepovedla, opravte čas ručně."_s);
}

bool TAppConnection::CheckMinServerVersion(int32_t &ErrNr)
{
    // A client definition without a minimum, or with one that is no version text, accepts any
    // server. A refusal also disconnects, so callers need not do it.
    const TClientDef &def = m_core.ClientDef;
    uint64_t minimum = 0;
    if (def.MinServerVer.isEmpty() || !TryTextToVersion(def.MinServerVer, minimum) ||
        m_core.State.ConnectedServerVer >= minimum)
        return true;
    if (TErr *const err = m_core.ErrLink()) {
        err->ClearError();
        err->AddError(&m_core.Owner, cErrWrongVersion,
                      u"\r\nChybná verze serveru: ["_s + m_core.State.ConnectedServerVerStr +
                          u"]\r\nklient: ["_s + m_core.State.ClientVersion +
                          u"]\r\nVyžadován server ["_s + def.MinServerVer + u']',
                      false, true);
        if (m_core.State.AppModuleOpts & amoSelfHandleErrors)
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
    LogP(&m_core.Owner, 0, u"TcpDMI Send Hello");
    const QString programDir = IncludeTrailingPathDelimiter(AppDir());
    const QChar rs(0x1E);
    // The fields are told apart by position, so the two empty ones between the client version and
    // the program folder must stay. They make the program folder field 5 and the closing "3" field
    // 7.
    const QString record = m_core.Node + rs + m_core.State.ClientVersion + rs + rs + rs +
                           programDir + rs + UsrDatDir() + rs + u"3"_s;
    int32_t code = 0;
    const QString reply = m_parts.Requests.SendAndWait(record, code, cSrvPktMessage, {});
    if (IsReplyOK(reply)) {
        // An OK may carry a message: "OK#MSG#text" is shown as information and "OK#MSGERR#text" as
        // an error. Neither stops the connection, and an unknown kind is passed over.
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
    TErr *const err = m_core.ErrLink();
    // A refusal without a number of its own counts as cErrIdentification.
    ErrNr = GetXMLTagInt(reply, u"errnr", cErrIdentification);
    QString text;
    GetXMLTagText(reply, u"errdesc", {}, text);
    // When the request has already recorded this same error, that entry is kept instead of being
    // replaced.
    if (err && ErrNr != err->XLastError()) {
        err->ClearError();
        err->AddError(ErrNr, text, false, true);
    }
    ServerDisconnect();
    if ((m_core.State.AppModuleOpts & amoSelfHandleErrors) && err)
        err->HandleError();
    return false;
}

void TAppConnection::ConnectAskingToRetry(int32_t &ErrNr, bool &ShowProgress)
{
    const TSessionInteraction &ui = SessionInteraction();
    TErr *const err = m_core.ErrLink();
    const QString &address = m_core.Address;
    const TAppModuleOpts &opts = m_core.State.AppModuleOpts;
    // Called with HandleErr false, because the collected error text becomes part of the question
    // below and should not be shown on its own first.
    while (!ServerConnect(ErrNr, false, ShowProgress)) {
        AppProcessMessages();
        if (!opts.testFlag(amoRetryQuestion)) {
            if (err)
                err->AddErrorNew(&m_core.Owner, cErrCodeCannotConnect, address, false, true);
            if (ErrNr == 0)
                ErrNr = cErrCodeCannotConnect;
            return;
        }
        // The text is copied before the error is cleared; clearing gives the next round a fresh
        // start.
        QString text = err ? err->EStr() : QString();
        if (err)
            err->ClearError();
        if (fAbortConnecting)
            return;
        if (Trim(text).isEmpty())
            text = u"Nelze se připojit k serveru!\r\nIP adresa serveru: "_s + address;
        if (opts.testFlag(amoAllowInteractive)) {
            if (ui.UserCanAnswer() && ui.AskYesNoErr(text + u"\r\nOpakovat připojení?"_s, false)) {
                ui.ProgressBusy(u"Probíhá připojení na server "_s + address, false);
                // Handed back to DataModuleInit, so a user who asked for a retry sees progress
                // during the later init steps too.
                ShowProgress = true;
                continue;
            }
            // Reached when the user says no, and also when nobody can answer.
            ErrNr = cErrCodeUserAbort;
        }
        // With ccRefusedRetryFails a refused retry ends as "cannot connect" too.
        if (CompatSwitch(ccRefusedRetryFails) || ErrNr != cErrCodeUserAbort) {
            ErrNr = cErrCodeCannotConnect;
            if (err)
                err->AddError(&m_core.Owner, cErrCodeCannotConnect, address, false, true);
        }
        return;
    }
}

// ---- Initialization

bool TAppConnection::DataModuleInit(ObjectRef Sender, int32_t &ErrNr)
{
    // Starts a session from scratch: resets what an earlier one left, connects, then runs the init
    // steps. Success is judged by the socket, so a connection that falls during the steps makes
    // the result false.
    const TSessionInteraction &ui = SessionInteraction();
    ErrNr = 0;
    Log(&m_core.Owner, 0, u"Inicializace klienta "_s + m_core.Node);
    m_core.State.StopMobileDeviceError = 0;
    m_core.State.StopMobileDeviceErrorText.clear();
    bool showProgress = m_core.State.AppModuleOpts.testFlag(amoSetProgressOnFirstTry);
    if (showProgress)
        ui.ProgressBusy(u"inicializace připojení"_s, false);

    // Read before connecting, as the hello timeout, the number of attempts and the allowed time
    // difference are used there.
    ReadInitSettings();
    m_core.FTCPConnectBroken = false;
    m_core.FDoConnectionBreak = false;
    m_parts.Packets.ClearReceived();
    m_parts.Files.Restart();
    // Needed at each start, since PrepareClose takes the handler off again.
    AttachClientData();

    m_core.State.GeneralCanAcceptInput = true;
    ConnectAskingToRetry(ErrNr, showProgress);
    if (!m_core.Connected()) {
        if ((m_core.State.AppModuleOpts & amoSelfHandleErrors) && m_core.ErrLink())
            m_core.ErrLink()->HandleError();
        return false;
    }

    LogP(&m_core.Owner, 0, u"TcpDMI ServerConnected");
    m_hooks.RestartInitSteps();
    m_hooks.InitStage(0, showProgress ? 1 : 0, ErrNr);
    const QString verifying = u"Ověření klienta "_s + m_core.Node + u" na serveru"_s;
    if (showProgress)
        ui.ProgressBusy(verifying, false);
    m_hooks.InitStep(verifying);

    const QString options = m_parts.Requests.SendCMDResExCmd(u"GETSERVERCONFIGOPTIONS", {});
    // Only a "2" in the comma list of the reply turns the option off: "OK#1,2" does, "OK#1,3" does
    // not.
    m_parts.Requests.SetUseServerProgressTimeout(
        !ItemInSepList(u"2", PieceGet(options, u"#", 2), u","));

    bool result = false;
    if (InitialiseConnected(Sender, ErrNr, showProgress)) {
        result = m_core.Connected();
        if (!result && ErrNr == 0)
            ErrNr = cErrCodeNotConnected;
        LogP(&m_core.Owner, 0, u"apptcp Init Done");
    }
    if ((m_core.State.AppModuleOpts & amoSelfHandleErrors) && m_core.ErrLink())
        m_core.ErrLink()->HandleError();
    return result;
}

bool TAppConnection::InitialiseConnected(ObjectRef Sender, int32_t &ErrNr, bool ShowProgress)
{
    // With this switch the version check, the search for the same node and the client's hello
    // happen here; otherwise ServerConnect has already checked the version and sent the hello.
    const bool noClientHello = CompatSwitch(ccNoClientHello);
    if (noClientHello && !CheckMinServerVersion(ErrNr))
        return false;
    if (!m_hooks.InitStage(2, 0, ErrNr)) {
        ServerDisconnect();
        return false;
    }
    if (noClientHello) {
        LogP(&m_core.Owner, 0, u"TcpDMI GetClientsInfo");
        m_hooks.InitStep(u"aktualizace"_s);
        if (!CheckSameNodeLoggedIn(ErrNr)) {
            // The session is closed first and the error added afterwards, so that the closing
            // steps do not come after it.
            DataModuleDone(Sender);
            if (m_core.ErrLink())
                m_core.ErrLink()->AddError(&m_core.Owner, cErrSameNodeLoggedIn, m_core.Node, false,
                                           true);
            m_core.State.StopMobileDeviceError = cErrSameNodeLoggedIn;
            m_core.State.StopMobileDeviceErrorText = m_core.Node;
            ErrNr = cErrSameNodeLoggedIn;
            return false;
        }
        if (!SendClientHello(ErrNr))
            return false;
    }
    if (m_core.State.UpdateSrvIPOnSrvAfterConnect) {
        // Cleared before the request goes out: the address is reported once, even if the request
        // fails.
        m_core.State.UpdateSrvIPOnSrvAfterConnect = false;
        m_parts.Requests.SendCMDResExCmd(u"SETCLIENTDATA",
                                         m_core.Node + u"#I007#"_s + m_core.Address);
    }
    m_hooks.InitStage(1, ShowProgress ? 1 : 0, ErrNr);
    m_core.State.AllInitDoneCanAcceptInput = true;
    m_hooks.StatusText(u"Hotovo..."_s);
    // The connection may have dropped during the last stage, and the event is meant for a live
    // one.
    if (m_core.Connected())
        m_hooks.AfterConnect();
    return true;
}

bool TAppConnection::CheckSameNodeLoggedIn(int32_t &)
{
    const QString &node = m_core.Node;
    // The calling connection is excluded, as this client would otherwise find itself in the list.
    const QString reply =
        m_parts.Requests.SendCMDRes(u"CLIENTSINFO", {}, u"EXCLUDECALLING#"_s + node + u'#');
    // The whole element is compared, so node PC1 is not found in "<node>PC10</node>". The name is
    // encoded as it would stand in XML, which lets one containing "&" match.
    const QString nodeElement = u"<node>"_s + EncodeXMLMarkup(node) + u"</node>"_s;
    if (!reply.contains(nodeElement, Qt::CaseInsensitive))
        return true;
    if (m_core.ErrLink())
        m_core.ErrLink()->ClearError();
    ServerDisconnect();
    return false;
}

// ---- Closing

bool TAppConnection::PrepareClose(ObjectRef)
{
    const bool connected = m_core.Connected();
    LogP(&m_core.Owner, 0, u"PrepareClose CS:"_s + (connected ? u"1"_s : u"0"_s));
    // Input is switched off before anything is closed, so that nothing new starts on a session
    // that is going.
    m_core.State.AllInitDoneCanAcceptInput = false;
    m_core.State.GeneralCanAcceptInput = false;
    m_parts.Packets.ClearReceived();
    if (!connected)
        return true;
    // The logout needs the server, so it comes before the disconnect; the data handler is removed
    // after it.
    if (m_parts.Login.UserLoggedIn())
        m_parts.Login.XLogoutUser();
    const bool result = ServerDisconnect();
    m_core.Socket().SetOnClientDataEvent(nullptr);
    return result;
}

bool TAppConnection::DataModuleDone(ObjectRef Sender)
{
    LogP(&m_core.Owner, 0, u"apptcp Done");
    // The connection closes first, and the half-received file is dropped once no more data should
    // follow.
    const bool result = PrepareClose(Sender);
    m_parts.Files.DiscardIncomingFile();
    LogP(&m_core.Owner, 0, u"apptcp Done end");
    return result;
}

bool TAppConnection::ServerDisconnect()
{
    TTCPClientQZ &tcp = m_core.Socket();
    TErr *const err = m_core.ErrLink();
    // Without this the disconnect below could come back through TCPClientClose as a lost
    // connection. It is not bound again here; that takes another tcpClientSetOnClose.
    tcp.OnClose = nullptr;
    EnableConnectionWatch(false);
    if (m_core.Connected()) {
        LogP(&m_core.Owner, 0, u"ServerDisconnect");
        try {
            m_parts.Packets.SendPacket(u"quit", cSrvPktQuit, true, 0);
            // Under this switch the quit packet gets half a second to leave before the socket
            // closes.
            if (CompatSwitch(ccDropOnDisconnectOnly))
                DelayWithMessages(500);
            tcp.DisConnect();
        } catch (const std::exception &e) {
            if (err)
                err->AddError(&m_core.Owner, cErrCannotSendQuit, ExceptionText(u"CSD", e), false,
                              true);
        }
    }
    // With the switch the socket is also told to disconnect when it no longer reports a
    // connection.
    if (CompatSwitch(ccDropOnDisconnectOnly))
        tcp.DisConnect();
    if (m_core.Connected()) {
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
    m_core.Socket().OnClose = [this](TNetClientBaseQZ *) { TCPClientClose(); };
}

void TAppConnection::AttachClientData()
{
    TAppPacketExchange *const packets = &m_parts.Packets;
    m_core.Socket().SetOnClientDataEvent(
        [packets](ObjectRef, const QByteArray &Data, QByteArray &) { packets->ClientData(Data); });
}

void TAppConnection::TCPClientClose()
{
    LogP(&m_core.Owner, 0, u"tcpClientClose");
    // A close while the program is ending is expected and is not reported as a loss.
    if (!IsAppTerminating())
        DoConnectionLost();
}

void TAppConnection::DoConnectionLost()
{
    // The break comes before the session's event, so waiting requests have been woken by the time
    // the handler runs.
    if (!CompatSwitch(ccLostWithoutBreak))
        ConnectionBreak();
    if (m_core.State.OnSeverConnectionLost)
        m_core.State.OnSeverConnectionLost(nullptr);
}

void TAppConnection::ConnectionBreak()
{
    // Set before the waits are woken, so that they find the reason when they look. Exceptions from
    // the disconnect are swallowed for the same end: WakeWaits has to be reached.
    m_core.FDoConnectionBreak = true;
    if (!CompatSwitch(ccDropOnDisconnectOnly)) {
        try {
            m_core.Socket().DisConnect();
        } catch (...) {
        }
    }
    m_parts.Waits.WakeWaits();
}

void TAppConnection::EnableConnectionWatch(bool Enable)
{
    QTimer *timer = CheckServerConnectTimer.get();
    if (!timer)
        return;
    if (Enable)
        timer->start();
    else
        timer->stop();
}

void TAppConnection::CheckServerConnectTimerTick()
{
    // The timer rests while a loss is handled, so a handler that processes messages cannot cause a
    // second tick inside the first. It restarts only if the socket is connected afterwards, for
    // instance after a reconnect; otherwise the loss is reported once.
    EnableConnectionWatch(false);
    if (!m_core.Connected()) {
        LogP(&m_core.Owner, 0, u"Timer-NotConnected");
        DoConnectionLost();
    }
    EnableConnectionWatch(m_core.Connected());
}
