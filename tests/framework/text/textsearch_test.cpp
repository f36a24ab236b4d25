/*
 * Checks the text searches, the containment tests and the two wildcard matchers. The searches
 * return 1-based positions with 0 for not found, and an empty search text is never found. Where a
 * table would cover too little, a slow but simple peer supplies the expected value: a byte-by-byte
 * loop for long ASCII searches, and Python's fnmatchcase for thousands of random mask and text
 * pairs.
 */
#include "framework/text/textsearch.h"

#include "support/python.h"
#include "support/qtprinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The length runs from 0 to maxLen inclusive, hence the + 1, so empty strings turn up too. The
// alphabet must not be empty because each character is picked by index.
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
    // The offset is the first position where a match may start: "ABC" from 4 in "xxabcabc" skips
    // the match at 3 and finds the one at 6. An offset of 0 finds nothing; it is not raised to 1.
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
        // PosExText must give the same answers as PosExIC for the whole table.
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

// Long texts are searched from their anchor byte: the first match, as a byte-by-byte search
// finds it.
TEST(TextSearch, PosExICAOnLongTextsFindsTheFirstMatch)
{
    // The peer turns the 1-based offset into an index and tries each start in order, so the first
    // hit is the leftmost one.
    const auto byteByByte = [](QByteArrayView Sub, QByteArrayView Text, qsizetype Offset) {
        for (qsizetype i = Offset - 1; i + Sub.size() <= Text.size(); ++i)
            if (qstrnicmp(Text.data() + i, Sub.data(), Sub.size()) == 0)
                return i + 1;
        // The cast gives both returns the same type, which the lambda needs to deduce its result.
        return qsizetype(0);
    };
    // One block is 35 bytes, so the filler is 7000 bytes long and text appended to it starts at
    // position 7001.
    const QByteArray filler =
        QByteArray("STR_UPPERCASE(abc1)\r\n@x=@result\r\n\xC3\xA1").repeated(200);
    struct Case
    {
        QByteArray text;
        QByteArray sub;
        qsizetype offset = 1;
    };
    // Several cases are near misses: a word cut off at the end of the text, bytes 32 apart that
    // are not letters, and "result" with its line break followed by something other than "@". In
    // the last case the search starts on the final filler byte, so the earlier letters "a" must
    // not be found.
    const Case cases[] = {
        {filler, "procedure"},
        {filler + "ProCedure x", "procedure"},
        {"procedurE" + filler, "PROCEDURE"},
        {filler + "procedur", "procedure"},
        {filler + "procedure", "PROCEDURE"},
        {filler + "eeproceduree" + filler + "procedure", "procedure"},
        {filler + "macro" + filler + "macro", "MACRO", 2000},
        {filler + "abab" + filler, "ABAB", 3},
        {filler + "\xE8x" + filler + "\xC8x", "\xE8X"},
        {filler + "{x", "[X"},
        {filler, "result\r\n@X"},
        {filler, "a", 7000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PosExICA(c.sub, c.text, c.offset), byteByByte(c.sub, c.text, c.offset))
            << c.sub.toStdString() << " from " << c.offset;
}

TEST(TextSearch, LastPosExEndsAtOrBeforeMaxEnd)
{
    // In "abab" the matches end at 2 and at 4. A limit of 3 therefore rules out the second one and
    // gives 1, and a limit of 1 leaves no room for either. Here -1 means no limit, and a limit
    // past the end does no harm.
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

    // Empty items between separators are skipped. Otherwise they could count as contained in any
    // text.
    EXPECT_TRUE(ContainsAnyItem(u"hello world", u"xyz,,wor", true, u","));
    EXPECT_FALSE(ContainsAnyItem(u"hello world", u"xyz,,WOR", true, u","));
    EXPECT_TRUE(ContainsAnyItem(u"hello world", u"xyz;;WOR", false, u";"));
    EXPECT_FALSE(ContainsAnyItem(u"hello world", u",,", false, u","));
    EXPECT_FALSE(ContainsAnyItem(u"hello world", u"", false, u","));
}

TEST(TextSearch, MatchWildcardCases)
{
    // The mask must cover the whole text. For "*.txt" on "a.txt.txt" the star first stops before
    // the earlier ".txt" and has to be extended when text is left over. In "a*a" the two letters
    // cannot share one character, so "a" alone fails.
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
    // Few letters and short strings make real matches frequent enough to test both outcomes.
    for (int i = 0; i < 3000; ++i)
        pairs.append({randomText(rng, u"ab*?", 7), randomText(rng, u"ab", 8)});
    // Each pair holds the mask first, while fnmatchcase takes the text first, hence the swapped b
    // and a.
    const QJsonArray expected =
        pythonOverPairs(u"from fnmatch import fnmatchcase"_s, u"fnmatchcase(b, a)"_s, pairs);
    ASSERT_EQ(expected.size(), pairs.size());
    for (qsizetype i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(MatchWildcard(pairs[i].first, pairs[i].second, true), expected[i].toBool())
            << pairs[i].first.toStdString() << " ~ " << pairs[i].second.toStdString();
}

TEST(TextSearch, HasMaskChars)
{
    // A leading "!" counts as a mask character unless noNegation is set. Brackets count only when
    // both kinds are present, in either order: "a][" is a mask and "[a" is not.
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
    // Unlike MatchWildcard, this matcher reads bracket sets, with ranges and "!" for negation, and
    // it always ignores case.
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
    // The mask alphabet mixes brackets, "!" and "-" at random, so unclosed, empty and reversed
    // sets come up as well.
    for (int i = 0; i < 4000; ++i)
        pairs.append({randomText(rng, u"aBc", 6), randomText(rng, u"abC*?[]!-", 8)});
    // The Python side repeats the rule of appending "." to both when the mask ends in "?".
    // Upper-casing the mask also changes its ranges: "[a-C]" is reversed as written but becomes
    // "[A-C]".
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

} // namespace
