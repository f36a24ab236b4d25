/*
 * Checks the functions that build XML as plain strings and those that read single tags or
 * attributes back out of text. The builder tests compare exact output, then hand built documents
 * to xmllint and Python's ElementTree to see that an independent parser gets the original values
 * back. The reader tests run tables of short inputs, many of them incomplete, and check both the
 * result and what is left in the output string. The rest covers empty-document detection, a
 * checksum over decoded text, splitting at a separator and whole documents made from arrays.
 */
#include "framework/formats/xmltagtext.h"

#include "support/python.h"
#include "support/qtprinters.h"
#include "support/xmllint.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(XmlTagText, ElementBuilders)
{
    struct Case
    {
        QString got;
        QString expected;
    };
    // Empty text without attributes gives no element at all, while the Short forms give "<a/>"; an
    // empty name gives nothing in either. The Raw forms take the content as markup and do not
    // escape it. The last two XMLTagCore rows differ in the second flag alone: with it the three
    // blanks are trimmed away and the element is dropped, without it they are kept.
    const Case cases[] = {
        {XMLTagEncoded(u"a", u"x<y&z"), u"<a>x&#60;y&#38;z</a>"_s},
        {XMLTagEncoded(u"a", u""), QString()},
        {XMLTagEncoded(u"a", u"", u"k=\"1\""), u"<a k=\"1\"></a>"_s},
        {XMLTagEncoded(u"", u"x"), QString()},
        {XMLTagEncodedShort(u"a", u""), u"<a/>"_s},
        {XMLTagEncodedShort(u"a", u"<"), u"<a>&#60;</a>"_s},
        {XMLTagRawShort(u"a", u"<b/>"), u"<a><b/></a>"_s},
        {XMLTagRawShort(u"a", u""), u"<a/>"_s},
        {XMLTagRawShort(u"", u""), QString()},
        {XMLTagFromVariant(u"n", 1.5), u"<n>1.5</n>"_s},
        {XMLTagFromVariant(u"n", QVariant()), QString()},
        {XMLTagFromVariantShort(u"n", QVariant()), u"<n/>"_s},
        {XMLTagFromVariantShort(u"n", 42, u"t=\"i\""), u"<n t=\"i\">42</n>"_s},
        {XMLTagCore(u"n", u" <v> "_s, {}, true, true, false, true), u"<n>&#60;v&#62;</n>"_s},
        {XMLTagCore(u"n", u"   "_s, {}, false, true, false, true), u"<n></n>"_s},
        {XMLTagCore(u"n", u"   "_s, {}, false, true, true, false), QString()},
        {XMLTagCore(u"n", u"   "_s, {}, false, false, true, false), u"<n>   </n>"_s},
    };
    // The row number is reported because a wrong result by itself would not show which call built
    // it.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

TEST(XmlTagText, AttributeBuilders)
{
    EXPECT_EQ(XMLAttrText(u"a", u"x\"y&\u00E9"), u"a=\"x&#34;y&#38;\u00E9\""_s);
    // The extra flag turns non-ASCII characters into references as well: U+00E9 becomes &#233;.
    // XMLAttrTextAll does the same without a flag.
    EXPECT_EQ(XMLAttrText(u"a", u"x\"y&\u00E9", true), u"a=\"x&#34;y&#38;&#233;\""_s);
    EXPECT_EQ(XMLAttrTextAll(u"a", u"<\u00E9"), u"a=\"&#60;&#233;\""_s);
    EXPECT_EQ(XMLAttrValueQuoted(u""), u"\"\""_s);

    QString attribs;
    // An empty value adds nothing by default; the flag used for e below makes it appear as e="".
    // The blank between attributes is put in by the function, with none in front of the first.
    AddXMLAttr(attribs, u"skip", u"");
    EXPECT_EQ(attribs, QString());
    AddXMLAttr(attribs, u"a", u"1");
    AddXMLAttr(attribs, u"e", u"", true);
    AddXMLAttrAll(attribs, u"n", u"\u00E9");
    EXPECT_EQ(attribs, u"a=\"1\" e=\"\" n=\"&#233;\""_s);
}

TEST(XmlTagText, GetAttrValueReadsQuotedValues)
{
    struct Case
    {
        QString attribs;
        QString name;
        bool found;
        QString value;
    };
    // The name is matched without regard to case and as a whole, so "a" is not found inside "xa".
    // A doubled quote in the value stands for one quote, and a value without quotes counts as not
    // found.
    const Case cases[] = {
        {u"a=\"1\" Name=\"x\"\"y\""_s, u"name"_s, true, u"x\"y"_s},
        {u"a=\"1\" b=\"2\""_s, u"a"_s, true, u"1"_s}, // at the very start
        {u"xa=\"1\""_s, u"a"_s, false, QString()},
        {u"a=1"_s, u"a"_s, false, QString()},
    };
    for (const Case &c : cases) {
        QString out;
        EXPECT_EQ(GetAttrValue(c.attribs, c.name, out), c.found) << c.attribs.toStdString();
        if (c.found) {
            EXPECT_EQ(out, c.value) << c.attribs.toStdString();
        }
    }
}

TEST(XmlTagText, BuiltRequestParsesBackInXmllintAndPython)
{
    const QString par = u"a<b & \"c\" 'd' \u00E9\u20AC"_s;
    QString attribs;
    AddXMLAttr(attribs, u"path", u"C:/x/<y>.xml");
    AddXMLAttrAll(attribs, u"all", par);
    // The outer element is built raw because its content is already made of finished elements;
    // encoding it again would turn their tags into text.
    const QString xml =
        u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"_s +
        XMLTagRawShort(u"cmd", XMLTagEncoded(u"INAL", u"1") + XMLTagEncodedShort(u"TAB", u"") +
                                   XMLTagEncoded(u"PAR", par, attribs));
    QString message;
    ASSERT_TRUE(xmllintAccepts(xml.toUtf8(), &message)) << message.toStdString();

    const QByteArray py =
        pythonOutput(u"import sys, xml.etree.ElementTree as ET\n"
                     u"p = ET.fromstring(sys.stdin.buffer.read()).find('PAR')\n"
                     u"sys.stdout.buffer.write('\\n'.join([p.text, p.get('path'), p.get('all')])"
                     u".encode('utf-8'))"_s,
                     {}, xml.toUtf8());
    // Python prints the element text, then the two attributes, one per line, so the expected
    // string is the same text around the path.
    EXPECT_EQ(QString::fromUtf8(py), par + u"\nC:/x/<y>.xml\n"_s + par);
}

// Tab, LF and CR in attribute values go as references, so a parser reads them back instead of
// blanks; element text keeps them as they are.
TEST(XmlTagText, AttributeValuesKeepTabsAndLineBreaks)
{
    // A parser turns a literal tab or line break in an attribute value into a blank, so they have
    // to be written as &#9;, &#10; and &#13;.
    EXPECT_EQ(XMLAttrText(u"a", u"x\ty\nz\r"), u"a=\"x&#9;y&#10;z&#13;\""_s);
    EXPECT_EQ(XMLAttrTextAll(u"a", u"\t\u00E9"), u"a=\"&#9;&#233;\""_s);
    EXPECT_EQ(XMLTagEncoded(u"t", u"a\tb\nc"), u"<t>a\tb\nc</t>"_s);

    const QStringList values{u"a\tb"_s, u"a\nb"_s, u"a\r\nb"_s, u"\t \r"_s, u"<\t&\"\u00E9"_s};
    QString xml;
    for (const QString &v : values) {
        QString attribs;
        AddXMLAttr(attribs, u"a", v);
        AddXMLAttrAll(attribs, u"b", v);
        // Each value goes through three builders, as a, b and c. The blank is added by hand
        // because XMLAttrText returns the bare attribute without a separator.
        xml += XMLTagRawShort(u"v", {}, attribs + u' ' + XMLAttrText(u"c", v, true));
    }
    xml = XMLTagRawShort(u"r", xml);
    // JSON carries the values back because it escapes control characters, so tabs and line breaks
    // in them cannot be confused with the layout of the output.
    const QByteArray py =
        pythonOutput(u"import sys, json, xml.etree.ElementTree as ET\n"
                     u"r = ET.fromstring(sys.stdin.buffer.read())\n"
                     u"print(json.dumps([[v.get(n) for n in 'abc'] for v in r]))"_s,
                     {}, xml.toUtf8());
    QStringList expected;
    // Three copies per value match the order of the cells a, b, c in a row: 5 values give 15
    // strings.
    for (const QString &v : values)
        expected << v << v << v;
    QStringList got;
    for (const QJsonValue row : QJsonDocument::fromJson(py).array())
        for (const QJsonValue cell : row.toArray())
            got << cell.toString();
    EXPECT_EQ(got, expected) << xml.toStdString();
}

TEST(XmlTagText, GetXMLTagTextEx)
{
    struct Case
    {
        QString xml;
        // xmlNames decodes the names XML itself defines, such as &lt;, and leaves &nbsp; alone;
        // full decodes &nbsp; too, to U+00A0. With both off the text comes back undecoded.
        bool trim, full, xmlNames;
        bool found;
        QString out;
    };
    // Tag names match in any case, but "e" does not match "ex". An empty pair and an empty tag
    // with attributes give an empty string, while a bare "<e/>" gives the default although it
    // counts as found. A tag that is never closed is not found.
    const Case cases[] = {
        {u"<r><E>1 &lt; 2</E></r>"_s, false, false, true, true, u"1 < 2"_s},
        {u"<r><e>1 &lt; 2</e></r>"_s, false, false, false, true, u"1 &lt; 2"_s},
        {u"<e>&nbsp;&lt;</e>"_s, false, true, false, true, u"\u00A0<"_s},
        {u"<e>&nbsp;</e>"_s, false, false, true, true, u"&nbsp;"_s},
        {u"<e>  v </e>"_s, true, false, true, true, u"v"_s},
        {u"<e></e>"_s, false, false, true, true, QString()},
        {u"<e a=\"1\"/>"_s, false, false, true, true, QString()},
        {u"<e a=\"1\" />"_s, false, false, true, true, QString()},
        {u"<e/>"_s, false, false, true, true, u"def"_s},
        // A "/" inside an attribute value does not close the element.
        {u"<e path=\"c:/x/y.xml\" url=\"http://h/\">v</e>"_s, false, false, true, true, u"v"_s},
        {u"<e a=\"1\">v"_s, false, false, true, false, u"def"_s},
        {u"<e a=\"1\""_s, false, false, true, false, u"def"_s},
        {u"<r><ex>v</ex></r>"_s, false, false, true, false, u"def"_s},
        // the form without attributes is looked for first
        {u"<e a=\"1\">x</e><e>y</e>"_s, false, false, true, true, u"y"_s},
    };
    for (const Case &c : cases) {
        QString out;
        EXPECT_EQ(GetXMLTagTextEx(c.xml, u"e", out, c.trim, c.full, c.xmlNames, u"def"), c.found)
            << c.xml.toStdString();
        // The output is checked for failed lookups too, since the default is written to it then.
        EXPECT_EQ(out, c.out) << c.xml.toStdString();
    }
}

TEST(XmlTagText, TypedTagReaders)
{
    const QString xml =
        u"<r><f> 1,5 </f><i> $1F </i><b>Ano</b><x>abc</x><e></e><amp>&#49;0</amp></r>"_s;
    // The blanks around the number are ignored and the comma is read as the decimal point. Text
    // that is no number gives the default, just as a missing tag does.
    EXPECT_EQ(GetXMLTagFloat(xml, u"f", -1), 1.5L);
    EXPECT_EQ(GetXMLTagFloat(xml, u"x", -1), -1.0L);
    EXPECT_EQ(GetXMLTagFloat(xml, u"missing", -1), -1.0L);
    // "$1F" is read as hexadecimal, 1 * 16 + 15 = 31. In the next check &#49; is decoded to "1"
    // before the conversion, so "&#49;0" gives 10.
    EXPECT_EQ(GetXMLTagInt(xml, u"i", -1), 31);
    EXPECT_EQ(GetXMLTagInt(xml, u"amp", -1), 10);
    EXPECT_EQ(GetXMLTagInt(xml, u"e", -1), -1);
    EXPECT_EQ(GetXMLTagInt(xml, u"missing", -1), -1);
    EXPECT_TRUE(GetXMLTagBool(xml, u"b", false));
    // "abc" is no known truth word, so the default decides the result here.
    EXPECT_TRUE(GetXMLTagBool(xml, u"x", true));
    EXPECT_FALSE(GetXMLTagBool(xml, u"missing", false));

    QString out;
    EXPECT_TRUE(
        GetXMLTagText(u"<errnr>12</errnr><errdesc>a &amp; b</errdesc>", u"ERRDESC", u"", out));
    EXPECT_EQ(out, u"a & b"_s);
}

TEST(XmlTagText, IsEmptyDocXML)
{
    struct Case
    {
        QString text;
        bool empty;
    };
    // Besides blank text, a lone declaration and an empty doc pair in any case count as empty,
    // with line breaks around them allowed. "<doc/>", a blank between the tags or a declaration
    // that is not closed do not.
    const Case cases[] = {
        {QString(), true},
        {u" \r\n"_s, true},
        {u"<doc></doc>"_s, true},
        {u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<DOC></DOC>\r\n"_s, true},
        {u"<?xml version=\"1.0\"?>"_s, true},
        {u"<doc>x</doc>"_s, false},
        {u"<doc/>"_s, false},
        {u"<doc> </doc>"_s, false},
        {u"<?xml version=\"1.0\" <doc></doc>"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsEmptyDocXML(c.text), c.empty) << c.text.toStdString();
}

TEST(XmlTagText, HTMLDecodedCRC32MatchesZlibOnTheDecodedAnsiText)
{
    const QByteArray py =
        pythonOutput(u"import zlib; print(zlib.crc32('a<b\u00E9\u20AC'.encode('cp1250')))"_s);
    // Blanks, tabs and line breaks are left out of the sum and the entities are decoded first, so
    // the bytes summed are 61 3C 62 E9 80 in hexadecimal.
    EXPECT_EQ(HTMLDecodedCRC32(u"a&lt;b &eacute;\r\n\t&euro; "), py.trimmed().toUInt());
    EXPECT_EQ(HTMLDecodedCRC32(u""), 0u);
}

TEST(XmlTagText, FirstPieceRS)
{
    QString out;
    // Everything from the U+001E on is dropped. With false the backslash escape is decoded to a
    // real tab; with true it stays as two characters, and "$41" is read as the character with
    // hexadecimal code 41, "A".
    FirstPieceRS(u"A\\tB\x1E\\n", false, out);
    EXPECT_EQ(out, u"A\tB"_s);
    FirstPieceRS(u"A\\tB\x1E\\n", true, out);
    EXPECT_EQ(out, u"A\\tB"_s);
    FirstPieceRS(u"$41\x1E", true, out);
    EXPECT_EQ(out, u"A"_s);
}

TEST(XmlTagText, DocumentsAndDeclarations)
{
    // Names and values are paired by position. The null value for c drops its element, and when no
    // element remains the result is empty, without a doc pair.
    EXPECT_EQ(XMLDocFromArrays({u"a"_s, u"b"_s, u"c"_s}, {1, u"x<y"_s, QString()}),
              u"<doc><a>1</a><b>x&#60;y</b></doc>"_s);
    EXPECT_EQ(XMLDocFromArrays({u"a"_s}, {QString()}), QString());
    EXPECT_EQ(XMLDocFromArrays({}, {}), QString());

    EXPECT_EQ(XMLDeclaration(u"utf-8"), u"<?xml version=\"1.0\" encoding=\"utf-8\"?>"_s);
    EXPECT_EQ(XMLDeclAttrsWin1250(), u"version=\"1.0\" encoding=\"windows-1250\""_s);
    EXPECT_EQ(XMLDeclAttrsUTF8(), u"version=\"1.0\" encoding=\"utf-8\""_s);

    QString message;
    EXPECT_TRUE(
        xmllintAccepts((u"<?xml "_s + XMLDeclAttrsUTF8() + u"?><doc/>"_s).toUtf8(), &message))
        << message.toStdString();
}

} // namespace
