/*
 * Checks which items and units a textual range list accepts. A comparer is told its list kind,
 * then prepared with a list, and then asked about single values; one object is reused for many
 * lists, so each preparation has to replace the previous one completely. The list kind decides
 * what a bare letter such as P covers, and the unit tests also compare the answers with those of
 * the unit identifier class.
 */
#include "kelvo/tables/rangeskelvo.h"

#include "kelvo/tables/fidubase.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(RangesKelvo, ItemKindsAndPlainRanges)
{
    struct Case
    {
        QString list;
        QString item;
        bool expected;
    };
    // An empty list accepts everything. In this list kind P covers items that are plain numbers,
    // while other letters cover items that begin with them, so "P" takes 123 but neither D12 nor
    // PIVO. A letter with no such meaning, like X, matches only itself.
    const Case cases[] = {
        {u""_s, u"123"_s, true},        {u"P"_s, u"123"_s, true},     {u"p"_s, u"9"_s, true},
        {u"P"_s, u"D12"_s, false},      {u"D"_s, u"d12"_s, true},     {u"G,V"_s, u"V7"_s, true},
        {u"G,V"_s, u"D7"_s, false},     {u"!P"_s, u"G1"_s, true},     {u"!P"_s, u"5"_s, false},
        {u"10-20"_s, u"15"_s, true},    {u"10-20"_s, u"25"_s, false}, {u"P,D1-D5"_s, u"D3"_s, true},
        {u"P,D1-D5"_s, u"D9"_s, false}, {u"X"_s, u"X"_s, true},       {u"X"_s, u"Y"_s, false},
        {u"P"_s, u"PIVO"_s, false},
    };
    TRangeCompareKelvo ranges;
    ranges.KelvoRangeTyp = ctrPLU;
    for (const Case &c : cases) {
        SCOPED_TRACE((c.item + u" in "_s + c.list).toStdString());
        ranges.PrepareOneListItemsRange(c.list, {});
        EXPECT_EQ(ranges.IsItemInRangePLU(c.item, {}), c.expected);
    }
}

// The same "P" gives different answers by list kind: without a kind set it does not cover 123, and
// in a unit list it covers P123 but not the bare number.
TEST(RangesKelvo, KindLettersOnlyForTheirListKind)
{
    TRangeCompareKelvo other;
    other.PrepareOneListItemsRange(u"P", {});
    EXPECT_FALSE(other.IsItemInRangeStr(u"123", {}));

    TRangeCompareKelvo units;
    units.KelvoRangeTyp = ctrUNIT;
    units.PrepareOneListItemsRange(u"P", {});
    EXPECT_FALSE(units.IsItemInRangeIDU(u"123"));
    EXPECT_TRUE(units.IsItemInRangeIDU(u"P123"));
}

TEST(RangesKelvo, UnitLists)
{
    struct Case
    {
        QString list;
        QString unit;
        bool expected;
    };
    // For units a bare number belongs to S, and the part after the dot does not affect the match,
    // so 12.PART is in both "S" and "12". A plain range stays with plain numbers: 10-20 leaves out
    // P15, while P10-P20 takes it. An exclusion wins over the letter beside it, so "S;!12" takes
    // 13 but not 12.
    const Case cases[] = {
        {u""_s, u"P1"_s, true},
        {u"S"_s, u"12"_s, true},
        {u"S"_s, u"12.PART"_s, true},
        {u"S"_s, u"P12"_s, false},
        {u"SYS"_s, u"SYS$DIRECT$N1"_s, true},
        {u"sys"_s, u"SYS$REFUND2$N1$4.HOLD"_s, true},
        {u"SYS"_s, u"12"_s, false},
        // A bad unit has no main identifier: an empty value, which is in unless the options
        // say otherwise.
        {u"SYS"_s, u"SYS$NOPE$N1"_s, true},
        {u"Z"_s, u"z7"_s, true},
        {u"E"_s, u"Q7"_s, true},
        {u"12"_s, u"12"_s, true},
        {u"12"_s, u"12.PART"_s, true},
        {u"10-20"_s, u"P15"_s, false},
        {u"P10-P20"_s, u"P15"_s, true},
        {u"S;!12"_s, u"12"_s, false},
        {u"S;!12"_s, u"13"_s, true},
        {u"SYS$DIRECT*"_s, u"SYS$DIRECT$N1"_s, true},
    };
    TRangeCompareKelvo ranges;
    ranges.KelvoRangeTyp = ctrUNIT;
    for (const Case &c : cases) {
        SCOPED_TRACE((c.unit + u" in "_s + c.list).toStdString());
        ranges.PrepareOneListItemsRange(c.list, {});
        EXPECT_EQ(ranges.IsItemInRangeIDU(c.unit), c.expected);
    }
}

TEST(RangesKelvo, EveryUnitTypeLetterInEitherCase)
{
    struct Unit
    {
        QString id;
        // The one list letter that covers the unit; empty when none of the tested letters does, so
        // that unit is outside every plain list and inside every negated one.
        QString letter;
    };
    const Unit units[] = {
        {u"12"_s, u"S"_s},
        {u"P12"_s, u"P"_s},
        {u"Z12"_s, u"Z"_s},
        {u"SYS$ADDSTORE$N1"_s, u"A"_s},
        {u"SYS$REFUND$N1"_s, u"R"_s},
        {u"SYS$REFUND2$N1$7.HOLD"_s, u"R2"_s},
        {u"Q7"_s, u"E"_s},
        {u"SYS$DIRECT$N1"_s, {}},
    };
    TRangeCompareKelvo ranges;
    ranges.KelvoRangeTyp = ctrUNIT;
    for (const QString &letter : {u"S"_s, u"P"_s, u"Z"_s, u"A"_s, u"R"_s, u"R2"_s, u"E"_s}) {
        // Each letter is tried as written, in lower case and negated in lower case, against all
        // the units.
        for (const QString &list : {letter, letter.toLower(), u"!"_s + letter.toLower()}) {
            ranges.PrepareOneListItemsRange(list, {});
            const bool negated = list.startsWith(u'!');
            for (const Unit &u : units) {
                SCOPED_TRACE((u.id + u" in "_s + list).toStdString());
                // The inequality works as an exclusive or: for "!r", the R unit gives true !=
                // true, so it is out, and each other unit gives false != true, so it is in.
                const bool expected = (u.letter == letter) != negated;
                EXPECT_EQ(ranges.IsItemInRangeStr(u.id, {}), expected);
                TFIDUBase fidu;
                fidu.SetFIDU(u.id);
                // Error units never reach the list: they take the bad-unit result.
                if (fidu.ValidOpen()) {
                    // The identifier class must reach the same answer from the raw list text as
                    // the prepared comparer does.
                    EXPECT_EQ(fidu.CheckIsInRangeList(list, false), expected);
                }
            }
        }
    }
    ranges.PrepareOneListItemsRange(u"S,R2"_s, {});
    EXPECT_TRUE(ranges.IsItemInRangeIDU(u"SYS$REFUND2$N1"_s));
    EXPECT_TRUE(ranges.IsItemInRangeIDU(u"5"_s));
    // R is not a prefix match for R2 or the reverse: each letter code covers only its own refund
    // kind.
    EXPECT_FALSE(ranges.IsItemInRangeIDU(u"SYS$REFUND$N1"_s));
    // A value the letter does not name is still tested by the plain rules.
    ranges.PrepareOneListItemsRange(u"R2"_s, {});
    EXPECT_TRUE(ranges.IsItemInRangeStr(u"R2"_s, {}));
    EXPECT_FALSE(ranges.IsItemInRangeStr(u"R3"_s, {}));
}

// An item can also be accepted through its sub-item: the second argument of the preparation is the
// letter put before the sub-item's number, so sub-item 7 is tested as K7.
TEST(RangesKelvo, SubItemsAndLinkedSubSubItems)
{
    TStringListQZ groups;
    groups.SetValue(u"7", u"44");
    TRangeCompareKelvo ranges;
    ranges.KelvoRangeTyp = ctrPLU;
    ranges.PrepareOneListItemsRange(u"K7", u"K");
    EXPECT_TRUE(ranges.IsItemInRangePLU(u"100", u"7"));
    EXPECT_FALSE(ranges.IsItemInRangePLU(u"100", u"8"));

    ranges.PrepareOneListItemsRange(u"G40-G50", u"K");
    // The link is set after the preparation, because preparing a list resets it. Sub-item 7 is
    // then looked up in the groups, giving 44, and tested as G44, which lies in G40-G50; sub-item
    // 8 has no entry and stays out. The comparer holds only a pointer, so the groups must outlive
    // its use.
    ranges.SubSubIDsType = u"G"_s;
    ranges.SubSubIDsLink = &groups;
    EXPECT_TRUE(ranges.IsItemInRangePLU(u"100", u"7"));
    EXPECT_FALSE(ranges.IsItemInRangePLU(u"100", u"8"));

    // A new list forgets the link.
    ranges.PrepareOneListItemsRange(u"G40-G50", u"K");
    EXPECT_EQ(ranges.SubSubIDsLink, nullptr);
    EXPECT_FALSE(ranges.IsItemInRangePLU(u"100", u"7"));
}
