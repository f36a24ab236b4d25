/*
 * Covers formatting and number helpers that answer bad input with a fixed fallback instead of an
 * error: the bare pattern, a default, a clamped value or a skipped part. Several results depend on
 * global state, namely the decimal comma of the global format settings and the compatibility codes
 * that steer rounding. The remaining tests deal with sizes, versions, integer ranges and raw
 * copies, mostly at their limits.
 */
#include "framework/text/safeformat.h"

#include "framework/text/compatcodes.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

TEST(SafeFormat, GivesThePatternBackWhenArgumentsDoNotFit)
{
    EXPECT_EQ(SafeFormat(u"%d", {u"text"_s}), u"%d"_s);
    EXPECT_EQ(SafeFormat(u"%s: %d", {u"a"_s}), u"%s: %d"_s);
    EXPECT_EQ(SafeFormat(u"%s: %d", {u"a"_s, 5}), u"a: 5"_s);
    EXPECT_EQ(SafeFormat(u"%.2f", {1.5}), u"1,50"_s); // global settings
    TFormatSettings dot;
    EXPECT_EQ(SafeFormatFS(u"%.2f", {1.5}, dot), u"1.50"_s);
    // One bad specifier gives back the whole pattern, including the %.2f that would have fitted.
    EXPECT_EQ(SafeFormatFS(u"%.2f %q", {1.5, 1}, dot), u"%.2f %q"_s);
}

TEST(SafeFormat, FloatMaskFallsBackToPlainTextWithGlobalSettings)
{
    TFormatSettings dot;
    EXPECT_EQ(SafeFormatFloat(u"#,##0.00", 1234.5, dot), u"1234.50"_s);
    // The unclosed quote makes the mask unusable, and the fallback ignores the settings passed in,
    // hence the comma.
    EXPECT_EQ(SafeFormatFloat(u"0.00 'open", 1234.5, dot), u"1234,5"_s);
}

TEST(SafeFormat, IntToStrWidthPadsAndCuts)
{
    // The width includes the sign, and padding goes between sign and digits, even when it is a
    // space. A maxLen of -1 sets no limit; otherwise the rightmost characters are kept, so
    // "***123" cut to 2 is "23". The smallest int64 is tried because its positive counterpart does
    // not fit the type.
    struct Case
    {
        int width;
        QChar pad;
        int maxLen;
        int64_t value;
        const char16_t *expected;
    };
    const Case cases[] = {
        {5, u'0', -1, 5, u"00005"},
        {5, u'0', 3, 5, u"005"},
        {5, u'0', -1, -5, u"-0005"},
        {5, u' ', -1, -5, u"-   5"},
        {1, u'0', -1, -5, u"-5"},
        {3, u'x', -1, 12345, u"12345"},
        {0, u'0', -1, 7, u"7"},
        {5, u'0', 0, 5, u""},
        {6, u'*', 2, 123, u"23"},
        {21, u'0', -1, std::numeric_limits<int64_t>::min(), u"-09223372036854775808"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IntToStrWidth(c.width, c.pad, c.maxLen, c.value),
                  QStringView(c.expected).toString())
            << c.width << " " << c.maxLen << " " << c.value;
    }
}

TEST(SafeFormat, ByteSizeToTextPicksTheUnit)
{
    struct Case
    {
        const char16_t *fmt;
        int64_t size;
        const char16_t *expected;
    };
    // The 64-bit type matters: 5 * 1024 * mb is 5368709120, too much for 32 bits.
    const int64_t mb = int64_t(1) << 20;
    // Below 1024 the pattern is not used and the plain byte count is shown. The gigabyte row with
    // one extra megabyte is 1025 / 1024, about 1.0010. The value is a floating-point number, so %d
    // does not fit and the pattern comes back.
    const Case cases[] = {
        {u"%.2f %s", 1023, u"1023 B"},
        {u"%.2f %s", -5, u"-5 B"},
        {u"%.2f %s", 1536, u"1,50 kB"},
        {u"%.2f %s", mb * 3 / 2, u"1,50 MB"},
        {u"%.2f %s (%d B)", 5 * 1024 * mb, u"5,00 GB (5368709120 B)"},
        {u"%.4f %s", 1024 * mb + mb / 2, u"1,0000 GB"}, // from whole MB: the half is dropped
        {u"%.4f %s", 1024 * mb + mb, u"1,0010 GB"},
        {u"%.2f %s", 3 * (int64_t(1) << 40), u"3,00 TB"},
        {u"%.2f %s", 2 * (int64_t(1) << 50), u"2,00 PB"},
        {u"%d %s", 2048, u"%d %s"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ByteSizeToText(c.fmt, c.size), QStringView(c.expected).toString()) << c.size;
    }
}

TEST(SafeFormat, RoundHalfUpPreRoundsByTheSwitches)
{
    // Halves go away from zero. Without codes the value is first rounded to three decimals:
    // 0.4999999 becomes 0.500 and then 1, but 0.4951 becomes 0.495 and then 0. With 6b32 it is two
    // decimals, so 0.4951 becomes 0.50 and then 1. With both codes there is no first step. Values
    // too large are clamped, and NaN gives 0.
    struct Case
    {
        long double x;
        int64_t plain, cents, none;
    };
    const Case cases[] = {
        {2.5L, 3, 3, 3},
        {-2.5L, -3, -3, -3},
        {-0.5L, -1, -1, -1},
        {1.0005L, 1, 1, 1},
        {0.4999999L, 1, 1, 0},
        {0.4951L, 0, 1, 0},
        {-0.4999999L, -1, -1, 0},
        {0.4994L, 0, 1, 0},
        {2.4995L, 3, 3, 2},
        {0, 0, 0, 0},
        {1e30L, INT64_MAX, INT64_MAX, INT64_MAX},
        {-1e30L, INT64_MIN, INT64_MIN, INT64_MIN},
        {std::numeric_limits<long double>::quiet_NaN(), 0, 0, 0},
    };
    const ScopedRestore clearCodes(ClearCompatibilityCodes);
    for (const Case &c : cases) {
        // The codes are global, so they are set again before each check; the previous row ended
        // with both switched on.
        SetCompatibilityCodes(u"", 0);
        EXPECT_EQ(RoundHalfUp(c.x), c.plain) << double(c.x);
        SetCompatibilityCodes(u"6b32", 0);
        EXPECT_EQ(RoundHalfUp(c.x), c.cents) << double(c.x) << " 6b32";
        SetCompatibilityCodes(u"6b3,6b32", 0);
        EXPECT_EQ(RoundHalfUp(c.x), c.none) << double(c.x) << " 6b3";
    }
}

TEST(SafeFormat, IntegerHelpers)
{
    EXPECT_EQ(PowerInt64(2, 10), 1024);
    EXPECT_EQ(PowerInt64(-3, 3), -27);
    EXPECT_EQ(PowerInt64(7, 0), 1);
    // A negative exponent gives 1, just like zero.
    EXPECT_EQ(PowerInt64(7, -2), 1);
    EXPECT_EQ(PowerInt64(2, 63), INT64_MIN);
    // 10^19 less 2^64 is -8446744073709551616.
    EXPECT_EQ(PowerInt64(10, 19), -8446744073709551616LL); // wraps
    EXPECT_EQ(CompareInt64(-1, 1), -1);
    EXPECT_EQ(CompareInt64(5, 5), 0);
    EXPECT_EQ(CompareUInt64(uint64_t(-1), 1), 1); // unsigned: all ones is the largest
    EXPECT_EQ(CompareUInt64(1, 2), -1);
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    // NaN counts as less on either side, so swapping the arguments does not swap the result, and a
    // sort can't rely on this order when NaN is present.
    EXPECT_EQ(CompareExtended(nan, 1), -1);
    EXPECT_EQ(CompareExtended(1, nan), -1);
    EXPECT_EQ(CompareExtended(2.5L, 2.5L), 0);
    EXPECT_EQ(CompareExtended(3, 2.5L), 1);
    EXPECT_EQ(HighWordOf(0x12345678u), 0x1234);
    EXPECT_EQ(HighByteOf(0xABCD), 0xAB);
    EXPECT_EQ(Int64ToText(INT64_MIN), u"-9223372036854775808"_s);
}

TEST(SafeFormat, VersionsAsText)
{
    struct Case
    {
        const char16_t *text;
        bool ok;
        const char16_t *version;
    };
    // Missing parts are filled with 0 and a fifth is dropped, but an empty part makes the text
    // invalid. Parts keep 16 bits: 70000 - 65536 = 4464. The dollar sign marks hex, so $10 is 16.
    const Case cases[] = {
        {u"1.2", true, u"1.2.0.0"},
        {u"1..2", false, nullptr},
        {u"1.2.3.4.5", true, u"1.2.3.4"},
        {u" 1 . 2 .3", true, u"1.2.3.0"},
        {u"", false, nullptr},
        {u"   ", false, nullptr},
        {u"70000.1", true, u"4464.1.0.0"},
        {u"a.1", false, nullptr},
        {u"1.", false, nullptr},
        {u"65535.65535.65535.65535", true, u"65535.65535.65535.65535"},
        {u"$10.0", true, u"16.0.0.0"},
    };
    for (const Case &c : cases) {
        uint64_t v = 77;
        EXPECT_EQ(TryTextToVersion(c.text, v), c.ok)
            << QStringView(c.text).toString().toStdString();
        if (c.ok) {
            EXPECT_EQ(VersionToText(v), QStringView(c.version).toString());
        }
    }
    // The first part sits in the top 16 bits and the second in the next 16, so versions compare
    // correctly as plain numbers.
    EXPECT_EQ(TextToVersionDef(u"2.1", 0), (uint64_t(2) << 48) | (uint64_t(1) << 32));
    EXPECT_EQ(TextToVersionDef(u"x", 42), 42u);
}

TEST(SafeFormat, IntRangesToArrayExpandsAndClips)
{
    struct Case
    {
        const char16_t *text;
        int maxCount;
        int minV, maxV;
        QList<int32_t> expected;
    };
    // A reversed range such as 5-2 gives nothing, and 2-x gives just 2. The limits cut single
    // numbers and ranges alike, and maxCount runs across the ranges: with 5, "1-3;5-9" stops at 6.
    // The order of the text is kept, not sorted.
    const Case cases[] = {
        {u"1-3;7", -1, 0, 5, {1, 2, 3}},
        {u"5-2;4", -1, 0, 10, {4}},
        {u"x;3;2-x", -1, 0, 10, {3, 2}},
        {u"1-10", 4, 0, 100, {1, 2, 3, 4}},
        {u"1-3;5-9", 5, 0, 100, {1, 2, 3, 5, 6}},
        {u"0-100", -1, 98, 99, {98, 99}},
        {u"8-9;-3", -1, 0, 5, {}},
        {u" 2 - 3 ; 1", -1, 0, 5, {2, 3, 1}},
        {u"1-3", 0, 0, 5, {}},
        {u"", -1, 0, 5, {}},
    };
    for (const Case &c : cases) {
        // The 99 must vanish, as the list is replaced and not added to.
        QList<int32_t> ints = {99};
        EXPECT_EQ(IntRangesToArray(c.text, ints, c.maxCount, u";", u"-", c.minV, c.maxV),
                  c.expected.size());
        EXPECT_EQ(ints, c.expected) << QStringView(c.text).toString().toStdString();
    }
}

TEST(SafeFormat, RawCopiesAllowOverlap)
{
    char16_t chars[] = u"abcdef";
    // The source comes first here. The areas overlap, and a plain copy from front to back would
    // read letters already overwritten and give "ababaf".
    CopyWideChars(chars, chars + 2, 3);
    EXPECT_EQ(QStringView(chars), u"ababcf");
    char bytes[] = "123456";
    // MoveBytesTo takes the target first, the reverse of CopyWideChars above. Four bytes move to
    // the front and the last two stay, giving "345656".
    MoveBytesTo(bytes, bytes + 2, 4);
    EXPECT_STREQ(bytes, "345656");
    MoveBytesTo(bytes, "zz", 0);
    EXPECT_STREQ(bytes, "345656");
}
