/*
 * Checks helpers that treat XML as text: testing whether a string parses, reading a field out of a
 * string or file, and converting between child elements and name=value lines. Tables drive most
 * tests, with numeric option bits or kinds chosen so that a row shows the effect of one setting.
 * Inputs that do not parse are mixed in to pin what the output holds after a failure, which
 * differs between functions: some write a default, some clear the output and some leave it alone.
 */
#include "framework/formats/xmltextroutines.h"

#include "framework/formats/xmlnodeaccess.h"
#include "framework/text/stringlists.h"
#include "support/qtprinters.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(XmlTextRoutines, ParsableXML)
{
    struct Case
    {
        const char16_t *text;
        // With wrap the text is judged as the content of an element, so plain text, two elements
        // in a row or nothing at all pass. Without it the text must be a document by itself, and
        // even a leading blank is refused.
        bool wrap;
        bool parsable;
    };
    const Case cases[] = {
        {u"abc", false, false},      {u"abc", true, true},       {u"<a>", false, false},
        {u"<a>", true, false},       {u"<a/>", false, true},     {u" <a/>", false, false},
        {u"a & b", true, false},     {u"a &amp; b", true, true}, {u"<a/><b/>", true, true},
        {u"<a/><b/>", false, false}, {u"", true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsParsableXML(QString::fromUtf16(c.text), c.wrap), c.parsable)
            << QString::fromUtf16(c.text).toStdString() << c.wrap;
    }
    QString text = u"a < b"_s;
    // The result tells whether the text already parsed, not whether it was repaired: it is false
    // here although the text has just been wrapped in CDATA. With false as the second argument, as
    // in the last case, the text is left alone.
    EXPECT_FALSE(MakeXMLContentSafe(text, true));
    EXPECT_EQ(text, u"<![CDATA[a < b]]>"_s);
    EXPECT_TRUE(IsParsableXML(text, true));
    text = u"<x/>"_s;
    EXPECT_TRUE(MakeXMLContentSafe(text, true));
    EXPECT_EQ(text, u"<x/>"_s);
    text = u"a < b"_s;
    EXPECT_FALSE(MakeXMLContentSafe(text, false));
    EXPECT_EQ(text, u"a < b"_s);
}

TEST(XmlTextRoutines, FieldsOfXMLTexts)
{
    const QString xml = u"<doc><a>1</a><b><c>2</c>t</b><d><![CDATA[<x>]]></d></doc>"_s;
    struct Case
    {
        QStringView xml;
        const char16_t *step;
        // 0 reads the text, 1 the element with its own tags, 2 what is inside it, and 3 gives the
        // inside whether it is markup, as in b, or plain text, as in a.
        int kind;
        bool byPath;
        bool found;
        const char16_t *out;
    };
    // With kind 0, b is found but yields the default, because it holds a child element besides its
    // text. The CDATA in d comes back without its markers. A step with a backslash works only with
    // byPath; otherwise it is taken as one name and not found.
    const Case cases[] = {
        {u"", u"a", 0, false, false, u"def"},
        {u"<doc></doc>", u"a", 0, false, false, u"def"},
        {u"<?xml version=\"1.0\"?><doc/>", u"a", 0, false, false, u"def"},
        {u"<doc><a>1</a>", u"a", 0, false, false, u"def"},
        {xml, u"a", 0, false, true, u"1"},
        {xml, u"A", 0, false, true, u"1"},
        {xml, u"z", 0, false, false, u"def"},
        {xml, u"b", 0, false, true, u"def"},
        {xml, u"b", 1, false, true, u"<b><c>2</c>t</b>"},
        {xml, u"b", 2, false, true, u"<c>2</c>t"},
        {xml, u"b", 3, false, true, u"<c>2</c>t"},
        {xml, u"a", 3, false, true, u"1"},
        {xml, u"d", 0, false, true, u"<x>"},
        {xml, u"b\\c", 0, true, true, u"2"},
        {xml, u"b\\c", 0, false, false, u"def"},
    };
    for (const Case &c : cases) {
        QString out;
        const QString x = c.xml.toString();
        EXPECT_EQ(XMLTextField(x, QString::fromUtf16(c.step), out, u"def", c.kind, c.byPath),
                  c.found)
            << x.toStdString() << " " << QString::fromUtf16(c.step).toStdString();
        EXPECT_EQ(out, QString::fromUtf16(c.out)) << QString::fromUtf16(c.step).toStdString();
    }
    QString out;
    EXPECT_TRUE(XMLTextFieldDef(xml, u"a", u"def", out));
    EXPECT_EQ(out, u"1"_s);

    XMLRootChildText(xml, u"b", true, out);
    EXPECT_EQ(out, u"<b><c>2</c>t</b>"_s);
    XMLRootChildText(xml, u"b", false, out);
    EXPECT_EQ(out, u"<c>2</c>t"_s);
    // The string still holds the result of the call before, so this shows that text which does not
    // parse clears it.
    XMLRootChildText(u"<doc>", u"b", false, out);
    EXPECT_TRUE(out.isEmpty());
}

TEST(XmlTextRoutines, ChildValuesToLines)
{
    // The doubly escaped &amp;lt; is parsed to "&lt;", which leaves one more decoding for option
    // 0x008 to do.
    const QString xml =
        u"<r><a>1</a><B>2</B><c/><d name=\"dn\" value=\"dv\" index=\"3\">x</d><e>&amp;lt;</e></r>"_s;
    struct Case
    {
        int options;
        const char16_t *filter;
        QStringList expected;
    };
    // The empty c is skipped by default, listed as "c=" with 0x200 or 0x400, and a blank line with
    // 0x100; with 0x001 nothing from c on is listed. 0x002 lowers names, 0x020 and 0x040 take the
    // name and the value from attributes, and 0x080 lists the value alone. The filter "b" matches
    // B.
    const Case cases[] = {
        {0, u"", {u"a=1"_s, u"B=2"_s, u"d=x"_s, u"e=&lt;"_s}},
        {0x002, u"", {u"a=1"_s, u"b=2"_s, u"d=x"_s, u"e=&lt;"_s}},
        {0x400, u"", {u"a=1"_s, u"B=2"_s, u"c="_s, u"d=x"_s, u"e=&lt;"_s}},
        {0x008, u"", {u"a=1"_s, u"B=2"_s, u"d=x"_s, u"e=<"_s}},
        {0x001, u"", {u"a=1"_s, u"B=2"_s}},
        {0x100, u"", {u"a=1"_s, u"B=2"_s, QString(), u"d=x"_s, u"e=&lt;"_s}},
        {0x020 | 0x040, u"d", {u"dn=dv"_s}},
        {0x020, u"", {u"a=1"_s, u"B=2"_s, u"dn=x"_s, u"e=&lt;"_s}},
        {0x080, u"b", {u"2"_s}},
        {0x200, u"", {u"a=1"_s, u"B=2"_s, u"c="_s, u"d=x"_s, u"e=&lt;"_s}},
    };
    for (const Case &c : cases) {
        TStringList list;
        // This line is missing from the expected lists, which shows that the list is emptied first
        // unless 0x004 asks to append.
        list.Add(u"old=1"_s);
        EXPECT_TRUE(XMLChildValuesToList(xml, &list, c.options, QString::fromUtf16(c.filter)))
            << c.options;
        EXPECT_EQ(list.ToStringList(), c.expected) << c.options;
    }
    // Appending, the list's own empty values, inner XML; a root holding only text is a line.
    TStringListQZ qz;
    qz.Add(u"old=1"_s);
    // The text "top" is ignored here because the root also has child elements; in the next call it
    // is the root's sole content and becomes "r=top".
    EXPECT_TRUE(XMLChildValuesToList(u"<r>top<c/><n><m/></n></r>", &qz, 0x004 | 0x010));
    EXPECT_EQ(qz.ToStringList(), (QStringList{u"old=1"_s, u"c="_s, u"n=<m/>"_s}));
    EXPECT_TRUE(XMLChildValuesToList(u"<r>top</r>", &qz, 0x004));
    EXPECT_EQ(qz.ToStringList().last(), u"r=top"_s);
    TStringList list;
    EXPECT_FALSE(XMLChildValuesToList(u"<r>", &list));
    EXPECT_FALSE(XMLChildValuesToList(u"  ", &list));
    EXPECT_FALSE(XMLChildValuesToList(u"<r/>", nullptr));
}

TEST(XmlTextRoutines, LinesToRecords)
{
    TStringList list;
    list.Add(u"x=1"_s);
    list.Add(u"y="_s);
    list.Add(u"z=a<b"_s);
    struct Case
    {
        int options;
        const char16_t *expected;
    };
    // 0x01 writes values without escaping and 0x02 leaves out the outer element. 0x04 and 0x08
    // move the name or the value into an attribute, 0x10 writes empty elements as a pair, and 0x40
    // adds an index. 0x20 puts the whole line, name included, into an indexed element.
    const Case cases[] = {
        {0, u"<record><x>1</x><y/><z>a&#60;b</z></record>"},
        {0x01, u"<record><x>1</x><y/><z>a<b</z></record>"},
        {0x02, u"<x>1</x><y/><z>a&#60;b</z>"},
        {0x04,
         u"<record><it name=\"x\">1</it><it name=\"y\"></it><it name=\"z\">a&#60;b</it></record>"},
        {0x08, u"<record><x value=\"1\"></x><y value=\"\"></y><z value=\"a&#60;b\"></z></record>"},
        {0x10, u"<record><x>1</x><y></y><z>a&#60;b</z></record>"},
        {0x20, u"<record><it index=\"0\">x=1</it><it index=\"1\">y=</it><it "
               u"index=\"2\">z=a&#60;b</it></record>"},
        {0x40 | 0x02, u"<x index=\"0\">1</x><y index=\"1\"></y><z index=\"2\">a&#60;b</z>"},
    };
    for (const Case &c : cases) {
        QString out;
        // 0x24 joins 0x04 and 0x20, the options whose elements share one given name; the other
        // rows pass an empty one. An empty outer name gives "record".
        StringsToXMLRecords(&list, u"", u"", c.options, c.options & 0x24 ? u"it" : u"", out);
        EXPECT_EQ(out, QString::fromUtf16(c.expected)) << c.options;
    }
    QString out;
    StringsToXMLRecords(&list, u"rows", u"n=\"3\"", 0, u"", out);
    EXPECT_TRUE(out.startsWith(u"<rows n=\"3\"><x>1</x>"_s)) << out.toStdString();
}

TEST(XmlTextRoutines, RecordDocuments)
{
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    TALXMLNode root;
    // The text has two top-level elements and is no document by itself; it is loaded under a root
    // named doc, and the result is the number of records.
    EXPECT_EQ(LoadDocRecords(doc.get(), u"<record I001=\"1\"/><record I001=\"2\"/>", root), 2);
    EXPECT_TRUE(root.NameIs(u"doc"));
    EXPECT_EQ(LoadDocRecords(doc.get(), u"", root), 0);
    EXPECT_EQ(LoadDocRecords(doc.get(), u"<record>", root), 0);
    // The handle was set by the first load, so a failed load has to reset it.
    EXPECT_TRUE(root.isNull());
}

TEST(XmlTextRoutines, FieldsOfXMLFiles)
{
    ScratchDir dir;
    const QString path = dir.filePath(u"f.xml"_s);
    // In windows-1250 the byte E8 is č, so the value comes out right only if the declared encoding
    // is followed.
    writeFile(path, "<?xml version=\"1.0\" encoding=\"windows-1250\"?><cfg "
                    "v=\"2\"><db><host>h\xE8</host></db></cfg>");
    QString out = u"none"_s;
    EXPECT_TRUE(ReadXMLFileField(path, u"cfg\\db\\host", out));
    EXPECT_EQ(out, u"hč"_s);
    // An element with children gives its inner markup, while host above gave plain text. Paths
    // start with the root's own name, and "^" before a name picks an attribute.
    EXPECT_TRUE(ReadXMLFileField(path, u"cfg\\db", out));
    EXPECT_EQ(out, u"<host>hč</host>"_s);
    EXPECT_TRUE(ReadXMLFileField(path, u"cfg\\^v", out));
    EXPECT_EQ(out, u"2"_s);
    // Set again so that the last check can show that none of the three failed reads touched the
    // output.
    out = u"none"_s;
    EXPECT_FALSE(ReadXMLFileField(path, u"other\\db", out));
    EXPECT_FALSE(ReadXMLFileField(dir.filePath(u"missing.xml"_s), u"cfg", out));
    const QString bad = dir.filePath(u"bad.xml"_s);
    writeFile(bad, "<cfg>");
    EXPECT_FALSE(ReadXMLFileField(bad, u"cfg", out));
    EXPECT_EQ(out, u"none"_s);
}

TEST(XmlTextRoutines, InnerXMLOrPlainText)
{
    struct Case
    {
        const char16_t *text;
        const char16_t *out;
    };
    // A bare ampersand does not parse, yet the outer tags are still taken off and the content is
    // kept as written. Blank text comes back unchanged, and a declaration in front is dropped with
    // the outer tags.
    const Case cases[] = {
        {u"<a>x<b/></a>", u"x<b/>"},
        {u"<?xml version=\"1.0\"?><a><b>1</b></a>", u"<b>1</b>"},
        {u"<a>x & y</a>", u"x & y"},
        {u"<a><b>x & y</b></a>", u"<b>x & y</b>"},
        {u"  ", u"  "},
        {u"<a/>", u""},
    };
    for (const Case &c : cases) {
        QString out;
        InnerXMLOrText(QString::fromUtf16(c.text), out);
        EXPECT_EQ(out, QString::fromUtf16(c.out)) << QString::fromUtf16(c.text).toStdString();
    }
}

} // namespace
