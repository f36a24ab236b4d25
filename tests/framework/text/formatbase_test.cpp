/*
 * Checks the shared number, date, variant and colour conversions along with the program-wide
 * settings behind them. Two rounding modes, one for prices and one for sums, steer the fixed
 * rounding functions, and separate format records serve data texts with a decimal point and
 * display texts with a comma. As these are global, every test runs in a fixture that saves them
 * first and puts them back. Most tests are tables of inputs and results; rounding is also compared
 * with Python's decimal arithmetic. Moments are day numbers with the time as a fraction, and a
 * numbered kind names the moment that stands in for missing parts.
 */
#include "framework/text/formatbase.h"
#include "platform/rtlformat.h"

#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// Keeps the program-wide rounding modes and format records of one test from leaking into the
// next.
class FormatBase : public ::testing::Test
{
protected:
    // gtest builds a new fixture object for each test, so the values are read before the body runs
    // and restored when the object goes.
    const ScopedRestore m_priceMode = saveSetting(PriceRoundMode, SetPriceRoundMode);
    const ScopedRestore m_sumMode = saveSetting(SumRoundMode, SetSumRoundMode);
    // std::tuple holds copies of the three records, while std::tie below builds references and
    // assigns the copies back into the live ones.
    const ScopedRestore m_records = saveSetting(
        [] { return std::tuple(FormatSettings(), DataFormatSettings(), DisplayFormatSettings()); },
        [](const auto &saved) {
            std::tie(FormatSettings(), DataFormatSettings(), DisplayFormatSettings()) = saved;
        });
};

std::string str(QStringView s)
{
    return s.toString().toStdString();
}

// The small numbers show lost padding: 7 milliseconds must appear as 007, 8 hours as 08.
const TDateTime Morning = EncodeDateTime(2024, 3, 1, 8, 30, 15, 7);

} // namespace

TEST_F(FormatBase, ReadsRoundModeNames)
{
    struct Case
    {
        const char16_t *text;
        int expected;
    };
    // Case and surrounding white space do not count, but inner spaces do: 5 to 10 is no name. An
    // unknown or empty text gives the default passed in, here 9.
    const Case cases[] = {
        {u"none", 0},   {u"5to10", 1}, {u" EVEN ", 2}, {u"Trunc", 3},   {u"up", 4},
        {u"simple", 5}, {u"", 9},      {u"half", 9},   {u"5 to 10", 9}, {u"\teven\r\n", 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextToRoundMode(QStringView(c.text), 9), c.expected) << str(c.text);

    EXPECT_EQ(PriceRoundMode(), 1);
    EXPECT_EQ(SumRoundMode(), 1);
    SetPriceRoundModeByName(u"even");
    SetSumRoundModeByName(u"TRUNC");
    EXPECT_EQ(PriceRoundMode(), 2);
    EXPECT_EQ(SumRoundMode(), 3);
    // An unreadable name does not keep the mode set before; it goes back to 1.
    SetPriceRoundModeByName(u"bogus");
    SetSumRoundModeByName(u"");
    EXPECT_EQ(PriceRoundMode(), 1);
    EXPECT_EQ(SumRoundMode(), 1);
}

// Modes 1 to 4 against Python's decimal rounding of the amount as written. Amounts whose
// binary value lies just off the written one (0.29, 1.1, 2.675, 1.005) show that the binary
// noise of the scaling never moves a cent.
TEST_F(FormatBase, RoundsLikeDecimalArithmetic)
{
    const double amounts[] = {0.29,       1.1,
                              2.675,      1.005,
                              -1.005,     0.125,
                              0.135,      1.001,
                              -1.001,     1.009,
                              -1.009,     123456.785,
                              0.045,      8.325,
                              -8.325,     0.5,
                              1.5,        2.5,
                              -2.5,       1234.5,
                              1250,       12345678.905,
                              4.35,       -0.015,
                              0.07,       19.99,
                              1.115,      99999999.995,
                              0.0000015,  0,
                              1.23456785, 123456789012.345,
                              0.00000125, -7.77777777777};
    // Each number is the power of ten of the last place kept: -2 rounds to hundredths, 0 to whole
    // numbers, 2 to hundreds.
    const int digits[] = {-2, -1, 0, 1, 2, -8};
    QByteArray input;
    struct Row
    {
        int mode;
        int digit;
        double x;
    };
    QList<Row> rows;
    // The answers carry no key of their own, so the rows are stored in the same order as the input
    // lines and matched by index.
    for (int mode = 1; mode <= 4; ++mode)
        for (int d : digits)
            for (double x : amounts) {
                rows.append({mode, d, x});
                // Seventeen significant digits name a double exactly, so Python works on the same
                // value.
                input += QByteArray::number(mode) + ' ' + QByteArray::number(d) + ' ' +
                         QByteArray::number(x, 'g', 17) + '\n';
            }
    // repr() gives the shortest text of the double, which is the amount as written: 1.005 and not
    // the binary 1.00499999999999989. Decimal then rounds that text exactly, to 1.01 in mode 1.
    // The precision is raised because quantize fails when a result needs more digits than the
    // context allows.
    const QList<QByteArray> expected = pythonOutput(uR"(
import sys
from decimal import Decimal, getcontext, ROUND_HALF_UP, ROUND_HALF_EVEN, ROUND_DOWN, ROUND_UP
getcontext().prec = 60
modes = {1: ROUND_HALF_UP, 2: ROUND_HALF_EVEN, 3: ROUND_DOWN, 4: ROUND_UP}
for line in sys.stdin:
    mode, digit, x = line.split()
    amount = Decimal(repr(float(x)))
    print(repr(float(amount.quantize(Decimal(1).scaleb(int(digit)), rounding=modes[int(mode)]))))
)"_s,
                                                    {}, input)
                                           .trimmed()
                                           .split('\n');
    ASSERT_EQ(expected.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        // Narrowed to double because Python's answer is a double as well; the spare digits of long
        // double would make equal results differ.
        const double got = double(RoundByMode(uint8_t(r.mode), r.digit, r.x));
        EXPECT_EQ(got, expected[i].toDouble())
            << "mode " << r.mode << " digit " << r.digit << " x " << r.x;
    }
}

TEST_F(FormatBase, RoundsEdgeCasesByMode)
{
    const long double inf = std::numeric_limits<long double>::infinity();
    struct Case
    {
        int mode;
        int digit;
        long double x;
        long double expected;
    };
    // Mode 1 rounds halves away from zero, 2 to the even neighbour, 3 cuts off and 4 moves away
    // from zero; 0, 5 and the unknown 9 return the amount as it is. With digit 2, 1250 is 12.5
    // hundreds and becomes 1300 in mode 1, and 1299 becomes 1200 in mode 3. Mode 4 must not lift
    // 1.1 to 1.11 because of its binary tail.
    const Case cases[] = {
        {4, -2, 1.001, 1.01},
        {4, -2, -1.001, -1.01},
        {3, -2, 1.009, 1.0},
        {3, -2, 0.29, 0.29},
        {4, -2, 1.1, 1.1},
        {2, -2, 2.675, 2.68},
        {4, -2, 0.1 + 0.2, 0.3}, // noise of the sum is no fraction
        {4, -2, 1e-14, 0},
        {4, -8, 0.000000015, 0.00000002},
        {2, -8, 0.000000015, 0.00000002},
        {3, -2, 12345678.905, 12345678.9},
        {1, -2, 5.0, 5.0},
        {1, -2, 1e17, 1e17},    // whole: unchanged
        {1, 0, 0.4999999, 1.0}, // the framework's half-up pre-rounds
        {1, -2, 1.0049999, 1.01},
        {1, 2, 1250, 1300},
        {1, 2, 1249, 1200},
        {3, 2, 1299, 1200},
        {4, 1, 1201, 1210},
        {1, 0, 1e300, 1e300}, // too large for the rounding: unchanged
        {1, -2, -12345678901.125, -12345678901.13},
        {4, 0, 1e300, 1e300},
        {2, 0, 3.5e16, 3.5e16},
        {0, -2, 1.23456, 1.23456},
        {5, -2, 1.23456, 1.23456},
        {9, -2, 1.23456, 1.23456},
        {1, -2, inf, inf},
        {3, -2, -inf, -inf},
    };
    for (const Case &c : cases)
        EXPECT_EQ(double(RoundByMode(uint8_t(c.mode), c.digit, c.x)), double(c.expected))
            << "mode " << c.mode << " digit " << c.digit << " x " << double(c.x);
    // NaN differs from every value, itself included, so it cannot stand in the table above.
    EXPECT_TRUE(std::isnan(RoundByMode(1, -2, std::nanl(""))));

    struct IntCase
    {
        int mode;
        long double x;
        int64_t expected;
    };
    // An integer result leaves no way to return the amount unchanged, so modes 0 and 5 round as
    // well: 2.7 gives 3, and the half in 2.5 goes to the even 2. Amounts beyond the range stop at
    // the limits of int64_t.
    const IntCase ints[] = {
        {1, 2.5, 3},
        {1, -2.5, -3},
        {2, 2.5, 2},
        {3, -2.7, -2},
        {4, -2.1, -3},
        {0, 2.7, 3},
        {5, 2.5, 2},
        {1, 1e30, std::numeric_limits<int64_t>::max()},
        {0, -1e30, std::numeric_limits<int64_t>::min()},
    };
    for (const IntCase &c : ints)
        EXPECT_EQ(RoundToInt64ByMode(uint8_t(c.mode), c.x), c.expected)
            << "mode " << c.mode << " x " << double(c.x);
    // NaN has no nearest integer and gives 0.
    EXPECT_EQ(RoundToInt64ByMode(0, std::nanl("")), 0);
}

TEST_F(FormatBase, FixedRoundingsUseTheProgramWideModes)
{
    EXPECT_EQ(double(RoundTo2Dec(1.005)), 1.01);
    EXPECT_EQ(double(RoundToWhole(2.5)), 3.0);
    // Two different modes show which one each function follows. 1.239 is cut to 1.23 by the price
    // mode, while RoundToWhole lifts 2.1 to 3 by the sum mode.
    SetPriceRoundMode(3);
    SetSumRoundMode(4);
    EXPECT_EQ(double(RoundTo2Dec(1.239)), 1.23);
    EXPECT_EQ(double(RoundToCents(1.239)), 1.23);
    EXPECT_EQ(double(RoundTo8Dec(1.123456789)), 1.12345678);
    EXPECT_EQ(RoundToInt64(2.9), 2);
    EXPECT_EQ(double(RoundToWhole(2.1)), 3.0);
    EXPECT_EQ(double(RoundToWhole(-2.1)), -3.0);
}

TEST_F(FormatBase, ConvertsNumbersWithTheDataSettings)
{
    EXPECT_EQ(DataFormatSettings().DecimalSeparator, u'.');
    EXPECT_TRUE(DataFormatSettings().ThousandSeparator.isNull());
    EXPECT_EQ(DisplayFormatSettings().DecimalSeparator, u',');
    // Each comma is replaced, so a list of numbers can be converted in one go.
    EXPECT_EQ(CommaToDecSep(u"1,5;2,25"), u"1.5;2.25"_s);

    struct Case
    {
        long double x;
        const char16_t *data;
        const char16_t *display;
    };
    // The sum 0.1 + 0.2 keeps all the digits needed to read the same double back. The large number
    // shows that no thousand separators are written.
    const Case cases[] = {
        {12.5, u"12.5", u"12,5"},
        {-0.001, u"-0.001", u"-0,001"},
        {123456789012.0, u"123456789012", u"123456789012"},
        {0.1 + 0.2, u"0.30000000000000004", u"0,30000000000000004"},
        {0, u"0", u"0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FloatToDataText(c.x), QStringView(c.data).toString()) << double(c.x);
        EXPECT_EQ(FloatToDisplayText(c.x), QStringView(c.display).toString()) << double(c.x);
    }

    struct ReadCase
    {
        const char16_t *text;
        bool ok;
        long double value;
    };
    const ReadCase reads[] = {
        {u"12,5", true, 12.5}, {u"1.5", true, 1.5}, {u"-3", true, -3},
        {u"abc", false, 7},    {u"", false, 7},     {u"1 000", false, 7},
    };
    for (const ReadCase &c : reads) {
        // Starts as -1, so that on failure the 7 must have been written by the call.
        long double v = -1;
        EXPECT_EQ(TryDataStrToFloatDef(QStringView(c.text), v, 7), c.ok) << str(c.text);
        EXPECT_EQ(double(v), double(c.value)) << str(c.text);
        EXPECT_EQ(TryDataStrToFloat(QStringView(c.text)), c.ok) << str(c.text);
    }
}

TEST_F(FormatBase, ReadsDigitTexts)
{
    struct Case
    {
        const char16_t *text;
        // Whether the value fits in 64, 56 and 55 bits. 18446744073709551615 is 2^64 - 1, the
        // largest of all, and one more has to be refused and not wrap to 0.
        bool ok64, ok56, ok55;
    };
    const Case cases[] = {
        {u"0", true, true, true},
        {u"18446744073709551615", true, false, false},
        {u"18446744073709551616", false, false, false},
        {u"36028797018963967", true, true, true},   // 2^55 - 1
        {u"36028797018963968", true, true, false},  // 2^55
        {u"72057594037927936", true, false, false}, // 2^56
        {u"+1", false, false, false},
        {u" 1", false, false, false},
        {u"-1", false, false, false},
        {u"1a", false, false, false},
        {u"", false, false, false},
    };
    for (const Case &c : cases) {
        uint64_t v = 99;
        EXPECT_EQ(TryDigitsToUInt64(QStringView(c.text), v), c.ok64) << str(c.text);
        if (c.ok64) {
            // Writing the number back must give the same text, which would show a wrapped or cut
            // value.
            EXPECT_EQ(QString::number(v), QStringView(c.text).toString());
        }
        EXPECT_EQ(TryDigitsToUInt56(QStringView(c.text), v), c.ok56) << str(c.text);
        EXPECT_EQ(TryDigitsToUInt55(QStringView(c.text), v), c.ok55) << str(c.text);
    }
}

TEST_F(FormatBase, ReadsFloatsLoosely)
{
    struct Case
    {
        const char16_t *text;
        bool ok;
        long double value;
    };
    // A leading pair of minus signs is dropped: --12,5 is 12.5, and ---1 keeps one sign and is -1.
    // Comma and point both mark decimals, and outer spaces are ignored. What remains must be a
    // number, so a lone comma or a bare pair of signs fails.
    const Case cases[] = {
        {u"--12,5", true, 12.5}, {u" 3.25 ", true, 3.25}, {u"-1,5", true, -1.5},
        {u"7", true, 7},         {u",", false, 0},        {u".", false, 0},
        {u"", false, 0},         {u"  ", false, 0},       {u"--", false, 0},
        {u"1,2,3", false, 0},    {u"abc", false, 0},      {u"---1", true, -1},
    };
    for (const Case &c : cases) {
        long double v = 0;
        EXPECT_EQ(TryStrToFloatLoose(QStringView(c.text), v), c.ok) << str(c.text);
        if (c.ok) {
            EXPECT_EQ(double(v), double(c.value)) << str(c.text);
        }
        // The same texts through the two forms without a success flag: a failure shows as the
        // given default or as 0.
        EXPECT_EQ(double(StrToFloatLooseDef(QStringView(c.text), 42)), c.ok ? double(c.value) : 42)
            << str(c.text);
        EXPECT_EQ(double(StrToFloatLoose(QStringView(c.text))), c.ok ? double(c.value) : 0)
            << str(c.text);
    }
}

TEST_F(FormatBase, WritesStampsAndTexts)
{
    // Its serial is -1.25: the day is -1 and the fraction counts forward from midnight in spite of
    // the sign. Code that merely adds the two would get -0.75, another moment.
    const TDateTime old = EncodeDateTime(1899, 12, 29, 6, 0, 0, 0); // a negative serial
    struct Case
    {
        QString got;
        const char16_t *expected;
    };
    // A compact text is year, month, day, hour, minute, second and milliseconds, 17 digits in all.
    // In a range, -1 means an open end, and the hyphen stays when just the start is missing.
    // Templates replace %s and leave %d alone. The compact-to-display functions pick characters by
    // position without reading a date, so 2024 alone leaves the bare separators.
    const Case cases[] = {
        {DateToYMDText(Morning), u"20240301"},
        {TimeToHNSZText(Morning), u"083015007"},
        {TimeToHNSZStamp(Morning), u"083015007"},
        {DateTimeToFileStamp(Morning), u"20240301_083015"},
        {DateTimeToCompactText(Morning), u"20240301083015007"},
        {DateTimeToCompactText(old), u"18991229060000000"},
        {DateTimeToISOText(Morning), u"2024-03-01T08:30:15.007"},
        {DateTimeToISOText(EncodeDate(5, 1, 2)), u"0005-01-02T00:00:00.000"},
        {DateTimeToLocaleText(true, true, false, Morning, true), u"1.3.2024 8:30:15"},
        {DateTimeToLocaleText(true, false, true, Morning), u"1. březen 2024"},
        {DateTimeToLocaleText(false, true, false, Morning, false), u"8:30"},
        {DateTimeToLocaleText(false, false, false, Morning), u""},
        {DateTimeToTemplateText(false, false, u"", Morning, u""), u"1.3.2024 8:30"},
        {DateTimeToTemplateText(true, true, u"", Morning, u"Dne %s."),
         u"Dne 1. březen 2024 8:30:15."},
        {DateTimeToTemplateText(false, false, u"yyyy dddd", Morning, u"[%s]"), u"[2024 pátek]"},
        {DateTimeToTemplateText(false, false, u"yyyy", Morning, u"%d"), u"%d"},
        {DateTimeRangeText(-1, -1), u""},
        {DateTimeRangeText(-1, Morning), u"-20240301083015007"},
        {DateTimeRangeText(Morning, -1), u"20240301083015007"},
        {DateTimeRangeText(old, Morning), u"18991229060000000-20240301083015007"},
        {CompactToDisplayDate(u"20240301083015123"), u"01.03.2024"},
        {CompactToDisplayTime(u"20240301083015123"), u"08:30:15"},
        {CompactToDisplayDateTime(u"20240301083015123"), u"01.03.2024 08:30:15"},
        {CompactToDisplayDateTime(u"2024"), u"..2024 ::"}, // no checking
        {SpacesText(3), u"   "},
        {SpacesText(0), u""},
        {SpacesText(-2), u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, QStringView(c.expected).toString());

    // The "now" forms: a stamp of the clock that reads back.
    const TDateTime before = Now();
    const QString stamp = NowToCompactText();
    const TDateTime after = Now();
    ASSERT_EQ(stamp.size(), 17);
    const TDateTime read = CompactToDateTimeDef(stamp, false, -5);
    // One millisecond of leeway, as the stamp holds nothing finer.
    EXPECT_GE(read, before - 1.0 / MSecsPerDay);
    EXPECT_LE(read, after + 1.0 / MSecsPerDay);
    EXPECT_EQ(NowToYMDText(), DateToYMDText(Date()));
    // Eight digits of date, an underscore and six of time.
    EXPECT_EQ(NowToFileStamp().size(), 15);
    EXPECT_EQ(NowToLocaleText().count(u':'), 2);
    EXPECT_EQ(DateTimeOrNow(&Morning), Morning);
    // Differences are in days, so this allows two seconds between the two readings of the clock.
    EXPECT_NEAR(DateTimeOrNow(nullptr), Now(), 2.0 / 86400);
}

TEST_F(FormatBase, NamesMomentsByKind)
{
    struct Case
    {
        int kind;
        TDateTime expected;
    };
    // Kinds that do not depend on the clock. 8 gives the -1 that the range texts read as no date,
    // and numbers without a meaning, such as 12 and -3, give 0.
    const Case fixed[] = {
        {2, EncodeDate(2001, 1, 1)},
        {4, EncodeDateTime(2999, 12, 31, 23, 59, 59, 999)},
        {5, -2147483648.0},
        {6, 2147483647.0},
        {8, -1},
        {0, 0},
        {1, 0},
        {12, 0},
        {-3, 0},
    };
    for (const Case &c : fixed)
        EXPECT_EQ(DateTimeOfKind(c.kind), c.expected) << c.kind;
    const TDateTime today = Date();
    EXPECT_EQ(DateTimeOfKind(9), today);
    // The last millisecond of today; kind 11 is the midnight that follows.
    EXPECT_EQ(DateTimeOfKind(10), today + EncodeTime(23, 59, 59, 999));
    EXPECT_EQ(DateTimeOfKind(11), today + 1);
    EXPECT_NEAR(DateTimeOfKind(3), Now(), 2.0 / 86400);
    EXPECT_NEAR(DateTimeOfKind(7), Now() - 1, 2.0 / 86400);
}

TEST_F(FormatBase, ParsesCompactStamps)
{
    // The moment of kind 2, which the rows below expect both as filler and as the result of a
    // failure.
    const TDateTime jan2001 = EncodeDate(2001, 1, 1);
    struct Case
    {
        const char16_t *text;
        int kind;
        // reqText refuses an empty text, reqTime one without the time down to seconds, and reqMs
        // one without milliseconds.
        bool reqText, reqTime, reqMs;
        bool ok;
        TDateTime expected;
    };
    // A short text takes its missing tail from the moment of the kind: 202403010830 with kind 2
    // gets zero seconds from 2001-01-01 00:00. Characters after the 17th are ignored. A failed
    // read, such as 30 February or hour 24, returns the whole moment of the kind and no mix of the
    // two, so kind 8 gives -1 and kind 0 gives 0.
    const Case cases[] = {
        {u"20240301083015007", 0, true, true, true, true, Morning},
        {u"20240301083015007tail", 0, true, true, true, true, Morning},
        {u"20240301", 2, false, false, false, true, EncodeDate(2024, 3, 1)},
        {u"20240301", 0, false, false, false, false, 0}, // no kind: nothing fills the tail
        {u"20240301", 2, false, true, false, false, jan2001},
        {u"202403010830", 2, false, false, false, true, EncodeDateTime(2024, 3, 1, 8, 30, 0, 0)},
        {u"20240301083015", 2, false, true, false, true, EncodeDateTime(2024, 3, 1, 8, 30, 15, 0)},
        {u"20240301083015", 2, false, true, true, false, jan2001},
        {u"", 2, false, false, false, true, jan2001},
        {u"", 2, true, false, false, false, jan2001},
        {u"20240230000000000", 2, false, false, false, false, jan2001},
        {u"20240301240000000", 2, false, false, false, false, jan2001},
        {u"2024ab01000000000", 8, false, false, false, false, -1},
        {u"18991229060000000", 0, true, true, true, true, -1.25},
        {u"00010101000000000", 0, true, true, true, true, -693593},
    };
    for (const Case &c : cases) {
        // Set to the opposite of the expected flag, so a call that leaves it untouched fails.
        bool ok = !c.ok;
        const TDateTime v =
            TryCompactToDateTime(QStringView(c.text), ok, c.kind, c.reqText, c.reqTime, c.reqMs);
        EXPECT_EQ(ok, c.ok) << str(c.text) << " kind " << c.kind;
        EXPECT_EQ(v, c.expected) << str(c.text) << " kind " << c.kind;
    }

    // Kind 9 completes a date with midnight: the text 20240301 reads as 2024-03-01 00:00.
    bool ok = false;
    EXPECT_EQ(TryCompactToDateTime(u"20240301", ok, 9, true, false, false), EncodeDate(2024, 3, 1));
    EXPECT_TRUE(ok);

    // Partial texts take the rest from now; without partial they need time and milliseconds.
    const TDateTime partial = CompactToDateTimeDef(u"20240301", true, -5);
    EXPECT_EQ(DateOf(partial), EncodeDate(2024, 3, 1));
    EXPECT_NEAR(TimeOf(partial), Time(), 2.0 / 86400);
    // The default -5 is no value these texts can give, so it marks a refusal clearly.
    EXPECT_EQ(CompactToDateTimeDef(u"20240301", false, -5), -5);
    EXPECT_EQ(CompactToDateTimeDef(u"", true, -5), -5);
    EXPECT_EQ(CompactToDateTimeDef(u"garbage", true, -5), -5);
    EXPECT_EQ(CompactToDateTimeDef(u"20240301083015007", false, -5), Morning);
    EXPECT_EQ(CompactToDateTimeKind(u"bad", 2, true), jan2001);
    EXPECT_EQ(CompactToDateTimeKind(u"20240301", 9, true), EncodeDate(2024, 3, 1));
    // The last argument allows partial texts. Without it the date alone is refused and kind 9
    // answers with today.
    EXPECT_EQ(CompactToDateTimeKind(u"20240301", 9, false), Date());

    const TDateTime evening = EncodeDateTime(2024, 3, 1, 17, 0, 0, 0);
    // The day comes from the given moment and the time from the text; the 17:00 of that moment is
    // dropped.
    EXPECT_EQ(TimeTextOnDate(u"083015007", 0, evening), Morning);
    EXPECT_EQ(TimeTextOnDate(u"0830", 9, evening), EncodeDateTime(2024, 3, 1, 8, 30, 0, 0));
    // Kind 0 has nothing to fill the missing seconds with, so the result is 0. Below, hour 99 is
    // invalid and the moment of kind 2 comes back.
    EXPECT_EQ(TimeTextOnDate(u"0830", 0, evening), 0);
    EXPECT_EQ(TimeTextOnDate(u"99", 2, evening), jan2001);
}

TEST_F(FormatBase, TurnsVariantsIntoText)
{
    struct Case
    {
        QVariant value;
        const char16_t *text;
        const char16_t *data;
        const char16_t *log;
    };
    // An empty string is a value and stays empty; the default is for null variants, which the log
    // text shows as *NULL*. Here 0.1 + 0.2 gives 0,3, shorter than from FloatToDisplayText. Bytes
    // are read through the ANSI code page, so 8A 9A is Šš.
    const Case cases[] = {
        {QVariant(), u"def", u"def", u"*NULL*"},
        {QVariant::fromValue(nullptr), u"def", u"def", u"*NULL*"},
        {QVariant(u""_s), u"", u"", u""},
        {QVariant(u"abc"_s), u"abc", u"abc", u"abc"},
        {QVariant(12.5), u"12,5", u"12.5", u"12,5"},
        {QVariant(0.1 + 0.2), u"0,3", u"0.3", u"0,3"},
        {QVariant(42), u"42", u"42", u"42"},
        {QVariant(qint64(-9000000000)), u"-9000000000", u"-9000000000", u"-9000000000"},
        {QVariant(true), u"True", u"True", u"True"},
        {QVariant(false), u"False", u"False", u"False"},
        {QVariant(QDateTime(QDate(2024, 3, 1), QTime(8, 30))), u"1.3.2024 8:30:00",
         u"1.3.2024 8:30:00", u"1.3.2024 8:30:00"},
        {QVariant(QDate(2024, 3, 1)), u"1.3.2024", u"1.3.2024", u"1.3.2024"},
        {QVariant(QByteArray("\x8A\x9A")), u"Šš", u"Šš", u"Šš"},
    };
    for (const Case &c : cases) {
        const std::string label = c.value.toString().toStdString();
        EXPECT_EQ(VarToTextDef(c.value, u"def"), QStringView(c.text).toString()) << label;
        EXPECT_EQ(VarToDataTextDef(c.value, u"def"), QStringView(c.data).toString()) << label;
        EXPECT_EQ(VarToLogText(c.value), QStringView(c.log).toString()) << label;
    }
    // The third argument writes booleans as 1 and 0; a null variant still gives the default.
    EXPECT_EQ(VarToTextDef(QVariant(true), u"", true), u"1"_s);
    EXPECT_EQ(VarToTextDef(QVariant(false), u"", true), u"0"_s);
    EXPECT_EQ(VarToTextDef(QVariant(), u"x", true), u"x"_s);
    EXPECT_EQ(VarToDataText(QVariant()), u""_s);
    EXPECT_EQ(VarToDataText(QVariant(2.25)), u"2.25"_s);
}

TEST_F(FormatBase, ReadsAndWritesColours)
{
    // Red sits in the lowest byte and blue in the third, the reverse of the order in #RRGGBB.
    EXPECT_EQ(MakeRGBColor(1, 2, 3), 0x030201);
    struct Case
    {
        const char16_t *text;
        bool ok;
        TColor color;
    };
    // #123456 therefore reads as 0x563412. Names work with or without the cl prefix and in any
    // case, and other texts are read as numbers, hexadecimal after a dollar sign. Spaces are not
    // trimmed, and a failure stores the default 77 in color.
    const Case cases[] = {
        {u"#FF0000", true, 0x0000FF},
        {u"#00ff00", true, 0x00FF00},
        {u"#0000FF", true, 0xFF0000},
        {u"#123456", true, 0x563412},
        {u"Red", true, 0x0000FF},
        {u"clRed", true, 0x0000FF},
        {u"CLRED", true, 0x0000FF},
        {u"btnface", true, TColor(0xFF00000F)},
        {u"clNone", true, 0x1FFFFFFF},
        {u"$00FF00", true, 0x00FF00},
        {u"123", true, 123},
        {u"-1", true, -1},
        {u"nonsense", false, 77},
        {u"#GG0000", false, 77},
        {u"", false, 77},
        {u" Red", false, 77},
    };
    for (const Case &c : cases) {
        TColor color = 0;
        EXPECT_EQ(TryTextToColor(QStringView(c.text), color, 77), c.ok) << str(c.text);
        EXPECT_EQ(color, c.color) << str(c.text);
        EXPECT_EQ(TextToColorDef(QStringView(c.text), 77), c.color) << str(c.text);
    }

    struct TextCase
    {
        TColor color;
        bool strip;
        const char16_t *text;
    };
    // The strip flag takes the cl off a name and does nothing to the # form. A system colour
    // without a name cannot be split into red, green and blue, and comes out as #000000.
    const TextCase texts[] = {
        {0x0000FF, false, u"clRed"},
        {0x0000FF, true, u"Red"},
        {0x563412, false, u"#123456"},
        {0x0A0B0C, true, u"#0C0B0A"},
        {TColor(0xFF00000F), false, u"clBtnFace"},
        {TColor(0xFF000018), true, u"InfoBk"},
        {TColor(0xFF000019), false, u"#000000"}, // system colour without a name
        {TColor(0xFF000040), false, u"#000000"},
        {0x1FFFFFFF, false, u"clNone"},
    };
    for (const TextCase &c : texts)
        EXPECT_EQ(ColorToText(c.color, c.strip), QStringView(c.text).toString()) << c.color;
    // Stripped names and # texts must both read back to the same number; -7 would reveal a text
    // that was not understood.
    for (TColor c : {0x0000FF, 0x563412, 0x000001, 0xFFFFFF, 0xC0DCC0})
        EXPECT_EQ(TextToColorDef(ColorToText(c, true), -7), c) << c;
}

TEST_F(FormatBase, InitSetsThePinnedCzechRecords)
{
    // Both separators are spoiled first, so the checks below show that the call writes them and
    // does not just find them right.
    DisplayFormatSettings().DecimalSeparator = u'?';
    DataFormatSettings().DecimalSeparator = u'?';
    InitFormatBaseSettings();
    for (const TFormatSettings *fs : {&DisplayFormatSettings(), &FormatSettings()}) {
        EXPECT_EQ(fs->DecimalSeparator, u',');
        EXPECT_EQ(fs->ShortDateFormat, u"d.m.yyyy"_s);
        EXPECT_EQ(fs->LongTimeFormat, u"h:nn:ss"_s);
        // The day and month names come from the record passed in, which proves that the name lists
        // are Czech too and not just the separators.
        EXPECT_EQ(FormatDateTime(u"dddd d. mmmm", EncodeDate(2024, 5, 19), *fs),
                  u"neděle 19. květen"_s);
    }
    EXPECT_EQ(DataFormatSettings().DecimalSeparator, u'.');
    EXPECT_TRUE(DataFormatSettings().ThousandSeparator.isNull());
    EXPECT_EQ(FloatToDataText(1234.5), u"1234.5"_s);
}

TEST_F(FormatBase, DateSeparatorOfTheCzechLocale)
{
    TFormatSettings fs;
    fs.DateSeparator = u' ';
    // 1029 is the Windows identifier of Czech and 1033 that of US English. The space is replaced
    // by a full stop for the first, and the slash of the second stays.
    FixDateSeparator(1029, fs);
    EXPECT_EQ(fs.DateSeparator, u'.');
    fs.DateSeparator = u'/';
    FixDateSeparator(1033, fs);
    EXPECT_EQ(fs.DateSeparator, u'/');
}
