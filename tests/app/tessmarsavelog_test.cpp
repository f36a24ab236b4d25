// The "savelog" start switch through the real program: the log folder packed by the archive
// back-end, old and foreign files left out.
#include "app/tessmarbinary.h"
#include "platform/sevenzip.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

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
    EXPECT_EQ(runSevenZip({u"t"_s, arc}).exitCode, 0);
    EXPECT_EQ(archiveNames(arc),
              (QStringList{u"LogBak/Tessmar_1.log"_s, u"Tessmar.log"_s, u"errors.err"_s}));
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
