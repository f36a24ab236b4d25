#include "platform/processes.h"

#include "support/eventwait.h"
#include "support/runprocess.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

TEST(Processes, SplitsByWindowsCommandLineRules)
{
    struct Case
    {
        QString text;
        QStringList args;
    };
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
    for (const ProcessEntry &e : processSnapshot())
        listed = listed || (e.pid == child.pid && e.exeName == u"sleep");
    EXPECT_TRUE(listed);

    EXPECT_TRUE(processAlive(child.pid));
    EXPECT_EQ(killProcess(child.pid), 0);
    // The library reaps the child, so it leaves the process table.
    processEventsUntil([&] { return !processAlive(child.pid); });
    EXPECT_FALSE(processAlive(child.pid));
    close(child.handle);
}

TEST(Processes, RejectsGroupSignalsAndMissingPrograms)
{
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
    child.start(u"/bin/sh"_s, {u"-c"_s, u"sleep 300 & echo $!; wait"_s});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForReadyRead(-1));
    const int64_t kid = child.readLine().trimmed().toLongLong();
    ASSERT_GT(kid, 0);
    EXPECT_TRUE(processAlive(kid));
    EXPECT_TRUE(endProcessGroup(child.processId(), 1000));
    EXPECT_FALSE(processAlive(kid));
    EXPECT_TRUE(child.waitForFinished(-1));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    // Never the group of this process.
    EXPECT_FALSE(endProcessGroup(getpid(), 0));
}
