/*
 * Sends requests to systemd units and answers in the service layer's states and numbers. A request
 * passes through svcControlWait, which sends it by svcRequest and then lets svcWaitState poll
 * svcQuery until the target state, a failure or the time limit. The SvcStep that comes back
 * carries the manager's reply, from which the outcome functions build an error code and its
 * detail. The forms with a TErr hand that outcome to ReportOutcome, and the retrying ones repeat
 * the action with pauses and progress texts. Waits sleep on the calling thread, and the one value
 * kept between calls is the cached account answer.
 */
#include "framework/services/servicecontrol.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/base/stopsignal.h"
#include "platform/processes.h"
#include "platform/systemdunits.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <initializer_list>

using namespace Qt::StringLiterals;

namespace {

using systemd::Reply;

// Unknown 0, yes 1, no 2.
std::atomic<int> gSvcRunsAsLocalSystem{0};

// The limit of one request's wait; kSvcStopWaitMs bounds the whole loop of svcWaitStopped. That
// loop forces a stop after 8000 ms, so its own limit must stay above that or the forced stop would
// not be reached.
constexpr int kSvcControlWaitMs = 8000;
constexpr int kSvcStopWaitMs = 9000;
constexpr int kSvcPollMs = 200;

void svcSleep(int Ms)
{
    // The cast would turn -1 into 4294967295 ms, a sleep of about 49 days, so zero and negative
    // pauses are skipped here.
    if (Ms > 0)
        QThread::msleep(uint32_t(Ms));
}

void svcProgress(const TServiceProgressFn &Fn, const QString &Text)
{
    // Calling an empty std::function throws, so this test is what lets callers leave the callback
    // unset.
    if (Fn)
        Fn(Text);
}

// The waits end early only when the application ends; a user's stop of some other work does
// not cut a service request short.
bool svcTerminating()
{
    return currentStopCause() == StopCause::Terminate;
}

// The freezer state is looked at first because a frozen unit still has the active state "active":
// active with frozen must read Paused, not Running. What matches no case, such as "inactive" or
// "failed", reads Stopped.
TServiceState svcStateOf(const systemd::UnitInfo &Info)
{
    if (Info.freezerState == u"frozen")
        return TServiceState::Paused;
    if (Info.freezerState == u"freezing")
        return TServiceState::PausePending;
    if (Info.freezerState == u"thawing")
        return TServiceState::ContinuePending;
    if (Info.activeState == u"active" || Info.activeState == u"reloading")
        return TServiceState::Running;
    if (Info.activeState == u"activating")
        return TServiceState::StartPending;
    if (Info.activeState == u"deactivating")
        return TServiceState::StopPending;
    return TServiceState::Stopped;
}

// A state query: the manager's reply and, when it was read, the state. Failed tells that the
// unit's last run failed (it reads stopped).
struct SvcStatus
{
    Reply reply;
    TServiceState state = TServiceState::Stopped;
    bool failed = false;

    // False means either another state or a failed query, so a negated answer proves nothing about
    // the service until reply has been checked too.
    bool is(TServiceState State) const { return reply.ok() && state == State; }
    bool isAnyOf(std::initializer_list<TServiceState> States) const
    {
        return reply.ok() && std::find(States.begin(), States.end(), state) != States.end();
    }
};

SvcStatus svcQuery(QStringView Name)
{
    systemd::UnitInfo info;
    SvcStatus status;
    status.reply = systemd::unitInfo(Name, info);
    // The state is derived even when the query failed, so it carries meaning only together with an
    // ok reply.
    status.state = svcStateOf(info);
    status.failed = info.activeState == u"failed";
    return status;
}

// What a request and its wait came to, with the manager's last reply on the way (the one that
// explains a failure; ok when the state alone decided).
struct SvcStep
{
    bool done = false;
    Reply reply;
};

// The detail of a service error: the name and the manager's text.
QString svcDetail(QStringView Name, const Reply &Last)
{
    // For the name "demo", code 5 and text "denied" this gives "demo [5] denied"; without a text
    // the name stands alone and the code is left out.
    return Last.text.isEmpty()
               ? Name.toString()
               : Name.toString() + u" ["_s + QString::number(Last.code) + u"] "_s + Last.text;
}

void svcLogMissing(QStringView Name)
{
    Log(0, u"Služba "_s + Name.toString() + u" neexistuje"_s);
}

// Polls the state while it is one of Waiting, until Target or the time is up.
SvcStep svcWaitState(QStringView Name, int timeoutMs, std::initializer_list<TServiceState> Waiting,
                     TServiceState Target, bool Requested)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const SvcStatus status = svcQuery(Name);
        // One failed query ends the wait, and its reply goes back as the explanation.
        if (!status.reply.ok())
            return {false, status.reply};
        // Compared before the failure test and the waiting set. A unit whose last run failed reads
        // Stopped, so for a stop it counts as arrived.
        if (status.state == Target)
            return {true, {}};
        // A start that ended in failure waits no longer.
        if (status.failed && Target == TServiceState::Running)
            return {};
        // The service went somewhere this request does not lead, for example to Stopped while a
        // pause was awaited; more polling would only use up the time.
        if (!status.isAnyOf(Waiting))
            return {};
        // Tested after a query, so even the shortest limit reads the state once. Requested decides
        // what running out of time means: svcControlWait passes true, so an accepted request
        // counts as done though the target was not seen, while svcKill passes false and needs the
        // stop confirmed.
        if (timer.elapsed() >= timeoutMs || svcTerminating())
            return {Requested, {}};
        svcSleep(kSvcPollMs);
    }
}

SvcStep svcKill(QStringView Name, bool fLog)
{
    uint32_t pid = 0;
    Reply reply = systemd::unitMainPid(Name, pid);
    // With no main process there is nothing to kill: the step is not done, yet the reply is the ok
    // one of the pid query.
    if (!reply.ok() || pid == 0)
        return {false, reply};
    if (fLog)
        LogP(0, u"STOP Fail, 1061, Killing PID:"_s + QString::number(pid));
    reply = systemd::killUnit(Name);
    if (!reply.ok())
        return {false, reply};
    using enum TServiceState;
    // The waiting set names every state but Stopped, so the wait ends by the stop itself, a failed
    // query, the 2000 ms or the application's end.
    return svcWaitState(Name, 2000,
                        {StartPending, StopPending, Running, ContinuePending, PausePending, Paused},
                        Stopped, false);
}

SvcStep svcStop(QStringView Name, bool fKill, bool fLog)
{
    const SvcStatus status = svcQuery(Name);
    if (!status.reply.ok())
        return {false, status.reply};
    // Not active: nothing to stop, and no error to report.
    if (status.state == TServiceState::Stopped)
        return {};
    const Reply reply = systemd::stopUnit(Name, 0);
    // This refusal is the one answer that leads to a kill, and only with fKill; other failures go
    // back unchanged. Without fKill the manager's text stays in the log and the step carries a
    // default reply.
    if (reply.code == systemd::cCannotAcceptControl) {
        Log(0, u"ControlService "_s + Name.toString() + u": "_s + reply.text);
        return fKill ? svcKill(Name, fLog) : SvcStep{};
    }
    return {reply.ok(), reply};
}

// Knows stop, pause and continue. Start and kill land in the default branch as not done, which is
// why svcRequest takes them out beforehand.
SvcStep svcControl(QStringView Name, int control, bool fKill, bool fLog)
{
    Reply reply;
    switch (control) {
    case saStop:
        return svcStop(Name, fKill, fLog);
    case saPause:
        reply = systemd::freezeUnit(Name);
        return {reply.ok(), reply};
    case saContinue:
        reply = systemd::thawUnit(Name);
        return {reply.ok(), reply};
    default:
        return {};
    }
}

SvcStep svcRequest(int timeoutMs, QStringView Name, int action, bool fKill, bool fLog)
{
    if (action == saStart) {
        // A negative limit is passed on as 0.
        const Reply reply = systemd::startUnit(Name, qMax(timeoutMs, 0));
        return {reply.ok(), reply};
    }
    if (action == saKill)
        return svcKill(Name, fLog);
    return svcControl(Name, action, fKill, fLog);
}

SvcStep svcControlWait(int timeoutMs, QStringView Name, int action, bool fKill, bool fLog)
{
    const SvcStep request = svcRequest(timeoutMs, Name, action, fKill, fLog);
    // With no time limit the request's own result is the answer and no state is awaited. A kill
    // still takes its own wait of up to 2000 ms inside svcKill.
    if (!request.done || timeoutMs <= 0)
        return request;
    using enum TServiceState;
    switch (action) {
    case saStop:
    case saKill:
        // After a kill the service has already been seen Stopped, so this wait normally ends with
        // its first query.
        return svcWaitState(Name, timeoutMs, {StopPending, Running}, Stopped, true);
    case saStart:
        // Stopped is in the waiting set because a unit may still read so just after the request. A
        // start that failed also reads Stopped; the failed flag is what ends the wait then.
        return svcWaitState(Name, timeoutMs, {Stopped, StartPending}, Running, true);
    case saPause:
        // The set holds the state the service is leaving as well as the transitional one, since
        // the first query may come before the change shows; the continue case below does the same.
        return svcWaitState(Name, timeoutMs, {Running, PausePending}, Paused, true);
    case saContinue:
        return svcWaitState(Name, timeoutMs, {ContinuePending, Paused}, Running, true);
    default:
        return request;
    }
}

// One pass of WaitServiceStopped's loop over a running service: a stop with its wait, then a
// pause that is short within the first second.
Reply svcStopRunning(QStringView Name, const QElapsedTimer &Timer, bool First)
{
    const Reply reply = svcControlWait(kSvcControlWaitMs, Name, saStop, false, false).reply;
    // At 300 ms the first pass does not pause and later ones pause 10 ms, so a quick stop is
    // noticed quickly; at 1500 ms each pass pauses 100 ms.
    if (Timer.elapsed() > 1000)
        svcSleep(100);
    else if (!First)
        svcSleep(10);
    return reply;
}

// Drives the service towards Stopped by whatever its current state needs, one step a pass, and
// with fDelete uninstalls it once it is there. Done means stopped, or uninstalled when that was
// asked.
SvcStep svcWaitStopped(QStringView Name, bool fDelete, bool fForceStop)
{
    using enum TServiceState;
    const SvcStatus first = svcQuery(Name);
    // Only this first failed read ends the operation. Inside the loop a failed read is kept in
    // last, matches no branch and is tried again after 100 ms.
    if (!first.reply.ok())
        return {false, first.reply};
    Reply last = first.reply;
    QElapsedTimer timer;
    timer.start();
    bool forced = false;
    for (bool firstPass = true; timer.elapsed() < kSvcStopWaitMs && !svcTerminating();
         firstPass = false) {
        const SvcStatus status = svcQuery(Name);
        last = status.reply;
        // Sent at most once, and only if a pass begins between 8000 and 9000 ms. A running service
        // that ignores the stop uses up about 8000 ms in the wait of svcStopRunning, so the next
        // pass, near 8100 ms, is the one that forces.
        if (fForceStop && !forced && timer.elapsed() > 8000 &&
            status.isAnyOf({StartPending, StopPending, Running})) {
            forced = true;
            // The zero limit skips the state wait, leaving the following passes to see the result;
            // the kill flag lets svcStop kill the process if the stop is refused.
            last = svcControlWait(0, Name, saStop, true, true).reply;
        }
        if (status.is(Stopped)) {
            if (!fDelete)
                return {true, last};
            // A failed uninstall does not end the loop: the service still reads Stopped on the
            // next pass, so the uninstall is repeated until it works or the time is up.
            last = systemd::uninstallUnit(Name);
            if (last.ok())
                return {true, last};
        } else if (status.is(Paused)) {
            // The plain stop is sent only to a running service, so a paused one is continued here
            // and stopped by a later pass.
            last = svcControlWait(0, Name, saContinue, false, false).reply;
        } else if (status.is(Running)) {
            last = svcStopRunning(Name, timer, firstPass);
            // svcStopRunning has made its own pause, so the common one below is skipped.
            continue;
        }
        svcSleep(100);
    }
    // Time ran out or the application is ending; last holds the latest reply, which may be an ok
    // one.
    return {false, last};
}

// Keeps the caller's error state; puts it back when the operation succeeded.
class SvcErrorKeeper
{
public:
    // Must be built before the first attempt adds an error, because the backup is what a later
    // success returns to. A null err turns the keeper into a pass-through.
    explicit SvcErrorKeeper(TErr *Err) : m_err(Err)
    {
        if (m_err)
            m_err->BackupError(m_data, false, false);
    }
    // The destructor restores nothing, so a success must go through here. Returning false without
    // it leaves the added errors in place, just as done(false) does.
    bool done(bool Ok)
    {
        if (Ok && m_err)
            m_err->RestoreError(m_data, false, true);
        return Ok;
    }

private:
    TErr *m_err;
    TErrBackupData m_data;
};

// The second and third attempt of a retrying operation.
struct SvcRetryRung
{
    QString text;
    bool pauseFirst; // the pause before the progress text, else after it
    bool kill;
    bool deniedEnds; // an access-denied answer ends the operation at once
};

// Denied is kept apart from NotReached because the callers then return at once, without the
// closing pause and status report.
enum class SvcRetryEnd { Reached, NotReached, Denied };

// Runs the rungs until the service reads Target: progress and pause in the rung's order, the
// action again with its failure added to err, the state read again.
SvcRetryEnd svcRetryRungs(TErr *err, QStringView Name, const TServiceRetryOptions &Opts, int Action,
                          TServiceState Target, std::initializer_list<SvcRetryRung> Rungs,
                          const QString &FailedText)
{
    for (const SvcRetryRung &rung : Rungs) {
        if (!rung.pauseFirst)
            svcProgress(Opts.progress, rung.text);
        svcSleep(Opts.pauseMs);
        if (rung.pauseFirst)
            svcProgress(Opts.progress, rung.text);
        const ServiceOutcome outcome =
            ServiceActionOutcome(kSvcControlWaitMs, Name, Action, rung.kill);
        (void)ReportOutcome(outcome, err);
        // The failure has already been added to err, so the caller can leave without reporting it
        // again.
        if (rung.deniedEnds && outcome.result == systemd::cAccessDenied)
            return SvcRetryEnd::Denied;
        // The fresh state decides, not the outcome: an accepted request whose wait ran out reports
        // no failure, and a failed request may find the service in Target after all.
        if (svcQuery(Name).is(Target))
            return SvcRetryEnd::Reached;
    }
    // Reached when the rungs are used up; a denied attempt leaves earlier and gives no closing
    // text.
    svcProgress(Opts.progress, FailedText);
    return SvcRetryEnd::NotReached;
}

// The end of a retrying operation that ran its attempts: the pause after them and the report.
bool svcRetryDone(SvcErrorKeeper &Keeper, QStringView Name, const TServiceRetryOptions &Opts,
                  bool Reached)
{
    svcSleep(Opts.afterMs);
    if (Opts.report)
        ServiceStatusReport(Name, Opts.progress);
    return Keeper.done(Reached);
}

// Adds a request's failure to err; answers the manager's result code.
int svcReport(TErr *err, const ServiceOutcome &Outcome)
{
    (void)ReportOutcome(Outcome, err);
    return Outcome.result;
}

} // namespace

bool ServiceExists(QStringView Name)
{
    // A failed query of whatever kind answers false, so a service that may not be read looks like
    // a missing one; ServiceState tells them apart.
    return svcQuery(Name).reply.ok();
}

int ServiceState(QStringView Name)
{
    const SvcStatus status = svcQuery(Name);
    // A running service answers 4, a denied query -5, so the sign separates states from errors.
    return status.reply.ok() ? int(status.state) : -status.reply.code;
}

bool IsServiceRunning(QStringView Name)
{
    return svcQuery(Name).is(TServiceState::Running);
}

bool IsServiceStopped(QStringView Name)
{
    return svcQuery(Name).is(TServiceState::Stopped);
}

bool IsServicePaused(QStringView Name)
{
    return svcQuery(Name).is(TServiceState::Paused);
}

bool IsServiceActive(QStringView Name)
{
    const SvcStatus status = svcQuery(Name);
    // The states in transition and Paused count as active; a failed query does not.
    return status.reply.ok() && status.state != TServiceState::Stopped;
}

void GetServiceExePath(QStringView Name, QString &Path)
{
    // Clearing keeps the caller's earlier text from passing for the path after a failed read.
    if (!systemd::unitExecPath(Name, Path).ok())
        Path.clear();
    Path = Path.trimmed();
}

bool ServiceRunsAsLocalSystem(QStringView Name, int &errCode, bool aRefresh)
{
    const int known = gSvcRunsAsLocalSystem.load();
    if (!aRefresh && known != 0)
        return known == 1;
    errCode = 0;
    QString user;
    const Reply reply = systemd::unitUser(Name, user);
    if (!reply.ok()) {
        // A failure is not cached, so the next call asks again. The nonzero errCode is what
        // separates this false from the one that means another account.
        errCode = reply.code;
        return false;
    }
    Log(0, u"SSNM:"_s + user);
    // The system's own account: none configured, or root named exactly.
    const bool system = user.isEmpty() || user == u"root";
    gSvcRunsAsLocalSystem.store(system ? 1 : 2);
    return system;
}

void ServiceStatusReport(QStringView Name, const TServiceProgressFn &progressFn)
{
    const QString name = Name.toString();
    // Without a readable unit the report is this single line; otherwise it gives the installation,
    // the program and the state.
    if (!ServiceExists(Name)) {
        svcProgress(progressFn, u"Služba "_s + name + u" není nainstalovaná."_s);
        return;
    }
    QString path;
    GetServiceExePath(Name, path);
    svcProgress(progressFn, u"Služba "_s + name + u" je nainstalovaná."_s);
    svcProgress(progressFn, u"Exe služby: "_s + path);
    const SvcStatus status = svcQuery(Name);
    if (status.is(TServiceState::Running))
        svcProgress(progressFn, u"Služba běží "_s + name);
    else if (status.is(TServiceState::Paused))
        svcProgress(progressFn, u"Služba je pozastavena "_s + name);
    else
        svcProgress(progressFn, u"Služba je zastavena "_s + name);
}

// This and the next three calls answer only whether the step was done and drop the manager's
// reply. A service without a main process answers false here.
bool KillServiceProcess(QStringView Name, bool fLog)
{
    return svcKill(Name, fLog).done;
}

bool ControlServiceEx(QStringView Name, int control, bool fKill, bool fLog)
{
    return svcControl(Name, control, fKill, fLog).done;
}

bool ServiceControlWait(int timeoutMs, QStringView Name, int action, bool fKill, bool fLog)
{
    return svcControlWait(timeoutMs, Name, action, fKill, fLog).done;
}

bool WaitServiceStopped(QStringView Name, bool fDelete, bool fForceStop)
{
    return svcWaitStopped(Name, fDelete, fForceStop).done;
}

ServiceOutcome ServiceActionOutcome(int timeoutMs, QStringView Name, int action, bool fKill)
{
    const SvcStatus status = svcQuery(Name);
    // A missing service is logged and returned as the default outcome, so a caller that must know
    // it was missing has to ask ServiceExists.
    if (status.reply.code == systemd::cUnitMissing) {
        svcLogMissing(Name);
        return {};
    }
    Reply last = status.reply;
    // When the state cannot be read, no request is sent and the query's own reply becomes the
    // failure.
    if (status.reply.ok()) {
        const SvcStep step = svcControlWait(timeoutMs, Name, action, fKill, true);
        // Not done with an ok reply is no failure: stopping an already stopped service ends this
        // way.
        if (step.done || step.reply.ok())
            return {};
        last = step.reply;
    }
    const int32_t code = action == saStart                      ? cErrCodeServiceStart
                         : action == saStop || action == saKill ? cErrCodeServiceStop
                                                                : cErrCodeServiceControl;
    return {Outcome::failed(code, svcDetail(Name, last)), last.code};
}

Outcome StopOrUninstallServiceOutcome(QStringView Name, bool fUninstall, bool fKill)
{
    const SvcStatus status = svcQuery(Name);
    if (status.reply.code == systemd::cUnitMissing) {
        svcLogMissing(Name);
        return Outcome::ok();
    }
    Reply last = status.reply;
    if (status.reply.ok()) {
        // Unlike in ServiceActionOutcome an ok reply is not enough: unless the service was seen
        // stopped, or was uninstalled, this ends as a failure.
        const SvcStep step = svcWaitStopped(Name, fUninstall, fKill);
        if (step.done)
            return Outcome::ok();
        last = step.reply;
    }
    return Outcome::failed(fUninstall ? cErrCodeServiceUninstall : cErrCodeServiceStop,
                           svcDetail(Name, last));
}

Outcome InstallServiceOutcome(QStringView Name, QStringView displayName, QStringView dependencies,
                              QStringView binaryPath, bool fStart)
{
    // An existing unit of that name is stopped and uninstalled first, without force. The result is
    // dropped, so what the caller learns comes from the install that follows.
    if (svcQuery(Name).reply.ok())
        (void)svcWaitStopped(Name, true, false);
    QStringList deps;
    // SkipEmptyParts drops only truly empty parts, hence the second test: "a; ;b" splits into "a",
    // " " and "b", and the blank one is left out.
    for (const QString &d : dependencies.toString().split(u';', Qt::SkipEmptyParts))
        if (!d.trimmed().isEmpty())
            deps << d.trimmed();
    const Reply installed = systemd::installUnit(Name, displayName.toString(), deps,
                                                 splitWindowsCommandLine(binaryPath));
    if (!installed.ok())
        return Outcome::failed(cErrCodeServiceInstall, svcDetail(Name, installed));
    // The start is sent only to a unit that reads Stopped; one that reads otherwise, or cannot be
    // read, is left as it is and the install counts as done.
    if (!fStart || !svcQuery(Name).is(TServiceState::Stopped))
        return Outcome::ok();
    const SvcStep start = svcControlWait(kSvcControlWaitMs, Name, saStart, false, false);
    Reply last = start.reply;
    if (start.done) {
        // A done start may just mean that its wait ran out after an accepted request, so the state
        // is read again and only Running counts.
        const SvcStatus status = svcQuery(Name);
        if (status.is(TServiceState::Running))
            return Outcome::ok();
        last = status.reply;
    }
    return Outcome::failed(cErrCodeServiceStart, svcDetail(Name, last));
}

Outcome StartServiceByNameOutcome(QStringView Name, bool aSkipIfRunning, bool aRestart)
{
    // Tested before aRestart, so with both flags a running service is left alone and not
    // restarted.
    if (aSkipIfRunning && IsServiceRunning(Name))
        return Outcome::ok();
    // The start is sent even if this stop did not succeed; its own result decides.
    if (aRestart)
        (void)svcWaitStopped(Name, false, false);
    // An accepted start whose wait ran out counts as success here, while InstallServiceOutcome
    // insists on seeing Running.
    const SvcStep start = svcControlWait(kSvcControlWaitMs, Name, saStart, false, false);
    if (start.done)
        return Outcome::ok();
    return Outcome::failed(cErrCodeServiceStart, svcDetail(Name, start.reply));
}

int ServiceAction(TErr *err, int timeoutMs, QStringView Name, int action, bool fKill)
{
    return svcReport(err, ServiceActionOutcome(timeoutMs, Name, action, fKill));
}

bool StopOrUninstallService(TErr *err, QStringView Name, bool fUninstall, bool fKill)
{
    return ReportOutcome(StopOrUninstallServiceOutcome(Name, fUninstall, fKill), err);
}

bool InstallService(TErr *err, QStringView Name, QStringView displayName, QStringView dependencies,
                    QStringView binaryPath, bool fStart)
{
    return ReportOutcome(InstallServiceOutcome(Name, displayName, dependencies, binaryPath, fStart),
                         err);
}

bool StartServiceByName(TErr *err, QStringView Name, bool aSkipIfRunning, bool aRestart)
{
    return ReportOutcome(StartServiceByNameOutcome(Name, aSkipIfRunning, aRestart), err);
}

bool StopServiceWithRetries(TErr *err, QStringView Name, const TServiceRetryOptions &Opts)
{
    SvcErrorKeeper keeper(err);
    const QString name = Name.toString();
    const SvcStatus status = svcQuery(Name);
    if (status.reply.code == systemd::cUnitMissing) {
        svcLogMissing(Name);
        return keeper.done(true);
    }
    // A service that cannot be looked at (rights refused) is no stopped service: the stop
    // request reports why.
    if (!status.reply.ok()) {
        (void)svcReport(err, ServiceActionOutcome(0, Name, saStop, false));
        return keeper.done(false);
    }
    SvcStatus check = svcQuery(Name);
    if (!check.is(TServiceState::Stopped)) {
        // The first attempt does not look at the outcome's code; the state read after it decides
        // whether the retries are needed.
        svcProgress(Opts.progress, u"Čekáme na ukončení služby "_s + name);
        (void)svcReport(err, ServiceActionOutcome(kSvcControlWaitMs, Name, saStop, false));
        check = svcQuery(Name);
    }
    if (check.is(TServiceState::Stopped))
        return svcRetryDone(keeper, Name, Opts, true);
    // This concerns the state query. A denial of the stop request itself is caught in the second
    // attempt, whose rung has deniedEnds set.
    if (check.reply.code == systemd::cAccessDenied)
        return false;
    // The action stays saStop in both rungs. Opts.kill reaches only the third attempt, where it
    // lets the process be killed if the stop is refused.
    const SvcRetryEnd end =
        svcRetryRungs(err, Name, Opts, saStop, TServiceState::Stopped,
                      {{u"Pokus o ukončení 2 "_s + name, false, false, true},
                       {u"Pokus o ukončení 3 "_s + (Opts.kill ? u"[kill] "_s : QString()) + name,
                        false, Opts.kill, false}},
                      u"Pokus o ukončení selhal "_s + name);
    if (end == SvcRetryEnd::Denied)
        return false;
    return svcRetryDone(keeper, Name, Opts, end == SvcRetryEnd::Reached);
}

bool StartServiceWithRetries(TErr *err, QStringView Name, const TServiceRetryOptions &Opts)
{
    SvcErrorKeeper keeper(err);
    const QString name = Name.toString();
    // Ends with a progress text alone: unlike the attempts below, this adds nothing to err.
    if (!ServiceExists(Name)) {
        svcProgress(Opts.progress, u"Služba "_s + name + u" není nainstalovaná!"_s);
        return false;
    }
    bool running = IsServiceRunning(Name);
    if (!running) {
        // A paused service is continued first, with up to 8000 ms to reach Running. The start
        // request below follows in either case.
        if (IsServicePaused(Name)) {
            svcProgress(Opts.progress, u"Čekáme na pokračování služby "_s + name);
            if (svcReport(err, ServiceActionOutcome(kSvcControlWaitMs, Name, saContinue, false)) ==
                systemd::cAccessDenied)
                return false;
        }
        svcProgress(Opts.progress, u"Čekáme na spuštění služby "_s + name);
        if (svcReport(err, ServiceActionOutcome(kSvcControlWaitMs, Name, saStart, false)) ==
            systemd::cAccessDenied)
            return false;
        // Up to six reads, each unsuccessful one followed by 100 ms, give a slow start about 600
        // ms more before the retries. The assignment in the condition leaves the last reading in
        // running.
        for (int i = 0; i < 6 && !(running = IsServiceRunning(Name)); ++i)
            svcSleep(100);
    }
    if (running)
        return svcRetryDone(keeper, Name, Opts, true);
    // The third attempt pauses before its text instead of after it. Neither rung kills, since a
    // start has no process to remove.
    const SvcRetryEnd end = svcRetryRungs(err, Name, Opts, saStart, TServiceState::Running,
                                          {{u"Pokus o spuštění 2 "_s + name, false, false, true},
                                           {u"Pokus o spuštění 3 "_s + name, true, false, false}},
                                          u"Pokusy o spuštění selhaly "_s + name);
    if (end == SvcRetryEnd::Denied)
        return false;
    return svcRetryDone(keeper, Name, Opts, end == SvcRetryEnd::Reached);
}

bool RestartServiceWithRetries(TErr *err, QStringView Name, const TServiceRetryOptions &Opts)
{
    (void)StopServiceWithRetries(err, Name, Opts);
    // Runs even when the stop failed. It takes its own error backup after the stop, so errors left
    // by a failed stop belong to the state a successful start puts back.
    return StartServiceWithRetries(err, Name, Opts);
}

bool StopServiceWithRetries(TErr *err, QStringView Name, const TServiceProgressFn &progressFn,
                            bool fKill, int pauseMs, bool fReport, int afterMs)
{
    // The options are filled by position: progress, pauseMs, afterMs, kill, report. This differs
    // from the parameter order, and reordering the struct's two ints or two bools would swap their
    // meaning here without a compile error.
    return StopServiceWithRetries(err, Name, {progressFn, pauseMs, afterMs, fKill, fReport});
}

bool StartServiceWithRetries(TErr *err, QStringView Name, const TServiceProgressFn &progressFn,
                             int pauseMs, bool fReport, int afterMs)
{
    // The fixed false fills the kill field, which the start operation does not read.
    return StartServiceWithRetries(err, Name, {progressFn, pauseMs, afterMs, false, fReport});
}

bool RestartServiceWithRetries(TErr *err, QStringView Name, const TServiceProgressFn &progressFn,
                               bool fKill, int pauseMs, bool fReport, int afterMs)
{
    // One set of options serves both halves, so pauses, texts and the status report can occur once
    // for the stop and again for the start.
    return RestartServiceWithRetries(err, Name, {progressFn, pauseMs, afterMs, fKill, fReport});
}
