/*
 * Pins the exact texts that the number formatting functions write and the values that the number
 * readers give back. A table test lists inputs beside expected results, runs its rows through the
 * function and streams the input into the failure message, so that a failing row can be found. The
 * formatters write into a QString passed by reference. Some tests pass the same string to several
 * calls in a row, so they also rely on a call replacing what the previous one left there. The
 * thousands separator is a global, and the test that changes it puts the old value back.
 */
#include "framework/formats/numberformat.h"

#include "framework/text/formatbase.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(NumberFormat, FormatFloatPadded)
{
    struct Case
    {
        // With keepRight at -1 the whole text stays. Otherwise that many characters are kept from
        // the right end: 5 padded to 005.00 gives 5.00 for 4 and an empty text for 0.
        int decimals, intDigits, keepRight;
        // The value is multiplied by the factor before rounding and padding, so 10 with factor 0.5
        // is written as 5.00.
        long double factor, value;
        QString out;
    };
    // The sign does not count towards intDigits: -42 with four digits becomes -0042, five
    // characters in all.
    const Case cases[] = {
        {2, 3, -1, 1, 5, u"005.00"_s},
        {2, 3, -1, 1, -5, u"-005.00"_s}, // zeros after the sign
        {0, 4, -1, 1, 42, u"0042"_s},
        {0, 4, -1, 1, -42, u"-0042"_s},
        {2, 3, -1, 1, 12345.5L, u"12345.50"_s}, // longer texts stay whole
        {2, 0, -1, 1, 2.675L, u"2.68"_s},       // half away from zero on the decimals
        {0, 0, -1, 1, -0.5L, u"-1"_s},
        {2, 1, -1, 0.5L, 10, u"5.00"_s},
        {2, 3, 4, 1, 5, u"5.00"_s},
        {2, 3, 0, 1, 5, QString()},
    };
    for (const Case &c : cases) {
        QString out;
        FormatFloatPadded(c.decimals, c.intDigits, c.keepRight, out, c.factor, c.value);
        EXPECT_EQ(out, c.out) << double(c.value) << " dec " << c.decimals;
    }
    // A width of millions from a few template characters pads to 1,024 characters, no more.
    QString out;
    FormatFloatPadded(0, 66666666, -1, out, 1, 7);
    // The limit covers the whole text, so the 7 is its last character, with zeros in front of it.
    EXPECT_EQ(out.size(), 1024);
    EXPECT_TRUE(out.endsWith(u"07"_s));
    QString sep;
    // The spec reads as integer digits, a point, then decimals. The limit has to cut the padding
    // and not the number, so the text must still end in 7.00.
    ASSERT_TRUE(FormatNumberSpec(u"7", u"2000000000.2", u".", 1, {}, {}, {}, false, sep));
    EXPECT_EQ(sep.size(), 1024);
    EXPECT_TRUE(sep.endsWith(u"7.00"_s));
}

TEST(NumberFormat, FormatFloatSepReplacesThePoint)
{
    QString out;
    FormatFloatSep(u",", 2, 0, out, 1, 1.5L);
    EXPECT_EQ(out, u"1,50"_s);
    // An empty separator leaves the point in place instead of joining the integer digits and the
    // decimals.
    FormatFloatSep(u"", 2, 0, out, 1, 1.5L);
    EXPECT_EQ(out, u"1.50"_s);
    // The separator may be longer than one character. 1.5 times 2 is 3, padded to 003.0, and then
    // the point gives way to the whole separator text.
    FormatFloatSep(u" Kč ", 1, 3, out, 2, 1.5L);
    EXPECT_EQ(out, u"003 Kč 0"_s);
}

TEST(NumberFormat, FormatNumberCore)
{
    struct Case
    {
        QString text;
        // Mode 0 rounds just to the decimals written, so 1,5 stays 1.50. Modes 1 and 2 round to a
        // whole number first, and the decimals are still written: 1.5 gives 2.00 in mode 1, and
        // 2.5 gives 2.00 in mode 2.
        uint8_t roundMode;
        // emptyIfOne looks at the number as typed, not at the product: 1 with factor 5 comes out
        // empty. For unreadable text the fallback is written when check is on and goOn is off. The
        // other two combinations in the table write 0.00.
        bool emptyIfOne, emptyIfZero, plus, goOn, check;
        long double factor;
        bool valid;
        QString out;
    };
    const Case cases[] = {
        {u"1,5"_s, 0, false, false, false, false, false, 1, true, u"1.50"_s},
        {u"1.5"_s, 1, false, false, false, false, false, 1, true, u"2.00"_s},
        {u"2.5"_s, 2, false, false, false, false, false, 1, true, u"2.00"_s},
        {u"7"_s, 0, false, false, true, false, false, 2, true, u"+14.00"_s},
        {u"-7"_s, 0, false, false, true, false, false, 1, true, u"-7.00"_s},
        {u"0"_s, 0, false, true, false, false, false, 1, true, QString()},
        {u"1"_s, 0, true, false, false, false, false, 5, true, QString()},
        {u"abc"_s, 0, false, false, false, false, true, 1, false, u"fb"_s},
        {u"abc"_s, 0, false, false, false, true, true, 1, false, u"0.00"_s},
        {u"abc"_s, 0, false, false, false, false, false, 1, false, u"0.00"_s},
    };
    for (const Case &c : cases) {
        QString out;
        // The return value tells whether the text was a number, whatever was written. For abc it
        // is false even where the output is 0.00.
        EXPECT_EQ(FormatNumberCore(c.text, u".", out, c.roundMode, c.emptyIfOne, c.emptyIfZero,
                                   c.plus, c.factor, true, c.goOn, u"fb", c.check, 0, 2),
                  c.valid)
            << c.text.toStdString();
        EXPECT_EQ(out, c.out) << c.text.toStdString();
    }
}

TEST(NumberFormat, FormatNumberSpecOptions)
{
    struct Case
    {
        // The remove characters are taken out before the text is read, so "1 234.5" without its
        // space passes as 1234.5 even with check on.
        const char16_t *value, *spec, *sep, *options, *remove, *fallback;
        bool check, valid;
        QString out;
    };
    // With option 1 a blank value gives an empty text and counts as valid, although check is on
    // and a fallback is set. Option 2 hands back the typed text in place of the fallback. Option 3
    // keeps the percent sign behind the number. Options 5 and 6 empty a zero and a one. The words
    // 5to10 and even differ at a half: 2.5 becomes 3 with the first and 2 with the second.
    const Case cases[] = {
        {u"3.14159", u"2", u"", u"", u"", u"", false, true, u"3.14"_s},
        {u"3.14159", u"3.1", u",", u"", u"", u"", false, true, u"003,1"_s},
        {u" 7 ", u"0", u"", u"1", u"", u"", false, true, u"7"_s},
        {u"   ", u"0", u"", u"1", u"", u"x", true, true, QString()},
        {u"abc", u"2", u"", u"", u"", u"n/a", true, false, u"n/a"_s},
        {u"abc", u"2", u"", u"2", u"", u"n/a", false, false, u"abc"_s},
        {u"12%", u"1", u"", u"3", u"", u"", false, true, u"12.0%"_s},
        {u"5", u"0", u"", u"4", u"", u"", false, true, u"+5"_s},
        {u"0", u"2", u"", u"5", u"", u"", false, true, QString()},
        {u"1", u"2", u"", u"6", u"", u"", false, true, QString()},
        {u"2.5", u"0", u"", u"5to10", u"", u"", false, true, u"3"_s},
        {u"2.5", u"0", u"", u"even", u"", u"", false, true, u"2"_s},
        {u"1 234.5", u"1", u"", u"", u" ", u"", true, true, u"1234.5"_s},
    };
    for (const Case &c : cases) {
        QString out;
        const bool valid = FormatNumberSpec(c.value, c.spec, c.sep, 1, c.options, c.remove,
                                            c.fallback, c.check, out);
        EXPECT_EQ(valid, c.valid) << QStringView(c.value).toString().toStdString();
        EXPECT_EQ(out, c.out) << QStringView(c.value).toString().toStdString() << " options "
                              << QStringView(c.options).toString().toStdString();
    }
}

TEST(NumberFormat, PriceForms)
{
    struct Case
    {
        QString value;
        // The four forms agree on ordinary amounts with two needed decimals and part on whole,
        // zero, blank and unreadable input. noEmpty blanks out just the blank value, noZero also
        // zero and abc, and asNeeded drops decimals that are not needed, so 10,00 becomes 10.
        QString price, noEmpty, noZero, asNeeded;
    };
    const Case cases[] = {
        {u"10"_s, u"10,00"_s, u"10,00"_s, u"10,00"_s, u"10"_s},
        {u"1,5"_s, u"1,50"_s, u"1,50"_s, u"1,50"_s, u"1,5"_s},
        {u"-0.125"_s, u"-0,13"_s, u"-0,13"_s, u"-0,13"_s, u"-0,13"_s},
        {u"0"_s, u"0,00"_s, u"0,00"_s, QString(), u"0"_s},
        {u" "_s, u"0,00"_s, QString(), QString(), u"0"_s},
        {u"abc"_s, u"0,00"_s, u"0,00"_s, QString(), u"0"_s},
    };
    for (const Case &c : cases) {
        QString out;
        // With the check flag off the fallback is ignored and abc is written as 0,00. The call
        // after the loop turns the flag on and gets the fallback.
        FormatNumberTextComma(c.value, false, u"fb", out);
        EXPECT_EQ(out, c.price) << c.value.toStdString();
        FormatPriceNoEmpty(c.value, out);
        EXPECT_EQ(out, c.noEmpty) << c.value.toStdString();
        // For the value 0 the string still holds 0,00 from the call before, so the empty result
        // shows that the old text is cleared.
        FormatPriceNoZero(c.value, out);
        EXPECT_EQ(out, c.noZero) << c.value.toStdString();
        FormatPriceAsNeeded(c.value, out);
        EXPECT_EQ(out, c.asNeeded) << c.value.toStdString();
    }
    QString out;
    FormatNumberTextComma(u"abc", true, u"fb", out);
    EXPECT_EQ(out, u"fb"_s);
    FormatNumberTextComma(u"10", true, u"fb", out, 0.5L);
    EXPECT_EQ(out, u"5,00"_s);
    // The product is rounded once at the end: 2 times 1.005 is 2.01. Rounding 1.005 first would
    // give 1.01 and then 2,02.
    FormatAmountComma(out, 2, 1.005L);
    EXPECT_EQ(out, u"2,01"_s);
}

TEST(NumberFormat, CountForms)
{
    QString out;
    // A whole count is written without decimals, any other count with three. The last flag asks
    // for the three decimals on whole counts too, and the one before it empties a count of one.
    FormatCountText(u"2", out, false, false);
    EXPECT_EQ(out, u"2"_s);
    FormatCountText(u"2.5", out, false, false);
    EXPECT_EQ(out, u"2,500"_s);
    FormatCountText(u"2", out, false, true);
    EXPECT_EQ(out, u"2,000"_s);
    FormatCountText(u"1", out, true, false);
    EXPECT_EQ(out, QString());
    FormatCountText(u"abc", out, false, false);
    EXPECT_EQ(out, u"0"_s);
    // Whether decimals are needed is decided after the factor: 2 is whole, but 2 times 0.25 is 0.5
    // and needs them.
    FormatCountText(u"2", out, false, false, 0.25L);
    EXPECT_EQ(out, u"0,500"_s);
    FormatCountComma(out, 1, 3);
    EXPECT_EQ(out, u"3"_s);
    FormatCountComma(out, 1, 3.25L);
    EXPECT_EQ(out, u"3,250"_s);
}

TEST(NumberFormat, DataTexts)
{
    QString out;
    // The double nearest to 1.005 lies just below it, so plain rounding of a double would give
    // 1.00 where 1.01 is expected.
    EXPECT_EQ(FormatAmountText(u"1,005"), u"1.01"_s);
    EXPECT_EQ(FormatAmountText(u"x"), u"0.00"_s);
    FormatAmount(out, -2.5L);
    EXPECT_EQ(out, u"-2.50"_s);
    FormatAmountDec(8, out, 0.21L);
    EXPECT_EQ(out, u"0.21000000"_s);

    // The flag drops the decimals when they are all zero after rounding: 2.000001 at five decimals
    // is 2.00000 and becomes 2. As soon as one digit is not zero the five decimals stay, as in
    // 2.50000. The last argument replaces text that cannot be read.
    FormatNumberTextDec(u"2,000001", 5, true, out, 9);
    EXPECT_EQ(out, u"2"_s);
    FormatNumberTextDec(u"2,5", 5, true, out, 9);
    EXPECT_EQ(out, u"2.50000"_s);
    FormatNumberTextDec(u"2", 5, false, out, 9);
    EXPECT_EQ(out, u"2.00000"_s);
    FormatNumberTextDec(u"x", 1, true, out, 9);
    EXPECT_EQ(out, u"9"_s);

    // Two decimals are used if they hold the number, otherwise eight. The choice is made on the
    // value rounded to eight decimals: 1.0000000049 rounds to 1.00000000 there, so it is written
    // as 1.00.
    FormatCountAuto(out, 2.5L);
    EXPECT_EQ(out, u"2.50"_s);
    FormatCountAuto(out, 2.125L);
    EXPECT_EQ(out, u"2.12500000"_s);
    FormatCountAuto(out, 1.0000000049L);
    EXPECT_EQ(out, u"1.00"_s);

    FormatFloat8Trim(out, 1.25L);
    EXPECT_EQ(out, u"1.25"_s);
    FormatFloat8Trim(out, 3);
    EXPECT_EQ(out, u"3"_s);
}

TEST(NumberFormat, TrimZerosAfter)
{
    struct Case
    {
        QString text, sep, out;
    };
    // Zeros go from the right end and just behind the separator, which is why 100 keeps its zeros.
    // Another character stops the trimming, so 1.0x0 loses one zero. A separator left bare at the
    // end goes as well, and an empty separator leaves the text alone.
    const Case cases[] = {
        {u"1.500"_s, u"."_s, u"1.5"_s},  {u"2.000"_s, u"."_s, u"2"_s},
        {u"100"_s, u"."_s, u"100"_s},    {u"100,0"_s, u","_s, u"100"_s},
        {u"1.0x0"_s, u"."_s, u"1.0x"_s}, {u"0."_s, u"."_s, u"0"_s},
        {u"10"_s, QString(), u"10"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrimZerosAfter(c.text, c.sep), c.out) << c.text.toStdString();
}

TEST(NumberFormat, FormatPriceMaskUsesThePriceSeparators)
{
    EXPECT_EQ(FormatPriceMask(u"1234.5", 2), u"1234,50"_s);
    EXPECT_EQ(FormatPriceMask(u"-3", 3), u"-3,000"_s);
    EXPECT_EQ(FormatPriceMask(u"x", 2), u"0,00"_s);
    // The lambda captures the old separator by value, so this must stand before the assignment
    // below. Otherwise the new value would be the one put back.
    const ScopedRestore keep(
        [thousands = FmtThousandSeparator] { FmtThousandSeparator = thousands; });
    FmtThousandSeparator = u' ';
    EXPECT_EQ(FormatPriceMask(u"1234567,891", 2), u"1 234 567,89"_s);
}

TEST(NumberFormat, FormatPriceTextImplied)
{
    struct Case
    {
        QString text;
        bool implied;
        QString out;
    };
    // An implied text without a separator carries its decimals in the last two digits: 1234 means
    // 12.34. A separator switches this off, even one at the end, so "12." is 12.00 and not 0.12.
    // Typed decimals beyond two are kept, as in 1.234.
    const Case cases[] = {
        {u"12,5"_s, true, u"12.5"_s},   {u"1.234"_s, true, u"1.234"_s},
        {u"1234"_s, true, u"12.34"_s},  {u"1234"_s, false, u"1234.00"_s},
        {u" 12. "_s, true, u"12.00"_s}, {u"x"_s, false, u"0.00"_s},
    };
    for (const Case &c : cases) {
        QString out;
        FormatPriceTextImplied(c.text, c.implied, out);
        EXPECT_EQ(out, c.out) << c.text.toStdString();
    }
}

TEST(NumberFormat, ReadersOfNumberTexts)
{
    long double v = 0;
    // The last argument is the base: 10% of 200 is 20. A bare 10 stays 10 when the third argument
    // is 0 and is taken as a percentage when it is 1.
    EXPECT_TRUE(ValueOrPercentOf(u" 10% ", v, 0, -1, 200));
    EXPECT_EQ(v, 20);
    EXPECT_TRUE(ValueOrPercentOf(u"10", v, 0, -1, 200));
    EXPECT_EQ(v, 10);
    EXPECT_TRUE(ValueOrPercentOf(u"10", v, 1, -1, 200));
    EXPECT_EQ(v, 20);
    // On failure the output is set to the default, here -1, and does not keep the 20 from the call
    // before.
    EXPECT_FALSE(ValueOrPercentOf(u"x%", v, 0, -1, 200));
    EXPECT_EQ(v, -1);

    // Leading blanks are skipped and reading ends at the next blank. A first word that is no
    // number gives the default, even if a number follows it.
    EXPECT_EQ(FirstWordToFloatDef(u"  12,5 kg", -1), 12.5L);
    EXPECT_EQ(FirstWordToFloatDef(u"", -1), -1);
    EXPECT_EQ(FirstWordToFloatDef(u"kg 12", -1), -1);

    EXPECT_TRUE(HasDecimalSeparator(u"1,5"));
    EXPECT_TRUE(HasDecimalSeparator(u"1.5"));
    EXPECT_FALSE(HasDecimalSeparator(u"15"));

    TDateTime d = 0;
    // The seventeen digits run from the year down to the milliseconds, and writing the result back
    // must give the same text. The date alone is refused with the fourth and fifth arguments on
    // and accepted with both off.
    EXPECT_TRUE(TryCompactDate(u"20240229123000000", d, true, true, true, 0));
    EXPECT_EQ(DateTimeToCompactText(d), u"20240229123000000"_s);
    EXPECT_FALSE(TryCompactDate(u"20240229", d, true, true, true, 2));
    EXPECT_TRUE(TryCompactDate(u"20240229", d, true, false, false, 2));
}

TEST(NumberFormat, FormatEANValue)
{
    struct Case
    {
        QString value, options;
        bool ok;
        QString out;
    };
    // Options 4 and 3 pad with zeros to 8 and 13 digits, and option 1 adds the tags. Option 2
    // recalculates the last digit: the first twelve digits of 859400123456, weighted 1 and 3 in
    // turn, sum to 89, so the check digit is 1. Without option 2 a last digit of 7 is kept as it
    // is. Option 5 lets 12a pass.
    const Case cases[] = {
        {u"12345"_s, u"4"_s, true, u"00012345"_s},
        {u"8594001234567"_s, u"1"_s, true, u"<ean>8594001234567</ean>"_s},
        {u"8594001234560"_s, u"1,2"_s, true, u"<ean>8594001234561</ean>"_s},
        {u"12345"_s, u"3"_s, true, u"0000000012345"_s},
        {u"12a"_s, u"1"_s, false, u"12a"_s},
        {u"12a"_s, u"5"_s, true, u"12a"_s},
        {u"12345678901234"_s, QString(), false, u"12345678901234"_s},
    };
    for (const Case &c : cases) {
        // The function rewrites its argument in place, so it gets a copy and the const row stays
        // usable for the messages.
        QString value = c.value;
        EXPECT_EQ(FormatEANValue(value, c.options), c.ok) << c.value.toStdString();
        EXPECT_EQ(value, c.out) << c.value.toStdString();
    }
}

} // namespace
