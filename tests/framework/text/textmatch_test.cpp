#include "framework/text/textmatch.h"

#include "support/python.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(TextMatch, MatchesMaskList)
{
    struct Case
    {
        QString list, text;
        bool expected;
    } cases[] = {
        {u"!*.tmp"_s, u"x.tmp"_s, false},
        {u"!*.tmp"_s, u"x.txt"_s, true},
        {u"!a*,*.txt"_s, u"b.doc"_s, true},
        {u"!a*,*.txt"_s, u"a.txt"_s, false},
        {u"*.txt,!a*"_s, u"a.txt"_s, false}, // an exclusion wins wherever it stands
        {u"*.txt, *.csv "_s, u"x.CSV"_s, true},
        {u"*.txt,*.csv"_s, u"x.doc"_s, false},
        {u"*.doc,!b*"_s, u"c.txt"_s, false}, // exclusions include only when they lead
        {u"'a,b',c"_s, u"a,b"_s, true},      // the qualifier keeps a separator in a mask
        {u""_s, u"x"_s, false},
        {u" , ,"_s, u"x"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchesMaskList(c.text, c.list), c.expected)
            << c.list.toStdString() << " ~ " << c.text.toStdString();
    EXPECT_TRUE(MatchesMaskList(u"b.doc", u"x;*.doc", u';', u'"'));
}

TEST(TextMatch, SearchMatchByKind)
{
    struct Case
    {
        TTextSearchType type;
        QString search, text;
        bool expected;
    } cases[] = {
        {tstPosStrCS, u"b"_s, u"abc"_s, true},
        {tstPosStrCS, u"B"_s, u"abc"_s, false},
        {tstPosTextNC, u"B"_s, u"abc"_s, true},
        {tstSameStrCS, u"abc"_s, u"abc"_s, true},
        {tstSameStrCS, u"abc"_s, u"ABC"_s, false},
        {tstSameTextAnsiNC, u"čas"_s, u"ČAS"_s, true},
        {tstSameTextRawNC, u"abc"_s, u"ABC"_s, true},
        {tstSameTextRawNC, u"čas"_s, u"ČAS"_s, false}, // ASCII letters only
        {tstMaskCS, u"a*c"_s, u"abc"_s, true},
        {tstMaskCS, u"A*C"_s, u"abc"_s, false},
        {tstMaskNC, u"A*C"_s, u"abc"_s, true},
        {tstRegExpression, u"^a.c$"_s, u"abc"_s, true},
        {tstRegExpression, u"^A.c$"_s, u"abc"_s, false}, // case-sensitive
        {tstRegExpression, u"b"_s,
         u"a\xD800"
         u"b"_s,
         true}, // a lone surrogate does not stop it
        {tstStartingWithCS, u"ab"_s, u"abc"_s, true},
        {tstStartingWithCS, u"AB"_s, u"abc"_s, false},
        {tstStartingWithNC, u"AB"_s, u"abc"_s, true},
        {tstCheckOption, u"b"_s, u" a,B,c "_s, true},
        {tstCheckOption, u"b"_s, u"a,bc"_s, false},
        {tstCheckOptionCS, u"b"_s, u"a,B,c"_s, false},
        {tstCheckOptionCS, u"B"_s, u"a,B,c"_s, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextSearchMatch(c.search, c.text, c.type), c.expected)
            << int(c.type) << " " << c.search.toStdString() << " ~ " << c.text.toStdString();

    EXPECT_TRUE(TextSearchMatchAny(u"x;;B", u"abc", u";", tstPosTextNC));
    EXPECT_FALSE(TextSearchMatchAny(u"x;;B", u"abc", u";", tstPosStrCS));
    EXPECT_FALSE(TextSearchMatchAny(u";;", u"abc", u";", tstMaskNC)); // no empty items
}

// Patterns on which PCRE and Python's re agree.
TEST(TextMatch, RegularExpressionsAgreeWithPythonRe)
{
    const QList<std::pair<QString, QString>> pairs = {
        {u"\\d{3}-\\d{2}"_s, u"tel 123-45"_s},
        {u"\\d{3}-\\d{2}"_s, u"tel 12-345"_s},
        {u"^(ab)+$"_s, u"ababab"_s},
        {u"^(ab)+$"_s, u"ababa"_s},
        {u"(?i)čas"_s, u"ČAS"_s},
        {u"\\w+ý"_s, u"nový"_s},
        {u"colou?r"_s, u"color"_s},
        {u"[^a-z]"_s, u"abc"_s},
        {u"(?<=x)y"_s, u"xy"_s},
        {u"a.b"_s, u"a\nb"_s},
        {u"(?s)a.b"_s, u"a\nb"_s},
        {u"^b"_s, u"a\nb"_s},
        {u"(?m)^b"_s, u"a\nb"_s},
        {u"\\bend\\b"_s, u"the end."_s},
    };
    const QJsonArray expected =
        pythonOverPairs(u"import re"_s, u"re.search(a, b) is not None"_s, pairs);
    ASSERT_EQ(expected.size(), pairs.size());
    for (qsizetype i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(TextSearchMatch(pairs[i].first, pairs[i].second, tstRegExpression),
                  expected[i].toBool())
            << pairs[i].first.toStdString() << " ~ " << pairs[i].second.toStdString();
}

TEST(TextMatch, RegularExpressionFailuresDoNotMatch)
{
    // Only empty matches are possible: not accepted.
    EXPECT_FALSE(TextSearchMatch(u"x*", u"abc", tstRegExpression));
    EXPECT_FALSE(TextSearchMatch(u"^", u"abc", tstRegExpression));
    // A bad pattern.
    EXPECT_FALSE(TextSearchMatch(u"(a", u"(a", tstRegExpression));
    // Catastrophic backtracking stops at the limits and counts as no match.
    const QString text = QString(40, u'a') + u'b';
    EXPECT_FALSE(TextSearchMatch(u"(a+)+$", text, tstRegExpression));
    EXPECT_FALSE(TextSearchMatch(u"^(\\w+\\s?)*$", QString(60, u'x') + u'!', tstRegExpression));
    // The limits leave ordinary work on long texts alone.
    EXPECT_TRUE(TextSearchMatch(u"b$", QString(1'000'000, u'a') + u'b', tstRegExpression));
    EXPECT_TRUE(TextSearchMatch(u"^(a|b)*c", QString(100'000, u'a') + u'c', tstRegExpression));
}

// Runs of 18 "x" cost each start position little, all of them together a great deal.
TEST(TextMatch, RegularExpressionBudgetHoldsForTheWholeSearch)
{
    QString text;
    while (text.size() < 65'536)
        text += QString(18, u'x') + u' ';
    text += u'y';
    EXPECT_FALSE(TextSearchMatch(u"(x+x+)+y", text, tstRegExpression));
    EXPECT_TRUE(TextSearchMatch(u"x+ y", text, tstRegExpression));
    EXPECT_TRUE(
        TextSearchMatch(u"\\w+\\s+y$", QString(20'000'000, u'a') + u" y"_s, tstRegExpression));
}

} // namespace

// A 4 KB pattern of many groups backtracks in large frames: its budget counts them, and the
// search stops at it before the alternative that matches is reached.
TEST(TextMatch, RegularExpressionBudgetCountsLargePatterns)
{
    QString pattern = u"(?:"_s;
    while (pattern.size() < 4096)
        pattern += u"(a|a)*"_s;
    pattern += u"c)|b"_s;
    EXPECT_TRUE(TextSearchMatch(pattern, u"b", tstRegExpression));
    EXPECT_FALSE(TextSearchMatch(pattern, QString(64, u'a') + u'b', tstRegExpression));
}
