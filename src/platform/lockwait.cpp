/*
 * Polls a lock attempt until it is taken, fails, runs out of time or a stop signal arrives, and
 * passes on how waits ended. The waiting functions only return their result; a caller hands it to
 * reportLockWait, which records some outcomes per file and tells the installed reporter or queues
 * a note for a later one. That shared state sits behind one mutex, which is released before a
 * reporter is called.
 */
#include "platform/lockwait.h"
#include "platform/runfolders.h"

#include "platform/systemevents.h"

#include <QHash>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int64_t monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A signal ends the sleep early (nanosleep is not restarted), so a stop is seen at once.
void sleepOneStep()
{
    // The step must stay below 1000 ms, as nanosleep rejects a tv_nsec of a full second or more.
    timespec step{0, long(kLockTryStepMs) * 1000000L};
    ::nanosleep(&step, nullptr);
}

struct PendingNote
{
    QString fileName;
    LockWaitResult result;
    int limitMs;
};

// Notes kept until a reporter is installed: the start takes locks before the log exists.
constexpr std::size_t kPendingNotesKept = 16;

struct ReporterState
{
    std::mutex mutex;
    LockWaitReporter reporter = nullptr;
    std::vector<PendingNote> pending;
    // The files whose lock a wait did not get in time, as they were told, with how it ended.
    QHash<QString, LockWaitResult> timedOut;
};

ReporterState &reporterState()
{
    static ReporterState state;
    return state;
}

} // namespace

// The try comes before the looks at signal and clock, so a limit of 0 still makes exactly one
// attempt, and a lock that is free is taken even after a stop signal.
LockWaitResult waitForLock(const std::function<LockTry()> &tryLock, int LimitMs)
{
    const int64_t end = monotonicMs() + LimitMs;
    for (;;) {
        switch (tryLock()) {
        case LockTry::Taken:
            return LockWaitResult::Taken;
        case LockTry::Failed:
            return LockWaitResult::Failed;
        case LockTry::Busy:
            break;
        }
        if (stopSignalArrived())
            return LockWaitResult::Stopped;
        if (monotonicMs() >= end)
            return LockWaitResult::TimedOut;
        sleepOneStep();
        if (stopSignalArrived())
            return LockWaitResult::Stopped;
    }
}

LockWaitResult flockWithin(int Fd, int Operation, int LimitMs)
{
    return waitForLock(
        [&] {
            int rc = -1;
            do
                rc = ::flock(Fd, Operation | LOCK_NB);
            while (rc != 0 && errno == EINTR);
            if (rc == 0)
                return LockTry::Taken;
            return errno == EWOULDBLOCK ? LockTry::Busy : LockTry::Failed;
        },
        LimitMs);
}

void setLockWaitReporter(LockWaitReporter Reporter)
{
    std::vector<PendingNote> pending;
    {
        ReporterState &s = reporterState();
        std::lock_guard guard(s.mutex);
        s.reporter = Reporter;
        // Swapped out under the mutex, so each note is delivered once; a null reporter leaves them
        // queued.
        if (Reporter)
            pending.swap(s.pending);
    }
    // Called without the mutex: it is not recursive, so a reporter that itself reports or queries
    // a wait would otherwise deadlock.
    for (const PendingNote &note : pending)
        Reporter(note.fileName, note.result, note.limitMs);
}

void reportLockWait(const QString &FileName, LockWaitResult Result, int LimitMs)
{
    // A file of a held folder is named by the folder's path.
    const QString shown = shownRunFolderName(FileName);
    LockWaitReporter reporter = nullptr;
    {
        ReporterState &s = reporterState();
        std::lock_guard guard(s.mutex);
        reporter = s.reporter;
        // Keyed by the name as given, not the shown one, so lookups must pass the same spelling. A
        // later outcome replaces an earlier one.
        if (Result == LockWaitResult::TimedOut || Result == LockWaitResult::UnlistedWriter ||
            Result == LockWaitResult::UnreadDatabases)
            s.timedOut.insert(FileName, Result);
        // A 17th note is dropped, though its outcome is still recorded above.
        if (!reporter && s.pending.size() < kPendingNotesKept)
            s.pending.push_back({shown, Result, LimitMs});
    }
    if (reporter)
        reporter(shown, Result, LimitMs);
}

bool lockWaitTimedOut(const QString &FileName)
{
    ReporterState &s = reporterState();
    std::lock_guard guard(s.mutex);
    return s.timedOut.contains(FileName);
}

LockWaitResult lockWaitEnd(const QString &FileName)
{
    ReporterState &s = reporterState();
    std::lock_guard guard(s.mutex);
    // Taken here also stands for a file with nothing recorded, including one whose wait failed or
    // was stopped.
    return s.timedOut.value(FileName, LockWaitResult::Taken);
}
