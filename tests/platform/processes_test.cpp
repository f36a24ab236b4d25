/*
 * Checks the process functions on real children, with ps, pgrep, grep and waitpid as independent
 * witnesses of what the functions claim. Starting and killing answer with 0 or an errno value. One
 * test runs in a child of its own because it mounts over /proc, and another changes this process's
 * signal handling and has to set it back, since later tests run in the same process.
 */
#include "platform/processes.h"

#include "support/eventwait.h"
#include "support/runprocess.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"
#include "support/unluckyrun.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

TEST(Processes, SplitsByWindowsCommandLineRules)
{
    struct Case
    {
        QString text;
        QStringList args;
    };
    // Backslashes count only in front of a quote: a\\b keeps both, a\"b gives a plain quote, and
    // in a\\"b c" two backslashes give one and the quote still opens, so the blank stays inside. A
    // doubled quote within quotes stands for one. Empty text gives no argument, but a bare pair of
    // quotes gives one empty argument.
    const Case cases[] = {
        {u""_s, {}},
        {u"  a  b\tc "_s, {u"a"_s, u"b"_s, u"c"_s}},
        {u"\"a b\" c"_s, {u"a b"_s, u"c"_s}},
        {u"\"\""_s, {u""_s}},
        {u"a\"b c\"d"_s, {u"ab cd"_s}},
        {u"\"say \"\"hi\"\"\""_s, {u"say \"hi\""_s}},
        {u"a\\\\b"_s, {u"a\\\\b"_s}},
        {u"a\\\"b"_s, {u"a\"b"_s}},
        {u"a\\\\\"b c\""_s, {u"a\\b c"_s}},
        {u"C:\\dir\\ \"x\\\\\""_s, {u"C:\\dir\\"_s, u"x\\"_s}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(splitWindowsCommandLine(c.text), c.args) << c.text.toStdString();
}

TEST(Processes, SpawnedChildSeenBySystemToolsAndKilled)
{
    const QString sleep = QStandardPaths::findExecutable(u"sleep"_s);
    ASSERT_FALSE(sleep.isEmpty());
    SpawnedProcess child;
    ASSERT_EQ(spawnProcess(sleep, {u"30"_s}, {}, -1, child), 0);
    ASSERT_GT(child.pid, 0);
    EXPECT_GE(child.handle, 0);

    const QByteArray ppid =
        processOutput(u"ps"_s, {u"-o"_s, u"ppid="_s, u"-p"_s, QString::number(child.pid)});
    EXPECT_EQ(ppid.trimmed().toLongLong(), int64_t(getpid()));
    EXPECT_EQ(parentProcessId(child.pid), int64_t(getpid()));
    const QByteArray found =
        processOutput(u"pgrep"_s, {u"-P"_s, QString::number(getpid()), u"-x"_s, u"sleep"_s});
    EXPECT_TRUE(found.split('\n').contains(QByteArray::number(qlonglong(child.pid))));
    bool listed = false;
    // Starts at -1, so the 0 expected below must have been written by the snapshot.
    int unseen = -1;
    for (const ProcessEntry &e : processSnapshot(&unseen))
        listed = listed || (e.pid == child.pid && e.exeName == u"sleep");
    EXPECT_TRUE(listed);
    EXPECT_EQ(unseen, 0);

    EXPECT_TRUE(processAlive(child.pid));
    EXPECT_EQ(killProcess(child.pid), 0);
    // The library reaps the child, so it leaves the process table.
    processEventsUntil([&] { return !processAlive(child.pid); });
    EXPECT_FALSE(processAlive(child.pid));
    close(child.handle);
}

// Without /proc (an empty folder mounted over it, in a mount namespace of the child's own) a
// process is still seen while it lives and killed by its id; a snapshot says it saw nothing.
TEST(Processes, WithoutProcAProcessIsStillSeenAndKilled)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounts over /proc in a namespace of its own, which needs root";
    // The child reports through its result: 10 to 12 mean that the setup failed, 1 to 5 name the
    // check that did, and 0 means that all of them held.
    const int result = runInChild(
        [] {
            // The order matters: the namespace comes first, then its mounts are cut off from the
            // outer ones, and only then is /proc covered. Without the middle step a shared mount
            // would carry the empty folder over to the rest of the system.
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
                return 10;
            if (::access("/proc/self", F_OK) == 0)
                return 11;
            const pid_t sleeper = ::fork();
            if (sleeper == 0) {
                // Never outlives the check.
                (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
                ::pause();
                ::_exit(0);
            }
            if (sleeper < 0)
                return 12;
            int failed = 0;
            int unseen = 0;
            if (!processAlive(sleeper) || !processAlive(::getppid()))
                failed = 1;
            else if (!processSnapshot(&unseen).isEmpty() || unseen != ENOENT)
                failed = 5;
            else if (killProcess(sleeper) != 0)
                failed = 2;
            // After a failed check the sleeper may still be in pause(), and waitpid below would
            // never return.
            if (failed)
                (void)::kill(sleeper, SIGKILL);
            int status = 0;
            if (::waitpid(sleeper, &status, 0) != sleeper || !WIFSIGNALED(status))
                return failed ? failed : 3;
            // This can be asked only after waitpid: until then the dead child still holds its pid,
            // and a signal to it would succeed instead of giving ESRCH.
            if (!failed && (processAlive(sleeper) || killProcess(sleeper) != ESRCH))
                failed = 4;
            return failed;
        },
        ChildLimits{});
    EXPECT_EQ(result, 0);
}

TEST(Processes, RejectsGroupSignalsAndMissingPrograms)
{
    // To kill(), 0 means the caller's own group and -1 every process it may signal, so such ids
    // must be turned down before they get there.
    EXPECT_EQ(killProcess(0), EINVAL);
    EXPECT_EQ(killProcess(-1), EINVAL);
    EXPECT_EQ(terminateProcess(0), EINVAL);
    SpawnedProcess child;
    EXPECT_EQ(spawnProcess(u"/nonexistent/program"_s, {}, {}, -1, child), ENOENT);
    EXPECT_EQ(child.pid, 0);
}

// A QProcess child in a group of its own is ended with what it started; its QProcess still
// collects it.
TEST(Processes, EndsTheGroupOfAQProcessChild)
{
    QProcess child;
    startInOwnProcessGroup(child);
    // The shell prints the pid of its background sleep, which QProcess does not know, and then
    // waits, so the group holds two processes.
    child.start(u"/bin/sh"_s, {u"-c"_s, u"sleep 300 & echo $!; wait"_s});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForReadyRead(-1));
    const int64_t kid = child.readLine().trimmed().toLongLong();
    ASSERT_GT(kid, 0);
    EXPECT_TRUE(processAlive(kid));
    // The child leads its own group, so its pid is also the group's id. Once true is returned, the
    // sleep must be gone without further waiting.
    EXPECT_TRUE(endProcessGroup(child.processId(), 1000));
    EXPECT_FALSE(processAlive(kid));
    EXPECT_TRUE(child.waitForFinished(-1));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    // Never the group of this process.
    EXPECT_FALSE(endProcessGroup(getpid(), 0));
}

// What this process ignores or blocks for itself after its start reaches no child, whichever
// way it is started.
TEST(Processes, ChildrenStartWithTheSignalsOfOurStart)
{
    struct sigaction before
    {
    };
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &before), 0);
    // A signal already ignored at our start is rightly passed on to children, so the check below
    // would fail without a reason.
    if (before.sa_handler == SIG_IGN)
        GTEST_SKIP() << "started with SIGXFSZ ignored";
    ::signal(SIGXFSZ, SIG_IGN);
    sigset_t usr1, oldMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &oldMask);
    // Set up after both changes, since it needs the oldMask that pthread_sigmask fills in; it also
    // covers the early return of a failed ASSERT.
    const ScopedRestore restore([&] {
        ::sigaction(SIGXFSZ, &before, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    });
    // grep itself, not under a shell, which may set its own mask.
    const QString grep = QStandardPaths::findExecutable(u"grep"_s);
    ASSERT_FALSE(grep.isEmpty());
    const QStringList status{u"-E"_s, u"^Sig(Ign|Blk):"_s, u"/proc/self/status"_s};
    const auto check = [](const QByteArray &Lines) {
        // The masks are hexadecimal, with signal n at bit n - 1: where SIGUSR1 is 10, it shows as
        // 0x200. A missing line gives a value with all bits set, so the checks on it fail as well.
        const auto mask = [&](const QByteArray &Name) {
            for (const QByteArray &line : Lines.split('\n')) {
                if (line.startsWith(Name))
                    return line.mid(Name.size()).trimmed().toULongLong(nullptr, 16);
            }
            ADD_FAILURE() << "no " << Name.constData() << " in " << Lines.constData();
            return ~0ull;
        };
        EXPECT_FALSE((mask("SigIgn:") >> (SIGXFSZ - 1)) & 1) << Lines.constData();
        EXPECT_FALSE((mask("SigBlk:") >> (SIGUSR1 - 1)) & 1) << Lines.constData();
    };

    ScratchDir dir;
    const QString out = dir.filePath(u"out"_s);
    int fd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    SpawnedProcess child;
    ASSERT_EQ(spawnProcess(grep, status, {}, fd, child), 0);
    ::close(fd);
    int code = -1;
    // The file is read only after the child has ended, when its output is complete.
    EXPECT_TRUE(processEventsUntil([&] { return takeSpawnedExitCode(child.pid, code); }));
    ::close(child.handle);
    check(readFile(out));

    // startInOwnProcessGroup is used here without startWithStartSignals, so it has to put the
    // signals right on its own.
    for (const bool ownGroup : {false, true}) {
        SCOPED_TRACE(ownGroup);
        QProcess process;
        if (ownGroup)
            startInOwnProcessGroup(process);
        else
            startWithStartSignals(process);
        process.start(grep, status);
        ASSERT_TRUE(process.waitForFinished());
        check(process.readAllStandardOutput());
    }
}
