#include "framework/services/archive7zoutput.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(SevenZipListing, ReadsPathsFoldersAndLinks)
{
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
    for (qsizetype i = 0; i < out.size(); i += 7)
        events += reader.feed(QByteArrayView(out).sliced(i, qMin<qsizetype>(7, out.size() - i)));
    QStringList seen;
    for (const SevenZipProgressEvent &e : events)
        seen << (e.kind == SevenZipProgressEvent::File ? u"F:"_s + e.name
                                                       : u"P:"_s + QString::number(e.percent));
    EXPECT_EQ(seen,
              (QStringList{u"P:0"_s, u"F:sub/č.txt"_s, u"P:48"_s, u"P:100"_s, u"F:out/a b.txt"_s}));
}

} // namespace
