/*
 * Drives a form that takes in log settings, power events, shutdown requests and clock changes.
 * Some tests call its methods directly and see the effect at once; others use a local socket,
 * SIGTERM, D-Bus signals or the system clock and must run the event loop until the state changes.
 * The terminate flags and the log are shared by the process, so the fixture resets the flags and
 * hooks the log around each test.
 */
#include "framework/base/windowsmsgfrm.h"

#include "framework/base/appidentity.h"
#include "framework/base/appwait.h"
#include "framework/base/log.h"
#include "framework/base/logengine.h"

#include "support/eventwait.h"
#include "support/logindmock.h"
#include "support/peerwait.h"

#include <QCoreApplication>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <functional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class WindowsMsgFrmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetAppTerminateFlags();
        GlobalLog().OnRawLog = [this](ObjectRef, uint8_t, bool, bool, int32_t, const QString &,
                                      const QString &What) { lines.append(What); };
    }
    void TearDown() override
    {
        // The hook captured this fixture; left in place, the next logged line would append to a
        // destroyed list.
        GlobalLog().OnRawLog = nullptr;
        ResetAppTerminateFlags();
        SetWindowsShuttingDownFlag(false);
    }
    QStringList lines;
};

} // namespace

TEST_F(WindowsMsgFrmTest, LogControlArrivesThroughTheUsersSocket)
{
    TQZWindowsMsgFrm frm;
    const QString name = frm.LogControlSocketName();
    ASSERT_FALSE(name.isEmpty());
    // The log outlives this test, so both settings are kept here and put back at the end.
    const uint8_t level = GlobalLog().LogToFileLevel();
    const int32_t cache = GlobalLog().LogCacheSize();
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(kPeerStartLimitMs));
    // Code 1 sets the file level and code 4 the cache size; the last line has no such form and
    // must do no harm. Waiting for the cache size is enough, as the level was sent before it.
    socket.write("1,775\n4,12345\nnonsense\n");
    socket.flush();
    // 775 = 0x307: only the low byte counts.
    EXPECT_TRUE(processEventsUntil([] { return GlobalLog().LogCacheSize() == 12345; }));
    EXPECT_EQ(GlobalLog().LogToFileLevel(), 7);
    GlobalLog().SetLogToFileLevel(level);
    frm.LogControlMessage(4, cache);
}

TEST_F(WindowsMsgFrmTest, SleepSuppressesTimeChangeReports)
{
    TQZWindowsMsgFrm frm;
    int powerCalls = 0;
    // With no handler set the answer is 1; further down the handler's 7 takes its place.
    EXPECT_EQ(frm.PowerBroadcast(4), 1);
    EXPECT_TRUE(frm.ApplicationInSleepMode());
    // TDateTime counts days, so this makes the clock seem to have jumped by a whole day.
    frm.LastKnownTime = Now() - 1;
    frm.TimeChange();
    EXPECT_TRUE(lines.filter(u"Čas byl změněn"_s).isEmpty());

    frm.OnPowerStateChange = [&](int) {
        ++powerCalls;
        return 7;
    };
    EXPECT_EQ(frm.PowerBroadcast(18), 7);
    EXPECT_FALSE(frm.ApplicationInSleepMode());
    EXPECT_EQ(powerCalls, 1);
    EXPECT_TRUE(lines.contains(u"Přechod do úsporného režimu 4"_s));
    EXPECT_TRUE(lines.contains(u"Počítač se probudil 18"_s));

    // Two changes within 100 ms give one line.
    int timeCalls = 0;
    frm.OnTimeChange = [&] { ++timeCalls; };
    frm.LastKnownTime = Now() - 1;
    frm.TimeChange();
    // Set back again so that the second call also sees a large jump; only the short time since the
    // first report can hold it back.
    frm.LastKnownTime = Now() - 1;
    frm.TimeChange();
    EXPECT_EQ(lines.filter(u"Čas byl změněn na "_s).size(), 1);
    EXPECT_EQ(timeCalls, 1);
}

TEST_F(WindowsMsgFrmTest, ShutdownRaisesTheTerminateRequestOnce)
{
    TQZWindowsMsgFrm frm;
    EXPECT_EQ(frm.QueryEndSession(), 0);
    EXPECT_TRUE(frm.WindowsShuttingDownInt());
    EXPECT_TRUE(IsAppTerminating());
    // A repeated request gives the same answer but must not log its line again.
    EXPECT_EQ(frm.QueryEndSession(), 0);
    EXPECT_EQ(lines.filter(u"Systém Windows žádá vypnutí"_s).size(), 1);
}

TEST_F(WindowsMsgFrmTest, TerminationSignalEndsTheSession)
{
    TQZWindowsMsgFrm frm;
    // Without the form's handler the default action of SIGTERM would end the test program here.
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    EXPECT_TRUE(processEventsUntil([&] { return frm.WindowsShuttingDownInt(); }));
    EXPECT_TRUE(IsAppTerminating());
}

// The login manager's signals, from python-dbusmock's logind on a bus of our own.
TEST_F(WindowsMsgFrmTest, LogindSignalsSuspendAndResume)
{
    LogindMock logind;
    ASSERT_TRUE(logind.isRunning()) << logind.error().toStdString();
    // The address leads the form to the mock's bus, so the machine's own login manager plays no
    // part.
    TQZWindowsMsgFrm frm(nullptr, logind.address());
    ASSERT_TRUE(frm.WatchesLogind());
    // The signal carries true before the sleep and false after the wake-up.
    ASSERT_TRUE(logind.emitPrepareForSleep(true));
    EXPECT_TRUE(processEventsUntil([&] { return frm.ApplicationInSleepMode(); }));
    ASSERT_TRUE(logind.emitPrepareForSleep(false));
    EXPECT_TRUE(processEventsUntil([&] { return !frm.ApplicationInSleepMode(); }));
    ASSERT_TRUE(logind.emitPrepareForShutdown(true));
    EXPECT_TRUE(processEventsUntil([&] { return frm.WindowsShuttingDownInt(); }));
}

// Setting the clock to the time it shows changes nothing but reports the change.
TEST_F(WindowsMsgFrmTest, ClockSetIsNoticed)
{
    TQZWindowsMsgFrm frm;
    int changes = 0;
    frm.OnTimeChange = [&] { ++changes; };
    // The clock is set to almost the same time, so the difference that counts as a change comes
    // from this value.
    frm.LastKnownTime = Now() - 1;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (::clock_settime(CLOCK_REALTIME, &now) != 0)
        GTEST_SKIP() << "setting the clock needs CAP_SYS_TIME";
    EXPECT_TRUE(processEventsUntil([&] { return changes == 1; }));
}

int main(int argc, char **argv)
{
    // Sockets and the event loop need the application object, so it is made before the tests run
    // and outlives them.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
