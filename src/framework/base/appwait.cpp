#include "framework/base/appwait.h"

#include "platform/sysinfo.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

std::atomic<bool> terminateRequest{false};
std::atomic<bool> terminateHookFlag{false};
// RequestTerminate runs inside signal handlers.
static_assert(std::atomic<bool>::is_always_lock_free);

// The event loops of the slices sleeping now on the application's thread, innermost last.
std::vector<QEventLoop *> &sliceLoops()
{
    static std::vector<QEventLoop *> loops;
    return loops;
}

// One slice: the event loop runs for Ms milliseconds, so events are served as they come; off
// the application's thread (or without an application) the thread sleeps.
void waitSlice(int ms)
{
    if (!IsApplicationThread()) {
        sleepMilliseconds(ms);
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    sliceLoops().push_back(&loop);
    loop.exec();
    sliceLoops().pop_back();
}

} // namespace

bool IsAppTerminating()
{
    return terminateRequest || terminateHookFlag;
}

void RequestTerminate()
{
    terminateRequest = true;
}

void SetAppTerminateHookFlag(bool Value)
{
    terminateHookFlag = Value;
}

void ResetAppTerminateFlags()
{
    terminateRequest = false;
    terminateHookFlag = false;
}

void WakeDelaysForTerminate()
{
    if (!IsApplicationThread())
        return;
    for (QEventLoop *loop : sliceLoops())
        loop->quit();
}

void DelayWithMessages(int Ms, int SliceMs)
{
    if (Ms < 0)
        return;
    const int slice = std::max(SliceMs, 1);
    AppProcessMessages();
    int remaining = Ms;
    while (remaining > 0) {
        const int part = std::min(slice, remaining);
        waitSlice(part);
        AppProcessMessages();
        remaining -= part;
        if (IsAppTerminating())
            break;
    }
}

void AppProcessMessages()
{
    if (IsApplicationThread())
        QCoreApplication::processEvents();
}

namespace {

// When AppProcessMessagesEvery last served events.
std::atomic<int64_t> gLastPump{0};

} // namespace

bool AppProcessMessagesDue(int Ms)
{
    return monotonicMillisecondsCoarse() - gLastPump.load(std::memory_order_relaxed) >= Ms;
}

void AppProcessMessagesEvery(int Ms)
{
    // Asked once per command line: the cheap clock first, the thread only when a pump is due.
    const int64_t now = monotonicMillisecondsCoarse();
    if (now - gLastPump.load(std::memory_order_relaxed) < Ms)
        return;
    if (!IsApplicationThread())
        return;
    gLastPump.store(now, std::memory_order_relaxed);
    QCoreApplication::processEvents();
}

void AppTerminate()
{
    if (QCoreApplication::instance())
        QCoreApplication::quit();
}

int64_t TickCount()
{
    return monotonicMilliseconds();
}

uint32_t CurrentThreadID()
{
    return currentThreadId();
}

uint32_t SleepAlertable(int Ms, bool)
{
    sleepMilliseconds(Ms);
    return 0;
}

bool IsApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
