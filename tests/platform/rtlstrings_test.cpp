/*
 * Pins down the edge cases of the string helpers: what trimming strips, which integer texts are
 * accepted, where case mapping stops at ASCII, and how positions count from one. The tests share
 * no state, so their order does not matter.
 */
#include "platform/rtlstrings.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(RtlStrings, TrimRemovesControlCharactersAndBlanksOnly)
{
    EXPECT_EQ(Trim(u"\t\x01 a b \r\n"_s), u"a b"_s);
    // The no-break space stays, so trimming by Unicode's idea of white space would fail here.
    EXPECT_EQ(Trim(u"\u00A0a\u00A0"_s), u"\u00A0a\u00A0"_s);
    EXPECT_EQ(TrimLeft(u"  a "_s), u"a "_s);
    EXPECT_EQ(TrimRight(u"  a "_s), u"  a"_s);
}

TEST(RtlStrings, ReadsIntegersAsThePlatform)
{
    struct Case { const char16_t *text; bool ok; int64_t value; };
    // Leading blanks pass, trailing ones do not. Hex digits fill all 32 bits, so $FFFFFFFF reads
    // as -1, while decimal 2147483648 is one past the maximum and is refused.
    const Case cases[] = {
        {u"12", true, 12},        {u"  -7", true, -7},    {u"+3", true, 3},
        {u"$1F", true, 31},       {u"0x10", true, 16},    {u"x10", true, 16},
        {u"12 ", false, 0},       {u"", false, 0},        {u"-", false, 0},
        {u"1.5", false, 0},       {u"2147483647", true, 2147483647},
        {u"2147483648", false, 0}, {u"-2147483648", true, -2147483648LL},
        {u"$FFFFFFFF", true, -1},
    };
    for (const Case &c : cases) {
        int32_t v = 0;
        const std::string label = QStringView(c.text).toString().toStdString();
        EXPECT_EQ(TryStrToInt(QStringView(c.text), v), c.ok) << label;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << label;
        }
    }
    int64_t big = 0;
    EXPECT_TRUE(TryStrToInt64(u"9223372036854775807", big));
    EXPECT_EQ(big, INT64_MAX);
    EXPECT_FALSE(TryStrToInt64(u"9223372036854775808", big));
}

TEST(RtlStrings, ComparesAsciiCaseOnlyInPlainRoutines)
{
    EXPECT_TRUE(SameText(u"abc", u"ABC"));
    EXPECT_FALSE(SameText(u"\u010D", u"\u010C"));
    EXPECT_TRUE(AnsiSameText(u"\u010D", u"\u010C"));
    EXPECT_EQ(UpperCase(u"a\u010D"), u"A\u010D"_s);
    EXPECT_EQ(AnsiUpperCase(u"a\u010D"), u"A\u010C"_s);
}

TEST(RtlStrings, PosExAndCopyAreOneBased)
{
    EXPECT_EQ(PosEx(u"b", u"abab"), 2);
    EXPECT_EQ(PosEx(u"b", u"abab", 3), 4);
    // A start below 1 finds nothing; 0 is also the "not found" result.
    EXPECT_EQ(PosEx(u"b", u"abab", 0), 0);
    EXPECT_EQ(Copy(u"abcdef", 2, 3), u"bcd"_s);
    // Only two characters are left from position 5, so the count of 10 is cut to them.
    EXPECT_EQ(Copy(u"abcdef", 5, 10), u"ef"_s);
    EXPECT_EQ(Copy(u"abc", 4, 1), QString());
}
