/*
 * Checks the VAT calculations on numbers and on texts, first against worked values and then
 * against Python's decimal module. The results depend on global settings: two rounding modes, the
 * unrounded flag, the option bits and the compatibility codes. The tests change these freely, and
 * the fixture resets them before and after each test, so the order of tests does not matter.
 */
#include "framework/formats/taxcalc.h"

#include "framework/text/compatcodes.h"
#include "support/python.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Every test starts from the default VAT settings and leaves them so.
class TaxCalc : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        SetTaxAmountRoundMode(1);
        SetTaxCoefRoundMode(1);
        SetTaxCoefUnrounded(false);
        SetTaxOptionBits(0);
        ClearCompatibilityCodes();
    }
};

TEST_F(TaxCalc, CoefficientAndGrossConversions)
{
    // 21 / 121 is 0.17355, which rounds to 0.1736 at four decimals. A zero or negative rate gives
    // 0.
    EXPECT_EQ(TaxPartCoef(21), 0.1736L);
    EXPECT_EQ(TaxPartCoef(0), 0);
    EXPECT_EQ(TaxPartCoef(-5), 0);
    EXPECT_EQ(TaxFromGross(false, 0, 121), 0);
    EXPECT_EQ(TaxFromGross(true, 0, 121), 0);

    EXPECT_EQ(TaxConvert(u"IE", 21, 121), 100); // without the coefficient
    // This option makes the conversion from gross use the rounded coefficient, which costs a cent
    // here: 121 - 21.01 is 99.99 and not 100.
    SetTaxOptionBits(OptionBitsFromList(u"tuc4"));
    EXPECT_EQ(TaxConvert(u"ie", 21, 121), 99.99L); // 121 x 0.1736 = 21.0056 -> 21.01
    EXPECT_EQ(TaxConvert(u"IT", 21, 121), 21.01L);
    EXPECT_EQ(TaxConvert(u"EI", 21, 100), 121);
    // IEM divides by 1.21 even with the option on, so it still gives 100.
    EXPECT_EQ(TaxConvert(u"IEM", 21, 121), 100);
    EXPECT_EQ(TaxConvert(u"ET", 21, 100), 21);
    // An unknown mode returns the amount as it came.
    EXPECT_EQ(TaxConvert(u"XX", 21, 100), 100);
}

TEST_F(TaxCalc, CompatibilityCode6a1DecidesByTheUnroundedFlag)
{
    // The fixture has set the option bits to 0, so the coefficient is used here because of the
    // code alone.
    SetCompatibilityCodes(u"6a1", 0);
    EXPECT_EQ(TaxConvert(u"IE", 21, 121), 99.99L); // flag off: the rounded coefficient
    SetTaxCoefUnrounded(true);
    EXPECT_EQ(TaxPartCoef(21), 21.0L / 121);
    // With the unrounded coefficient the tax is 121 x 21 / 121, exactly 21, and the cent is no
    // longer lost.
    EXPECT_EQ(TaxConvert(u"IE", 21, 121), 100);
}

TEST_F(TaxCalc, RoundingModes)
{
    SetTaxAmountRoundMode(3);
    // The tax is 2.1021. Mode 3 cuts it to 2.10 and mode 4 raises it to 2.11, although the rest is
    // below a half.
    EXPECT_EQ(TaxFromNet(21, 10.01L), 2.10L);
    SetTaxAmountRoundMode(4);
    EXPECT_EQ(TaxFromNet(21, 10.01L), 2.11L);
    SetTaxCoefRoundMode(3);
    EXPECT_EQ(TaxPartCoef(15), 0.1304L); // 0.130434...
    SetTaxCoefRoundMode(4);
    EXPECT_EQ(TaxPartCoef(15), 0.1305L);
}

TEST_F(TaxCalc, OptionBitsFromList)
{
    EXPECT_EQ(OptionBitsFromList(u""), 0);
    // The names are matched whole and without regard to case, and their bits are added: 1 for rntt
    // and 4 for tuc4 make 5. The unknown x adds nothing, and the six names together fill the bits
    // up to 32.
    EXPECT_EQ(OptionBitsFromList(u"rntt,TUC4,x"), 5);
    EXPECT_EQ(OptionBitsFromList(u"rntt,nopt,tuc4,rnet,dadn,daes"), 63);
    EXPECT_EQ(OptionBitsFromList(u"tuc"), 0);
}

TEST_F(TaxCalc, FormatTaxText)
{
    struct Case
    {
        // modeDec holds the mode and, after a comma, the number of decimals. Without the second
        // part two decimals are written.
        QString value, rate, modeDec;
        bool check;
        QString out;
    };
    // A rate of -100 makes the divisor 1 + -100 / 100 zero. The fallback is then written even with
    // check off, unlike for an unreadable value, which gives 0,00.
    const Case cases[] = {
        {u"121"_s, u"21"_s, u"IE,2"_s, true, u"100,00"_s},
        {u"100"_s, u"21"_s, u"ei,0"_s, true, u"121"_s},
        {u"121"_s, u"21"_s, u"IEM"_s, true, u"100,00"_s},
        {u"1,5"_s, u"21"_s, u"XX,3"_s, true, u"1,500"_s},
        {u"x"_s, u"21"_s, u"EI"_s, true, u"fb"_s},
        {u"x"_s, u"21"_s, u"EI"_s, false, u"0,00"_s},
        {u"121"_s, u"-100"_s, u"IEM"_s, false, u"fb"_s}, // division by zero
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatTaxText(c.value, c.rate, c.modeDec, u"fb", u",", c.check), c.out)
            << c.value.toStdString() << " " << c.modeDec.toStdString();
}

// The same conversions in Python's decimal arithmetic, half up to cents and to 4 decimals.
TEST_F(TaxCalc, AgreesWithPythonDecimal)
{
    const QStringList rates = {u"5"_s, u"10"_s, u"12"_s, u"15"_s, u"21"_s, u"19.5"_s};
    const QStringList amounts = {u"0.01"_s,  u"1"_s,       u"9.99"_s, u"121"_s,
                                 u"99.95"_s, u"1234.56"_s, u"-121"_s, u"0.05"_s};
    // Python gets the same decimal texts as arguments, so neither side starts from a binary
    // fraction. ROUND_HALF_UP moves a half away from zero, which matters for the amount -121.
    const QByteArray py = pythonOutput(uR"(
import sys
from decimal import Decimal as D, ROUND_HALF_UP
c2, c4 = D('0.01'), D('0.0001')
rates, amounts = sys.argv[1].split(','), sys.argv[2].split(',')
for r in map(D, rates):
    coef = (r / (r + 100)).quantize(c4, ROUND_HALF_UP)
    for a in map(D, amounts):
        net = (a * r / 100).quantize(c2, ROUND_HALF_UP)
        plain = (a - a / ((r + 100) / 100)).quantize(c2, ROUND_HALF_UP)
        withc = (a * coef).quantize(c2, ROUND_HALF_UP)
        print(a + net, a - plain, a - withc, net, plain, withc)
)"_s,
                                       {rates.join(u','), amounts.join(u',')});
    const QStringList lines = QString::fromUtf8(py).split(u'\n', Qt::SkipEmptyParts);
    // This must stop the test on a mismatch, because the loops index lines without a check of
    // their own.
    ASSERT_EQ(lines.size(), rates.size() * amounts.size());
    qsizetype i = 0;
    for (const QString &r : rates) {
        for (const QString &a : amounts) {
            auto conv = [&](QStringView mode, bool coef) {
                // Bit 4 is the tuc4 option and is set anew for each conversion, since the calls
                // below alternate between with and without the coefficient.
                SetTaxOptionBits(coef ? 4 : 0);
                return FormatTaxText(a, r, mode.toString() + u",2"_s, u"?", u".", true);
            };
            // The order has to follow the print call in the script: gross, net without and with
            // the coefficient, then the tax in the same three ways.
            const QStringList ours = {conv(u"EI", false), conv(u"IE", false), conv(u"IE", true),
                                      conv(u"ET", false), conv(u"IT", false), conv(u"IT", true)};
            EXPECT_EQ(ours.join(u' '), lines[i++])
                << "rate " << r.toStdString() << " amount " << a.toStdString();
        }
    }
}

} // namespace
