/*
 * Answers the commands of the SVC group by mapping each name to a small handler that calls the
 * service-control layer with the service name from parameter 1. Commands that change a service
 * give a boolean result and pass the error link on, and those that install, remove, start, stop or
 * restart it also show a closing text. The queries only set the result, except the status command,
 * which reports texts as well. Handlers share no state; what they have in common is how the retry
 * options and the progress display are read from the command.
 */
#include "framework/commands/cmdgroupsvc.h"

#include "framework/commands/cmdgrouptable_p.h"
#include "framework/commands/qzcommand.h"
#include "framework/services/servicecontrol.h"

using namespace Qt::StringLiterals;

namespace {

using detail::CmdGroupEntry;

// Handed to the service layer by both PAUSE and CONTINUE.
constexpr int kSvcCmdPauseWaitMs = 5000;
// The pause of STOP, START and RESTART when parameter 4 is missing.
constexpr int kSvcCmdDefaultPauseMs = 10000;

QString svcCmdName(TQZCommand *c)
{
    return c->GetPar(1);
}

// The display procedure for the progress texts; nothing when none is set.
TServiceProgressFn svcCmdProgress(TQZCommand *c, bool Wanted)
{
    if (!Wanted || !c->OnDisplayLog)
        return {};
    // The function holds the bare command pointer, so it must not be kept or called after the
    // command is gone.
    return [c](const QString &Text) { c->OnDisplayLog(Text); };
}

void svcUninstall(TQZCommand *c, QVariant &CmdResult)
{
    // Stopping and uninstalling share one routine; the true selects uninstalling. ReportOutcome
    // takes the outcome together with the error link and gives the plain success flag used below.
    const bool ok = ReportOutcome(
        StopOrUninstallServiceOutcome(svcCmdName(c), true, c->CheckOptionPar(u"cankill", 2)),
        c->ErrLink());
    CmdResult = ok;
    c->DisplayLog(ok ? u"Služba "_s + svcCmdName(c) + u" je odinstalována"_s
                     : u"Nelze odinstalovat službu "_s + svcCmdName(c));
}

void svcInstall(TQZCommand *c, QVariant &CmdResult)
{
    // The option is worded as a negative, so a command without "nostart" passes true as the last
    // argument.
    const bool ok =
        ReportOutcome(InstallServiceOutcome(svcCmdName(c), c->GetPar(2), c->GetPar(3), c->GetPar(4),
                                            !c->CheckOptionPar(u"nostart", 5)),
                      c->ErrLink());
    CmdResult = ok;
    c->DisplayLog(ok ? u"Služba "_s + svcCmdName(c) + u" je nainstalována"_s
                     : u"Nelze nainstalovat službu "_s + svcCmdName(c));
}

// Options "log" and "cankill", after-pause and pause of the retrying commands.
TServiceRetryOptions svcRetryOptions(TQZCommand *c)
{
    // Parameter 2 is read for both options. Without "log", or with no display procedure set,
    // progress stays empty. A missing after-pause is 0, a missing pause 10000 ms.
    TServiceRetryOptions opts;
    opts.progress = svcCmdProgress(c, c->CheckOptionPar(u"log", 2));
    opts.kill = c->CheckOptionPar(u"cankill", 2);
    opts.afterMs = c->GetParIntDef(3, 0);
    opts.pauseMs = c->GetParIntDef(4, kSvcCmdDefaultPauseMs);
    return opts;
}

// Texts during the retries appear only with the "log" option, while the closing text goes to
// DisplayLog in either case. svcStart and svcRestart follow the same pattern.
void svcStop(TQZCommand *c, QVariant &CmdResult)
{
    const bool ok = StopServiceWithRetries(c->ErrLink(), svcCmdName(c), svcRetryOptions(c));
    CmdResult = ok;
    c->DisplayLog(ok ? u"Služba "_s + svcCmdName(c) + u" je zastavena"_s
                     : u"Nelze zastavit službu "_s + svcCmdName(c));
}

void svcStart(TQZCommand *c, QVariant &CmdResult)
{
    const bool ok = StartServiceWithRetries(c->ErrLink(), svcCmdName(c), svcRetryOptions(c));
    CmdResult = ok;
    c->DisplayLog(ok ? u"Služba "_s + svcCmdName(c) + u" je spuštěna"_s
                     : u"Nelze spustit službu "_s + svcCmdName(c));
}

void svcRestart(TQZCommand *c, QVariant &CmdResult)
{
    const bool ok = RestartServiceWithRetries(c->ErrLink(), svcCmdName(c), svcRetryOptions(c));
    CmdResult = ok;
    c->DisplayLog(ok ? u"Služba "_s + svcCmdName(c) + u" je restartována"_s
                     : u"Nelze restartovat službu "_s + svcCmdName(c));
}

// A single action without the retry options, and without a closing text: success or failure shows
// only in the result and on the error link.
void svcPause(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = ReportOutcome(
        ServiceActionOutcome(kSvcCmdPauseWaitMs, svcCmdName(c), saPause, false), c->ErrLink());
}

void svcContinue(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = ReportOutcome(
        ServiceActionOutcome(kSvcCmdPauseWaitMs, svcCmdName(c), saContinue, false), c->ErrLink());
}

void svcStatus(TQZCommand *c, QVariant &CmdResult)
{
    // The report is asked for without a "log" option, hence the fixed true. The result comes from
    // a call of its own after the report, so it is the state at that later moment.
    ServiceStatusReport(svcCmdName(c), svcCmdProgress(c, true));
    CmdResult = ServiceState(svcCmdName(c));
}

void svcRunning(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = IsServiceRunning(svcCmdName(c));
}

void svcStopped(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = IsServiceStopped(svcCmdName(c));
}

void svcInstalled(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = ServiceExists(svcCmdName(c));
}

// Asks IsServiceActive instead of negating svcStopped, so the two answers need not be opposites of
// each other.
void svcNotStopped(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = IsServiceActive(svcCmdName(c));
}

// Names are compared by runCmdGroupTable in this order; an entry needs no change elsewhere to
// become a command.
constexpr CmdGroupEntry kSvcTable[] = {
    {u"UNINSTALL", svcUninstall}, {u"INSTALL", svcInstall},     {u"STOP", svcStop},
    {u"START", svcStart},         {u"RESTART", svcRestart},     {u"PAUSE", svcPause},
    {u"CONTINUE", svcContinue},   {u"STATUS", svcStatus},       {u"RUNNING", svcRunning},
    {u"STOPPED", svcStopped},     {u"INSTALLED", svcInstalled}, {u"NOTSTOPPED", svcNotStopped},
};

} // namespace

// CmdHandled changes only when the table has no such name; a command that ran and failed still
// counts as handled.
void QZCmdSvcGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled)
{
    detail::runCmdGroupTable(kSvcTable, QZCommand, CmdResult, CmdHandled);
}

// The lambda leaves out the object reference and the abort flag, as no command of this group uses
// them.
void InstallSvcCmdGroup()
{
    SetQZCmdGroupHandler(u"SVC", [](TQZCommand *c, ObjectRef, QVariant &res, bool &handled,
                                    bool &) { QZCmdSvcGroup(c, res, handled); });
}
