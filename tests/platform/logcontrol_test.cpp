// The log-control channel: a listener in a scratch runtime folder and the sending side.
#include "platform/logcontrol.h"

#include "support/eventwait.h"
#include "support/peerwait.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The members are built in the order declared and destroyed in reverse: the scratch folder exists
// before XDG_RUNTIME_DIR points at it, the variable is set before the listener is made, and the
// listener goes before the list its callback appends to.
class LogControl : public ::testing::Test
{
protected:
    ScratchDir dir;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", QFile::encodeName(dir.path())};
    QList<std::pair<int, int>> received;
    LogControlListener listener{u"Prog"_s, [this](int w, int l) { received.append({w, l}); }};
};

} // namespace

TEST_F(LogControl, SenderFindsAndReachesTheListener)
{
    ASSERT_TRUE(listener.isListening());
    const QString expected = dir.filePath(u"qzmsg-Prog-%1.sock"_s.arg(::getpid()));
    EXPECT_EQ(listener.socketName(), expected);
    EXPECT_EQ(logControlSockets(::getpid()), QStringList{expected});
    // The lookup is by process id, so a neighbouring id must not pick up this process's socket.
    EXPECT_TRUE(logControlSockets(::getpid() + 1).isEmpty());

    // The sender blocks, so it runs before the listener's loop takes the line.
    EXPECT_TRUE(sendLogControl(expected, 5, -7, kPeerStartLimitMs));
    EXPECT_TRUE(processEventsUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, (QList<std::pair<int, int>>{{5, -7}}));
    // Nothing listens at this name, so the send has to report failure.
    EXPECT_FALSE(sendLogControl(dir.filePath(u"qzmsg-None-1.sock"_s), 1, 2, 2000));
}

TEST_F(LogControl, OnlyWellFormedLinesCount)
{
    QLocalSocket socket;
    socket.connectToServer(listener.socketName());
    ASSERT_TRUE(socket.waitForConnected(kPeerStartLimitMs));
    // Three of the eight lines count: two numbers around one comma, with spaces allowed, as " 4 ,
    // 12345 " gives {4, 12345}. A lone number, three numbers, a non-number and a bare comma give
    // nothing. The good "257,0" stands last, so once three pairs are in, the bad lines before it
    // have been read too.
    socket.write("1,775\n nonsense\n2\n3,4,5\n x,1\n 4 , 12345 \n,\n257,0\n");
    socket.flush();
    const QList<std::pair<int, int>> expected{{1, 775}, {4, 12345}, {257, 0}};
    EXPECT_TRUE(processEventsUntil([&] { return received.size() >= 3; }));
    EXPECT_EQ(received, expected);
}

// A peer that never ends a line is dropped; the listener still serves others.
TEST_F(LogControl, EndlessLineDropsTheConnection)
{
    QLocalSocket socket;
    socket.connectToServer(listener.socketName());
    ASSERT_TRUE(socket.waitForConnected(kPeerStartLimitMs));
    // A hundred digits and no newline: the listener must give up on the line by its length, since
    // no end ever comes.
    socket.write(QByteArray(100, '1'));
    socket.flush();
    EXPECT_TRUE(
        processEventsUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(sendLogControl(listener.socketName(), 3, 1, kPeerStartLimitMs));
    EXPECT_TRUE(processEventsUntil([&] { return !received.isEmpty(); }));
}

int main(int argc, char **argv)
{
    // The sockets' events need an application object, and it keeps a reference to argc, which
    // therefore has to outlive it.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
