#include "framework/base/appwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "appwait_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

} // namespace

TEST(AppWait, DelayServesEventsAndHonoursNegativeTimes)
{
    app();
    int runs = 0;
    QMetaObject::invokeMethod(
        &app(), [&] { ++runs; }, Qt::QueuedConnection);
    DelayWithMessages(-1, 10);
    EXPECT_EQ(runs, 0);
    DelayWithMessages(0, 10);
    EXPECT_EQ(runs, 1);

    // Events that arrive during the wait are served during it.
    QTimer::singleShot(20, &app(), [&] { ++runs; });
    QElapsedTimer clock;
    clock.start();
    DelayWithMessages(120, 40);
    EXPECT_EQ(runs, 2);
    EXPECT_GE(clock.elapsed(), 110);
}

TEST(AppWait, TerminateEndsTheWaitAfterOneSlice)
{
    app();
    ResetAppTerminateFlags();
    EXPECT_FALSE(IsAppTerminating());
    RequestTerminate();
    EXPECT_TRUE(IsAppTerminating());
    QElapsedTimer clock;
    clock.start();
    DelayWithMessages(60000, 20);
    EXPECT_LT(clock.elapsed(), 10000) << "the wait must not run its full minute";

    ResetAppTerminateFlags();
    SetAppTerminateHookFlag(true);
    EXPECT_TRUE(IsAppTerminating());
    // A request set by an event during the wait ends it too.
    ResetAppTerminateFlags();
    QTimer::singleShot(30, &app(), [] { RequestTerminate(); });
    clock.restart();
    DelayWithMessages(60000, 10);
    EXPECT_LT(clock.elapsed(), 10000);
    ResetAppTerminateFlags();
}

TEST(AppWait, WaitOffTheMainThreadAndClock)
{
    app();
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
    worker->wait();
    EXPECT_GE(waited, 30);
    EXPECT_NE(workerId, CurrentThreadID());
    EXPECT_GE(TickCount(), before + 30);
    EXPECT_EQ(SleepAlertable(1, true), 0u);
}
