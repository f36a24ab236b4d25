/*
 * Parses transform templates, taken from fixture files and from inline strings, and compares the
 * resulting fields, error codes and global separators with written-down values. A small helper
 * binds an error object, a template and the parse result together, so a test reads the outcome
 * right after constructing it. Settings of different types are turned into text, which lets one
 * loop compare a whole table and name the setting that differs. Parsing can also change the node
 * path separators, which are globals, so the test that does this on purpose holds their earlier
 * values first.
 */
#include "framework/formats/transformtemplate.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/formats/exceloptions.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/nodepathtext.h"
#include "support/filetree.h"
#include "support/scopedsetting.h"
#include "support/testfiles.h"
#include "support/xmllint.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The cleaned path has no trailing slash, so callers add the `/` themselves. Expected file names
// are built by plain concatenation from it and compared as text.
QString tplFixtureDir()
{
    return QDir::cleanPath(testFixtureDir(u"data/transform"_s));
}

QString tplFixtureText(const QString &name)
{
    return QString::fromUtf8(readFile(tplFixtureDir() + u'/' + name));
}

// Parses in its constructor, so anything that must be set on the template before reading has to be
// set there. A test that needs further preparation builds TransformTemplate by hand instead.
struct TplParsed
{
    explicit TplParsed(const QString &text)
    {
        // Must come before ParseTemplate, because relative file names are resolved against this
        // folder while the template is read: the data file of full.xml is expected as this folder
        // plus `src/orders.xml`.
        tpl.fTemplatePath = tplFixtureDir();
        // The second argument names the template in error texts, which is why the refused
        // templates below expect messages ending in `test`.
        ok = tpl.ParseTemplate(text, u"test");
    }
    // Declared before `tpl`, which receives its address on construction. Members are destroyed in
    // reverse order, so the error object also outlives the template that points to it.
    TErr err;
    TransformTemplate tpl{&err};
    bool ok = false;
};

// Gives flags the same text form as the other settings in the tables, and also serves to write the
// `prepare` attribute of an inline template.
QString tplYes(bool b)
{
    return b ? u"1"_s : u"0"_s;
}

// A string of one character, U+0000, and therefore not equal to an empty string. It is what the
// parser leaves in some settings the template does not mention, so a comparison can tell "not
// given" from "given as empty".
const QString kTplAbsent = QString(QChar(0));

TEST(TransformTemplate, FixturesAreWellFormed)
{
    const QStringList names = QDir(tplFixtureDir()).entryList({u"*.xml"_s}, QDir::Files);
    // Without a lower bound a wrong folder would give an empty list, and the loop would pass
    // without having checked a single file.
    ASSERT_GE(names.size(), 8);
    for (const QString &name : names) {
        QString message;
        EXPECT_TRUE(xmllintAccepts(readFile(tplFixtureDir() + u'/' + name), &message))
            << name.toStdString() << ": " << message.toStdString();
    }
}

// One parse feeds the whole table. Several rows pin a choice between competing entries: the XML
// source is taken although csv is present too, the last unnamed item template is kept, and the
// emptied template `A` is gone, so its index is -1.
TEST(TransformTemplate, SettingsAreReadAsWritten)
{
    TplParsed p(tplFixtureText(u"full.xml"_s));
    // Has to stop the test on failure, because building the table already reaches into item 0 of
    // the join list and of the source actions.
    ASSERT_TRUE(p.ok) << p.err.EStr().toStdString();
    const TransformTemplate &t = p.tpl;
    const QString dir = tplFixtureDir() + u'/';
    // The rows are evaluated when the array is built, before the first comparison. A row may take
    // its expected value from another field: the head format is compared with the line format,
    // which shows that it was inherited.
    struct Case
    {
        const char *setting;
        QString actual;
        QString expected;
    } cases[] = {
        {"name", t.TemplateName(), u"Objednávky"_s},
        {"caption", t.TemplateCaption(), u"Export objednávek"_s},
        {"prepare", tplYes(!t.fDONTPrepareTemplate), u"0"_s},
        {"version", t.fVersion, u"2.1"_s},
        {"source kind (XML before csv)", QString::number(t.fDataSourceType), u"3"_s},
        {"source file of the data element", t.fSourceFileName, dir + u"src/orders.xml"_s},
        {"source force", tplYes(t.fSourceFileNameForce), u"1"_s},
        {"decodehtml", tplYes(t.fSrc_DecodeHTML), u"1"_s},
        {"source ItemSeparator", t.fSrcItemSeparator, u";;"_s},
        {"source encoding", t.fSrcEncoding, u"windows-1250"_s},
        {"source FieldSeparator kept whole", t.fSrcFieldSeparator, u"|;"_s},
        {"source TextQualifier of xml", t.fSrcTextQualifier, u""_s},
        {"HasHeader", tplYes(t.fSrcHasHeader), u"0"_s},
        {"SkipLines", QString::number(t.fSrcSkipLines), u"2"_s},
        {"oneitempath", t.fSrcXMLOneItemPath, u"doc\\orders"_s},
        {"oneitemtag", t.fSrcXMLOneItemTag, u"order"_s},
        {"oneitemchildpath", t.fSrcXMLOneItemChildPath, u"lines"_s},
        {"oneitemchildtag", t.fSrcXMLOneItemChildtag, u"line"_s},
        {"source sort parentpath", t.fSrcXMLSortParentPath, u"doc\\orders"_s},
        {"source sort childid", t.fSrcXMLSortChildID, u"@id"_s},
        {"source sort mode", t.fSrcXMLSortMode, u"1"_s},
        {"source sort options", t.fSrcXMLSortOptions, u"1"_s},
        {"SheetIndex", QString::number(t.fSrcXLSSheetIndex), u"3"_s},
        {"source OpenPassword with passcard", t.fSrcXLSOpenPassword, u"tajne"_s},
        {"inputformat rules", QString::number(t.fSrcFormatInput.Count()), u"1"_s},
        {"join file", t.fSourceJoinList.Items(0)->fFileName, dir + u"j.xml"_s},
        {"source action", t.fSourceTransformActions.GetTransformAction(0)->Suma(), u"5"_s},
        {"destination kind (xml before xls)", QString::number(t.fDataDestType), u"3"_s},
        {"encodexml", tplYes(t.fDest_EncodeXML), u"0"_s},
        {"encodehtml", tplYes(t.fDest_EncodeHTML), u"0"_s},
        {"textconvert", t.fDestTextConvert, u"TOXMLTXT"_s},
        {"destination ItemSeparator", t.fDestItemSeparator, u"\n"_s},
        {"destination encoding", t.fDestEncoding, u"UTF-8"_s},
        {"generaldata", t.fDestGeneralData, u"<page>%ONEITEMTEMPLATE%</page>"_s},
        {"item templates", QString::number(t.fDestOneItemList.Count()), u"2"_s},
        {"item template without name (last kept)", t.fDestOneItemList.GetValue(u""),
         u"<row>%XMLDATA%</row>"_s},
        {"item template from a file, not prepared", t.fDestOneItemList.GetValue(u"C"),
         u"C template %VAR%"_s},
        {"emptied item template removed", QString::number(t.fDestOneItemList.IndexOfName(u"A")),
         u"-1"_s},
        {"outputformat active rules", QString::number(t.fDestFormatOutput.Count()), u"1"_s},
        {"destination actions", QString::number(t.fDestTransformActions.Count()), u"2"_s},
        {"output file", t.fDestFileName, dir + u"sub/out.xml"_s},
        {"output force", tplYes(t.fDestFileNameForce), u"0"_s},
        {"destination HasHeader", tplYes(t.fDestHasHeader), u"0"_s},
        {"LineFormat", QString::number(t.fDestLineFormat.toInt()),
         QString::number(CSVFieldStylesFromText(u"trim,tqalways").toInt())},
        {"HeadFormat from LineFormat", QString::number(t.fDestHeadFormat.toInt()),
         QString::number(t.fDestLineFormat.toInt())},
        {"roottagname", t.fDestXMLRootTagName, u"root"_s},
        {"root attribs", t.fDestXMLRootTagAttribs, u"a=\"1\""_s},
        {"itemtagname", t.fDestXMLItemTagName, u"dataitem"_s},
        {"itemtagattribs", t.fDestXMLItemTagAttribs, u"b=\"2\""_s},
        {"itemspath", t.fDestXMLItemsPath, u"x\\y"_s},
        {"itemssetdataid", t.fDestXMLItemsSetDataID, u"A"_s},
        {"itemssetoptions", t.fDestXMLItemsSetOptions, u"1"_s},
        {"mode (any case)", QString::number(t.fDestXMLMOde), u"2"_s},
        {"destination sort parentpath", t.fDestXMLSortParentPath, u"root"_s},
        {"destination sort childid", t.fDestXMLSortChildID, u"id"_s},
        {"nicexml depth", QString::number(t.fDestXMLNiceDepth), u"4"_s},
        {"nonicetags", t.fDestXMLNiceNoTags, u"record"_s},
        {"SheetName", t.fDestXLSSheetName, u"List1"_s},
        {"ExcelSaveOptions",
         QString::number(ExcelOptionsFromList(t.fDestXLSExcelSaveOptions).toInt()),
         QString::number((esoNoAutoSizeColumns | esoNoHeaderBold).toInt())},
        {"WritePassword", t.fDestXLSWritePassword, u"w"_s},
        {"destination FieldSeparator of xml", t.fDestFieldSeparator, u""_s},
    };
    // EXPECT rather than ASSERT, so one run reports each setting that differs.
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.setting;
}

// Settings left out fall into two groups. Some get a usable value, such as `*` for the item path,
// `datapack` for the root tag or -1 for the sheet index; others, such as the encodings, keep the
// one-character marker that means absent.
TEST(TransformTemplate, DefaultsOfAMinimalTemplate)
{
    TplParsed p(tplFixtureText(u"minimal.xml"_s));
    ASSERT_TRUE(p.ok);
    const TransformTemplate &t = p.tpl;
    struct Case
    {
        const char *setting;
        QString actual;
        QString expected;
    } cases[] = {
        // The data element without its own file name leaves the source without one.
        {"source file", t.fSourceFileName, u""_s},
        {"source ItemSeparator", t.fSrcItemSeparator, u"\r\n"_s},
        {"source encoding", t.fSrcEncoding, kTplAbsent},
        {"HasHeader", tplYes(t.fSrcHasHeader), u"1"_s},
        {"oneitempath", t.fSrcXMLOneItemPath, u"*"_s},
        {"oneitemtag", t.fSrcXMLOneItemTag, u"*"_s},
        {"oneitemchildpath", t.fSrcXMLOneItemChildPath, kTplAbsent},
        {"oneitemchildtag", t.fSrcXMLOneItemChildtag, u"*"_s},
        {"SheetIndex", QString::number(t.fSrcXLSSheetIndex), u"-1"_s},
        {"generaldata", t.fDestGeneralData, kTplAbsent},
        {"textconvert", t.fDestTextConvert, kTplAbsent},
        {"destination encoding", t.fDestEncoding, kTplAbsent},
        {"mode without generaldata", QString::number(t.fDestXMLMOde), u"1"_s},
        {"roottagname", t.fDestXMLRootTagName, u"datapack"_s},
        {"itemtagname", t.fDestXMLItemTagName, u"dataitem"_s},
        {"encodexml of xml", tplYes(t.fDest_EncodeXML), u"1"_s},
        {"encodehtml of xml", tplYes(t.fDest_EncodeHTML), u"0"_s},
        {"nicexml depth", QString::number(t.fDestXMLNiceDepth), u"-1"_s},
        {"destination ItemSeparator", t.fDestItemSeparator, u"\r\n"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.setting;
}

// Each row puts a source and a destination fragment into one template and checks what is derived
// from them. With two data elements the choice differs by side: the pair xls and html gives xls as
// a source but html as a destination. The type `db` gives tdtNone on both sides.
TEST(TransformTemplate, KindsModesAndSeparatorsByKind)
{
    struct Case
    {
        QString source, destination;
        TTransformDataType sourceKind, destKind;
        // For an xml destination the mode is dxmDoc without general data and dxmData with it. An
        // `itemspath` turns it back to dxmDoc, and an explicit `mode='data'` wins over that. The
        // xls row shows that `mode='source'` has no effect there: it stays dxmData.
        TDestXMLMode mode;
        // Defaults that follow the chosen kind: csv and xls give `;` with a double quote as
        // qualifier, text gives a tab and no qualifier, and the html, xml and db rows expect both
        // to be empty.
        QString srcSep, srcQual, destSep, destQual;
    } cases[] = {
        {u"<data type='text'/><data type='xls'/>"_s, u"<data type='csv'/><data type='text'/>"_s,
         tdtText, tdtText, dxmData, u"\t"_s, u""_s, u"\t"_s, u""_s},
        {u"<data type='xls'/><data type='html'/>"_s,
         u"<data type='xls'/><data type='html'/><generaldata>x</generaldata>"_s, tdtXLS, tdtHTML,
         dxmData, u";"_s, u"\""_s, u""_s, u""_s},
        {u"<data type='db'/>"_s, u"<data type='db'/>"_s, tdtNone, tdtNone, dxmData, u""_s, u""_s,
         u""_s, u""_s},
        {u"<data type='csv'/>"_s, u"<data type='xml'/>"_s, tdtCSV, tdtXML, dxmDoc, u";"_s, u"\""_s,
         u""_s, u""_s},
        {u"<data type='csv'/>"_s, u"<data type='xml'/><generaldata>x</generaldata>"_s, tdtCSV,
         tdtXML, dxmData, u";"_s, u"\""_s, u""_s, u""_s},
        {u"<data type='csv'/>"_s, u"<data type='xml' itemspath='a'/><generaldata>x</generaldata>"_s,
         tdtCSV, tdtXML, dxmDoc, u";"_s, u"\""_s, u""_s, u""_s},
        {u"<data type='csv'/>"_s,
         u"<data type='xml' itemspath='a' mode='data'/><generaldata>x</generaldata>"_s, tdtCSV,
         tdtXML, dxmData, u";"_s, u"\""_s, u""_s, u""_s},
        {u"<data type='csv'/>"_s, u"<data type='xls' mode='source'/>"_s, tdtCSV, tdtXLS, dxmData,
         u";"_s, u"\""_s, u";"_s, u"\""_s},
    };
    for (const Case &c : cases) {
        // The version is written as 2.1, the current one, so the fragments are read as they stand
        // and not upgraded first.
        TplParsed p(u"<transform version='2.1'><datasource>"_s + c.source +
                    u"</datasource><destination>"_s + c.destination +
                    u"</destination></transform>"_s);
        // The two fragments serve as the label, since the rows have no names of their own.
        const std::string what = (c.source + u" / "_s + c.destination).toStdString();
        ASSERT_TRUE(p.ok) << what;
        EXPECT_EQ(p.tpl.fDataSourceType, c.sourceKind) << what;
        EXPECT_EQ(p.tpl.fDataDestType, c.destKind) << what;
        EXPECT_EQ(p.tpl.fDestXMLMOde, c.mode) << what;
        EXPECT_EQ(p.tpl.fSrcFieldSeparator, c.srcSep) << what;
        EXPECT_EQ(p.tpl.fSrcTextQualifier, c.srcQual) << what;
        EXPECT_EQ(p.tpl.fDestFieldSeparator, c.destSep) << what;
        EXPECT_EQ(p.tpl.fDestTextQualifier, c.destQual) << what;
    }
    // A missing destination is told apart from an unsupported one: without the element the kind is
    // tdtBad, while a `db` destination above gives tdtNone. An empty data source also gives
    // tdtNone, and parsing still succeeds.
    TplParsed noDestination(u"<transform version='2.1'><datasource/></transform>"_s);
    EXPECT_TRUE(noDestination.ok);
    EXPECT_EQ(noDestination.tpl.fDataDestType, tdtBad);
    EXPECT_EQ(noDestination.tpl.fDataSourceType, tdtNone);
}

// The code depends on where reading stops. A version above 2.1 gives the generic code, broken XML
// gives cErrCodeXmlLoad, and well-formed XML with another root or with `active="ne"` gives
// cErrCodeXmlDataLoad. A text holding nothing but a comment fails with code 0, so callers must
// look at the result and not only at the error.
TEST(TransformTemplate, RefusedTemplatesReportTheirCode)
{
    struct Case
    {
        QString text;
        int32_t code;
        // Only a part of the message, because the text for broken XML continues after the colon.
        // An empty detail is contained in any message, so the last row checks just the result and
        // the code.
        QString detail;
    } cases[] = {
        {u"<transform version=\"3.0\"><datasource/></transform>"_s, cErrCodeGeneric,
         u"Novější transformace 3.0 než podporovaná 2.1!"_s},
        {u"<template version=\"2.1\"/>"_s, cErrCodeXmlDataLoad, u"Chybná šablona test"_s},
        {u"<transform version=\"2.1\" active=\"ne\"/>"_s, cErrCodeXmlDataLoad,
         u"Chybná šablona test"_s},
        {u"<transform><datasource>"_s, cErrCodeXmlLoad, u"Chybná šablona test:"_s},
        {u"<!-- nothing -->"_s, 0, {}},
    };
    for (const Case &c : cases) {
        TplParsed p(c.text);
        EXPECT_FALSE(p.ok) << c.text.toStdString();
        EXPECT_EQ(p.err.XLastError(), c.code) << c.text.toStdString();
        EXPECT_TRUE(p.err.EStr().contains(c.detail)) << p.err.EStr().toStdString();
    }
}

TEST(TransformTemplate, OlderTemplatesAreUpgradedBeforeReading)
{
    // The missing version attribute marks an old form. The upgrade happens inside ParseTemplate,
    // so the version already reads 2.1 afterwards, `datacsv` arrives as the csv kind and
    // `CSVHasHeader='0'` as a cleared header flag.
    TplParsed v20(u"<transform><datasource><datacsv CSVHasHeader='0'/></datasource>"
                  "<destination><dataxml/></destination></transform>"_s);
    ASSERT_TRUE(v20.ok);
    EXPECT_EQ(v20.tpl.fVersion, u"2.1"_s);
    EXPECT_EQ(v20.tpl.fDataSourceType, tdtCSV);
    EXPECT_FALSE(v20.tpl.fSrcHasHeader);
    EXPECT_EQ(v20.tpl.fDataDestType, tdtXML);

    // "db" is no destination kind: an upgraded import template writes its page text as it is.
    TplParsed import(tplFixtureText(u"import-before.xml"_s));
    ASSERT_TRUE(import.ok);
    EXPECT_EQ(import.tpl.fDataSourceType, tdtXML);
    EXPECT_EQ(import.tpl.fDataDestType, tdtNone);
    EXPECT_EQ(import.tpl.fSrcXMLOneItemPath, u"orders"_s);
    // Only the beginning is pinned: the fixed SQL text comes first and the placeholder for the
    // items follows it directly.
    EXPECT_TRUE(
        import.tpl.fDestGeneralData.startsWith(u"DELETE FROM ORDERS;\r\n%ONEITEMTEMPLATE%"_s));
    EXPECT_EQ(import.tpl.fSourceTransformActions.Count(), 1);
}

TEST(TransformTemplate, LoadedTextsArePreparedUnlessTheTemplateSaysNo)
{
    // Declared outside the loop because each template keeps a pointer to it and must not outlive
    // it.
    TStringListQZ vars;
    vars.SetValue(u"VAR", u"x");
    for (const bool prepare : {true, false}) {
        TErr err;
        // Built without TplParsed, which parses in its constructor and would leave no moment to
        // link the variables.
        TransformTemplate tpl(&err);
        tpl.fTemplatePath = tplFixtureDir();
        // Has to be linked before parsing, since variables are replaced while the file's text is
        // loaded.
        tpl.fOptionalVariablesLink = &vars;
        ASSERT_TRUE(tpl.ParseTemplate(
            u"<transform version='2.1' prepare='"_s + tplYes(prepare) +
                u"'><destination><generaldata loadfromfile=' item-c.txt '/></destination></transform>"_s,
            u"t"));
        // The same file is read in both rounds: prepared, its `%VAR%` becomes `x`; unprepared, the
        // placeholder stays. The file is found although its name stands between blanks in the
        // attribute.
        EXPECT_EQ(tpl.fDestGeneralData, prepare ? u"C template x"_s : u"C template %VAR%"_s);
    }
}

TEST(TransformTemplate, SeparatorsOfFieldsStayInForceAfterTheTemplate)
{
    // The guards are named variables so that they live until the end of the test. The separators
    // are globals, and values left behind by this test would change how later tests read node
    // paths.
    const auto keepSep = saveSetting([] { return NodePathSeparator; },
                                     [](const QString &v) { NodePathSeparator = v; });
    const auto keepParam = saveSetting([] { return NodePathParamSepar; },
                                       [](const QString &v) { NodePathParamSepar = v; });
    const auto keepAttr = saveSetting([] { return NodePathParamAttribSepar; },
                                      [](const QString &v) { NodePathParamAttribSepar = v; });
    const auto keepField = saveSetting([] { return NodePathAndAttribSepar; },
                                       [](const QString &v) { NodePathAndAttribSepar = v; });
    // As if the XML settings had given other separators at start.
    NodePathSeparator = u"#"_s;
    // Called at three moments: after the parse, after a refused second parse and after the
    // template is destroyed. None of the expected values is the `#` set above, so the first call
    // proves that the template replaced it.
    const auto expectTemplates = [] {
        EXPECT_EQ(NodePathSeparator, u"/"_s);
        EXPECT_EQ(NodePathParamSepar, u"!"_s);
        EXPECT_EQ(NodePathParamAttribSepar, u","_s);
        EXPECT_EQ(NodePathAndAttribSepar, u"@"_s);
    };
    {
        // The inner block ends the template's life before the last check, which would otherwise
        // not notice a destructor that puts the old separators back.
        TplParsed p(tplFixtureText(u"separators.xml"_s));
        ASSERT_TRUE(p.ok);
        // The last `fields` element wins.
        expectTemplates();
        // A failed second template reads no `fields` and changes nothing.
        EXPECT_FALSE(p.tpl.ParseTemplate(u"<transform version='9'/>"_s, u"t"));
        expectTemplates();
    }
    // They are settings of the whole run: the template's end leaves them as it set them.
    expectTemplates();
}

} // namespace
