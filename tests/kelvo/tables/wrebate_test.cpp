/*
 * Loads six rebate rows and checks how the table turns them into signed amounts, display texts,
 * option answers and lists of automatic rebates. Each test fills its own TWRebate through
 * loadRebates, so the expectations lean on the options, threshold and cap given there. Computed
 * amounts are compared twice, with a value worked out by hand and with a Python decimal
 * expression.
 */
#include "kelvo/tables/wrebate.h"

#include "decimalpeer.h"

#include "platform/rtlformat.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The card number in I007 is derived from the id, "CARD" plus "12" for row 12, which the
// IDFromHWID check relies on.
QString rebateRow(const QString &id, const QString &name, const QString &value,
                  const QString &threshold, const QString &options, const QString &cap)
{
    return u"<r><I001>"_s + id + u"</I001><I002>"_s + name + u"</I002><I003>"_s + value +
           u"</I003><I004>"_s + threshold + u"</I004><I005>"_s + options +
           u"</I005><I006>D1"
           "</I006><I007>CARD"_s +
           id + u"</I007><I008>"_s + cap + u"</I008></r>"_s;
}

// Row order matters: GetRebOptionsByIndex and the order of the automatic rebates depend on it. Row
// 11 differs from 10 only by its cap of 20, row 12 only by its threshold of 100.
void loadRebates(TWRebate &reb)
{
    loadTableRows(
        reb, {{u"10"_s, rebateRow(u"10"_s, u"Sleva"_s, u"10"_s, u"0"_s, u"2"_s, u"0"_s)},
              {u"11"_s, rebateRow(u"11"_s, u"Strop"_s, u"10"_s, u"0"_s, u"2"_s, u"20"_s)},
              {u"12"_s, rebateRow(u"12"_s, u"Práh"_s, u"10"_s, u"100"_s, u"2"_s, u"0"_s)},
              {u"13"_s, rebateRow(u"13"_s, u"Přirážka"_s, u"15"_s, u"0"_s, u" 3 , 4,7"_s, u"0"_s)},
              {u"14"_s, rebateRow(u"14"_s, u"Bonus"_s, u"12,5"_s, u""_s, u"1,3,d,h"_s, u""_s)},
              {u"15"_s, rebateRow(u"15"_s, u"Auto"_s, u"2.345"_s, u""_s, u"1,2,7"_s, u""_s)}});
}

} // namespace

// A percentage rebate takes the opposite sign of the sum, so a refund of -250 at 10 % gives +25.
// Results are rounded to cents, as 3.333 becomes 3.33.
TEST(WRebate, ValueForSumAgainstDecimal)
{
    TWRebate reb(nullptr);
    loadRebates(reb);
    struct Case
    {
        QString id;
        long double sum;
        long double def;
        long double hand;
        QString python;
    };
    // Row 11 would give 25 on 250 but is capped at 20; on 150 the 15 stays under the cap. Row 12
    // needs a sum above 100, so exactly 100 returns the default 7 unchanged, while 100.01 gives
    // 10.001, rounded to 10. Row 13 is a fixed surcharge of 15 that only follows the sign of the
    // sum.
    const Case cases[] = {
        {u"10"_s, 250, 7, -25, u"-(D('250')*D('10')/100)"_s},
        {u"10"_s, -250, 7, 25, u"D('250')*D('10')/100"_s},
        {u"10"_s, 33.33L, 7, -3.33L,
         u"(-(D('33.33')*D('10')/100)).quantize(D('0.01'), "
         "ROUND_HALF_UP)"_s},
        {u"11"_s, 250, 7, -20, u"-D('20')"_s},
        {u"11"_s, 150, 7, -15, u"-(D('150')*D('10')/100)"_s},
        {u"12"_s, 100, 7, 7, u"D('7')"_s},
        {u"12"_s, -100, 7, 7, u"D('7')"_s},
        {u"12"_s, 100.01L, 7, -10,
         u"(-(D('100.01')*D('10')/100)).quantize(D('0.01'), "
         "ROUND_HALF_UP)"_s},
        {u"13"_s, 80, 7, 15, u"D('15')"_s},
        {u"13"_s, -80, 7, -15, u"-D('15')"_s},
        // A missing rebate: its default read as a discount percentage.
        {u"99"_s, 250, 5, -12.5L, u"-(D('250')*D('5')/100)"_s},
    };
    QStringList expressions;
    for (const Case &c : cases)
        expressions << c.python;
    const QStringList python = decimalResults(expressions);
    // The results are read by case index below, so a short list has to stop the test here.
    ASSERT_EQ(python.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE((c.id + u" sum "_s + QString::number(double(c.sum))).toStdString());
        const long double got = reb.GetRebValueForSuma(c.id, c.sum, c.def);
        EXPECT_NEAR(double(got), double(c.hand), 1e-9);
        EXPECT_NEAR(double(got), python[qsizetype(i)].toDouble(), 1e-9);
    }
}

TEST(WRebate, SignedValuesTextsAndBonus)
{
    TWRebate reb(nullptr);
    loadRebates(reb);
    EXPECT_EQ(double(reb.GetRebValueWithSign(u"10", 0)), -10.0);
    EXPECT_EQ(double(reb.GetRebValueWithSign(u"13", 0)), 15.0);
    EXPECT_EQ(double(reb.GetRebValueWithSign(u"14", 0)), -12.5);
    // For an unknown id the default counts as a discount and comes back negated; the overload
    // taking a number does the same for -1.
    EXPECT_EQ(double(reb.GetRebValueWithSign(u"99", 5)), -5.0);
    EXPECT_EQ(double(reb.GetRebValueWithSign(-1, 5)), -5.0);
    EXPECT_EQ(reb.GetRebValueFullStr(u"10", nullptr), u"-10%"_s);
    EXPECT_EQ(reb.GetRebValueFullStr(u"13", nullptr), u"+15"_s);
    // The override replaces the stored 10, while the minus and the percent sign still come from
    // row 10. FloatToStr builds the expected text so that both sides use the same decimal
    // separator.
    const long double over = 2.5L;
    EXPECT_EQ(reb.GetRebValueFullStr(u"10", &over), FloatToStr(-2.5L) + u'%');
    EXPECT_EQ(reb.GetRebInfoText(u"13", nullptr), u"Přirážka +15"_s);
    // Only row 14 yields its own value, -12.5 from the text "12,5"; rows 13 and 10 fall back to
    // the last argument.
    EXPECT_EQ(double(reb.GetRebValueForBonus(u"14", 0, 99)), -12.5);
    EXPECT_EQ(double(reb.GetRebValueForBonus(u"13", 0, 99)), 99.0);
    EXPECT_EQ(double(reb.GetRebValueForBonus(u"10", 0, 99)), 99.0);
}

TEST(WRebate, OptionsAndAutomaticRebates)
{
    TWRebate reb(nullptr);
    loadRebates(reb);
    EXPECT_TRUE(reb.IsRebateForSumaOnly(u"10"));
    EXPECT_FALSE(reb.IsRebateForItem(u"10"));
    EXPECT_TRUE(reb.IsProc(u"10"));
    EXPECT_TRUE(reb.IsNegative(u"10"));
    EXPECT_FALSE(reb.IsProc(u"13"));
    EXPECT_FALSE(reb.IsNegative(u"13"));
    EXPECT_TRUE(reb.IsRebateForItemOnly(u"14"));
    EXPECT_TRUE(reb.IsCreditRebate(u"14"));
    EXPECT_TRUE(reb.IsRebateAutomatic(u"14"));
    EXPECT_FALSE(reb.IsRebateAutomatic(u"10"));
    // The options of row 13 are stored with blanks around the commas: matching ignores them, but
    // the raw text comes back unchanged.
    EXPECT_TRUE(reb.CheckOptionReb(u"4", u"13"));
    EXPECT_EQ(reb.GetRebOptionsByIndex(3), u" 3 , 4,7"_s);
    EXPECT_EQ(reb.GetRebName(u"99", u"-"), u"-"_s);
    EXPECT_EQ(reb.GetRebRebDep(u"10"), u"D1"_s);
    EXPECT_EQ(reb.IDFromHWID(u"CARD12"), u"12"_s);
    // Rows 13 and 15 both carry option "7"; their ids are joined by the character 0x1E in table
    // order.
    EXPECT_EQ(reb.GetAutoRebates(garAutoPay), u"13\x1E"_s
                                              u"15"_s);
    EXPECT_EQ(reb.GetAutoRebates(garAutoItem), u"14"_s);
    EXPECT_EQ(reb.GetAutoRebates(garManual), QString());
    EXPECT_EQ(reb.GetAutoRebates(garPayRebate), QString());
}
