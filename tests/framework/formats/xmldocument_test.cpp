/*
 * Checks the XML document classes from loading through editing to saving, mostly against xmllint
 * as a second opinion. Tables of sources go through LoadFromXML or LoadFromBytes, and the tests
 * compare what is accepted, the error text and the tree. Many then save, load the output into a
 * second document and save again, since equal bytes from both saves show that nothing was lost or
 * reinterpreted. Editing tests expect a refused change to log code 602 and leave the document as
 * it was. Others cover encodings, byte-order marks, extracted nodes, name lookups and a source
 * above 4 MiB.
 */
#include "framework/formats/xmldocument.h"

#include "framework/formats/xmlwriter.h"
#include "framework/text/encodings.h"
#include "support/loggedcodes.h"
#include "support/qtprinters.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"
#include "support/xmllint.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Our parser and xmllint agree on what is well-formed, including what pugixml alone lets
// through.
TEST(XmlDocument, AcceptsWhatXmllintAccepts)
{
    struct Case
    {
        const char *xml;
        bool wellFormed;
    };
    // The declaration rows fix its grammar: version first, then encoding, then standalone, with no
    // other item. The version is "1." and digits, so "1.10" passes while "1", "1.0a" and "2.0"
    // fail. An encoding name starts with a letter, and standalone takes yes or no. In text "]]" is
    // fine, but "]]>" is not.
    const Case cases[] = {
        {"<a/>", true},
        {"<?xml version=\"1.0\"?>\n<!-- c --><a x='1'>t&amp;&#x41;&#65;<![CDATA[<]]]]></a>", true},
        {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", true},
        {"<a>]]</a>", true},
        {"<a>x &gt; y</a>", true},
        {"", false},
        {"abc", false},
        {"<a>", false},
        {"<a></b>", false},
        {"<a>&</a>", false},
        {"<a>&nbsp;</a>", false},
        {"<a>&#;</a>", false},
        {"<a>&#0;</a>", false},
        {"<a x='&#x110000;'/>", false},
        {"<a x='<'/>", false},
        {"<a x='&'/>", false},
        {"<a/><b/>", false},
        {"<a/>text", false},
        {"text<a/>", false},
        {"<a><!-- x -- y --></a>", false},
        {"<a>]]></a>", false},
        {"<?xml version=\"1.0\"?>", false},
        {"<?xml vers\xEF\xBB\xBF=\"1.0\" encoding=\"windows-1250\"?><a/>", false},
        {"<?xml version=\"1.0\" other=\"x\"?><a/>", false},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><a/>", true},
        {"<?xml version='1.10'?><a/>", true},
        {"<?xml version=\"\xF8.0\" encoding=\"windows-1250\"?><a/>", false},
        {"<?xml version=\"2.0\"?><a/>", false},
        {"<?xml version=\"1.0a\"?><a/>", false},
        {"<?xml version=\"1\"?><a/>", false},
        {"<?xml?><a/>", false},
        {"<?xml encoding=\"UTF-8\" version=\"1.0\"?><a/>", false},
        {"<?xml version=\"1.0\" standalone=\"no\" encoding=\"UTF-8\"?><a/>", false},
        {"<?xml version=\"1.0\" standalone=\"maybe\"?><a/>", false},
        {"<?xml version=\"1.0\" encoding=\"1x\"?><a/>", false},
    };
    for (const Case &c : cases) {
        TALXMLDocument doc;
        const QByteArray xml(c.xml);
        // The parser gets the text decoded from UTF-8 while xmllint gets the raw bytes. A row with
        // a byte such as 0xF8 therefore reaches the two in different forms, yet both must refuse
        // it.
        EXPECT_EQ(doc.LoadFromXML(QString::fromUtf8(xml)), c.wellFormed) << c.xml;
        EXPECT_EQ(xmllintAccepts(xml), c.wellFormed) << c.xml;
        // A failed load leaves the document inactive with an error text, and a good one leaves it
        // active with none.
        EXPECT_EQ(doc.Active(), c.wellFormed) << c.xml;
        EXPECT_EQ(doc.LastError().isEmpty(), c.wellFormed) << c.xml;
    }
}

TEST(XmlDocument, ParseErrorNamesLineAndColumn)
{
    TALXMLDocument doc;
    EXPECT_FALSE(doc.LoadFromXML(u"<a>\n  <b>&</b>\n</a>"));
    // Both counts start at 1. On the second line two spaces and "<b>" take columns 1 to 5, so the
    // bare ampersand stands in column 6.
    EXPECT_TRUE(doc.LastError().contains(u"line 2, column 6"_s)) << doc.LastError().toStdString();
    EXPECT_TRUE(doc.DocumentElement().isNull());
}

TEST(XmlDocument, WhiteSpaceTextKeptOnlyWhenAsked)
{
    const QString xml = u"<a>\n <b> x </b>\n</a>"_s;
    TALXMLDocument doc;
    ASSERT_TRUE(doc.LoadFromXML(xml));
    // The two line-break texts around <b> are dropped, which leaves one child. The blanks in " x "
    // stay, because that text is not white space alone.
    EXPECT_EQ(doc.DocumentElement().ChildCount(), 1);
    EXPECT_EQ(doc.DocumentElement().FirstChild().Text(), u" x "_s);
    // Loading again into the same document replaces its tree. The three children are now the text
    // before <b>, <b> itself and the text after it.
    ASSERT_TRUE(doc.LoadFromXML(xml, xloPreserveWhiteSpace));
    EXPECT_EQ(doc.DocumentElement().ChildCount(), 3);
    EXPECT_EQ(doc.SaveToXML(), xml);
}

// A file declared in Windows-1250 is read through that code page and written back in it;
// characters the code page lacks become references. xmllint reads both files alike.
TEST(XmlDocument, Windows1250FileRoundTrip)
{
    ScratchDir dir;
    const QString in = dir.filePath(u"in.xml"_s);
    const QString out = dir.filePath(u"out.xml"_s);
    // "Žluťoučký kůň" in Windows-1250 bytes.
    const QByteArray bytes = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n"
                             "<a v=\"\x8Elu\x9Dou\xE8k\xFD\">k\xF9\xF2</a>";
    writeFile(in, bytes);
    TALXMLDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(in)) << doc.LastError().toStdString();
    const TALXMLNode root = doc.DocumentElement();
    EXPECT_EQ(root.Attribute(u"v"), u"Žluťoučký"_s);
    EXPECT_EQ(root.Text(), u"kůň"_s);
    EXPECT_EQ(doc.DeclaredEncoding(), u"windows-1250"_s);

    ASSERT_TRUE(doc.SaveToFile(out));
    // The whole file comes back byte for byte. This includes the CR LF after the declaration,
    // which the writer puts there itself.
    EXPECT_EQ(readFile(out), bytes);

    root.SetText(u"kůň → ж"_s);
    ASSERT_TRUE(doc.SaveToFile(out));
    const QByteArray saved = readFile(out);
    // The arrow is U+2192, decimal 8594, and the Cyrillic letter is U+0436, decimal 1078.
    // Windows-1250 has neither, so both are written as references, while the Czech letters stay
    // single bytes.
    EXPECT_TRUE(saved.endsWith("k\xF9\xF2 &#8594; &#1078;</a>")) << saved.toStdString();
    QString message;
    EXPECT_TRUE(xmllintAccepts(saved, &message)) << message.toStdString();
    // Canonical XML is UTF-8, with references resolved and the declaration gone, so the expected
    // text shows the characters themselves.
    EXPECT_EQ(xmllintC14N(saved), "<a v=\"Žluťoučký\">kůň → ж</a>");
}

// Bytes that are no UTF-8 and name no other encoding are 8-bit ANSI text, not lost characters.
TEST(XmlDocument, UndeclaredAnsiBytes)
{
    TALXMLDocument doc;
    // The byte 0xF9 cannot occur in UTF-8, so the source is read as 8-bit text. With no encoding
    // declared it is saved as UTF-8, where each of the two letters takes two bytes.
    ASSERT_TRUE(doc.LoadFromBytes("<a>k\xF9\xF2</a>"));
    EXPECT_EQ(doc.DocumentElement().Text(), u"kůň"_s);
    EXPECT_EQ(doc.SaveToBytes(), "<a>k\xC5\xAF\xC5\x88</a>");
    // Valid UTF-8 that really holds U+FFFD. A reader that took this character as a sign of failed
    // decoding would fall back to ANSI and garble the letters after it.
    ASSERT_TRUE(doc.LoadFromBytes("<a>\xEF\xBF\xBD k\xC5\xAF\xC5\x88</a>"));
    EXPECT_EQ(doc.DocumentElement().Text(), u"\uFFFD kůň"_s);
}

TEST(XmlDocument, ByteOrderMarksAndUtf16)
{
    const QString text = u"<a>Ž€</a>"_s;
    struct Case
    {
        const TEncoding *encoding;
        bool withMark;
    };
    // The last row has no mark, so the reader must recognise UTF-16 from the bytes of the markup.
    const Case cases[] = {{TEncoding::UTF8(), true},
                          {TEncoding::Unicode(), true},
                          {TEncoding::BigEndianUnicode(), true},
                          {TEncoding::Unicode(), false}};
    for (const Case &c : cases) {
        QByteArray bytes = c.encoding->GetBytes(text);
        if (c.withMark)
            bytes.prepend(c.encoding->GetPreamble());
        TALXMLDocument doc;
        ASSERT_TRUE(doc.LoadFromBytes(bytes)) << c.encoding->CodePage();
        EXPECT_EQ(doc.DocumentElement().Text(), u"Ž€"_s) << c.encoding->CodePage();
    }
    // A UTF-8 file with a mark keeps it.
    TALXMLDocument doc;
    // The mark is not part of the tree, so the document has to remember it from loading to saving.
    ASSERT_TRUE(doc.LoadFromBytes("\xEF\xBB\xBF<a/>"));
    EXPECT_EQ(doc.SaveToBytes(), "\xEF\xBB\xBF<a/>");
}

// Only the mark before the document is a byte-order mark. U+FEFF first in a name, a value, a
// text, a comment, a CDATA section or a processing instruction is a character: it reads,
// compares, measures and saves as written. A second mark before the document element is such a
// character too, which is not allowed there, as libxml2 says.
TEST(XmlDocument, LeadingFeffOfAPieceIsACharacter)
{
    const QByteArray mark = "\xEF\xBB\xBF";
    // The children of r are, in order, a text, a comment, a CDATA section, a processing
    // instruction and an element. The sibling steps below rely on this order. XML allows U+FEFF at
    // the start of a name, so the last element is legal.
    const QByteArray body = "<r a=\"" + mark + "x\" b=\"&#xFEFF;y\">" + mark + "t<!--" + mark +
                            "c--><![CDATA[" + mark + "d]]><?p " + mark + "e?><" + mark + "n/></r>";
    const QString f = u"\uFEFF"_s;
    // The same document in UTF-16 with its mark, to show that a source in another encoding is
    // treated no differently once decoded.
    const QByteArray utf16 = TEncoding::Unicode()->GetPreamble() +
                             TEncoding::Unicode()->GetBytes(QString::fromUtf8(body));
    for (const QByteArray &xml : {body, mark + body, utf16}) {
        SCOPED_TRACE(xml.toStdString());
        TALXMLDocument doc;
        ASSERT_TRUE(doc.LoadFromBytes(xml)) << doc.LastError().toStdString();
        const TALXMLNode root = doc.DocumentElement();
        ASSERT_EQ(root.NodeName(), u"r"_s);
        const TALXMLNode comment = root.FirstChild().NextSibling();
        // Attribute b gets its U+FEFF from a character reference, the other pieces from the
        // character itself. The last pair covers the text of an element: it joins the text and the
        // CDATA section and skips the comment and the processing instruction.
        const std::pair<TALXMLNode, QString> pieces[] = {
            {root.FindAttributeNode(u"a"), f + u"x"_s},
            {root.FindAttributeNode(u"b"), f + u"y"_s},
            {root.FirstChild(), f + u"t"_s},
            {comment, f + u"c"_s},
            {comment.NextSibling(), f + u"d"_s},
            {comment.NextSibling().NextSibling(), f + u"e"_s},
            {root, f + u"t"_s + f + u"d"_s},
        };
        for (const auto &[node, text] : pieces) {
            EXPECT_EQ(node.Text(), text);
            EXPECT_TRUE(node.TextEquals(text));
            // The expected text without its first character must not match, or a comparison that
            // skips U+FEFF would go unnoticed.
            EXPECT_FALSE(node.TextEquals(text.sliced(1)));
            EXPECT_EQ(node.TextLength(), text.size());
        }
        EXPECT_EQ(root.LastChild().NodeName(), f + u"n"_s);
        EXPECT_TRUE(XMLNodeChildrenToText(root).startsWith(f + u"t<!--"_s));

        const QByteArray saved = doc.SaveToBytes();
        // In XPath the string value of an element leaves out comments, so the comment is asked for
        // separately and comes last in the expected text.
        EXPECT_EQ(xmllintXPath(saved, u"concat(/r/@a, /r/@b, /r, /r/comment())"_s),
                  (f + u"x"_s + f + u"y"_s + f + u"t"_s + f + u"d"_s + f + u"c"_s).toUtf8());
        TALXMLDocument again;
        ASSERT_TRUE(again.LoadFromBytes(saved));
        EXPECT_EQ(again.SaveToXML(), doc.SaveToXML());
        EXPECT_EQ(again.DocumentElement().FindAttributeNode(u"a").Text(), f + u"x"_s);
    }
    // The length is given in the second row because its UTF-16 bytes contain zeros, at which a
    // plain literal would end: two marks of 2 bytes and four characters of 2 bytes make 12.
    const QByteArray twoMarks[] = {mark + mark + "<r/>",
                                   QByteArray("\xFF\xFE\xFF\xFE<\0r\0/\0>\0", 12)};
    for (const QByteArray &xml : twoMarks) {
        TALXMLDocument doc;
        EXPECT_FALSE(doc.LoadFromBytes(xml)) << xml.toStdString();
        EXPECT_FALSE(xmllintAccepts(xml));
    }
    TALXMLDocument doc;
    // Text that is already Unicode follows the same rule: one leading U+FEFF counts as the mark,
    // and a second one is a character that may not stand there.
    EXPECT_TRUE(doc.LoadFromXML(f + u"<r/>"_s));
    EXPECT_FALSE(doc.LoadFromXML(f + f + u"<r/>"_s));
}

// The own writer keeps content exactly: what xmllint reads from its output equals what it
// reads from the source.
TEST(XmlDocument, OwnWriterKeepsCanonicalContent)
{
    // The source gathers what a writer can easily spoil: both kinds of quotes, references to TAB,
    // LF and CR, a "]]>" split over two CDATA sections, both forms of an empty element and a
    // character beyond the 16-bit range.
    const QByteArray source = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<!-- head -->\n"
                              "<?style href=\"x\"?>\n"
                              "<root a=\"1 &amp; 2\" b='say \"hi\"' c=\"t&#9;l&#10;c&#13;\">\n"
                              "  <item id=\"1\">mixed <b>bold</b> &lt;tail&gt; &#xD;</item>\n"
                              "  <cdata><![CDATA[x < y & ]]]]><![CDATA[> z]]></cdata>\n"
                              "  <empty/><empty2></empty2>\n"
                              "  <!-- inner -->\n"
                              "  <u>Žluťoučký 𝄞</u>\n"
                              "</root>";
    TALXMLDocument doc;
    // White space has to be kept, as the canonical form includes the line breaks and indents
    // between elements and would differ without them.
    ASSERT_TRUE(doc.LoadFromBytes(source, xloPreserveWhiteSpace)) << doc.LastError().toStdString();
    const QByteArray saved = doc.SaveToBytes();
    QString message;
    ASSERT_TRUE(xmllintAccepts(saved, &message)) << message.toStdString();
    EXPECT_EQ(xmllintC14N(saved), xmllintC14N(source));
    // Two empty results would compare equal, so this makes sure that xmllint did produce a
    // canonical form.
    EXPECT_FALSE(xmllintC14N(source).isEmpty());
}

// Content that cannot be written as it is: "]]>" in CDATA, CR and TAB in values. The output is
// well-formed and reads back with the same values.
TEST(XmlDocument, OwnWriterEscapesWhatWouldBreakTheDocument)
{
    TALXMLDocument doc;
    // A new document needs no load before it is built: its node takes the document element
    // directly.
    const TALXMLNode root = doc.Node().AddChild(u"r");
    root.SetAttribute(u"a", u"x\ty\r\nz\"<&>"_s);
    // Neither part fits into one section: "]]>" would end it, and a bare CR would be read back as
    // LF, while a reference to CR means nothing inside CDATA.
    root.AddChildNode(ntCData, {}, u"a]]>b\rc"_s);
    // Keeps the CDATA content apart from the text added next, so that the loop below knows where
    // to stop.
    root.AddChildNode(ntComment, {}, u"c"_s);
    root.AddChildNode(ntText, {}, u"p\rq\x01r"_s);
    const QByteArray saved = doc.SaveToBytes();
    QString message;
    ASSERT_TRUE(xmllintAccepts(saved, &message)) << message.toStdString() << saved.toStdString();

    TALXMLDocument back;
    ASSERT_TRUE(back.LoadFromBytes(saved)) << back.LastError().toStdString();
    const TALXMLNode r = back.DocumentElement();
    EXPECT_EQ(r.Attribute(u"a"), u"x\ty\r\nz\"<&>"_s);
    TALXMLNode n = r.FirstChild();
    QString cdata;
    // The writer may split the section into several nodes, so neighbouring CDATA and text nodes
    // are joined up to the comment. After the loop n stands on that comment.
    for (; n && (n.NodeType() == ntCData || n.NodeType() == ntText); n = n.NextSibling())
        cdata += n.Text();
    EXPECT_EQ(cdata, u"a]]>b\rc"_s);
    // CR survives while U+0001 is left out, as XML has no way to write it, not even as a
    // reference.
    EXPECT_EQ(n.NextSibling().Text(), u"p\rqr"_s);
}

TEST(XmlDocument, OwnWriterExactBytes)
{
    TALXMLDocument doc;
    ASSERT_TRUE(doc.LoadFromXML(u"<?xml version=\"1.0\"?><!--c--><a x=\"1\"><b/><c>t</c></a>"));
    // The writer adds CR LF between the items at document level but nothing inside the root, where
    // a line break would become part of the content.
    EXPECT_EQ(doc.SaveToXML(),
              u"<?xml version=\"1.0\"?>\r\n<!--c-->\r\n<a x=\"1\"><b/><c>t</c></a>"_s);
    EXPECT_EQ(doc.XML(), doc.SaveToXML());
}

// Extracted nodes stay out of every walk and every output until they are inserted again.
TEST(XmlDocument, ExtractAndInsertNodes)
{
    TALXMLDocument doc;
    ASSERT_TRUE(doc.LoadFromXML(u"<a><b/><c/><d/></a>"));
    const TALXMLNode a = doc.DocumentElement();
    const TALXMLNode c = a.ChildNodes().Item(1);
    ASSERT_TRUE(c.Extract());
    EXPECT_TRUE(c.IsExtracted());
    EXPECT_EQ(doc.SaveToXML(), u"<a><b/><d/></a>"_s);
    // Counting and stepping at document level must not show the extracted node, wherever the tree
    // keeps it meanwhile.
    EXPECT_EQ(doc.Node().ChildCount(), 1);
    EXPECT_TRUE(doc.Node().LastChild() == a);
    EXPECT_TRUE(c.ParentNode().isNull());

    // An extracted node is put back as the same node, not as a copy. Index 0 makes it the first
    // child, although it came out of the middle.
    EXPECT_TRUE(a.InsertNode(c, 0) == c);
    EXPECT_EQ(doc.SaveToXML(), u"<a><c/><b/><d/></a>"_s);
    // The document element can be extracted and a new one added after it.
    ASSERT_TRUE(a.Extract());
    // With its element extracted the document counts as having none. That is why the next line may
    // add another: a second document element is refused otherwise.
    EXPECT_TRUE(doc.DocumentElement().isNull());
    doc.Node().AddChild(u"z");
    EXPECT_EQ(doc.SaveToXML(), u"<z/>"_s);

    // A node of another document is copied.
    TALXMLDocument other;
    ASSERT_TRUE(other.LoadFromXML(u"<o><p q=\"1\">t</p></o>"));
    // With no index the node goes to the end. The source document keeps its own <p>, so the two
    // trees share nothing afterwards.
    const TALXMLNode copy = doc.DocumentElement().InsertNode(other.DocumentElement().FirstChild());
    EXPECT_TRUE(copy.OwnerDocument() == &doc);
    EXPECT_EQ(doc.SaveToXML(), u"<z><p q=\"1\">t</p></z>"_s);
    EXPECT_EQ(other.SaveToXML(), u"<o><p q=\"1\">t</p></o>"_s);
    // A node cannot be moved under itself.
    EXPECT_TRUE(copy.InsertNode(doc.DocumentElement()).isNull());
}

TEST(XmlDocument, NodeNamesTextsAndAttributes)
{
    TALXMLDocument doc;
    // XML tells ID and id apart, so both attributes are legal together. The lookup ignores case
    // and returns the first in document order, the one with 7.
    ASSERT_TRUE(doc.LoadFromXML(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root ID=\"7\" "
                                u"id=\"8\">a<![CDATA[b]]><x/>c</Root>"));
    const TALXMLNode root = doc.DocumentElement();
    EXPECT_TRUE(root.NameIs(u"rOOT"));
    EXPECT_EQ(root.Attribute(u"id"), u"7"_s);
    EXPECT_EQ(root.AttributeCount(), 2);
    EXPECT_FALSE(root.IsTextElement());
    // Text and CDATA are joined across the empty element between them: a, b and c give "abc".
    EXPECT_EQ(root.Text(), u"abc"_s);
    const TALXMLNode decl = doc.Node().FirstChild();
    EXPECT_EQ(decl.NodeType(), ntProcessingInstr);
    EXPECT_EQ(decl.NodeName(), u"xml"_s);
    EXPECT_EQ(decl.Text(), u"version=\"1.0\" encoding=\"UTF-8\""_s);
    // The text of the declaration is kept as separate items, not as a string: the single quotes
    // given here come out as double quotes in the saved text.
    decl.SetText(u"version=\"1.0\" encoding='windows-1250'");
    EXPECT_EQ(doc.DeclaredEncoding(), u"windows-1250"_s);

    // Setting the text of an element replaces all its children, here two texts, a CDATA section
    // and <x/>, and leaves the attributes alone.
    root.SetText(u"new");
    EXPECT_EQ(
        doc.SaveToXML(),
        u"<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<Root ID=\"7\" id=\"8\">new</Root>"_s);
    // Empty text leaves no child at all, and an element without children still counts as a text
    // element.
    root.SetText({});
    EXPECT_FALSE(root.HasChildNodes());
    EXPECT_TRUE(root.IsTextElement());
    root.SetNodeValue(QVariant(2.5));
    EXPECT_EQ(root.Text(), u"2.5"_s);
    EXPECT_TRUE(root.SetNodeName(u"R2"));
    // The child is the text node made by SetNodeValue. It has no name that could be changed, so
    // the call fails.
    EXPECT_FALSE(root.FirstChild().SetNodeName(u"x"));
    EXPECT_EQ(root.NodeName(), u"R2"_s);
}

// The named walk visits exactly the children that NameIsUtf8 accepts, in order: case of A to Z
// ignored, a prefix or a longer name no match, other kinds only under their "#" names.
TEST(XmlDocument, NamedChildWalkMatchesNameTest)
{
    TALXMLDocument doc;
    ASSERT_TRUE(doc.LoadFromXML(u"<?xml version=\"1.0\"?><r>t<!--c--><?pi x?><Ab>1</Ab><x/>"
                                u"<ab>2</ab><![CDATA[z]]><abc/><é/><AB/></r>"));
    const TALXMLNode root = doc.DocumentElement();
    // Runs either the named walk or a plain walk filtered by NameIsUtf8 and lists name and text of
    // each hit, so that the two can be compared in content and order.
    const auto visit = [](const TALXMLNode &parent, QByteArrayView name, bool named) {
        QStringList seen;
        if (named) {
            for (TALXMLNode n = parent.FirstChildNamedUtf8(name); n;
                 n = n.NextSiblingNamedUtf8(name))
                seen << n.NodeName() + u':' + n.Text();
        } else {
            for (TALXMLNode n = parent.FirstChild(); n; n = n.NextSibling())
                if (n.NameIsUtf8(name))
                    seen << n.NodeName() + u':' + n.Text();
        }
        return seen;
    };
    // The counts keep the comparison from passing when both walks are wrong in the same way. "ab"
    // has three hits, Ab, ab and AB, whereas "a" and "abcd" have none, being shorter or longer
    // than the names present.
    const struct Case
    {
        const char *name;
        int count;
    } cases[] = {
        {"ab", 3}, {"AB", 3}, {"a", 0},     {"abc", 1},      {"abcd", 0},           {"PI", 1},
        {"x", 1},  {"é", 1},  {"#text", 1}, {"#comment", 1}, {"#cdata-section", 1}, {"", 0}};
    for (const Case &c : cases) {
        const QStringList named = visit(root, c.name, true);
        EXPECT_EQ(named, visit(root, c.name, false)) << c.name;
        EXPECT_EQ(named.size(), c.count) << c.name;
    }
    EXPECT_EQ(visit(root, "ab", true).value(1), u"ab:2"_s);
    EXPECT_EQ(visit(doc.Node(), "xml", true), visit(doc.Node(), "xml", false));
    EXPECT_EQ(visit(doc.Node(), "R", true).size(), 1);
    // A missing attribute gives a null node, and walking from that gives null again, so callers
    // may chain the calls without a test between them.
    EXPECT_TRUE(root.FindAttributeNode(u"none").FirstChildNamedUtf8("ab").isNull());
}

// The children's names read once answer as the named walk does, or decline; read again after
// a reset, they follow children that changed.
TEST(XmlDocument, ChildNamesFindTheFirstChildAsTheWalk)
{
    TALXMLDocument doc;
    ASSERT_TRUE(doc.LoadFromXML(u"<r>t<!--c--><?pi x?><Ab>1</Ab><x/><ab>2</ab><abc/><é/></r>"));
    const TALXMLNode root = doc.DocumentElement();
    TALXMLChildNames names;
    // The names "a", "abcd" and "y" match no child. For them Find still returns true and gives a
    // null child, which means that the answer is known and is none.
    const char *answered[] = {"ab", "AB", "a", "abc", "abcd", "PI", "x", "X", "y"};
    for (const char *name : answered) {
        TALXMLNode child;
        ASSERT_TRUE(names.Find(root, QString::fromUtf8(name), child)) << name;
        EXPECT_EQ(child.PugiNode(), root.FirstChildNamedUtf8(name).PugiNode()) << name;
    }
    // A false result means that the names cannot tell and the caller must use the walk. It happens
    // for a name beyond ASCII, a "#" name and an empty one, even where such a child exists.
    const QString declined[] = {u"é"_s, u"#text"_s, u""_s};
    for (const QString &name : declined) {
        TALXMLNode child;
        EXPECT_FALSE(names.Find(root, name, child)) << name.toStdString();
    }
    TALXMLNode child;
    // Asked about another parent, the names must not answer from those read for root: <x> has no
    // children, so the result is a null child.
    ASSERT_TRUE(names.Find(root.FirstChildNamedUtf8("x"), u"ab", child));
    EXPECT_TRUE(child.isNull());

    ASSERT_TRUE(names.Find(root, u"ab", child));
    EXPECT_EQ(child.Text(), u"1"_s);
    // The child is removed through the pugixml node, so the names read before still point to it.
    // Reset has to come before the next Find, which then reaches the second match.
    root.PugiNode().remove_child(child.PugiNode());
    names.Reset();
    ASSERT_TRUE(names.Find(root, u"ab", child));
    EXPECT_EQ(child.Text(), u"2"_s);
}

TEST(XmlDocument, NiceDocumentSavesWithItsSettings)
{
    ScratchDir dir;
    TALXMLDocumentQZ doc;
    ASSERT_TRUE(doc.LoadFromXML(u"<a><b><c/></b></a>"));
    doc.AlXMLNodeQZFlags = alnfNiceFormat;
    doc.NicePrefix = u"\t"_s;
    // The prefix is repeated once for each level, so <c/> at depth two gets two tabs. The lines
    // end in CR LF, with none after the last.
    EXPECT_EQ(doc.XML(), u"<a>\r\n\t<b>\r\n\t\t<c/>\r\n\t</b>\r\n</a>"_s);
    const QString path = dir.filePath(u"n.xml"_s);
    ASSERT_TRUE(doc.SaveToFile(path));
    EXPECT_EQ(readFile(path), "<a>\r\n\t<b>\r\n\t\t<c/>\r\n\t</b>\r\n</a>");
    // A star is accepted as the tag list but reads back as an empty one.
    doc.SetNoNiceFromTags(u"*");
    EXPECT_TRUE(doc.NoNiceFromTags().isEmpty());
}

// Bytes that are no UTF-8 never reach the tree: with a byte-order mark (or a text that is
// already Unicode) the load fails; without one the bytes are ANSI text. Overlong forms of
// markup characters must not come out of the writer as markup.
TEST(XmlDocument, BytesThatAreNotUtf8)
{
    struct Case
    {
        QByteArray bytes;
    };
    // An overlong form spells a character in more bytes than it needs: 0xC0 0xBC carries the bits
    // of 0x3C, which is "<". The sequence 0xED 0xA0 0x80 would be U+D800, and 0xF4 0x90 0x80 0x80
    // would be U+110000, one past the last code point. The rows also place bad bytes in a comment,
    // CDATA, a processing instruction and a name.
    const Case cases[] = {
        {"<r>\xC0\xBCx a=\"1\"/\xC0\xBE</r>"}, // overlong "<" and ">"
        {"<r a=\"\xE0\x80\xBC\"/>"},           // overlong in three bytes
        {"<r>\xED\xA0\x80</r>"},               // surrogate
        {"<r>\xF4\x90\x80\x80</r>"},           // beyond U+10FFFF
        {"<r>\xC4</r>"},                       // cut sequence
        {"<r><!-- \xC0\xBC --></r>"},
        {"<r><![CDATA[\xC0\xBC]]></r>"},
        {"<?pi \xC0\xBC?><r/>"},
        {"<r\xC0\xBC/>"},
    };
    for (const Case &c : cases) {
        TALXMLDocument doc;
        // The mark fixes the encoding as UTF-8, so there is no way back to ANSI and the load has
        // to fail.
        EXPECT_FALSE(doc.LoadFromBytes("\xEF\xBB\xBF" + c.bytes)) << c.bytes.toHex().toStdString();
        EXPECT_FALSE(doc.LastError().isEmpty());
        EXPECT_FALSE(doc.Active());
        // Without a mark a row may load as ANSI or be refused, and both are accepted. Only what
        // loads is checked further.
        if (!doc.LoadFromBytes(c.bytes))
            continue;
        // Read as ANSI: whatever it holds, it writes back as the same tree and no new element.
        const QByteArray saved = doc.SaveToBytes();
        // In the first row the text between the overlong brackets is x with an attribute. Were the
        // brackets turned into real ones, the output would contain a new element x.
        EXPECT_FALSE(saved.contains("<x")) << saved.toStdString();
        TALXMLDocument again;
        ASSERT_TRUE(again.LoadFromBytes(saved)) << saved.toStdString();
        EXPECT_EQ(again.SaveToBytes(), saved);
    }
}

// Characters XML does not allow make the text ill-formed, whatever its form.
TEST(XmlDocument, CharactersXmlDoesNotAllow)
{
    // Below the space XML allows only TAB, LF and CR, and U+FFFE is excluded as well. The rows try
    // this in text, an attribute, a comment and CDATA.
    const QString cases[] = {u"<r>\u0001</r>"_s, u"<r a=\"\u001F\"/>"_s, u"<r>\uFFFE</r>"_s,
                             u"<!--\u0008--><r/>"_s, u"<r><![CDATA[\u000B]]></r>"_s};
    for (const QString &xml : cases) {
        TALXMLDocument doc;
        EXPECT_FALSE(doc.LoadFromXML(xml)) << xml.toStdString();
        EXPECT_FALSE(xmllintAccepts(xml.toUtf8())) << xml.toStdString();
    }
}

// The document type is read one way by the check, the parser and the writer, as xmllint
// reads it; what loads saves as a text that loads again to the same tree.
TEST(XmlDocument, DocumentTypes)
{
    struct Case
    {
        const char *xml;
        bool wellFormed;
    };
    // What ends the document type depends on where a ">" stands. Inside quotes, a comment or a
    // processing instruction it is plain text, as in "a>b.dtd" or 's]>'. Bare in the brackets it
    // is an error. There may be one document type, before the document element, and it needs a
    // name.
    const Case cases[] = {
        {"<!DOCTYPE[>]><r/>", false},
        {"<!DOCTYPE r [>]><r/>", false},
        {"<!DOCTYPE r [<!ELEMENT r <x>>]><r/>", false},
        {"<!DOCTYPE><r/>", false},
        {"<!DOCTYPE r><!DOCTYPE r><r/>", false},
        {"<r><!DOCTYPE r></r>", false},
        {"<!FOO r><r/>", false},
        {"<!DOCTYPE r>\n<r/>", true},
        {"<!DOCTYPE r SYSTEM \"a>b.dtd\"><r/>", true},
        {"<!DOCTYPE r PUBLIC \"-//p//EN\" 's]>'><r/>", true},
        {"<!DOCTYPE r [<!ELEMENT r (#PCDATA)><!ATTLIST r a CDATA \"x>]y\">]><r/>", true},
        {"<!DOCTYPE r [ <!-- > ] --> <?p > ?> ]><r/>", true},
        {"<!DOCTYPE r [<!ENTITY e 'x>]y'>]><r>&e;</r>", true},
    };
    for (const Case &c : cases) {
        const QByteArray xml(c.xml);
        TALXMLDocument doc;
        EXPECT_EQ(doc.LoadFromBytes(xml), c.wellFormed) << c.xml;
        EXPECT_EQ(xmllintAccepts(xml), c.wellFormed) << c.xml;
        if (!c.wellFormed)
            continue;
        const QByteArray saved = doc.SaveToBytes();
        // Without this check a writer that silently left the document type out would pass the
        // comparison below.
        EXPECT_TRUE(saved.contains("<!DOCTYPE r")) << saved.toStdString();
        TALXMLDocument again;
        ASSERT_TRUE(again.LoadFromBytes(saved)) << saved.toStdString();
        EXPECT_EQ(again.SaveToBytes(), saved);
    }
}

// A document type given a text that is none is left out by the writer.
TEST(XmlDocument, WriterLeavesOutBrokenDocumentType)
{
    TALXMLDocument doc;
    ASSERT_TRUE(doc.LoadFromXML(u"<!DOCTYPE r><r/>"));
    const TALXMLNode doctype = doc.Node().FirstChild();
    ASSERT_EQ(doctype.NodeType(), ntDocType);
    // Setting the text does not check it; the decision falls when the document is written. The
    // element after it still comes out.
    doctype.SetText(u"[>]"_s);
    EXPECT_EQ(doc.SaveToXML(), u"<r/>"_s);
}

// Loaded, saved and loaded again: the same tree.
TEST(XmlDocument, SavedDocumentsLoadToTheSameTree)
{
    // The rows mix references to TAB, LF and CR in an attribute, "]]>" split over two sections, an
    // entity that stays a reference and declared code pages. The near-declarations named xmlv are
    // ordinary processing instructions, so the encoding in them has no effect.
    const QByteArray cases[] = {
        "\xEF\xBB\xBF<r>\xC4\x8D &lt;x a=\"1\"/&gt;</r>",
        "<r a=\"&#9;&#10;&#13;&lt;&amp;\">&#13;\r\n]]&gt;<![CDATA[]]]]><![CDATA[>]]></r>",
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e 'x'>]><!--c--><?p "
        "d?><r>&e;\xF0\x9F\x98\x80</r>",
        "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<r a=\"\xE8\"><x>t&#x20AC;</x>"
        "<!-- \xC8 --><![CDATA[\xC8raw>]]><?pi \xC8?></r>",
        // Not a declaration: the bytes are not read as Windows-1250 for it.
        "<?xmlv ersion=\"1.1\" encoding=\"windows-1250\"?>\n<r a=\"1\" b='1'><x>t&amp;&lt;&#x72AC;"
        "</x><!-- \xA3 --><![CDATA[\xED\xA0\x80w>]]><?a tdpia?></r>",
        "<?xmlv encoding=\"windows-1250\"?><r>\xC4\x8D</r>",
        // An EBCDIC code page Qt knows: read and written as UTF-8.
        "<?xml version=\"1.0\" encoding=\"windows-1140\"?>\n<r ><!-- c --><![CDATA[<* c "
        "--><![CDATA["
        "A[<aw>]]>><![CDATA[<raw>]]>,?pi d\xD7ta?></r>",
    };
    for (const QByteArray &xml : cases) {
        TALXMLDocument doc;
        ASSERT_TRUE(doc.LoadFromBytes(xml)) << xml.toStdString();
        const QByteArray saved = doc.SaveToBytes();
        TALXMLDocument again;
        ASSERT_TRUE(again.LoadFromBytes(saved)) << saved.toStdString();
        EXPECT_EQ(again.SaveToBytes(), saved) << xml.toStdString();
        EXPECT_EQ(again.DocumentElement().Text(), doc.DocumentElement().Text());
        // SaveToBytes can depend on the declared encoding, so the Unicode text is compared as
        // well.
        EXPECT_EQ(again.SaveToXML(), doc.SaveToXML());
    }
}

// A version that is not "1." and digits was read in the declared code page and written back
// as something that did not load to the same tree.
TEST(XmlDocument, DeclarationVersionIsOneDotDigits)
{
    // The byte 0xF8 is U+0159 in Windows-1250, the same letter that the loop further down puts
    // into a version through the node call.
    const QByteArray fuzzed = "<?xml version=\"\xF8.0\" encoding=\"windows-1250\"?>\n"
                              "<r a=\"1\" b='2'><x>t&amp;&lt;&#x20AC;</x><!-- c -->"
                              "<![CDATA[<raw>]]><?pi data?></r>";
    for (const QByteArray &xml : {fuzzed, QByteArray("<?xml version=\"1.\"?><a/>")}) {
        TALXMLDocument doc;
        EXPECT_FALSE(doc.LoadFromBytes(xml)) << xml.toStdString();
        EXPECT_FALSE(doc.LastError().isEmpty());
        EXPECT_FALSE(doc.LoadFromXML(QString::fromLatin1(xml)));
    }
    TALXMLDocument doc;
    ASSERT_TRUE(doc.LoadFromXML(u"<r/>"_s));
    // The same rule holds when the declaration is added by code. The empty text fails too, since a
    // declaration must have a version.
    for (const QString &text : {u"version=\"\u0159.0\""_s, u"version=\"1.\""_s, u""_s}) {
        // Created inside the loop, so the list below holds the code logged for this one text.
        LoggedCodes log;
        EXPECT_TRUE(doc.Node().AddChildNode(ntProcessingInstr, u"xml", text, 0).isNull())
            << text.toStdString();
        EXPECT_EQ(log.codes, QList<int32_t>{602});
    }
    EXPECT_EQ(doc.SaveToXML(), u"<r/>"_s);
}

// Comparing and measuring a text read it as Text() does.
TEST(XmlDocument, TextComparedAndMeasuredInPlace)
{
    TALXMLDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(
        "<?xml version=\"1.0\"?><r "
        "a=\"\xEF\xBB\xBFk\xC5\xAF\xC5\x88\">x<b/>y\xF0\x9F\x98\x80<![CDATA[z]]></r>"));
    const TALXMLNode root = doc.DocumentElement();
    // One node for each way a text is built: joined from children, an attribute value, a plain
    // text, an element with none, the declaration items and the document itself.
    const TALXMLNode nodes[] = {root,
                                root.FindAttributeNode(u"a"),
                                root.FirstChild(),
                                root.FirstChild().NextSibling(),
                                doc.Node().FirstChild(),
                                doc.Node()};
    for (const TALXMLNode &n : nodes) {
        const QString text = n.Text();
        EXPECT_TRUE(n.TextEquals(text)) << text.toStdString();
        EXPECT_EQ(n.TextLength(), text.size()) << text.toStdString();
        // Texts that are one character longer, one shorter or different only at the end must fail.
        // This catches a comparison that stops early or ignores the rest.
        EXPECT_FALSE(n.TextEquals(text + u'x'));
        if (!text.isEmpty()) {
            EXPECT_FALSE(n.TextEquals(text.chopped(1)));
            QString other = text;
            other[other.size() - 1] = u'#';
            EXPECT_FALSE(n.TextEquals(other));
        }
    }
    // Lengths count UTF-16 units, so the emoji counts as 2 and this text of four characters has
    // length 5.
    EXPECT_EQ(root.Text(), u"xy\U0001F600z"_s);
}

// Texts of every length up to a few blocks, with one character of each UTF-8 length at every
// position, measure as the texts they build.
TEST(XmlDocument, TextMeasuredAtEveryLengthAndPosition)
{
    // In UTF-8 these take 2, 3, 4 and 3 bytes, but in UTF-16 one unit each, except the emoji with
    // 2. Counting bytes or code points would thus give wrong lengths.
    const QString wide[] = {u"\u00E9"_s, u"\u20AC"_s, u"\U0001F600"_s, u"\uFEFF"_s};
    for (int length = 0; length < 40; ++length) {
        for (const QString &c : wide) {
            // The wide character moves from the first place to the last, so it meets every offset
            // at which a scan in blocks could cut it. Over all lengths this makes 820 texts for
            // each character.
            for (int at = 0; at <= length; ++at) {
                const QString text = QString(at, u'a') + c + QString(length - at, u'b');
                TALXMLDocument doc;
                ASSERT_TRUE(doc.LoadFromXML(u"<r a=\""_s + text + u"\">"_s + text + u"</r>"_s));
                const TALXMLNode root = doc.DocumentElement();
                for (const TALXMLNode &n : {root.FindAttributeNode(u"a"), root.FirstChild(), root})
                    EXPECT_EQ(n.TextLength(), n.Text().size()) << text.toStdString();
            }
        }
    }
}

// A byte that is not allowed is found wherever it stands in a long run of plain text, and
// the error names its column.
TEST(XmlDocument, BadByteFoundAtEveryPosition)
{
    struct Case
    {
        QByteArray before, after;
    };
    // Each pair puts the run into another construct: text, attribute value, comment, CDATA,
    // processing instruction, end tag name and attribute name.
    const Case places[] = {{"<r>", "</r>"},        {"<r a=\"", "\"/>"},
                           {"<r><!--", "--></r>"}, {"<r><![CDATA[", "]]></r>"},
                           {"<?pi ", "?><r/>"},    {"<r></r", "></r>"},
                           {"<r x", "=\"1\"/>"}};
    // A control character, an overlong form, a surrogate, U+FFFE and a lead byte whose next byte
    // does not continue it.
    const QByteArray bad[] = {"\x01", "\xC0\xBC", "\xED\xA0\x80", "\xEF\xBF\xBE", "\xC4"};
    for (const Case &place : places) {
        for (const QByteArray &b : bad) {
            for (int at = 0; at < 40; ++at) {
                const QByteArray xml =
                    place.before + QByteArray(at, 'a') + b + "aaaa" + place.after;
                TALXMLDocument doc;
                EXPECT_FALSE(doc.LoadFromBytes("\xEF\xBB\xBF" + xml)) << xml.toStdString();
                // The column is that of the first bad byte, counted from 1 and without the
                // byte-order mark. After "<r>" with no plain letters before it that is 3 + 0 + 1 =
                // 4.
                const QString column = u"column %1)"_s.arg(place.before.size() + at + 1);
                EXPECT_TRUE(doc.LastError().endsWith(column))
                    << xml.toStdString() << " " << doc.LastError().toStdString();
            }
        }
    }
}

// Saved, the document loads again, xmllint agrees, and saving that gives the same text.
void expectLoadsAgain(TALXMLDocument &doc, const char *what)
{
    const QByteArray saved = doc.SaveToBytes();
    QString message;
    EXPECT_TRUE(xmllintAccepts(saved, &message)) << what << message.toStdString();
    TALXMLDocument again;
    // A failed assertion leaves only this helper, so the calling test goes on with its next row.
    ASSERT_TRUE(again.LoadFromBytes(saved)) << what << saved.toStdString();
    EXPECT_EQ(again.SaveToBytes(), saved) << what;
}

// Names that are no XML names, and comment and processing-instruction texts that no writing
// keeps, are refused with the node error; the document stays as it was and still loads again.
TEST(XmlDocument, RefusesWhatWouldNotLoadAgain)
{
    using Edit = std::function<bool(TALXMLDocument &, const TALXMLNode &)>;
    // Builds an edit that adds a child of the given kind and returns true if the node was
    // accepted. The values are captured by copy, because the edit runs long after this call has
    // returned.
    const auto added = [](TALXMLNodeType kind, QString name, QString value) -> Edit {
        return [=](TALXMLDocument &, const TALXMLNode &r) {
            return !r.AddChildNode(kind, name, value).isNull();
        };
    };
    const auto element = [&](QString name) { return added(ntElement, name, {}); };
    struct Case
    {
        const char *what;
        Edit edit;
    };
    // The refused texts would change or break on reading. In a comment, leaving out U+0001 from
    // "a-\x01-b" would bring two hyphens together, and a CR would come back as LF. White space at
    // the start of a processing instruction's text would be lost in the gap after its name.
    const Case cases[] = {
        {"path text as a name", element(u"item|id=5|||2"_s)},
        {"empty name", element({})},
        {"digit first", element(u"1a"_s)},
        {"hyphen first", element(u"-a"_s)},
        {"blank", element(u"a b"_s)},
        {"markup", element(u"a<b"_s)},
        {"multiplication sign", element(u"a\u00D7"_s)},
        {"lone surrogate", element(QString(QChar(0xD800)) + u"a"_s)},
        {"attribute with blank",
         [](TALXMLDocument &, const TALXMLNode &r) {
             return !r.SetAttribute(u"x y", {}).isNull();
         }},
        {"attribute without name",
         [](TALXMLDocument &, const TALXMLNode &r) { return !r.AppendAttribute({}, {}).isNull(); }},
        {"element renamed",
         [](TALXMLDocument &, const TALXMLNode &r) { return r.SetNodeName(u"a/b"); }},
        {"attribute renamed",
         [](TALXMLDocument &, const TALXMLNode &r) {
             return r.FindAttributeNode(u"k").SetNodeName(u"k=1");
         }},
        {"processing instruction renamed to the declaration",
         [](TALXMLDocument &, const TALXMLNode &r) {
             return r.FirstChild().NextSibling().SetNodeName(u"XML");
         }},
        {"comment with two hyphens", added(ntComment, {}, u"a--b"_s)},
        {"comment ending in a hyphen", added(ntComment, {}, u"a-"_s)},
        {"hyphens around a left-out character", added(ntComment, {}, u"a-\x01-b"_s)},
        {"comment with CR", added(ntComment, {}, u"a\rb"_s)},
        {"processing instruction text after white space",
         added(ntProcessingInstr, u"p"_s, u"\n a"_s)},
        {"processing instruction text with CR", added(ntProcessingInstr, u"p"_s, u"a\r"_s)},
        {"comment text set",
         [](TALXMLDocument &, const TALXMLNode &r) { return r.FirstChild().SetText(u"x--"_s); }},
        {"processing instruction end in its text", added(ntProcessingInstr, u"p"_s, u"a?>b"_s)},
        {"reserved processing instruction name", added(ntProcessingInstr, u"Xml"_s, u"a"_s)},
        {"processing instruction without name", added(ntProcessingInstr, {}, u"a"_s)},
        {"processing instruction text set",
         [](TALXMLDocument &, const TALXMLNode &r) {
             return r.FirstChild().NextSibling().SetText(u"?>"_s);
         }},
        {"declaration inside an element", added(ntProcessingInstr, u"xml"_s, u"version=\"1.0\""_s)},
        {"declaration after the element",
         [](TALXMLDocument &d, const TALXMLNode &) {
             // No index is given, so the declaration would land after the element, while it may
             // only stand first.
             return !d.Node().AddChildNode(ntProcessingInstr, u"xml", u"version=\"1.0\"").isNull();
         }},
        {"second document element",
         [](TALXMLDocument &d, const TALXMLNode &) { return !d.Node().AddChild(u"s").isNull(); }},
        {"text beside the document element",
         [](TALXMLDocument &d, const TALXMLNode &) {
             return !d.Node().AddChildNode(ntText, {}, u"t").isNull();
         }},
        {"declaration with another item",
         [](TALXMLDocument &d, const TALXMLNode &) {
             // Index 0 is the right place for a declaration, so the refusal is due to its content
             // alone.
             return !d.Node()
                         .AddChildNode(ntProcessingInstr, u"xml", u"version=\"1\" a=\"1\"", 0)
                         .isNull();
         }},
        {"declaration with a bad name",
         [](TALXMLDocument &d, const TALXMLNode &) {
             return !d.Node().AddChildNode(ntProcessingInstr, u"xml", u"a<b=\"1\"", 0).isNull();
         }},
    };
    // Several edits reach into this source by position: the comment is the first child, the
    // processing instruction the second, and k is the attribute they rename.
    const QString source = u"<r k=\"v\"><!--c--><?p d?></r>"_s;
    for (const Case &c : cases) {
        TALXMLDocument doc;
        ASSERT_TRUE(doc.LoadFromXML(source));
        LoggedCodes log;
        EXPECT_FALSE(c.edit(doc, doc.DocumentElement())) << c.what;
        // Exactly one error per refused edit: neither silence nor the same failure reported twice.
        EXPECT_EQ(log.codes, QList<int32_t>{602}) << c.what;
        EXPECT_EQ(doc.SaveToXML(), source) << c.what;
    }
}

// What is accepted at the edges of the rules is written so that it loads again; a CDATA
// text holding "]]>" is split into sections that read back as the same text.
TEST(XmlDocument, EditedDocumentsLoadAgain)
{
    struct Case
    {
        const char *what;
        TALXMLNodeType kind;
        QString name;
        QString value;
    };
    // The CR rows matter because a parser turns a bare CR into LF, so the writer has to move it
    // out of the CDATA section. The row "]]>]]>" needs more than one split.
    const Case cases[] = {
        {"letters beyond ASCII", ntElement, u"čá\u00B7x"_s, {}},
        {"name characters", ntElement, u"_:a.-1"_s, {}},
        {"supplementary plane", ntElement, u"\U00010000x"_s, {}},
        {"colon only", ntElement, u":"_s, {}},
        {"CDATA end inside", ntCData, {}, u"a]]>b"_s},
        {"CDATA ends only", ntCData, {}, u"]]>]]>"_s},
        {"CDATA brackets", ntCData, {}, u"]]]]>>]"_s},
        {"comment with single hyphens", ntComment, {}, u"-a-b"_s},
        {"processing instruction like name", ntProcessingInstr, u"xml-stylesheet"_s, u"a?b>"_s},
        {"characters XML does not allow", ntText, {}, u"\x01a\0b\xFFFE"_s + QChar(0xDC00)},
        {"nothing but characters XML does not allow", ntText, {}, u"\x01"_s},
        {"supplementary plane kept", ntCData, {}, u"\U0001F600\x1F"_s},
        {"comment with LF and TAB", ntComment, {}, u"a\n\tb"_s},
        {"CDATA with a run of CR", ntCData, {}, u"<!D\r\r\rOCT\r"_s},
        {"CDATA of CR only", ntCData, {}, u"\r"_s},
    };
    for (const Case &c : cases) {
        TALXMLDocument doc;
        const TALXMLNode root = doc.Node().AddChild(u"r");
        const TALXMLNode node = root.AddChildNode(c.kind, c.name, c.value);
        ASSERT_FALSE(node.isNull()) << c.what;
        // Attribute names follow the same rules as element names, so each accepted name is tried
        // in both roles.
        if (c.kind == ntElement) {
            ASSERT_FALSE(node.SetAttribute(c.name, u"v").isNull()) << c.what;
        }
        expectLoadsAgain(doc, c.what);
        TALXMLDocument again;
        ASSERT_TRUE(again.LoadFromXML(doc.SaveToXML()));
        // The text is compared with that of the edited tree, not with the row's value, since
        // characters that XML does not allow are missing from what loads again.
        EXPECT_EQ(again.DocumentElement().Text(), root.Text()) << c.what;
    }
    TALXMLDocument declared;
    // In an empty document the declaration may be added without an index, as it is then the first
    // node anyway. The element has to come after it.
    ASSERT_FALSE(
        declared.Node().AddChildNode(ntProcessingInstr, u"xml", u"version=\"1.0\"").isNull());
    declared.Node().AddChild(u"r");
    expectLoadsAgain(declared, "declaration first");
}

} // namespace

// A large source's tree lives in its own room: it is read, changed, failed and freed as any
// other, beside a small document and one after it.
TEST(XmlDocument, LargeSourceTreeIsReadChangedAndFreed)
{
    QByteArray big = "<r>";
    for (int i = 0; i < 150000; ++i)
        big += "<i n=\"" + QByteArray::number(i) + "\">Žluť " + QByteArray::number(i) + "</i>";
    big += "</r>";
    // The items come to about 4.43 million bytes against a limit of 4,194,304. If their text is
    // shortened, this fails before the test quietly turns into one of a smaller source.
    ASSERT_GT(big.size(), 4 * 1024 * 1024);
    TALXMLDocument small;
    ASSERT_TRUE(small.LoadFromXML(u"<s><a>1</a></s>"));
    // The document is freed at the end of each round, so the second one builds its tree after a
    // large one has been released.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TALXMLDocument doc;
        ASSERT_TRUE(doc.LoadFromBytes(big)) << doc.LastError().toStdString();
        const TALXMLNode root = doc.DocumentElement();
        EXPECT_EQ(root.ChildCount(), 150000);
        EXPECT_EQ(root.LastChild().Text(), u"Žluť 149999"_s);
        EXPECT_EQ(root.FirstChild().Attribute(u"N"), u"0"_s);
        root.AddChild(u"added").SetText(u"x");
        EXPECT_TRUE(root.FirstChild().Remove());
        // One child was added at the end and one removed from the front, so the count is back at
        // 150000.
        EXPECT_EQ(root.ChildCount(), 150000);
        EXPECT_EQ(root.LastChild().Text(), u"x"_s);
    }
    TALXMLDocument broken;
    // Cutting the last 4 bytes takes away "</r>", so the error shows only at the very end, after
    // the items have been read.
    EXPECT_FALSE(broken.LoadFromBytes(big.chopped(4)));
    // The small document was loaded before the large ones and must come through their loading,
    // freeing and failure unchanged.
    EXPECT_EQ(small.SaveToXML(), u"<s><a>1</a></s>"_s);
}
