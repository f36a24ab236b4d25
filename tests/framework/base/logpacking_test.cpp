/*
 * Runs PackLogFolder on a scratch log folder and lists the resulting archive with the 7z command
 * line, so the stored names are checked independently of the packing code. The fixture points the
 * process-wide log folder at the scratch directory before a test and puts the old one back
 * afterwards. One test covers the choice of files by age, extension and subfolder, the other the
 * answers 0 and -1.
 */
#include "framework/base/logpacking.h"

#include "framework/base/appfolders.h"
#include "platform/sevenzip.h"
#include "support/qtprinters.h"
#include "support/scratchdir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString &path, const QDateTime &modified)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A failed ASSERT leaves only this helper; the calling test goes on without the file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("line\r\n");
    // Buffered data written after setFileTime would set the modification time to the present
    // again, so it goes out first.
    f.flush();
    ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

class LogPacking : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldLogDir = LogDir();
        SetLogDir(m_dir.path() + u"/logs/"_s);
    }
    void TearDown() override { SetLogDir(m_oldLogDir); }

    ScratchDir m_dir;
    QString m_oldLogDir;
};

TEST_F(LogPacking, PacksRecentLogFilesOfTheFolderAndItsBackups)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString logs = m_dir.path() + u"/logs/"_s;
    writeFile(logs + u"Tessmar.log"_s, now);
    // The leading dash could pass for a switch on a command line and the blank could split the
    // name; it must still be stored whole.
    writeFile(logs + u"-odd name.err"_s, now);
    writeFile(logs + u"LogBak/Tessmar_20260101.log"_s, now.addDays(-1));
    // Ten days old is before the limit of Date() - 4, so this file stays out; notes.txt is recent
    // but has the wrong extension.
    writeFile(logs + u"old.log"_s, now.addDays(-10));
    writeFile(logs + u"notes.txt"_s, now);

    const QString arc = m_dir.filePath(u"out.7z"_s);
    EXPECT_EQ(PackLogFolder(arc, Date() - 4), 1);
    const SevenZipResult list = runSevenZip({u"l"_s, u"-slt"_s, arc});
    ASSERT_EQ(list.exitCode, 0) << list.output.toStdString();
    QStringList names;
    // The listing has a "Path = " line for the archive itself too, which the .7z test drops;
    // mid(7) cuts off the 7 characters of the prefix.
    for (const QString &line : list.output.split(u'\n'))
        if (line.startsWith(u"Path = "_s) && !line.endsWith(u".7z"_s))
            names << line.mid(7).trimmed();
    names.sort();
    EXPECT_EQ(names, (QStringList{u"-odd name.err"_s, u"LogBak/Tessmar_20260101.log"_s,
                                  u"Tessmar.log"_s}));
}

TEST_F(LogPacking, AnswersZeroWithoutFilesAndMinusOneWhenTheArchiveFails)
{
    const QString logs = m_dir.path() + u"/logs/"_s;
    QDir().mkpath(logs);
    EXPECT_EQ(PackLogFolder(m_dir.filePath(u"none.7z"_s), Date() - 4), 0);
    EXPECT_FALSE(QFile::exists(m_dir.filePath(u"none.7z"_s)));

    writeFile(logs + u"Tessmar.log"_s, QDateTime::currentDateTime());
    // /dev/null is no directory, so nothing can be created below it, whatever rights the user has.
    EXPECT_EQ(PackLogFolder(u"/dev/null/sub/x.7z"_s, Date() - 4), -1);
}

} // namespace
