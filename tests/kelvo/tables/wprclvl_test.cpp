#include "kelvo/tables/wprclvl.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Rows: level, value (I003), reference (I004, "-" for none), options, rebate departments.
struct LevelRow
{
    QString level, value, ref, opts, rebdeps;
};

void loadLevels(TWPrcLvl &t, std::initializer_list<LevelRow> rows)
{
    QString xml = u"<doc>"_s;
    for (const LevelRow &r : rows) {
        xml += u"<r><I001>"_s + r.level + u"</I001><I003>"_s + r.value + u"</I003>"_s +
               (r.ref == u"-" ? QString() : u"<I004>"_s + r.ref + u"</I004>"_s) + u"<I005>"_s +
               r.opts + u"</I005><I006>"_s + r.rebdeps + u"</I006></r>"_s;
    }
    t.SetFromXmlData(xml + u"</doc>"_s);
}

} // namespace

TEST(WPrcLvl, PricesByOptionsStoredPricesAndReferences)
{
    TWPrcLvl t(nullptr);
    loadLevels(t, {{u"2"_s, u"10"_s, u"-"_s, u"1"_s, {}},
                   {u"3"_s, u"10"_s, u"-"_s, u"1,2"_s, {}},
                   {u"4"_s, u"10"_s, u"-"_s, u"2"_s, {}},
                   {u"5"_s, u"10"_s, u"-"_s, {}, {}},
                   {u"6"_s, u"33.3"_s, u"-"_s, u"1,3"_s, {}},
                   {u"7"_s, u"10"_s, u"-"_s, u"7"_s, {}},
                   {u"8"_s, u"10"_s, u"-"_s, u"8"_s, {}},
                   {u"9"_s, u"10"_s, u"-"_s, u"1,4"_s, {}},
                   {u"10"_s, u"10"_s, u"-"_s, u"1,5"_s, {}},
                   {u"11"_s, u"50"_s, u"-"_s, u"1"_s, u"7"_s},
                   {u"12"_s, u"0"_s, u"1"_s, u"1,2"_s, {}},
                   {u"13"_s, u"5"_s, u"12"_s, u"2"_s, {}},
                   {u"14"_s, u"5"_s, u"0"_s, u"2"_s, {}},
                   {u"15"_s, u"-500"_s, u"-"_s, u"2"_s, {}}});
    struct Case
    {
        long double base;
        QString stored;
        int level;
        QString rebdeps;
        long double expected;
    };
    // Expected values worked out by hand in decimal.
    const Case cases[] = {
        {200, {}, 1, {}, 200},
        {200, {}, 0, {}, 200},
        {200, {}, 2, {}, 20},
        {200, {}, 3, {}, 220},
        {200, {}, 4, {}, 210},
        {200, {}, 5, {}, 10},
        {200, {}, 6, {}, 67}, // 66.6 rounded
        {200, {}, 99, {}, 0}, // unknown level: value 0, no options
        // Stored prices: piece level - 1 of "#"-separated texts.
        {200, u"150"_s, 2, {}, 150},
        {200, u"150"_s, 7, {}, 200},                // none stored, "7": the base
        {200, u"1#2#3#4#5#0"_s, 8, {}, 200},        // nothing stored for level 8
        {200, u"1#2#3#4#5#6#0"_s, 8, {}, 200},      // stored 0 with "8": the base
        {200, u"1#2#3#4#5#6# 75 "_s, 8, {}, 75},    // a stored price is the price
        {200, u"1#2#3#4#5#6#7#80"_s, 9, {}, 160},   // "4": the stored 80 is the percentage
        {200, u"1#2#3#4#5#6#7#8#90"_s, 10, {}, 20}, // "5": stored price ignored
        // Rebate departments.
        {200, {}, 11, u"3,5"_s, 200},
        {200, {}, 11, u"3,7"_s, 100},
        {200, {}, 11, {}, 200},
        // Level 12 starts from level 2 (reference 1); 13 refers to itself, 14 to the base.
        {200, {}, 12, {}, 20},
        {200, {}, 13, {}, 205},
        {200, {}, 14, {}, 205},
        // Never across zero.
        {-200, {}, 2, {}, -20},
        {-200, {}, 4, {}, -190},
        {-200, {}, 5, {}, 0},
        {100, {}, 15, {}, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(double(t.GetPriceFromPriceLevel(c.base, c.stored, c.level, c.rebdeps)),
                  double(c.expected))
            << "level " << c.level << " base " << double(c.base) << " stored "
            << c.stored.toStdString();
    }
}

TEST(WPrcLvl, ReferenceCyclesEndAtTheBase)
{
    TWPrcLvl t(nullptr);
    loadLevels(t, {{u"2"_s, u"5"_s, u"2"_s, u"2"_s, {}}, {u"3"_s, u"5"_s, u"1"_s, u"2"_s, {}}});
    // 2 -> 3 -> 2 -> ... stops at the base after ten steps; each of them adds its 5.
    EXPECT_EQ(double(t.GetPriceFromPriceLevel(100, {}, 3, {})), 150.0);
    EXPECT_EQ(double(t.GetPriceFromPriceLevel(100, {}, 2, {})), 150.0);
}

TEST(WPrcLvl, LevelListAndRowAccess)
{
    TWPrcLvl t(nullptr);
    loadLevels(t, {{u"3"_s, u"1"_s, u"-"_s, u"1"_s, {}}, {u"2"_s, u"1"_s, u"-"_s, u"2,3"_s, {}}});
    EXPECT_EQ(t.GetActualPriceLevels(), u"1,3,2"_s);
    EXPECT_TRUE(t.XExistIx(2));
    EXPECT_FALSE(t.XExistIx(4));
    EXPECT_FALSE(t.XExistIx(0));
    EXPECT_EQ(t.XGetIx(0), QString());
    EXPECT_TRUE(t.XGetIx(3).contains(u"<I001>3</I001>"));
    EXPECT_EQ(t.GetOpt(2), u"2,3"_s);
}
