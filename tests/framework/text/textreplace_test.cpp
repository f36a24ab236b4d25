/*
 * Checks literal, mask and regular expression replacement against fixed tables and against two
 * independent peers, Qt's own replace and Python's re.sub. TextReplaceByType is the common entry
 * that picks the kind of matching from its type argument, while the other functions are called
 * directly. Further tests feed the regular expressions costly patterns and a very large text:
 * running into a limit must return the input untouched, yet millions of cheap matches must still
 * go through.
 */
#include "framework/text/textreplace.h"

#include "support/python.h"
#include "support/qtprinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(TextReplace, FastReplaceCases)
{
    // Without rfReplaceAll only the first match is replaced.
    const int all = rfReplaceAll, ic = rfIgnoreCase;
    // The replacements for "one" are shorter, equal and longer than the pattern, so the result has
    // to shrink, keep its length and grow. An empty pattern, or one longer than the text, leaves
    // the text alone.
    struct Case
    {
        QString text, oldPattern, newPattern;
        int flags;
        QString expected;
    } cases[] = {
        {u"aaaa"_s, u"aa"_s, u"b"_s, all, u"bb"_s}, // no overlap
        {u"aaa"_s, u"aa"_s, u"b"_s, all, u"ba"_s},
        {u"aXaX"_s, u"X"_s, u"Y"_s, 0, u"aYaX"_s},
        {u"aXaX"_s, u"X"_s, u"Y"_s, all, u"aYaY"_s},
        {u"AaBa"_s, u"a"_s, u"x"_s, all | ic, u"xxBx"_s},
        {u"AaBa"_s, u"a"_s, u"x"_s, ic, u"xaBa"_s},
        {u"Čas a čas"_s, u"ČAS"_s, u"den"_s, all | ic, u"den a den"_s},
        {u"one two one"_s, u"one"_s, u"1"_s, 0, u"1 two one"_s},
        {u"one two one"_s, u"one"_s, u"three"_s, 0, u"three two one"_s},
        {u"one two one"_s, u"one"_s, u"uno"_s, 0, u"uno two one"_s},
        {u"one two one"_s, u"one"_s, u""_s, all, u" two "_s},
        {u"abc"_s, u""_s, u"x"_s, all, u"abc"_s},
        {u"ab"_s, u"abc"_s, u"x"_s, all, u"ab"_s},
        {u"abc"_s, u"abc"_s, u""_s, all, u""_s},
        {u"abc"_s, u"x"_s, u"y"_s, all, u"abc"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FastReplace(c.text, c.oldPattern, c.newPattern, c.flags), c.expected)
            << c.text.toStdString() << " " << c.oldPattern.toStdString() << " " << c.flags;
        // The same table goes through all three functions, so a change in the result or flag
        // handling of one of them shows up here.
        EXPECT_EQ(TextReplace(c.text, c.oldPattern, c.newPattern, c.flags), c.expected);
        EXPECT_EQ(TextReplaceEx(c.text, c.oldPattern, c.newPattern, c.flags), c.expected);
    }
}

// Many matches (past the 16 kept on the stack) and random texts against Qt's own replace,
// which also works left to right without overlap.
TEST(TextReplace, FastReplaceAgreesWithQStringReplace)
{
    // A fixed seed keeps the texts the same on each run, so a failure can be repeated.
    QRandomGenerator rng(3);
    // "aba" and "bbb" can overlap themselves, which tests where the search resumes after a match.
    // "Ab" separates the case-sensitive run from the other one.
    const QStringList patterns = {u"a"_s, u"ab"_s, u"aba"_s, u"Ab"_s, u"bbb"_s};
    const QStringList replacements = {u""_s, u"x"_s, u"XY"_s, u"long replacement"_s};
    for (int i = 0; i < 400; ++i) {
        QString text;
        const int n = int(rng.bounded(200));
        // With only four letters matches are dense: a text of 199 characters holds about 50 times
        // "a". The length can also be 0.
        for (int k = 0; k < n; ++k)
            text.append(u"abAB"[rng.bounded(4)]);
        const QString &p = patterns[rng.bounded(int(patterns.size()))];
        const QString &r = replacements[rng.bounded(int(replacements.size()))];
        // QString::replace edits in place, so it works on a copy and the text stays intact for the
        // second comparison.
        EXPECT_EQ(FastReplace(text, p, r, rfReplaceAll), QString(text).replace(p, r))
            << text.toStdString() << " " << p.toStdString();
        EXPECT_EQ(FastReplace(text, p, r, rfReplaceAll | rfIgnoreCase),
                  QString(text).replace(p, r, Qt::CaseInsensitive))
            << text.toStdString() << " " << p.toStdString();
    }
}

TEST(TextReplace, ReplaceByType)
{
    // The whole-text types replace only when the entire text equals the search text, so "abcd" is
    // not touched by "abc". The Ansi variant folds accented letters, while the Raw one folds ASCII
    // only and leaves "ČAS" alone. Regular expressions replace each match even when all is false:
    // "12-34 5-6" becomes "34-12 6-5".
    struct Case
    {
        TTextReplaceType type;
        QString text, search, replace;
        bool all;
        QString expected;
    } cases[] = {
        {trtNone, u"abc"_s, u"b"_s, u"x"_s, true, u"abc"_s},
        {trtStrCS, u"aBab"_s, u"b"_s, u"x"_s, true, u"aBax"_s},
        {trtStrCS, u"abab"_s, u"b"_s, u"x"_s, false, u"axab"_s},
        {trtTextNC, u"aBab"_s, u"b"_s, u"x"_s, true, u"axax"_s},
        {trtTextNC, u"aBab"_s, u"b"_s, u"x"_s, false, u"axab"_s},
        {trtSameStrWholeCS, u"abc"_s, u"abc"_s, u"x"_s, false, u"x"_s},
        {trtSameStrWholeCS, u"abcd"_s, u"abc"_s, u"x"_s, false, u"abcd"_s},
        {trtSameStrWholeCS, u"ABC"_s, u"abc"_s, u"x"_s, false, u"ABC"_s},
        {trtSameTextAnsiWholeNC, u"ČAS"_s, u"čas"_s, u"x"_s, false, u"x"_s},
        {trtSameTextRawWholeNC, u"ABC"_s, u"abc"_s, u"x"_s, false, u"x"_s},
        {trtSameTextRawWholeNC, u"ČAS"_s, u"čas"_s, u"x"_s, false, u"ČAS"_s},
        {trtMaskNC, u"A1c a2C"_s, u"a?c"_s, u"#"_s, true, u"# #"_s},
        {trtMaskNC, u"A1c a2C"_s, u"a?c"_s, u"#"_s, false, u"# a2C"_s},
        {trtMaskCS, u"A1c a2c"_s, u"a?c"_s, u"#"_s, true, u"A1c #"_s},
        {trtRegExpression, u"12-34 5-6"_s, u"(\\d+)-(\\d+)"_s, u"$2-$1"_s, false, u"34-12 6-5"_s},
        {trtRegExpression, u"abc"_s, u"x*"_s, u"-"_s, true, u"abc"_s}, // empty matches
        {trtRegExpression, u"abc"_s, u"(b"_s, u"-"_s, true, u"abc"_s}, // bad pattern
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextReplaceByType(c.text, c.search, c.replace, c.all, c.type), c.expected)
            << int(c.type) << " " << c.text.toStdString();
}

TEST(TextReplace, RegularExpressionGroupReferences)
{
    // The pattern matches the whole date, so each result is just the expanded replacement. The
    // named group y is also group 1, which is why \1 and ${y} both give 2024.
    const QString text = u"2024-05-31"_s;
    const QString pattern = u"(?<y>\\d+)-(\\d+)-(\\d+)"_s;
    // "$$" stands for one dollar and a doubled backslash for one backslash, so the digit after
    // them is plain text. A "${" without its closing brace is copied as it stands.
    struct Case
    {
        QString replacement, expected;
    } cases[] = {
        {u"\\3.\\2.\\1"_s, u"31.05.2024"_s},
        {u"${y}/$2"_s, u"2024/05"_s},
        {u"\\g<y>"_s, u"2024"_s},
        {u"[$&]"_s, u"[2024-05-31]"_s},
        {u"$$1 \\\\1"_s, u"$1 \\1"_s},
        {u"$9|${nope}|\\d"_s, u"||\\d"_s}, // unknown groups are empty; other escapes stay
        {u"${y"_s, u"${y"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextReplaceByType(text, pattern, c.replacement, true, trtRegExpression),
                  c.expected)
            << c.replacement.toStdString();
}

// Patterns, texts and "\n" replacements on which PCRE and Python's re.sub agree.
TEST(TextReplace, RegularExpressionAgreesWithPythonReSub)
{
    // In the digit grouping case the lookahead needs a multiple of three digits up to the end. In
    // 1234567 that holds after 1 and after 4, which gives "1 234 567".
    struct Case
    {
        QString pattern, text, replacement, python = {};
    } cases[] = {
        {u"a+"_s, u"caaandaa"_s, u"<\\g<0>>"_s},
        {u"(\\w)(\\w*)"_s, u"hello wide world"_s, u"\\2\\1"_s},
        {u"\\s+"_s, u" a \t b\n"_s, u" "_s},
        {u"(?i)č"_s, u"Čeština čte"_s, u"c"_s},
        {u"(\\d)(?=(\\d{3})+$)"_s, u"1234567"_s, u"\\1 "_s},
        // Python also takes the empty matches that are not accepted here.
        {u"x*"_s, u"axxbx"_s, u"-"_s, u"x+"_s},
    };
    QJsonArray input;
    // The order pattern, text, replacement must match the unpacking in the Python code below. The
    // python field is set only where Python needs another pattern for the same result.
    for (const Case &c : cases)
        input.append(QJsonArray{c.python.isEmpty() ? c.pattern : c.python, c.text, c.replacement});
    const QByteArray out =
        pythonOutput(u"import json,re,sys\n"
                     u"print(json.dumps([re.sub(p, r, t) for p, t, r in json.load(sys.stdin)]))"_s,
                     {}, QJsonDocument(input).toJson());
    const QJsonArray expected = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(expected.size(), input.size());
    for (qsizetype i = 0; i < input.size(); ++i)
        EXPECT_EQ(TextReplaceByType(cases[i].text, cases[i].pattern, cases[i].replacement, true,
                                    trtRegExpression),
                  expected[i].toString())
            << cases[i].pattern.toStdString();
}

TEST(TextReplace, RegularExpressionStoppedByLimitsLeavesText)
{
    // The 40 letters can be split among the nested groups in 2^39 ways, and the final b makes
    // every one of them fail at "$".
    const QString text = QString(40, u'a') + u'b';
    EXPECT_EQ(TextReplaceByType(text, u"(a+)+$", u"x", true, trtRegExpression), text);
}

// 64 KB of runs of 18 "x": each start position backtracks far below the per-match limit, so
// only a budget over the whole replace stops it.
TEST(TextReplace, RegularExpressionBudgetHoldsForTheWholeReplace)
{
    QString text;
    // Each round adds 19 characters, so the loop ends after 3450 runs with 65,550 characters.
    while (text.size() < 65'536)
        text += QString(18, u'x') + u' ';
    // The pattern needs a y right after an x. This one follows a space, so there is no match
    // anywhere and the text must come back unchanged.
    text += u'y';
    EXPECT_EQ(TextReplaceByType(text, u"(x+x+)+y", u"-", true, trtRegExpression), text);
}

TEST(TextReplace, RegularExpressionReplacesThroughLargeTexts)
{
    const QString line = u"lorem ipsum dolor sit amet, dolor "_s;
    // The line has 34 characters, so this gives 1,470,589 copies and almost three million matches.
    // The limits tested above must not cut such a cheap replace short.
    const qsizetype count = 50'000'000 / line.size() + 1;
    const QString text = line.repeated(count);
    const QString expected = u"lorem ipsum D sit amet, D "_s.repeated(count);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of tens of millions
    // of characters.
    EXPECT_TRUE(TextReplaceByType(text, u"dolor", u"D", true, trtRegExpression) == expected);
    // A lone surrogate takes the tolerant path, with the same results around it.
    const QString broken = u"dolor "_s + QChar(0xD800) + u" dolor"_s;
    EXPECT_EQ(TextReplaceByType(broken, u"dolor", u"D", true, trtRegExpression),
              u"D "_s + QChar(0xD800) + u" D"_s);
}

TEST(TextReplace, MaskReplaceCases)
{
    const int all = rfReplaceAll, ic = rfIgnoreCase;
    struct Case
    {
        QString text, mask, replacement;
        int flags;
        QString expected;
    } cases[] = {
        {u"abcadc"_s, u"a?c"_s, u"X"_s, all, u"XX"_s},
        {u"abcadc"_s, u"a?c"_s, u"X"_s, 0, u"Xadc"_s},
        {u"xxabc"_s, u"A?C"_s, u"X"_s, ic, u"xxX"_s},
        {u"xxabc"_s, u"A?C"_s, u"X"_s, 0, u"xxabc"_s},
        {u"čaj"_s, u"Č?"_s, u"X"_s, ic, u"čaj"_s}, // only ASCII letters ignore case
        {u"aaa"_s, u"aa"_s, u"b"_s, all, u"ba"_s}, // matched characters are skipped
        {u"ab"_s, u"abc"_s, u"X"_s, all, u"ab"_s},
        {u"abc"_s, u""_s, u"X"_s, all, u"abc"_s},
        {u""_s, u"?"_s, u"X"_s, all, u""_s},
        {u"ab"_s, u"??"_s, u""_s, all, u""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MaskReplace(c.text, c.mask, c.replacement, c.flags), c.expected)
            << c.text.toStdString() << " " << c.mask.toStdString() << " " << c.flags;
}

TEST(TextReplace, CollapseRepeats)
{
    // A run is replaced by the part as it was passed, not by its first occurrence: "AaA" with part
    // "a" becomes "a". An empty part changes nothing.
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
    // The case is copied because CollapseRepeats changes its first argument in place.
    for (Case c : cases) {
        CollapseRepeats(c.text, c.part, c.ignoreCase);
        EXPECT_EQ(c.text, c.expected);
    }
}

} // namespace
