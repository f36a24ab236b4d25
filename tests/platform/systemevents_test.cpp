#include "platform/systemevents.h"

#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace {

// The answer of socketPeerIsSameUser for a peer that connects as uid (uid -1: as we are).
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
    const pid_t child = ::fork();
    if (child == 0) {
        if (uid != uid_t(-1) && ::setuid(uid) != 0)
            ::_exit(2);
        const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool ok =
            ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(client, &byte, 1);
        ::_exit(ok ? 0 : 1);
    }
    const int connection = ::accept(server, nullptr, nullptr);
    const bool same = socketPeerIsSameUser(connection);
    ::close(connection);
    ::close(server);
    int status = 0;
    ::waitpid(child, &status, 0);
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
