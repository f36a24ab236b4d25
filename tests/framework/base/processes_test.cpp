/*
 * Starts, finds and ends real child processes and compares the answers with ps and pgrep. The
 * children run a private copy of sleep under a unique name, so searching and killing by name
 * cannot touch foreign processes. SleepChild starts one and ends it when the test is left, whether
 * or not the test has killed it already.
 */
#include "framework/base/processes.h"

#include "framework/base/errorobject.h"
#include "support/eventwait.h"
#include "support/peerwait.h"
#include "support/runprocess.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString program(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

// A copy of sleep under a name no other process on the machine has, so that ending processes
// by name touches only the test's own.
const QString &uniqueSleep()
{
    // Declared before the path, whose initialiser uses it, and static so that the copy stays on
    // disk until the program ends.
    static ScratchDir dir;
    static const QString path = [] {
        // The process id keeps test programs running side by side apart.
        const QString copy = dir.filePath(u"tsm-sleep-%1"_s.arg(getpid()));
        // QFile::copy takes the permissions along, so the copy can be executed.
        QFile::copy(program(u"sleep"_s), copy);
        return copy;
    }();
    return path;
}

QString uniqueSleepName()
{
    return QFileInfo(uniqueSleep()).fileName();
}

// A sleeping child started through StartProcess; ended when the test ends.
struct SleepChild
{
    TProcessInformation info;
    // Even if the destructor never runs, the child ends by itself after this time.
    explicit SleepChild(QStringView seconds = u"30")
    {
        EXPECT_TRUE(StartProcess(nullptr, uniqueSleep(), seconds, 1, &info, false));
    }
    ~SleepChild()
    {
        KillProcessByID(info.dwProcessId);
        if (info.hProcess >= 0)
            close(info.hProcess);
    }
};

} // namespace

TEST(Processes, StartProcessOfMissingProgramAddsError103)
{
    TErr err;
    TProcessInformation info;
    EXPECT_FALSE(StartProcess(&err, u"/nonexistent/folder/tool"_s, u"x"_s, 1, &info, false));
    EXPECT_EQ(err.XLastError(), 103);
    EXPECT_EQ(info.dwProcessId, 0);
}

TEST(Processes, StartProcessPassesArgumentVectorAndStdOut)
{
    ScratchDir dir;
    const QString out = dir.filePath(u"out.txt"_s);
    const int fd = open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    TErr err;
    TProcessInformation info;
    // No shell: the ";" and "$HOME" reach the program as they are.
    ASSERT_TRUE(StartProcess(&err, program(u"printf"_s),
                             uR"("[%s]\n" "a b" c;d $HOME "say ""hi""")"_s, 1, &info, false, fd));
    // The child has its own copy of the descriptor, so this one can go as soon as the start has
    // succeeded.
    close(fd);
    ASSERT_GE(info.hProcess, 0);
    // The pidfd turns readable when the child ends.
    processEventsUntil([&] { return !ProcessExists(info.dwProcessId); });
    close(info.hProcess);
    // printf repeats its format for every argument, so each of the four arguments shows as one
    // line in brackets. A doubled quote inside quotes stands for one quote: "say ""hi""" arrives
    // as say "hi".
    EXPECT_EQ(readFile(out), "[a b]\n[c;d]\n[$HOME]\n[say \"hi\"]\n");
}

TEST(Processes, FindsParentsAndChildrenLikeTheSystemTools)
{
    SleepChild child;
    const int64_t pid = child.info.dwProcessId;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(ProcessExists(pid));
    EXPECT_EQ(ParentProcessID(pid),
              processOutput(u"ps"_s, {u"-o"_s, u"ppid="_s, u"-p"_s, QString::number(pid)})
                  .trimmed()
                  .toLongLong());
    EXPECT_EQ(ParentProcessID(pid), int64_t(getpid()));

    ProcessEntry entry;
    // With flag 0 the bare name is compared and case is ignored, so the upper-case name still
    // matches.
    ASSERT_TRUE(FindProcess(uniqueSleepName().toUpper(), &entry, 0));
    EXPECT_EQ(entry.pid, pid);
    // pgrep matches the first 15 characters of the name.
    const QList<QByteArray> pgrep = processOutput(u"pgrep"_s, {u"-f"_s, uniqueSleep()}).split('\n');
    EXPECT_TRUE(pgrep.contains(QByteArray::number(qlonglong(entry.pid))));
    // Flag 2 takes wildcards over the whole path, flag 1 the exact path.
    EXPECT_TRUE(FindProcess(u"*/tsm-sle?p-*"_s, nullptr, 2));
    EXPECT_TRUE(FindProcess(uniqueSleep(), nullptr, 1));
    EXPECT_TRUE(WaitForProcessRunning(uniqueSleepName(), 0, 0, 10));
    // The child is still running, so this wait has to run out; the short limit keeps the test
    // quick.
    EXPECT_FALSE(WaitForProcessGone(uniqueSleepName(), 0, 0, 10));

    QString parent;
    ParentProcessName(false, parent);
    const QByteArray ppid = QByteArray::number(qlonglong(getppid()));
    // The kernel cuts the command name to 15 characters, so the full name is only required to
    // start with it.
    const QByteArray comm =
        processOutput(u"ps"_s, {u"-o"_s, u"comm="_s, u"-p"_s, QString::fromLatin1(ppid)});
    EXPECT_TRUE(parent.startsWith(QString::fromUtf8(comm.trimmed()))) << parent.toStdString();
    EXPECT_EQ(IsAncestorProcess(parent, 0), 1);
    EXPECT_EQ(IsAncestorProcess(u"no-such-program-here"_s, 0), 0);
}

TEST(Processes, KillByIdRejectsGroupsAndReportsFailures)
{
    // To the system call, 0 means the caller's own process group and -1 every process it may
    // signal, so neither may be passed on.
    EXPECT_FALSE(KillProcessByID(0));
    EXPECT_FALSE(KillProcessByID(-1));
    SleepChild child;
    const int64_t pid = child.info.dwProcessId;
    EXPECT_TRUE(KillProcessByID(pid));
    // A kill returns before the process is gone, so its end is awaited before the second kill is
    // expected to fail.
    processEventsUntil([&] { return !ProcessExists(pid); });
    EXPECT_FALSE(ProcessExists(pid));
    EXPECT_FALSE(KillProcessByID(pid));
}

TEST(Processes, KillByNameEndsEveryMatch)
{
    SleepChild first(u"31");
    SleepChild second(u"32");
    // The call itself waits for the ends up to the limit, so the checks can follow at once.
    EXPECT_TRUE(KillProcessesByName(uniqueSleepName(), 0, kPeerStartLimitMs));
    EXPECT_FALSE(ProcessExists(first.info.dwProcessId));
    EXPECT_FALSE(ProcessExists(second.info.dwProcessId));
    EXPECT_TRUE(WaitForProcessGone(uniqueSleepName(), 0, 0, 10));
}
