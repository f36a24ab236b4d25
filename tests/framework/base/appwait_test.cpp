/*
 * Tests the wait that serves Qt events while time passes, its early end on a terminate request,
 * and the tick clock. The terminate flags are shared by the whole process, so the test that sets
 * them also resets them before and after; a flag left set would cut short the waits of other
 * tests.
 */
#include "framework/base/appwait.h"

#include "support/simserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

TEST(AppWait, DelayServesEventsAndHonoursNegativeTimes)
{
    ensureCoreApplication();
    int runs = 0;
    // Being queued, the call runs only when the main thread serves its events: a wait of -1 does
    // not do that, a wait of 0 does.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ++runs; }, Qt::QueuedConnection);
    DelayWithMessages(-1, 10);
    EXPECT_EQ(runs, 0);
    DelayWithMessages(0, 10);
    EXPECT_EQ(runs, 1);

    // Events that arrive during the wait are served during it.
    QTimer::singleShot(20, QCoreApplication::instance(), [&] { ++runs; });
    QElapsedTimer clock;
    clock.start();
    DelayWithMessages(120, 40);
    EXPECT_EQ(runs, 2);
    EXPECT_GE(clock.elapsed(), 110);
}

TEST(AppWait, TerminateEndsTheWaitAfterOneSlice)
{
    ensureCoreApplication();
    ResetAppTerminateFlags();
    EXPECT_FALSE(IsAppTerminating());
    RequestTerminate();
    EXPECT_TRUE(IsAppTerminating());
    QElapsedTimer clock;
    clock.start();
    DelayWithMessages(60000, 20);
    EXPECT_LT(clock.elapsed(), 10000) << "the wait must not run its full minute";

    ResetAppTerminateFlags();
    // The hook flag counts as terminating by itself, without RequestTerminate.
    SetAppTerminateHookFlag(true);
    EXPECT_TRUE(IsAppTerminating());
    // A request set by an event during the wait ends it too.
    ResetAppTerminateFlags();
    QTimer::singleShot(30, QCoreApplication::instance(), [] { RequestTerminate(); });
    clock.restart();
    DelayWithMessages(60000, 10);
    EXPECT_LT(clock.elapsed(), 10000);
    ResetAppTerminateFlags();
}

TEST(AppWait, WaitOffTheMainThreadAndClock)
{
    ensureCoreApplication();
    const int64_t before = TickCount();
    int64_t waited = 0;
    uint32_t workerId = 0;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        const int64_t start = TickCount();
        DelayWithMessages(30, 10);
        waited = TickCount() - start;
        workerId = CurrentThreadID();
    }));
    worker->start();
    // Blocks the main thread without serving events, so the worker's wait must manage without the
    // main loop. The results are read only after this join.
    worker->wait();
    EXPECT_GE(waited, 30);
    EXPECT_NE(workerId, CurrentThreadID());
    EXPECT_GE(TickCount(), before + 30);
    EXPECT_EQ(SleepAlertable(1, true), 0u);
}
