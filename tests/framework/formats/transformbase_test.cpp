/*
 * Runs complete transformations, from source data through a template to an output, and compares
 * what was written. A template is mostly built by trBaseTemplate and run by TransformRun, which
 * also gathers the error codes and texts. A run returns 1 when it succeeds, 0 when it fails and -1
 * when it is stopped. With the plain destination the output shows the XML of the items as they
 * were read, while a CSV destination shows the values of fields or columns.
 */
#include "framework/formats/transformbase.h"

#include "framework/base/errorcodes.h"
#include "framework/text/stringlists.h"
#include "support/transformrun.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A template with the given source section content and a destination of kind none (each item
// written as its row XML and CR LF).
QString trBaseTemplate(const QString &source, const QString &destination = u"<destination/>"_s)
{
    // The source goes in as it stands, so it must be well-formed XML. It can hold more than the
    // data element: separators, the encoding, fields and joins are passed this way too.
    return u"<transform version=\"2.1\"><datasource>"_s + source + u"</datasource>"_s +
           destination + u"</transform>"_s;
}

// Decodes output written without a named encoding, so that expected texts can be plain strings
// with Czech letters.
QString trBaseAnsi(const QByteArray &bytes)
{
    return QStringDecoder("windows-1250").decode(bytes);
}

// Records the progress positions and stops at a given one.
class TrBaseProgressEngine : public TTransformBase
{
public:
    using TTransformBase::TTransformBase;
    // The stop flag is assigned at every call, so it is true at the chosen position and false at
    // the others.
    void ShowTransformProgress(int position, int maximum, bool &stop) override
    {
        positions << position;
        lastMaximum = maximum;
        stop = position == stopAt;
    }
    QList<int> positions;
    int lastMaximum = 0;
    // No run here reports this position, so an engine is not stopped unless the test sets another.
    int stopAt = -100;
};

TEST(TransformBase, CsvSourceItems)
{
    struct Case
    {
        const char *what;
        QString source;
        QByteArray data;
        QString expected;
    };
    // In the first case a is the one header that can be an element name: the others are empty,
    // contain spaces or start with a digit. The first cell therefore gives both a and col1, the
    // others just colN, even the fifth, which has no header. In the last case the quote never
    // closes, so the semicolon and line ends after it stay in one cell, which keeps its quote and
    // has CR LF read as LF.
    const Case cases[] = {
        {"names only where they are element names; every cell numbered", uR"(<data type="csv"/>)"_s,
         "a;;Cena s DPH;1Q\r\n1;2;3;4;5\r\n",
         u"<dataitem><a>1</a><col1>1</col1><col2>2</col2><col3>3</col3><col4>4</col4>"
         u"<col5>5</col5></dataitem>\r\n"_s},
        {"lines skipped after the header, empty lines ignored",
         uR"(<data type="csv" SkipLines="2"/>)"_s, "a\r\n1\r\n2\r\n\r\n3\r\n",
         u"<dataitem><a>3</a><col1>3</col1></dataitem>\r\n"_s},
        {"without header", uR"(<data type="csv"><HasHeader>ne</HasHeader></data>)"_s,
         "x;\"y;z\"\r\n", u"<dataitem><col1>x</col1><col2>y;z</col2></dataitem>\r\n"_s},
        {"text kind: tab cells, no qualifier", uR"(<data type="text" HasHeader="0"/>)"_s,
         "\"x\"\ty\r\n", u"<dataitem><col1>\"x\"</col1><col2>y</col2></dataitem>\r\n"_s},
        {"only the first character of the separator",
         uR"(<FieldSeparator>|;</FieldSeparator><data type="csv" HasHeader="0"/>)"_s, "a;b|c\r\n",
         u"<dataitem><col1>a;b</col1><col2>c</col2></dataitem>\r\n"_s},
        {"another line separator",
         uR"(<ItemSeparator>#</ItemSeparator><data type="csv" HasHeader="0"/>)"_s, "1#2",
         u"<dataitem><col1>1</col1></dataitem>\r\n<dataitem><col1>2</col1></dataitem>\r\n"_s},
        {"the named encoding", uR"(<encoding>UTF-8</encoding><data type="csv" HasHeader="0"/>)"_s,
         "\xC5\xBD&<\r\n", u"<dataitem><col1>Ž&amp;&lt;</col1></dataitem>\r\n"_s},
        {"the byte order mark's encoding", uR"(<data type="csv" HasHeader="0"/>)"_s,
         "\xEF\xBB\xBF\xC5\xBD\r\n", u"<dataitem><col1>Ž</col1></dataitem>\r\n"_s},
        {"ANSI without a mark", uR"(<data type="csv" HasHeader="0"/>)"_s, "\x8E\r\n",
         u"<dataitem><col1>Ž</col1></dataitem>\r\n"_s},
        {"a last line ending inside quotes read as it stands",
         uR"(<data type="csv" HasHeader="0"/>)"_s, "1;2\r\n\"x\r\ny;z\r\n",
         u"<dataitem><col1>1</col1><col2>2</col2></dataitem>\r\n"
         u"<dataitem><col1>\"x\ny;z\n</col1></dataitem>\r\n"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TransformRun r;
        // Return value 1 is asserted before the output is compared, so a failed run reports its
        // own messages instead of a text difference.
        ASSERT_EQ(r.runData(trBaseTemplate(c.source), c.data), 1)
            << r.texts.join(u" | ").toStdString();
        EXPECT_EQ(trBaseAnsi(r.outputBytes()), c.expected);
    }
}

// A row text holding a placeholder is joined against the item's values: each as the item's XML
// gives it (markup kept, CR LF read as LF, a blank cell empty).
TEST(TransformBase, CsvItemValuesAreAsTheItemXmlGivesThem)
{
    // The first cell of every row is the text %col2%, so F prints the second cell. The line break
    // that comes in this way is not quoted, unlike a break in a field's own value in
    // XmlItemFieldsToCsv. The cell of two blanks leaves an empty line.
    TransformRun r;
    ASSERT_EQ(r.runData(trBaseTemplate(uR"(<data type="csv" HasHeader="0"/>
                                           <fields><field name="F" path="col1"/></fields>)"_s,
                                       uR"(<destination><data type="csv"/></destination>)"_s),
                        "%col2%;x<y&z\r\n%col2%;\"a\r\nb\"\r\n%col2%;\"  \"\r\n"),
              1)
        << r.texts.join(u" | ").toStdString();
    EXPECT_EQ(trBaseAnsi(r.outputBytes()), u"F\r\nx<y&z\r\na\nb\r\n\r\n"_s);
}

// An item whose cells read back as they are is built as nodes; one with attributes on its tag
// is parsed from its text. Both give the same children: names, empty cells, markup, letters.
TEST(TransformBase, CsvItemNodesAreThoseOfTheItemText)
{
    // Three items: plain cells with markup, then an empty, a blank and an empty cell, then a cell
    // with a line break beside one with quotes inside it. The header "b c" cannot be an element
    // name, so that column appears as col2 alone.
    const QByteArray data =
        QStringEncoder("windows-1250")
            .encode(u"a;b c;Kód\r\n1;x<y&z;Ž\r\n;\" \";\r\n\"p\r\nq\";'\"\"';\r\n"_s);
    // Both runs share the source and its fields and differ in the destination. F takes the item's
    // content as XML, which makes a difference in any child visible, and K takes the attribute k
    // of the item's tag.
    const auto run = [&](const QString &destination) {
        TransformRun r;
        EXPECT_EQ(r.runData(trBaseTemplate(uR"(<data type="csv"/><fields>
<field name="F" path="."/><field name="G" path="col3" default="-"/>
<field name="K" path=".*k" default="-"/></fields>)"_s,
                                           destination),
                            data),
                  1)
            << r.texts.join(u" | ").toStdString();
        return trBaseAnsi(r.outputBytes());
    };
    const QString nodes = run(uR"(<destination><data type="csv"/></destination>)"_s);
    const QString parsed = run(uR"(<destination><data type="csv">
<itemtagname>dataitem</itemtagname><itemtagattribs>k="v"</itemtagattribs></data></destination>)"_s);
    // Only the tag's attribute tells the runs apart.
    EXPECT_EQ(parsed.count(u";v\r\n"_s), 3) << parsed.toStdString();
    EXPECT_EQ(nodes, QString(parsed).replace(u";v\r\n"_s, u";-\r\n"_s));
    // The comparison above would also accept two outputs that are wrong in the same way, so the
    // first item is checked against a literal.
    EXPECT_TRUE(nodes.contains(u"<a>1</a><col1>1</col1><col2>x&lt;y&amp;z</col2><Kód>Ž</Kód>"_s))
        << nodes.toStdString();
}

// Lines after one another as nodes: values come and go, a line parsed from its text or of
// another number of cells comes between; each item is still what its text gives.
TEST(TransformBase, CsvItemNodesFollowEachLine)
{
    // Eleven items: the quoted line break joins two lines into one item, and the line with a lone
    // semicolon is an item of two empty cells, not an empty line to be ignored. The lines of one
    // and three cells stand between lines of two.
    const QByteArray data = "a;b\r\n1;2\r\n;3\r\n4;\r\n5;6\r\n\"p\r\nq\";7\r\n8;9\r\n10\r\n"
                            "11;12;13\r\n14;15\r\n;\r\n16;17\r\n";
    // The tag name is given in both runs, so the attribute text is their one difference.
    const auto run =
        [&](const QString &attribs) {
            TransformRun r;
            EXPECT_EQ(r.runData(trBaseTemplate(uR"(<data type="csv"/><fields>
<field name="F" path="."/><field name="K" path=".*k" default="-"/></fields>)"_s,
                                               uR"(<destination><data type="csv">
<itemtagname>dataitem</itemtagname>)"_s + attribs + u"</data></destination>"_s),
                                data),
                      1)
                << r.texts.join(u" | ").toStdString();
            return trBaseAnsi(r.outputBytes());
        };
    const QString nodes = run({});
    const QString parsed = run(u"<itemtagattribs>k=\"v\"</itemtagattribs>"_s);
    EXPECT_EQ(parsed.count(u";v\r\n"_s), 11) << parsed.toStdString();
    EXPECT_EQ(nodes, QString(parsed).replace(u";v\r\n"_s, u";-\r\n"_s));
    // The second line, ;3, follows 1;2. Its a and col1 must be empty again and not keep the 1 of
    // the line before.
    EXPECT_TRUE(nodes.contains(u"<a/><col1/><b>3</b><col2>3</col2>"_s)) << nodes.toStdString();
}

// Each row's values are its own while values repeat the last row's or the one before it, grow,
// shrink, and lines of fewer or more cells come between.
TEST(TransformBase, CsvItemValuesFollowEachLine)
{
    TransformRun r;
    ASSERT_EQ(r.runData(trBaseTemplate(uR"(<data type="csv"/><fields>
<field name="A" path="a"/><field name="B" path="col2" default="-"/>
<field name="C" path="col3" default="-"/></fields>)"_s,
                                       uR"(<destination><data type="csv"/></destination>)"_s),
                        "a;b\r\n1;x\r\n1;yy\r\n22;x\r\n22;x\r\n3;q;c\r\n4\r\n"
                        "5;zzzzzzzzzz\r\n;6\r\n7;x\r\n"),
              1)
        << r.texts.join(u" | ").toStdString();
    EXPECT_EQ(trBaseAnsi(r.outputBytes()), u"A;B;C\r\n1;x;-\r\n1;yy;-\r\n22;x;-\r\n22;x;-\r\n"
                                           u"3;q;c\r\n4;-;-\r\n5;zzzzzzzzzz;-\r\n;6;-\r\n7;x;-\r\n"_s);
}

TEST(TransformBase, CsvHeaderNamesStayForTheOutput)
{
    TransformRun r;
    ASSERT_EQ(r.runData(trBaseTemplate(uR"(<data type="csv"/>)"_s,
                                       uR"(<destination><data type="csv"/></destination>)"_s),
                        QStringEncoder("windows-1250").encode(u"Kód;Cena s DPH\r\n1;2\r\n"_s)),
              1);
    // "Cena s DPH" cannot name an element, yet the header written to the output has it unchanged.
    EXPECT_EQ(trBaseAnsi(r.outputBytes()).section(u"\r\n"_s, 0, 0), u"Kód;Cena s DPH"_s);
}

TEST(TransformBase, ItemLimitStopsTheReading)
{
    const QByteArray csv = "a\r\n1\r\n2\r\n3\r\n4\r\n5\r\n";
    const QString csvTpl = trBaseTemplate(uR"(<data type="csv"/>)"_s,
                                          uR"(<destination><data type="csv"/></destination>)"_s);
    const QByteArray xml = "<r><i>1</i><i>2</i><i>3</i><i>4</i></r>";
    const QString xmlTpl = trBaseTemplate(uR"(<data type="xml"/>)"_s);
    struct Case
    {
        const char *what;
        QString tpl;
        QByteArray data;
        QString dataName;
        // A negative number means no limit, while 0 lets nothing through, not even the generated
        // header.
        int max;
        int sourceItems;
        QByteArray output;
    };
    const Case cases[] = {
        {"CSV: the generated header takes one of three", csvTpl, csv, u"d.csv"_s, 3, 2,
         "a\r\n1\r\n2\r\n"},
        {"CSV: none", csvTpl, csv, u"d.csv"_s, 0, 0, ""},
        {"CSV: no limit", csvTpl, csv, u"d.csv"_s, -1, 5, "a\r\n1\r\n2\r\n3\r\n4\r\n5\r\n"},
        {"XML: two", xmlTpl, xml, u"d.xml"_s, 2, 2, "<i>1</i>\r\n<i>2</i>\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TransformRun r;
        ASSERT_EQ(r.runData(c.tpl, c.data, c.dataName, c.max), 1);
        EXPECT_EQ(r.engine.SourceItemsCounter(), c.sourceItems);
        // The generated CSV header counts as an output item. A limit of 3 therefore leaves room
        // for two source items, and the run without a limit gives 5+1 = 6. The XML case writes no
        // header, so its limit of 2 is two source items.
        EXPECT_EQ(r.engine.OutputItemsCount, c.max < 0 ? c.sourceItems + 1 : c.max);
        EXPECT_EQ(r.outputBytes(), c.output);
    }
}

TEST(TransformBase, XmlItemsByTagAndChildPath)
{
    const QByteArray xml = "<doc><list><i n=\"1\"/><skip/><i n=\"2\"><sub><j>a</j><k>b</k>"
                           "<j>c</j></sub></i></list></doc>";
    struct Case
    {
        const char *what;
        QString data;
        QString expected;
    };
    // Steps of a path are separated by a backslash. The tag i|n=2 takes those i elements whose
    // attribute n is 2. In the last case the items are the j elements under sub: k is passed over,
    // and the first i, having no sub, gives nothing.
    const Case cases[] = {
        {"siblings of another name are passed over",
         uR"(<data type="xml" oneitempath="doc\list" oneitemtag="i"/>)"_s,
         u"<i n=\"1\"/>\r\n<i n=\"2\"><sub><j>a</j><k>b</k><j>c</j></sub></i>\r\n"_s},
        {"the path may leave out the document element",
         uR"(<data type="xml" oneitempath="list" oneitemtag="i|n=2"/>)"_s,
         u"<i n=\"2\"><sub><j>a</j><k>b</k><j>c</j></sub></i>\r\n"_s},
        {"inner items at the child path",
         uR"(<data type="xml" oneitempath="list" oneitemtag="i"><oneitemchildpath>sub</oneitemchildpath><oneitemchildtag>j</oneitemchildtag></data>)"_s,
         u"<j>a</j>\r\n<j>c</j>\r\n"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TransformRun r;
        ASSERT_EQ(r.runData(trBaseTemplate(c.data), xml, u"d.xml"_s), 1)
            << r.texts.join(u" | ").toStdString();
        EXPECT_EQ(QString::fromUtf8(r.outputBytes()), c.expected);
    }
}

// Field values read from XML items and written as UTF-8 CSV, one item a case.
TEST(TransformBase, XmlItemFieldsToCsv)
{
    struct Case
    {
        const char *what;
        QString item;
        QString fields;
        QString expected;
    };
    // A path .*x reads the attribute x of the item, and a plain name reads a child element. A
    // value is quoted when it holds a separator, a quote or a line break, with inner quotes
    // doubled. In the first case the CDATA text <b>&amp; is quoted for the semicolon of its
    // undecoded entity, while 1 < 2 needs no quotes. An empty element gives an empty cell; the
    // default is for a missing one, like H.
    const Case cases[] = {
        {"entities and CDATA are read as their text",
         uR"(<i a="x&amp;y &quot;q&quot;"><v>1 &lt; 2</v><c><![CDATA[<b>&amp;]]></c></i>)"_s,
         uR"(<field name="A" path=".*a"/><field name="V" path="v"/><field name="C" path="c"/>)"_s,
         u"A;V;C\r\n\"x&y \"\"q\"\"\";1 < 2;\"<b>&amp;\"\r\n"_s},
        {"an attribute and an element of one name are told apart",
         uR"(<i n="attr"><n>elem</n></i>)"_s,
         uR"(<field name="AT" path=".*n"/><field name="EL" path="n"/>)"_s,
         u"AT;EL\r\nattr;elem\r\n"_s},
        {"names compare ignoring ASCII case", uR"(<i ID="3"><Kod>k</Kod></i>)"_s,
         uR"(<field name="ID" path=".*id"/><field name="KOD" path="KOD"/>)"_s,
         u"ID;KOD\r\n3;k\r\n"_s},
        {"prefixed names are found as written",
         uR"(<i xmlns:p="urn:x" p:id="7"><p:v>8</p:v></i>)"_s,
         uR"(<field name="PID" path=".*p:id"/><field name="PV" path="p:v"/>)"_s,
         u"PID;PV\r\n7;8\r\n"_s},
        {"empty elements give empty cells, a missing one its default",
         uR"(<i><e/><f></f><g> </g></i>)"_s,
         uR"(<field name="E" path="e"/><field name="F" path="f"/><field name="G" path="g"/>)"
         uR"(<field name="H" path="h" default="-"/>)"_s,
         u"E;F;G;H\r\n;;;-\r\n"_s},
        {"non-ASCII names and texts, beyond the BMP too",
         uR"(<i čís="5" kód="x"><název>Žluť 😀</název></i>)"_s,
         uR"(<field name="C" path=".*čís"/><field name="K" path=".*KÓD"/>)"
         uR"(<field name="N" path="název"/>)"_s,
         u"C;K;N\r\n5;;Žluť 😀\r\n"_s},
        {"separators, qualifiers and line breaks are quoted",
         uR"(<i><a>1;2</a><b>say "hi"</b><c><![CDATA[x
y]]></c><d>ok</d></i>)"_s,
         uR"(<field name="A" path="a"/><field name="B" path="b"/><field name="C" path="c"/>)"
         uR"(<field name="D" path="d"/>)"_s,
         u"A;B;C;D\r\n\"1;2\";\"say \"\"hi\"\"\";\"x\ny\";ok\r\n"_s},
    };
    // The case with .*KÓD finds no attribute kód, because Ó and ó do not match when just ASCII
    // case is ignored; its cell stays empty.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TransformRun r;
        const QString tpl = trBaseTemplate(
            uR"(<data type="xml" oneitemtag="i"/><fields>)"_s + c.fields + u"</fields>"_s,
            uR"(<destination encoding="UTF-8"><data type="csv"/></destination>)"_s);
        ASSERT_EQ(r.runData(tpl, (u"<r>"_s + c.item + u"</r>"_s).toUtf8(), u"d.xml"_s), 1)
            << r.texts.join(u" | ").toStdString();
        // Output with the named encoding UTF-8 starts with the byte order mark, before the header
        // line.
        EXPECT_EQ(r.outputBytes(), "\xEF\xBB\xBF" + c.expected.toUtf8());
    }
}

TEST(TransformBase, ProgressCountsPassedSiblingsAndAStopEndsTheRun)
{
    TransformRun r;
    writeFile(r.path(u"d.xml"_s), "<r><i>1</i><x/><i>2</i><i>3</i></r>");
    // The run uses this engine instead of the one inside TransformRun, which here supplies the
    // folder, the paths and the error object.
    TrBaseProgressEngine engine(&r.err);
    const QString tpl = trBaseTemplate(uR"(<data type="xml" oneitemtag="i"/>)"_s);
    EXPECT_EQ(engine.TransformEasyData(tpl, r.path(u"d.xml"_s), r.output(), nullptr, -1, {}), 1);
    // Positions count the children of r, the x among them, so there are four. The item counter
    // below counts the i elements alone and gives three.
    EXPECT_EQ(engine.positions, (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(engine.lastMaximum, 4);
    EXPECT_EQ(engine.SourceItemsCounter(), 3);

    // Position 3 is the second i, since x was position 2. The run stops before that item is
    // counted, so the counter is 1. The result is -1 and no output file remains. A file name of
    // its own keeps the first run's output out of this check.
    TrBaseProgressEngine stopping(&r.err);
    stopping.stopAt = 3;
    EXPECT_EQ(stopping.TransformEasyData(tpl, r.path(u"d.xml"_s), r.path(u"stopped.xml"_s), nullptr,
                                         -1, {}),
              -1);
    EXPECT_EQ(stopping.SourceItemsCounter(), 1);
    EXPECT_FALSE(QFile::exists(r.path(u"stopped.xml"_s)));
}

TEST(TransformBase, SourceSortAndReadingFailures)
{
    const QByteArray xml = "<r><i><k>2</k></i><i><k>10</k></i><i><k>1</k></i></r>";
    struct Case
    {
        const char *what;
        QString data;
        QByteArray source;
        int result;
        QList<int32_t> codes;
        QByteArray output;
    };
    // As numbers the keys sort 1, 2, 10. As texts, descending, 2 comes before 10 and 10 before 1.
    // Sorting also works without a parentpath, as the first case shows, but a parentpath that
    // finds nothing ends the run instead of leaving the items unsorted.
    const Case cases[] = {
        {"sorted as numbers",
         uR"(<data type="xml" oneitemtag="i"><sort childid="k" mode="1"/></data>)"_s,
         xml,
         1,
         {},
         "<i><k>1</k></i>\r\n<i><k>2</k></i>\r\n<i><k>10</k></i>\r\n"},
        {"sorted as texts, descending",
         uR"(<data type="xml" oneitemtag="i"><sort parentpath="r" childid="k" options="1"/></data>)"_s,
         xml,
         1,
         {},
         "<i><k>2</k></i>\r\n<i><k>10</k></i>\r\n<i><k>1</k></i>\r\n"},
        {"a missing sort parent fails the run",
         uR"(<data type="xml" oneitemtag="i"><sort parentpath="r\none" childid="k"/></data>)"_s,
         xml,
         0,
         {cErrCodeXmlSort},
         ""},
        {"a source that does not parse fails the run",
         uR"(<data type="xml"/>)"_s,
         "<r><i>",
         0,
         {cErrCodeXmlLoad},
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TransformRun r;
        EXPECT_EQ(r.runData(trBaseTemplate(c.data), c.source, u"d.xml"_s), c.result);
        // The whole list of codes is compared, so an additional error fails the case as much as a
        // missing one.
        EXPECT_EQ(r.codes, c.codes) << r.texts.join(u" | ").toStdString();
        EXPECT_EQ(r.outputBytes(), c.output);
    }
}

TEST(TransformBase, AJoinFileThatDoesNotParseFailsAnXmlRun)
{
    TransformRun r;
    writeFile(r.path(u"j.xml"_s), "<broken");
    // The source data parses, so the load error comes from the join file. The run must fail as a
    // whole, not go on with an empty join.
    const QString tpl = trBaseTemplate(uR"(<data type="xml" oneitemtag="i"/>
<joins><join name="J" filename="j.xml" root="r" child="x" idpath="id" matchpath="."/></joins>)"_s);
    EXPECT_EQ(r.runData(tpl, "<r><i>1</i></r>", u"d.xml"_s), 0);
    EXPECT_TRUE(r.hasCode(cErrCodeXmlLoad));
    EXPECT_TRUE(r.texts.last().startsWith(u"TRa8"_s)) << r.texts.join(u" | ").toStdString();
}

TEST(TransformBase, TemplateCheckMessages)
{
    struct Case
    {
        QString tpl;
        QString message;
    };
    // An empty oneitempath or oneitemtag is an error just when the attribute is given: other tests
    // leave both out and still get their items. The last case pairs mode="source" with CSV data,
    // which has no source XML to write back to.
    const Case cases[] = {
        {u"<transform version=\"2.1\"><destination/></transform>"_s,
         u"Typ zdrojových dat není definován"_s},
        {u"<transform version=\"2.1\"><datasource/></transform>"_s,
         u"Typ cílových dat není definován"_s},
        {trBaseTemplate(uR"(<data type="xml" oneitempath=""/>)"_s),
         u"Není definována cesta ke zdrojovému tagu XML"_s},
        {trBaseTemplate(uR"(<data type="xml" oneitemtag=""/>)"_s),
         u"Není definován zdrojový tag XML"_s},
        {trBaseTemplate(uR"(<data type="csv"/>)"_s,
                        uR"(<destination><data type="xml" mode="source"/></destination>)"_s),
         u"Cíl mode=\"source\" lze použít pouze u zdrojových dat typu XML"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        TransformRun r;
        EXPECT_EQ(r.runData(c.tpl, "a\r\n1\r\n"), 0);
        // A refused template reports two errors in order: first the reason, then the failed
        // initialisation with the template's name. Reading with value() gives a default when fewer
        // were reported, so the check fails without an invalid index.
        EXPECT_EQ(r.codes.value(0), cErrCodeBadData);
        EXPECT_EQ(r.texts.value(0), c.message);
        EXPECT_EQ(r.codes.value(1), cErrCodeTransformInit);
        EXPECT_EQ(r.texts.value(1), u"Template Data"_s);
    }
}

TEST(TransformBase, TemplateAndWholeFileAreReadInTheirOwnEncoding)
{
    const QString tpl = uR"(<transform version="2.1" caption="Žluťoučký"><datasource>
<data type="none"/></datasource><destination encoding="UTF-8"/></transform>)"_s;
    const QByteArray declared1250 = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n";
    struct Case
    {
        const char *what;
        QByteArray bytes;
    };
    // The first two byte strings carry no XML declaration. The third is in Windows-1250 and says
    // so in its declaration, so reading it as UTF-8 would spoil the caption.
    const Case cases[] = {
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + tpl.toUtf8()},
        {"UTF-8 without a mark", tpl.toUtf8()},
        {"Windows-1250 declared", declared1250 + QStringEncoder("windows-1250").encode(tpl)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TransformRun r;
        // The same bytes serve as template and as data, so one case covers both ways of reading.
        writeFile(r.path(u"t.xml"_s), c.bytes);
        writeFile(r.path(u"d.txt"_s), c.bytes);
        ASSERT_EQ(r.runFile(r.path(u"t.xml"_s), r.path(u"d.txt"_s)), 1)
            << r.texts.join(u" | ").toStdString();
        EXPECT_EQ(r.engine.TemplateCaption(), u"Žluťoučký"_s);
        // The whole file is the one item, in the output's encoding.
        EXPECT_TRUE(QString::fromUtf8(r.outputBytes()).contains(u"caption=\"Žluťoučký\""_s));
    }
}

TEST(TransformBase, VariablesAndMacrosArePreparedIntoTheTemplate)
{
    TransformRun r;
    TStringListQZ vars;
    vars.Add(u"OUTNAME=from-vars.csv"_s);
    // The run reads the variables through this pointer, so it is set before runFile and vars has
    // to live until the run ends.
    r.variables = &vars;
    writeFile(r.path(u"d.csv"_s), "a\r\n1\r\n");
    writeFile(r.path(u"t.xml"_s),
              uR"(<transform version="2.1"><datasource><data type="csv"/></datasource>
<destination><data type="csv" filename="%OUTNAME%"/></destination></transform>)"_s.toUtf8());
    // The output name passed is empty, so the name in the template decides. After %OUTNAME% is
    // replaced it is a bare file name, and the file is found in the run's folder.
    ASSERT_EQ(r.runFile(r.path(u"t.xml"_s), r.path(u"d.csv"_s), -1, QString()), 1);
    EXPECT_EQ(readFile(r.path(u"from-vars.csv"_s)), "a\r\n1\r\n");
}

TEST(TransformBase, DataTextRunsFromATemporaryFile)
{
    TErr err;
    TTransformBase engine(&err);
    // The template has to be set first, since the call that takes the data text receives no
    // template of its own.
    ASSERT_TRUE(engine.SetTemplateData(trBaseTemplate(uR"(<data type="csv" HasHeader="0"/>)"_s),
                                       QDir::tempPath(), true, u"t"_s));
    // The listing is taken just before the run and compared after it, so a temporary file left
    // behind would show as an extra name.
    const QStringList before = QDir::temp().entryList({u"tmp*"_s}, QDir::Files);
    ASSERT_EQ(engine.GetExportDataData(u"Žluť\r\n"_s), 1);
    EXPECT_EQ(engine.DataResult(), u"<dataitem><col1>Žluť</col1></dataitem>\r\n"_s);
    EXPECT_EQ(QDir::temp().entryList({u"tmp*"_s}, QDir::Files), before);
}

TEST(TransformBase, SourceRootFrameAroundTheItems)
{
    TransformRun r;
    // The placeholder %SRCXMLROOT% stands for the source's frame: its declaration and the elements
    // a and b on the path to the items, with their attributes. The items are written between the
    // opening and closing tags, each wrapped in dataitem by the XML destination. The closing tags
    // follow the last item's line end.
    const QString tpl = uR"(<transform version="2.1"><datasource>
<data type="xml" oneitempath="a\b" oneitemtag="i"/></datasource>
<destination><data type="xml"/><generaldata>%SRCXMLROOT%</generaldata></destination></transform>)"_s;
    ASSERT_EQ(
        r.runData(tpl, "<?xml version=\"1.0\"?><a x=\"1\"><b><i>1</i><i>2</i></b></a>", u"d.xml"_s),
        1)
        << r.texts.join(u" | ").toStdString();
    EXPECT_EQ(QString::fromUtf8(r.outputBytes()),
              u"<?xml version=\"1.0\"?>\r\n<a x=\"1\"><b><dataitem><i>1</i></dataitem>\r\n"
              u"<dataitem><i>2</i></dataitem>\r\n</b></a>"_s);
}

} // namespace
