#include "framework/base/runprogram.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "platform/processes.h"
#include "support/eventwait.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A program that starts a child of its own, writes both ids to PidFile and then appends to
// OutFile until it is ended; with "hard" it and its child ignore SIGTERM.
const QByteArray kBusyScript = "[ \"$1\" = hard ] && trap '' TERM\n"
                               "sleep 30 &\n"
                               "echo \"$$ $!\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"\n"
                               "while :; do echo x >> \"$3\"; sleep 0.05; done\n";

QList<int64_t> pidsIn(const QString &file)
{
    QList<int64_t> pids;
    for (const QByteArray &part : readFile(file, {}).simplified().split(' '))
        if (!part.isEmpty())
            pids << part.toLongLong();
    return pids;
}

// Nothing of the process is left: the program reaped, its child ended.
void expectGone(const QList<int64_t> &pids)
{
    ASSERT_EQ(pids.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(u"/proc/%1"_s.arg(pids[0]))) << "program " << pids[0];
    EXPECT_FALSE(processAlive(pids[1])) << "its child " << pids[1];
}

// The file does not grow any more.
void expectStill(const QString &file)
{
    const qint64 size = QFileInfo(file).size();
    QThread::msleep(300);
    EXPECT_EQ(QFileInfo(file).size(), size);
}

} // namespace

// However the wait ends before the program, the program and what it started are gone when the
// call returns, and only then is the failure reported.
TEST(RunProgram, WaitEndedEarlyEndsTheWholeProcessGroup)
{
    struct Case
    {
        const char *name;
        const char *mode;
        int timeoutMs;
        bool idleStop;
        bool appEnds; // the application ends (a stop signal) once the program runs
        int32_t error;
    };
    const Case cases[] = {
        {"time-out", "soft", 1500, false, false, cErrCodeAppWaitTimeout},
        {"time-out, SIGTERM ignored", "hard", 1500, false, false, cErrCodeAppWaitTimeout},
        {"idle procedure stops a wait without limit", "soft", cRunNoTimeLimit, true, false,
         cErrCodeGenericText},
        {"the application's end stops a wait without limit", "hard", cRunNoTimeLimit, false, true,
         cErrCodeUserAbort},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const QString script = dir.filePath(u"busy.sh"_s);
        writeScript(script, kBusyScript);
        const QString pidFile = dir.filePath(u"pids"_s);
        const QString outFile = dir.filePath(u"out"_s);
        // The wait asks the idle procedure between its looks: it holds the wait until the
        // program has written its ids, so that a slow start does not meet the time-out first;
        // then it stops the wait or ends the application as the case says.
        const TRunIdleProc idle = [&pidFile, &c](QStringView, bool &Stop) {
            const bool running =
                processEventsUntil([&pidFile] { return QFileInfo::exists(pidFile); });
            if (running && c.appEnds)
                RequestTerminate();
            Stop = running && c.idleStop;
        };
        TErr err;
        int exitCode = -1;
        TRunProgramArgs args;
        args.UseArgs = true;
        args.Args = {QString::fromLatin1(c.mode), pidFile, outFile};
        EXPECT_EQ(
            RunProgramWaitEx(&err, script, exitCode, {}, 0, c.timeoutMs, nullptr, idle, u"1", args),
            0);
        ResetAppTerminateFlags();
        EXPECT_EQ(err.XFirstError(), c.error) << err.EStr().toStdString();
        EXPECT_EQ(err.ErrCounter(), 1) << err.EStr().toStdString();
        expectGone(pidsIn(pidFile));
        expectStill(outFile);
    }
}

// A wait without limit lasts until the program ends; a time-out of 0 does not wait at all.
TEST(RunProgram, WaitsWithoutLimitOrNotAtAll)
{
    ScratchDir dir;
    const QString script = dir.filePath(u"late.sh"_s);
    writeScript(script, "sleep 0.5\necho done > \"$1\"\nexit 7\n");
    const QString outFile = dir.filePath(u"out"_s);
    TRunProgramArgs args;
    args.UseArgs = true;
    args.Args = {outFile};
    TErr err;
    int exitCode = -1;
    ASSERT_EQ(
        RunProgramWaitEx(&err, script, exitCode, {}, 0, cRunNoTimeLimit, nullptr, {}, u"1", args),
        1);
    EXPECT_EQ(exitCode, 7);
    EXPECT_EQ(readFile(outFile), "done\n");
    EXPECT_FALSE(err.IsError()) << err.EStr().toStdString();

    QFile::remove(outFile);
    EXPECT_EQ(RunProgramWaitEx(&err, script, exitCode, {}, 0, 0, nullptr, {}, u"1", args), 1);
    EXPECT_FALSE(QFileInfo::exists(outFile));
    // The program goes on by itself and ends.
    processEventsUntil([&] { return readFile(outFile) == "done\n"; });
    EXPECT_EQ(readFile(outFile), "done\n");
}
