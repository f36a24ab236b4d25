/*
 * Tests the filling of templates, where a name between percent signs is replaced by a value from
 * an event, XML data or a list. A placeholder can also carry a default, a wrapper, a replacement
 * text and a format keyword, and pieces that start with "@" compute or decode something. Option
 * bits decide what happens to unknown names, entities and doubled percent signs. The last tests
 * apply the same syntax to a single value and to copying one list into another.
 */
#include "framework/formats/joindata.h"

#include "framework/text/stringlists.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Lets the tables below give combined flags as a plain number.
TJoinDataOptions opts(int bits)
{
    return TJoinDataOptions::fromInt(bits);
}

TStringList *fill(TStringList &list, const QStringList &lines)
{
    list.AddStrings(lines);
    return &list;
}

// As the rows show, 1 decodes entities in values, 2 uses the default for an unknown name, 4
// empties an unknown name, and 8 turns "%%" into "%". The star in the third part stands for the
// value or its default: "<*>" gives "<x>" or "<d>". In "50% off %NAME%" the first two signs form a
// pair around " off ", so NAME has no opening sign left.
TEST(JoinData, JoinWithListTable)
{
    TStringList list;
    fill(list, {u"NAME=x"_s, u"price=12.5"_s, u"empty="_s, u"amp=a&amp;b"_s, u"pct=5%"_s});
    struct Case
    {
        const char16_t *text;
        int options;
        const char16_t *expected;
    } cases[] = {
        {u"100%% %NAME%", 8, u"100% x"},
        {u"%name% and %NAME%", 0, u"x and x"},
        {u"%X*dflt%", 0, u"dflt"},
        {u"%MISSING%", 0, u"%MISSING%"},
        {u"%MISSING*d%", 0, u"%MISSING*d%"},
        {u"%MISSING*d%", 2, u"d"},
        {u"[%MISSING%]", 4, u"[]"},
        {u"%price*#$$FMTPRICE%", 0, u"12,50"},
        {u"%empty*none%", 0, u"none"},
        {u"%NAME*d*<*>%", 0, u"<x>"},
        {u"%empty*d*<*>%", 0, u"<d>"},
        {u"%NAME*d*<*>*over%", 0, u"<over>"},
        {u"%amp%", 1, u"a&b"},
        {u"%amp%", 0, u"a&amp;b"},
        {u"50% off %NAME%", 0, u"50% off %NAME%"},
        {u"a%NAME", 0, u"a%NAME"},
        {u"%pct%", 8, u"5%"},
        // Without a "%" the text stays as it is, whatever the options.
        {u"a&amp;b NAME", 1, u"a&amp;b NAME"},
        {u"plain", 15, u"plain"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JoinWithList(QString::fromUtf16(c.text), &list, opts(c.options)),
                  QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.text).toStdString() << " options " << c.options;
    EXPECT_EQ(JoinWithList(u"%NAME%", nullptr, {}), u"%NAME%"_s);
}

TEST(JoinData, MultiPassExpandsTemplateButNotInsertedData)
{
    TStringList list;
    fill(list, {u"A=%B%"_s, u"B=deep"_s, u"SELF=%SELF%!"_s});
    // A value from the data is inserted as it is, whatever it holds.
    EXPECT_EQ(JoinWithList(u"<%A%>", &list, jdoMultiProcess), u"<%B%>"_s);
    EXPECT_EQ(JoinWithList(u"%SELF%", &list, jdoMultiProcess), u"%SELF%!"_s);
    EXPECT_EQ(JoinWithList(u"%A%", &list, jdoMultiProcess | jdoReplaceProcOnEnd), u"%B%"_s);
    // A placeholder that the template builds from a default is expanded in the next pass.
    TStringList none;
    fill(none, {u"B=deep"_s});
    // The first pass puts the default B between the doubled signs, giving "%%B%%". Once these are
    // reduced to single signs the text reads "%B%", which the next pass replaces with "deep".
    EXPECT_EQ(JoinWithList(u"%%%X*B%%%", &none, jdoMultiProcess), u"%%B%%"_s);
    EXPECT_EQ(JoinWithList(u"%%%X*B%%%", &none, jdoMultiProcess | jdoReplaceProcOnEnd), u"deep"_s);
}

// The XML data is asked before the list, so N is 2 and not "list", while ONLY is found in the
// list.
TEST(JoinData, SourcesInOrder)
{
    const QString xml = u"<r><fmtoptions>C3</fmtoptions><n>2</n><code>&lt;x&gt;</code></r>"_s;
    TStringList list;
    fill(list, {u"N=list"_s, u"ONLY=fromlist"_s});
    EXPECT_EQ(JoinDataStrings(u"%N% %ONLY% %code%", &xml, &list, {}), u"2 fromlist <x>"_s);
    // fmtoptions of the XML data keep three decimals on counts.
    EXPECT_EQ(JoinDataStrings(u"%N*#$$FMTCOUNT%", &xml, &list, {}), u"2,000"_s);

    TJoinData join;
    const QString self = u"me"_s;
    // The links are raw pointers, so the list and the strings must live as long as the join uses
    // them.
    join.ValueListLink = &list;
    EXPECT_EQ(join.JoinData(u"%_self%", {}), u"%_self%"_s);
    join.SelfValueLink = &self;
    EXPECT_EQ(join.JoinData(u"%_self%", {}), u"me"_s);

    TStringListObj map;
    map.AddValue(u"K"_s, u"v"_s);
    EXPECT_EQ(JoinDataObj(u"%k%", nullptr, &map, {}), u"v"_s);
}

// A value from the event wins over the list. Stopping on B leaves its placeholder in the text
// although the list has a value for it.
TEST(JoinData, EventsComeFirstAndCanStop)
{
    TStringList list;
    fill(list, {u"A=list"_s, u"B=list"_s});
    TJoinData join;
    join.ValueListLink = &list;
    join.OnGetValue = [](TJoinData *, TFmtValueSet &set, QString &value, bool &found, bool &stop) {
        if (set.xid == u"A") {
            value = u"event"_s;
            found = true;
        }
        stop = set.xid == u"B";
    };
    EXPECT_EQ(join.JoinData(u"%A% %B%", {}), u"event %B%"_s);
}

// The function wraps each inserted value, so 2 becomes "(2)", and an unknown name that is emptied
// still leaves a pair of parentheses.
TEST(JoinData, WrapInParenthesesForFormulas)
{
    TStringList list;
    fill(list, {u"X=2"_s});
    EXPECT_EQ(JoinDataFull(u"%X%+1%Y%", nullptr, &list, jdoReplaceNonExistingAll, nullptr, nullptr,
                           WrapInParentheses),
              u"(2)+1()"_s);
}

TEST(JoinData, AtPieces)
{
    TStringList list;
    fill(list, {u"A=20240101000000000"_s, u"B=20240103120000000"_s, u"q=4"_s});
    // HEX reads four digits for a character and HEXA reads two, so both give "AB".
    EXPECT_EQ(JoinWithList(u"%@HEX*#00410042%", &list, {}), u"AB"_s);
    EXPECT_EQ(JoinWithList(u"%@HEXA*#4142%", &list, {}), u"AB"_s);
    EXPECT_EQ(JoinWithList(u"%@UNKNOWN*#x%", &list, {}), u"%@UNKNOWN*#x%"_s);

    TJoinData join;
    join.ValuesListZavinac = &list;
    // With q as 4 the formula gives 10, which is written with two decimals and the given comma.
    // Dividing by zero gives the default "err".
    EXPECT_EQ(join.JoinData(u"%@CALC*err#q*2.5$1.2$,%", {}), u"10,00"_s);
    EXPECT_EQ(join.JoinData(u"%@CALC*err#q/0%", {}), u"err"_s);
    // The difference of two and a half days is formatted as a date counted from 30 December 1899.
    // That is 1 January 1900 at 12 o'clock, so the day reads 1 and not 2.
    EXPECT_EQ(join.JoinData(u"%@TWO#DATEDIFF$d h$A$B%", {}), u"1 12"_s);
    // A date that does not read counts as now: no difference to now, day 0 of the calendar.
    EXPECT_EQ(join.JoinData(u"%@TWO#DATEDIFF$d.m.$NOW$MISSING%", {}), u"30.12."_s);
    const QString xml = u"<r><item name=\"w\">3</item></r>"_s;
    join.XMLDataLink = &xml;
    // A formula can mix sources: w is 3 from the XML item and q is 4 from the list.
    EXPECT_EQ(join.JoinData(u"%@CALC#w*q$1.1%", {}), u"12.0"_s);
}

// The piece may come with or without its percent signs. With FMTPRICENOE an empty value stays
// empty, without the default or the wrapper. The HEX piece replaces the value altogether.
TEST(JoinData, FormatValueByFmtPiece)
{
    struct Case
    {
        const char16_t *value;
        const char16_t *piece;
        const char16_t *expected;
    } cases[] = {
        {u"2.5", u"%$$FMTPRICE%", u"2,50"},
        {u"2.5", u"X*d*[*]#$$FMTPRICE", u"[2,50]"},
        {u"", u"X*d*[*]#$$FMTPRICENOE", u""},
        {u"v", u"X*d*[*]", u"v"}, // a bare parameter list without keyword or width
        {u"v", u"@HEX#0041", u"A"},
    };
    for (const Case &c : cases) {
        QString value = QString::fromUtf16(c.value);
        FormatValueByFmtPiece(value, QString::fromUtf16(c.piece));
        EXPECT_EQ(value, QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.piece).toStdString();
    }
}

TEST(JoinData, CopyValuesJoined)
{
    TStringList src;
    fill(src, {u"A=1"_s, u"B=%A%-%C%"_s});
    TStringList dest;
    fill(dest, {u"C=3"_s, u"A=old"_s});
    // A is overwritten in its place and B is appended. Its template takes C from the destination,
    // which gives "1-3".
    CopyValuesJoined(&src, &dest, false, true);
    EXPECT_EQ(dest.ToStringList(), (QStringList{u"C=3"_s, u"A=1"_s, u"B=1-3"_s}));
    // Now the destination is emptied first and the template is copied without being filled in.
    CopyValuesJoined(&src, &dest, true, false);
    EXPECT_EQ(dest.ToStringList(), (QStringList{u"A=1"_s, u"B=%A%-%C%"_s}));
}

} // namespace
