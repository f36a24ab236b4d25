#include "platform/systemevents.h"

#include "support/eventwait.h"
#include "support/scratchdir.h"
#include "support/simserver.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

std::atomic<int> arrivals{0};
void countArrival()
{
    ++arrivals;
}

void (*handlerOf(int Signal))(int)
{
    struct sigaction action
    {
    };
    ::sigaction(Signal, nullptr, &action);
    return action.sa_handler;
}

// The answer of socketPeerIsSameUser for a peer that connects as uid (uid -1: as we are); a
// failure when the peer ends without connecting.
bool sameUserFor(const QString &folder, uid_t uid)
{
    const QByteArray path = (folder + QStringLiteral("/peer.sock")).toLocal8Bit();
    ::unlink(path.constData());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::chmod(path.constData(), 0777);
    EXPECT_EQ(::listen(server, 1), 0);
    // The pipe's end closes when the peer ends: a peer that could not connect is not waited for.
    int ended[2];
    EXPECT_EQ(::pipe(ended), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ended[0]);
        if (uid != uid_t(-1) && ::setuid(uid) != 0)
            ::_exit(2);
        const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool ok =
            ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(client, &byte, 1);
        ::_exit(ok ? 0 : 1);
    }
    ::close(ended[1]);
    pollfd waits[] = {{server, POLLIN, 0}, {ended[0], POLLIN, 0}};
    while (::poll(waits, 2, -1) < 0 && errno == EINTR) {
    }
    bool same = false;
    if (waits[0].revents & POLLIN) {
        const int connection = ::accept(server, nullptr, nullptr);
        same = socketPeerIsSameUser(connection);
        ::close(connection);
    }
    ::close(server);
    ::close(ended[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the peer as uid " << int(uid) << " could not connect (status " << status << ")";
    return same;
}

} // namespace

TEST(SystemEvents, OnlyTheSameUserCountsAsPeer)
{
    ScratchDir dir;
    ::chmod(dir.path().toLocal8Bit().constData(), 0777);
    EXPECT_TRUE(sameUserFor(dir.path(), uid_t(-1)));
    if (::geteuid() != 0)
        GTEST_SKIP() << "connecting as another user needs root";
    EXPECT_FALSE(sameUserFor(dir.path(), 65534));
}

// Each stop signal reaches the handler's hook at once and the routine through the event loop;
// the first one is kept, and the dispositions come back when the watcher ends.
TEST(SystemEvents, StopSignalsReachTheWatcher)
{
    ensureCoreApplication();
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const auto before = handlerOf(signal);
        arrivals = 0;
        int calls = 0;
        {
            TermSignalWatcher watcher([&calls] { ++calls; }, countArrival);
            ASSERT_TRUE(watcher.isActive());
            EXPECT_EQ(watcher.receivedSignal(), 0);
            ASSERT_EQ(::kill(::getpid(), signal), 0);
            EXPECT_EQ(arrivals, 1);
            EXPECT_TRUE(processEventsUntil([&calls] { return calls == 1; }));
            EXPECT_EQ(watcher.receivedSignal(), signal);
            ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
            EXPECT_TRUE(processEventsUntil([&calls] { return calls == 2; }));
            EXPECT_EQ(watcher.receivedSignal(), signal);
        }
        EXPECT_EQ(handlerOf(signal), before);
    }
}

// Signals caught before the watcher serves them (before the application's event loop) reach
// its routine once it does.
TEST(SystemEvents, StopSignalsCaughtBeforeServingReachTheRoutineLater)
{
    ensureCoreApplication();
    arrivals = 0;
    int calls = 0;
    TermSignalWatcher watcher({}, countArrival);
    ASSERT_TRUE(watcher.isActive());
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(watcher.receivedSignal(), SIGTERM);
    watcher.serve([&calls] { ++calls; });
    EXPECT_TRUE(processEventsUntil([&calls] { return calls == 1; }));
}

// Ctrl+C again ends a process whose stop is under way; a Ctrl+C after SIGTERM or a hang-up is
// the first one, and a second hang-up (the terminal and the shell both send one) ends nothing.
TEST(SystemEventsDeathTest, SecondInterruptEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TermSignalWatcher watcher([] {});
            ::kill(::getpid(), SIGINT);
            ::kill(::getpid(), SIGINT);
            ::_exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
    for (const int first : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(first);
        EXPECT_EXIT(
            {
                TermSignalWatcher watcher([] {});
                ::kill(::getpid(), first);
                ::kill(::getpid(), SIGINT);
                ::_exit(watcher.receivedSignal() == first ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
        EXPECT_EXIT(
            {
                TermSignalWatcher watcher([] {});
                ::kill(::getpid(), first);
                ::kill(::getpid(), SIGINT);
                ::kill(::getpid(), SIGINT);
                ::_exit(0);
            },
            ::testing::KilledBySignal(SIGINT), "");
    }
    EXPECT_EXIT(
        {
            TermSignalWatcher watcher([] {});
            ::kill(::getpid(), SIGHUP);
            ::kill(::getpid(), SIGHUP);
            ::kill(::getpid(), SIGTERM);
            ::_exit(watcher.receivedSignal() == SIGHUP ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A hang-up or Ctrl+C that the starter ignores (nohup, a background job) does not stop the run;
// SIGTERM still does.
TEST(SystemEventsDeathTest, IgnoredInterruptAndHangUpStayIgnored)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::signal(SIGINT, SIG_IGN);
            ::signal(SIGHUP, SIG_IGN);
            int code = 0;
            {
                TermSignalWatcher watcher([] {});
                ::kill(::getpid(), SIGHUP);
                ::kill(::getpid(), SIGINT);
                ::kill(::getpid(), SIGINT);
                if (watcher.receivedSignal() != 0)
                    code = 1;
                ::kill(::getpid(), SIGTERM);
                if (watcher.receivedSignal() != SIGTERM)
                    code = 2;
            }
            if (handlerOf(SIGHUP) != SIG_IGN || handlerOf(SIGINT) != SIG_IGN)
                code = 3;
            ::_exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}
