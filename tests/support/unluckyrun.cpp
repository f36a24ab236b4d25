/*
 * Runs work in forked children with fewer rights and tighter limits, so that a test meets failures
 * that root would not. startInChild forks, drops the user, then sets the file-size and descriptor
 * limits, and leaves through _exit with the work's result. waitForChild turns the wait status back
 * into that number, and runInChild joins the two.
 */
#include "unluckyrun.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

UnprivilegedCommand unprivilegedCommand(const QString &Program, const QStringList &Args)
{
    const QString id = QString::number(kUnprivilegedUser);
    return {u"setpriv"_s,
            QStringList{u"--reuid="_s + id, u"--regid="_s + id, u"--clear-groups"_s, Program} +
                Args};
}

bool limitFileSizeInChild(int64_t Limit, bool KeepSignal)
{
    ::signal(SIGXFSZ, KeepSignal ? SIG_DFL : SIG_IGN);
    const rlimit limit{rlim_t(Limit), rlim_t(Limit)};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool limitDescriptorsInChild(int Limit)
{
    // What the test's own starter left open would count against the limit: only standard input,
    // output and error go on (the others close at the exec anyway).
    rlimit now{};
    // The cap bounds the loop when the limit is huge or RLIM_INFINITY, which would not fit an int.
    const int last =
        ::getrlimit(RLIMIT_NOFILE, &now) == 0 && now.rlim_cur < 65536 ? int(now.rlim_cur) : 65536;
    for (int fd = 3; fd < last; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
            ::close(fd);
    }
    const rlimit limit{rlim_t(Limit), rlim_t(Limit)};
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

namespace {

// Holds every descriptor a low limit allows but Left.
bool leaveDescriptors(int Left)
{
    // With only descriptors 0 to 2 open, 253 opens succeed before EMFILE; for Left 2 the last two
    // are closed again, so two later opens succeed and the third fails.
    constexpr int kLimit = 256;
    if (!limitDescriptorsInChild(kLimit))
        return false;
    int held[kLimit];
    int count = 0;
    for (int fd; count < kLimit && (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        held[count++] = fd;
    if (count == kLimit || errno != EMFILE || count < Left)
        return false;
    while (Left-- > 0)
        ::close(held[--count]);
    return true;
}

} // namespace

pid_t startInChild(const std::function<int()> &Work, ChildLimits Limits)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // Groups and group id go before the user id: after setuid the process no longer has the
        // right to change them.
        if (Limits.unprivileged && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(Limits.uid) != 0 ||
             ::setuid(Limits.uid) != 0))
            ::_exit(255);
        if (Limits.fileSizeLimit >= 0 && !limitFileSizeInChild(Limits.fileSizeLimit))
            ::_exit(255);
        if (Limits.descriptorsLeft >= 0 && !leaveDescriptors(Limits.descriptorsLeft))
            ::_exit(255);
        ::_exit(Work() & 0xFF);
    }
    return child;
}

int waitForChild(pid_t Child)
{
    if (Child < 0)
        return -1;
    int status = 0;
    // A signal may interrupt the wait, which is then repeated; other errors give -1.
    while (::waitpid(Child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runInChild(const std::function<int()> &Work, ChildLimits Limits)
{
    return waitForChild(startInChild(Work, Limits));
}

pid_t goneProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

bool userMayAccess(uid_t Uid, const QString &Path, int Mode)
{
    return userMayAccess(Uid, QFile::encodeName(Path).constData(), Mode);
}

bool userMayAccess(uid_t Uid, const char *Path, int Mode)
{
    // access checks the real user id, hence the child that switches to Uid. Whatever result is not
    // 0, a failed setup included, counts as no access.
    return runInChild([&] { return ::access(Path, Mode) == 0 ? 0 : 1; },
                      {.unprivileged = true, .uid = Uid}) == 0;
}
