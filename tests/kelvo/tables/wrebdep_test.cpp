/*
 * Checks rebate departments: the credit bonus they earn, the subjects they are limited to and the
 * bit masks built from their options. Each test loads rows made by rebDepRow into a fresh table.
 * Departments are passed as comma-separated ids, and the answers combine the rows found.
 */
#include "kelvo/tables/wrebdep.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The description in I002 is "D" plus the id, which the GetDescr check expects.
QString rebDepRow(const QString &id, const QString &value, const QString &subjects,
                  const QString &opts)
{
    return u"<r><I001>"_s + id + u"</I001><I002>D"_s + id + u"</I002><I003>"_s + value +
           u"</I003><I004>"_s + subjects + u"</I004><I005>"_s + opts + u"</I005></r>"_s;
}

} // namespace

TEST(WRebDep, CreditBonusPerPieceOrPercent)
{
    // Row 3 has a value of 99 but no options, so counting it by mistake would show clearly in the
    // summed case, where 15 + 6 + 0 gives 21.
    TWRebDep t(nullptr, false);
    t.SetFromXmlData(u"<doc>"_s + rebDepRow(u"1"_s, u"10"_s, {}, u"1,2"_s) +
                     rebDepRow(u"2"_s, u"2"_s, {}, u"1"_s) + rebDepRow(u"3"_s, u"99"_s, {}, {}) +
                     rebDepRow(u"4"_s, u"0,125"_s, {}, u"1"_s) + u"</doc>"_s);
    struct Case
    {
        QString rebdeps;
        long double price, count, expected;
    };
    // Worked out in decimal: amounts to cents, the value first rounded to cents.
    const Case cases[] = {
        {u"1"_s, 50, 3, 15},     // 3 x 50 x 10 %
        {u"2"_s, 50, 3, 6},      // 3 x 2
        {u"2"_s, -50, 3, -6},    // negated for a negative price
        {u"3"_s, 50, 3, 0},      // no option "1"
        {u"9"_s, 50, 3, 0},      // unknown department
        {u"1,2,3"_s, 50, 3, 21}, // summed
        {u"4"_s, 10, 1, 0.13L},  // 0.125 -> 0.13
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(double(t.GetItemCreditBonus(c.rebdeps, c.price, c.count)), double(c.expected),
                    1e-9)
            << c.rebdeps.toStdString() << " price " << double(c.price);
    }
}

TEST(WRebDep, SubjectsLimitTheDepartments)
{
    TWRebDep t(nullptr, false);
    t.SetFromXmlData(u"<doc>"_s + rebDepRow(u"1"_s, {}, u"A,B"_s, {}) +
                     rebDepRow(u"2"_s, {}, u"B,C"_s, {}) + rebDepRow(u"3"_s, {}, {}, {}) +
                     u"</doc>"_s);
    // The shared B appears once, and A comes first although department 2 was named first.
    EXPECT_EQ(t.GetSubjects(u"2,1"), u"A,B,C"_s);
    EXPECT_EQ(t.GetSubjects({}), QString());
    // A department without subjects admits anyone, and so does an empty department list. Subject
    // names match regardless of case.
    EXPECT_TRUE(t.CheckSubjects(u"3", u"anyone"));
    EXPECT_TRUE(t.CheckSubjects(u"1", u"b"));
    EXPECT_FALSE(t.CheckSubjects(u"1", u"C"));
    EXPECT_TRUE(t.CheckSubjects({}, u"C"));
    EXPECT_EQ(t.GetDescr(u"2"), u"D2"_s);
    EXPECT_EQ(t.GetOpt(u"9"), QString());
}

TEST(WRebDep, OptionMasksCountTheFirst64RowsByPosition)
{
    TWRebDep t(nullptr, false);
    EXPECT_EQ(t.GastroRebDepIDBits(), 0u);
    QString xml = u"<doc>"_s;
    // Rows 0 and 2 carry option "5"; row 0 and rows 63 to 69 carry "3".
    for (int i = 0; i < 70; ++i) {
        // Ids that are not positions: the bit is the row's place in the table.
        const QString opts = i == 0 ? u"3,5"_s : i == 2 ? u"5"_s : i >= 63 ? u"3"_s : QString();
        xml += rebDepRow(QString::number(100 - i), {}, {}, opts);
    }
    t.SetFromXmlData(xml + u"</doc>"_s);
    EXPECT_EQ(t.GastroRebDepIDBits(), 0b101u);
    // Bit 0 stands for the first row and bit 63 for row 63. Rows 64 to 69 have the option too but
    // leave no trace, as a 64-bit mask has no place for them.
    EXPECT_EQ(t.UrcNaslCerpRebDepIDBits(), (uint64_t(1) << 63) | 1u);
    EXPECT_EQ(t.GetRebDepBits(u"9"), 0u);
    // The masks must follow the new rows after a reload: bit 2 and the whole mask for option "3"
    // disappear.
    t.Clear();
    t.SetFromXmlData(u"<doc>"_s + rebDepRow(u"1"_s, {}, {}, u"5"_s) + u"</doc>"_s);
    EXPECT_EQ(t.GastroRebDepIDBits(), 1u);
    EXPECT_EQ(t.UrcNaslCerpRebDepIDBits(), 0u);
}
