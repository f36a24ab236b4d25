// Waits for locks that another process may hold, and the opening of the files they are taken
// on. A wait is a row of tries that never block, a short step apart: no holder keeps the
// program for longer than a fixed time, and a stop signal (stopSignalArrived) ends it at once.
// What a wait that ended without the lock means is the caller's choice; it is reported once
// through the installed reporter, so that the program log can say so.
#pragma once

#include <QString>

#include <functional>
#include <sys/types.h>

// The time between two tries.
inline constexpr int kLockTryStepMs = 10;
// Legitimate holders of the instance guard's gate test one lock under it and let go.
inline constexpr int kInstanceGateWaitMs = 1000;
// A writer of a settings file holds its lock for one read, write and flush of a small file.
inline constexpr int kSettingsLockWaitMs = 2000;
// A writer's whole wait for its turn behind writers that go on, a few of those limits.
inline constexpr int kSettingsTurnWaitMs = 5 * kSettingsLockWaitMs;

enum class LockTry {
    Taken,  // the lock is held now (or the caller may go on as if it were)
    Busy,   // another holder has it: try again
    Failed, // it cannot be taken at all (errno)
};

enum class LockWaitResult {
    Taken,
    TimedOut, // still busy when the limit passed
    Stopped,  // a stop signal arrived
    Failed,   // errno as tryLock left it
    // Not waited for, the caller's own results (never waitForLock's): its user may write the
    // file only by a group of his process that the user and group databases do not list him in
    // and that his lock file could not show, so other writers would not see his turn
    // (UnlistedWriter), or the databases could not be read to tell (UnreadDatabases).
    UnlistedWriter,
    UnreadDatabases,
};

// Calls tryLock until it answers Taken or Failed, a stop signal arrives or LimitMs have passed.
// The first try is always made, also after a stop.
LockWaitResult waitForLock(const std::function<LockTry()> &tryLock, int LimitMs);
// flock(Operation | LOCK_NB) tried the same way.
LockWaitResult flockWithin(int Fd, int Operation, int LimitMs);

// Where the waits that ended without their lock are told: FileName, how the wait ended and
// the limit it had. Notes made before a reporter is installed are kept (the first few) and
// handed to it when it is installed. The reporter may be called from any thread.
using LockWaitReporter = void (*)(const QString &FileName, LockWaitResult Result, int LimitMs);
void setLockWaitReporter(LockWaitReporter Reporter);
void reportLockWait(const QString &FileName, LockWaitResult Result, int LimitMs);
// Whether a wait for FileName's lock, told by that name, ended without it when its limit passed
// in this run (another process held it), or was not made (UnlistedWriter, UnreadDatabases): a
// write of the file that failed since may say so.
bool lockWaitTimedOut(const QString &FileName);
// How that wait ended (Taken where none did).
LockWaitResult lockWaitEnd(const QString &FileName);
