/*
 * Checks functions that validate numbers and dates given as text or QVariant. Many of them also
 * rewrite their argument: a value that fails is replaced, often by a bound, so the tests compare
 * the returned flag and the resulting text separately. A false result can therefore come with a
 * usable value, and a true one with a text that was normalized. The last test turns on a
 * compatibility code that makes integer parsing more lenient, and clears it afterwards.
 */
#include "framework/formats/numberchecks.h"

#include "framework/text/compatcodes.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(NumberChecks, NormalizeNumberText)
{
    using B = std::optional<long double>;
    struct Case
    {
        QString text;
        QString type;
        // An empty optional means that there is no bound on that side.
        B min, max;
        // Decides whether a repaired text passes: --5 becomes 5 either way, but is accepted only
        // in loose mode.
        bool loose;
        QString out;
        bool ok;
    };
    // Text without a number becomes the lower bound, or 0 if there is none. Type C writes at least
    // two decimals and rounds to eight, so 2.5 gives 2.50 and 2.123456789 gives 2.12345679. In the
    // last row 0.1 lies below the minimum, which is written rounded to five decimals as 0.12346.
    const Case cases[] = {
        {u"1,5"_s, {}, {}, {}, false, u"1.5"_s, true},
        {u"12"_s, {}, {}, {}, false, u"12"_s, true},
        {u"abc"_s, {}, {}, {}, true, u"0"_s, false},
        {QString(), {}, {}, {}, true, u"0"_s, false},
        {u","_s, {}, {}, {}, true, u"0"_s, false},
        {u"--5"_s, {}, {}, {}, true, u"5"_s, true},
        {u"--5"_s, {}, {}, {}, false, u"5"_s, false},
        {u"15"_s, {}, {}, B(10), false, u"10"_s, false},
        {u"10.001"_s, {}, {}, B(10), false, u"10"_s, true}, // agrees to 1/100
        {u"-3"_s, {}, B(0), {}, false, u"0"_s, false},
        {u"abc"_s, {}, B(5), {}, false, u"5"_s, false},
        {u"2.5"_s, u"C"_s, {}, {}, false, u"2.50"_s, true},
        {u"2.123456789"_s, u"C"_s, {}, {}, false, u"2.12345679"_s, true},
        {u"1.123456"_s, u"P"_s, {}, {}, false, u"1.123456"_s, true},
        {u"1,123456"_s, u"P"_s, {}, {}, false, u"1.123456"_s, true},
        {u"1.123456"_s, u"P"_s, {}, B(1), false, u"1"_s, false},
        {u"1.123456"_s, u"P"_s, B(2), {}, false, u"2"_s, false},
        {u"0.5"_s, u"PD"_s, B(0.123456L), B(1), false, u"0.5"_s, true},
        {u"0.1"_s, u"PD"_s, B(0.123456L), B(1), false, u"0.12346"_s, false},
    };
    for (const Case &c : cases) {
        // The function overwrites its argument, so it works on a copy and the failure messages can
        // still show the input.
        QString text = c.text;
        EXPECT_EQ(NormalizeNumberText(text, c.type, c.min, c.loose, c.max), c.ok)
            << c.text.toStdString() << " type " << c.type.toStdString();
        EXPECT_EQ(text, c.out) << c.text.toStdString() << " type " << c.type.toStdString();
    }
}

TEST(NumberChecks, FloatChecksWithTextBounds)
{
    QString text = u"20"_s;
    // A bound that is no number is ignored, while 10,5 is read with its comma and caps the 20.
    EXPECT_FALSE(CheckFloatText(text, {}, u"abc", false, u"10,5"));
    EXPECT_EQ(text, u"10.5"_s);
    text = u"-20"_s;
    // As neither bound is a number, -20 passes.
    EXPECT_TRUE(CheckFloatText(text, {}, u"abc", false, u""));

    QVariant v = 1.5;
    EXPECT_TRUE(CheckFloatVariant(v, {}, {}, false, {}));
    // A valid floating-point variant keeps its type and is not turned into text.
    EXPECT_EQ(v.typeId(), QMetaType::Double);
    v = u"1,5"_s;
    EXPECT_TRUE(CheckFloatVariant(v, {}, {}, false, {}));
    EXPECT_EQ(v, QVariant(u"1.5"_s));
    v = u"x"_s;
    EXPECT_FALSE(CheckFloatVariant(v, u"C", {}, false, {}));
    EXPECT_EQ(v, QVariant(u"0.00"_s));
}

TEST(NumberChecks, CheckPercentVariant)
{
    struct Case
    {
        QString in;
        bool ok;
        QString out;
    };
    // A bad or too large percentage falls back to the lower bound, so 150% becomes 0% and not
    // 100%. Without the percent sign the check fails and leaves the text alone.
    const Case cases[] = {
        {u"10%"_s, true, u"10%"_s},
        {u"1x%"_s, false, u"0%"_s},
        {u"150%"_s, false, u"0%"_s},
        {u"10"_s, false, u"10"_s},
    };
    for (const Case &c : cases) {
        QVariant v = c.in;
        EXPECT_EQ(CheckPercentVariant(v, u"0", u"100", false), c.ok) << c.in.toStdString();
        EXPECT_EQ(v.toString(), c.out) << c.in.toStdString();
    }
}

TEST(NumberChecks, CheckIntTextRange)
{
    struct Case
    {
        QString text, min, max;
        bool ok;
        QString out;
    };
    // Unreadable text becomes the lower bound or 0, and a valid one keeps its spelling, as +7
    // does. Leading blanks and hexadecimal are refused. The limits are those of a signed 64-bit
    // integer, so one above its maximum counts as unreadable.
    const Case cases[] = {
        {u"12a"_s, u"5"_s, {}, false, u"5"_s},
        {u"12a"_s, {}, {}, false, u"0"_s},
        {u"7"_s, u"5"_s, u"10"_s, true, u"7"_s},
        {u"+7"_s, u"5"_s, u"10"_s, true, u"+7"_s},
        {u"3"_s, u"5"_s, u"10"_s, false, u"5"_s},
        {u"11"_s, u"5"_s, u"10"_s, false, u"10"_s}, // the bound that was crossed
        {u"-9223372036854775808"_s, {}, {}, true, u"-9223372036854775808"_s},
        {u"9223372036854775808"_s, {}, {}, false, u"0"_s},
        {u" 7"_s, {}, {}, false, u"0"_s},
        {u"$1F"_s, {}, {}, false, u"0"_s},
    };
    for (const Case &c : cases) {
        QString text = c.text;
        EXPECT_EQ(CheckIntTextRange(text, c.min, c.max), c.ok) << c.text.toStdString();
        EXPECT_EQ(text, c.out) << c.text.toStdString();
    }
    QVariant v = 12;
    EXPECT_TRUE(CheckIntVariant(v, u"1", u"20"));
    EXPECT_EQ(v, QVariant(12));
    EXPECT_FALSE(CheckIntVariant(v, u"1", u"10"));
    // The crossed bound is stored as text although the variant held an integer before.
    EXPECT_EQ(v, QVariant(u"10"_s));
}

TEST(NumberChecks, UnsignedChecks)
{
    EXPECT_TRUE(CheckUInt64Text(u"18446744073709551615", 0, UINT64_MAX));
    EXPECT_FALSE(CheckUInt64Text(u"18446744073709551616", 0, UINT64_MAX));
    EXPECT_FALSE(CheckUInt64Text(u"-1", 0, UINT64_MAX));
    EXPECT_FALSE(CheckUInt64Text(u"", 0, UINT64_MAX));
    QString text = u"5"_s;
    // Out of range puts in the given default, not the nearest bound.
    EXPECT_FALSE(CheckUIntTextRange(text, 10, 20, u"d"));
    EXPECT_EQ(text, u"d"_s);
    text = u"20"_s;
    // The upper bound itself is allowed.
    EXPECT_TRUE(CheckUIntTextRange(text, 10, 20, u"d"));
}

TEST(NumberChecks, NumberAndIntegerTests)
{
    long double v = 0;
    // The number at the start is stored even though the rest makes the call fail.
    EXPECT_FALSE(ParseNumberText(u"12,5 kg", v, {}, true));
    EXPECT_EQ(v, 12.5L);
    EXPECT_TRUE(ParseNumberText(u"-3", v, {}, false));
    EXPECT_EQ(v, -3);
    EXPECT_TRUE(IsNumberText(u"12,5", {}, false));
    EXPECT_FALSE(IsNumberText(u"1e", {}, true));

    // The limit is that of a signed 32-bit integer.
    EXPECT_TRUE(IsIntText(u"2147483647"));
    EXPECT_FALSE(IsIntText(u"2147483648"));
    EXPECT_FALSE(IsIntText(u"1.0"));
}

TEST(NumberChecks, CheckCompactDateRange)
{
    struct Case
    {
        QString text, min, max;
        bool ok;
        QString out;
    };
    // A full value has 17 digits, from the year down to milliseconds. Shorter bounds are filled
    // out: 2020 as a minimum is the first moment of that year, 2025 as a maximum the last
    // millisecond of it. A bad date becomes the minimum, or empty without one.
    const Case cases[] = {
        {u"20240229123000000"_s, {}, {}, true, u"20240229123000000"_s},
        {u"20240230123000000"_s, {}, {}, false, QString()},
        {u"BADDATE"_s, u"2020"_s, {}, false, u"20200101000000000"_s},
        {u"20190101000000000"_s, u"2020"_s, {}, false, u"20200101000000000"_s},
        {u"20300101000000000"_s, {}, u"2025"_s, false, u"20251231235959999"_s},
        {u"20240101000000000"_s, u"2020"_s, u"2025"_s, true, u"20240101000000000"_s},
        {u"2024010100000000$"_s, {}, {}, false, QString()},
        {u"20240101"_s, {}, {}, false, QString()},
        {u"2024+101000000000"_s, {}, {}, false, u"20240101000000000"_s}, // rewritten
    };
    for (const Case &c : cases) {
        QString text = c.text;
        EXPECT_EQ(CheckCompactDateRange(text, c.min, c.max), c.ok) << c.text.toStdString();
        EXPECT_EQ(text, c.out) << c.text.toStdString();
    }
}

TEST(NumberChecks, TryTextToInt64)
{
    int64_t v = 0;
    uint64_t u = 0;
    // Starting at 99 shows that success resets the position to 0.
    int errPos = 99;
    EXPECT_TRUE(TryTextToInt64(u"-9223372036854775808", v, errPos));
    EXPECT_EQ(v, INT64_MIN);
    EXPECT_EQ(errPos, 0);
    EXPECT_FALSE(TryTextToInt64(u"9223372036854775808", v, errPos));
    // A number too large reports a positive position, unlike the stray letter below, which gives
    // -1.
    EXPECT_GT(errPos, 0);
    EXPECT_FALSE(TryTextToInt64(u"12a", v, errPos));
    EXPECT_EQ(errPos, -1);
    EXPECT_TRUE(TryTextToUInt64(u"18446744073709551615", u, errPos));
    EXPECT_EQ(u, UINT64_MAX);
    EXPECT_FALSE(TryTextToUInt64(u"-1", u, errPos));

    // With code "9" the text is read as far as it goes.
    const ScopedRestore clearCodes(ClearCompatibilityCodes);
    SetCompatibilityCodes(u"9", 0);
    EXPECT_FALSE(TryTextToInt64(u"12a", v, errPos));
    // The position counts from 1, so the letter in 12a is at 3.
    EXPECT_EQ(errPos, 3);
    EXPECT_TRUE(TryTextToInt64(u"$1F", v, errPos));
    // The dollar sign now marks hexadecimal: 1 times 16 plus 15 is 31.
    EXPECT_EQ(v, 31);
}

} // namespace
