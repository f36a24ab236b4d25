#include "framework/text/textsearch.h"

#include "support/python.h"
#include "support/qtprinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Results of a Python expression over (a, b) pairs, as one JSON list.
QJsonArray pythonOverPairs(const QString &setup, const QString &expr,
                           const QList<std::pair<QString, QString>> &pairs)
{
    QJsonArray input;
    for (const auto &[a, b] : pairs)
        input.append(QJsonArray{a, b});
    const QString script = u"import json,sys\n"_s + setup + u"\nprint(json.dumps([("_s + expr +
                           u") for a, b in json.load(sys.stdin)]))"_s;
    return QJsonDocument::fromJson(pythonOutput(script, {}, QJsonDocument(input).toJson())).array();
}

QString randomText(QRandomGenerator &rng, QStringView alphabet, int maxLen)
{
    QString s;
    const int n = int(rng.bounded(maxLen + 1));
    for (int i = 0; i < n; ++i)
        s.append(alphabet[rng.bounded(int(alphabet.size()))]);
    return s;
}

TEST(TextSearch, PosExICIgnoresCaseThroughTheTable)
{
    struct Case
    {
        QString sub, text;
        qsizetype offset, expected;
    } cases[] = {
        {u"b"_s, u"aBc"_s, 1, 2},
        {u"ABC"_s, u"xxabcabc"_s, 4, 6},
        {u"abc"_s, u"xxabcabc"_s, 7, 0},  // not enough text left
        {u"čas"_s, u"ČAS a čas"_s, 1, 1}, // accented letters fold too
        {u"ŽLUŤ"_s, u"žluť"_s, 1, 1},
        {u"s"_s, u"ß"_s, 1, 0}, // an expanding upper case is not folded
        {u"a"_s, u"abc"_s, 0, 0},
        {u""_s, u"abc"_s, 1, 0},
        {u"a"_s, u""_s, 1, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PosExIC(c.sub, c.text, c.offset), c.expected) << c.sub.toStdString();
        EXPECT_EQ(PosExText(c.sub, c.text, c.offset), c.expected);
    }
}

TEST(TextSearch, PosExICAFoldsOnlyAsciiLetters)
{
    EXPECT_EQ(PosExICA("ab", "xxAB"), 3);
    EXPECT_EQ(PosExICA("AB", "ab ab", 2), 4);
    EXPECT_EQ(PosExICA("\xE8", "\xC8"), 0); // c-caron in Windows-1250: no folding
    EXPECT_EQ(PosExICA("[", "{"), 0);       // not letters, although 32 apart
    EXPECT_EQ(PosExICA("", "a"), 0);
}

TEST(TextSearch, LastPosExEndsAtOrBeforeMaxEnd)
{
    struct Case
    {
        qsizetype maxEnd, expected;
    } cases[] = {{-1, 3}, {4, 3}, {3, 1}, {2, 1}, {1, 0}, {100, 3}};
    for (const Case &c : cases)
        EXPECT_EQ(LastPosEx(u"ab", u"abab", c.maxEnd), c.expected) << c.maxEnd;
    EXPECT_EQ(LastPosEx(u"x", u"abab"), 0);
    EXPECT_EQ(LastPosEx(u"", u"abab"), 0);
}

TEST(TextSearch, ContainmentAndItems)
{
    EXPECT_TRUE(HasSubStr(u"b", u"abc"));
    EXPECT_FALSE(HasSubStr(u"B", u"abc"));
    EXPECT_FALSE(HasSubStr(u"", u"abc"));
    EXPECT_TRUE(HasSubText(u"B", u"abc"));
    EXPECT_FALSE(HasSubText(u"", u"abc"));

    EXPECT_TRUE(ContainsAnyItem(u"hello world", u"xyz,,wor", true, u","));
    EXPECT_FALSE(ContainsAnyItem(u"hello world", u"xyz,,WOR", true, u","));
    EXPECT_TRUE(ContainsAnyItem(u"hello world", u"xyz;;WOR", false, u";"));
    EXPECT_FALSE(ContainsAnyItem(u"hello world", u",,", false, u","));
    EXPECT_FALSE(ContainsAnyItem(u"hello world", u"", false, u","));
}

TEST(TextSearch, CollapseRepeats)
{
    struct Case
    {
        QString text, part;
        bool ignoreCase;
        QString expected;
    } cases[] = {
        {u"a//b///c////"_s, u"/"_s, false, u"a/b/c/"_s},
        {u"xAaAx"_s, u"a"_s, true, u"xax"_s},
        {u"xAaAx"_s, u"a"_s, false, u"xAaAx"_s},
        {u"ababab-ab"_s, u"ab"_s, false, u"ab-ab"_s},
        {u"aa"_s, u""_s, false, u"aa"_s},
    };
    for (Case c : cases) {
        CollapseRepeats(c.text, c.part, c.ignoreCase);
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(TextSearch, MatchWildcardCases)
{
    struct Case
    {
        QString mask, text;
        bool caseSensitive, expected;
    } cases[] = {
        {u"*.txt"_s, u"a.txt.txt"_s, true, true},
        {u"a*a"_s, u"a"_s, true, false},
        {u"abc"_s, u"abc"_s, true, true},
        {u"abc"_s, u"abcd"_s, true, false},
        {u"abc"_s, u"xabc"_s, true, false},
        {u"a?c"_s, u"aXc"_s, true, true},
        {u"a**c"_s, u"ac"_s, true, true},
        {u"*"_s, u""_s, true, true},
        {u""_s, u""_s, true, true},
        {u""_s, u"a"_s, true, false},
        {u"*.TXT"_s, u"a.txt"_s, true, false},
        {u"*.TXT"_s, u"a.txt"_s, false, true},
        {u"č*"_s, u"Čas"_s, false, true},
        {u"a*b*c"_s, u"acb"_s, true, false},
        {u"[ab]"_s, u"a"_s, true, false}, // brackets are plain characters here
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchWildcard(c.mask, c.text, c.caseSensitive), c.expected)
            << c.mask.toStdString() << " ~ " << c.text.toStdString();
}

// "*" and "?" have the same meaning in Python's fnmatch; without brackets the two agree.
TEST(TextSearch, MatchWildcardAgreesWithFnmatch)
{
    QRandomGenerator rng(7);
    QList<std::pair<QString, QString>> pairs;
    for (int i = 0; i < 3000; ++i)
        pairs.append({randomText(rng, u"ab*?", 7), randomText(rng, u"ab", 8)});
    const QJsonArray expected =
        pythonOverPairs(u"from fnmatch import fnmatchcase"_s, u"fnmatchcase(b, a)"_s, pairs);
    ASSERT_EQ(expected.size(), pairs.size());
    for (qsizetype i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(MatchWildcard(pairs[i].first, pairs[i].second, true), expected[i].toBool())
            << pairs[i].first.toStdString() << " ~ " << pairs[i].second.toStdString();
}

TEST(TextSearch, HasMaskChars)
{
    struct Case
    {
        QString text;
        bool noNegation, expected;
    } cases[] = {
        {u"!abc"_s, false, true}, {u"!abc"_s, true, false}, {u"a*"_s, true, true},
        {u"a?"_s, true, true},    {u"[a]"_s, true, true},   {u"a]["_s, true, true},
        {u"[a"_s, true, false},   {u"abc"_s, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HasMaskChars(c.text, c.noNegation), c.expected) << c.text.toStdString();
        EXPECT_EQ(IsMaskText(c.text, c.noNegation), c.expected);
    }
}

TEST(TextSearch, MatchesMaskTextCases)
{
    struct Case
    {
        QString text, mask;
        bool expected;
    } cases[] = {
        {u"Report.TXT"_s, u"*.txt"_s, true},
        {u"a1.csv"_s, u"[a-c]?.CSV"_s, true},
        {u"d1.csv"_s, u"[a-c]?.csv"_s, false},
        {u"d1.csv"_s, u"[!a-c]?.csv"_s, true},
        {u"x[1"_s, u"x[1"_s, true},     // an unclosed bracket is a plain character
        {u"file"_s, u"file?"_s, false}, // "." appended to both: "?" must take one
        {u"file1"_s, u"file?"_s, true},
        {u"čaj"_s, u"Č*"_s, true},
        {u""_s, u"*"_s, true},
        {u"a"_s, u""_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchesMaskText(c.text, c.mask), c.expected)
            << c.text.toStdString() << " ~ " << c.mask.toStdString();
}

// Sets, ranges and "!" read as in Python's fnmatch; case is ignored by comparing upper case.
TEST(TextSearch, MatchesMaskTextAgreesWithFnmatch)
{
    QRandomGenerator rng(11);
    QList<std::pair<QString, QString>> pairs;
    for (int i = 0; i < 4000; ++i)
        pairs.append({randomText(rng, u"aBc", 6), randomText(rng, u"abC*?[]!-", 8)});
    const QJsonArray expected = pythonOverPairs(u"from fnmatch import fnmatchcase\n"
                                                u"def m(t, k):\n"
                                                u"    if k.endswith('?'): t, k = t + '.', k + '.'\n"
                                                u"    return fnmatchcase(t.upper(), k.upper())"_s,
                                                u"m(a, b)"_s, pairs);
    ASSERT_EQ(expected.size(), pairs.size());
    for (qsizetype i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(MatchesMaskText(pairs[i].first, pairs[i].second), expected[i].toBool())
            << pairs[i].first.toStdString() << " ~ " << pairs[i].second.toStdString();
}

TEST(TextSearch, MatchesMaskList)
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

TEST(TextSearch, SearchMatchByKind)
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
TEST(TextSearch, RegularExpressionsAgreeWithPythonRe)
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

TEST(TextSearch, RegularExpressionFailuresDoNotMatch)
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

} // namespace
