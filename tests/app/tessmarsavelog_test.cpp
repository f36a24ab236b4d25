// The "savelog" start switch through the real program: the log folder packed by the archive
// back-end, old and foreign files left out.
#include "app/tessmarbinary.h"
#include "platform/sevenzip.h"
#include "support/unluckyrun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class TessmarSaveLog : public TessmarBinaryTest
{
protected:
    void logFile(const QString &name, const QDateTime &modified = QDateTime::currentDateTime())
    {
        const QString file = path(u"Data/Log/"_s + name);
        QDir().mkpath(QFileInfo(file).path());
        writeFile(file, "line\r\n");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    static QStringList archiveNames(const QString &arc)
    {
        const SevenZipResult list = runSevenZip({u"l"_s, u"-ba"_s, u"-slt"_s, arc});
        QStringList names;
        for (const QString &line : list.output.split(u'\n'))
            if (line.startsWith(u"Path = "_s))
                names << line.mid(7).trimmed();
        names.sort();
        return names;
    }
};

} // namespace

TEST_F(TessmarSaveLog, PacksTheLogFilesOfTheLastFourDays)
{
    logFile(u"Tessmar.log"_s);
    logFile(u"LogBak/Tessmar_1.log"_s, QDateTime::currentDateTime().addDays(-2));
    logFile(u"errors.err"_s);
    logFile(u"old.log"_s, QDateTime::currentDateTime().addDays(-9));
    logFile(u"notes.txt"_s);
    const QString arc = path(u"saved/logs.7z"_s);
    QDir().mkpath(path(u"saved"_s));

    const ProcessResult r = run({u"-savelog="_s + arc});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_FALSE(r.err.contains("cannot write")) << r.err.constData();
    EXPECT_EQ(runSevenZip({u"t"_s, arc}).exitCode, 0);
    EXPECT_EQ(archiveNames(arc),
              (QStringList{u"LogBak/Tessmar_1.log"_s, u"Tessmar.log"_s, u"errors.err"_s}));
}

// A pipe named like a log in the log folder (nobody writes it) neither holds the packing up nor
// goes into the archive; the logs beside it do.
TEST_F(TessmarSaveLog, APipeInTheLogFolderHoldsNothingUp)
{
    logFile(u"Tessmar.log"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(u"Data/Log/pipe.log"_s)).constData(), 0600), 0);
    const QString arc = path(u"logs.7z"_s);

    const ProcessResult r = run({u"-savelog="_s + arc});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(archiveNames(arc), QStringList{u"Tessmar.log"_s});
}

TEST_F(TessmarSaveLog, PacksTheLogsThatARunWrote)
{
    // A failing command leaves a line in the error log as well.
    writeTsc("stoponerror=0\r\n@x=1\r\nNOSUCH\r\n");
    ASSERT_EQ(run().exitCode, 0);
    const QByteArray log = programLog();
    ASSERT_TRUE(log.contains("TTessmarProc:00000:@x=1")) << log.constData();

    const QString arc = path(u"logs.7z"_s);
    const ProcessResult r = run({u"-savelog="_s + arc});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(archiveNames(arc), (QStringList{u"tessmar.err.log"_s, u"tessmar.log"_s}));
    ASSERT_EQ(runSevenZip({u"x"_s, u"-o"_s + path(u"out"_s), arc}).exitCode, 0);
    EXPECT_EQ(readFile(path(u"out/tessmar.log"_s)), log);
}

// No archive made: a folder that the user cannot write, or no log files at all. Whoever started
// the program learns it without a display: one line on standard error with the archive's name,
// and the exit status of a result file not written.
TEST_F(TessmarSaveLog, NoArchiveIsSaidAndFailsTheRun)
{
    struct Case
    {
        QString name;
        bool asUser;   // run by the user without rights, which may not write "closed"
        bool withLogs; // a log file of today to pack
        QByteArray reason;
    };
    const Case cases[] = {
        {u"closed/logs.7z"_s, true, true, {}},
        {u"nologs.7z"_s, false, false, "Žádné log soubory nebyly nalezeny!!!"},
    };
    ASSERT_TRUE(QDir().mkpath(path(u"closed"_s)));
    ASSERT_EQ(::chmod(QFile::encodeName(path(u"closed"_s)).constData(), 0555), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        if (c.asUser && ::geteuid() != 0) {
            ADD_FAILURE() << "runs the program as another user, which needs root";
            continue;
        }
        QDir(path(u"Data/Log"_s)).removeRecursively();
        if (c.withLogs)
            logFile(u"Tessmar.log"_s);
        const QString arc = path(c.name);
        ProcessResult r;
        if (c.asUser) {
            // Everything but "closed" is the user's to write: the program folder and its logs.
            for (const QString &open : {dir.path(), path(u"Data"_s), path(u"Data/Log"_s),
                                        path(u"Data/Log/Tessmar.log"_s)})
                ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
            QString why;
            const QString program = programForUser(kUnprivilegedUser, why);
            if (program.isEmpty())
                GTEST_SKIP() << qPrintable(why);
            const UnprivilegedCommand user = unprivilegedCommand(program, {u"-savelog="_s + arc});
            r = runProcess(user.program, user.args);
        } else {
            r = run({u"-savelog="_s + arc});
        }
        EXPECT_EQ(r.exitCode, 74) << r.err.constData();
        const QByteArray line = "tessmar: cannot write " + arc.toUtf8() + ": " + c.reason;
        EXPECT_TRUE(r.err.contains(line)) << r.err.constData();
        EXPECT_EQ(r.err.count("cannot write"), 1) << r.err.constData();
        EXPECT_FALSE(QFileInfo::exists(arc));
    }
}

// Without a name and without a display nobody can be asked for one: no archive, one line on
// standard error that says so, and the exit status of a result file not written.
TEST_F(TessmarSaveLog, NoNameWithoutADisplayIsSaidAndFailsTheRun)
{
    logFile(u"Tessmar.log"_s);
    ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
    const ProcessResult r = run({u"-savelog"_s});
    EXPECT_EQ(r.exitCode, 74) << r.err.constData();
    const QByteArray start = "tessmar: cannot write " + path(u"Data/LogFiles_"_s).toUtf8();
    EXPECT_TRUE(r.err.startsWith(start)) << r.err.constData();
    EXPECT_TRUE(
        r.err.endsWith(".7z: no name given (-savelog=NAME) and no display to ask for one\n"))
        << r.err.constData();
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
    EXPECT_EQ(QDir(path(u"Data"_s)).entryList({u"LogFiles_*"_s}), QStringList());
    EXPECT_EQ(QDir(dir.path()).entryList({u"LogFiles_*"_s}), QStringList());
}
