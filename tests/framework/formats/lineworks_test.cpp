/*
 * Tests the editing of single text lines: dropping those that match a search, changing parts
 * separated by semicolons, and wrapping lines or cells in a format. One settings object goes along
 * from line to line, carrying both the options and the results for the current line. The processor
 * test runs the same settings over a whole file, and the last test covers the comparison of node
 * names.
 */
#include "framework/formats/lineprocessorex.h"
#include "framework/formats/lineworks.h"
#include "framework/text/nodenames.h"

#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct PieceCase
{
    QString mode;
    int from;
    int count;
    QString replaceText;
    QString replaceWith;
    QString line;
    QString expected;
};

} // namespace

// The skip flag is set anew for each line, while the count of found lines adds up. A line that
// also contains the second search text is not dropped.
TEST(LineWorks, SearchWithoutEditDropsAndCountsMatchingLines)
{
    TLineWorks works;
    works.SetSearchText(u"abc"_s);
    works.SearchType = tstPosTextNC;
    QString result;
    ApplyLineWorks(u"xxABCxx", works, result);
    EXPECT_TRUE(works.SkipThisLine);
    EXPECT_TRUE(works.WasChanged);
    EXPECT_TRUE(result.isEmpty());
    ApplyLineWorks(u"other", works, result);
    EXPECT_FALSE(works.SkipThisLine);
    EXPECT_EQ(result, u"other"_s);
    EXPECT_EQ(works.WasFoundCount, 1);

    works.SetSearchText(u"a"_s);
    works.SetSearchText2(u"b"_s);
    ApplyLineWorks(u"ab", works, result);
    EXPECT_FALSE(works.SkipThisLine);
    EXPECT_EQ(result, u"ab"_s);
}

// Pieces count from 1. The empty mode keeps only the chosen pieces and "1" overwrites them. Mode
// "2" replaces text within them without regard to case and adds empty pieces up to a missing
// position, so "a;b" becomes "a;b;;n". In mode "3" the new text is the number of the piece to
// copy, and one that is no number gives an empty piece.
TEST(LineWorks, PieceModes)
{
    const PieceCase cases[] = {
        {u""_s, 2, 1, {}, {}, u"x;y;z"_s, u"y"_s},
        {u"1"_s, 2, 1, {}, u"Q"_s, u"x;y;z"_s, u"x;Q;z"_s},
        {u"1"_s, 3, 1, {}, u"Q"_s, u"x;y"_s, u"x;y;Q"_s},
        {u"2"_s, 1, 2, u"a"_s, u"b"_s, u"a;A;a"_s, u"b;b;a"_s},
        {u"2"_s, 4, 1, {}, u"n"_s, u"a;b"_s, u"a;b;;n"_s},
        {u"3"_s, 1, 1, {}, u"3"_s, u"a;b;c"_s, u"c;b;c"_s},
        {u"3"_s, 1, 1, {}, u"x"_s, u"a;b;c"_s, u";b;c"_s},
    };
    for (const PieceCase &c : cases) {
        TLineWorks works;
        works.FRORType = c.mode;
        works.SetPieceFrom(c.from);
        works.SetPieceCount(c.count);
        works.SetReplaceText(c.replaceText);
        works.ReplaceWith = c.replaceWith;
        // Mode "2" with a replace text also runs the plain replace, which must not interfere.
        works.ReplaceType = trtNone;
        QString result;
        ApplyLineWorks(c.line, works, result);
        EXPECT_EQ(result, c.expected) << c.mode.toStdString() << " " << c.line.toStdString();
        EXPECT_EQ(works.WasChanged, c.expected != c.line);
    }
}

// A format with more than one placeholder is put out literally instead of being filled in. With a
// plain "%s" the line stays the same and does not count as changed.
TEST(LineWorks, OutputFormatIsSafe)
{
    TLineWorks works;
    works.SetFoundLineOutFormat(u"%s"_s);
    QString result;
    ApplyLineWorks(u"line", works, result);
    EXPECT_EQ(result, u"line"_s);
    EXPECT_FALSE(works.WasChanged);
    works.SetFoundLineOutFormat(u"<%s|%s>"_s);
    ApplyLineWorks(u"line", works, result);
    EXPECT_EQ(result, u"<%s|%s>"_s);
}

// The semicolon inside the quotes does not split the cell, so the second format applies to "x". An
// empty format leaves its cell alone, and false means that nothing was changed.
TEST(LineWorks, ReformatCSVLineKeepsQuotedCellsAsWritten)
{
    QString line = u"\"a;b\";\"x\";c"_s;
    EXPECT_TRUE(ReformatCSVLine(line, {QString(), u"*pre-"_s}));
    EXPECT_TRUE(line.startsWith(u"\"a;b\";\""_s)) << line.toStdString();
    EXPECT_TRUE(line.endsWith(u"\";c"_s)) << line.toStdString();

    QString untouched = u"\"a;b\";x"_s;
    EXPECT_FALSE(ReformatCSVLine(untouched, {QString(), QString()}));
    EXPECT_EQ(untouched, u"\"a;b\";x"_s);
}

TEST(LineWorks, ProcessorRewritesOnlyMatchingLines)
{
    ScratchDir dir;
    const QString name = dir.filePath(u"data.txt"_s);
    writeFile(name, "keep 1\r\ndrop me\r\nkeep 2\r\n");
    TLineProcessorEx processor(nullptr);
    processor.LineWorks().SetSearchText(u"drop"_s);
    EXPECT_TRUE(processor.ProcessLines(name));
    // The kept lines retain their CR LF endings.
    EXPECT_EQ(readFile(name), QByteArray("keep 1\r\nkeep 2\r\n"));
    EXPECT_EQ(processor.LineWorks().WasFoundCount, 1);
}

// Letters outside ASCII are neither folded nor lowered, so names that differ only in the case of
// such a letter are different.
TEST(NodeNames, CompareAndLowerOnlyAsciiLetters)
{
    EXPECT_TRUE(SameNodeName(u"Item", u"iTEM"));
    EXPECT_FALSE(SameNodeName(u"Čas", u"čas"));
    EXPECT_FALSE(SameNodeName(u"ab", u"abc"));
    EXPECT_EQ(LowerNodeName(u"ÁBc"), u"Ábc"_s);
}
