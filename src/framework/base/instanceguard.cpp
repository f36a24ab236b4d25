#include "framework/base/instanceguard.h"

#include "framework/base/appidentity.h"
#include "framework/text/formatbase.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/instancelock.h"
#include "platform/sharedmemblock.h"
#include "platform/sysinfo.h"

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype cSharedMemSize = 1024;

struct GuardState
{
    std::mutex lock;
    bool started = false;
    InstanceLock local;
    InstanceLock global;
    SharedMemBlock sharedMem;
};

GuardState &guardState()
{
    static GuardState s;
    return s;
}

QByteArray firstRunValues()
{
    const TDateTime now = Now();
    const QString text = u"FirstRunUser="_s + systemUserName() + u"\r\nFirstRun="_s +
                         FormatDateTime(u"c", now) + u"\r\nFirstRunEx="_s +
                         DateTimeToCompactText(now);
    return ansiCodePage().encode(text);
}

void startLocked(GuardState &s, QStringView Name)
{
    if (s.started)
        return;
    s.started = true;
    const QString name = Name.isEmpty() ? AppNameNoExt() : Name.toString();
    const QString userFolder = userLockFolder();
    if (!userFolder.isEmpty())
        s.local.acquire(userFolder + u"MUTEX_QZAPP_LOCAL_"_s + name + u".lock"_s, 0600);
    s.global.acquire(systemLockFolder() + u"MUTEX_QZAPP_GLOBAL_"_s + name + u".lock"_s, 0644);
    if (s.sharedMem.open(u"Global\\SHAREDMEM_QZAPP_GLOBAL_"_s + name, cSharedMemSize, 0644) ==
        SharedMemBlock::Created)
        s.sharedMem.write(firstRunValues());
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
    s.local.release();
    s.global.release();
    s.sharedMem.close();
}
