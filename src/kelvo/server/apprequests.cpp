#include "kelvo/server/apprequests.h"

#include "kelvo/server/appwaits.h"

#include "framework/base/appwait.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/net/tcpclient.h"
#include "framework/text/replytexts.h"
#include "framework/text/scratchtext.h"
#include "kelvo/server/sessioninteraction.h"
#include "kelvo/server/srvtexts.h"

#include <QThread>

#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

TAppRequests::TAppRequests(TAppModuleBase &Session) : m_session(Session)
{}

QString TAppRequests::SendAndWait(QStringView Text, int32_t &ErrorCode, uint8_t PacketType,
                                  bool fUseProgressTimeout, int32_t fCustomTimeOut, bool fLog,
                                  bool aLogServerResultError, bool aIgnoreServerReturnedErrors)
{
    return SendAndWaitBy(
        [&](uint32_t Id) { return m_session.SendPacket(Text, PacketType, fLog, Id); }, ErrorCode,
        fUseProgressTimeout, fCustomTimeOut, fLog, aLogServerResultError,
        aIgnoreServerReturnedErrors);
}

QString TAppRequests::SendAndWaitBytes(const QByteArray &Payload, int32_t &ErrorCode,
                                       uint8_t PacketType, bool fLog)
{
    return SendAndWaitBy(
        [&](uint32_t Id) { return m_session.SendPacketBytes(Payload, PacketType, fLog, Id); },
        ErrorCode, false, -1, fLog, true, false);
}

QString TAppRequests::SendAndWaitBy(const TPacketSend &Send, int32_t &ErrorCode,
                                    bool fUseProgressTimeout, int32_t fCustomTimeOut, bool fLog,
                                    bool aLogServerResultError, bool aIgnoreServerReturnedErrors)
{
    const TLogPin logPin;
    const TSessionInteraction &ui = SessionInteraction();
    ++m_session.fSendCmdProcessing;
    std::unique_lock exchange(m_session.FCriticalSection);
    QString result;
    ErrorCode = cWaitNoReply;
    m_session.FDoConnectionBreak = false;
    m_session.fLastRecSendGetTickCount = TickCount();
    const bool progressWasVisible = ui.ProgressVisible();
    TExchangeWait wait;
    wait.CustomTimeOut = fUseProgressTimeout && m_session.FUseServerProgressTimeout
                             ? m_session.FServerProgressTimeout
                             : fCustomTimeOut;
    wait.Log = fLog;
    wait.LogServerResultError = aLogServerResultError;
    wait.IgnoreServerReturnedErrors = aIgnoreServerReturnedErrors;

    try {
        if (m_session.ServerConnected())
            Exchange(Send, wait, result, ErrorCode);
        else
            ExchangeNotConnected(result, ErrorCode);
    } catch (...) {
        m_session.SendMsgRawReceiving = false;
        if (m_session.fErrLink)
            m_session.fErrLink->AddErrorCurrentException(u"SendAndWait", false, true);
    }
    exchange.unlock();
    m_session.GeneralCanAcceptInput = true;
    if (wait.ProgressShown && !progressWasVisible)
        ui.ProgressReset();
    m_session.fSendCmdProcessing = std::max(m_session.fSendCmdProcessing - 1, 0);
    return result;
}

void TAppRequests::ExchangeNotConnected(QString &Result, int32_t &ErrorCode)
{
    // Known broken: no reply text and no error entry.
    if (m_session.FTCPConnectBroken) {
        ErrorCode = cErrCodeNotConnected;
        return;
    }
    TErr *err = m_session.fErrLink;
    if (err) {
        err->AddErrorNew(&m_session, cErrCodeNotConnected, m_session.fIPAddress, false, true);
        if (m_session.AppModuleOpts & amoSelfHandleErrors) {
            err->HandleError();
            if (m_session.AppModuleOpts & amoAllowFatalExit)
                SessionInteraction().FatalExit(0, u"Nepřipojen k serveru"_s);
        }
    }
    Result = ConnectionLostReply(err, &m_session, u"1");
    ErrorCode = cErrCodeNotConnected;
}

void TAppRequests::Exchange(const TPacketSend &Send, TExchangeWait &Wait, QString &Result,
                            int32_t &ErrorCode)
{
    TAppModData slot;
    TReplyRegistration registration(m_session, slot, false);
    m_session.SendMsgRawReceiving = true;
    Send(registration.Id());
    const TWaitOutcome outcome =
        m_session.m_waits->AwaitOutcome(&slot, 10, [&] { return CheckExchangeWait(slot, Wait); });
    const QString note = ConcludeExchange(outcome, slot, Wait, Result, ErrorCode);
    m_session.SendMsgRawReceiving = false;
    registration.Release();

    LogPWith(&m_session, 0, [&](QString &Line) {
        ExchangeDoneLogTextInto(Line, registration.Id(), m_session.ReplyTableCount(),
                                slot.data.size(), note);
    });
    if (slot.recieved)
        Result = slot.data;
}

std::optional<TWaitOutcome> TAppRequests::CheckExchangeWait(const TAppModData &Slot,
                                                            TExchangeWait &Wait)
{
    if (!m_session.ServerConnected())
        return TWaitOutcome::ConnectionLost;
    const int64_t sinceLast = TickCount() - m_session.fLastRecSendGetTickCount;
    if (m_session.fGlobalCommandTimeout != 0 &&
        sinceLast > int64_t(m_session.fGlobalCommandTimeout)) {
        if (m_session.fClientType == ctOrderman)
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
        m_session.m_waits->WaitStep(100);
        if (Slot.recieved)
            return TWaitOutcome::Reply;
    }
    if ((Wait.CustomTimeOut > 0 &&
         TickCount() - m_session.fLastRecSendGetTickCount > Wait.CustomTimeOut) ||
        m_session.FDoConnectionBreak)
        return TWaitOutcome::TimedOut;
    return std::nullopt;
}

QString TAppRequests::ConcludeExchange(TWaitOutcome Outcome, const TAppModData &Slot,
                                       TExchangeWait &Wait, QString &Result, int32_t &ErrorCode)
{
    TAppModuleBase *const session = &m_session;
    TErr *const err = m_session.fErrLink;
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
        m_session.FTCPConnectBroken = true;
        LogP(session, 0, u"SendCMD GlobalTimeout");
        m_session.ServerDisconnect();
        note = u"GlobalTimeout 1"_s;
        break;
    case TWaitOutcome::Stopped:
    case TWaitOutcome::Unattended:
        LogP(session, 0, u"SendCMD GlobalTimeout");
        SessionInteraction().ProgressReset();
        Wait.ProgressShown = false;
        if (Outcome == TWaitOutcome::Stopped)
            AskFatalExitAfterStop();
        else if (err)
            err->AddError(session, cErrServerTimeout, u"", false, true);
        ErrorCode = cWaitTimedOut;
        Result = SystemErrorReply(err, session, cErrServerTimeout,
                                  u"GlobalTimeout při čekání odpovědi serveru 2", false);
        note = u"GlobalTimeout 2"_s;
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
    const TAppModuleOpts opts = m_session.AppModuleOpts;
    if (!opts.testFlag(amoAllowInteractive) || !opts.testFlag(amoAllowFatalExit))
        return;
    const TSessionInteraction &ui = SessionInteraction();
    const bool savedInput = m_session.GeneralCanAcceptInput;
    m_session.GeneralCanAcceptInput = true;
    const bool exitApp = ui.AskYesNoErr(u"Ukončit aplikaci?"_s, true);
    m_session.GeneralCanAcceptInput = savedInput;
    if (exitApp) {
        LogP(&m_session, cErrServerTimeout, u"Fatal App Exit");
        ui.FatalExit(0, u"Ukončeno při komunikaci se serverem"_s);
    }
}

QString TAppRequests::SendCMDResEx(QStringView inal, QStringView tab, QStringView par,
                                   int32_t &GenCmdErr, bool fUseProgressTimeout,
                                   int32_t fCustomTimeOut, bool aLogServerResultError,
                                   bool aIgnoreServerReturnedErrors)
{
    const TLogPin logPin;
    LogPWith(&m_session, 0, [&](QString &Line) { SendCmdResLogTextInto(Line, inal, tab, par); });
    m_session.GeneralCanAcceptInput = !inal.startsWith(u"PRINT");
    ScratchText element;
    SrvCmdElementInto(element.text(), inal, tab, par);
    return SendAndWait(element.text(), GenCmdErr, cSrvPktCommand, fUseProgressTimeout,
                       fCustomTimeOut, true, aLogServerResultError, aIgnoreServerReturnedErrors);
}

QString TAppRequests::SendCMDResProgress(QStringView inal, QStringView tab, QStringView par,
                                         const QString &fProgressText)
{
    const TSessionInteraction &ui = SessionInteraction();
    const bool wasVisible = ui.ProgressVisible();
    ui.ProgressBusy(fProgressText, false);
    const QString reply = m_session.SendCMDRes(inal, tab, par, false, -1, true, false);
    if (!wasVisible)
        ui.ProgressReset();
    return reply;
}
