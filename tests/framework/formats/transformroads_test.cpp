// The faster roads of the transform engine against the plain road: each case runs on the road
// (with the one it builds on), on every road and on the plain road alone, over the same input,
// and the results, errors and output bytes must be the same.
#include "framework/formats/transformroads.h"

#include "framework/formats/transformbase.h"
#include "support/transformrun.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Rows whose values read back from their XML and rows whose values do not: markup, blanks, a
// placeholder, letters beyond the BMP, CR LF, empty, tab, an element's text.
const QByteArray kTrRoadsXml =
    "<r><i><code>1</code><name>a&lt;b&gt;&amp;\"'c</name><g>x</g></i>"
    "<i><code>2</code><name>   </name><g>y</g></i>"
    "<i><code>3</code><name>x%g%y</name><g>z</g></i>"
    "<i><code>4</code><name>\xC5\xBE\xE2\x82\xAC\xF0\x9F\x98\x80 x </name></i>"
    "<i><code>5</code><name>a&#13;&#10;b</name><g>w</g></i>"
    "<i><code>6</code><name></name></i>"
    "<i><code>7</code><name>&lt;u&gt;v&lt;/u&gt;</name><g>%code%</g></i>"
    "<i><code>8</code><name>\tt</name><g>v</g></i></r>";

// Header names that are elements, one that is not, one with a letter; cells with markup, a
// line break in quotes, blanks, a placeholder; lines of fewer and more cells.
const QByteArray kTrRoadsCsv =
    QStringEncoder("windows-1250")
        .encode(u"a;b c;Kód\r\n1;x<y&z;Ž\r\n;\" \";\r\n\"p\r\nq\";'\"\"';\r\n5;%a%;6;7\r\n8\r\n"
                u"9;10;11\r\n;;\r\n\t;x\ty;\r\n9;10;11\r\n9;12;11\r\n"_s);

// The source text is inserted straight after the tag name datasource, so attributes passed in it
// must begin with a blank. Empty fields select the default A and B; a template without fields
// therefore has to pass something that is not empty, such as an XML comment.
QString trRoadsXmlTemplate(const QString &dest, const QString &fields = {},
                           const QString &source = {})
{
    // All three markers are filled in one pass, so placeholders like %A% in the inserted parts
    // stay as they are.
    return uR"(<transform version="2.1"><datasource%3><data type="xml" oneitemtag="i"/>
<fields>%1</fields></datasource>%2</transform>)"_s.arg(
        fields.isEmpty() ? uR"(<field name="A" path="code"/><field name="B" path="name"/>)"_s
                         : fields,
        dest, source);
}

// The default fields address a CSV item in several ways: "." for the item itself, a and Kód by
// header name, col3 by position. The data element can be replaced to change how the lines are
// read, for example to drop the header; the fields must then use positions such as col1.
QString trRoadsCsvTemplate(const QString &dest, const QString &fields = {},
                           const QString &data = uR"(<data type="csv"/>)"_s)
{
    return uR"(<transform version="2.1"><datasource>%3<fields>%1</fields></datasource>%2</transform>)"_s
        .arg(
            fields.isEmpty()
                ? uR"(<field name="F" path="."/><field name="A" path="a"/><field name="C" path="col3" default="-"/><field name="K" path=".*k" default="-"/><field name="N" path="Kód" default="-"/>)"_s
                : fields,
            dest, data);
}

// One template with the input it runs on. The flag csv must agree with the template's data type,
// because it picks which of the two shared inputs is fed to the engine.
struct TrRoadsCase
{
    const char *what;
    QString tpl;
    bool csv = false;
    // Handed to the run as the limit on items; -1 is the value for cases that set none.
    int maxItems = -1;
};

struct TrRoadsRun
{
    // Starts at a value different from the 1 that the comparisons demand, so a result that was
    // never set could not pass.
    int result = -2;
    QByteArray output;
    QList<int32_t> codes;
    // The roads the engine reports after the run, which can be fewer than those it was allowed.
    TransformRoads roads;
};

// Runs one case with the given roads allowed and collects all that the comparisons look at. An
// empty set forces the plain road. The engine is new each time, so nothing cached by one run can
// help or spoil the next.
TrRoadsRun trRoadsRun(const TrRoadsCase &c, TransformRoads allowed)
{
    TransformRun r;
    // Has to come before runData, as the roads are chosen for that run; which of them were taken
    // is read back at the end.
    r.engine.SetRoadsAllowed(allowed);
    TrRoadsRun run;
    run.result = c.csv ? r.runData(c.tpl, kTrRoadsCsv, u"d.csv"_s, c.maxItems)
                       : r.runData(c.tpl, kTrRoadsXml, u"d.xml"_s, c.maxItems);
    run.output = r.outputBytes();
    run.codes = r.codes;
    run.roads = r.engine.Roads();
    return run;
}

// Each case on the plain road, on road (which the template must let it take) and on all roads.
void trRoadsCompare(TransformRoads road, std::initializer_list<TrRoadsCase> cases)
{
    // A failed ASSERT leaves this function, so the cases after the failing one are not run; the
    // EXPECT checks further down let the loop go on.
    for (const TrRoadsCase &c : cases) {
        SCOPED_TRACE(c.what);
        const TrRoadsRun plain = trRoadsRun(c, {});
        ASSERT_EQ(plain.roads, TransformRoads());
        // The plain run must succeed and write something, otherwise two failed or empty runs would
        // count as equal. Its error codes are not checked here, because a case may report a broken
        // item and still return 1.
        ASSERT_EQ(plain.result, 1);
        ASSERT_FALSE(plain.output.isEmpty());
        const TrRoadsRun fast = trRoadsRun(c, road);
        // Without this check a template that fell back to the plain road would be compared with
        // itself and pass unnoticed. The match is exact, so road must also name the roads it
        // builds on.
        EXPECT_EQ(fast.roads, road) << "the template does not take the road";
        // Shows that the road still gives the same bytes when combined with the others. Which
        // roads this run takes is left open, since that differs from template to template.
        const TrRoadsRun all = trRoadsRun(c, AllTransformRoads);
        for (const TrRoadsRun *other : {&fast, &all}) {
            EXPECT_EQ(other->result, plain.result);
            EXPECT_EQ(other->codes, plain.codes);
            EXPECT_EQ(other->output, plain.output);
        }
    }
}

TEST(TransformRoads, NoSourceItemTextGivesThePlainOutput)
{
    // None of these templates asks for the source item's text: %ROWXMLDATA% and its relatives are
    // made from the row. A template with %SRCXMLDATANOROOT% would not fit here and stands among
    // the templates beside the roads.
    trRoadsCompare(TransformRoad::NoSourceItemText,
                   {
                       {"XML to CSV",
                        trRoadsXmlTemplate(uR"(<destination><data type="csv"/></destination>)"_s)},
                       {"item template of the row's XML",
                        trRoadsXmlTemplate(uR"(<destination><data type="text"/>
<oneitemdata>%A%|%ROWXMLDATA%|%XMLDATA%|%ROWXMLDATANOROOT%</oneitemdata></destination>)"_s)},
                       {"document with an items path and a template in each new node",
                        trRoadsXmlTemplate(uR"(<destination encoding="UTF-8"><data type="xml">
<itemspath>grp|id=%A%</itemspath><itemssetdataid>head</itemssetdataid></data>
<oneitemdata type="head">&lt;title&gt;%A%&lt;/title&gt;</oneitemdata></destination>)"_s)},
                       {"CSV to kind none", trRoadsCsvTemplate(u"<destination/>"_s), true},
                   });
}

TEST(TransformRoads, RowValuesOfFieldsGiveThePlainOutput)
{
    // The cases differ in how a value is encoded on its way out: left alone, as XML, as HTML
    // references, or with encodexml turned off. That is where a value taken from its field could
    // part from one read back out of the row's XML, above all for the rows with markup, blanks or
    // CR LF.
    trRoadsCompare(
        TransformRoad::RowValuesOfFields,
        {
            {"XML to CSV",
             trRoadsXmlTemplate(uR"(<destination><data type="csv"/></destination>)"_s)},
            {"XML data mode with a page text",
             trRoadsXmlTemplate(uR"(<destination><data type="xml" mode="data"/>
<generaldata>&lt;list&gt;%ONEITEMTEMPLATE%&lt;/list&gt;</generaldata></destination>)"_s)},
            {"XML document",
             trRoadsXmlTemplate(
                 uR"(<destination encoding="UTF-8"><data type="xml"/></destination>)"_s)},
            {"XML document, values unencoded",
             trRoadsXmlTemplate(
                 uR"(<destination encoding="UTF-8" encodexml="0"><data type="xml"/></destination>)"_s)},
            {"HTML encoded",
             trRoadsXmlTemplate(uR"(<destination><data type="html"/></destination>)"_s)},
            {"item template of the values", trRoadsXmlTemplate(uR"(<destination><data type="text"/>
<oneitemdata>%A%;%B%;%XMLDATA%</oneitemdata></destination>)"_s)},
            {"CSV to CSV",
             trRoadsCsvTemplate(uR"(<destination><data type="csv"/></destination>)"_s), true},
        });
}

TEST(TransformRoads, NoRowTextGivesThePlainOutput)
{
    // NoRowText is tested together with RowValuesOfFields, and the comparison requires the engine
    // to report both. Naming NoRowText alone would make the exact check on the roads fail.
    const TransformRoads road = TransformRoad::RowValuesOfFields | TransformRoad::NoRowText;
    trRoadsCompare(
        road,
        {
            {"XML to CSV",
             trRoadsXmlTemplate(uR"(<destination><data type="csv"/></destination>)"_s)},
            {"text with its own separators",
             trRoadsXmlTemplate(
                 uR"(<destination FieldSeparator="|" ItemSeparator="&#10;"><data type="text"/></destination>)"_s)},
            {"HTML", trRoadsXmlTemplate(uR"(<destination><data type="html"/></destination>)"_s)},
            {"XML data mode, values encoded as references",
             trRoadsXmlTemplate(
                 uR"(<destination encodehtml="1"><data type="xml" mode="data"/></destination>)"_s)},
            {"XML document",
             trRoadsXmlTemplate(
                 uR"(<destination encoding="UTF-8"><data type="xml"/></destination>)"_s)},
            {"CSV to CSV",
             trRoadsCsvTemplate(uR"(<destination><data type="csv"/></destination>)"_s), true},
        });
}

TEST(TransformRoads, WholeValuesOnUseGiveThePlainOutput)
{
    // G makes the joins harder. Rows 4 and 6 have no g, so they fall back to the default, which is
    // itself a placeholder for another field. Row 7 has %code% as its g, and row 3 has %g% in the
    // middle of its name.
    const QString withG =
        uR"(<field name="A" path="code"/><field name="B" path="name"/><field name="G" path="g" default="%A%"/>)"_s;
    // The cases change the values at different moments, by encoding, by an output format or by an
    // item template. Text joined into a value must be the same whether it is fetched when needed
    // or prepared beforehand, so a "#" added by the format to B must turn up in the same places on
    // each road.
    trRoadsCompare(
        TransformRoad::WholeValuesOnUse,
        {
            {"placeholders in the row's values",
             trRoadsXmlTemplate(uR"(<destination><data type="csv"/></destination>)"_s, withG)},
            {"values encoded before the join",
             trRoadsXmlTemplate(uR"(<destination encodexml="1"><data type="csv"/></destination>)"_s,
                                withG)},
            {"an output format changing the values",
             trRoadsXmlTemplate(uR"(<destination><data type="csv" HasHeader="0"/>
<outputformat><format type="format" data="#%s" fields="B"/></outputformat></destination>)"_s,
                                withG)},
            {"an item template", trRoadsXmlTemplate(uR"(<destination><data type="text"/>
<oneitemdata>%A%:%B%:%g%</oneitemdata></destination>)"_s,
                                                    withG)},
            {"XML document",
             trRoadsXmlTemplate(
                 uR"(<destination encoding="UTF-8"><data type="xml"/></destination>)"_s, withG)},
        });
}

TEST(TransformRoads, RowNodesToDocumentGiveThePlainOutput)
{
    // The unencoded case must report the same error codes in the same order as the plain road, not
    // just write the same document: the name in row 1 contains bare markup and its item does not
    // parse. The limited case stops after 3 of the 8 rows; its csv flag is spelled out as false
    // because maxItems comes after it in the struct.
    trRoadsCompare(
        TransformRoad::RowNodesToDocument,
        {
            {"values encoded",
             trRoadsXmlTemplate(
                 uR"(<destination encoding="UTF-8"><data type="xml"/></destination>)"_s)},
            {"values unencoded: a broken item is reported",
             trRoadsXmlTemplate(
                 uR"(<destination encoding="UTF-8" encodexml="0"><data type="xml"/></destination>)"_s)},
            {"no item separator, indented",
             trRoadsXmlTemplate(uR"(<destination ItemSeparator=""><data type="xml">
<roottagname attribs="k=&quot;v&quot;">d</roottagname><nicexml depth="2"/></data></destination>)"_s)},
            {"three items at most",
             trRoadsXmlTemplate(uR"(<destination><data type="xml"/></destination>)"_s), false, 3},
            {"CSV to a document",
             trRoadsCsvTemplate(
                 uR"(<destination encoding="UTF-8"><data type="xml"/></destination>)"_s),
             true},
        });
}

TEST(TransformRoads, CsvItemLinesGiveThePlainOutput)
{
    // The CSV input has lines with fewer and with more cells than the header, as well as quoted
    // cells with a line break inside, so cutting items out of the text is tried on more than
    // regular lines. The last case has no header names to go by and reads its cells as col1 and
    // col2.
    trRoadsCompare(
        TransformRoad::CsvItemLines,
        {
            {"to CSV", trRoadsCsvTemplate(uR"(<destination><data type="csv"/></destination>)"_s),
             true},
            {"an attribute on the item tag",
             trRoadsCsvTemplate(uR"(<destination><data type="csv"><itemtagname>row</itemtagname>
<itemtagattribs>k="v"</itemtagattribs></data></destination>)"_s),
             true},
            {"without header, lines skipped",
             trRoadsCsvTemplate(
                 uR"(<destination><data type="csv"/></destination>)"_s,
                 uR"(<field name="F" path="col1"/><field name="G" path="col2" default="-"/>)"_s,
                 uR"(<data type="csv" HasHeader="0" SkipLines="2"/>)"_s),
             true},
        });
}

TEST(TransformRoads, CsvItemNodesGiveThePlainOutput)
{
    // CsvItemNodes builds on CsvItemLines, so both are allowed and both must be reported. The
    // field with the path "." is in all three cases, so the output depends on the content of the
    // whole item and not only on single cells.
    const TransformRoads road = TransformRoad::CsvItemLines | TransformRoad::CsvItemNodes;
    trRoadsCompare(
        road, {
                  {"to CSV",
                   trRoadsCsvTemplate(uR"(<destination><data type="csv"/></destination>)"_s), true},
                  {"to a document of the whole items",
                   trRoadsCsvTemplate(
                       uR"(<destination encoding="UTF-8"><data type="xml" mode="data"/>
</destination>)"_s,
                       uR"(<field name="F" path="."/><field name="G" path="col2" default="-"/>)"_s),
                   true},
                  {"without header",
                   trRoadsCsvTemplate(
                       uR"(<destination><data type="csv"/></destination>)"_s,
                       uR"(<field name="F" path="."/><field name="G" path="col2" default="-"/>)"_s,
                       uR"(<data type="csv" HasHeader="0"/>)"_s),
                   true},
              });
}

// Templates at the edge of a road: whatever roads they take, all of them give what the plain
// road gives.
TEST(TransformRoads, TemplatesBesideTheRoadsGiveThePlainOutput)
{
    // Two of these cases use the fields argument to close the fields element early, put something
    // between and open another, which the template's own closing tag then ends. That is how the
    // addtosource fields and the inputformat section get in without a template of their own. The
    // "no fields" case passes an XML comment, because an empty string would bring back the default
    // fields.
    const TrRoadsCase cases[] = {
        {"values decoded", trRoadsXmlTemplate(uR"(<destination><data type="csv"/></destination>)"_s,
                                              {}, uR"( decodehtml="1")"_s)},
        {"fields added to the source item",
         trRoadsXmlTemplate(
             uR"(<destination><data type="csv"/></destination>)"_s,
             uR"(<field name="A" path="code"/></fields><fields addtosource="1"><field name="X" path="g"/>)"_s)},
        {"a field name that is no element name",
         trRoadsXmlTemplate(uR"(<destination><data type="csv"/></destination>)"_s,
                            uR"(<field name="A B" path="code"/><field name="B" path="name"/>)"_s)},
        {"destination actions",
         trRoadsXmlTemplate(uR"(<destination><data type="csv" HasHeader="0"/><actions>
<action name="N" initvalue="0" formula="%N%+1" format="%.0f"/></actions></destination>)"_s)},
        {"source mode",
         trRoadsXmlTemplate(
             uR"(<destination><data type="xml" mode="source"/></destination>)"_s,
             uR"(<field name="A" path="code"><condition type="row">%_self%&lt;&gt;2</condition></field>)"_s)},
        {"the source item's text in a template",
         trRoadsXmlTemplate(uR"(<destination><data type="text"/>
<oneitemdata>%A%|%SRCXMLDATANOROOT%</oneitemdata></destination>)"_s)},
        {"no fields", trRoadsXmlTemplate(uR"(<destination><data type="csv"/></destination>)"_s,
                                         u"<!-- none -->"_s)},
        {"CSV with input formats",
         trRoadsCsvTemplate(
             uR"(<destination><data type="csv"/></destination>)"_s,
             uR"(<field name="A" path="a"/></fields><inputformat><format fields="a" type="trim"/></inputformat><fields>)"_s),
         true},
        {"CSV item tag with a prefix",
         trRoadsCsvTemplate(
             uR"(<destination><data type="csv"><itemtagname>p:row</itemtagname></data></destination>)"_s),
         true},
    };
    for (const TrRoadsCase &c : cases) {
        SCOPED_TRACE(c.what);
        const TrRoadsRun plain = trRoadsRun(c, {});
        ASSERT_EQ(plain.result, 1);
        ASSERT_FALSE(plain.output.isEmpty());
        // The roads taken are deliberately not compared here: a template may use some of them or
        // none. What counts is that allowing all of them changes neither the result nor the codes
        // nor a single output byte.
        const TrRoadsRun all = trRoadsRun(c, AllTransformRoads);
        EXPECT_EQ(all.result, plain.result);
        EXPECT_EQ(all.codes, plain.codes);
        EXPECT_EQ(all.output, plain.output);
    }
}

} // namespace
