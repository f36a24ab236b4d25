// Running things as an unlucky user meets them: as an unprivileged user (root writes
// everywhere, whatever the modes say) and under a file-size limit, where a write past the limit
// fails with EFBIG because SIGXFSZ is ignored.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <sys/types.h>

// The user without rights of its own ("nobody").
constexpr uid_t kUnprivilegedUser = 65534;

// The program (setpriv) and arguments that run Program with Args as that user, without
// supplementary groups. Only root may switch users.
struct UnprivilegedCommand
{
    QString program;
    QStringList args;
};
UnprivilegedCommand unprivilegedCommand(const QString &Program, const QStringList &Args);

// For a child about to run a program (QProcess::setChildProcessModifier): files may grow to
// Limit bytes, and a write past it fails with EFBIG, as SIGXFSZ is ignored unless KeepSignal.
// Async-signal-safe; False when the limit could not be set.
bool limitFileSizeInChild(int64_t Limit, bool KeepSignal = false);
// The same for descriptors: the process may have Limit open at once (prlimit --nofile), an open
// beyond them fails with EMFILE. Descriptors inherited without close-on-exec, but for standard
// input, output and error, are closed first.
bool limitDescriptorsInChild(int Limit);

struct ChildLimits
{
    bool unprivileged = false; // as uid (and its group) when the test runs as root
    uid_t uid = kUnprivilegedUser;
    int64_t fileSizeLimit = -1; // RLIMIT_FSIZE with SIGXFSZ ignored; -1 for none
    // Opens that succeed before one fails with EMFILE (every other descriptor the limit allows is
    // held open); -1 for no limit.
    int descriptorsLeft = -1;
};
// Runs Work in a forked child with the limits and answers its result (0..255), or -1 when the
// child could not be made or did not end normally.
int runInChild(const std::function<int()> &Work, ChildLimits Limits);
// The same without waiting: the child's process id (-1 when it could not be made), for
// waitForChild. A child forked while another thread of the process allocates may inherit the
// allocator's lock held and hang (so under AddressSanitizer): children are started from one
// thread while no other runs.
pid_t startInChild(const std::function<int()> &Work, ChildLimits Limits);
// The result of a child of startInChild (0..255), or -1 when it did not end normally.
int waitForChild(pid_t Child);

// A process id that no process has: a child that has ended and been waited for.
pid_t goneProcessId();

// Whether Uid, without supplementary groups, may access Path as Mode (access(2)) says.
bool userMayAccess(uid_t Uid, const QString &Path, int Mode);
bool userMayAccess(uid_t Uid, const char *Path, int Mode);
