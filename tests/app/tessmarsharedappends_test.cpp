// Runs of one user that append at once to one file, not there yet or there (batch jobs logging to
// one file): every run ends 0, every line a run answered OK for is in the file once, after what
// it held, and nothing of the program's is left beside it.
#include "app/tessmarbinary.h"
#include "support/eventwait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A writer that appends: %T the shared file, %N the run's number, %S a file of the run's own
// whose name and content hold it. What it leaves holds "line-%N" once. Old: what the shared file
// holds before (null: it is not there).
struct Writer
{
    const char *name;
    const char *command;
    const char *old = nullptr;
};

const Writer kWriters[] = {
    {"WRITELINE", "WRITELINE(%T,line-%N)"},
    {"WRITEDATA", "WRITEDATA(%T,line-%N;)"},
    {"STRTOFILE with option 1", "STRTOFILE(line-%N;,%T,1)"},
    {"file variable with @&", "@^%T=@&line-%N;"},
    {"FIL_WRITEFILE with option 1", "FIL_WRITEFILE(%S,%T,1)"},
    {"MERGEFILES", "MERGEFILES(%S,%T)"},
    {"MERGEFILES into an old file", "MERGEFILES(%S,%T)", "old;"},
};

constexpr int kRuns = 4;
// Held at one gate, the runs meet at the new file every time: the old road lost a line in each
// try, so a few tries show it.
constexpr int kTries = 3;

class TessmarSharedAppends : public TessmarAsUserTest
{
protected:
    // Starts run Nr in Folder/app-Nr: it says it is ready, waits for Folder/go, then runs Command.
    std::unique_ptr<QProcess> startRun(const QString &Folder, int Nr, const QString &Command)
    {
        const QString app = ownFolder(Folder + u"/app-"_s + QString::number(Nr));
        const QString own = app + u"/line-"_s + QString::number(Nr) + u".txt"_s;
        writeFile(own, "line-" + QByteArray::number(Nr) + ";");
        QString command = Command;
        command.replace(u"%T"_s, path(Folder + u"/log.txt"_s))
            .replace(u"%N"_s, QString::number(Nr))
            .replace(u"%S"_s, own);
        const QString go = path(Folder + u"/go"_s);
        writeFile(app + u"/job.tsc"_s, (u"WRITELINE("_s + app + u"/ready,x)\r\nFILEEXISTS("_s + go +
                                        u")\r\nwhile @result<>True do begin\r\n  SLEEP(1)\r\n"
                                        u"  FILEEXISTS("_s +
                                        go + u")\r\nend\r\n"_s + command + u"\r\n"_s)
                                           .toUtf8());
        QProcessEnvironment env = userEnv();
        env.insert(u"TESSMAR_APPDIR"_s, app);
        const QString id = QString::number(kUnprivilegedUser);
        auto proc = std::make_unique<QProcess>();
        proc->setProcessEnvironment(env);
        proc->setWorkingDirectory(app);
        proc->start(u"setpriv"_s, {u"--reuid="_s + id, u"--regid="_s + id, u"--clear-groups"_s,
                                   userProgram, u"-nodebug"_s, app + u"/job.tsc"_s});
        return proc;
    }
};

} // namespace

TEST_F(TessmarSharedAppends, RunsAppendingToOneFileKeepEveryLine)
{
    int tryNr = 0;
    for (const Writer &writer : kWriters) {
        for (int t = 0; t < kTries; ++t) {
            SCOPED_TRACE(testing::Message() << writer.name << ", try " << t + 1);
            const QString folder = u"try-"_s + QString::number(++tryNr);
            (void)ownFolder(folder);
            const QByteArray log = QFile::encodeName(path(folder + u"/log.txt"_s));
            if (writer.old) {
                writeFile(QFile::decodeName(log), writer.old);
                ASSERT_EQ(::chown(log.constData(), kUnprivilegedUser, kUnprivilegedUser), 0);
            }
            std::array<std::unique_ptr<QProcess>, kRuns> runs;
            for (int i = 0; i < kRuns; ++i) {
                runs[i] = startRun(folder, i + 1, QString::fromLatin1(writer.command));
                ASSERT_TRUE(runs[i]->waitForStarted());
            }
            // All at the gate (or ended before it, which the checks below tell), then let go.
            EXPECT_TRUE(processEventsUntil([&] {
                for (int i = 0; i < kRuns; ++i) {
                    const QString ready =
                        path(folder + u"/app-"_s + QString::number(i + 1) + u"/ready"_s);
                    if (!QFileInfo::exists(ready) && runs[i]->state() != QProcess::NotRunning)
                        return false;
                }
                return true;
            }));
            writeFile(path(folder + u"/go"_s), {});
            for (int i = 0; i < kRuns; ++i) {
                ASSERT_TRUE(waitForRunEnd(*runs[i]));
                const QString app = path(folder + u"/app-"_s + QString::number(i + 1));
                EXPECT_EQ(runs[i]->exitCode(), 0)
                    << "run " << i + 1 << ": " << runs[i]->readAllStandardError().constData();
                EXPECT_EQ(readFile(app + u"/Tessmar.end"_s), "0") << "run " << i + 1;
            }
            const QByteArray lines = readFile(QFile::decodeName(log));
            EXPECT_TRUE(lines.startsWith(writer.old ? writer.old : "")) << lines.constData();
            for (int i = 0; i < kRuns; ++i)
                EXPECT_EQ(lines.count("line-" + QByteArray::number(i + 1)), 1)
                    << "run " << i + 1 << ":\n"
                    << lines.constData();
            EXPECT_EQ(
                QDir(path(folder)).entryList({u".tessmar-*"_s}, QDir::AllEntries | QDir::Hidden),
                QStringList());
        }
    }
}
