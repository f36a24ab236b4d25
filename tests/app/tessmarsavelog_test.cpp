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
    const SevenZipResult list = runSevenZip({u"l"_s, u"-ba"_s, u"-slt"_s, arc});
    QStringList names;
    for (const QString &line : list.output.split(u'\n'))
        if (line.startsWith(u"Path = "_s))
            names << line.mid(7).trimmed();
    names.sort();
    EXPECT_EQ(names, (QStringList{u"LogBak/Tessmar_1.log"_s, u"Tessmar.log"_s, u"errors.err"_s}));
}
