/*
 * Checks how numbers and texts are formatted by pattern, mask or fixed format, and how decimal
 * texts are read back. Expected results come from three places: Python scripts run during the
 * test, the C library's strtod and strtold, and tables of literal results where neither would
 * follow the same rules. Tests that use Python collect their cases into one input, run the script
 * once and then pair results with cases purely by position. Most calls pass explicit settings with
 * a decimal point; the few that pass none depend on the process-wide settings, which write a
 * decimal comma.
 */
#include "platform/rtlformat.h"

#include "support/python.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Data-style settings: "." and "," so that results compare with Python's texts.
TFormatSettings dotSettings()
{
    TFormatSettings fs;
    fs.DecimalSeparator = u'.';
    fs.ThousandSeparator = u',';
    fs.CurrencyString = u"Kč"_s;
    fs.CurrencyFormat = 3;
    // With these two choices 12.5 comes out as "12.50 Kč" and -1234.5 as "-1,234.50 Kč", which the
    // %m and ffCurrency cases below count on.
    fs.NegCurrFormat = 8;
    fs.CurrencyDecimals = 2;
    return fs;
}

// Joins one or two texts into a failure message, converted to std::string so that gtest prints it
// readably. With one argument the message ends in " | ".
std::string label(QStringView a, QStringView b = {})
{
    return (a.toString() + u" | "_s + b.toString()).toStdString();
}

} // namespace

TEST(RtlFormat, RoundsHalfAwayFromZeroLikePythonDecimal)
{
    // Values as texts: read by our parser (long double) and by strtod (double); both paths must
    // round like Decimal(text).quantize(..., ROUND_HALF_UP).
    const QStringList values = {
        u"2.675"_s,  u"0.125"_s,      u"1.005"_s,       u"1000000000000000.5"_s,
        u"-2.675"_s, u"-0.125"_s,     u"-1.005"_s,      u"0.5"_s,
        u"1.5"_s,    u"2.5"_s,        u"-2.5"_s,        u"123.455"_s,
        u"9.995"_s,  u"0.045"_s,      u"99999.995"_s,   u"1.0005"_s,
        u"0.0049"_s, u"-1234.5678"_s, u"8.325"_s,       u"1.45"_s,
        u"4.35"_s,   u"0.285"_s,      u"1234567.125"_s, u"999.9999"_s,
    };
    const int decimals[] = {0, 1, 2, 3};
    QByteArray input;
    // One line per pair, values outside and decimals inside. The checking loop below must nest the
    // same way, because results are matched only by a running index.
    for (const QString &v : values) {
        for (int d : decimals)
            input += v.toUtf8() + ' ' + QByteArray::number(d) + '\n';
    }
    // The empty list is the script's arguments and the last parameter its standard input. For two
    // decimals scaleb(-2) turns 1 into 0.01, the step to which quantize rounds.
    const QByteArray out = pythonOutput(uR"(
import sys
from decimal import Decimal, ROUND_HALF_UP
for line in sys.stdin.read().split('\n'):
    if not line: continue
    v, d = line.split()
    q = Decimal(v).quantize(Decimal(1).scaleb(-int(d)), rounding=ROUND_HALF_UP)
    print(q if q else abs(q))  # no "-0": a value rounding to zero has no sign
)"_s,
                                        {}, input);
    // Trimming drops the final newline, so the list has one entry for each pair and no empty one
    // at the end.
    const QList<QByteArray> expected = out.trimmed().split('\n');
    const TFormatSettings fs = dotSettings();
    int i = 0;
    for (const QString &v : values) {
        for (int d : decimals) {
            // value() yields an empty array past the end, so output that is too short shows up as
            // failed comparisons and not as an access out of range.
            const QString want = QString::fromUtf8(expected.value(i++));
            long double ld = 0;
            ASSERT_TRUE(TryStrToFloat(v, ld, fs)) << v.toStdString();
            const double dbl = v.toDouble();
            // Builds "0" for no decimals and, for example, "0.00" for two; the required zeros keep
            // trailing digits just as quantize does.
            const QString mask = d == 0 ? u"0"_s : u"0."_s + QString(d, u'0');
            const std::string what = label(v, QString::number(d));
            EXPECT_EQ(FormatFloat(mask, ld, fs), want) << what;
            // The double nearest to 2.675 is 2.67499999999999982..., slightly below the tie, yet
            // "2.68" is expected. Rounding the exact binary value would therefore fail here.
            EXPECT_EQ(FormatFloat(mask, dbl, fs), want) << what << " (double)";
            // A precision of 18 significant digits holds the longest value in the list,
            // 1000000000000000.5 with 17, so only the number of decimals causes rounding.
            EXPECT_EQ(FloatToStrF(ld, ffFixed, 18, d, fs), want) << what;
            // The star takes d as an argument of its own, placed before the value it applies to.
            EXPECT_EQ(Format(u"%.*f"_s, {d, dbl}, fs), want) << what;
        }
    }
}

TEST(RtlFormat, NegativeValueRoundingToZeroHasNoMinus)
{
    const TFormatSettings fs = dotSettings();
    // The sign must be decided after rounding: -0.001 has no digits left at two decimals, so it
    // prints as plain zero.
    EXPECT_EQ(FormatFloat(u"0.00", -0.001, fs), u"0.00"_s);
    EXPECT_EQ(Format(u"%.1f", {-0.04}, fs), u"0.0"_s);
    // No rounding is involved here; the sign bit of a negative zero must be dropped as well.
    EXPECT_EQ(FloatToStr(-0.0, fs), u"0"_s);
}

TEST(RtlFormat, FormatAgreesWithPythonPercentWhereTheRulesMatch)
{
    struct Case
    {
        const char16_t *fmt;
        FormatArg arg;
    };
    // Python formats %X in upper case like the platform's %x; no ties for %f (Python rounds the
    // binary value half to even).
    const Case cases[] = {
        {u"%d", 42},
        {u"%5d", -42},
        {u"%-6d|", 42},
        {u"%.4d", 42},
        {u"%8.4d", -42},
        {u"%d", qint64(-9007199254740993LL)},
        {u"%s", u"abc"},
        {u"%6s|", u"abc"},
        {u"%-6s|", u"abc"},
        {u"%.2s", u"abc"},
        {u"%6.2s|", u"abc"},
        {u"%.6f", 3.14159},
        {u"%.3f", -2.71828},
        {u"%10.2f|", 1234.5678},
        {u"%-10.1f|", 0.26},
        {u"%.0f", 7.9},
        {u"%x", 255},
        {u"%.4x", 255},
        {u"%8x|", 48879},
        {u"%-8x|", 48879},
        {u"%x", qint64(0x1234567890ABLL)},
        {u"%.10f", 0.1},
        {u"%.6f", 1e15},
        {u"a%%b%d", 1},
    };
    QByteArray input;
    QStringList ours;
    const TFormatSettings fs = dotSettings();
    for (const Case &c : cases) {
        QString fmt = QStringView(c.fmt).toString();
        QString pyFmt = fmt;
        // This replaces each x in the pattern, not just the conversion letter, so a new case must
        // not contain a literal x.
        pyFmt.replace(u'x', u'X');
        QByteArray value;
        // The first letter tells the script which Python type to rebuild: s for text, f for float,
        // i for integer. The default branch reads the argument as a signed 64-bit integer, so an
        // unsigned case above that range does not belong in this table.
        switch (c.arg.kind()) {
        case FormatArg::Kind::String:
            value = "s" + c.arg.textValue().toUtf8();
            break;
        case FormatArg::Kind::Extended:
            // Seventeen significant digits are enough to restore a double exactly, so Python
            // formats the same binary value as our code.
            value = "f" + QByteArray::number(double(c.arg.floatValue()), 'g', 17);
            break;
        default:
            value = "i" + QByteArray::number(qint64(c.arg.intValue()));
            break;
        }
        // A tab separates pattern from value and a newline ends the case, so neither may occur
        // inside a pattern or a text argument.
        input += pyFmt.toUtf8() + '\t' + value + '\n';
        QString r;
        ASSERT_TRUE(TryFormat(fmt, {c.arg}, fs, r)) << fmt.toStdString();
        ours << r;
    }
    const QByteArray out = pythonOutput(uR"(
import sys
for line in sys.stdin.read().split('\n'):
    if not line: continue
    fmt, v = line.split('\t')
    val = v[1:] if v[0] == 's' else (float(v[1:]) if v[0] == 'f' else int(v[1:]))
    print(fmt % val)
)"_s,
                                        {}, input);
    // The output is not trimmed, because blanks belong to padded results. The empty piece after
    // the last newline is not compared, as the loop runs over our own results.
    const QList<QByteArray> expected = out.split('\n');
    for (qsizetype i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], QString::fromUtf8(expected.value(i)))
            << QStringView(cases[i].fmt).toString().toStdString();
}

TEST(RtlFormat, FormatFollowsThePlatformWhereItDiffersFromPrintf)
{
    struct Case
    {
        const char16_t *fmt;
        FormatArg arg;
        const char16_t *expected;
    };
    // The precision of %e counts significant digits, not decimals: %.3e of -0.00012345 gives
    // -1.23E-004. Exponents have at least three digits, also with %g. An integer argument keeps
    // its own width: -1 as int prints eight F digits under %x, as qint64 sixteen.
    const Case cases[] = {
        {u"%e", 1234.5, u"1.23450000000000E+003"},
        {u"%.3e", -0.00012345, u"-1.23E-004"},
        {u"%E", 0.0, u"0.00000000000000E+000"},
        {u"%g", 1e20, u"1E020"},
        {u"%g", 0.5, u"0.5"},
        {u"%g", 123456.0, u"123456"},
        {u"%.3g", 1234.5, u"1.23E003"},
        {u"%n", 1234567.891, u"1,234,567.89"},
        {u"%.0n", -999.5, u"-1,000"},
        {u"%m", 12.5, u"12.50 Kč"},
        {u"%m", -1234.5, u"-1,234.50 Kč"},
        {u"%u", -1, u"4294967295"},
        {u"%x", -1, u"FFFFFFFF"},
        {u"%x", qint64(-1), u"FFFFFFFFFFFFFFFF"},
        {u"%d", quint64(18446744073709551615ULL), u"18446744073709551615"},
        {u"%05d", 5, u"    5"},    // no zero flag: the 0 starts the width
        {u"%f", 3.14159, u"3.14"}, // default precision 2
        {u"%.2f", 2.675, u"2.68"},
        {u"%.2f", 0.125, u"0.13"},
        {u"%.0f", 0.5, u"1"},
        {u"%.0f", -2.5, u"-3"},
        {u"%s", QChar(u'Ž'), u"Ž"},
        {u"%s", QByteArray("\x8a"), u"Š"}, // 8-bit texts are ANSI
        {u"%p", static_cast<const void *>(nullptr), u"0000000000000000"},
        {u"%d", int64_t(std::numeric_limits<int64_t>::min()), u"-9223372036854775808"},
    };
    const TFormatSettings fs = dotSettings();
    for (const Case &c : cases) {
        QString r;
        EXPECT_TRUE(TryFormat(c.fmt, {c.arg}, fs, r)) << label(c.fmt);
        EXPECT_EQ(r, QStringView(c.expected).toString()) << label(c.fmt);
    }
}

TEST(RtlFormat, FormatIndexesAndStarArguments)
{
    const TFormatSettings fs = dotSettings();
    // An explicit index also moves the position for the placeholders after it: %0:s reads "a", so
    // the plain %s continues with argument 1 and prints "b" again.
    EXPECT_EQ(Format(u"%1:s %0:s %s", {u"a"_s, u"b"_s}, fs), u"b a b"_s);
    // Arguments are used up in order, star first and value second: 4 and 1, then 3 and 2, then 1
    // and 2.25. The tie 2.25 rounds away from zero to 2.3.
    EXPECT_EQ(Format(u"[%*d|%-*d|%.*f]", {4, 1, 3, 2, 1, 2.25}, fs), u"[   1|2  |2.3]"_s);
    // A negative width given through the star means left alignment, so -3 pads "1" on the right to
    // three characters.
    EXPECT_EQ(Format(u"[%*d]", {-3, 1}, fs), u"[1  ]"_s);
    EXPECT_EQ(Format(u"%d %s", {1, u"x"_s, 3}, fs), u"1 x"_s); // extra arguments are ignored
    EXPECT_EQ(Format(u"%.2f", {2.5}), u"2,50"_s);              // global settings: Czech comma
    EXPECT_EQ(Format(u"plain", {}), u"plain"_s);
}

TEST(RtlFormat, FormatRejectsBadPatternsAndArguments)
{
    struct Case
    {
        const char16_t *fmt;
        std::vector<FormatArg> args;
        // True when the error must say that an argument is absent, false when the pattern is
        // malformed or the argument has the wrong type.
        bool missing;
    };
    // Types are not converted: %f refuses the integer 1, %d refuses 1.5, and a bool suits neither
    // %d nor %s. Indexes start at zero, so %2:d with two arguments asks for a third one and counts
    // as missing.
    const Case cases[] = {
        {u"%d", {u"x"}, false},        {u"%s", {1}, false},     {u"%f", {1}, false},
        {u"%d", {1.5}, false},         {u"%d", {true}, false},  {u"%s", {true}, false},
        {u"%p", {1}, false},           {u"%d %d", {1}, true},   {u"%s", {}, true},
        {u"%+d", {1}, false},          {u"% d", {1}, false},    {u"%ld", {1}, false},
        {u"%i", {1}, false},           {u"abc%", {1}, false},   {u"%5", {1}, false},
        {u"%*d", {u"x", 1}, false},    {u"%*d", {}, true},      {u"%99999999d", {1}, false},
        {u"%.*s", {2.0, u"x"}, false}, {u"%2:d", {1, 2}, true},
    };
    const TFormatSettings fs = dotSettings();
    for (const Case &c : cases) {
        QString r, error;
        EXPECT_FALSE(TryFormat(c.fmt, c.args, fs, r, &error)) << label(c.fmt);
        EXPECT_EQ(error.startsWith(u"No argument"), c.missing) << label(c.fmt, error);
        // Format has no way to report failure, so it returns the pattern itself unchanged.
        EXPECT_EQ(Format(c.fmt, c.args, fs), QStringView(c.fmt).toString()) << label(c.fmt);
    }
}

// Each width is allowed on its own; the widths together may not pass 16 MiB of result.
TEST(RtlFormat, FormatRefusesResultsAbove16MiB)
{
    const TFormatSettings fs = dotSettings();
    // The index 3 in the patterns below points at the text "x", which can be reused by as many
    // placeholders as the pattern holds.
    const std::vector<FormatArg> args = {1, 2, 3, u"x"};
    QString r, error;
    // The placeholder is 11 characters long, so 372 copies make a pattern of only 4092 characters
    // that asks for 372 MiB.
    const QString attack = u"%3:1048576s"_s.repeated(4096 / 11);
    EXPECT_FALSE(TryFormat(attack, args, fs, r, &error));
    EXPECT_EQ(error, u"Format '%3:1048576s' invalid or incompatible with argument"_s);
    EXPECT_EQ(Format(attack, args, fs), attack);

    // Sixteen fields of 1048576 characters make 16777216, exactly the limit, which is still
    // accepted. One literal character more, in the next check, is refused, so literal text counts
    // too.
    ASSERT_TRUE(TryFormat(u"%3:1048576s"_s.repeated(16), args, fs, r));
    EXPECT_EQ(r.size(), qsizetype(16) << 20);
    EXPECT_FALSE(TryFormat(u"%3:1048576s"_s.repeated(16) + u'!', args, fs, r));
    EXPECT_FALSE(TryFormat(u"%3:-1048576s"_s.repeated(17), args, fs, r));

    // The written widths alone refuse the pattern before any argument is read.
    struct Case
    {
        QString fmt;
        // The placeholder that the error must name. It shows the order of the checks: index 9 does
        // not exist, yet the error is not about a missing argument, and in the last pattern the
        // fixed width is blamed although %*s comes first and would meet an integer where it needs
        // a text.
        QString placeholder;
    } const cases[] = {
        {u"%9:1048576s"_s.repeated(17), u"%9:1048576s"_s},
        {u"%-1048576.2d"_s.repeated(4096 / 12), u"%-1048576.2d"_s},
        {u"%*s%1048576s"_s.repeated(17), u"%1048576s"_s},
    };
    for (const Case &c : cases) {
        // Starts non-empty so that the last check proves that a failed call clears the result.
        r = u"-"_s;
        EXPECT_FALSE(TryFormat(c.fmt, args, fs, r, &error));
        EXPECT_EQ(error, u"Format '%1' invalid or incompatible with argument"_s.arg(c.placeholder));
        EXPECT_TRUE(r.isEmpty());
    }
}

TEST(RtlFormat, FormatFloatMasks)
{
    struct Case
    {
        const char16_t *mask;
        long double value;
        const char16_t *expected;
    };
    // A negative value without a usable second section takes the first one with a minus in front,
    // even before quoted text: -5 gives -$5.00. With E- the exponent shows a sign only when
    // negative, with E+ in both cases. Rounding happens before the layout, so 9.999 under 0.##
    // becomes 10 with no point left over.
    const Case cases[] = {
        {u"0", 1234.5L, u"1235"},
        {u"0.00", 1234, u"1234.00"},
        {u"#.##", 1234, u"1234"},
        {u"#.##", 0.5L, u".5"},
        {u"#.##", 0, u""},
        {u"#,##0.00", 1234567.891L, u"1,234,567.89"},
        {u"#,##0.00", -1234, u"-1,234.00"},
        {u"#,##0.00", 0.5L, u"0.50"},
        {u"#,##0.00;(#,##0.00)", -1234, u"(1,234.00)"},
        {u"#,##0.00;(#,##0.00)", 1234, u"1,234.00"},
        {u"#,##0.00;;Zero", 0, u"Zero"},
        {u"#,##0.00;;Zero", -1234, u"-1,234.00"},
        {u"0.00;-0.00;\"nic\"", 0.004L, u"nic"}, // zero after rounding takes the zero section
        {u"0.000E+00", 1234, u"1.234E+03"},
        {u"0.000E+00", -0.001234L, u"-1.234E-03"},
        {u"0.000E+00", 0, u"0.000E+00"},
        {u"#.###E-0", 1234, u"1.234E3"},
        {u"#.###E-0", 0.5L, u"5E-1"},
        {u"0.0e+000", 98765, u"9.9e+004"},
        {u"000-000", 123456, u"123-456"},
        {u"00000", 42, u"00042"},
        {u"#", 0, u""},
        {u"\"Cena: \"0.00' Kč'", 5.5L, u"Cena: 5.50 Kč"},
        {u"\"$\"0.00", -5, u"-$5.00"},
        {u"0.0#", 2.5L, u"2.5"},
        {u"0.0#", 2.567L, u"2.57"},
        {u"0.##", 9.999L, u"10"},
        {u"0.00", 999.999L, u"1000.00"},
        {u"0.0", -0.04L, u"0.0"},
        {u"", 2.5L, u"2.5"},
        {u"0.00", 1e25L, u"1E25"}, // beyond 18 integer digits: general format
        {u"0.00", std::numeric_limits<long double>::infinity(), u"INF"},
        {u"0.00", -std::numeric_limits<long double>::infinity(), u"-INF"},
        {u"0.00", std::numeric_limits<long double>::quiet_NaN(), u"NAN"},
    };
    const TFormatSettings fs = dotSettings();
    for (const Case &c : cases) {
        QString r;
        EXPECT_TRUE(TryFormatFloat(c.mask, c.value, fs, r)) << label(c.mask);
        EXPECT_EQ(r, QStringView(c.expected).toString()) << label(c.mask);
    }
}

TEST(RtlFormat, FormatFloatUsesTheSettingsSeparators)
{
    TFormatSettings cz;
    cz.DecimalSeparator = u',';
    cz.ThousandSeparator = QChar(0x00A0);
    EXPECT_EQ(FormatFloat(u"#,##0.00", 1234567.5, cz), u"1\u00A0234\u00A0567,50"_s);
    // Settings built by default write a decimal point, unlike the global ones. With no thousands
    // separator set, the comma in the mask has no effect.
    TFormatSettings none; // no thousands separator at all
    EXPECT_EQ(FormatFloat(u"#,##0.00", 1234567.5, none), u"1234567.50"_s);
    EXPECT_EQ(FormatFloat(u"0.00", 2.5), u"2,50"_s); // global settings
    QString r;
    EXPECT_FALSE(TryFormatFloat(u"0.00 \"unterminated", 1, cz, r));
    // A bad mask makes FormatFloat fall back to the general format with the given separators,
    // whereas Format hands back its pattern.
    EXPECT_EQ(FormatFloat(u"0.00 \"unterminated", 1.5, cz), u"1,5"_s);
}

TEST(RtlFormat, FloatToStrFFormats)
{
    struct Case
    {
        long double value;
        TFloatFormat format;
        // Precision limits the significant digits. The digits field is the number of decimals for
        // ffFixed, ffNumber and ffCurrency, but the minimum length of the exponent for ffExponent:
        // 12345.678 with 4 and 2 gives 1.235E+04.
        int precision;
        int digits;
        const char16_t *expected;
    };
    // The general format turns to an exponent when the integer digits exceed the precision: 1e15
    // has 16 against 15, while 123456789012345 just fits. Small values do so between 0.0001 and
    // 0.00001. Grouping follows rounding, so 999.5 gains a separator as 1,000.
    const Case cases[] = {
        {0.1, ffGeneral, 15, 0, u"0.1"},
        {1.0L / 3, ffGeneral, 15, 0, u"0.333333333333333"},
        {2.0L / 3, ffGeneral, 18, 0, u"0.666666666666666667"},
        {1e15, ffGeneral, 15, 0, u"1E15"},
        {123456789012345.0, ffGeneral, 15, 0, u"123456789012345"},
        {0.0001L, ffGeneral, 15, 0, u"0.0001"},
        {0.00001L, ffGeneral, 15, 0, u"1E-5"},
        {-1.5e-300, ffGeneral, 15, 2, u"-1.5E-300"},
        {12345.678, ffExponent, 4, 2, u"1.235E+04"},
        {-12345.678, ffExponent, 1, 0, u"-1E+4"},
        {1234.5, ffFixed, 15, 3, u"1234.500"},
        {1234.5, ffFixed, 2, 3, u"1.2E3"}, // more integer digits than precision
        {-0.5, ffFixed, 15, 0, u"-1"},
        {1234567.5, ffNumber, 15, 1, u"1,234,567.5"},
        {999.5, ffNumber, 15, 0, u"1,000"},
        {12, ffCurrency, 15, 2, u"12.00 Kč"},
        {std::numeric_limits<long double>::quiet_NaN(), ffFixed, 15, 2, u"NAN"},
    };
    const TFormatSettings fs = dotSettings();
    for (const Case &c : cases) {
        EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, fs),
                  QStringView(c.expected).toString())
            << double(c.value) << " format " << c.format;
    }
}

TEST(RtlFormat, CurrencyFormatsPlaceSignAndSymbol)
{
    TFormatSettings fs = dotSettings();
    fs.CurrencyString = u"$"_s;
    // The position in this array is the CurrencyFormat value that must produce the text.
    const char16_t *positive[] = {u"$1.50", u"1.50$", u"$ 1.50", u"1.50 $"};
    for (int f = 0; f < 4; ++f) {
        fs.CurrencyFormat = f;
        EXPECT_EQ(FloatToStrF(1.5, ffCurrency, 18, 2, fs), QStringView(positive[f]).toString());
    }
    // Indexed by NegCurrFormat from 0 to 15; reordering the entries would change what is tested.
    const char16_t *negative[] = {u"($1.50)", u"-$1.50",  u"$-1.50",   u"$1.50-",
                                  u"(1.50$)", u"-1.50$",  u"1.50-$",   u"1.50$-",
                                  u"-1.50 $", u"-$ 1.50", u"1.50 $-",  u"$ 1.50-",
                                  u"$ -1.50", u"1.50- $", u"($ 1.50)", u"(1.50 $)"};
    for (int f = 0; f < 16; ++f) {
        fs.NegCurrFormat = f;
        EXPECT_EQ(FloatToStrF(-1.5, ffCurrency, 18, 2, fs), QStringView(negative[f]).toString())
            << f;
    }
}

TEST(RtlFormat, FloatDigitsComeFromTheLongDouble)
{
    TFloatRec r;
    // The last two arguments limit significant digits and decimals; 9999 leaves the decimals in
    // effect unlimited. Digits holds no trailing zeros, and Exponent counts the digits before the
    // point, so "2675" with 1 means 2.675.
    FloatToDecimal(r, 2.675L, 18, 9999);
    EXPECT_STREQ(r.Digits, "2675");
    EXPECT_EQ(r.Exponent, 1);
    // The nearest double to one third would give 333333333333333315, so this check needs a long
    // double with more precision than a double.
    FloatToDecimal(r, 1.0L / 3, 18, 9999); // not a double: 18 digits of the long double
    EXPECT_STREQ(r.Digits, "333333333333333333");
    EXPECT_EQ(r.Exponent, 0);
    // Rounding to one decimal carries through all the nines: 999.96 becomes 1000.0, stored as the
    // single digit 1 with exponent 4.
    FloatToDecimal(r, -999.96L, 18, 1);
    EXPECT_STREQ(r.Digits, "1");
    EXPECT_EQ(r.Exponent, 4);
    EXPECT_TRUE(r.Negative);
    FloatToDecimal(r, 0.004L, 18, 2);
    EXPECT_STREQ(r.Digits, "");
    // The same record was negative after the previous call, so this also shows that the sign is
    // written anew each time.
    EXPECT_FALSE(r.Negative);
    FloatToDecimal(r, std::numeric_limits<long double>::infinity(), 18, 2);
    // Infinity has no digits to describe it and is marked by a reserved exponent value.
    EXPECT_EQ(r.Exponent, kFloatRecInf);
}

TEST(RtlFormat, ReadsFloatTextsAsThePlatform)
{
    struct Case
    {
        const char16_t *text;
        bool ok;
        long double value;
    };
    // Blanks around the number are accepted, a tab is not. Overflow is an error, but a value too
    // small to represent reads successfully as zero. The words inf and nan and hexadecimal texts
    // are refused, although strtod would take them.
    const Case cases[] = {
        {u"1.5", true, 1.5L},   {u"  -1.5e3  ", true, -1500},
        {u"+.5", true, 0.5L},   {u"5.", true, 5},
        {u"1E+2", true, 100},   {u"2e-2", true, 0.02L},
        {u"", false, 0},        {u" ", false, 0},
        {u".", false, 0},       {u"-", false, 0},
        {u"1,5", false, 0},     {u"1.5.1", false, 0},
        {u"1e", false, 0},      {u"1e+", false, 0},
        {u"inf", false, 0},     {u"nan", false, 0},
        {u"0x10", false, 0},    {u"1 000", false, 0},
        {u"1e99999", false, 0}, {u"1e-99999", true, 0},
        {u"\t1", false, 0},     {u"1.2.", false, 0},
    };
    const TFormatSettings fs = dotSettings();
    for (const Case &c : cases) {
        // The starting value differs from each expected one, so a call that reports success
        // without storing a result is caught.
        long double v = -7;
        EXPECT_EQ(TryStrToFloat(c.text, v, fs), c.ok) << label(c.text);
        if (c.ok) {
            EXPECT_EQ(v, c.value) << label(c.text);
        }
    }
    TFormatSettings cz;
    cz.DecimalSeparator = u',';
    EXPECT_EQ(StrToFloatDef(u"2,25", -1, cz), 2.25L);
    // Only the separator from the settings counts; a point is not accepted as a second choice, so
    // the default comes back.
    EXPECT_EQ(StrToFloatDef(u"2.25", -1, cz), -1);
    EXPECT_EQ(StrToFloatDef(u"1,5", 0), 1.5L); // global settings: comma
}

TEST(RtlFormat, ReadsDoublesExactlyLikePython)
{
    // Includes hard spots of the double format: 9007199254740993 lies halfway between two doubles
    // and goes to the even one, and the extreme exponents reach the smallest subnormal, the edge
    // of the normal range and the largest finite value.
    const QStringList texts = {u"0.1"_s,
                               u"2.675"_s,
                               u"1e23"_s,
                               u"9007199254740993"_s,
                               u"2.2250738585072011e-308"_s,
                               u"4.9406564584124654e-324"_s,
                               u"1.7976931348623157e308"_s,
                               u"123456.789e-3"_s,
                               u"0.30000000000000004"_s};
    // Python's hex() prints the double exactly, so no second decimal rounding can hide a
    // difference in the last bit.
    const QByteArray out =
        pythonOutput(u"import sys\nfor t in sys.argv[1:]: print(float(t).hex())"_s, texts);
    const QList<QByteArray> hex = out.trimmed().split('\n');
    const TFormatSettings fs = dotSettings();
    for (qsizetype i = 0; i < texts.size(); ++i) {
        double v = 0;
        ASSERT_TRUE(TryStrToFloat(texts[i], v, fs)) << texts[i].toStdString();
        char buf[64];
        // The hexadecimal text serves only the failure message; the comparison itself is made on
        // the numbers.
        std::snprintf(buf, sizeof buf, "%a", v);
        const double expected = std::strtod(hex[i].constData(), nullptr);
        EXPECT_EQ(v, expected) << texts[i].toStdString() << " " << buf;
    }
}

TEST(RtlFormat, ReadsPlainDecimalsRoundedAsTheCLibrary)
{
    // Mantissas and scales about the edges of what the types hold exactly, then a spread.
    QStringList texts = {u"0"_s,
                         u"-0"_s,
                         u"007"_s,
                         u" 12.50 "_s,
                         u"0.1"_s,
                         u"2.675"_s,
                         u"-3.3"_s,
                         u"9007199254740992"_s,
                         u"9007199254740993"_s,
                         u"900719925474099.3"_s,
                         u"18446744073709551615"_s,
                         u"18446744073709551616"_s,
                         u"1844674407370955161.7"_s,
                         u"0.0000000000000000000000001"_s,
                         u"0.000000000000000000000000001"_s,
                         u"0.0000000000000000000000000001"_s,
                         u"123456789012345678901234567890"_s};
    // A fixed seed gives the same texts on each run, so a failure can be repeated. The
    // multiplication wraps modulo 2^64, which is well defined for unsigned integers.
    uint64_t seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // Shifting by 0 to 39 bits varies the length of the number, from up to 20 digits down to 8
        // or fewer.
        const QString digits = QString::number(seed >> (seed % 40));
        // The point falls anywhere from 0 to the number of digits: 0 gives a text such as ".123",
        // and the full length means no point at all.
        const qsizetype point = qsizetype((seed >> 50) % uint64_t(digits.size() + 1));
        texts << (point == digits.size() ? digits : digits.left(point) + u'.' + digits.mid(point));
    }
    const TFormatSettings fs = dotSettings();
    for (const QString &text : texts) {
        const QByteArray bytes = text.toLatin1();
        long double ld = 0;
        double d = 0;
        ASSERT_TRUE(TryStrToFloat(text, ld, fs)) << bytes.constData();
        // The double is read from the text separately, since rounding first to long double and
        // then to double can miss the correctly rounded result.
        ASSERT_TRUE(TryStrToFloat(text, d, fs)) << bytes.constData();
        // The C library takes its decimal point from the current C locale, so this comparison
        // needs a numeric locale that uses a point.
        const long double wantLd = std::strtold(bytes.constData(), nullptr);
        const double wantD = std::strtod(bytes.constData(), nullptr);
        EXPECT_EQ(ld, wantLd) << bytes.constData();
        EXPECT_EQ(d, wantD) << bytes.constData();
        // Equality treats -0 and 0 as the same, so the sign of "-0" needs a check of its own.
        EXPECT_EQ(std::signbit(ld), std::signbit(wantLd)) << bytes.constData();
    }
}

TEST(RtlFormat, GlobalSettingsAreCzechByDefault)
{
    // The tests above that pass no settings expect this comma, so changing the global settings
    // without restoring them would make those checks fail.
    EXPECT_EQ(FormatSettings().DecimalSeparator, u',');
    EXPECT_EQ(FloatToStr(1.25), u"1,25"_s);
}
