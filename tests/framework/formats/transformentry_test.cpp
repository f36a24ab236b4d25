/*
 * Runs whole transformations, from a template and a data file to an output file, and checks the
 * result number, the counts of source and destination items, the reported error codes and the
 * bytes written. A result of 1 means done, 0 failed and -1 stopped. Typically a TransformRun
 * supplies the scratch paths, the engine and its recorded errors; template and data must be in
 * place before the run, and the output is read after it. The workbook test needs LibreOffice and
 * is skipped without it.
 */
#include "framework/formats/transformentry.h"

#include "framework/base/errorcodes.h"
#include "support/calcoffice.h"
#include "support/python.h"
#include "support/transformrun.h"
#include "support/xmllint.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Heads the outputs written as UTF-8. Templates from trEntryCsvTemplate set no encoding, and their
// output is compared without it.
const QByteArray kTrEntryUtf8Bom = "\xEF\xBB\xBF";

// A template over a CSV data file, written where the run's output file is given.
QString trEntryCsvTemplate(const QString &extra = {})
{
    // The fields rename the columns: data headers a and b come out as A and B. Extra attributes
    // for the destination's data element take the place of %1.
    return uR"(<transform version="2.1"><datasource><data type="csv"/>
<fields><field name="A" path="a"/><field name="B" path="b"/></fields></datasource>
<destination><data type="csv" %1/></destination></transform>)"_s.arg(extra);
}

// Stops the run at its first progress report.
class TrEntryStoppingEngine : public TTransformBase
{
public:
    using TTransformBase::TTransformBase;
    // The first report comes before an item is counted, so such a run returns -1 with both
    // counters at 0 and no output.
    void ShowTransformProgress(int, int, bool &stop) override { stop = true; }
};

TEST(TransformEntry, FixturesGiveTheirExpectedOutputs)
{
    struct Case
    {
        QString templateName;
        QString expectedName;
        int sourceItems;
        int destItems;
    };
    const Case cases[] = {
        {u"csv-to-csv.xml"_s, u"csv-to-csv.csv"_s, 4, 4},
        {u"xml-to-html.xml"_s, u"xml-to-html.html"_s, 3, 3},
        {u"xml-to-xml.xml"_s, u"xml-to-xml.xml"_s, 3, 3},
        {u"xml-to-text-slots.xml"_s, u"xml-to-text-slots.txt"_s, 3, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.templateName.toStdString());
        TransformRun r;
        ASSERT_EQ(r.runFile(transformFixture(c.templateName)), 1)
            << r.texts.join(u" | ").toStdString();
        EXPECT_EQ(r.engine.SourceItemsCounter(), c.sourceItems);
        EXPECT_EQ(r.engine.DestItemsCounter(), c.destItems);
        // Compared byte by byte, so a changed encoding, byte order mark or line break fails too.
        EXPECT_EQ(r.outputBytes(), readFile(transformFixture(u"expected/"_s + c.expectedName)));
        EXPECT_TRUE(r.codes.isEmpty()) << r.texts.join(u" | ").toStdString();
    }
}

TEST(TransformEntry, CsvOutputReadsBackThroughPython)
{
    TransformRun r;
    ASSERT_EQ(r.runFile(transformFixture(u"csv-to-csv.xml"_s)), 1);
    const QByteArray bytes = r.outputBytes();
    ASSERT_TRUE(bytes.startsWith(kTrEntryUtf8Bom));
    // utf-8-sig drops the byte order mark, which would otherwise stick to the first header cell;
    // newline='' leaves line breaks inside quoted cells untouched for the csv reader.
    const QByteArray json = pythonOutput(uR"(import csv, io, json, sys
text = sys.stdin.buffer.read().decode('utf-8-sig')
print(json.dumps(list(csv.reader(io.StringIO(text, newline=''), delimiter=';'))))
)"_s,
                                         {}, bytes);
    const QJsonArray rows = QJsonDocument::fromJson(json).array();
    // One header and four items. Output that is not valid JSON gives an empty array and stops
    // here, before rows are indexed.
    ASSERT_EQ(rows.size(), 5);
    // CELKEM is CENA times POCET: 12.50*2=25, 3.20*10=32, 100*1=100 and 0.5*4=2. CENA itself keeps
    // its digits as text, trailing zero included.
    const QStringList expected[] = {
        {u"KOD"_s, u"NAZEV"_s, u"CENA"_s, u"POCET"_s, u"CELKEM"_s},
        {u"A1"_s, u"Žluťoučký kůň"_s, u"12.50"_s, u"2"_s, u"25"_s},
        {u"B2"_s, u"Míč velký"_s, u"3.20"_s, u"10"_s, u"32"_s},
        {u"C3"_s, u"Řádek \"s uvozovkami\""_s, u"100"_s, u"1"_s, u"100"_s},
        // The item is XML, whose reading keeps a line break as LF.
        {u"D4"_s, u"Dva\nřádky"_s, u"0.5"_s, u"4"_s, u"2"_s},
    };
    for (int i = 0; i < 5; ++i) {
        QStringList row;
        for (const QJsonValue &cell : rows.at(i).toArray())
            row << cell.toString();
        EXPECT_EQ(row, expected[i]) << i;
    }
}

TEST(TransformEntry, XmlOutputIsWellFormedAndSorted)
{
    TransformRun r;
    ASSERT_EQ(r.runFile(transformFixture(u"xml-to-xml.xml"_s)), 1);
    const QByteArray bytes = r.outputBytes();
    EXPECT_TRUE(bytes.startsWith(kTrEntryUtf8Bom));
    QString message;
    // Asserted first because the XPath queries below mean nothing on a document that does not
    // parse.
    ASSERT_TRUE(xmllintAccepts(bytes, &message)) << message.toStdString();
    EXPECT_EQ(xmllintXPath(bytes, u"string(/catalogue/@kind)"_s).trimmed(), "items");
    EXPECT_EQ(xmllintXPath(bytes, u"count(/catalogue/product)"_s).trimmed(), "3");
    EXPECT_EQ(xmllintXPath(bytes, u"string(/catalogue/product[1]/code)"_s).trimmed(), "C3");
    EXPECT_EQ(xmllintXPath(bytes, u"string(/catalogue/product[2]/name)"_s).trimmed(),
              QString(u"Míč & síť"_s).toUtf8());
    EXPECT_EQ(xmllintXPath(bytes, u"string(/catalogue/product[3]/total)"_s).trimmed(), "25");
}

// Result numbers and counters of whole runs, by what went wrong.
TEST(TransformEntry, ResultCodesAndCounters)
{
    const QByteArray data = "a;b\r\n1;2\r\n3;4\r\n5;6\r\n";
    struct Case
    {
        const char *what;
        QString templateText; // "<missing>": no template file
        // -1 sets no limit. 0 takes no item, yet the run still returns 1 and writes not even the
        // header; 3 yields two items from this data.
        int maxItems;
        bool stop;
        // A marker rather than a path, since a case has its scratch directory only once its
        // TransformRun exists.
        QString outputFile; // "<scratch>": the run's file
        int result;
        int sourceItems;
        int destItems;
        // Compared as a whole, so order and repeats count: a missing template reports its cause
        // and then cErrCodeTransformInit, and a broken one reports cErrCodeTransformInit twice
        // after cErrCodeXmlLoad.
        QList<int32_t> codes;
        QByteArray output;
    };
    // A failure can come after the work: without an output file all three items are read and
    // produced, so both counters are 3 while the result is 0. Template errors instead end the run
    // before any item.
    const Case cases[] = {
        {"done",
         trEntryCsvTemplate(),
         -1,
         false,
         u"<scratch>"_s,
         1,
         3,
         3,
         {},
         "A;B\r\n1;2\r\n3;4\r\n5;6\r\n"},
        {"two items",
         trEntryCsvTemplate(),
         3,
         false,
         u"<scratch>"_s,
         1,
         2,
         2,
         {},
         "A;B\r\n1;2\r\n3;4\r\n"},
        {"no items", trEntryCsvTemplate(), 0, false, u"<scratch>"_s, 1, 0, 0, {}, ""},
        {"missing template",
         u"<missing>"_s,
         -1,
         false,
         u"<scratch>"_s,
         0,
         0,
         0,
         {cErrCodeFileNotFound, cErrCodeTransformInit},
         ""},
        {"empty template",
         u" \r\n "_s,
         -1,
         false,
         u"<scratch>"_s,
         0,
         0,
         0,
         {cErrCodeTransformEmpty, cErrCodeTransformInit},
         ""},
        {"broken template",
         u"<transform><datasource>"_s,
         -1,
         false,
         u"<scratch>"_s,
         0,
         0,
         0,
         {cErrCodeXmlLoad, cErrCodeTransformInit, cErrCodeTransformInit},
         ""},
        {"no output file",
         trEntryCsvTemplate(),
         -1,
         false,
         QString(),
         0,
         3,
         3,
         {cErrCodeGeneric},
         ""},
        {"stopped", trEntryCsvTemplate(), -1, true, u"<scratch>"_s, -1, 0, 0, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TransformRun r;
        writeFile(r.path(u"data.csv"_s), data);
        QString templateFile = r.path(u"t.xml"_s);
        if (c.templateText == u"<missing>")
            templateFile = r.path(u"missing.xml"_s);
        else
            writeFile(templateFile, c.templateText.toUtf8());
        const QString out = c.outputFile == u"<scratch>" ? r.output() : c.outputFile;
        // Built on the run's own error object, so r.codes covers both engines. The call below goes
        // through a base reference and still reaches the overridden progress method.
        TrEntryStoppingEngine stopping(&r.err);
        TTransformBase &engine = c.stop ? stopping : r.engine;
        const int result = engine.TransformEasyFile(templateFile, r.path(u"data.csv"_s), out,
                                                    nullptr, c.maxItems, {});
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(engine.SourceItemsCounter(), c.sourceItems);
        EXPECT_EQ(engine.DestItemsCounter(), c.destItems);
        EXPECT_EQ(r.codes, c.codes) << r.texts.join(u" | ").toStdString();
        EXPECT_EQ(r.outputBytes(), c.output);
    }
}

TEST(TransformEntry, TemplateFileRunsOneEngineOnTheCallersErrors)
{
    ScratchDir dir;
    writeFile(dir.filePath(u"data.csv"_s), "a;b\r\n1;2\r\n");
    writeFile(dir.filePath(u"t.xml"_s), trEntryCsvTemplate().toUtf8());
    TErr err;
    EXPECT_EQ(TransformTemplateFile(&err, dir.filePath(u"t.xml"_s), dir.filePath(u"data.csv"_s),
                                    dir.filePath(u"out.csv"_s), nullptr, -1, {}),
              1);
    EXPECT_EQ(readFile(dir.filePath(u"out.csv"_s)), "A;B\r\n1;2\r\n");
    EXPECT_TRUE(err.NoError());

    // The error object is used again, so the first run must have left it free of errors for these
    // checks to speak for the second.
    EXPECT_EQ(TransformTemplateFile(&err, dir.filePath(u"none.xml"_s), {}, {}, nullptr, -1, {}), 0);
    EXPECT_EQ(err.XLastError(), cErrCodeTransformInit);
    EXPECT_TRUE(err.EStr().contains(u"none.xml"_s)) << err.EStr().toStdString();
}

TEST(TransformEntry, DataFileReplacesTheTemplatesSourceUnlessForced)
{
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force);
        TransformRun r;
        // The first cell names the file it came from, so the single output line tells which one
        // was read.
        writeFile(r.path(u"own.csv"_s), "a;b\r\nown;1\r\n");
        writeFile(r.path(u"given.csv"_s), "a;b\r\ngiven;2\r\n");
        // With force 1 the template's own.csv is read although given.csv is passed to the run;
        // with 0 the passed name wins. The relative name is found in the run's directory, beside
        // the template.
        const QString tpl = uR"(<transform version="2.1"><datasource><data type="csv">
<filename force="%1">own.csv</filename></data></datasource>
<destination><data type="csv" HasHeader="0"/></destination></transform>)"_s.arg(force ? u"1"
                                                                                      : u"0");
        writeFile(r.path(u"t.xml"_s), tpl.toUtf8());
        ASSERT_EQ(r.runFile(r.path(u"t.xml"_s), r.path(u"given.csv"_s)), 1);
        EXPECT_EQ(r.outputBytes(), force ? QByteArray("own;1\r\n") : QByteArray("given;2\r\n"));
    }
}

TEST(TransformEntry, OutputFileOfTheTemplateIsUsedWhenNoneIsGivenOrItIsForced)
{
    struct Case
    {
        bool force;
        bool giveName;
        QString written;
    };
    const Case cases[] = {
        {false, false, u"tpl.csv"_s},
        {false, true, u"given.csv"_s},
        {true, true, u"tpl.csv"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        TransformRun r;
        writeFile(r.path(u"data.csv"_s), "a\r\n1\r\n");
        const QString tpl = uR"(<transform version="2.1"><datasource><data type="csv"/>
</datasource><destination><data type="csv" HasHeader="0">
<filename force="%1">tpl.csv</filename></data></destination></transform>)"_s.arg(c.force ? u"1"
                                                                                         : u"0");
        writeFile(r.path(u"t.xml"_s), tpl.toUtf8());
        // An empty name leaves the choice to the template, whose tpl.csv is then written in the
        // run's directory.
        ASSERT_EQ(r.runFile(r.path(u"t.xml"_s), r.path(u"data.csv"_s), -1,
                            c.giveName ? r.path(u"given.csv"_s) : QString()),
                  1);
        EXPECT_EQ(readFile(r.path(c.written)), "1\r\n");
        // The other candidate must not appear, so output written under both names fails as well.
        EXPECT_FALSE(
            QFile::exists(r.path(c.written == u"tpl.csv" ? u"given.csv"_s : u"tpl.csv"_s)));
    }
}

TEST(TransformEntry, AnExceptionOfTheEngineBecomesOneNumberedError)
{
    // A join file that does not parse raises out of the CSV reading.
    TransformRun r;
    writeFile(r.path(u"join.xml"_s), "<broken");
    const QString tpl = uR"(<transform version="2.1"><datasource><data type="csv"/>
<joins><join name="J" filename="join.xml" root="r" child="x" idpath="id" matchpath="a"/></joins>
</datasource><destination><data type="csv"/></destination></transform>)"_s;
    EXPECT_EQ(r.runData(tpl, "a\r\n1\r\n"), 0);
    // The exception does not reach the caller: it ends as result 0, one such code and no output.
    // Only this code is counted, so others may accompany it.
    EXPECT_EQ(r.codes.count(cErrCodeException), 1) << r.texts.join(u" | ").toStdString();
    EXPECT_EQ(r.outputBytes(), QByteArray());
}

} // namespace

namespace {

TEST(TransformEntry, WorkbookOutputReadsBackAsAWorkbookSource)
{
    // Checked before anything runs, because the test cannot produce its workbook without the
    // office.
    if (!useSharedCalcOffice())
        GTEST_SKIP() << "LibreOffice with its Python bridge is not installed";
    TransformRun r;
    const QString toSheet = uR"(<transform version="2.1"><datasource><data type="csv"/></datasource>
<destination><data type="xls"><SheetName>Data</SheetName><ExcelSaveOptions>noheadbold</ExcelSaveOptions></data></destination></transform>)"_s;
    // The data is encoded as Windows-1250 because the template names no source encoding; the
    // accented letters must come back intact from the second run.
    ASSERT_EQ(
        r.runData(toSheet, QStringEncoder("windows-1250").encode(u"a;b\r\n1;Žluť\r\n2;x y\r\n"_s)),
        1)
        << r.texts.join(u" | ").toStdString();
    const QByteArray workbook = r.outputBytes();
    ASSERT_FALSE(workbook.isEmpty());
    writeFile(r.path(u"book.xls"_s), workbook);

    TransformRun back;
    // B is listed before A, so the columns come back swapped, and the UTF-8 encoding brings the
    // byte order mark expected below.
    const QString fromSheet =
        uR"(<transform version="2.1"><datasource><data type="xls" SheetName="Data"/>
<fields><field name="B" path="b"/><field name="A" path="a"/></fields></datasource>
<destination encoding="UTF-8"><data type="csv"/></destination></transform>)"_s;
    writeFile(back.path(u"t.xml"_s), fromSheet.toUtf8());
    ASSERT_EQ(back.runFile(back.path(u"t.xml"_s), r.path(u"book.xls"_s)), 1)
        << back.texts.join(u" | ").toStdString();
    EXPECT_EQ(back.outputBytes(), kTrEntryUtf8Bom + u"B;A\r\nŽluť;1\r\nx y;2\r\n"_s.toUtf8());
    // The temporary CSV beside the workbook is gone.
    EXPECT_EQ(QDir(r.path({})).entryList({u"book.xls.*"_s}, QDir::Files), QStringList());
}

} // namespace
