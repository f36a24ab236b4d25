/*
 * Looks up, waits for, ends and starts processes on top of the platform layer's snapshots of the
 * process table. Searches by name go through matchNameOf and FileNameMatches, and the waits and
 * the kill by name build on FindProcess. The last system error is a second result: after a False
 * from a search it tells "not there" (0) from "could not look" (another value), so it has to be
 * read before another call changes it.
 */
#include "framework/base/processes.h"

#include "framework/base/appfolders.h"
#include "framework/base/apputils.h"
#include "framework/base/errorobject.h"
#include "framework/base/fileutils.h"
#include "platform/processimage.h"
#include "platform/sysinfo.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The name a match mode compares: the program's file name for mode 0, else its full path.
QString matchNameOf(const ProcessEntry &entry, int MatchMode)
{
    // The snapshot already holds the file name, while the path is looked up only now and is empty
    // when it cannot be read.
    if (MatchMode == 0)
        return entry.exeName;
    return processImagePath(entry.pid);
}

bool waitFor(QStringView ExeName, int MatchMode, int Timeout, int PollMs, bool running)
{
    const int64_t start = TickCount();
    for (;;) {
        const bool found = FindProcess(ExeName, nullptr, MatchMode);
        // FindProcess sets the last error on every call, so a value here belongs to this look.
        // Without the test a failed listing would count as "not found", and WaitForProcessGone
        // would answer True.
        if (lastSystemError() != 0)
            return false;
        if (found == running)
            return true;
        if (TickCount() - start >= Timeout || IsAppTerminating()) {
            // Error 0 marks a plain timeout or the program's own end.
            setLastSystemError(0);
            return false;
        }
        // At least 1 ms, so that a PollMs of 0 does not spin. With Timeout 250 and PollMs 100 the
        // tests fall at about 0, 100, 200 and 300 ms, and the last one ends the wait.
        DelayWithMessages(std::max(PollMs, 1), std::max(PollMs, 1));
    }
}

} // namespace

bool processMatches(const ProcessEntry &entry, QStringView ExeName, int MatchMode)
{
    const QString name = matchNameOf(entry, MatchMode);
    // A name that cannot be read matches nothing, not even a mask that accepts any text.
    return !name.isEmpty() && FileNameMatches(name, ExeName, MatchMode);
}

void ProcessImageName(int64_t PID, QString &Name)
{
    Name = processImagePath(PID);
}

bool FindProcess(QStringView ExeName, ProcessEntry *Entry, int MatchMode)
{
    const int64_t own = currentProcessId();
    int error = 0;
    const QList<ProcessEntry> snapshot = processSnapshot(&error);
    // After a failed listing the search is skipped, so entries of an incomplete snapshot are never
    // reported.
    const auto match =
        error != 0 ? snapshot.end()
                   : std::find_if(snapshot.begin(), snapshot.end(), [&](const ProcessEntry &e) {
                         return e.pid != own && processMatches(e, ExeName, MatchMode);
                     });
    if (match != snapshot.end() && Entry)
        *Entry = *match;
    // Set after the search, so that nothing the path lookups leave behind reaches the caller as
    // the listing's result.
    setLastSystemError(error);
    return match != snapshot.end();
}

bool ProcessExists(int64_t PID)
{
    const bool alive = processAlive(PID);
    setLastSystemError(0);
    return alive;
}

int64_t ParentProcessID(int64_t PID)
{
    return parentProcessId(PID);
}

void ParentProcessName(bool fFullPath, QString &Name)
{
    const int64_t parent = parentProcessId(currentProcessId());
    // Cleared first, so the name stays empty when the parent is not in the snapshot.
    Name.clear();
    for (const ProcessEntry &entry : processSnapshot()) {
        if (entry.pid == parent) {
            Name = fFullPath ? processImagePath(parent) : entry.exeName;
            return;
        }
    }
}

int IsAncestorProcess(QStringView ExeName, int MatchMode)
{
    // One snapshot serves the whole climb, so all the parent links come from the same listing.
    const QList<ProcessEntry> snapshot = processSnapshot();
    auto find = [&](int64_t pid) -> const ProcessEntry * {
        for (const ProcessEntry &entry : snapshot) {
            if (entry.pid == pid)
                return &entry;
        }
        return nullptr;
    };
    // Ids are reused, so parent links can form a loop; an id met a second time ends the climb.
    QSet<int64_t> visited;
    bool anyRead = false;
    const ProcessEntry *current = find(currentProcessId());
    while (current && !visited.contains(current->pid)) {
        visited.insert(current->pid);
        const ProcessEntry *parent = find(current->parentPid);
        if (!parent)
            break;
        const QString name = matchNameOf(*parent, MatchMode);
        if (!name.isEmpty()) {
            anyRead = true;
            if (FileNameMatches(name, ExeName, MatchMode)) {
                setLastSystemError(0);
                return 1;
            }
        }
        // An ancestor without a readable name is passed over, and the climb goes on above it.
        current = parent;
    }
    // This answer leaves the last error as it is, while 0 and 1 clear it.
    if (!anyRead)
        return -1;
    setLastSystemError(0);
    return 0;
}

bool WaitForProcessRunning(QStringView ExeName, int MatchMode, int Timeout, int PollMs)
{
    return waitFor(ExeName, MatchMode, Timeout, PollMs, true);
}

bool WaitForProcessGone(QStringView ExeName, int MatchMode, int Timeout, int PollMs)
{
    return waitFor(ExeName, MatchMode, Timeout, PollMs, false);
}

bool KillProcessByID(int64_t PID)
{
    const int rc = killProcess(PID);
    if (rc != 0)
        setLastSystemError(rc);
    return rc == 0;
}

bool KillProcessesByName(QStringView ExeName, int MatchMode, int Timeout)
{
    const int64_t own = currentProcessId();
    int error = 0;
    const QList<ProcessEntry> snapshot = processSnapshot(&error);
    if (error != 0) {
        setLastSystemError(error);
        return false;
    }
    // The result of each kill is ignored; success is judged afterwards by whether a matching
    // process is still found.
    for (const ProcessEntry &entry : snapshot) {
        if (entry.pid != own && processMatches(entry, ExeName, MatchMode))
            killProcess(entry.pid);
    }
    if (Timeout > 0)
        return WaitForProcessGone(ExeName, MatchMode, Timeout, 100);
    // Without a timeout this look follows the signals at once, so a process that is still ending
    // gives False.
    return !FindProcess(ExeName, nullptr, MatchMode);
}

bool StartProcess(TErr *ErrLink, QStringView ExeName, QStringView Params, int ShowCmd,
                  TProcessInformation *ProcInfo, bool aCloseHandles, int StdOutHandle)
{
    (void)ShowCmd;
    return StartProcessArgs(ErrLink, ExeName, splitWindowsCommandLine(Params), {}, ProcInfo,
                            aCloseHandles, StdOutHandle);
}

bool StartProcessArgs(TErr *ErrLink, QStringView ExeName, const QStringList &Args,
                      const QStringList &Environment, TProcessInformation *ProcInfo,
                      bool aCloseHandles, int StdOutHandle, SpawnOptions Options)
{
    TProcessInformation local;
    TProcessInformation &info = ProcInfo ? *ProcInfo : local;
    // Reset before the first check, so that after a failure the caller finds handle -1 and ids 0,
    // not values of an earlier start.
    info = {};
    const QString exe = ExeName.toString();
    // A name without a folder is sought in the current folder only; PATH is not searched.
    if (!QFileInfo(exe).isFile()) {
        if (ErrLink)
            ErrLink->AddError(cErrCodeFileNotFound, ShortenFilePath(exe), false, true);
        return false;
    }
    SpawnedProcess child;
    const int rc = spawnProcess(exe, Args, {}, StdOutHandle, child, Environment, Options);
    if (rc != 0) {
        if (ErrLink) {
            // AddGetLastError takes its message from the last system error, so the start's code
            // has to be stored first.
            setLastSystemError(rc);
            ErrLink->AddGetLastError(nullptr, cErrCodeProcessNotStarted, exe, true, {});
        }
        return false;
    }
    info.hProcess = child.handle;
    info.dwProcessId = child.pid;
    info.dwThreadId = child.pid;
    // Without a wish for the handle it is closed here, so that none leaks.
    if (aCloseHandles || !ProcInfo)
        CloseHandleVar(info.hProcess);
    return true;
}
