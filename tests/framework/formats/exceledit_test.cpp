/*
 * Drives TExcelEdit through its whole work: a CSV becomes a workbook, a sheet becomes a CSV, and a
 * CSV is edited in a spreadsheet or an external editor and written back. Results are read by other
 * programs (openpyxl, Python's csv module, LibreOffice's converter), so a mistake shared by
 * writing and reading would still show. The tests of masks and styles need no office, while those
 * built on ExcelCalc are skipped without one. In the editing tests a second process joins the same
 * office through its pipe and plays the user, and shell scripts stand in for external editors.
 */
#include "framework/formats/exceledit.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/logsecrets.h"
#include "framework/base/messagerequests.h"
#include "framework/base/progress.h"
#include "framework/text/stringlist.h"
#include "support/calcoffice.h"
#include "support/peerwait.h"
#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringEncoder>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Leading zeros, a code that looks like a date, a formula, a separator inside quotes.
const QByteArray kExcelTestCsv = "Kod;Nazev;Cena;Vzorec\r\n"
                                 "007;Rohlík;12.5;=1+1\r\n"
                                 "1-2;\"a;b\";-3;@x\r\n";

// The cells of a workbook's first sheet as openpyxl reads them, with the bold flags of row 1,
// the number formats of row 2 and the column widths.
const QString kOpenpyxlDump = uR"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
print(json.dumps({
    "title": ws.title,
    "cells": [[c.value for c in row] for row in ws.iter_rows()],
    "bold": [bool(c.font.b) for c in ws[1]],
    "formats": [c.number_format for c in ws[2]],
    "widths": [ws.column_dimensions[c].width for c in "ABCD"],
}))
)"_s;

QJsonObject openpyxlDump(const QString &file)
{
    // Output that is not JSON gives an empty object, so a script that failed shows up as missing
    // values.
    return QJsonDocument::fromJson(pythonOutput(kOpenpyxlDump, {file})).object();
}

// The rows of a CSV file (";", with or without a byte order mark) as Python's csv reads them.
QJsonArray pythonCsvRows(const QString &file, const QString &encoding = u"utf-8-sig"_s)
{
    // newline='' leaves line ends to the csv module, which needs them untouched to read line
    // breaks inside quoted fields. Python's utf-8-sig drops a byte order mark when there is one,
    // so a test that cares about the mark has to look at the bytes itself.
    return QJsonDocument::fromJson(
               pythonOutput(u"import csv, json, sys\n"
                            "with open(sys.argv[1], encoding=sys.argv[2], newline='') as f:\n"
                            "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n"_s,
                            {file, encoding}))
        .array();
}

// The csv module returns unquoted numbers as strings too, so expected rows are given as strings: a
// cell holding 1 is "1".
QJsonArray jsonRows(std::initializer_list<QStringList> rows)
{
    QJsonArray result;
    for (const QStringList &row : rows)
        result.append(QJsonArray::fromStringList(row));
    return result;
}

TEST(ExcelMasks, CzechMasksBecomeFormatCodes)
{
    // Outside quotes and backslash escapes the comma and the point trade places, and a space
    // between digit places, plain or no-break, becomes the grouping comma: "# ##0,00" gives
    // "#,##0.00". Quoted text keeps its commas, and the space in "0 %" stays.
    struct Case
    {
        const char16_t *mask;
        const char16_t *code;
    } cases[] = {
        {u"0", u"0"},
        {u"0,00", u"0.00"},
        {u"# ##0,00", u"#,##0.00"},
        {u"#\u00a0##0,000", u"#,##0.000"},
        {u"0,00\" Kč\"", u"0.00\" Kč\""},
        {u"0,0\" a,b\"", u"0.0\" a,b\""},
        {u"0,00\\,", u"0.00\\,"},
        {u"0 %", u"0 %"},
        {u"dd.mm.yyyy", u"dd,mm,yyyy"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExcelMaskToFormatCode(c.mask), QStringView(c.code).toString())
            << QStringView(c.mask).toString().toStdString();
}

TEST(ExcelEditStyles, EachStyleOpensExportsAndNamesItsFile)
{
    // Where the import turns CR into CRLF, the export turns CRLF back into CR, so line breaks come
    // through a round trip unchanged; a new style should keep that pair together. "9" and "x",
    // which have no style of their own, give the same row as "0".
    struct Case
    {
        const char16_t *style;
        TExcelOpenTextType open;
        bool reexport;
        TCSVFieldStyles import;
        TCSVFieldStyles exportLines;
        TCSVFieldStyles head;
        const char16_t *ext;
    } cases[] = {
        {u"0", eotOpenCsvDirect, false, {}, {}, cfsTxtQualAlways, u"csv"},
        {u"1", eotOpenAsText, false, {}, {}, cfsTxtQualAlways, u"csv"},
        {u"2", eotOpenAsTextRow1AsText, true, cfsCRtoCRLF, cfsCRLFtoCR, {}, u"txt"},
        {u"3", eotOpenAsText, true, {}, {}, cfsTxtQualAlways, u"csv"},
        {u"4", eotOpenAsTextNoTextQualifier, false, {}, cfsTxtQualAlways, cfsTxtQualAlways, u"csv"},
        {u"5", eotOpenAsText, false, cfsCRtoCRLF, cfsCRLFtoCR, cfsTxtQualAlways, u"csv"},
        {u"6", eotOpenAsTextRow1AsText, true, {}, {}, {}, u"txt"},
        {u"7", eotOpenAsText, true, cfsCRtoCRLF, cfsCRLFtoCR, cfsTxtQualAlways, u"csv"},
        {u"8", eotOpenAsTextNoTextQualifier, false, cfsCRtoCRLF, cfsCRLFtoCR | cfsTxtQualAlways,
         cfsTxtQualAlways, u"csv"},
        {u"9", eotOpenCsvDirect, false, {}, {}, cfsTxtQualAlways, u"csv"},
        {u"x", eotOpenCsvDirect, false, {}, {}, cfsTxtQualAlways, u"csv"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringView(c.style).toString().toStdString());
        TExcelEdit edit(nullptr, nullptr);
        // The empty second argument leaves the connect kind out of this test; the next one covers
        // it.
        edit.SetEditStyleParams(c.style, u"");
        EXPECT_EQ(edit.ExcelOpenTextType, c.open);
        EXPECT_EQ(edit.fReexportInt, c.reexport);
        TCSVFieldStyles import, exportLines, head;
        edit.ExcelEditGetCSVFormat(import, exportLines, head);
        EXPECT_EQ(import, c.import);
        EXPECT_EQ(exportLines, c.exportLines);
        EXPECT_EQ(head, c.head);
        QString ext, name;
        edit.ExcelEditGetEditFileExt(ext);
        edit.ExcelEditGetEditFileName(name);
        EXPECT_EQ(ext, QStringView(c.ext).toString());
        // The extension appears twice, on its own and at the end of the file name, and the two
        // must agree.
        EXPECT_TRUE(name.endsWith(u"dataedit."_s + ext)) << name.toStdString();
        // an external editor gets no header styles
        edit.ExternalCSVEditor = u"/bin/true"_s;
        edit.ExcelEditGetCSVFormat(import, exportLines, head);
        EXPECT_EQ(head, TCSVFieldStyles());
    }
}

TEST(ExcelEditStyles, OpenStyleChoosesTheConnectKind)
{
    // One object takes all the values in turn, so each call has to replace the kind set by the one
    // before. Text that is no number gives the same kind as "1", not the one for "0".
    TExcelEdit edit(nullptr, nullptr);
    const std::pair<const char16_t *, TExcelConnectKind> cases[] = {
        {u"0", ckRunningOrNew},      {u"2", ckRunningInstance}, {u"3", ckRemote},
        {u"4", ckAttachToInterface}, {u"1", ckNewInstance},     {u"abc", ckNewInstance}};
    for (const auto &[open, kind] : cases) {
        edit.SetEditStyleParams(u"0", open);
        EXPECT_EQ(edit.ExcelConnectKind, kind) << QStringView(open).toString().toStdString();
    }
}

// ---- With LibreOffice

class ExcelCalc : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp keeps the test body from running, so the tests can rely on both the
        // office and data.csv being there.
        if (!useSharedCalcOffice())
            GTEST_SKIP() << "LibreOffice Calc with python3-uno is not installed";
        writeFile(file(u"data.csv"_s), kExcelTestCsv);
    }
    QString file(const QString &name) const { return dir.filePath(name); }

    ScratchDir dir;
    // Shared by all the edits of one test, so a test that goes on after an expected failure has to
    // clear it.
    TErr err;
};

TEST_F(ExcelCalc, WorkbookKeepsTextsAndFormatsTheSheet)
{
    TExcelEdit edit(&err, nullptr);
    // The mask is written the Czech way and reaches the workbook as the code "#,##0.00". Naming
    // the column also changes how it is read: "12.5" with a point becomes the number 12.5 here,
    // while in a column without a format it stays text, as the table of values in the next test
    // shows.
    edit.ColumnDataFormats().Add(u"Cena=# ##0,00"_s);
    ASSERT_TRUE(edit.CSVToExcelFile(file(u"data.csv"_s), file(u"data.xlsx"_s), u"Data"_s))
        << err.EStr().toStdString();
    EXPECT_TRUE(err.NoError());
    const QJsonObject book = openpyxlDump(file(u"data.xlsx"_s));
    EXPECT_EQ(book[u"title"_s].toString(), u"Data"_s);
    // codes keep their zeros, "1-2" is no date, no formula comes from the data; the
    // formatted column holds numbers
    const QJsonArray expected{
        QJsonArray{u"Kod"_s, u"Nazev"_s, u"Cena"_s, u"Vzorec"_s},
        QJsonArray{u"007"_s, u"Rohlík"_s, 12.5, u"=1+1"_s},
        QJsonArray{u"1-2"_s, u"a;b"_s, -3, u"@x"_s},
    };
    EXPECT_EQ(book[u"cells"_s].toArray(), expected);
    EXPECT_EQ(book[u"bold"_s].toArray(), (QJsonArray{true, true, true, true}));
    // Row 2 is the first data row and index 2 the column Cena.
    EXPECT_EQ(book[u"formats"_s].toArray()[2].toString(), u"#,##0.00"_s);
    // fitted columns: the long texts get wider columns than the short ones
    const QJsonArray widths = book[u"widths"_s].toArray();
    EXPECT_LT(widths[0].toDouble(), widths[3].toDouble())
        << QJsonDocument(widths).toJson().toStdString();
}

// Each value in four columns; the open mode decides which columns stay text.
TEST_F(ExcelCalc, OpenModesTypePlainNumbersAndKeepEverythingElseAsRead)
{
    // A text becomes a number only in its plain form, with a decimal comma. "1234,56789012345" has
    // 15 digits, which a double can hold, and is a number; "1,12345678901234567" has 18, more than
    // a double keeps, and stays text. An empty field leaves an empty cell, which openpyxl reads as
    // None and JSON as null.
    struct Value
    {
        const char16_t *text;
        QJsonValue typed; // a number, or the text itself
    } values[] = {
        {u"42", 42},
        {u"12,5", 12.5},
        {u"-3", -3},
        {u"-0,25", -0.25},
        {u"0", 0},
        {u"12345678901", 12345678901.0},
        {u"1234,56789012345", 1234.56789012345},
        // leading zeros, codes too long to show, dates, other separators and signs
        {u"007", u"007"_s},
        {u"8594001234567", u"8594001234567"_s},
        {u"4111111111111111", u"4111111111111111"_s},
        {u"1-2", u"1-2"_s},
        {u"1.2", u"1.2"_s},
        {u"12.5", u"12.5"_s},
        {u"1,12345678901234567", u"1,12345678901234567"_s},
        {u"-0", u"-0"_s},
        {u"1e5", u"1e5"_s},
        {u"+5", u"+5"_s},
        {u" 5", u" 5"_s},
        {u"=1+1", u"=1+1"_s},
        {u"", QJsonValue()},
    };
    QString csv = u"A;B;C;D\r\n"_s;
    for (const Value &v : values)
        csv += QStringList(4, QStringView(v.text).toString()).join(u';') + u"\r\n"_s;
    // a quoted number: a number with the text qualifier, the text as read without it
    csv += u"\"5\";\"5\";\"5\";\"5\"\r\n"_s;
    writeFile(file(u"values.csv"_s), QStringEncoder("windows-1250").encode(csv));

    // textColumns counts from the left, so with 2 the columns A and B stay text while C and D are
    // typed. The parameter " 2 " is read with its spaces ignored; an empty one or one that is no
    // number keeps all four columns as text.
    struct Mode
    {
        int type;
        const char16_t *par;
        int textColumns;
        bool qualifier;
    } modes[] = {
        {eotOpenCsvDirect, u"", 0, true},
        {eotOpenAsText, u"", 0, true},
        {eotOpenAsTextRow1AsText, u"", 1, true},
        {eotOpenAsTextNoTextQualifier, u"", 0, false},
        {eotOpenAsTextRowsAsText, u"5", 0, true},
        {eotOpenAsTextRows0_20AsText, u" 2 ", 2, true},
        {eotOpenAsTextRows0_20AsText, u"", 4, true},
        {eotOpenAsTextRows0_20AsText, u"dva", 4, true},
        // beyond the modes: direct
        {9, u"", 0, true},
    };
    for (const Mode &m : modes) {
        SCOPED_TRACE("mode " + std::to_string(m.type) + " '" +
                     QStringView(m.par).toString().toStdString() + "'");
        TExcelEdit edit(&err, nullptr);
        // Goes through the conversion rather than a cast, so that the 9 in the last row lands on
        // the direct mode.
        edit.ExcelOpenTextType = IntToExcelOpenTextType(m.type);
        edit.ExcelOpenTextTypePar = QStringView(m.par).toString();
        ASSERT_TRUE(edit.CSVToExcelFile(file(u"values.csv"_s), file(u"values.xlsx"_s), {}))
            << err.EStr().toStdString();
        const QJsonArray rows =
            QJsonDocument::fromJson(pythonOutput(u"import json, sys, openpyxl\n"
                                                 "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                                 "print(json.dumps([[[c.value, c.data_type] "
                                                 "for c in r] for r in ws.iter_rows()]))\n"_s,
                                                 {file(u"values.xlsx"_s)}))
                .array();
        // The two extra rows are the header at the top and the quoted number at the end. ASSERT
        // stops here if the count is off, since the loops below index the rows directly.
        ASSERT_EQ(rows.size(), qsizetype(std::size(values)) + 2);
        for (int c = 0; c < 4; ++c) {
            const bool text = c < m.textColumns;
            for (size_t r = 0; r < std::size(values); ++r) {
                const Value &v = values[r];
                // The header is row 0, so value r lies in row r + 1. Each cell is a pair of its
                // value and openpyxl's type letter.
                const QJsonArray cell = rows[qsizetype(r) + 1].toArray()[c].toArray();
                // A text column expects the field as it was written, except for the empty one,
                // which is null in both kinds of column.
                const QJsonValue expected = text && !v.typed.isNull()
                                                ? QJsonValue(QStringView(v.text).toString())
                                                : v.typed;
                EXPECT_EQ(cell[0], expected)
                    << "column " << c << ": " << QStringView(v.text).toString().toStdString();
                // An empty cell has no type worth checking, as openpyxl gives it the "n" of a
                // number.
                if (!expected.isNull()) {
                    // The type is what tells text from a formula: openpyxl returns "=1+1" as the
                    // value of both, but marks the text "s" and a formula "f".
                    EXPECT_EQ(cell[1].toString(), expected.isString() ? u"s"_s : u"n"_s)
                        << "column " << c << ": " << QStringView(v.text).toString().toStdString();
                }
            }
            // With the qualifier on, the quotes are removed and a typed column gets the number 5.
            // Without it they belong to the data, and the cell holds three characters, quotes
            // included.
            const QJsonValue quoted = rows.last().toArray()[c].toArray()[0];
            EXPECT_EQ(quoted, !m.qualifier ? QJsonValue(u"\"5\""_s)
                              : text       ? QJsonValue(u"5"_s)
                                           : QJsonValue(5))
                << "column " << c;
        }
    }
}

TEST_F(ExcelCalc, SaveOptionsLeaveHeaderPlainAndWidthsAlone)
{
    TExcelEdit edit(&err, nullptr);
    edit.ExcelSaveOptions = ExcelOptionsFromList(u"noheadbold,noautosize");
    ASSERT_TRUE(edit.CSVToExcelFile(file(u"data.csv"_s), file(u"data.xlsx"_s), {}));
    const QJsonObject book = openpyxlDump(file(u"data.xlsx"_s));
    EXPECT_EQ(book[u"bold"_s].toArray(), (QJsonArray{false, false, false, false}));
    // Without fitting, the columns share one width, so comparing each with the first is enough and
    // no width has to be written down here.
    const QJsonArray widths = book[u"widths"_s].toArray();
    for (const QJsonValue &width : widths)
        EXPECT_EQ(width, widths[0]) << QJsonDocument(widths).toJson().toStdString();
    // No sheet name was passed, so the sheet is called after the file, "data".
    EXPECT_EQ(book[u"title"_s].toString(), u"data"_s);
}

TEST_F(ExcelCalc, DefaultWorkbookLiesBesideTheCsvAndReplacesAnOldOne)
{
    // An old file already lies at the default path, data.xls next to data.csv, so the conversion
    // has to replace it.
    writeFile(file(u"data.xls"_s), "old");
    TExcelEdit edit(&err, nullptr);
    ASSERT_TRUE(edit.CSVToExcelFile(file(u"data.csv"_s), {}, {}));
    EXPECT_NE(readFile(file(u"data.xls"_s)), QByteArray("old"));
    // LibreOffice's own conversion reads the workbook back
    QDir().mkpath(file(u"back"_s));
    const QString back = sofficeConvertToCsv(file(u"data.xls"_s), file(u"back"_s));
    ASSERT_FALSE(back.isEmpty());
    EXPECT_EQ(pythonCsvRows(back), pythonCsvRows(file(u"data.csv"_s)));
}

TEST_F(ExcelCalc, SheetToCsvByNameOrNumber)
{
    // Builds the input without TExcelEdit: two sheets that share no cell, so the rows alone tell
    // which one was exported. The number 1 and the field with a separator check the conversion to
    // text and the quoting.
    pythonOutput(u"import openpyxl, sys\n"
                 "wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Prvni'\n"
                 "ws.append(['a', 'b']); ws.append([1, 'x;y'])\n"
                 "ws2 = wb.create_sheet('Druhy'); ws2.append(['c']); ws2.append(['žluť'])\n"
                 "wb.save(sys.argv[1])\n"_s,
                 {file(u"two.xlsx"_s)});
    const QJsonArray first = jsonRows({{u"a"_s, u"b"_s}, {u"1"_s, u"x;y"_s}});
    const QJsonArray second = jsonRows({{u"c"_s}, {u"žluť"_s}});
    // Names match in any case, sheet numbers count from 1, and 0 with no name means the first
    // sheet.
    struct Case
    {
        const char16_t *name;
        int number;
        QJsonArray rows;
    } cases[] = {
        {u"DRUHY", 0, second},
        {u"", 1, first},
        {u"", 2, second},
        {u"", 0, first},
        // no sheet of that name: the last one visited
        {u"nic", 0, second},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringView(c.name).toString().toStdString() + std::to_string(c.number));
        TExcelEdit edit(&err, nullptr);
        // All the cases write to the same file, so each export also has to replace the one before
        // it.
        const QString csv = file(u"out.csv"_s);
        ASSERT_TRUE(edit.ExcelToCSVFileUni(file(u"two.xlsx"_s), csv, QStringView(c.name).toString(),
                                           c.number, {}));
        // pythonCsvRows accepts a file with or without the mark, so the mark is checked here on
        // the raw bytes.
        EXPECT_TRUE(readFile(csv).startsWith("\xef\xbb\xbf"));
        EXPECT_EQ(pythonCsvRows(csv), c.rows);
    }
}

TEST_F(ExcelCalc, PasswordsProtectTheWorkbook)
{
    TExcelEdit edit(&err, nullptr);
    edit.ExcelSaveOpenPassword = u"tajné heslo"_s;
    edit.ExcelSaveWritePassword = u"zápis"_s;
    ASSERT_TRUE(edit.CSVToExcelFile(file(u"data.csv"_s), file(u"locked.xls"_s), {}))
        << err.EStr().toStdString();
    // the passwords never show in a log line
    QString line = u"open tajné heslo, write zápis"_s;
    // The call gets nothing but the line, so it must know the passwords already, from the edit
    // above.
    MaskLogSecrets(line);
    EXPECT_EQ(line, u"open ***, write ***"_s);

    QDir().mkpath(file(u"back"_s));
    // Opened without a password, the workbook cannot be converted, which shows the protection is
    // in the file itself and not only in TExcelEdit.
    EXPECT_TRUE(sofficeConvertToCsv(file(u"locked.xls"_s), file(u"back"_s)).isEmpty());
    // A wrong password must fail with an error and leave no CSV behind, not even an empty one.
    EXPECT_FALSE(
        edit.ExcelToCSVFileUni(file(u"locked.xls"_s), file(u"out.csv"_s), {}, 0, u"spatne"_s));
    EXPECT_EQ(err.XLastError(), cErrCodeException);
    EXPECT_FALSE(QFile::exists(file(u"out.csv"_s)));
    // Both calls report into the same err, so the failure just checked is cleared before the
    // attempt with the right password.
    err.ClearError();
    ASSERT_TRUE(
        edit.ExcelToCSVFileUni(file(u"locked.xls"_s), file(u"out.csv"_s), {}, 0, u"tajné heslo"_s));
    EXPECT_EQ(pythonCsvRows(file(u"out.csv"_s)), pythonCsvRows(file(u"data.csv"_s)));

    // a write password alone: the workbook opens, and asks for it before changes are saved
    TExcelEdit writeOnly(&err, nullptr);
    writeOnly.ExcelSaveWritePassword = u"zápis"_s;
    ASSERT_TRUE(writeOnly.CSVToExcelFile(file(u"data.csv"_s), file(u"write.xlsx"_s), {}));
    // An xlsx file is a zip archive, and the write password shows in its workbook.xml as the
    // reservationPassword attribute. When the attribute is missing, re.search returns None, the
    // script ends before printing and the output stays empty.
    const QByteArray sharing =
        pythonOutput(u"import re, sys, zipfile\n"
                     "xml = zipfile.ZipFile(sys.argv[1]).read('xl/workbook.xml').decode()\n"
                     "print(re.search(r'reservationPassword=\"(\\w+)\"', xml).group(1))\n"_s,
                     {file(u"write.xlsx"_s)});
    EXPECT_FALSE(sharing.trimmed().isEmpty());
}

TEST_F(ExcelCalc, BadWorkbooksGiveNumberedErrors)
{
    writeFile(file(u"text.xlsx"_s), "no workbook at all");
    pythonOutput(u"import openpyxl, sys\nwb = openpyxl.Workbook(); wb.save(sys.argv[1])\n"_s,
                 {file(u"one.xlsx"_s)});
    // A sheet number beyond the last sheet is an error, unlike an unknown sheet name, which falls
    // back to a sheet in the test above. A missing workbook has a code of its own, so it can be
    // told from one that cannot be read.
    struct Case
    {
        const char *what;
        QString workbook;
        int sheetNumber;
        int32_t code;
    } cases[] = {
        {"no workbook", file(u"text.xlsx"_s), 0, cErrCodeException},
        {"missing", file(u"none.xlsx"_s), 0, cErrCodeFileNotFound},
        {"sheet number beyond the sheets", file(u"one.xlsx"_s), 2, cErrCodeException},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A TErr for each case keeps the code of one failure from being taken for the next.
        TErr caseErr;
        TExcelEdit edit(&caseErr, nullptr);
        EXPECT_FALSE(edit.ExcelToCSVFileUni(c.workbook, file(u"out.csv"_s), {}, c.sheetNumber, {}));
        EXPECT_EQ(caseErr.XLastError(), c.code);
        EXPECT_FALSE(QFile::exists(file(u"out.csv"_s)));
    }
}

TEST_F(ExcelCalc, TargetThatCannotBeDeletedGives108)
{
    // A folder sits where the workbook should go, and a folder cannot be deleted as a file. It
    // must still be empty at the end, so nothing was written into it either.
    QDir().mkpath(file(u"data.xls"_s));
    TExcelEdit edit(&err, nullptr);
    EXPECT_FALSE(edit.CSVToExcelFile(file(u"data.csv"_s), {}, {}));
    EXPECT_EQ(err.XLastError(), cErrCodeFileNotDeleted);
    EXPECT_TRUE(QDir(file(u"data.xls"_s)).isEmpty());
}

// A conversion that fails keeps the file it would replace, and leaves nothing beside it: an open
// password cannot be saved in the xlsx format, and the old workbook stays as it was.
TEST_F(ExcelCalc, AFailedConversionKeepsTheOldWorkbook)
{
    writeFile(file(u"data.xlsx"_s), "old");
    TExcelEdit edit(&err, nullptr);
    edit.ExcelSaveOpenPassword = u"heslo"_s;
    EXPECT_FALSE(edit.CSVToExcelFile(file(u"data.csv"_s), file(u"data.xlsx"_s), {}));
    EXPECT_EQ(err.XLastError(), cErrCodeException);
    EXPECT_EQ(readFile(file(u"data.xlsx"_s)), "old");
    // Hidden entries are listed too, so a temporary file with a leading dot would also be caught.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{u"data.csv"_s, u"data.xlsx"_s}));
}

// A helper that dies, talks nonsense or hangs is an error, never a hang.
TEST_F(ExcelCalc, BrokenHelperGivesErrorNotHang)
{
    const QByteArray keep = qgetenv("TESSMAR_CALC");
    // The environment belongs to the whole process, so the old value has to come back for the
    // tests that run later.
    const ScopedRestore restore([keep] { qputenv("TESSMAR_CALC", keep); });
    // The third helper sends a well-formed event and then ends, so a valid line alone must not
    // count as success. In the last one, exec puts sleep in the shell's place, so stopping the
    // helper stops the sleep too and leaves no child running.
    const std::pair<const char *, QByteArray> cases[] = {
        {"dies", "exit 3\n"},
        {"nonsense", "echo 'not json'\n"},
        {"no final answer", "echo '{\"event\": \"opened\"}'\n"},
        {"hangs", "exec sleep 30\n"},
    };
    for (const auto &[what, body] : cases) {
        SCOPED_TRACE(what);
        writeScript(file(u"helper"_s), body);
        qputenv("TESSMAR_CALC", file(u"helper"_s).toLocal8Bit());
        TErr caseErr;
        TExcelEdit edit(&caseErr, nullptr);
        // Limits the wait for the helper; the last one would otherwise stay silent for 30 seconds.
        edit.ExcelHelperTimeout = 1500;
        EXPECT_FALSE(edit.CSVToExcelFile(file(u"data.csv"_s), file(u"data.xlsx"_s), {}));
        EXPECT_EQ(caseErr.XLastError(), cErrCodeException);
        EXPECT_TRUE(caseErr.XLastErrorExtraText().startsWith(u"OCSVWB"_s))
            << caseErr.XLastErrorExtraText().toStdString();
    }
}

// ---- Editing in the spreadsheet, with a scripted user working in the same office

// Changes cell B2 of the open workbook, saves and closes it. It leaves with os._exit: the UNO
// bridge's threads can crash an interpreter that is shutting down.
const QString kCalcUser = uR"(
import os, sys, uno
pipe, workbook, text = sys.argv[1:4]
ctx = uno.getComponentContext()
resolver = ctx.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', ctx)
remote = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
desktop = remote.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', remote)
url = uno.systemPathToFileUrl(workbook)
doc = None
docs = desktop.getComponents().createEnumeration()
while docs.hasMoreElements():
    d = docs.nextElement()
    if d.getURL() == url:
        doc = d
if doc is None:
    sys.stderr.write('the workbook is not open\n')
    sys.stderr.flush()
    os._exit(2)
doc.getSheets().getByIndex(0).getCellByPosition(1, 1).setString(text)
doc.store()
doc.close(True)
os._exit(0)
)"_s;

// The scripted user starts when the editing loop first asks whether the user has stopped: the
// workbook is open in the office then, however long the office took.
class CalcUserStarter : public TProgressBase
{
public:
    explicit CalcUserStarter(QStringList userArgs) : m_args(std::move(userArgs))
    {
        // The edit is never handed this object, so this has to happen before EditCSV for its
        // progress calls to arrive in ShowPB.
        ShowPBAssignEventsqzPB();
    }
    bool ShowPB(ObjectRef Sender, int Position, int Max, const QString &aText,
                TProgressAbort Abort) override
    {
        // The loop asks again and again, and m_started makes sure that only the first question
        // starts a user.
        if (Position == -10 && !m_started) {
            m_started = true;
            // start returns without waiting for the script. That matters, because this call comes
            // from inside the editing loop, which must go on running to notice that the workbook
            // was closed.
            user.start(pythonProgram(), QStringList{u"-c"_s, kCalcUser} + m_args);
        }
        // The base class still gives the answer, so starting the user does not change how the edit
        // behaves.
        return TProgressBase::ShowPB(Sender, Position, Max, aText, Abort);
    }
    // The user's end, checked once the edit has returned.
    void expectFinished()
    {
        // ASSERT leaves this function at once, as there is no process to wait for when none was
        // started.
        ASSERT_TRUE(m_started) << "the edit never waited for the user";
        EXPECT_TRUE(user.waitForFinished(kPeerStartLimitMs));
        EXPECT_EQ(user.exitStatus(), QProcess::NormalExit);
        // Exit code 2 means the script reached the office but did not find the workbook open; its
        // message is printed with the failure.
        EXPECT_EQ(user.exitCode(), 0) << user.readAllStandardError().toStdString();
    }

    QProcess user;

private:
    QStringList m_args;
    bool m_started = false;
};

class ExcelCalcEditing : public ExcelCalc
{
protected:
    // Runs EditCSV on data.csv while the scripted user writes text into B2.
    bool editWithUser(TExcelEdit &edit, bool &changed, const QString &text = u"Nové; jméno"_s,
                      bool writeBack = true)
    {
        // The script finds the workbook by its path, so this must be the name EditCSV gives it:
        // data.csv with the extension xls, in the same folder. The starter has to exist before
        // EditCSV runs, which returns only when the editing is over.
        CalcUserStarter starter({calcOfficePipe(), file(u"data.xls"_s), text});
        const bool result = edit.EditCSV(file(u"data.csv"_s), changed, writeBack);
        // Checked even when the edit failed, since a user that went wrong is often the reason.
        starter.expectFinished();
        return result;
    }
};

TEST_F(ExcelCalcEditing, InternalReexportWritesQuotedHeaderAndCrLf)
{
    TExcelEdit edit(&err, nullptr);
    // Style 3 exports by its own code and always quotes the header. Data fields are quoted only
    // where they need it, as "Nové; jméno" does for its separator, so the result can be compared
    // byte by byte.
    edit.SetEditStyleParams(u"3", u"");
    bool changed = false;
    ASSERT_TRUE(editWithUser(edit, changed)) << err.EStr().toStdString();
    EXPECT_TRUE(changed);
    // Every character fits into windows-1250, so the file is written in that encoding.
    EXPECT_EQ(readFile(file(u"data.csv"_s)),
              QStringEncoder("windows-1250")
                  .encode(u"\"Kod\";\"Nazev\";\"Cena\";\"Vzorec\"\r\n"
                          "007;\"Nové; jméno\";12.5;=1+1\r\n"
                          "1-2;\"a;b\";-3;@x\r\n"_s));
}

TEST_F(ExcelCalcEditing, ReexportOutsideAnsiIsUtf8WithMark)
{
    TExcelEdit edit(&err, nullptr);
    edit.SetEditStyleParams(u"6", u"");
    bool changed = false;
    // The euro sign exists in windows-1250 but the omega does not, and one such character switches
    // the whole file to UTF-8 with a byte order mark. Style 6 has no header styles, so the header
    // stays unquoted.
    ASSERT_TRUE(editWithUser(edit, changed, u"Ωmega €"_s)) << err.EStr().toStdString();
    EXPECT_TRUE(changed);
    EXPECT_EQ(readFile(file(u"data.csv"_s)), "\xef\xbb\xbf" + u"Kod;Nazev;Cena;Vzorec\r\n"
                                                              "007;Ωmega €;12.5;=1+1\r\n"
                                                              "1-2;\"a;b\";-3;@x\r\n"_s.toUtf8());
}

TEST_F(ExcelCalcEditing, SpreadsheetSavesTheCsvAndKeepsItsWorkbook)
{
    TExcelEdit edit(&err, nullptr);
    edit.SetEditStyleParams(u"0", u"");
    bool changed = false;
    ASSERT_TRUE(editWithUser(edit, changed)) << err.EStr().toStdString();
    EXPECT_TRUE(changed);
    // With style 0 the spreadsheet writes the CSV, and the quoting is its own choice, so the rows
    // are compared and not the bytes.
    EXPECT_EQ(pythonCsvRows(file(u"data.csv"_s), u"cp1250"_s),
              jsonRows({{u"Kod"_s, u"Nazev"_s, u"Cena"_s, u"Vzorec"_s},
                        {u"007"_s, u"Nové; jméno"_s, u"12.5"_s, u"=1+1"_s},
                        {u"1-2"_s, u"a;b"_s, u"-3"_s, u"@x"_s}}));
    // the user's save went to the workbook
    QDir().mkpath(file(u"back"_s));
    const QString back = sofficeConvertToCsv(file(u"data.xls"_s), file(u"back"_s));
    ASSERT_FALSE(back.isEmpty());
    // Row 1, column 1 counted from 0 is B2, the cell the scripted user changed.
    EXPECT_EQ(pythonCsvRows(back)[1].toArray()[1].toString(), u"Nové; jméno"_s);
}

TEST_F(ExcelCalcEditing, WithoutWriteBackTheCsvStays)
{
    TExcelEdit edit(&err, nullptr);
    // Starts as true, so the test sees that EditCSV sets it to false. The user does save a changed
    // workbook here, yet changed speaks of the CSV, which keeps its bytes.
    bool changed = true;
    ASSERT_TRUE(editWithUser(edit, changed, u"jiné"_s, false)) << err.EStr().toStdString();
    EXPECT_FALSE(changed);
    EXPECT_EQ(readFile(file(u"data.csv"_s)), kExcelTestCsv);
}

// ---- External editor

class ExcelExternalEditor : public ::testing::Test
{
protected:
    void SetUp() override { writeFile(csv, "a;b\r\n"); }

    ScratchDir dir;
    // Built from dir, which therefore has to be declared first. The space in the name checks that
    // the path reaches the editor as one argument.
    QString csv = dir.filePath(u"edit me.csv"_s);
    TErr err;
};

TEST_F(ExcelExternalEditor, WaitsForTheEditorInEachMode)
{
    int boxes = 0;
    // The hooks are global, and the one set below refers to locals of this test, so the old ones
    // must be back before it ends.
    const ScopedRestore keepHooks([saved = MessageHooks()] { SetMessageHooks(saved); });
    TMessageHooks hooks = MessageHooks();
    // the user presses OK once the editor has saved
    hooks.Info = [&](ObjectRef, const QString &aMsg, const QString &aTitle, const QString &,
                     const QString &) {
        ++boxes;
        EXPECT_EQ(aMsg, u"Po dokončení editace stiskněte OK"_s);
        EXPECT_EQ(aTitle, u"Editace dat"_s);
        // Plays a user who presses OK only after the file has changed. The deadline ends the wait
        // if the editor never writes, and the checks below then fail instead of the test hanging.
        QDeadlineTimer deadline(kPeerStartLimitMs);
        while (readFile(csv) == "a;b\r\n" && !deadline.hasExpired())
            QThread::msleep(50);
    };
    SetMessageHooks(hooks);
    for (int wait : {0, 1, 2}) {
        SCOPED_TRACE(wait);
        // The editor appends to the file, so each mode needs the original content again.
        writeFile(csv, "a;b\r\n");
        // The script exits unless its first argument is -x, which checks the command template. The
        // short sleep means that an edit which does not wait would read the file before it
        // changes.
        writeScript(dir.filePath(u"editor"_s),
                    "[ \"$1\" = -x ] || exit 1\nsleep 0.3\nprintf 'c;d\\r\\n' >> \"$2\"\n");
        TExcelEdit edit(&err, nullptr);
        edit.ExternalCSVEditor = dir.filePath(u"editor"_s);
        edit.ExternalCSVEditorCmd = u"-x \"%csvfilename%\""_s;
        edit.ExternalCSVEditorWait = wait;
        bool changed = false;
        EXPECT_TRUE(edit.ExcelEditCSVFile(csv, changed, true));
        EXPECT_TRUE(changed);
        EXPECT_EQ(readFile(csv), QByteArray("a;b\r\nc;d\r\n"));
    }
    // Only one of the three modes asks the user through the box; the other two wait without it.
    EXPECT_EQ(boxes, 1);
}

TEST_F(ExcelExternalEditor, UnchangedBytesAreNoChange)
{
    // touch gives the file a new time but leaves its bytes alone, so a comparison by time would
    // wrongly report a change.
    writeScript(dir.filePath(u"editor"_s), "touch \"$1\"\n");
    TExcelEdit edit(&err, nullptr);
    edit.ExternalCSVEditor = dir.filePath(u"editor"_s);
    edit.ExternalCSVEditorWait = 2;
    bool changed = true;
    EXPECT_TRUE(edit.ExcelEditCSVFile(csv, changed, true));
    EXPECT_FALSE(changed);
}

TEST_F(ExcelExternalEditor, EditorThatDoesNotStartFails)
{
    TExcelEdit edit(&err, nullptr);
    edit.ExternalCSVEditor = dir.filePath(u"no-such-editor"_s);
    edit.ExternalCSVEditorWait = 2;
    // Starts as true, because a failed edit must also set it to false.
    bool changed = true;
    EXPECT_FALSE(edit.ExcelEditCSVFile(csv, changed, true));
    EXPECT_FALSE(changed);
    EXPECT_NE(err.XLastError(), 0);
}

} // namespace
