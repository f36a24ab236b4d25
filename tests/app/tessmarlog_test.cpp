// The program log of a real run: its lines by the switches and settings, its error log, and
// its cache written while the run goes on.
#include "app/tessmarbinary.h"
#include "support/peerwait.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class TessmarLog : public TessmarBinaryTest
{
};

} // namespace

TEST_F(TessmarLog, SwitchesAndSettingsChooseWhatReachesTheLog)
{
    struct Case
    {
        const char *name;
        QByteArray ini;
        QStringList args;
        QString file;
        QList<QByteArray> present;
        QList<QByteArray> absent;
    } const cases[] = {
        // The forced lines of the run are written at level 0 too; nothing else is.
        {"plain",
         "",
         {},
         u"tessmar.log"_s,
         {"TTessmarProc:00000:Start [", "TTessmarProc:00000:@x=1", "TTessmarProc:00000:Konec []"},
         {"AppDir:", "ProcessScript"}},
        {"debug",
         "",
         {u"-debug"_s},
         u"tessmar.log"_s,
         {"-debug, LOG LEVEL 9", "AppDir:", "TScriptQZCmd:ProcessScript",
          "TTessmarProc:00000:@x=1"},
         {}},
        {"logfilename", "", {u"-logfilename=x.log"_s}, u"x.log"_s, {"TTessmarProc:00000:@x=1"}, {}},
        // LogToFile 1 to 3 is level 3: the banner and the run's lines without the code field.
        {"LogToFile",
         "SimpleLog=0\r\nLogToFile=2\r\n",
         {},
         u"tessmar.log"_s,
         {"AppDir:", "TTessmarProc:@x=1"},
         {"ProcessScript", "TTessmarProc:00000:"}},
        // The switch wins over the setting.
        {"nodebug",
         "SimpleLog=0\r\nLogToFile=3\r\n",
         {u"-nodebug"_s},
         u"tessmar.log"_s,
         {"-nodebug, LOG DISABLED"},
         {"AppDir:", "@x=1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path(u"Data"_s)).removeRecursively();
        writeIni("[General]\r\nClearCommandLog=0\r\n" + c.ini);
        writeTsc("@x=1\r\n");
        const ProcessResult r = run(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        // The log's lines never reach standard output: it belongs to the run's display.
        EXPECT_EQ(r.out, QByteArray());
        const QByteArray log = programLog(c.file);
        for (const QByteArray &text : c.present)
            EXPECT_TRUE(log.contains(text)) << text.constData() << " in\n" << log.constData();
        for (const QByteArray &text : c.absent)
            EXPECT_FALSE(log.contains(text)) << text.constData() << " in\n" << log.constData();
        if (c.file != u"tessmar.log"_s) {
            EXPECT_FALSE(QFileInfo::exists(path(u"Data/Log/tessmar.log"_s)));
        }
    }
}

TEST_F(TessmarLog, AnErrorAtLevelZeroLeavesItsContextAndTheErrorLog)
{
    // A command nobody takes goes to the server, and no login was given.
    writeTsc("stoponerror=0\r\n@x=1\r\nNOSUCH\r\n");
    ASSERT_EQ(run().exitCode, 0);
    EXPECT_EQ(endFile(), "11010");
    const QByteArray log = programLog();
    EXPECT_TRUE(log.contains("\r\n...LastLinesOnly\r\n")) << log.constData();
    EXPECT_TRUE(log.contains("AppDir:")) << log.constData();
    EXPECT_TRUE(log.contains("TTessmarProc:11010:NOSUCH")) << log.constData();
    const QList<QByteArray> errLines = programLog(u"tessmar.err.log"_s).split('\n');
    ASSERT_FALSE(errLines.isEmpty());
    EXPECT_TRUE(errLines[0].contains(" 00000 Error:[11010]:TTessmarProc:"))
        << errLines[0].constData();
}

TEST_F(TessmarLog, CachedLinesReachTheFileWhileTheRunWaits)
{
    writeTsc("@x=1\r\nSLEEP=600000\r\n");
    QProcess proc;
    proc.start(tessmarBinary(), {});
    ASSERT_TRUE(proc.waitForStarted());
    // The write timer, not the end of the run, writes the lines before the wait.
    QDeadlineTimer limit(kPeerStartLimitMs);
    while (!programLog().contains("TTessmarProc:00000:@x=1") && !limit.hasExpired() &&
           proc.state() == QProcess::Running)
        usleep(20000);
    EXPECT_EQ(proc.state(), QProcess::Running);
    EXPECT_TRUE(programLog().contains("TTessmarProc:00000:@x=1")) << programLog().constData();
    ::kill(pid_t(proc.processId()), SIGKILL);
    ASSERT_TRUE(proc.waitForFinished(kPeerStartLimitMs));
}
