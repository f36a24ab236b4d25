// The login manager's signals and delay lock, against python-dbusmock's logind on a private bus.
#include "platform/logindsession.h"

#include "support/eventwait.h"
#include "support/logindmock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

TEST(LogindSession, SignalsReachTheHandlersAndTheLockHoldsUntilReleased)
{
    LogindMock logind;
    ASSERT_TRUE(logind.isRunning()) << logind.error().toStdString();
    QStringList events;
    // The handlers append to events by reference, so the list is declared before the session and
    // outlives it.
    LogindSession::Handlers handlers;
    handlers.onSleep = [&](bool start) { events.append(u"sleep %1"_s.arg(start)); };
    handlers.onShutdown = [&](bool start) { events.append(u"shutdown %1"_s.arg(start)); };
    LogindSession session(handlers, u"Prog"_s, u"Ukončení aplikace"_s, logind.address());
    ASSERT_TRUE(session.isWatching());
    ASSERT_TRUE(session.holdsShutdownDelay());
    // The entry reads what, who, why and mode; the reason with accented letters shows that text
    // beyond ASCII crosses the bus unchanged.
    EXPECT_EQ(logind.inhibitors(), QStringList{u"shutdown Prog Ukončení aplikace delay"_s});

    ASSERT_TRUE(logind.emitPrepareForSleep(true));
    ASSERT_TRUE(logind.emitPrepareForSleep(false));
    ASSERT_TRUE(logind.emitPrepareForShutdown(true));
    // The signals arrive over the bus and reach the handlers while events are processed, so the
    // test waits for all three before it compares their order.
    EXPECT_TRUE(processEventsUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(events, (QStringList{u"sleep 1"_s, u"sleep 0"_s, u"shutdown 1"_s}));

    session.releaseShutdownDelay();
    EXPECT_FALSE(session.holdsShutdownDelay());
    // The session's own answer changes at once, but the mock is another process and drops its
    // entry a little later, hence the wait.
    EXPECT_TRUE(processEventsUntil([&] { return logind.inhibitors().isEmpty(); }));
}

TEST(LogindSession, NoBusNoWatch)
{
    // No bus listens at this address: the session must still construct, with empty handlers, and
    // report neither a watch nor a lock.
    LogindSession session({}, u"Prog"_s, u"why"_s, u"unix:path=/nonexistent/tessmar-bus"_s);
    EXPECT_FALSE(session.isWatching());
    EXPECT_FALSE(session.holdsShutdownDelay());
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
