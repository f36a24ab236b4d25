#include "framework/text/valueranges.h"

#include "platform/rtlformat.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The program start gives the process-wide number format "." and no thousands separator.
class StartupNumberFormat : public ::testing::Environment
{
public:
    void SetUp() override
    {
        FormatSettings().DecimalSeparator = u'.';
        FormatSettings().ThousandSeparator = QChar();
    }
};

[[maybe_unused]] const auto *const kStartupNumberFormat =
    ::testing::AddGlobalTestEnvironment(new StartupNumberFormat);

} // namespace

TEST(ValueRanges, SetValueFromTextFindsPrefixAndType)
{
    struct Case
    {
        QString value;
        QString prefix;
        QString wantPrefix;
        QString wantNoPrefix;
        TUniValueType type;
        int64_t i;
        long double x;
    };
    const Case cases[] = {
        {u"12"_s, u"?"_s, u""_s, u"12"_s, uvtInt64, 12, 12},
        {u"-5"_s, u"?"_s, u"-"_s, u"5"_s, uvtInt64, 5, 5}, // a sign counts as a prefix
        {u"P3"_s, u"?"_s, u"P"_s, u"3"_s, uvtInt64, 3, 3},
        {u"P1.5"_s, u"?"_s, u"P"_s, u"1.5"_s, uvtExtended, 1, 1.5L},
        {u"-2.75"_s, u"?"_s, u"-"_s, u"2.75"_s, uvtExtended, 2, 2.75L},
        {u"2.5"_s, u"?"_s, u""_s, u"2.5"_s, uvtExtended, 2, 2.5L},
        {u"1e3"_s, u""_s, u""_s, u"1e3"_s, uvtExtended, 1000, 1000},
        // Not a number after the prefix: a text, and the prefix is dropped.
        {u"P1,5"_s, u"?"_s, u""_s, u"P1,5"_s, uvtString, 0, 0},
        {u"A"_s, u"?"_s, u""_s, u"A"_s, uvtString, 0, 0},
        {u"ab1"_s, u"?"_s, u""_s, u"ab1"_s, uvtString, 0, 0},
        {u""_s, u"?"_s, u""_s, u""_s, uvtString, 0, 0},
        // A given prefix is taken as it is and removed only when the value begins with it.
        {u"P3"_s, u"P"_s, u"P"_s, u"3"_s, uvtInt64, 3, 3},
        {u"3"_s, u"X"_s, u"X"_s, u"3"_s, uvtInt64, 3, 3},
        {u"p3"_s, u"P"_s, u""_s, u"p3"_s, uvtString, 0, 0},
        {u"1e30"_s, u""_s, u""_s, u"1e30"_s, uvtExtended, INT64_MAX, 1e30L},
    };
    for (const Case &c : cases) {
        TUniValueBase v;
        v.SetValue(QStringView(c.value), QStringView(c.prefix));
        EXPECT_EQ(v.fValStr, c.value);
        EXPECT_EQ(v.fValuePrefix, c.wantPrefix) << c.value.toStdString();
        EXPECT_EQ(v.fValStrNoPrefix, c.wantNoPrefix) << c.value.toStdString();
        EXPECT_EQ(v.fValueType, c.type) << c.value.toStdString();
        EXPECT_EQ(v.fValInt64, c.i) << c.value.toStdString();
        EXPECT_EQ(v.fValEx, c.x) << c.value.toStdString();
    }
}

TEST(ValueRanges, SetValueFromNumbers)
{
    TUniValueBase v;
    v.SetValue(int64_t(-42), u"?");
    EXPECT_EQ(v.fValuePrefix, QString());
    EXPECT_EQ(v.fValStr, u"-42"_s);
    EXPECT_EQ(v.fValueType, uvtInt64);
    v.SetValue(int64_t(7), u"P");
    EXPECT_EQ(v.fValStr, u"P7"_s);
    EXPECT_EQ(v.fValStrNoPrefix, u"7"_s);
    v.SetValue(-2.5L, u"Q");
    EXPECT_EQ(v.fValueType, uvtExtended);
    EXPECT_EQ(v.fValStr, u"Q-2.5"_s);
    EXPECT_EQ(v.fValInt64, -2);

    TUniValue u;
    u.SubItemValues.append(v);
    u.Clear();
    EXPECT_TRUE(u.SubItemValues.isEmpty());
    EXPECT_EQ(u.Value.fValStr, QString());
    EXPECT_EQ(u.Value.fValueType, uvtString);
    SetUniValueFromText(u, u"D12", u"?");
    EXPECT_EQ(u.Value.fValuePrefix, u"D"_s);
    EXPECT_EQ(u.Value.fValInt64, 12);
}

TEST(ValueRanges, ListsMatchValues)
{
    struct Case
    {
        QString list;
        QString value;
        bool expected;
    };
    const Case cases[] = {
        // Groups joined by ";" must all hold.
        {u"1-10;!5"_s, u"3"_s, true},
        {u"1-10;!5"_s, u"5"_s, false},
        {u"1-10;!5"_s, u"11"_s, false},
        // Alternatives: exclusions after inclusions.
        {u"1-10,!5"_s, u"6"_s, true},
        {u"1-10,!5"_s, u"5"_s, false},
        {u"1-10,!5"_s, u"11"_s, false},
        {u"!5,!7"_s, u"3"_s, true},
        {u"!5,!7"_s, u"5"_s, false},
        {u"!5,!7"_s, u"7"_s, false},
        // "|" turns an exclusion into an ordinary alternative.
        {u"1-10,|!5"_s, u"11"_s, true},
        {u"1-10,|!5"_s, u"5"_s, true},
        {u"|!5"_s, u"5"_s, false},
        // "&" joins ranges that must all hold; a range's own "!" negates it.
        {u"1-10&!5"_s, u"5"_s, false},
        {u"1-10&!5"_s, u"4"_s, true},
        {u"1-10 & !4-6"_s, u"7"_s, true},
        // Masks, and "$" for a literal text.
        {u"A*,B?"_s, u"ABC"_s, true},
        {u"A*,B?"_s, u"BX"_s, true},
        {u"A*,B?"_s, u"BXY"_s, false},
        {u"a*"_s, u"ABC"_s, true},
        {u"[AB]C"_s, u"BC"_s, true},
        {u"$A*"_s, u"A*"_s, true},
        {u"$A*"_s, u"ABC"_s, false},
        // A value with a prefix only meets ranges of that prefix: A12 is A plus 12.
        {u"A*"_s, u"A12"_s, false},
        {u"P1-P5"_s, u"P3"_s, true},
        {u"P1-P5"_s, u"p3"_s, true},
        {u"P1-P5"_s, u"3"_s, false},
        {u"P1-P5"_s, u"Q3"_s, false},
        {u"P1-P5"_s, u"P6"_s, false},
        // ".." splits when there is no "-".
        {u"1..5"_s, u"3"_s, true},
        {u"1..5"_s, u"6"_s, false},
        // An empty bound is a text: open numeric ranges hold for no value.
        {u"5-"_s, u"3"_s, false},
        {u"5-"_s, u"7"_s, false},
        {u"-5"_s, u"3"_s, false},
        {u"!5-"_s, u"3"_s, true},
        {u"!-5"_s, u"7"_s, true},
        {u"a-"_s, u"b"_s, true},
        {u"a-"_s, u"A"_s, false},
        {u"a-"_s, u"5"_s, false},
        {u"-m"_s, u"abc"_s, true},
        {u"-m"_s, u"n"_s, false},
        // Types must agree: an integer is no float.
        {u"1.5-2.5"_s, u"2.0"_s, true},
        {u"1.5-2.5"_s, u"2"_s, false},
        {u"10"_s, u"10"_s, true},
        {u"10"_s, u"010"_s, true},
        {u"10"_s, u"10.0"_s, false},
        // Integers compare as numbers, texts by ordinal comparison.
        {u"9-100"_s, u"50"_s, true},
        {u"b-d"_s, u"cc"_s, true},
        {u"b-d"_s, u"dd"_s, false},
        // Quoting at the first level keeps ";" inside one range of text type.
        {u"'1;2'"_s, u"1;2"_s, true},
        {u"'1;2'"_s, u"1"_s, false},
        {u" 1 , 3 ; 1-3 "_s, u"3"_s, true},
        // Sides of "-" are not trimmed: "1 " reads as no integer.
        {u"1 -3"_s, u"2"_s, false},
    };
    for (const Case &c : cases) {
        TRangeCompare compare;
        EXPECT_EQ(compare.ValueInRange(c.value, c.list), c.expected)
            << c.list.toStdString() << " with " << c.value.toStdString();
    }
}

TEST(ValueRanges, EmptyListAndEmptyValueFollowOptions)
{
    TRangeCompare compare;
    EXPECT_FALSE(compare.SetRange(u""));
    EXPECT_TRUE(compare.ValueInRange(u"7"));
    compare.SetRangeOptions(roEmptyRangeResultFalse);
    EXPECT_FALSE(compare.ValueInRange(u"7"));

    compare.SetRangeOptions({});
    ASSERT_TRUE(compare.SetRange(u"1-5"));
    EXPECT_TRUE(compare.ValueInRange(u""));
    compare.SetRangeOptions(roEmptyValueResultFalse);
    EXPECT_FALSE(compare.ValueInRange(u""));
}

TEST(ValueRanges, ClearKeepsParsedGroupsButEmptiesTheList)
{
    TRangeCompare compare;
    int owner = 0;
    compare.UserObject = &owner;
    ASSERT_TRUE(compare.SetRange(u"1-5"));
    EXPECT_FALSE(compare.ValueInRange(u"7"));
    compare.Clear();
    EXPECT_TRUE(compare.ItemsRangeSet());
    EXPECT_EQ(compare.UserObject, nullptr);
    EXPECT_TRUE(compare.ValueInRange(u"7"));
    EXPECT_FALSE(compare.HasRangeSubTypDefined(u""));
    compare.SetRangeOptions(roEmptyRangeResultFalse);
    EXPECT_FALSE(compare.ValueInRange(u"3"));
}

TEST(ValueRanges, ListsWithoutRangesParseNothing)
{
    TRangeCompare compare;
    for (QStringView list : {u";", u" ; , ", u"!", u"$", u"-", u"!$&", u"|!"})
        EXPECT_FALSE(compare.SetRange(list)) << list.toString().toStdString();
}

TEST(ValueRanges, IgnoreMaskTakesMaskCharactersLiterally)
{
    TRangeCompare compare;
    compare.SetRangeOptions(roIgnoreMask);
    EXPECT_TRUE(compare.ValueInRange(u"A*", u"A*"));
    EXPECT_FALSE(compare.ValueInRange(u"ABC", u"A*"));
}

TEST(ValueRanges, SubValuesAndTheValueEvent)
{
    TRangeCompare compare;
    ASSERT_TRUE(compare.SetRange(u"100-200;S1-S3"));
    TUniValue value;
    SetUniValueFromText(value, u"150", u"?");
    EXPECT_FALSE(compare.ValueInRange(value)); // no value with prefix S
    TUniValueBase sub;
    sub.SetValue(u"2", u"S");
    value.SubItemValues.append(sub);
    EXPECT_TRUE(compare.ValueInRange(value));
    value.SubItemValues[0].SetValue(u"4", u"s");
    EXPECT_FALSE(compare.ValueInRange(value));

    // The event supplies the missing prefix's value.
    TUniValueBase supplied;
    supplied.SetValue(int64_t(3), u"S");
    QString askedPrefix;
    compare.SetOnGetValueForPrefix(
        [&](TRangeOne *range, const TUniValue &, const TUniValueBase *&out) {
            askedPrefix = range->RangePrefix();
            out = &supplied;
        });
    value.SubItemValues.clear();
    EXPECT_TRUE(compare.ValueInRange(value));
    EXPECT_EQ(askedPrefix, u"S"_s);

    // With no value at all a negated range does not hold either.
    compare.SetOnGetValueForPrefix(nullptr);
    ASSERT_TRUE(compare.SetRange(u"100-200&!S1"));
    EXPECT_FALSE(compare.ValueInRange(value));
}

TEST(ValueRanges, HasRangeSubTypDefined)
{
    TRangeCompare compare;
    compare.SetRange(u"1-5,P7&!Q1-Q3");
    EXPECT_TRUE(compare.HasRangeSubTypDefined(u""));
    EXPECT_TRUE(compare.HasRangeSubTypDefined(u"p"));
    EXPECT_TRUE(compare.HasRangeSubTypDefined(u"Q"));
    EXPECT_FALSE(compare.HasRangeSubTypDefined(u"R"));
    compare.SetRange(u"P7");
    EXPECT_FALSE(compare.HasRangeSubTypDefined(u""));
}

// A derived matcher's per-range test is the one every list test goes through.
TEST(ValueRanges, DerivedPerRangeTestIsUsed)
{
    class KindRanges : public TRangeCompare
    {
    public:
        bool ValueInRangeOne(TRangeOne *aRangeOne, const TUniValue &aValue) override
        {
            if (aRangeOne->RangeFrom().fValStr == u"EVEN")
                return aValue.Value.fValInt64 % 2 == 0;
            return TRangeCompare::ValueInRangeOne(aRangeOne, aValue);
        }
    } compare;
    ASSERT_TRUE(compare.SetRange(u"EVEN,7"));
    EXPECT_TRUE(compare.ValueInRange(u"4"));
    EXPECT_TRUE(compare.ValueInRange(u"7"));
    EXPECT_FALSE(compare.ValueInRange(u"5"));
}

TEST(ValueRanges, IntInRangeList)
{
    EXPECT_TRUE(IntInRangeList(8, u"8,12-13"));
    EXPECT_TRUE(IntInRangeList(13, u"8,12-13"));
    EXPECT_FALSE(IntInRangeList(10, u"8,12-13"));
    EXPECT_FALSE(IntInRangeList(-3, u"1-5"));
    EXPECT_TRUE(IntInRangeList(99, u""));
    EXPECT_FALSE(IntInRangeList(99, u"", roEmptyRangeResultFalse));
}
