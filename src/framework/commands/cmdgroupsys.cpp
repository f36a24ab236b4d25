/*
 * Answers the commands of the SYS group, which act on the program itself or on the machine,
 * through a name table of small handlers. A handler reads its parameters, calls a base or platform
 * routine and reports a failure on the command's error object. Several of those routines leave
 * their cause in a shared last-error value, so the registry and clock handlers clear it before the
 * call, and the failure helpers read it directly afterwards. The one piece of state kept here is
 * the replaceable clock step behind sysClockStep, which SetSysClockStep sets and the clock command
 * uses.
 */
#include "cmdgroupsys.h"

#include "framework/base/appfolders.h"
#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/fatalendfile.h"
#include "framework/base/fileutils.h"
#include "framework/base/inifiles.h"
#include "framework/base/logconfig.h"
#include "framework/base/messagerequests.h"
#include "framework/base/processes.h"
#include "framework/base/progress.h"
#include "framework/base/registry.h"
#include "framework/commands/cmdgrouptable_p.h"
#include "framework/commands/qzcommand.h"
#include "framework/services/powerprivileges.h"
#include "platform/lockedfile.h"
#include "platform/registrystore.h"
#include "platform/sysinfo.h"
#include "platform/systemclock.h"

#include <QStandardPaths>

#include <cmath>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

using detail::CmdGroupEntry;

// Passed with the console progress texts as their line length.
constexpr int kSysConsoleLineLen = 50;
// 24 * 60 * 60 * 1000.
constexpr double kSysMsPerDay = 86400000.0;

// One object for the whole program, built on first use. It is returned by reference so that
// SetSysClockStep can assign to it.
TSysClockStep &sysClockStep()
{
    static TSysClockStep step;
    return step;
}

// ---- The program

void sysQuit(TQZCommand *, QVariant &)
{
    AppTerminate();
}

void sysLog(TQZCommand *c, QVariant &)
{
    bool levelChanged = false;
    // A failure names the default ini file, which is what the empty name resolves to.
    if (!ChangeLogSettingsEx(c->GetPar(1), levelChanged, true, true))
        detail::addCmdError(c, cErrCodeFileAccess, ResolveIniFileNameDef({}));
}

void sysShowPB(TQZCommand *c, QVariant &CmdResult)
{
    // Missing numbers become -2, so a written 0 or -1 still reaches qzShowPB as itself.
    CmdResult = qzShowPB(c, c->GetParIntDef(1, -2), c->GetParIntDef(2, -2), c->GetPar(3),
                         IntToProgressAbort(c->GetParIntDef(4, 0)));
}

// The letters are compared exactly, so a lower-case "f" is not "F". Any other text, an empty one
// included, is a question about the current progress, and only that branch sets CmdResult.
void sysShowPBSet(TQZCommand *c, QVariant &CmdResult)
{
    const QString kind = c->GetPar(1);
    if (kind == u"F") {
        ActivateProgressForm();
    } else if (kind == u"C") {
        // No abort key on the console.
        UseConsoleProgress(0);
        // The four texts are replaced only on request with "P"; otherwise the console progress
        // keeps its own. The switch to the console comes first in both cases.
        if (c->GetPar(2) == u"P")
            SetConsoleProgressTexts(c->GetPar(3), c->GetPar(4), c->GetPar(5), c->GetPar(6),
                                    kSysConsoleLineLen);
    } else if (kind == u"B") {
        ActivatePlainProgress();
    } else if (kind == u"0") {
        qzPBDetach();
    } else {
        CmdResult = qzPBCurrent() != nullptr;
    }
}

void sysMsgAssign(TQZCommand *c, QVariant &CmdResult)
{
    // "1" and "0" change the hooks and leave CmdResult alone; anything else only asks whether they
    // are installed.
    const QString value = c->GetPar(1);
    if (value == u"1")
        InstallWinMessageHooks();
    else if (value == u"0")
        ClearMessageHooks();
    else
        CmdResult = MessageHooksInstalled();
}

// Exit code 0 without any clean-up: the end file is written first, as nothing else will (a
// result file that could not be written gives its own exit status).
void sysTerminate(TQZCommand *, QVariant &)
{
    (void)WriteFatalEndFile(0);
    // std::_Exit runs no exit handlers and no destructors of static objects, so whatever has to
    // survive must be on disk before this line.
    std::_Exit(ResultExitStatus(0));
}

// ---- The clock

void sysChTime(TQZCommand *c, QVariant &)
{
    // The step is in days and may be a fraction: 0.25 gives 21600000 ms, six hours forward, and -1
    // goes back one day. A missing parameter, or a step that rounds to 0 ms, leaves the clock
    // alone.
    const long double days = c->GetParExtendedDef(2, 0);
    const qint64 ms = qint64(std::llround(double(days) * kSysMsPerDay));
    if (ms == 0)
        return;
    // Counting in UTC keeps the local time zone and its summer time out of the step.
    const QDateTime when = QDateTime::currentDateTimeUtc().addMSecs(ms);
    const TSysClockStep &step = sysClockStep();
    // Cleared so that a value left by some earlier call is not taken for the cause of this
    // failure.
    errno = 0;
    // The test is needed because calling an empty std::function throws; an empty step means the
    // platform's own routine.
    if (step ? step(when) : SetSystemClock(when))
        return;
    if (TErr *err = c->ErrLink())
        err->AddGetLastError(c, cErrCodeGeneric, u"Chyba: SetSystemTime"_s, true, {});
}

// ---- Processes

QString sysProgramPar(TQZCommand *c)
{
    // Blanks outside the quotes go, those inside stay. The length check matters for a lone quote
    // character, which both starts and ends with a quote and would otherwise ask for a slice of
    // length -1.
    QString name = c->GetPar(1).trimmed();
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
        name = name.sliced(1, name.size() - 2);
    return name;
}

// Where the processes cannot be seen (the routine's last system error), the command fails with
// the system's cause: no answer about them is given.
void failUnseenProcesses(TQZCommand *c)
{
    // Call this straight after the process routine, before anything else can replace the last
    // system error. Zero means the processes could be seen.
    if (const int error = lastSystemError(); error != 0)
        detail::addCmdError(c, cErrCodeFileAccess, systemErrorMessage(error) + u" /proc"_s);
}

void sysKillTask(TQZCommand *c, QVariant &)
{
    (void)KillProcessesByName(c->GetPar(1), 0, 0);
    // The kill's own return value is dropped, so the failure reported here is that of not seeing
    // the processes.
    failUnseenProcesses(c);
}

// Shared by both task commands; running says which state is waited for. Missing parameters give
// mode 1, timeout 0 and a poll value of 100.
void sysTaskWait(TQZCommand *c, QVariant &CmdResult, bool running)
{
    const QString name = sysProgramPar(c);
    const int mode = c->GetParIntDef(2, 1);
    const int timeout = c->GetParIntDef(3, 0);
    const int poll = c->GetParIntDef(4, 100);
    CmdResult = running ? WaitForProcessRunning(name, mode, timeout, poll)
                        : WaitForProcessGone(name, mode, timeout, poll);
    failUnseenProcesses(c);
}

void sysTaskRunning(TQZCommand *c, QVariant &CmdResult)
{
    sysTaskWait(c, CmdResult, true);
}

void sysTaskNotRunning(TQZCommand *c, QVariant &CmdResult)
{
    sysTaskWait(c, CmdResult, false);
}

// ---- Registry and folders

// A store file that is there but could not be read fails the command, naming the file and why:
// the default it answers is no value found.
void regReadFailed(TQZCommand *c)
{
    // Reads the error that the caller cleared before its registry call, so it has to follow that
    // call. Without an error it does nothing.
    const int error = RegistryStore::readError();
    if (error == 0)
        return;
    const QString file = RegStoreFileOfPath(c->GetPar(1));
    detail::addCmdError(c, cErrCodeFileAccess, WriteFailureText(error, file) + u' ' + file);
}

void sysGetRegString(TQZCommand *c, QVariant &CmdResult)
{
    QString value;
    // Without this, a read failure left by an earlier command would be reported as this one's.
    RegistryStore::clearReadError();
    (void)RegSearchValuePath(c->GetPar(1), c->GetPar(2), value, c->GetPar(3),
                             c->CheckOptionPar(u"1", 4));
    CmdResult = value;
    regReadFailed(c);
}

// A value that was not stored fails the command, naming the file that should hold it and why
// it was not written.
void regWriteFailed(TQZCommand *c)
{
    detail::addCmdError(c, cErrCodeFileAccess,
                        WriteFailureDetail(RegStoreFileOfPath(c->GetPar(1)), settingsWriteError()));
}

void sysSetRegString(TQZCommand *c, QVariant &)
{
    // regWriteFailed builds its text from this shared value, so it has to start at 0 for each
    // write.
    setSettingsWriteError(0);
    if (!RegWriteStringPath(c->GetPar(1), c->GetPar(2), c->GetPar(3),
                            RegViewFromText(c->GetPar(4), regViewDefault)))
        regWriteFailed(c);
}

void sysSetRegData(TQZCommand *c, QVariant &)
{
    setSettingsWriteError(0);
    // The data type takes parameter 4, which moves the registry view to 5, while sysSetRegString
    // has the view in 4.
    if (!RegWriteValuePath(c->GetPar(1), c->GetPar(2), c->GetPar(3),
                           RegDataTypeFromText(c->GetPar(4), regTypeKeep),
                           RegViewFromText(c->GetPar(5), regViewDefault)))
        regWriteFailed(c);
}

void sysCheckRegString(TQZCommand *c, QVariant &CmdResult)
{
    QString value;
    RegistryStore::clearReadError();
    (void)RegReadStringPath(c->GetPar(1), c->GetPar(2), c->GetPar(4), false, regViewDefault, value);
    // Case does not count: a stored "ON" matches an expected "on". The expected text is parameter
    // 3; parameter 4 belongs to the read.
    CmdResult = value.compare(c->GetPar(3), Qt::CaseInsensitive) == 0;
    regReadFailed(c);
}

void sysGetFullPath(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = NormalizeDirPath(c->GetPar(1), true);
}

// ---- Power and privileges

void sysSuspend(TQZCommand *c, bool suspend)
{
    (void)SuspendSystemErr(c->ErrLink(), suspend, c->CheckOptionPar(u"1", 1),
                           !c->CheckOptionPar(u"2", 1));
}

// STANDBY and HIBERNATE differ only in the flag given to sysSuspend. It reads both options from
// parameter 1 and passes "1" as it is but "2" negated; a failure can show only through the error
// link, as the return value is dropped.
void sysStandby(TQZCommand *c, QVariant &)
{
    sysSuspend(c, true);
}

void sysHibernate(TQZCommand *c, QVariant &)
{
    sysSuspend(c, false);
}

// The service manager's power-off, started without waiting.
void sysPowerOff(TQZCommand *c, QVariant &)
{
    // findExecutable searches the PATH and gives an empty string when nothing is found, so a
    // missing program is reported here before any start is tried.
    const QString systemctl = QStandardPaths::findExecutable(u"systemctl"_s);
    if (systemctl.isEmpty()) {
        detail::addCmdError(c, cErrCodeFileNotFound, u"systemctl"_s);
        return;
    }
    (void)StartProcess(c->ErrLink(), systemctl, u"poweroff", 0, nullptr, true);
}

void sysSetProcessPrivilege(TQZCommand *c, QVariant &CmdResult)
{
    // SetPrivilegeErr fills in the earlier state; the command does not report it.
    bool wasEnabled = false;
    CmdResult = SetPrivilegeErr(c->ErrLink(), c->GetPar(1), c->CheckOptionPar(u"1", 2), wasEnabled);
}

// The privilege name is fixed here, so the on/off option moves up to parameter 1. As in
// sysSetProcessPrivilege, a command without the "1" asks for the privilege to be switched off.
void sysSetProcessDebugPrivilege(TQZCommand *c, QVariant &CmdResult)
{
    bool wasEnabled = false;
    CmdResult =
        SetPrivilegeErr(c->ErrLink(), u"SeDebugPrivilege", c->CheckOptionPar(u"1", 1), wasEnabled);
}

// STANDBY and HIBERNATE, like TASKRUNNING and TASKNOTRUNNING, are pairs over one shared routine,
// so a change to that routine affects both names.
constexpr CmdGroupEntry kSysTable[] = {
    {u"QUIT", sysQuit},
    {u"LOG", sysLog},
    {u"SHOWPB", sysShowPB},
    {u"SHOWPBSET", sysShowPBSet},
    {u"MSGASSIGN", sysMsgAssign},
    {u"CHTIME", sysChTime},
    {u"TERMINATE", sysTerminate},
    {u"KILLTASK", sysKillTask},
    {u"TASKRUNNING", sysTaskRunning},
    {u"TASKNOTRUNNING", sysTaskNotRunning},
    {u"GETREGSTRING", sysGetRegString},
    {u"SETREGSTRING", sysSetRegString},
    {u"SETREGDATA", sysSetRegData},
    {u"CHECKREGSTRING", sysCheckRegString},
    {u"GETFULLPATH", sysGetFullPath},
    {u"STANDBY", sysStandby},
    {u"HIBERNATE", sysHibernate},
    {u"POWEROFF", sysPowerOff},
    {u"SETPROCESSPRIVILEGE", sysSetProcessPrivilege},
    {u"SETPROCESSDEBUGPRIVILEGE", sysSetProcessDebugPrivilege},
};

} // namespace

// An unknown name is the only case in which CmdHandled is cleared; failures are reported through
// the error object instead.
void QZCmdSysGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled)
{
    detail::runCmdGroupTable(kSysTable, QZCommand, CmdResult, CmdHandled);
}

void InstallSysCmdGroup()
{
    SetQZCmdGroupHandler(u"SYS", [](TQZCommand *c, ObjectRef, QVariant &res, bool &handled,
                                    bool &) { QZCmdSysGroup(c, res, handled); });
}

void SetSysClockStep(TSysClockStep Step)
{
    // The step stays in place until the next call replaces it, and is moved because Step is
    // already this function's own copy.
    sysClockStep() = std::move(Step);
}
