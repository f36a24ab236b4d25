#include "platform/processes.h"

#include "platform/processimage.h"

#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

struct StatLine
{
    char state = 0;
    int64_t parentPid = 0;
    int64_t group = 0;
    QString comm;
    bool valid = false;
};

// "pid (comm) state ppid ..."; comm may itself hold blanks and parentheses. Not valid, with
// errno, when the process's file cannot be read (ENOENT: the process is gone, or no /proc).
StatLine readStat(int64_t pid, int ProcFd = AT_FDCWD)
{
    StatLine line;
    const QByteArray name =
        (ProcFd == AT_FDCWD ? "/proc/" : "") + QByteArray::number(qlonglong(pid)) + "/stat";
    const int fd = ::openat(ProcFd, name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return line;
    char buffer[1024];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    const int saved = errno;
    ::close(fd);
    errno = saved;
    if (n <= 0)
        return line;
    const QByteArray text(buffer, n);
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.lastIndexOf(')');
    if (open < 0 || close < open || close + 4 > text.size())
        return line;
    line.comm = QString::fromUtf8(text.mid(open + 1, close - open - 1));
    const QList<QByteArray> rest = text.mid(close + 2).split(' ');
    if (rest.size() < 3 || rest[0].isEmpty())
        return line;
    line.state = rest[0][0];
    line.parentPid = rest[1].toLongLong();
    line.group = rest[2].toLongLong();
    line.valid = true;
    return line;
}

bool hasEnded(const StatLine &line)
{
    return !line.valid || line.state == 'Z' || line.state == 'X';
}

// A process whose file could not be read for these has gone, or is hidden from us (hidepid).
bool goneOrHidden(int Error)
{
    return Error == ENOENT || Error == ESRCH || Error == EACCES || Error == EPERM;
}

// Visit (pid, stat line) for each process of /proc that has not ended, until it answers true;
// whether one did. Error gets 0, or why the processes could not be seen (ENOENT where /proc is
// not the process file system).
template <typename Visit> bool anyLiveProcess(Visit visit, int &Error)
{
    Error = 0;
    const int fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    struct statfs fs;
    if (error == 0 && ::fstatfs(fd, &fs) != 0)
        error = errno;
    else if (error == 0 && fs.f_type != PROC_SUPER_MAGIC)
        error = ENOENT;
    DIR *dir = error == 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        Error = error != 0 ? error : errno;
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool found = false;
    while (!found) {
        errno = 0;
        const dirent *e = ::readdir(dir);
        if (!e) {
            Error = errno;
            break;
        }
        bool ok = false;
        const int64_t pid = QByteArray(e->d_name).toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        const StatLine stat = readStat(pid, ::dirfd(dir));
        if (!stat.valid && !goneOrHidden(errno)) {
            Error = errno;
            break;
        }
        found = !hasEnded(stat) && visit(pid, stat);
    }
    ::closedir(dir);
    return found;
}

QString exeNameOf(int64_t pid, const QString &comm)
{
    const QString target = processImagePath(pid);
    if (!target.isEmpty())
        return QFileInfo(target).fileName();
    // Another user's process: the program as it was called.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QByteArray argv0 = cmdline.readAll().split('\0').value(0);
        if (!argv0.isEmpty())
            return QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
    }
    return comm;
}

} // namespace

QList<ProcessEntry> processSnapshot(int *Error)
{
    QList<ProcessEntry> list;
    int error = 0;
    (void)anyLiveProcess(
        [&list](int64_t pid, const StatLine &stat) {
            list.append({pid, stat.parentPid, exeNameOf(pid, stat.comm)});
            return false;
        },
        error);
    if (Error)
        *Error = error;
    std::sort(list.begin(), list.end(),
              [](const ProcessEntry &a, const ProcessEntry &b) { return a.pid < b.pid; });
    return list;
}

int64_t parentProcessId(int64_t pid)
{
    if (pid <= 0)
        return 0;
    const StatLine stat = readStat(pid);
    return stat.valid ? stat.parentPid : 0;
}

bool processAlive(int64_t pid)
{
    if (pid <= 0)
        return false;
    const StatLine stat = readStat(pid);
    // Without its stat (no /proc, or one that hides other users' processes) the signal check
    // says whether the process is there; one that has ended but is not collected counts.
    if (!stat.valid)
        return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
    return !hasEnded(stat);
}

int killProcess(int64_t pid)
{
    if (pid <= 0)
        return EINVAL;
    // An ended child that nobody has collected yet still takes signals; it is gone all the same.
    const StatLine stat = readStat(pid);
    if (stat.valid && hasEnded(stat))
        return ESRCH;
    return ::kill(pid_t(pid), SIGKILL) == 0 ? 0 : errno;
}

int terminateProcess(int64_t pid)
{
    if (pid <= 0)
        return EINVAL;
    return ::kill(pid_t(pid), SIGTERM) == 0 ? 0 : errno;
}

int64_t currentProcessId()
{
    return ::getpid();
}

QStringList splitWindowsCommandLine(QStringView text)
{
    QStringList args;
    QString current;
    bool inArg = false;
    bool quoted = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\\') {
            qsizetype count = 0;
            while (i < n && text[i] == u'\\') {
                ++count;
                ++i;
            }
            inArg = true;
            if (i < n && text[i] == u'"') {
                current.append(QString(count / 2, u'\\'));
                if (count % 2) {
                    current.append(u'"');
                    continue;
                }
                --i; // the quote acts on the next round
                continue;
            }
            current.append(QString(count, u'\\'));
            --i;
            continue;
        }
        if (c == u'"') {
            inArg = true;
            if (quoted && i + 1 < n && text[i + 1] == u'"') {
                current.append(u'"');
                ++i;
                continue;
            }
            quoted = !quoted;
            continue;
        }
        if ((c == u' ' || c == u'\t') && !quoted) {
            if (inArg)
                args.append(current);
            current.clear();
            inArg = false;
            continue;
        }
        inArg = true;
        current.append(c);
    }
    if (inArg)
        args.append(current);
    return args;
}

namespace {
std::atomic<uint64_t> spawnCounter{0};

// The signals at their default action and the signal mask when this program was started, taken
// before main() runs, so before the program ignores SIGXFSZ and before Qt ignores SIGPIPE (once
// it writes to a child). A child gets them back: those changes were made for this program's own
// sake, while a signal that our starter ignored (nohup) stays ignored.
struct StartSignals
{
    sigset_t atDefault;
    sigset_t mask;
};

StartSignals takeStartSignals()
{
    StartSignals s{};
    sigemptyset(&s.atDefault);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action
        {
        };
        if (sig != SIGKILL && sig != SIGSTOP && ::sigaction(sig, nullptr, &action) == 0 &&
            !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL)
            sigaddset(&s.atDefault, sig);
    }
    ::pthread_sigmask(SIG_SETMASK, nullptr, &s.mask);
    return s;
}

const StartSignals startSignals = takeStartSignals();

// In a child between fork and exec: async-signal-safe.
void restoreStartSignals()
{
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&startSignals.atDefault, sig) == 1)
            (void)::signal(sig, SIG_DFL);
    }
    (void)::sigprocmask(SIG_SETMASK, &startSignals.mask, nullptr);
}

// In a child between fork and exec: the child gets SIGKILL when the thread that started it
// ends, so with this process however it ends. A parent that ended before the request was
// made is seen by the child's new parent id. False when the child is to give up.
bool endWithParent(pid_t parent)
{
    return ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent;
}

// Exit codes of collected children until someone takes them; bounded, the oldest go first.
// Never destroyed: a child that this process does not wait for may end while it exits, and
// its reaper thread still keeps the code.
constexpr qsizetype kKeptExitCodes = 1024;
struct ExitCodes
{
    std::mutex lock;
    std::condition_variable kept;
    QList<QPair<int64_t, int>> codes;
};

ExitCodes &exitCodes()
{
    static ExitCodes *store = new ExitCodes;
    return *store;
}

// Status -1: the child was collected by someone else (its code is not known: 0).
void keepExitCode(int64_t pid, int status)
{
    const int code = status == -1          ? 0
                     : WIFEXITED(status)   ? WEXITSTATUS(status)
                     : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                           : -1;
    ExitCodes &store = exitCodes();
    {
        const std::lock_guard<std::mutex> guard(store.lock);
        if (store.codes.size() >= kKeptExitCodes)
            store.codes.removeFirst();
        store.codes.append({pid, code});
    }
    store.kept.notify_all();
}

qsizetype exitCodeIndex(const QList<QPair<int64_t, int>> &Codes, int64_t pid)
{
    for (qsizetype i = Codes.size() - 1; i >= 0; --i) {
        if (Codes[i].first == pid)
            return i;
    }
    return -1;
}

// The environment of this process with the extra "NAME=value" items put in.
QList<QByteArray> childEnvironment(const QStringList &extra)
{
    QList<QByteArray> env;
    for (char **e = environ; e && *e; ++e)
        env.append(QByteArray(*e));
    for (const QString &item : extra) {
        const QByteArray bytes = item.toLocal8Bit();
        const qsizetype eq = bytes.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray prefix = bytes.left(eq + 1);
        env.removeIf([&prefix](const QByteArray &e) { return e.startsWith(prefix); });
        env.append(bytes);
    }
    return env;
}
} // namespace

bool takeSpawnedExitCode(int64_t pid, int &code)
{
    ExitCodes &store = exitCodes();
    const std::lock_guard<std::mutex> guard(store.lock);
    const qsizetype at = exitCodeIndex(store.codes, pid);
    if (at < 0)
        return false;
    code = store.codes[at].second;
    store.codes.removeAt(at);
    return true;
}

int waitSpawnedExitCode(int64_t pid)
{
    ExitCodes &store = exitCodes();
    std::unique_lock<std::mutex> guard(store.lock);
    qsizetype at = -1;
    store.kept.wait(guard, [&] { return (at = exitCodeIndex(store.codes, pid)) >= 0; });
    const int code = store.codes[at].second;
    store.codes.removeAt(at);
    return code;
}

namespace {

bool spawnedCollected(int64_t pid)
{
    ExitCodes &store = exitCodes();
    const std::lock_guard<std::mutex> guard(store.lock);
    return exitCodeIndex(store.codes, pid) >= 0;
}

// A process of the group that has not ended (zombies that nobody reaps yet do not count).
bool groupRuns(int64_t group)
{
    if (::kill(-pid_t(group), 0) != 0 && errno == ESRCH)
        return false;
    int error = 0;
    return anyLiveProcess([group](int64_t, const StatLine &stat) { return stat.group == group; },
                          error);
}

void signalGroup(const SpawnedProcess &child, int sig)
{
    // The pidfd reaches the child itself even if its id were reused.
    if (child.handle >= 0)
        (void)::syscall(SYS_pidfd_send_signal, child.handle, sig, nullptr, 0);
    (void)::kill(-pid_t(child.pid), sig);
}

// Who collects the group's leader: this library (spawnProcess) or its QProcess.
enum class LeaderReaper { Library, QProcess };

bool waitGroupGone(const SpawnedProcess &child, LeaderReaper reaper, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if ((reaper == LeaderReaper::QProcess || spawnedCollected(child.pid)) &&
            !groupRuns(child.pid))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool endGroup(const SpawnedProcess &child, LeaderReaper reaper, int graceMs)
{
    if (child.pid <= 1 || pid_t(child.pid) == ::getpgrp() || child.pid == ::getpid())
        return false;
    signalGroup(child, SIGTERM);
    bool gone = waitGroupGone(child, reaper, std::max(graceMs, 0));
    if (!gone) {
        signalGroup(child, SIGKILL);
        gone = waitGroupGone(child, reaper, 5000);
    }
    return gone;
}

} // namespace

bool endSpawnedGroup(const SpawnedProcess &child, int graceMs)
{
    const bool gone = endGroup(child, LeaderReaper::Library, graceMs);
    int code = 0;
    (void)takeSpawnedExitCode(child.pid, code);
    return gone;
}

void startWithStartSignals(QProcess &process)
{
    process.setChildProcessModifier([parent = ::getpid()] {
        if (!endWithParent(parent))
            ::_exit(127);
        restoreStartSignals();
    });
}

void startInOwnProcessGroup(QProcess &process, int workFolderFd)
{
    process.setChildProcessModifier([parent = ::getpid(), workFolderFd] {
        if (!endWithParent(parent) || (workFolderFd >= 0 && ::fchdir(workFolderFd) != 0))
            ::_exit(127);
        restoreStartSignals();
        (void)::setpgid(0, 0);
    });
}

bool endProcessGroup(int64_t leader, int graceMs)
{
    // The leader stays a zombie until its QProcess collects it: the group id stays ours.
    return endGroup({leader, -1}, LeaderReaper::QProcess, graceMs);
}

uint64_t spawnCount()
{
    return spawnCounter.load();
}

namespace {

// What a child of spawnProcess does between vfork and exec. It shares the parent's memory and
// so makes only system calls; a failure goes into failure (the parent's variable) before the
// child ends.
struct SpawnPlan
{
    const char *program = nullptr;
    char *const *argv = nullptr;
    char *const *envp = nullptr;
    const char *workDir = nullptr;
    int stdoutFd = -1;
    SpawnOptions options;
    pid_t parent = 0;
};

// Closes every descriptor from 3 up; close_range where the kernel has it.
void closeFrom3()
{
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (limit > 0 ? limit : 65536); ++fd)
        (void)::close(int(fd));
}

[[noreturn]] void runSpawnedChild(const SpawnPlan &plan, volatile int &failure)
{
    const auto fail = [&failure](int err) {
        failure = err;
        ::_exit(127);
    };
    if (plan.options.testFlag(SpawnOption::EndWithThisProcess) && !endWithParent(plan.parent))
        fail(ESRCH);
    if (plan.options.testFlag(SpawnOption::OwnGroup) && ::setpgid(0, 0) != 0)
        fail(errno);
    // Every handler of this program goes before signals are let in again: a handler must not
    // run in the child, which shares the parent's memory.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action
        {
        };
        if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &action) != 0)
            continue;
        const bool handled = (action.sa_flags & SA_SIGINFO) ||
                             (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
        if (handled || sigismember(&startSignals.atDefault, sig) == 1)
            (void)::signal(sig, SIG_DFL);
    }
    if (plan.stdoutFd >= 0) {
        if (plan.stdoutFd == STDOUT_FILENO) {
            if (::fcntl(STDOUT_FILENO, F_SETFD, 0) != 0)
                fail(errno);
        } else if (::dup2(plan.stdoutFd, STDOUT_FILENO) < 0) {
            fail(errno);
        }
    }
    closeFrom3();
    if (plan.workDir && ::chdir(plan.workDir) != 0)
        fail(errno);
    (void)::sigprocmask(SIG_SETMASK, &startSignals.mask, nullptr);
    ::execve(plan.program, plan.argv, plan.envp);
    fail(errno);
    ::_exit(127);
}

} // namespace

int spawnProcess(const QString &program, const QStringList &args, const QString &workDir,
                 int stdoutFd, SpawnedProcess &result, const QStringList &extraEnvironment,
                 SpawnOptions options)
{
    ++spawnCounter;
    result = {};
    QList<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString &arg : args)
        bytes.append(arg.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(workDir);
    QList<QByteArray> envBytes;
    std::vector<char *> envp;
    if (!extraEnvironment.isEmpty()) {
        envBytes = childEnvironment(extraEnvironment);
        for (QByteArray &b : envBytes)
            envp.push_back(b.data());
        envp.push_back(nullptr);
    }
    const SpawnPlan plan{bytes[0].constData(),
                         argv.data(),
                         envp.empty() ? environ : envp.data(),
                         workDir.isEmpty() ? nullptr : dir.constData(),
                         stdoutFd,
                         options,
                         ::getpid()};

    // vfork, as posix_spawn does, so that a large program is not copied; posix_spawn itself
    // cannot tie the child's end to ours. No signal handler may run in the child.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    volatile int failure = 0;
    const pid_t pid = ::vfork();
    if (pid == 0)
        runSpawnedChild(plan, failure);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0)
        return forkError;
    if (failure != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return failure;
    }
    result.pid = pid;
    result.handle = int(::syscall(SYS_pidfd_open, pid, 0));
    // Nobody else waits for the child: collect it when it ends, so no zombie stays behind.
    std::thread([pid] {
        int status = 0;
        int rc = 0;
        while ((rc = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        keepExitCode(pid, rc == pid ? status : -1);
    }).detach();
    return 0;
}

QList<int64_t> processesRunningProgram(const QString &path)
{
    QList<int64_t> found;
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return found;
    const auto same = [&target](const QByteArray &arg) {
        return !arg.isEmpty() && QFileInfo(QFile::decodeName(arg)).canonicalFilePath() == target;
    };
    for (const ProcessEntry &entry : processSnapshot()) {
        if (processImagePath(entry.pid) == target) {
            found << entry.pid;
            continue;
        }
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry.pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (same(args.value(0)) || same(args.value(1)))
            found << entry.pid;
    }
    return found;
}
