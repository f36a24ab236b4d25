/*
 * Checks how comma-separated option letters choose a search type, a replace type and two flags,
 * and how those choices then act on real texts. Search and replace letters share one option text,
 * so the tables also mix in letters of the other kind to show that they are ignored. The last test
 * turns a bit mask of query options into their four-letter codes.
 */
#include "framework/text/matchoptions.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(MatchOptions, SearchTypeFromLetters)
{
    // Options are whole pieces, trimmed and read in either case, so "CM" is an unknown option and
    // not C with M. When several types are given, R beats M, M beats T, and S beats O. TR differs
    // from T only without C.
    struct Case
    {
        QString options;
        TTextSearchType expected;
    } cases[] = {
        {u""_s, tstPosTextNC},        {u"R,C,M"_s, tstRegExpression}, {u"c, m"_s, tstMaskCS},
        {u"C,T"_s, tstSameStrCS},     {u"C,TR"_s, tstSameStrCS},      {u"C,S"_s, tstStartingWithCS},
        {u"C,O"_s, tstCheckOptionCS}, {u"C"_s, tstPosStrCS},          {u"M,T"_s, tstMaskNC},
        {u"t"_s, tstSameTextAnsiNC},  {u"TR"_s, tstSameTextRawNC},    {u"S,O"_s, tstStartingWithNC},
        {u"O"_s, tstCheckOption},     {u"RR,RC,X"_s, tstPosTextNC},   {u"CM"_s, tstPosTextNC},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextSearchTypeFromOptions(c.options), c.expected) << c.options.toStdString();
}

TEST(MatchOptions, ReplaceTypeAndFlagsFromLetters)
{
    // RNO wins over RR, and RR ignores RC. With both RT and RTR the plain RT decides. RF turns
    // replaceAll off and RO turns optionRO on, neither changing the type.
    struct Case
    {
        QString options;
        TTextReplaceType expected;
        bool replaceAll, optionRO;
    } cases[] = {
        {u""_s, trtTextNC, true, false},
        {u"RNO,RR"_s, trtNone, true, false},
        {u"RR,RC"_s, trtRegExpression, true, false},
        {u"RC,RM"_s, trtMaskCS, true, false},
        {u"RC,RT"_s, trtSameStrWholeCS, true, false},
        {u"RC,RTR"_s, trtStrCS, true, false},
        {u" rm , rf "_s, trtMaskNC, false, false},
        {u"RT,RTR"_s, trtSameTextAnsiWholeNC, true, false},
        {u"RTR,RO"_s, trtSameTextRawWholeNC, true, true},
        {u"R,C"_s, trtTextNC, true, false},
    };
    for (const Case &c : cases) {
        TTextSearchType search;
        TTextReplaceType replace;
        // Both flags start as the opposite of what is expected, so a parser that forgot to write
        // them would fail.
        bool all = !c.replaceAll, ro = !c.optionRO;
        ParseTextMatchOptions(c.options, search, replace, all, ro);
        EXPECT_EQ(replace, c.expected) << c.options.toStdString();
        EXPECT_EQ(TextReplaceTypeFromOptions(c.options), c.expected);
        EXPECT_EQ(all, c.replaceAll) << c.options.toStdString();
        EXPECT_EQ(ro, c.optionRO) << c.options.toStdString();
        EXPECT_EQ(search, TextSearchTypeFromOptions(c.options));
    }
}

TEST(MatchOptions, MatchAndReplaceByOptions)
{
    EXPECT_TRUE(TextMatchesByOptions(u"ABC", u"xxabcxx", u""));
    EXPECT_FALSE(TextMatchesByOptions(u"ABC", u"xxabcxx", u"C"));
    // A mask must cover the text from end to end, while the empty options above look for the text
    // anywhere inside.
    EXPECT_TRUE(TextMatchesByOptions(u"a*c", u"ABC", u"M"));
    EXPECT_FALSE(TextMatchesByOptions(u"a*c", u"ABC", u"M,C"));
    EXPECT_TRUE(TextMatchesByOptions(u"^a.c$", u"abc", u"R"));

    EXPECT_EQ(ReplaceTextByOptions(u"aXbxc"_s, u"x", u"-", u""), u"a-b-c"_s);
    EXPECT_EQ(ReplaceTextByOptions(u"aXbxc"_s, u"x", u"-", u"RF"), u"a-bxc"_s);
    EXPECT_EQ(ReplaceTextByOptions(u"aXbxc"_s, u"x", u"-", u"RC"), u"aXb-c"_s);
    EXPECT_EQ(ReplaceTextByOptions(u"aXbxc"_s, u"x", u"-", u"RNO"), u"aXbxc"_s);
    // RT compares the whole text without regard to case and then replaces all of it.
    EXPECT_EQ(ReplaceTextByOptions(u"abc"_s, u"ABC", u"whole", u"RT"), u"whole"_s);
}

TEST(MatchOptions, QueryOptionBitsToCodes)
{
    EXPECT_EQ(OptionBitsToText(qobTrim | qobCsvd), u"trim,csvd"_s);
    EXPECT_EQ(OptionBitsToText(0), u""_s);
    // Codes come out in bit order, and the bits above 14 have no code, so a full mask gives
    // fifteen of them.
    EXPECT_EQ(OptionBitsToText(0xFFFFFFFFu),
              u"trim,xstr,empt,ehtm,prog,fnlc,nodk,ffnm,rfnm,dspt,xnrt,visi,nocm,rdat,csvd"_s);
    EXPECT_EQ(QueryOptionCode(9), u"dspt"_s);
    EXPECT_TRUE(QueryOptionCode(15).isEmpty());
}
