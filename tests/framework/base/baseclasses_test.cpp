/*
 * Tests the base classes for deferred events, timers, progress state and components. The event and
 * timer tests serve the main loop themselves, because the callbacks arrive through it, and record
 * what happened in captured locals. The progress tests need no loop and compare the state before
 * and after a call. The component test looks at log descriptions and at what a child sees while
 * its parent is being destroyed.
 */
#include "framework/base/baseclasses.h"

#include "framework/base/appobjects.h"
#include "framework/base/appwait.h"
#include "support/eventwait.h"
#include "support/qtprinters.h"
#include "support/simserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ExecuteEventThread, RunsOnTheMainThreadWhenItPumps)
{
    ensureCoreApplication();
    QObject sender;
    QObject *seenSender = nullptr;
    Qt::HANDLE seenThread = nullptr;
    int runs = 0;
    // A QPointer turns null when the object is deleted, whereas a plain pointer would be left
    // dangling.
    QPointer<TExecuteEventThread> thread = TExecuteEventThread::Create(
        [&](QObject *s) {
            ++runs;
            seenSender = s;
            seenThread = QThread::currentThreadId();
        },
        &sender, 0);
    EXPECT_EQ(runs, 0) << "the event waits for the main loop";
    // Waits for both conditions, as the event may have run before the object is gone.
    processEventsUntil([&] { return runs > 0 && thread.isNull(); });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seenSender, &sender);
    EXPECT_EQ(seenThread, QThread::currentThreadId());
    EXPECT_TRUE(thread.isNull()) << "the thread object frees itself";
}

TEST(ExecuteEventThread, DelayAndSenderGoneAndWorkerThreadStart)
{
    ensureCoreApplication();
    int order = 0;
    // Each callback takes the next number, so 1 and 2 show which ran first, and 0 means not yet
    // run.
    int delayedAt = 0, immediateAt = 0;
    auto *sender = new QObject;
    // Starts non-null, so the null expected below can only come from the callback.
    QObject *seen = sender;
    TExecuteEventThread::Create(
        [&](QObject *s) {
            delayedAt = ++order;
            seen = s;
        },
        sender, 60);
    TExecuteEventThread::Create([&](QObject *) { immediateAt = ++order; }, nullptr, 0);
    // Deleted while its event still has up to 60 ms to wait. The event must run all the same and
    // be given null in place of the dead sender.
    delete sender;
    processEventsUntil([&] { return delayedAt != 0; });
    EXPECT_EQ(immediateAt, 1);
    EXPECT_EQ(delayedAt, 2);
    EXPECT_EQ(seen, nullptr);

    // Started from a worker thread, the event still runs on the main thread.
    Qt::HANDLE ranOn = nullptr;
    // The worker's function ends right after Create and runs no event loop, so the event due 10 ms
    // later cannot depend on that thread.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        TExecuteEventThread::Create([&](QObject *) { ranOn = QThread::currentThreadId(); }, nullptr,
                                    10);
    }));
    worker->start();
    worker->wait();
    processEventsUntil([&] { return ranOn != nullptr; });
    EXPECT_EQ(ranOn, QThread::currentThreadId());
}

TEST(TimerQZ, TicksAndIntervalZeroMeansStopped)
{
    ensureCoreApplication();
    TTimerQZ timer;
    int ticks = 0;
    timer.OnTimer = [&](QObject *s) {
        EXPECT_EQ(s, &timer);
        ++ticks;
    };
    timer.SetInterval(10);
    processEventsUntil([&] { return ticks >= 3; });
    EXPECT_GE(ticks, 3);

    // Interval and Enabled are separate settings: 0 silences the timer while Enabled stays true.
    // The part after it tries the opposite, a valid interval on a disabled timer.
    timer.SetInterval(0);
    EXPECT_TRUE(timer.Enabled());
    ticks = 0;
    DelayWithMessages(80, 10);
    EXPECT_EQ(ticks, 0);

    timer.SetInterval(10);
    timer.SetEnabled(false);
    DelayWithMessages(60, 10);
    EXPECT_EQ(ticks, 0);
}

TEST(TimerQZ, SetIntervalExAndReset)
{
    ensureCoreApplication();
    struct Case
    {
        bool enabledBefore;
        int value;
        int flags;
        int interval;
        bool enabled;
    };
    // With flags 0 a positive value switches the timer on and 0 switches it off. Flag 2 keeps the
    // former state for a positive value, flag 1 does so for 0. A negative value leaves the
    // interval at the 200 set in the loop, and the timer ends up enabled.
    const Case cases[] = {
        {false, 50, 0, 50, true},  {false, 50, 2, 50, false}, {true, 50, 2, 50, true},
        {true, 0, 0, 0, false},    {true, 0, 1, 0, true},     {false, 0, 1, 0, false},
        {false, -1, 0, 200, true}, {true, -5, 2, 200, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " flags " << c.flags);
        TTimerQZ timer;
        timer.SetInterval(200);
        timer.SetEnabled(c.enabledBefore);
        timer.SetIntervalEx(c.value, c.flags);
        EXPECT_EQ(timer.Interval(), c.interval);
        EXPECT_EQ(timer.Enabled(), c.enabled);
    }

    // A restart pushes the next tick back.
    TTimerQZ timer;
    int ticks = 0;
    timer.OnTimer = [&](QObject *) { ++ticks; };
    timer.SetInterval(150);
    // Uses up 100 of the 150 ms, so without a restart the next tick would come after about 50 ms,
    // far below the limit checked at the end.
    DelayWithMessages(100, 10);
    // Measured from the restart: a slow machine may have let the first tick through already.
    ticks = 0;
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    timer.ResetInterval();
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 150);
    processEventsUntil([&] { return ticks > 0; });
    // A coarse timer may fire up to 5 % early.
    EXPECT_GE(sinceRestart.elapsed(), 142);
}

TEST(ProcessBase, ClearAndStopFlags)
{
    TProcessBase p(nullptr);
    EXPECT_EQ(p.MaxPB(), -1);
    EXPECT_TRUE(p.ProcessingResult());
    EXPECT_EQ(p.ShowProgressOnItem(), 250);
    EXPECT_EQ(p.UserSearchType, tstPosStrCS);

    QObject owner;
    p.ProcessSender = &owner;
    p.SetPosPB(5);
    p.SetMaxPB(9);
    // The blanks around the prefix are removed and a colon with one space is added. A prefix of
    // blanks alone gives an empty string, not a lone colon.
    p.SetProgressPrefixPB(u"  Export  "_s);
    EXPECT_EQ(p.ProgressPrefixPBSpace(), u"Export: "_s);
    p.SetProgressPrefixPB(u"   "_s);
    EXPECT_EQ(p.ProgressPrefixPBSpace(), QString());
    p.UserStr3 = u"x"_s;
    p.UserCnt = 4;
    // Does nothing when called; it only has to be set, so that Clear has something to remove.
    p.OnDisplayInt = [](const QString &) {};
    // Leaves both a stop and a false result behind, so the check after Clear passes only if both
    // were reset.
    p.StopProcessingResultFalse();
    p.Clear();
    EXPECT_EQ(p.PosPB(), 0);
    EXPECT_EQ(p.MaxPB(), -1);
    EXPECT_TRUE(p.ProcessingResultAndNotStopped());
    EXPECT_TRUE(p.UserStr3.isEmpty());
    EXPECT_EQ(p.UserCnt, 0);
    EXPECT_FALSE(p.OnDisplayInt);
    EXPECT_EQ(p.ProcessSender.qobject(), &owner) << "Clear keeps the sender";

    struct Case
    {
        void (TProcessBase::*stop)();
        bool resultBefore;
        bool stopped;
        bool result;
    };
    // The first two rows start with the opposite of the result they set, so a method that left the
    // result alone would fail. The last two expect the false they start with to stay.
    const Case cases[] = {
        {&TProcessBase::StopProcessingResultFalse, true, true, false},
        {&TProcessBase::StopProcessingResultTrue, false, true, true},
        {&TProcessBase::StopProcessingResultLeave, false, true, false},
        {&TProcessBase::StopProcessingResetAndContinue, false, false, false},
    };
    for (const Case &c : cases) {
        TProcessBase q(nullptr);
        q.SetProcessingResult(c.resultBefore);
        // Each case starts out stopped, which gives StopProcessingResetAndContinue a stop to lift.
        q.StopProcessingResultLeave();
        (q.*c.stop)();
        EXPECT_EQ(q.ProcessingStopped(), c.stopped);
        EXPECT_EQ(q.ProcessingResult(), c.result);
        EXPECT_EQ(q.ProcessingResultAndNotStopped(), !c.stopped && c.result);
    }
}

TEST(ProcessBase, LevelPath)
{
    TProcessBaseSub p(nullptr);
    // With no level there is no trailing separator either, even when one is asked for.
    EXPECT_EQ(p.GetCurrentLevelPath(u"\\", true), QString());
    // Removing from an empty path must change nothing: the two levels added next have to give a
    // count of exactly 2.
    p.DeleteLastLevelPath();
    p.AddLevelPath(u"a"_s);
    p.AddLevelPath(u"b"_s);
    EXPECT_EQ(p.CurrentLevel(), 2);
    EXPECT_EQ(p.GetCurrentLevelPath(u"\\", false), u"a\\b"_s);
    EXPECT_EQ(p.GetCurrentLevelPath(u"\\", true), u"a\\b\\"_s);
    p.DeleteLastLevelPath();
    EXPECT_EQ(p.GetCurrentLevelPath(u"/", true), u"a/"_s);
    // Gives the progress values something to lose, so that Clear is seen to reset them together
    // with the levels.
    p.SetMaxPB(3);
    p.Clear();
    EXPECT_EQ(p.CurrentLevel(), 0);
    EXPECT_EQ(p.MaxPB(), -1);
}

TEST(ProcessBase, ProgressAbortFromInt)
{
    EXPECT_EQ(IntToProgressAbort(0), paNoChange);
    EXPECT_EQ(IntToProgressAbort(1), paEnabled);
    EXPECT_EQ(IntToProgressAbort(2), paDisabled);
    // Numbers outside 0 to 2, on either side, fall back to paNoChange.
    EXPECT_EQ(IntToProgressAbort(7), paNoChange);
    EXPECT_EQ(IntToProgressAbort(-1), paNoChange);
}

TEST(ComponentQZ, LogDescriptionAndDestroyingState)
{
    struct Described : TComponentQZ
    {
        using TComponentQZ::TComponentQZ;
        // LogDescription() has to go through this virtual method, or the override would not show.
        QString GetLogDescription() const override { return u"custom"_s; }
    };
    QObject owner;
    // Not deleted here: the owner is its Qt parent and deletes it when the test ends.
    auto *component = new TComponentQZErrLink(nullptr, &owner);
    component->SetLogDescription(u"desc"_s);
    EXPECT_EQ(component->LogDescription(), u"desc"_s);
    EXPECT_EQ(component->parent(), &owner);
    Described described;
    EXPECT_EQ(described.LogDescription(), u"custom"_s);

    // While a component is destroyed, its children see it as not alive.
    bool ownerAliveSeen = true;
    // Deleting the parent deletes the child from within the parent's destructor, and the child
    // then emits destroyed. The flag starts as true, so a false at the end also proves that the
    // lambda ran.
    auto *parent = new TComponentQZ;
    auto *child = new QObject(parent);
    QObject::connect(child, &QObject::destroyed,
                     [&] { ownerAliveSeen = IsObjectAlive(static_cast<QObject *>(parent)); });
    EXPECT_TRUE(IsObjectAlive(static_cast<QObject *>(parent)));
    delete parent;
    EXPECT_FALSE(ownerAliveSeen);
}
