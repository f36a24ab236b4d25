#include "runprogram.h"

#include "framework/base/appfolders.h"
#include "framework/base/apputils.h"
#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/fileutils.h"
#include "framework/base/processes.h"
#include "framework/base/progress.h"
#include "framework/base/stopsignal.h"
#include "framework/text/safeformat.h"
#include "framework/text/seplists.h"
#include "framework/text/textquoting.h"
#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/ownfileio.h"
#include "platform/paths.h"
#include "platform/processes.h"

#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

#include <poll.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kWaitSliceMs = 100;
// How long a program that is to end gets for its own clean-up before it is killed.
constexpr int kEndGraceMs = 2000;

// Waits up to Ms for the process to end; True when it has.
bool endedWithin(const TProcessInformation &Info, int Ms)
{
    if (Info.hProcess < 0) {
        if (!processAlive(Info.dwProcessId))
            return true;
        DelayWithMessages(Ms, Ms);
        return !processAlive(Info.dwProcessId);
    }
    pollfd fd{Info.hProcess, POLLIN, 0};
    return ::poll(&fd, 1, Ms) > 0;
}

// The program has ended: its exit code, once the reaper has collected it.
int exitCodeOf(const TProcessInformation &Info)
{
    return waitSpawnedExitCode(Info.dwProcessId);
}

// How a wait for a program ended.
enum class WaitEnd { Ended, TimedOut, IdleStop, ProgressStop, Terminated, StopButton };

WaitEnd waitForEnd(const TProcessInformation &Info, const QString &Name, int TimeoutMs,
                   bool Progress, const TRunIdleProc &IdleFn, QStringView Exe)
{
    const bool limited = TimeoutMs > 0;
    const QString text = u"Čekáme na ukončení "_s + Name;
    if (Progress)
        (void)(limited ? qzShowPB(0, TimeoutMs, text, paNoChange) : qzPBBusy(text, paNoChange));
    const int64_t deadline = TickCount() + (limited ? TimeoutMs : 0);
    StopSignal stop;
    for (;;) {
        AppProcessMessages();
        // The application ending cuts every wait short; the user's stop only a wait it shows.
        if (currentStopCause() == StopCause::Terminate)
            return WaitEnd::Terminated;
        const int64_t left = limited ? deadline - TickCount() : kWaitSliceMs;
        if (left <= 0)
            return WaitEnd::TimedOut;
        if (endedWithin(Info, int(qMin<int64_t>(left, kWaitSliceMs))))
            return WaitEnd::Ended;
        if (IdleFn) {
            bool stop = false;
            IdleFn(Exe, stop);
            if (stop)
                return WaitEnd::IdleStop;
        }
        if (!Progress)
            continue;
        bool go = true;
        if (limited) {
            const QString remaining =
                SafeFormat(u"%1.1f sec.", {double(deadline - TickCount()) / 1000.0});
            go = qzShowPB(int(qMax<int64_t>(deadline - TickCount(), 0)), TimeoutMs,
                          text + u". Zbývá "_s + remaining, paNoChange);
        } else {
            go = qzPBKeepAlive();
        }
        if (!go)
            return WaitEnd::ProgressStop;
        if (stop.stopRequested())
            return stop.cause() == StopCause::Terminate ? WaitEnd::Terminated : WaitEnd::StopButton;
    }
}

// The error a wait that did not see the end reports.
void reportWaitEnd(TErr *aErr, WaitEnd End, const QString &Name)
{
    if (!aErr)
        return;
    switch (End) {
    case WaitEnd::TimedOut:
        aErr->AddError(cErrCodeAppWaitTimeout, Name, false, true);
        break;
    case WaitEnd::IdleStop:
        aErr->AddError(cErrCodeGenericText, u"Idle Procedure Break", false, true);
        break;
    case WaitEnd::ProgressStop:
    case WaitEnd::Terminated:
        aErr->AddError(cErrCodeUserAbort, Name, false, true);
        break;
    case WaitEnd::Ended:
    case WaitEnd::StopButton:
        break;
    }
}

// The capture file of a run's standard output: a file of the program's own in the temporary
// work folder (the user's private one), never a link or another's file planted at its name.
struct RunOutputFile
{
    QString name;
    int fd = -1;

    bool open()
    {
        name = getFreeFileName(TmpDatDir(), u"stdoutsync", u"out", u".%.3d", false);
        if (name.isEmpty())
            return false;
        (void)removeOwnFileName(name);
        fd = openOwnFile(name, OwnFileWrite::Truncate);
        return fd >= 0;
    }
    // The captured bytes; the file is kept as name + ".last" for a look afterwards.
    QByteArray finish(bool Take)
    {
        CloseHandleVar(fd);
        QByteArray bytes;
        if (Take) {
            (void)readOwnFile(name, bytes);
            const QString last = name + u".last"_s;
            (void)removeOwnFileName(last);
            (void)copyFile(name, last, false, SourceLinks::Refuse);
        }
        (void)removeOwnFileName(name);
        return bytes;
    }
};

} // namespace

int RunProgramWaitEx(TErr *aErr, QStringView Exe, int &ExitCode, QStringView Params, int ShowWindow,
                     int TimeoutMs, QByteArray *Output, const TRunIdleProc &IdleFn,
                     QStringView Options, const TRunProgramArgs &Extra)
{
    TErr *err = ItemInSepList(u"2", Options) ? nullptr : aErr;
    const bool progress = !ItemInSepList(u"1", Options);
    ExitCode = 0;
    if (Output)
        Output->clear();
    RunOutputFile capture;
    if (Output && !capture.open()) {
        if (err)
            err->AddError(cErrCodeFileIO, capture.name, false, true);
        return 0;
    }
    const QStringList args = Extra.UseArgs ? Extra.Args : splitWindowsCommandLine(Params);
    (void)ShowWindow;
    const bool wait = TimeoutMs != 0;
    TProcessInformation info;
    // A program waited for leads a process group of its own: a wait that ends before the
    // program does ends the program with everything it started. It also ends when this process
    // is killed; one not waited for is the user's to keep.
    const SpawnOptions options =
        wait ? SpawnOptions(SpawnOption::OwnGroup | SpawnOption::EndWithThisProcess)
             : SpawnOptions();
    if (!StartProcessArgs(err, Exe, args, Extra.Environment, &info, !wait, capture.fd, options)) {
        if (Output)
            capture.finish(false);
        return 0;
    }
    int result = 1;
    if (wait) {
        const QString name = ExtractFileName(Exe.toString());
        const WaitEnd end = waitForEnd(info, name, TimeoutMs, progress, IdleFn, Exe);
        if (end == WaitEnd::Ended) {
            ExitCode = exitCodeOf(info);
        } else {
            result = end == WaitEnd::StopButton ? -1 : 0;
            const bool gone = endSpawnedGroup({info.dwProcessId, info.hProcess}, kEndGraceMs);
            reportWaitEnd(err, end, name);
            if (!gone && err)
                err->AddError(cErrCodeFatalText, u"Program "_s + name + u" stále běží"_s, false,
                              true);
        }
        CloseHandleVar(info.hProcess);
        if (progress)
            qzPBHide();
    }
    if (Output)
        *Output = capture.finish(result == 1);
    return result;
}

int RunProgramWait(TErr *aErr, QStringView Exe, QStringView Params, int ShowWindow, int TimeoutMs,
                   QStringView Options)
{
    int exitCode = 0;
    return RunProgramWaitEx(aErr, Exe, exitCode, Params, ShowWindow, TimeoutMs, nullptr, {},
                            Options);
}

int RunProgramCmd(TErr *aErr, QStringView Exe, QStringView Params, QStringView Options,
                  int TimeoutMs, int ShowWindow)
{
    QString exe = Unquote(Exe, u"\"");
    const qsizetype nul = exe.indexOf(QChar(0));
    if (nul >= 0)
        exe.truncate(nul);
    exe = nativePath(exe);
    if (!exe.contains(u'/') && !FileExists(exe)) {
        const QString found = QStandardPaths::findExecutable(exe);
        if (!found.isEmpty())
            exe = found;
    }
    return RunProgramWait(aErr, exe, Params, ShowWindow, TimeoutMs, Options);
}
