// The destination stage of the transform engine.
#include "framework/formats/transformbase.h"

#include "framework/base/errorcodes.h"
#include "support/transformrun.h"
#include "support/xmllint.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Two rows from an XML source through fields A (code) and B (name); dest is the destination
// section.
QString trOutputTemplate(const QString &dest, const QString &fields = {})
{
    // The two-argument form of arg fills both markers in one pass, so percent signs inside the
    // fields or the destination, as in %A% or %.0f, are not taken for markers.
    return uR"(<transform version="2.1"><datasource><data type="xml" oneitemtag="i"/>
<fields>%1</fields></datasource>%2</transform>)"_s.arg(
        fields.isEmpty() ? uR"(<field name="A" path="code"/><field name="B" path="name"/>)"_s
                         : fields,
        dest);
}

// The element g is not read by the default fields; tests that need it pass a field list of their
// own. The parsed name of the first row is a&b, so an & in an expected text shows whether the
// output escaped it.
const QByteArray kTrOutputSource = "<r><i><code>1</code><name>a&amp;b</name><g>x</g></i>"
                                   "<i><code>2</code><name>č</name><g>y</g></i></r>";

// Runs the template over the two-row source and returns the output decoded as windows-1250, the
// encoding used when the destination names none. A test that sets another encoding must ignore the
// returned text and read r.outputBytes(). A wrong result code is reported with the engine's
// messages but does not stop the test.
QString trOutputRun(const QString &tpl, TransformRun &r, int expectedResult = 1)
{
    EXPECT_EQ(r.runData(tpl, kTrOutputSource, u"d.xml"_s), expectedResult)
        << r.texts.join(u" | ").toStdString();
    return QStringDecoder("windows-1250").decode(r.outputBytes());
}

TEST(TransformOutput, PagesAndRowsByKind)
{
    struct Case
    {
        const char *what;
        QString dest;
        // The whole decoded output, compared exactly, so separators and the final line end count
        // too.
        QString expected;
    };
    // The same value a&b and letter č come out differently by kind: CSV and text keep both, XML
    // data mode writes & as &#38;, and HTML keeps & but writes č as &#269;. In the item template
    // case %XMLDATANOROOT% holds the bare a&b while %ROWXMLDATANOROOT% holds a&amp;b. LineFormat
    // quotes the cells of the rows and leaves the header A;B alone.
    const Case cases[] = {
        {"CSV with generated header", uR"(<destination><data type="csv"/></destination>)"_s,
         u"A;B\r\n1;a&b\r\n2;č\r\n"_s},
        {"CSV without header", uR"(<destination><data type="csv" HasHeader="0"/></destination>)"_s,
         u"1;a&b\r\n2;č\r\n"_s},
        {"CSV cell styles of lines and header",
         uR"(<destination><data type="csv" LineFormat="tqalways" HeadFormat="trim"/></destination>)"_s,
         u"A;B\r\n\"1\";\"a&b\"\r\n\"2\";\"č\"\r\n"_s},
        {"text with its own separators",
         uR"(<destination FieldSeparator="|" ItemSeparator="&#10;"><data type="text"/></destination>)"_s,
         u"A|B\n1|a&b\n2|č\n"_s},
        {"XML data mode with a page text",
         uR"(<destination><data type="xml"><itemtagname attribs="k=&quot;v&quot;">row</itemtagname></data>
<generaldata>&lt;list&gt;%ONEITEMTEMPLATE%&lt;/list&gt;</generaldata></destination>)"_s,
         u"<list><row k=\"v\"><A>1</A><B>a&#38;b</B></row>\r\n"
         u"<row k=\"v\"><A>2</A><B>č</B></row>\r\n</list>"_s},
        {"HTML without line breaks",
         uR"(<destination ItemSeparator=""><data type="html"/></destination>)"_s,
         u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
         u"\"http://www.w3.org/TR/html4/strict.dtd\"><head>"
         u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1250\">"
         u"<meta http-equiv=\"Content-Language\" content=\"Czech\">"
         u"<meta http-equiv=\"Content-Language\" content=\"cs\">"
         u"<link rel=\"stylesheet\" href=\"style.css\" type=\"text/css\">"
         u"<title>Data HTML</title></head><body><table><tr><th>A</th><th>B</th></tr>"
         u"<tr><td>1</td><td>a&b</td></tr><tr><td>2</td><td>&#269;</td></tr>"
         u"</table></body></html>"_s},
        {"item templates with the item placeholders",
         uR"(<destination><data type="text"/><generaldata>[%ONEITEMTEMPLATE%]</generaldata>
<oneitemdata>%A%:%XMLDATANOROOT%|%ROWXMLDATANOROOT%|%SRCXMLDATA%</oneitemdata></destination>)"_s,
         u"[1:<A>1</A><B>a&b</B>|<A>1</A><B>a&amp;b</B>|<i><code>1</code><name>a&amp;b</name><g>x</"
         u"g></i>\r\n"
         u"2:<A>2</A><B>č</B>|<A>2</A><B>č</B>|<i><code>2</code><name>č</name><g>y</g></i>\r\n]"_s},
        {"XML document mode indented",
         uR"(<destination><data type="xml"><roottagname>d</roottagname><nicexml depth="2"/></data></destination>)"_s,
         u"<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<d>\r\n <dataitem>"
         u"<A>1</A><B>a&#38;b</B></dataitem>\r\n <dataitem><A>2</A><B>č</B></dataitem></d>"_s},
        {"text conversion of the whole result",
         uR"(<destination textconvert="ENCODEXML"><data type="csv" HasHeader="0"/></destination>)"_s,
         u"1;a&#38;b\r\n2;č\r\n"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new run for each case, so that codes, messages and output of one case cannot show up
        // in the next.
        TransformRun r;
        EXPECT_EQ(trOutputRun(trOutputTemplate(c.dest), r), c.expected);
    }
}

TEST(TransformOutput, SlotsOfSwitchedItemsAndUnusedPlaceholders)
{
    TransformRun r;
    // Row 1 has g = x, so the switch sends it through the template x into slot X as "x1". Row 2
    // has g = y, fails the condition and lands in the unnamed slot as a generated row: A, g and
    // the counter N, separated by tabs. N starts at 0 and gains 1 per row, hence 2 in that row and
    // in the page text. The temp action S adds no column, and the placeholder of a slot that got
    // no rows becomes empty.
    const QString dest = uR"(<destination><data type="text"/>
<generaldata>A:%ONEITEMTEMPLATE$X%;B:%ONEITEMTEMPLATE%;C:%oneitemtemplate$unused%;N=%N%</generaldata>
<oneitemdata type="x">x%A%</oneitemdata><oneitemdata type="unused">never</oneitemdata>
<actions><action name="N" initvalue="0" formula="%N%+1" format="%.0f"/>
<action name="S" type="temp"><condition type="switch" itemxml="x" outputto="X">%g%=x</condition></action>
</actions></destination>)"_s;
    EXPECT_EQ(
        trOutputRun(
            trOutputTemplate(dest, uR"(<field name="A" path="code"/><field name="g" path="g"/>)"_s),
            r),
        u"A:x1\r\n;B:2\ty\t2\r\n;C:;N=2"_s);
}

TEST(TransformOutput, DestinationActionsDropRows)
{
    TransformRun r;
    // The condition %A%<>1 is false for the row with code 1, which is therefore left out. The
    // counter checked below gives 1, so it counts the rows that passed and not the two that were
    // read.
    const QString dest = uR"(<destination><data type="csv" HasHeader="0"/><actions>
<action name="C" type="temp"><condition type="general">%A%&lt;&gt;1</condition></action>
</actions></destination>)"_s;
    EXPECT_EQ(trOutputRun(trOutputTemplate(dest), r), u"2;č\r\n"_s);
    EXPECT_EQ(r.engine.DestItemsCounter(), 1);
}

TEST(TransformOutput, EncodingOfTheWrittenBytes)
{
    struct Case
    {
        QString encoding;
        QByteArray expected;
    };
    // With no encoding the bytes are windows-1250 without a byte order mark. The literals are
    // split on purpose: "\xBF" directly followed by "1" would be read as one longer hex escape,
    // and "\0" followed by "2" as an octal one. The UNICODE text contains zero bytes, so its size
    // is passed: 2 for the mark, 14 for the first row's 7 characters and 10 for the second row's
    // 5, together 26.
    const Case cases[] = {
        {QString(), "1;a&b\r\n2;\xE8\r\n"},
        {u"encoding=\"UTF-8\""_s, "\xEF\xBB\xBF"
                                  "1;a&b\r\n2;\xC4\x8D\r\n"},
        {u"encoding=\"UNICODE\""_s, QByteArray("\xFF\xFE"
                                               "1\0;\0a\0&\0b\0\r\0\n\0"
                                               "2\0;\0\x0D\x01\r\0\n\0",
                                               26)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoding.toStdString());
        TransformRun r;
        // The returned text is dropped because it is decoded as windows-1250 whatever the case
        // asks for; the raw bytes are compared instead.
        trOutputRun(trOutputTemplate(
                        uR"(<destination %1><data type="csv" HasHeader="0"/></destination>)"_s.arg(
                            c.encoding)),
                    r);
        EXPECT_EQ(r.outputBytes(), c.expected);
    }
}

TEST(TransformOutput, HtmlDeclaresTheCharsetItIsWrittenIn)
{
    TransformRun r;
    trOutputRun(
        trOutputTemplate(uR"(<destination encoding="UTF-8"><data type="html"/></destination>)"_s),
        r);
    const QString page = QString::fromUtf8(r.outputBytes());
    // The meta tag follows the destination's encoding, in lower case; without that attribute the
    // same page declares windows-1250.
    EXPECT_TRUE(page.contains(u"charset=utf-8\">"_s));
    // Values of the HTML kind are written as character references.
    EXPECT_TRUE(page.contains(u"<td>&#269;</td>"_s));
}

TEST(TransformOutput, DocumentModeItemsPathWithATemplateInEachNewNode)
{
    TransformRun r;
    // The path creates one grp per distinct g and reuses it afterwards. With g = x, y, x the first
    // two items create a group each and the third becomes the second dataitem of the first group.
    // The head template goes in when a group is created, so group x has one title although it
    // holds two items.
    const QString dest = uR"(<destination encoding="UTF-8"><data type="xml">
<itemspath>grp|id=%g%</itemspath><itemssetdataid>head</itemssetdataid></data>
<oneitemdata type="head">&lt;title&gt;%g%&lt;/title&gt;</oneitemdata></destination>)"_s;
    const QString fields = uR"(<field name="A" path="code"/><field name="g" path="g"/>)"_s;
    const QByteArray source = "<r><i><code>1</code><g>x</g></i><i><code>2</code><g>y</g></i>"
                              "<i><code>3</code><g>x</g></i></r>";
    ASSERT_EQ(r.runData(trOutputTemplate(dest, fields), source, u"d.xml"_s), 1)
        << r.texts.join(u" | ").toStdString();
    const QByteArray bytes = r.outputBytes();
    // Stops here if the output is not well-formed, since the XPath checks below would then fail
    // for a reason that has nothing to do with the groups.
    ASSERT_TRUE(xmllintAccepts(bytes));
    EXPECT_EQ(xmllintXPath(bytes, u"count(/datapack/grp)"_s).trimmed(), "2");
    EXPECT_EQ(xmllintXPath(bytes, u"count(/datapack/grp[@id='x']/title)"_s).trimmed(), "1");
    EXPECT_EQ(xmllintXPath(bytes, u"string(/datapack/grp[@id='x']/dataitem[2]/A)"_s).trimmed(),
              "3");
    EXPECT_EQ(xmllintXPath(bytes, u"string(/datapack/grp[@id='y']/title)"_s).trimmed(), "y");
}

TEST(TransformOutput, ABrokenDocumentItemIsReportedAndTheRunGoesOn)
{
    TransformRun r;
    // Values written unencoded: the second one breaks its item.
    const QString dest = uR"(<destination encodexml="0"><data type="xml"/>
<oneitemdata>&lt;item%A%&gt;%B%&lt;/item%A%&gt;</oneitemdata></destination>)"_s;
    const QByteArray source = "<r><i><code>1</code><name>ok</name></i>"
                              "<i><code>2</code><name>&lt;bad</name></i>"
                              "<i><code>3</code><name>ok</name></i></r>";
    ASSERT_EQ(r.runData(trOutputTemplate(dest), source, u"d.xml"_s), 1)
        << r.texts.join(u" | ").toStdString();
    // Comparing the whole list proves there was exactly one error. The result above is still 1, so
    // a broken item does not fail the run.
    EXPECT_EQ(r.codes, (QList<int32_t>{cErrCodeXmlLoad}));
    const QByteArray bytes = r.outputBytes();
    EXPECT_EQ(xmllintXPath(bytes, u"concat(/datapack/item1, /datapack/item3)"_s).trimmed(), "okok");
}

TEST(TransformOutput, DocumentRowsKeepTheirValuesWhetherEncodedOrNot)
{
    struct Case
    {
        const char *encodeXML;
        QString items;
        QList<int32_t> codes;
    };
    // Rows 2 to 7, which are the same in both cases but for the last value, filled in at %1. A
    // name of blanks only comes out as an empty B, %A% is replaced with the row's 3, the blanks
    // around x in row 4 stay, the character beyond the BMP becomes &#128512;, and CR LF is written
    // as a single line feed.
    const QString tail =
        u"<dataitem><A>2</A><B/></dataitem><dataitem><A>3</A><B>x3y</B></dataitem>"
        u"<dataitem><A>4</A><B>ž€&#128512; x </B></dataitem><dataitem><A>5</A><B>a\nb</B>"
        u"</dataitem><dataitem><A>6</A><B/></dataitem><dataitem><A>7</A><B>%1</B></dataitem>"_s;
    // Unencoded, the markup of a value is the item's own and the first item does not parse.
    const Case cases[] = {
        {"1",
         u"<dataitem><A>1</A><B>a&#60;b&#62;&#38;&#34;&#39;c</B></dataitem>"_s +
             tail.arg(u"&#60;u&#62;v&#60;/u&#62;"),
         {}},
        {"0", tail.arg(u"<u>v</u>"), {cErrCodeXmlLoad}},
    };
    // The line break of row 5 is given as character references because an XML parser turns a
    // literal CR LF into LF while reading; this way the value really holds both characters.
    const QByteArray source =
        "<r><i><code>1</code><name>a&lt;b&gt;&amp;\"'c</name></i><i><code>2</code><name>   </name>"
        "</i><i><code>3</code><name>x%A%y</name></i><i><code>4</code><name>\xC5\xBE\xE2\x82\xAC"
        "\xF0\x9F\x98\x80 x </name></i><i><code>5</code><name>a&#13;&#10;b</name></i><i><code>6"
        "</code><name></name></i><i><code>7</code><name>&lt;u&gt;v&lt;/u&gt;</name></i></r>";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encodeXML);
        TransformRun r;
        const QString dest =
            uR"(<destination encoding="UTF-8" encodexml="%1"><data type="xml"/></destination>)"_s
                .arg(QLatin1StringView(c.encodeXML));
        ASSERT_EQ(r.runData(trOutputTemplate(dest), source, u"d.xml"_s), 1)
            << r.texts.join(u" | ").toStdString();
        EXPECT_EQ(r.codes, c.codes);
        // Compared as a whole, so the row that does not parse must be absent without leaving an
        // empty element behind.
        EXPECT_EQ(QString::fromUtf8(r.outputBytes()),
                  u"<?xml version=\"1.0\" encoding=\"utf-8\"?><datapack>"_s + c.items +
                      u"</datapack>"_s);
    }
}

TEST(TransformOutput, OutputSortFailureFailsTheRun)
{
    TransformRun r;
    // The sort names a parent, datapack\none, that the document does not have. Unlike a broken
    // item, this makes the run return 0, and the first message is the path that was looked for.
    trOutputRun(trOutputTemplate(uR"(<destination><data type="xml">
<sort parentpath="datapack\none" childid="A"/></data></destination>)"_s),
                r, 0);
    EXPECT_EQ(r.codes, (QList<int32_t>{cErrCodeXmlSort}));
    EXPECT_EQ(r.texts.value(0), u"datapack\\none"_s);
}

TEST(TransformOutput, SourceModeWritesBackAndDropsRejectedItems)
{
    TransformRun r;
    // In source mode the changes go back into the source document. The row condition on A rejects
    // code 2, so that i element disappears. For the remaining one, b is replaced with B, turning
    // a&b into a&B, and the result is stored in big, which updateoradd creates because the source
    // has none.
    const QString fields =
        uR"(<field name="A" path="code"><condition type="row">%_self%&lt;&gt;2</condition></field>
<field name="B"><fieldparts><fieldpart path="name">
<prepareout typ="replace" par1="B">b</prepareout><update type="updateoradd" path="big"/>
</fieldpart></fieldparts></field>)"_s;
    const QString dest = uR"(<destination><data type="xml" mode="source"/></destination>)"_s;
    ASSERT_EQ(r.runData(trOutputTemplate(dest, fields), kTrOutputSource, u"d.xml"_s), 1)
        << r.texts.join(u" | ").toStdString();
    const QByteArray bytes = r.outputBytes();
    ASSERT_TRUE(xmllintAccepts(bytes));
    EXPECT_EQ(xmllintXPath(bytes, u"count(/r/i)"_s).trimmed(), "1");
    EXPECT_EQ(xmllintXPath(bytes, u"string(/r/i/big)"_s).trimmed(), "a&B");
}

TEST(TransformOutput, DecodedValuesOnRequest)
{
    TransformRun r;
    // Written out in full because decodehtml belongs on the datasource element, which the shared
    // template does not let a caller change.
    const QString tpl = uR"(<transform version="2.1"><datasource decodehtml="1">
<data type="xml" oneitemtag="i"/><fields><field name="A" path="v"/></fields></datasource>
<destination><data type="csv" HasHeader="0"/></destination></transform>)"_s;
    // The value is escaped twice. Parsing the XML leaves &amp;x&#269; and decodehtml then turns
    // that into &xč.
    ASSERT_EQ(r.runData(tpl, "<r><i><v>&amp;amp;x&amp;#269;</v></i></r>", u"d.xml"_s), 1);
    EXPECT_EQ(QStringDecoder("windows-1250").decode(r.outputBytes()), u"&xč\r\n"_s);
}

} // namespace

// A row text holding a "%" is joined with the row's values as read, before output formats
// change them; the row texts are made one after another in one buffer, longer before shorter.
TEST(TransformOutput, RowTextJoinsTheValuesAsRead)
{
    // Row 1 has %B% inside A, so A becomes "xlong namey". With the output format, column B shows
    // "#long name" while the text joined into A stays without the "#". Row 2 is shorter, so
    // characters left over from row 1 in a shared buffer would show up in it.
    const QByteArray source = "<r><i><code>x%B%y</code><name>long name</name></i>"
                              "<i><code>2</code><name>c</name></i></r>";
    struct Case
    {
        const char *what;
        QString formats;
        QString expected;
    };
    const Case cases[] = {
        {"no output formats", {}, u"xlong namey;long name\r\n2;c\r\n"_s},
        {"an output format on B",
         uR"(<outputformat><format type="format" data="#%s" fields="B"/></outputformat>)"_s,
         u"xlong namey;#long name\r\n2;#c\r\n"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TransformRun r;
        const QString tpl = trOutputTemplate(
            uR"(<destination><data type="csv" HasHeader="0"/>%1</destination>)"_s.arg(c.formats));
        EXPECT_EQ(r.runData(tpl, source, u"d.xml"_s), 1) << r.texts.join(u" | ").toStdString();
        EXPECT_EQ(QStringDecoder("windows-1250").decode(r.outputBytes()), c.expected);
    }
}
