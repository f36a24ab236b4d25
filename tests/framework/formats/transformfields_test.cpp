/*
 * Checks what the field definitions of a template make of XML items: the value of each field,
 * which rows and columns survive, and the lists kept for a row. The table tests hand field
 * elements to trFieldsRun, which runs them over one shared three-item source and returns the
 * decoded CSV lines. Other tests bring their own source, or only parse a template and look at the
 * engine's field settings. The last one parses first and then calls FillFieldAndValues itself,
 * item after item.
 */
#include "framework/formats/transformfields.h"

#include "support/transformrun.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Three items: two of the element name item, one tempitem; the second has no name, a price that
// is no number and a name stored as UTF-8 bytes read through Windows-1250.
const QByteArray kTrFieldsSource =
    QStringEncoder("windows-1250").encode(uR"(<?xml version="1.0" encoding="windows-1250"?>
<items>
  <item kind="a"><code>A1</code><price>10</price><name>Alpha</name></item>
  <item kind="b"><code>B2</code><price>x</price><bad>Ĺ˝luĹĄ</bad></item>
  <tempitem><code>T3</code><price>3</price></tempitem>
</items>)"_s);

// The lines of a CSV output without header for the given `fields` elements (and source
// actions), one line per row.
QString trFieldsRun(const QString &fields, const QString &actions = {},
                    TransformRun *keep = nullptr)
{
    // The item tag * takes in tempitem as well as item. Both texts go in by one arg call, which
    // does not look at inserted text again, so percent signs in formulas and formats stay as they
    // are.
    const QString tpl = uR"(<transform version="2.1"><datasource>
<data type="xml" oneitempath="items" oneitemtag="*"/>%1%2</datasource>
<destination><data type="csv" HasHeader="0"/></destination></transform>)"_s.arg(fields, actions);
    TransformRun local;
    TransformRun &r = keep ? *keep : local;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function returning a QString.
    EXPECT_EQ(r.runData(tpl, kTrFieldsSource, u"items.xml"_s), 1)
        << r.texts.join(u" | ").toStdString();
    // With no encoding in the template the output is Windows-1250, so accented texts are decoded
    // from that before comparing.
    return QStringDecoder("windows-1250").decode(r.outputBytes());
}

QString trFieldsOne(const QString &field)
{
    return trFieldsRun(u"<fields>"_s + field + u"</fields>"_s);
}

// A missing node without default costs the whole row, while a failing formula only leaves its
// field empty: with P=10, 21/(10-10) has no result; with P=3, 21/(3-10) gives -3. In the %CODE%+1
// case the item's own code, A1, is taken before the row value 10, so the sum fails instead of
// giving 11.
TEST(TransformFields, PartValuesByPathDefaultCaseAndConversion)
{
    struct Case
    {
        const char *what;
        QString fields;
        // One line for each row written. A missing line means the row was dropped; a line with
        // only CRLF is a row whose value is empty, as for the kind attribute that tempitem lacks.
        QString expected;
    };
    // Prepare steps run in order on the value so far: A1 becomes [A1] by the format, -A1] by the
    // replacement and -A1]! by the last step. In the case branches B2 takes rest from else, which
    // closes that choice, and the next part starts a new one and appends +B.
    const Case cases[] = {
        {"a missing node without default fails the row", uR"(<field name="N" path="name"/>)"_s,
         u"Alpha\r\n"_s},
        {"a default keeps the row", uR"(<field name="N" path="name" default="0"/>)"_s,
         u"Alpha\r\n0\r\n0\r\n"_s},
        {"an attribute through the separator", uR"(<field name="K" path=".*kind"/>)"_s,
         u"a\r\nb\r\n\r\n"_s},
        {"a missing node is looked up among the row's values",
         uR"(<field name="C" path="code"/><field name="D" path="C"/>)"_s,
         u"A1;A1\r\nB2;B2\r\nT3;T3\r\n"_s},
        {"case branches: one of a choice, a new choice after else", uR"(<field name="P"><fieldparts>
<fieldpart case="%code%=A1" default="first"/><fieldpart case="%code%=T3" default="third"/>
<fieldpart case="else" default="rest"/><fieldpart case="%code%=B2" default="+B"/>
</fieldparts></field>)"_s,
         u"first\r\nrest+B\r\nthird\r\n"_s},
        {"conversion cases with else, case ignored",
         uR"(<field name="K" path=".*kind"><case value="a">Áčko</case>
<case value="B" newvalue="Béčko"/><case value="else">jiné</case></field>)"_s,
         u"Áčko\r\nBéčko\r\njiné\r\n"_s},
        {"case-sensitive conversion leaves an unlisted value",
         uR"(<field name="K" path=".*kind"><case value="A" casesensitive="1">velké</case>
<case value="b">malé b</case></field>)"_s,
         u"a\r\nmalé b\r\n\r\n"_s},
        {"prepare steps: format, replace and a value over _self",
         uR"(<field name="P" path="code"><prepare typ="format">[%s]</prepare>
<prepare typ="replace" par1="-">[</prepare><prepare val="%_self%!"/></field>)"_s,
         u"-A1]!\r\n-B2]!\r\n-T3]!\r\n"_s},
        {"an encoding step repairs UTF-8 read as ANSI",
         uR"(<field name="P" path="bad" default=""><prepare typ="encoding" par1="UTF-8" par2="ANSI"/></field>)"_s,
         u"\r\nŽluť\r\n\r\n"_s},
        {"a formula over the row and the item",
         uR"(<field name="Q" path="price" default="0" format="0"/><field name="T" formula="%Q%*2+1"/>)"_s,
         u"10;21\r\n0;1\r\n3;7\r\n"_s},
        {"a formula failing on some rows: division by zero, a value that is no number",
         uR"x(<field name="P" path="price" default="0"/><field name="T" formula="21/(%P%-10)"/>)x"_s,
         u"10;\r\nx;\r\n3;-3\r\n"_s},
        {"a formula reads the item's child before a row value of that name in other case",
         uR"(<field name="code" path="price" default="0"/><field name="T" formula="%CODE%+1"/>)"_s,
         u"10;\r\nx;\r\n3;\r\n"_s},
        {"a value condition with and without default",
         uR"(<field name="P" path="price"><fieldparts><fieldpart path="price">
<condition type="value">%_self%=10</condition></fieldpart></fieldparts></field>)"_s,
         u"10\r\n"_s},
        {"a value condition falls back to the default",
         uR"(<field name="P"><fieldparts><fieldpart path="price" default="-">
<condition type="value">%_self%=10</condition></fieldpart></fieldparts></field>)"_s,
         u"10\r\n-\r\n-\r\n"_s},
        {"a get condition skips the part",
         uR"(<field name="P"><fieldparts><fieldpart path="code"/><fieldpart path="price">
<condition>%code%=A1</condition></fieldpart></fieldparts></field>)"_s,
         u"A110\r\nB2\r\nT3\r\n"_s},
        {"an out condition drops the part's value",
         uR"(<field name="P"><fieldparts><fieldpart path="code"/><fieldpart path="price">
<condition type="out">%_self%=3</condition></fieldpart></fieldparts></field>)"_s,
         u"A1\r\nB2\r\nT33\r\n"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Part conditions act differently: a failed value condition drops the row, or gives the
        // default if there is one; a failed get or out condition only removes that part, so A1 and
        // 10 join to A110 while B2 stands alone.
        EXPECT_EQ(trFieldsOne(c.fields), c.expected);
    }
}

// In the filter case F yields a, b and an empty value in turn. As a is not in Y's list b,c,
// everything after F is hidden and only X remains; for b, Y shows but Z and U, having no filter,
// stay hidden; for the empty value nothing is hidden, and U reads the temp field T.
TEST(TransformFields, FieldKindsFiltersAndConditions)
{
    struct Case
    {
        const char *what;
        QString fields;
        QString expected;
    };
    // _FIELDCOUNT counts A but not the temp field T, so B shows 1 and, with B counted, C shows 2.
    // The calculated S runs after R has looked for it, so R takes its default. In the backup cycle
    // A and B find no node and point at each other; the row is dropped though C has a value.
    const Case cases[] = {
        {"a node filter excluding temp*", uR"(<field name="C" path="code" nodefilter="!temp*"/>)"_s,
         u"A1\r\nB2\r\n"_s},
        {"a filter field hides later fields without its value",
         uR"(<field name="X" path="code"/><field name="F" type="filter" path=".*kind"/>
<field name="Y" path="code" filter="b,c"/><field name="Z" path="code"/>
<field name="T" type="temp" path="code"/><field name="U" path="T"/>)"_s,
         u"A1\r\nB2;B2\r\nT3;T3;T3;T3\r\n"_s},
        {"a key field is no output column",
         uR"(<field name="K" type="key" path="code"/><field name="C" path="code"/>)"_s,
         u"A1\r\nB2\r\nT3\r\n"_s},
        {"a backup field stands in", uR"(<field name="A" path="name" backup="B"/>
<field name="B" type="backup" path="code"/>)"_s,
         u"Alpha\r\nB2\r\nT3\r\n"_s},
        {"a backup cycle ends without a row", uR"(<field name="A" path="n1" backup="B"/>
<field name="B" type="backup" path="n2" backup="A"/><field name="C" path="code"/>)"_s,
         QString()},
        {"_FIELDCOUNT counts the output fields so far",
         uR"(<field name="A" path="code"/><field name="T" type="temp" path="code"/>
<field name="B" path="_FIELDCOUNT"/><field name="C" path="_FIELDCOUNT"/>)"_s,
         u"A1;1;2\r\nB2;1;2\r\nT3;1;2\r\n"_s},
        {"calculated fields run after the others and are no columns",
         uR"(<field name="S" type="calculated" formula="%P%+1"/><field name="P" path="price" default="0"/>
<field name="R" path="S" default="none"/>)"_s,
         u"10;none\r\nx;none\r\n3;none\r\n"_s},
        {"an add condition leaves the field out",
         uR"(<field name="P" path="price"><condition>%_self%=10</condition></field>
<field name="C" path="code"/>)"_s,
         u"10;A1\r\nB2\r\nT3\r\n"_s},
        {"a row condition of a field drops the row",
         uR"(<field name="C" path="code"><condition type="row">%_self%&lt;&gt;B2</condition></field>)"_s,
         u"A1\r\nT3\r\n"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An add condition, which a field's condition is when it names no type, leaves out just
        // that column, so B2 moves to the first place; a row condition removes the whole line.
        EXPECT_EQ(trFieldsOne(c.fields), c.expected);
    }
}

TEST(TransformFields, RowConditionsAddToSourceAndSourceActions)
{
    EXPECT_EQ(trFieldsRun(uR"(<fields><condition>%code%&lt;&gt;B2</condition>
<field name="C" path="code"/></fields>)"_s),
              u"A1\r\nT3\r\n"_s);
    // The fields of all `fields` elements, in order; the last one's settings win.
    EXPECT_EQ(trFieldsRun(uR"(<fields><field name="C" path="code"/></fields>
<fields addtosource="1"><field name="X" path="price"/></fields>)"_s),
              u"A1;10;Alpha;A1;10\r\nB2;x;Ĺ˝luĹĄ;B2;x\r\nT3;3;T3;3\r\n"_s);
    // The source actions' values enter the row before they are updated for it; a general
    // condition drops a row after the count went up.
    EXPECT_EQ(trFieldsRun(
                  uR"(<fields><field name="C" path="code"/><field name="N" path="N"/></fields>)"_s,
                  uR"(<actions><action name="N" initvalue="0" formula="%N%+1" format="%.0f">
<condition type="general">%code%&lt;&gt;B2</condition></action></actions>)"_s),
              u"A1;0\r\nT3;2\r\n"_s);
}

// A field path names the item's first child of that name, letters compared without case, in
// each item anew: the children differ from item to item.
TEST(TransformFields, PathNamesTheFirstChildOfEachItem)
{
    TransformRun r;
    ASSERT_EQ(r.runData(uR"(<transform version="2.1"><datasource>
<data type="xml" oneitempath="items" oneitemtag="item"/><fields>
<field name="C" path="code" default="-"/><field name="D" path="Dup" default="-"/></fields>
</datasource><destination><data type="csv" HasHeader="0"/></destination></transform>)"_s,
                        "<items><item><CODE>a</CODE><dup>1</dup><code>b</code><DUP>2</DUP></item>"
                        "<item><x/><code>c</code></item>"
                        "<item><?code pi?><code>d</code><dup/></item>"
                        "<item>e<dup>3</dup></item></items>",
                        u"items.xml"_s),
              1)
        << r.texts.join(u" | ").toStdString();
    // In the third item the processing instruction named code comes before the element and
    // supplies pi; its empty dup counts as found, so no default is used. The second item has no
    // dup and the fourth no code, which gives the dash.
    EXPECT_EQ(QString::fromUtf8(r.outputBytes()), u"a;1\r\nc;-\r\npi;\r\n-;3\r\n"_s);
}

// A field's value goes to the first line of its name among the row's values in each row anew:
// the third item brings that name twice, the second time where the rows before put it. S2
// shows the action's sum of F up to the row before.
TEST(TransformFields, RowValueSetUnderTheFirstLineOfItsNameInEachRow)
{
    TransformRun r;
    ASSERT_EQ(r.runData(uR"(<transform version="2.1"><datasource>
<data type="xml" oneitempath="items" oneitemtag="item"/><fields>
<field name="F" path="a"/><field name="G" path="g" default="-"/>
<field name="S2" path="S"/></fields>
<actions><action name="S" initvalue="0" formula="%S%+%F%" format="%.0f"/></actions>
</datasource><destination><data type="csv" HasHeader="0"/></destination></transform>)"_s,
                        "<items><item><a>1</a><g>x</g></item><item><a>2</a><g>y</g></item>"
                        "<item><a>3</a><F>70</F><g>z</g><F>80</F></item>"
                        "<item><a>4</a><G>6</G></item></items>",
                        u"items.xml"_s),
              1)
        << r.texts.join(u" | ").toStdString();
    // S is 0, 1 and 3 before the first three rows. In the third, field F puts 3 in the first F
    // line and leaves the second at 80, which the action adds, so the fourth row shows 3+80=83.
    EXPECT_EQ(QString::fromUtf8(r.outputBytes()), u"1;x;0\r\n2;y;1\r\n3;z;3\r\n4;6;83\r\n"_s);
}

// A row text holding placeholders is joined against the row's values, among them the item's:
// each child element's text or inner XML, the item's own text under its name.
TEST(TransformFields, ItemValuesAreChildTextsOrInnerXml)
{
    TransformRun r;
    ASSERT_EQ(r.runData(uR"(<transform version="2.1"><datasource>
<data type="xml" oneitempath="items" oneitemtag="item"/><fields><field name="P" path="p"/></fields>
</datasource><destination><data type="csv" HasHeader="0"/></destination></transform>)"_s,
                        "<items><item><p>[%a%|%b%|%d%|%e%|%item%]</p><a>x y</a><b>t<c>z</c></b>"
                        "<d><![CDATA[q]]></d><e/>own</item></items>",
                        u"items.xml"_s),
              1)
        << r.texts.join(u" | ").toStdString();
    // b holds an element and gives its inner XML, d gives the text of its CDATA section, and the
    // empty e gives an empty text between its bars.
    EXPECT_EQ(QString::fromLatin1(r.outputBytes()), u"[x y|t<c>z</c>|q||own]\r\n"_s);
}

TEST(TransformFields, ListsReadFromATemplate)
{
    TErr err;
    TTransformBase engine(&err);
    engine.fTemplatePath = transformFixtureDir();
    ASSERT_TRUE(engine.ParseTemplate(uR"(<transform version="2.1"><datasource>
<fields><field name="A" type="KEY" filter="x,y" nodefilter="it*" backup="B">
<fieldparts><fieldpart path="*"/><fieldpart path="p" active="0"/></fieldparts></field>
<field><condition>1</condition></field><field name="C" active="no"/></fields>
<fields NodePathAndAttribSepar="@"><field name="D" path="x@y"/></fields></datasource>
<destination/></transform>)"_s,
                                     u"t"));
    const TXMLFieldSettings &fields = engine.fSourceFieldSettings;
    // A, the nameless field and D, taken from both fields elements; C is inactive and is not
    // listed.
    ASSERT_EQ(fields.Count(), 3);
    const TOneFieldSetting *a = fields.Field(0);
    EXPECT_EQ(a->fOneFieldType, ftKey);
    EXPECT_EQ(a->fFieldFilter, u"x,y"_s);
    EXPECT_EQ(a->fNodeNameFiter, u"it*"_s);
    EXPECT_EQ(a->fBackupFieldID, u"B"_s);
    ASSERT_EQ(a->fFieldPartSetList.Count(), 1);
    // A path of * stands for the field's own name, and the inactive part p is left out of the
    // list.
    EXPECT_EQ(a->fFieldPartSetList.Part(0)->fFieldPath, u"A"_s);
    // A field without a name is listed, with no parts.
    EXPECT_EQ(fields.Field(1)->fFieldID, QString());
    EXPECT_EQ(fields.Field(1)->fFieldPartSetList.Count(), 0);
    EXPECT_EQ(fields.Field(2)->fFieldID, u"D"_s);
    EXPECT_EQ(NodePathAndAttribSepar, u"@"_s);
}

TEST(TransformFields, AMissingConversionFileMakesTheTemplateUnusable)
{
    TErr err;
    TTransformBase engine(&err);
    engine.fTemplatePath = transformFixtureDir();
    // ParseTemplate already reads the conversion list, so a missing file fails here and not at the
    // first row.
    EXPECT_FALSE(engine.ParseTemplate(uR"(<transform version="2.1"><datasource><fields>
<field name="A" path="a"><convert filename="no-such-list.txt"/></field></fields></datasource>
<destination/></transform>)"_s,
                                      u"t"));
    EXPECT_EQ(err.XLastError(), 601);
}

} // namespace

// Lines of a row held past it keep their text while later rows are filled; a value set again
// as it stands and a field whose part is left out give the lines each row asks for.
TEST(TransformFields, RowLinesHeldPastTheirRowKeepTheirText)
{
    TErr err;
    TTransformBase engine(&err);
    ASSERT_TRUE(engine.ParseTemplate(uR"(<transform version="2.1"><datasource>
<fields><field name="A" path="a"/><field name="B" path="b" type="temp"/>
<field name="C"><fieldparts><fieldpart path="c"/><fieldpart path="a" case="%c%=x"/></fieldparts>
</field></fields></datasource><destination/></transform>)"_s,
                                     u"t"));
    TXMLFieldSettings &fields = engine.fSourceFieldSettings;
    TALXMLDocument doc;
    // The A texts change length from 1 to 33 to 5, and B stays 4 from the second item to the
    // third, the case of a value set again unchanged.
    ASSERT_TRUE(doc.LoadFromXML(u"<r><i><a>1</a><b>2</b><c>x</c></i><i><a>33</a><b>4</b>"
                                u"<c>y</c></i><i><a>5</a><b>4</b><c>x</c></i></r>"_s));
    // The first list also holds the temp field B and _FIELDCOUNT, which counts only A and C; the
    // second holds the output columns. C joins c and, when c is x, also a: x and 1 give x1, while
    // y stands alone.
    const struct
    {
        QStringList all;
        QStringList out;
    } rows[] = {
        {{u"A=1"_s, u"B=2"_s, u"C=x1"_s, u"_FIELDCOUNT=2"_s}, {u"A=1"_s, u"C=x1"_s}},
        {{u"A=33"_s, u"B=4"_s, u"C=y"_s, u"_FIELDCOUNT=2"_s}, {u"A=33"_s, u"C=y"_s}},
        {{u"A=5"_s, u"B=4"_s, u"C=x5"_s, u"_FIELDCOUNT=2"_s}, {u"A=5"_s, u"C=x5"_s}},
    };
    QList<QStringList> held;
    int n = 0;
    for (TALXMLNode item = doc.DocumentElement().FirstChild(); item; item = item.NextSibling()) {
        bool doRow = false;
        fields.FillFieldAndValues(item, nullptr, doRow);
        EXPECT_TRUE(doRow);
        // Two entries per row, first all and then out, which gives the indexes 2*i and 2*i+1
        // below.
        held << fields.FieldValuesAll()->ToStringList() << fields.FieldValues()->ToStringList();
        ++n;
    }
    // Makes sure held has its six entries before it is indexed. Comparing only after the last fill
    // is what shows an earlier list changed by a later row.
    ASSERT_EQ(n, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(held.at(2 * i), rows[i].all) << i;
        EXPECT_EQ(held.at(2 * i + 1), rows[i].out) << i;
    }
}
