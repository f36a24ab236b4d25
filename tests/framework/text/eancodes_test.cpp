/*
 * Checks the digit arithmetic of EAN codes and of the price fields with a check digit of their
 * own. Python computes the check digits by the written rules, and the C++ functions must accept
 * each result and refuse the same code with its check digit altered. Fixed tables cover what the
 * generated codes do not reach: wrong lengths, foreign characters, padding and the choice between
 * 8 and 13 digits. NormEANCode changes its argument in place, so the tests hand it copies.
 */
#include "framework/text/eancodes.h"

#include "support/python.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Every 7- and 12-digit stem of a sample set completed by Python's check digit must pass, and
// every other last digit must fail.
TEST(EanCodes, CheckDigitsMatchPython)
{
    // The stem is weighted 3, 1, 3 from its right end, so the digit next to the check digit weighs
    // 3 in both lengths. For 9638507 the sum is 21+0+15+8+9+6+27 = 86, which needs 4 to reach 90:
    // the code is 96385074. The fixed seed is there to give the same codes on each run.
    const QString script =
        u"import random\n"
        u"random.seed(7)\n"
        u"def check(stem):\n"
        u"    s = sum(int(c) * (3 if i % 2 == 0 else 1) for i, c in enumerate(reversed(stem)))\n"
        u"    return str((10 - s % 10) % 10)\n"
        u"for n in (7, 12):\n"
        u"    for _ in range(200):\n"
        u"        stem = ''.join(random.choice('0123456789') for _ in range(n))\n"
        u"        print(stem + check(stem))\n"_s;
    const QList<QByteArray> codes = pythonOutput(script).trimmed().split('\n');
    ASSERT_EQ(codes.size(), 400);
    for (const QByteArray &line : codes) {
        const QString code = QString::fromLatin1(line);
        EXPECT_TRUE(IsEANCheckDigitOK(code)) << line.toStdString();
        QString wrong = code;
        // One up modulo 10 gives a different digit in each case, with 9 wrapping to 0 instead of
        // leaving the digits.
        wrong.back() = QChar(u'0' + (code.back().unicode() - u'0' + 1) % 10);
        EXPECT_FALSE(IsEANCheckDigitOK(wrong)) << wrong.toStdString();
        // Fixing a wrong digit restores Python's.
        QString fixed = wrong;
        // The third argument asks for 13 digits, so a long code is not shortened before the
        // comparison.
        ASSERT_TRUE(NormEANCode(fixed, true, code.size() == 13, false));
        if (code.startsWith(u'0'))
            continue; // leading zeros change which form is taken
        EXPECT_EQ(fixed, code);
    }
}

TEST(EanCodes, CheckDigitTestNeedsEightOrThirteenDigits)
{
    // The test does no tidying: a valid code followed by a letter fails, and so do 13 digits split
    // by a space.
    for (const QString &text : {u"590123412345"_s, u"9638507"_s, u""_s, u"96385074x"_s,
                                u"59012341234570"_s, u"5901234 123457"_s})
        EXPECT_FALSE(IsEANCheckDigitOK(text)) << text.toStdString();
    EXPECT_TRUE(IsEANCheckDigitOK(u"5901234123457"));
    EXPECT_TRUE(IsEANCheckDigitOK(u"96385074"));
}

TEST(EanCodes, NormalisesToEightOrThirteenDigits)
{
    struct Case
    {
        QString code;
        // In the first three rows force13 wins over allowShort, and with neither of them the code
        // is padded to 13. With fix set, 0096385070 still comes out short, as 96385074, although
        // allowShort is false.
        bool fix, force13, allowShort;
        bool ok;
        // A refused code is expected back exactly as it was passed.
        QString expected;
    } cases[] = {
        {u"12345"_s, false, false, true, true, u"00012345"_s},
        {u"12345"_s, false, true, true, true, u"0000000012345"_s},
        {u"12345"_s, false, false, false, true, u"0000000012345"_s},
        {u"96385070"_s, true, false, false, true, u"96385074"_s},
        {u"0096385070"_s, true, false, false, true, u"96385074"_s},
        // Only a code that had 13 digits gets its check digit fixed in the long form.
        {u"5901234123450"_s, true, false, false, true, u"5901234123457"_s},
        {u"590123412345"_s, true, false, false, true, u"0590123412345"_s},
        {u" +5901234123457 "_s, false, false, false, true, u"5901234123457"_s},
        {u"59012341234570"_s, false, false, false, false, u"59012341234570"_s},
        {u"12a45"_s, false, false, true, false, u"12a45"_s},
        {u"-12345"_s, false, false, true, false, u"-12345"_s},
        {u"99999999999999999999"_s, false, false, true, false, u"99999999999999999999"_s},
        {u""_s, false, false, true, false, u""_s},
    };
    for (const Case &c : cases) {
        QString code = c.code;
        EXPECT_EQ(NormEANCode(code, c.fix, c.force13, c.allowShort), c.ok) << c.code.toStdString();
        EXPECT_EQ(code, c.expected) << c.code.toStdString();
    }
}

// The price check digits from the arithmetic rules of the weighting factors (product's units
// digit plus or minus its tens digit), computed in Python for every price.
TEST(EanCodes, GS1PriceCheckDigitsMatchPython)
{
    // w() multiplies a digit by its factor and adds or subtracts the tens of the product. For the
    // price 2875 the terms are 4, 5, 1 and 3, sum 13, and 13 * 3 = 39 gives the check digit 9. For
    // 14685 they are 5, 8, 7, 4 and 9, sum 33; the missing 7 is looked up in minus5, the reversed
    // table of factor 5, and gives 6.
    const QString script =
        u"def w(f, d, sign):\n"
        u"    p = f * d\n"
        u"    return (p % 10 + sign * (p // 10)) % 10 if sign else p % 10\n"
        u"minus5 = {w(5, d, -1): d for d in range(10)}\n"
        u"out = []\n"
        u"for p in range(10000):\n"
        u"    d = [int(c) for c in '%04d' % p]\n"
        u"    s = w(2, d[0], -1) + w(2, d[1], -1) + w(3, d[2], 0) + w(5, d[3], -1)\n"
        u"    out.append(str(s * 3 % 10) + '%04d' % p)\n"
        u"for p in range(100000):\n"
        u"    d = [int(c) for c in '%05d' % p]\n"
        u"    s = w(5, d[0], 1) + w(2, d[1], -1) + w(5, d[2], -1) + w(5, d[3], 1) + w(2, d[4], "
        u"-1)\n"
        u"    out.append(str(minus5[(10 - s % 10) % 10]) + '%05d' % p)\n"
        u"print('\\n'.join(out))\n"_s;
    const QList<QByteArray> fields = pythonOutput(script).trimmed().split('\n');
    // 10000 four-digit prices and 100000 five-digit ones, each with its check digit in front.
    ASSERT_EQ(fields.size(), 110000);
    int failures = 0;
    for (const QByteArray &line : fields) {
        const QString field = QString::fromLatin1(line);
        QString wrong = field;
        wrong[0] = QChar(u'0' + (field[0].unicode() - u'0' + 3) % 10);
        if (!IsGS1PriceCheckDigitOK(field) || IsGS1PriceCheckDigitOK(wrong)) {
            ADD_FAILURE() << field.toStdString();
            // Stops at the eleventh failure, so that a broken rule does not print a message for
            // each of the 110000 fields.
            if (++failures > 10)
                break;
        }
    }
    // Published examples of both field lengths.
    EXPECT_TRUE(IsGS1PriceCheckDigitOK(u"92875"));
    EXPECT_TRUE(IsGS1PriceCheckDigitOK(u"614685"));
    for (const QString &text : {u"2875"_s, u"9287"_s, u"6146850"_s, u"9287x"_s, u""_s})
        EXPECT_FALSE(IsGS1PriceCheckDigitOK(text)) << text.toStdString();
}
