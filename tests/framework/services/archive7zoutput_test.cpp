/*
 * Checks three readers of 7zz output: one turns a listing into entries, one takes progress output
 * in pieces and returns events, and one picks file names out of warnings. The first two run on
 * text written in the tests. The third starts 7zz under an unprivileged user, with one file that
 * user cannot open and one that does not exist, then parses what was printed.
 */
#include "framework/services/archive7zoutput.h"

#include "platform/sevenzip.h"
#include "support/runprocess.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"
#include "support/unluckyrun.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

TEST(SevenZipListing, ReadsPathsFoldersAndLinks)
{
    // The third entry has no blank line after it, so the next Path line alone must start a new
    // entry. Its path also holds " = ", which means only the first one on a line separates key
    // from value.
    const QString text = u"Path = src/sub\nFolder = +\nAttributes = D drwxr-xr-x\n\n"
                         u"Path = src/lnk\r\nSize = 5\r\nAttributes = A lrwxrwxrwx\r\n\r\n"
                         u"Path = a = b.txt\nSize = 3000000\nPacked Size = \n"
                         u"Attributes = A -rw-r--r--\n"
                         u"Path = next.txt\nSymbolic Link = ../x\n"
                         u"Size = 1\n\n"
                         u"Path = hard\nMode = -rw-r--r--\nSymbolic Link = \nHard Link = b\n\n"
                         u"Path = plain\nMode = -rw-r--r--\nSymbolic Link = \nHard Link = \n"_s;
    const QList<SevenZipEntry> entries = parseSevenZipListing(text);
    ASSERT_EQ(entries.size(), 6);
    EXPECT_EQ(entries[0].path, u"src/sub"_s);
    EXPECT_TRUE(entries[0].folder);
    EXPECT_TRUE(entries[1].link);
    EXPECT_EQ(entries[1].size, 5);
    EXPECT_EQ(entries[2].path, u"a = b.txt"_s);
    EXPECT_EQ(entries[2].size, 3000000);
    EXPECT_FALSE(entries[2].folder || entries[2].link);
    // A link shows in three ways: an "l" in the attributes (entry 1), a filled Symbolic Link
    // (entry 3) or a filled Hard Link (entry 4). Entry 5 has both keys with empty values and is no
    // link.
    EXPECT_TRUE(entries[3].link);
    EXPECT_TRUE(entries[4].link);
    EXPECT_FALSE(entries[5].link);
}

TEST(SevenZipProgress, ReadsPercentsAndFileLinesAcrossChunks)
{
    SevenZipProgressReader reader;
    QList<SevenZipProgressEvent> events;
    // The pieces as 7zz writes them, cut at awkward places.
    const QByteArray out =
        "\n7-Zip (z) 26.02\n  0M Scan\b\b\b\b    \b\b\b\b  0%\b\b\b\b    \b\b\b\b"
        "+ sub/\xc4\x8d.txt\n 48% 3 + sub/x\b\b\b\b\b 100%\n- out/a b.txt\n--\n";
    // Seven-byte pieces put "48" at the end of one call and "%" at the start of the next, and
    // spread the first file name over three, so the reader must keep unfinished text between
    // calls.
    for (qsizetype i = 0; i < out.size(); i += 7)
        events += reader.feed(QByteArrayView(out).sliced(i, qMin<qsizetype>(7, out.size() - i)));
    QStringList seen;
    for (const SevenZipProgressEvent &e : events)
        seen << (e.kind == SevenZipProgressEvent::File ? u"F:"_s + e.name
                                                       : u"P:"_s + QString::number(e.percent));
    // "0M" gives no percent, and the "+ sub/x" behind "48% 3" gives no file event, since it
    // belongs to the progress text and not to a line of its own.
    EXPECT_EQ(seen,
              (QStringList{u"P:0"_s, u"F:sub/č.txt"_s, u"P:48"_s, u"P:100"_s, u"F:out/a b.txt"_s}));
}

// 7zz warns about a file it cannot read, leaves it out and ends with 1; the closing lists name
// the files as they were given, " : " in a name included.
TEST(SevenZipWarnings, NameTheFilesThatWereNotRead)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs 7zz as another user, which needs root";
    ScratchDir dir;
    const QString locked = dir.filePath(u"b : c.txt"_s);
    writeFile(dir.filePath(u"a.txt"_s), "a");
    writeFile(locked, "b");
    // The directory changes owner too, because the other user has to create x.7z in it.
    for (const QString &name : {dir.path(), dir.filePath(u"a.txt"_s), locked})
        ASSERT_EQ(
            ::chown(QFile::encodeName(name).constData(), kUnprivilegedUser, kUnprivilegedUser), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    // -bse1 sends 7zz's error messages to standard output, the stream parsed below. gone.txt is
    // never created.
    const UnprivilegedCommand user = unprivilegedCommand(
        sevenZipProgram(), {u"a"_s, u"-bse1"_s, dir.filePath(u"x.7z"_s), dir.filePath(u"a.txt"_s),
                            locked, dir.filePath(u"gone.txt"_s)});
    const ProcessResult r = runProcess(user.program, user.args);
    EXPECT_EQ(r.exitCode, 1) << r.out.constData();
    EXPECT_EQ(sevenZipWarnedFiles(QString::fromUtf8(r.out)),
              (QStringList{dir.filePath(u"gone.txt"_s), locked}))
        << r.out.constData();
    EXPECT_EQ(sevenZipWarnedFiles(u"Everything is Ok\n"_s), QStringList());
}

} // namespace
