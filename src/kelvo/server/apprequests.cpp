/*
 * Sends a request to the server and holds the caller until the reply, a time-out, a lost
 * connection or the end of the program. The command calls build a command element and, like the
 * plain text and byte calls, end in SendAndWaitBy, which takes the exchange lock and keeps the
 * input and progress state in order. Exchange registers a slot, sends under its id and waits while
 * CheckExchangeWait looks for a reason to stop. ConcludeExchange turns that reason into reply
 * text, error code and log note; a reply in the slot overrides a failure.
 */
#include "kelvo/server/apprequests.h"

#include "kelvo/server/apppacketexchange.h"
#include "kelvo/server/appwaits.h"

#include "framework/base/appwait.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/base/stopsignal.h"
#include "framework/net/tcpclient.h"
#include "framework/text/replytexts.h"
#include "framework/text/scratchtext.h"
#include "kelvo/server/kelvoerrorcodes.h"
#include "kelvo/server/sessioninteraction.h"
#include "kelvo/server/srvtexts.h"

#include <QThread>

#include <algorithm>
#include <mutex>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// How long a clean-up request waits for its reply once the program is ending.
constexpr int64_t kCleanupStopGraceMs = 2000;

} // namespace

TAppRequests::TAppRequests(TAppSessionCore &Core, TAppPacketExchange &Packets, TAppWaits &Waits,
                           std::function<void()> OnGiveUp)
    : m_core(Core), m_packets(Packets), m_waits(Waits), m_onGiveUp(std::move(OnGiveUp))
{}

// With 0, CheckExchangeWait skips the global limit, and a silent server is left to its other
// checks.
void TAppRequests::SetGlobalCommandTimeout(uint32_t Value)
{
    fGlobalCommandTimeout = Value < 1000 ? 0 : Value;
}

QString TAppRequests::SendAndWait(QStringView Text, int32_t &ErrorCode, uint8_t PacketType,
                                  const TSendWaitOptions &Options)
{
    // The packet id exists only once the slot is registered, so the write is passed down as a
    // callable. It borrows the arguments by reference, which holds because the exchange ends
    // before this call returns.
    return SendAndWaitBy(
        [&](uint32_t Id) { return m_packets.SendPacket(Text, PacketType, Options.Log, Id); },
        ErrorCode, Options);
}

QString TAppRequests::SendAndWaitBytes(const QByteArray &Payload, int32_t &ErrorCode,
                                       uint8_t PacketType, bool fLog)
{
    TSendWaitOptions options;
    options.Log = fLog;
    return SendAndWaitBy(
        [&](uint32_t Id) { return m_packets.SendPacketBytes(Payload, PacketType, fLog, Id); },
        ErrorCode, options);
}

bool TAppRequests::SendAndWaitOK(QStringView Text, uint8_t PacketType,
                                 const TSendWaitOptions &Options)
{
    int32_t code = 0;
    // Judged by the reply text alone; the error code is dropped.
    return IsReplyOK(SendAndWait(Text, code, PacketType, Options));
}

QString TAppRequests::SendAndWaitBy(const TPacketSend &Send, int32_t &ErrorCode,
                                    const TSendWaitOptions &Options)
{
    const TLogPin logPin;
    const TSessionInteraction &ui = SessionInteraction();
    // Raised before the lock is taken, so SendCmdProcessing also reports requests still queueing
    // for it.
    ++fSendCmdProcessing;
    // Recursive, so a request made by the same thread during its own wait nests instead of
    // deadlocking.
    std::unique_lock exchange(FCriticalSection);
    QString result;
    // Stands if an exception ends the exchange before an outcome has set a code.
    ErrorCode = cWaitNoReply;
    // CheckExchangeWait treats this flag as a time-out; one left from earlier would end the new
    // wait at once.
    m_core.FDoConnectionBreak = false;
    m_packets.MarkRecSend();
    const bool progressWasVisible = ui.ProgressVisible();
    TExchangeWait wait;
    // The session's value replaces the caller's when both the option and the session switch are
    // on; the default of 240000 allows four minutes of silence.
    wait.CustomTimeOut = Options.UseProgressTimeout && FUseServerProgressTimeout
                             ? FServerProgressTimeout
                             : Options.CustomTimeOut;
    wait.Log = Options.Log;
    wait.LogServerResultError = Options.LogServerResultError;
    wait.IgnoreServerReturnedErrors = Options.IgnoreServerReturnedErrors;
    wait.Cleanup = Options.Cleanup;
    // Taken after the lock, so queueing does not use up the clean-up's grace. Started at tick
    // 10000 while the program is ending, a clean-up still waits at 12000 and stops at 12001.
    wait.StartTick = TickCount();

    try {
        if (m_core.Connected())
            Exchange(Send, wait, result, ErrorCode);
        else
            ExchangeNotConnected(result, ErrorCode);
    } catch (...) {
        // Exchange resets this on its normal path, which the exception has skipped.
        m_core.State.SendMsgRawReceiving = false;
        if (m_core.ErrLink())
            m_core.ErrLink()->AddErrorCurrentException(u"SendAndWait", false, true);
    }
    exchange.unlock();
    // Also lifts the input block that SendCMDResEx sets for PRINT commands.
    m_core.State.GeneralCanAcceptInput = true;
    // A display that was up before the request stays; one put up by this wait is taken down.
    if (wait.ProgressShown && !progressWasVisible)
        ui.ProgressReset();
    fSendCmdProcessing = std::max(fSendCmdProcessing - 1, 0);
    return result;
}

void TAppRequests::ExchangeNotConnected(QString &Result, int32_t &ErrorCode)
{
    // Known broken: no reply text and no error entry.
    if (m_core.FTCPConnectBroken) {
        ErrorCode = cErrCodeNotConnected;
        return;
    }
    TErr *err = m_core.ErrLink();
    if (err) {
        err->AddErrorNew(&m_core.Owner, cErrCodeNotConnected, m_core.Address, false, true);
        // The fatal exit needs both options; amoAllowFatalExit alone has no effect here.
        if (m_core.State.AppModuleOpts & amoSelfHandleErrors) {
            err->HandleError();
            if (m_core.State.AppModuleOpts & amoAllowFatalExit)
                SessionInteraction().FatalExit(0, u"Nepřipojen k serveru"_s);
        }
    }
    // The "1" marks a connection missing before the send, the "5" in ConcludeExchange one lost
    // during the wait.
    Result = ConnectionLostReply(err, &m_core.Owner, u"1");
    ErrorCode = cErrCodeNotConnected;
}

void TAppRequests::Exchange(const TPacketSend &Send, TExchangeWait &Wait, QString &Result,
                            int32_t &ErrorCode)
{
    TAppModData slot;
    // The table keeps a raw pointer to the local slot. Declared after it, the registration is
    // destroyed first, so the pointer is gone before the slot even when an exception leaves this
    // method.
    TReplyRegistration registration(m_packets, slot, false);
    m_core.State.SendMsgRawReceiving = true;
    // Sent after registering, so that even an immediate reply finds its slot.
    Send(registration.Id());
    const TWaitOutcome outcome =
        m_waits.AwaitOutcome(&slot, 10, [&] { return CheckExchangeWait(slot, Wait); });
    const QString note = ConcludeExchange(outcome, slot, Wait, Result, ErrorCode);
    m_core.State.SendMsgRawReceiving = false;
    // Taken out before the slot is read below, so no late reply can write to it meanwhile, and the
    // logged table count leaves this request out.
    registration.Release();

    LogPWith(&m_core.Owner, 0, [&](QString &Line) {
        ExchangeDoneLogTextInto(Line, registration.Id(), m_packets.ReplyTableCount(),
                                slot.data.size(), note);
    });
    // The server's text replaces any error text ConcludeExchange has put there.
    if (slot.recieved)
        Result = slot.data;
}

// An empty result means keep waiting. A lost connection and the end of the program come before the
// time-outs, so they decide when several apply.
std::optional<TWaitOutcome> TAppRequests::CheckExchangeWait(const TAppModData &Slot,
                                                            TExchangeWait &Wait)
{
    if (!m_core.Connected())
        return TWaitOutcome::ConnectionLost;
    // The application ending (a stop signal, a shut-down) does not wait for the reply; a
    // clean-up still gets a short while, so that the server has done it before the disconnect.
    if (currentStopCause() == StopCause::Terminate &&
        (!Wait.Cleanup || TickCount() - Wait.StartTick > kCleanupStopGraceMs))
        return TWaitOutcome::Terminating;
    // Counted from the last traffic, not from the start: with a limit of 30000, a request that
    // gets a progress packet every 20 seconds stays below it.
    const int64_t sinceLast = TickCount() - m_packets.LastRecSendTick();
    if (fGlobalCommandTimeout != 0 && sinceLast > int64_t(fGlobalCommandTimeout)) {
        if (m_core.ClientType == ctOrderman)
            return TWaitOutcome::GivenUp;
        const TSessionInteraction &ui = SessionInteraction();
        // Set even if a display was already up; SendAndWaitBy checks that before it resets
        // anything.
        Wait.ProgressShown = true;
        if (!ui.ProgressVisible())
            ui.ProgressBusy(u"Čekání na odpověď serveru..."_s, true);
        // Without anyone to press stop, the wait ends as if stop had been pressed.
        if (!ui.UserCanAnswer())
            return TWaitOutcome::Unattended;
        if (ui.ProgressStopped())
            return TWaitOutcome::Stopped;
        // The reply may arrive during this step; checking at once keeps it from being taken for a
        // time-out below.
        m_waits.WaitStep(100);
        if (Slot.recieved)
            return TWaitOutcome::Reply;
    }
    // The tick is read again, since data received during the step above restarts the silence. A
    // CustomTimeOut of 0 or less, such as the default -1, sets no limit.
    if ((Wait.CustomTimeOut > 0 &&
         TickCount() - m_packets.LastRecSendTick() > Wait.CustomTimeOut) ||
        m_core.FDoConnectionBreak)
        return TWaitOutcome::TimedOut;
    return std::nullopt;
}

QString TAppRequests::ConcludeExchange(TWaitOutcome Outcome, const TAppModData &Slot,
                                       TExchangeWait &Wait, QString &Result, int32_t &ErrorCode)
{
    TObjectErrLink *const session = &m_core.Owner;
    TErr *const err = m_core.ErrLink();
    QString note;
    switch (Outcome) {
    case TWaitOutcome::ConnectionLost:
        Result = ConnectionLostReply(err, session, u"5");
        ErrorCode = cErrCodeNotConnected;
        note = u"Not Connected 5"_s;
        break;
    case TWaitOutcome::GivenUp:
        Result = SystemErrorReply(err, session, cErrServerTimeout,
                                  u"GlobalTimeout při čekání odpovědi serveru 1", false);
        ErrorCode = cWaitTimedOut;
        // Later requests that find no connection now return just the code, without a reply text or
        // another error entry.
        m_core.FTCPConnectBroken = true;
        LogP(session, 0, u"SendCMD GlobalTimeout");
        if (m_onGiveUp)
            m_onGiveUp();
        note = u"GlobalTimeout 1"_s;
        break;
    case TWaitOutcome::Stopped:
    case TWaitOutcome::Unattended:
        LogP(session, 0, u"SendCMD GlobalTimeout");
        SessionInteraction().ProgressReset();
        // Already reset here, before the question appears, so SendAndWaitBy need not do it again.
        Wait.ProgressShown = false;
        // Without a user there is nobody to ask, so the unattended case records an error instead.
        if (Outcome == TWaitOutcome::Stopped)
            AskFatalExitAfterStop();
        else if (err)
            err->AddError(session, cErrServerTimeout, u"", false, true);
        ErrorCode = cWaitTimedOut;
        Result = SystemErrorReply(err, session, cErrServerTimeout,
                                  u"GlobalTimeout při čekání odpovědi serveru 2", false);
        note = u"GlobalTimeout 2"_s;
        break;
    case TWaitOutcome::Terminating:
        LogP(session, 0, u"SendCMD Terminating");
        Result = SystemErrorReply(err, session, cErrCodeUserAbort, {}, true);
        ErrorCode = cErrCodeUserAbort;
        note = u"Terminating"_s;
        break;
    case TWaitOutcome::TimedOut:
        LogP(session, 0, u"SendCMD Timeout");
        QThread::msleep(10);
        if (err)
            err->AddError(session, cErrServerTimeout, u"", false, true);
        Result = SystemErrorReply(err, session, cErrServerTimeout,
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
    // Replaces the failure code set above. It stays 0 even when the reply carries a server error,
    // which is told by the reply text and the error entry.
    ErrorCode = 0;
    if (Wait.Log)
        LogP(session, 0, u"SendCMD DONE");
    QString code, message;
    if (!Wait.IgnoreServerReturnedErrors && ParseSystemErrorReply(Slot.data, code, message) &&
        err) {
        err->AddError(session, code, message, false, Wait.LogServerResultError);
        note = u"Server "_s + err->XLastGeneratedErrorText();
    }
    return note;
}

void TAppRequests::AskFatalExitAfterStop()
{
    const TAppModuleOpts opts = m_core.State.AppModuleOpts;
    if (!opts.testFlag(amoAllowInteractive) || !opts.testFlag(amoAllowFatalExit))
        return;
    const TSessionInteraction &ui = SessionInteraction();
    const bool savedInput = m_core.State.GeneralCanAcceptInput;
    // The question needs input, which a PRINT command has switched off. The old value returns
    // right after, as the exchange is not finished yet.
    m_core.State.GeneralCanAcceptInput = true;
    const bool exitApp = ui.AskYesNoErr(u"Ukončit aplikaci?"_s, true);
    m_core.State.GeneralCanAcceptInput = savedInput;
    if (exitApp) {
        LogP(&m_core.Owner, cErrServerTimeout, u"Fatal App Exit");
        ui.FatalExit(0, u"Ukončeno při komunikaci se serverem"_s);
    }
}

QString TAppRequests::SendCMDResEx(QStringView inal, QStringView tab, QStringView par,
                                   int32_t &GenCmdErr, const TSendWaitOptions &Options)
{
    const TLogPin logPin;
    LogPWith(&m_core.Owner, 0, [&](QString &Line) { SendCmdResLogTextInto(Line, inal, tab, par); });
    // Compares the start only, so any command beginning with PRINT blocks input until
    // SendAndWaitBy allows it again.
    m_core.State.GeneralCanAcceptInput = !inal.startsWith(u"PRINT");
    ScratchText element;
    SrvCmdElementInto(element.text(), inal, tab, par);
    return SendAndWait(element.text(), GenCmdErr, cSrvPktCommand, Options);
}

QString TAppRequests::SendCMDResProgress(QStringView inal, QStringView tab, QStringView par,
                                         const QString &fProgressText)
{
    const TSessionInteraction &ui = SessionInteraction();
    const bool wasVisible = ui.ProgressVisible();
    ui.ProgressBusy(fProgressText, false);
    const QString reply = SendCMDRes(inal, tab, par);
    // The display was up before the exchange began, so SendAndWaitBy leaves it after a normal
    // reply and it is taken down here, unless it was already visible on entry.
    if (!wasVisible)
        ui.ProgressReset();
    return reply;
}

QString TAppRequests::SendCMDRes(QStringView inal, QStringView tab, QStringView par,
                                 const TSendWaitOptions &Options)
{
    // The code is dropped; callers that must tell a time-out from a reply by code need
    // SendCMDResEx.
    int32_t code = 0;
    return SendCMDResEx(inal, tab, par, code, Options);
}

QString TAppRequests::SendCMDResExCmd(QStringView excmdtab, QStringView excmdpars)
{
    return SendCMDRes(u"EXCOMMANDS", excmdtab, excmdpars);
}
