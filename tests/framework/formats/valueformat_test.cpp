/*
 * Pins down how a value-format spec is split into pieces and what text the formatting functions
 * make from a value. One test parses specs into a TFmtValueSet and looks at its fields; the others
 * pass a QString that FormatValueSpec or FormatDescrFieldValue overwrites with the result. The
 * keyword table runs its rows with the same fallback text, so a result of FB shows that the
 * fallback was taken. The XML keyword is also checked by reading its output back through two
 * parsers.
 */
#include "framework/formats/valueformat.h"

#include "framework/formats/xmldocument.h"

#include "support/qtprinters.h"
#include "support/xmllint.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(ValueFormat, ParsesPieces)
{
    // One set serves every parse here, so GetFmtFormat must clear what the spec before it left:
    // the override "o" of the longest spec has to be gone when the next one is parsed.
    TFmtValueSet set;
    set.GetFmtFormat(u"name");
    EXPECT_EQ(set.xid, u"NAME"_s);
    EXPECT_FALSE(set.HasDefault);
    EXPECT_FALSE(set.HasOverride());

    // A star with nothing after it still counts as a default, an empty one. HasDefault is what
    // tells this from the spec "name", as xdef is empty in both.
    set.GetFmtFormat(u"id*");
    EXPECT_TRUE(set.HasDefault);
    EXPECT_EQ(set.xdef, QString());

    // The leading @ selects the value type and is not kept in the name. The default ends at the #,
    // and what follows is the parameter.
    set.GetFmtFormat(u"@DATE*x#d.m.");
    EXPECT_EQ(set.FmtValueType, fvtProcessZavinac);
    EXPECT_EQ(set.xid, u"DATE"_s);
    EXPECT_EQ(set.xdef, u"x"_s);
    EXPECT_EQ(set.xpar, u"d.m."_s);

    // Pieces between stars go by position: default, prefix, suffix, override. The fifth piece,
    // "six", shows up in none of the fields checked here.
    set.GetFmtFormat(u"a*d*p*s*o*six#$$FMTPRICE");
    EXPECT_EQ(set.xdef, u"d"_s);
    EXPECT_EQ(set.prefixifnotempty, u"p"_s);
    EXPECT_EQ(set.suffixifnotempty, u"s"_s);
    EXPECT_EQ(set.valueoverrideifexists, u"o"_s);
    EXPECT_EQ(set.xpar, u"$$FMTPRICE"_s);

    set.GetFmtFormat(u"a*d*p*s*");
    EXPECT_TRUE(set.HasOverride()); // an empty override replaces by empty text
    EXPECT_EQ(set.valueoverrideifexists, QString());

    // A # in first place makes the rest the name, not a parameter, and the name is cut: 150
    // characters go in and 100 stay.
    set.GetFmtFormat(u"#"_s + QString(150, u'a'));
    EXPECT_EQ(set.FmtValueType, fvtGetMsgType);
    EXPECT_EQ(set.xid.size(), 100);
}

// (value, spec) and the text computed by hand from the keyword rules.
TEST(ValueFormat, KeywordTable)
{
    // The keyword stands third between the dollar signs: two arguments come before it and more may
    // follow. In "2$3$COPY" the copy starts at character 2, counted from 1, and takes 3, so
    // "abcdef" gives "bcd". In "$$FMTPRICE$$$$0.5" the fourth argument after the keyword
    // multiplies: 10 * 0.5 gives "5,00".
    struct Case
    {
        const char16_t *value;
        // When a keyword leaves the second argument free, it is the padding: "$4;center,char;*"
        // widens "5" to four places with three stars, the odd one on the right, giving "*5**".
        // Without a keyword a number may lead as an indent: "R3$5" puts 3 spaces before "ab"
        // padded to 5, so 8 characters in all.
        const char16_t *spec;
        // FB here means that the value did not fit the spec: "abcd" has length 4, outside the
        // "2,3" of IFLEN. ASINT differs, because it wants a number from the fallback too and gives
        // "0" when FB is none.
        const char16_t *expected;
    } cases[] = {
        {u"2", u"$$FMTCOUNT", u"2"},
        {u"2.5", u"$$FMTCOUNT", u"2,500"},
        {u"2", u"$$FMTCOUNT$2", u"2,000"},
        {u"1", u"$$FMTCOUNT$3", u""},
        {u"3", u"$$FMTCOUNTX", u"3x"},
        {u"3", u"$$FMTCOUNTX$$ ks", u"3 ks"},
        {u" ", u"$$FMTCOUNTNOE", u""},
        {u"10", u"$$FMTPRICE$$$$0.5", u"5,00"},
        {u"abc", u"$$FMTPRICE$1", u"FB"},
        {u"2.4", u"$$FMTPRICER", u"2,00"},
        {u"", u"$$FMTPRICENOE", u""},
        {u"0", u"$$FMTPRICENOZ", u""},
        {u"2.50", u"$$FMTPRICEAD", u"2,5"},
        {u"3", u"$$FMTPRICEAD", u"3"},
        {u"12abc", u"$$ASINT", u"0"},
        {u"12", u"$$ASINT", u"12"},
        {u"abcdef", u"2$3$COPY", u"bcd"},
        {u"abcdef", u"-2$$COPY", u"ef"},
        {u"0042", u"$$COPY$0", u"42"},
        {u"x", u"x$[%V%]$IF$no$%V%", u"[x]"},
        {u"X", u"x$yes$IF$no", u"yes"},
        {u"y", u"x$yes$IF$no", u"no"},
        {u"y", u"x$yes$IFNOT$no", u"yes"},
        {u"abc", u"2,3$$IFLEN", u"abc"},
        {u"abcd", u"2,3$$IFLEN", u"FB"},
        {u"a;b;c", u";$2,2$PIECE", u"b;c"},
        {u"a#b#c", u"$-1$PIECE", u"c"},
        {u"a;b", u"$$PIECE$1,2", u"FB"},
        {u"abc", u"b$X$REPLACE$$-", u"aXc"},
        {u"abc", u"z$X$REPLACE$$-", u"FB"},
        {u"ABC", u"abc$X$REPLACE", u"X"},
        {u"abc", u"ABC$X$REPLACE$$=", u"FB"},
        {u"b", u"a,b$1,2$REPLACE$,", u"2"},
        {u"c", u"a,b$1,2$REPLACE$,$x", u"FB"},
        {u"", u"$empty$REPLACE$full$1,2", u"empty"},
        {u"v", u"$empty$REPLACE$full$1,2", u"full"},
        {u"  a  ", u"$$TRIM", u"a"},
        {u"xxaxx", u"x$$TRIM$R", u"xxa"},
        {u"it's", u"$$TODBVALUE", u"'it''s'"},
        {u"a\"b", u"$$TOCSVFIELD", u"\"a\"\"b\""},
        {u"a<b", u"$$TOXMLFIELD", u"\"a&#60;b\""},
        {u"a\tb\r\n", u"$$TOXMLFIELD", u"\"a&#9;b&#13;&#10;\""},
        {u"a&lt;b", u"DECODE$$XML", u"a<b"},
        {u"a<é", u"ENCODE$1$XML", u"a&#60;&#233;"},
        {u"v", u"t$$XMLTAG$a=\"1\"", u"<t a=\"1\">v</t>"},
        {u"", u"t$$XMLTAG", u"<t/>"},
        {u" v ", u"t$6$XMLTAG", u"<t>v</t>"},
        {u"a\"", u"n$$XMLATTR", u"n=\"a&#34;\""},
        {u"20240105", u"D$$DBDATE", u"05.01.2024"},
        {u"20240105133000", u"$$DBDATE", u"05.01.2024 13:30:00"},
        {u"20240105133000000", u"d.m.yyyy h:nn$$FMTDATE", u"5.1.2024 13:30"},
        {u"20240105", u"d.m.yyyy$$FMTDATE", u"FB"},
        {u"20240105", u"d.m.yyyy$$FMTDATE$2,3", u"5.1.2024"},
        {u"1.5 kg", u"$$FLOAT", u"1.5"},
        {u"7", u"$$UNKNOWN", u"7"},
        {u"ab", u"$5", u"ab   "},
        {u"abcd", u"C$2", u"ab"},
        {u"ab", u"R$5", u"   ab"},
        {u"ab", u"R3$5", u"   ab   "},
        {u"ab", u"2$5", u"  ab   "},
        {u"ab", u"$5;left$TRIM", u"ab   "},
        {u"5", u"$4$FMTCOUNT", u"   5"},
        {u"5", u"$4;center,char;*$FMTCOUNT", u"*5**"},
        {u"12345", u"$3;cut$ASINT", u"345"},
        {u"12345", u"$3$ASINT", u"12345"},
        {u"x", u"x$4;n$IF", u"\u00A04;n"}, // the true text is the padding spec too
        {u"5", u"$3;ascii;95$FMTCOUNT", u"__5"},
        {u"abcdef", u"$4;cut,left$NOPE", u"abcd"},
        {u"abcdef", u"$4;cut$NOPE", u"cdef"},
        {u"abcd", u"c$2", u"ab"},
        {u"ab", u"r$5", u"   ab"},
        {u"\tab\t", u"$$TRIM$L", u"ab\t"},
        {u"5.1.2024", u"$$DBDATE", u"5.1.2024"},
    };
    for (const Case &c : cases) {
        // Built anew for each row, since FormatValueSpec writes its result over the value.
        QString value = QString::fromUtf16(c.value);
        FormatValueSpec(value, QString::fromUtf16(c.spec), u"FB");
        EXPECT_EQ(value, QString::fromUtf16(c.expected))
            << "value " << QString::fromUtf16(c.value).toStdString() << " spec "
            << QString::fromUtf16(c.spec).toStdString();
    }
}

// A field that TOXMLFIELD writes reads back as the value, U+FEFF first included, in the
// program's reader and in libxml2.
TEST(ValueFormat, XmlFieldReadsBackAsTheValue)
{
    // U+FEFF is tried before text, alone, twice before markup and in the middle, since a reader
    // could mistake a leading one for a byte-order mark and drop it.
    for (const QString &value :
         {u"\uFEFFabc"_s, u"\uFEFF"_s, u"\uFEFF\uFEFF<x"_s, u"a\uFEFF&\t\""_s}) {
        QString field = value;
        FormatValueSpec(field, u"$$TOXMLFIELD", u"FB");
        // The field comes with its own quotes, so none are added around it.
        const QString xml = u"<r a="_s + field + u"/>"_s;
        TALXMLDocument doc;
        ASSERT_TRUE(doc.LoadFromXML(xml)) << xml.toStdString();
        EXPECT_EQ(doc.DocumentElement().FindAttributeNode(u"a").Text(), value) << xml.toStdString();
        EXPECT_EQ(xmllintXPath(xml.toUtf8(), u"string(/r/@a)"_s), value.toUtf8());
    }
}

TEST(ValueFormat, AsIntTakesTheFallbacksNumber)
{
    QString value = u"12abc"_s;
    FormatValueSpec(value, u"$$ASINT", u"7");
    EXPECT_EQ(value, u"7"_s);
    // The call above left "7" in the variable, so it needs a new input. Neither "x" nor the
    // fallback "y" is a number, which leaves 0.
    value = u"x"_s;
    FormatValueSpec(value, u"$$ASINT", u"y");
    EXPECT_EQ(value, u"0"_s);
}

TEST(ValueFormat, CountKeepsThreeDecimalsByOption)
{
    QString value = u"2"_s;
    // The option is found although an unknown word stands before it in the list. Without c3 the
    // same value and spec give "2", as in the keyword table.
    FormatValueSpec(value, u"$$FMTCOUNT", {}, FmtValueOptionsFromList(u"x,c3"));
    EXPECT_EQ(value, u"2,000"_s);
}

TEST(ValueFormat, RoundModeWords)
{
    // The second argument is what comes back when no word of the list is known. Here "a" is passed
    // over and "even" decides.
    EXPECT_EQ(RoundModeFromList(u"a,even", 9), 2);
    EXPECT_EQ(RoundModeFromList(u"x", 9), 9);
}

TEST(ValueFormat, DescriptorFieldFormats)
{
    // The plain letters P and C write a decimal point, the FMT names a decimal comma. C keeps
    // between two and eight decimals in these rows: 1.5 becomes 1.50 and 1.123456789 is rounded to
    // 1.12345679.
    struct Case
    {
        const char16_t *value;
        const char16_t *fmt;
        // Handed on as the last argument. The FMTPRICE rows give "1234,50" with either setting.
        bool apply;
        const char16_t *expected;
    } cases[] = {
        {u"a<br>b", u"HTMLTOTEXT", false, u"a\r\nb"},
        {u"2,5", u"P", false, u"2.50"},
        {u"3", u"PD", false, u"3"},
        {u"1.123456789", u"C", false, u"1.12345679"},
        {u"1.5", u"C", false, u"1.50"},
        {u"1234.5", u"FMTPRICE", true, u"1234,50"},
        {u"1234.5", u"FMTCOUNT", true, u"1234,500"},
        {u"", u"FMTPRICENOE", true, u""},
        {u"1234.5", u"FMTPRICE", false, u"1234,50"},
        {u"x", u"other", true, u"x"},
    };
    for (const Case &c : cases) {
        QString value = QString::fromUtf16(c.value);
        FormatDescrFieldValue(value, QString::fromUtf16(c.fmt), c.apply);
        EXPECT_EQ(value, QString::fromUtf16(c.expected)) << QString::fromUtf16(c.fmt).toStdString();
    }
}

} // namespace
