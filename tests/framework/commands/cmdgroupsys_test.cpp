/*
 * Runs SYS_ lines through a command interpreter and checks their effects without touching the
 * machine's own state. Each risky effect is redirected first: clock steps go to a recording
 * function, registry values to a scratch directory, and power commands to a script that writes
 * down its arguments. The task commands work on a real process, started from a private copy of
 * sleep. The fixture owns the interpreter and the scratch directory, and its destructor removes
 * the handler and the clock function, then checks the clock guard.
 */
#include "framework/commands/cmdgroupsys.h"

#include "framework/base/errorcodes.h"
#include "framework/base/progress.h"
#include "support/cmdinterpreter.h"
#include "support/eventwait.h"
#include "support/runprocess.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"
#include "support/wallclockguard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Holds what the tests share. The command handler and the clock function are global, so they are
// replaced by empty ones at the end of each test.
class SysCommands : public ::testing::Test
{
protected:
    SysCommands() { InstallSysCmdGroup(); }
    ~SysCommands() override
    {
        SetQZCmdGroupHandler(u"SYS", {});
        SetSysClockStep({});
        clockGuard.check();
    }
    // For lines whose answer matters. The tests call in.run directly where it is enough to know
    // whether the line was accepted.
    QString run(const QString &line) { return in.runText(line); }

    WallClockGuard clockGuard;
    ScratchDir dir;
    CmdInterpreter in;
};

// The clock is never moved here: the step is recorded.
TEST_F(SysCommands, ChTimeMovesTheClockByDays)
{
    QList<qint64> steps;
    // Stands in for setting the clock. It keeps the distance from now instead of the time itself,
    // so a row can state a plain offset. It refers to the local list, so it must not be called
    // once this test has returned; a second function replaces it below.
    SetSysClockStep([&](const QDateTime &when) {
        steps << when.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch();
        return true;
    });
    struct Case
    {
        QString line;
        // The mark cannot clash with a row's real step: "-1" in the third row means one day back,
        // which is -24 hours.
        qint64 hours; // -1: no step
    };
    // The second parameter counts days: 0.5 gives 12 hours, and '0,25' gives 6, with a decimal
    // comma that needs the quotes to stay inside one parameter. A missing second parameter, a text
    // that is no number and zero make no step, yet the line is still accepted.
    const Case cases[] = {
        {u"SYS_CHTIME(,0.5)"_s, 12}, {u"SYS_CHTIME(0.5)"_s, -1},    {u"sys_chtime(,-1)"_s, -24},
        {u"SYS_CHTIME(,abc)"_s, -1}, {u"SYS_CHTIME(,'0,25')"_s, 6}, {u"SYS_CHTIME(,0)"_s, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        steps.clear();
        EXPECT_TRUE(in.run(c.line));
        if (c.hours == -1) {
            EXPECT_TRUE(steps.isEmpty());
            continue;
        }
        ASSERT_EQ(steps.size(), 1);
        // In milliseconds, 12 hours are 43200000. The present time is read once by the command and
        // again by the recorder, so 5 seconds of difference are allowed.
        EXPECT_NEAR(double(steps[0]), double(c.hours) * 3600000.0, 5000.0);
    }

    // A step that reports failure must surface as the generic error, naming the call that failed.
    SetSysClockStep([](const QDateTime &) { return false; });
    in.run(u"SYS_CHTIME(,1)"_s);
    EXPECT_EQ(in.err.XLastError(), cErrCodeGeneric);
    EXPECT_TRUE(in.err.EStr().contains(u"SetSystemTime"_s)) << in.err.EStr().toStdString();
}

// A copy of sleep under a name of its own, so that no other process is ever matched.
TEST_F(SysCommands, TasksOfAProgramAreFoundAndEnded)
{
    // Linux keeps only 15 characters of a process name, and pgrep -x compares that name. The
    // prefix and at most six digits stay within it: process id 1234567 gives "tsl234567".
    const QString name = u"tsl%1"_s.arg(getpid() % 1000000);
    const QString copy = dir.filePath(name);
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable(u"sleep"_s), copy));
    // Asked before the start, to show that the name is not in use yet.
    EXPECT_EQ(run(u"SYS_TASKRUNNING(%1,0)"_s.arg(name)), u"False"_s);
    EXPECT_EQ(run(u"SYS_TASKNOTRUNNING(%1,0)"_s.arg(name)), u"True"_s);

    QProcess child;
    child.start(copy, {u"60"_s});
    ASSERT_TRUE(child.waitForStarted(kPeerStartLimitMs));
    // The quoted full path goes with 1 as the second parameter, the bare name with 0; both have to
    // find the same process.
    EXPECT_EQ(run(u"SYS_TASKRUNNING(\"%1\",1,10000)"_s.arg(copy)), u"True"_s);
    EXPECT_EQ(run(u"SYS_TASKRUNNING(%1,0,5000,50)"_s.arg(name)), u"True"_s);
    // pgrep exits with 0 for a match and 1 for none, which confirms the command's answer by other
    // means.
    EXPECT_EQ(runProcess(u"pgrep"_s, {u"-x"_s, name}).exitCode, 0);

    EXPECT_TRUE(in.run(u"SYS_KILLTASK(%1)"_s.arg(name)));
    // Waiting also collects the ended child. Until then it would stay in the process table under
    // its name, and pgrep could still find it.
    EXPECT_TRUE(child.waitForFinished(kPeerStartLimitMs));
    EXPECT_EQ(run(u"SYS_TASKNOTRUNNING(%1,0,5000)"_s.arg(name)), u"True"_s);
    EXPECT_EQ(runProcess(u"pgrep"_s, {u"-x"_s, name}).exitCode, 1);
}

TEST_F(SysCommands, RegistryValuesOnAScratchStore)
{
    // Lives to the end of the test, so the writes and the reads below use the same scratch store.
    const ScopedEnv store{"KELVO_REGISTRY_DIR", QFile::encodeName(dir.filePath(u"reg"_s))};
    const QString key = u"HKEY_CURRENT_USER\\Software\\TsmTest"_s;
    EXPECT_TRUE(in.run(u"SYS_SETREGSTRING(%1\\A\\B,Name,Hodnota)"_s.arg(key)));
    EXPECT_TRUE(in.run(u"SYS_SETREGDATA(%1\\A,Count,42,i)"_s.arg(key)));
    struct Case
    {
        QString line;
        QString result;
    };
    // Name is written only under \A\B, yet the first row finds it from two levels above, so
    // reading also searches the keys below. Count was stored as a number and comes back as text.
    // The comparison ignores case, and with X as the fourth parameter the answer is True although
    // the stored value is not "x".
    const Case cases[] = {
        {u"SYS_GETREGSTRING(%1,Name,def)"_s, u"Hodnota"_s},
        {u"SYS_GETREGSTRING(%1,Missing,def)"_s, u"def"_s},
        {u"SYS_GETREGSTRING(%1\\A,Count)"_s, u"42"_s},
        {u"SYS_CHECKREGSTRING(%1\\A\\B,Name,HODNOTA)"_s, u"True"_s},
        {u"SYS_CHECKREGSTRING(%1\\A\\B,Name,jiná)"_s, u"False"_s},
        {u"SYS_CHECKREGSTRING(%1\\A,Name,x,X)"_s, u"True"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(c.line.arg(key)), c.result) << c.line.toStdString();
}

TEST_F(SysCommands, FullPathOfAFolder)
{
    const QString current = QDir::currentPath();
    struct Case
    {
        QString par;
        QString result;
    };
    // The results end with a slash. An empty parameter stands for the current directory,
    // backslashes become slashes and ".." is resolved, so a\b\..\c turns into a/c/ below the
    // current directory.
    const Case cases[] = {
        {{}, current + u'/'},
        {u"sub"_s, current + u"/sub/"_s},
        {u"a\\b\\..\\c"_s, current + u"/a/c/"_s},
        {u"/tmp/x/"_s, u"/tmp/x/"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(u"SYS_GETFULLPATH(%1)"_s.arg(c.par)), c.result) << c.par.toStdString();
}

// A recording systemctl stands first on PATH: the machine's power never changes.
TEST_F(SysCommands, PowerCommandsGoToTheServiceManager)
{
    const QString record = dir.filePath(u"systemctl.log"_s);
    // The script appends its arguments as one line and exits with TSM_EXIT, or with 0 when that is
    // not set, so one script serves both the success and the failure part.
    writeScript(dir.filePath(u"systemctl"_s),
                "echo \"$@\" >> '" + QFile::encodeName(record) + "'\nexit ${TSM_EXIT:-0}\n");
    const ScopedEnv path{"PATH", QFile::encodeName(dir.path()) + ':' + qgetenv("PATH")};
    EXPECT_TRUE(in.run(u"SYS_STANDBY"_s));
    EXPECT_TRUE(in.run(u"SYS_STANDBY(1)"_s));
    // The quotes make "1,2" a single parameter; the record below shows that it leads to
    // --check-inhibitors=no, just as the 1 does for standby.
    EXPECT_TRUE(in.run(u"SYS_HIBERNATE('1,2')"_s));
    EXPECT_EQ(in.err.ErrCounter(), 0) << in.err.EStr().toStdString();
    EXPECT_TRUE(in.run(u"SYS_POWEROFF"_s));
    // The power-off line may return before the script has written its line, so events are
    // processed until the record holds it. Comparing at once could miss the last entry.
    processEventsUntil([&] { return readFile(record).contains("poweroff"); });
    EXPECT_EQ(
        readFile(record),
        "suspend\nsuspend --check-inhibitors=no\nhibernate --check-inhibitors=no\npoweroff\n");

    // Inherited by the script, which now exits with 1 although it still records the call.
    const ScopedEnv failing{"TSM_EXIT", "1"};
    in.run(u"SYS_STANDBY"_s);
    EXPECT_EQ(in.err.XLastError(), cErrCodeGeneric);
    EXPECT_TRUE(in.err.EStr().contains(u"Chyba: SetSystemPowerState"_s));
}

// No per-process privileges here: switching one succeeds without changing anything.
TEST_F(SysCommands, PrivilegesProgressAndMessageRequests)
{
    struct Case
    {
        QString line;
        QString result;
    };
    // The order matters, since all rows share one interpreter and X asks for the present state: it
    // is True after B and False after 0.
    const Case cases[] = {
        {u"SYS_SETPROCESSPRIVILEGE(SeShutdownPrivilege)"_s, u"True"_s},
        {u"SYS_SETPROCESSPRIVILEGE(SeShutdownPrivilege,1)"_s, u"True"_s},
        {u"SYS_SETPROCESSDEBUGPRIVILEGE(1)"_s, u"True"_s},
        {u"SYS_SHOWPBSET(B)"_s, u""_s},
        {u"SYS_SHOWPBSET(X)"_s, u"True"_s},
        {u"SYS_SHOWPB(1,10,krok)"_s, u"True"_s},
        {u"SYS_SHOWPBSET(0)"_s, u""_s},
        {u"SYS_SHOWPBSET(X)"_s, u"False"_s},
        {u"SYS_MSGASSIGN(0)"_s, u""_s},
        {u"SYS_MSGASSIGN(X)"_s, u"False"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(c.line), c.result) << c.line.toStdString();
    // An unknown name is turned down without counting as an error.
    EXPECT_FALSE(in.run(u"SYS_NOSUCH"_s));
    EXPECT_EQ(in.err.ErrCounter(), 0);
}

} // namespace
