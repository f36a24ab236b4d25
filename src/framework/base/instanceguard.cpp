/*
 * Holds one process-wide set of two lock files and a shared memory block, and tells from the locks
 * whether other copies run. The public functions share a single state under its mutex, and the
 * queries start the guard themselves when nobody has. A name other than the program's own
 * therefore has to be given to InitInstanceGuard before the first query.
 */
#include "framework/base/instanceguard.h"

#include "framework/base/appidentity.h"
#include "framework/base/sharedmem.h"
#include "framework/text/formatbase.h"
#include "platform/datetime.h"
#include "platform/instancelock.h"
#include "platform/sysinfo.h"

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

struct GuardState
{
    std::mutex lock;
    bool started = false;
    InstanceLock local;
    InstanceLock global;
    QString sharedMemName;
    int sharedMem = -1;
    // The block's name goes with the last copy also when nobody closed the guard.
    ~GuardState() { CloseSharedMem(sharedMem, sharedMemName); }
};

GuardState &guardState()
{
    static GuardState s;
    return s;
}

void writeFirstRunValues(int handle)
{
    const TDateTime now = Now();
    WriteSharedMemValue(handle, u"FirstRunUser", systemUserName());
    WriteSharedMemValue(handle, u"FirstRun", FormatDateTime(u"c", now));
    WriteSharedMemValue(handle, u"FirstRunEx", DateTimeToCompactText(now));
}

void startLocked(GuardState &s, QStringView Name)
{
    if (s.started)
        return;
    // Set before the locks are tried, so a failed attempt is not repeated by later calls.
    s.started = true;
    const QString name = Name.isEmpty() ? AppNameNoExt() : Name.toString();
    const QString userFile = userLockFile(u"MUTEX_QZAPP_LOCAL_"_s + name + u".lock"_s);
    if (!userFile.isEmpty())
        s.local.acquire(userFile, 0600);
    s.global.acquire(systemLockFolder() + u"MUTEX_QZAPP_GLOBAL_"_s + name + u".lock"_s, 0644);
    s.sharedMemName = u"Global\\SHAREDMEM_QZAPP_GLOBAL_"_s + name;
    // Another user's block can only be read; holding it still keeps it alive.
    if (OpenSharedMem(s.sharedMemName, s.sharedMem, true) == 1)
        writeFirstRunValues(s.sharedMem);
    else if (s.sharedMem < 0)
        OpenSharedMem(s.sharedMemName, s.sharedMem, false);
    // Failed attempts above are tolerated, so the error they leave must not reach the caller's
    // next error report.
    setLastSystemError(0);
}

} // namespace

void InitInstanceGuard(QStringView Name)
{
    GuardState &s = guardState();
    std::lock_guard guard(s.lock);
    startLocked(s, Name);
}

bool AnotherInstanceRunning()
{
    GuardState &s = guardState();
    std::lock_guard guard(s.lock);
    startLocked(s, {});
    // A lock that was never taken answers True: another copy may hold it.
    return s.local.heldByOthersAtStart() || s.global.heldByOthersAtStart();
}

// Asks the locks afresh, so a copy that has ended since the start no longer counts, unlike in
// AnotherInstanceRunning.
bool AnotherInstanceRunningNow()
{
    GuardState &s = guardState();
    std::lock_guard guard(s.lock);
    startLocked(s, {});
    return s.local.heldByOthersNow() || s.global.heldByOthersNow();
}

void CloseInstanceHandles()
{
    GuardState &s = guardState();
    std::lock_guard guard(s.lock);
    // The started mark stays set, so later queries do not take the locks again.
    s.local.release();
    s.global.release();
    CloseSharedMem(s.sharedMem, s.sharedMemName);
}
