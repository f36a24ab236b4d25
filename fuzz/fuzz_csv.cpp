// CSV and value lines. Input: a CSV text \0 name=value lines \0 column formats \0 options.
// Cells written with the quoting rules split back to the same cells. The CSV text also goes
// through both file rewrites (the name=value part is the replacement, the column formats the
// search text): read back, the file holds the same records, or it was refused and unchanged;
// listing a column again changes nothing.
#include "fuzzsupport.h"

#include "framework/base/errorobject.h"
#include "framework/services/csvrewrite.h"
#include "framework/text/csvprocessor.h"
#include "framework/text/encodings.h"
#include "framework/text/valuelines.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

void checkCsvRoundTrip(const QStringList &cells, TCSVFieldStyles styles)
{
    QStringList quoted;
    for (const QString &cell : cells)
        quoted << CSVCellText(cell, styles);
    QStringList back;
    CSVSplitLine(quoted.join(u';'), back);
    fuzz::require(back == cells, "CSV cells written then split give the cells back");
}

void checkValueLineRoundTrip(const QStringList &cells, TToTextFieldStyles styles)
{
    QStringList quoted;
    for (const QString &cell : cells)
        quoted << QuoteCellIfNeeded(cell, styles, u',', false, u'\'');
    QStringList back;
    SplitValuesToArray(quoted.join(u','), back);
    fuzz::require(back == cells, "value-line cells written then split give the cells back");
}

void parse(const QString &text, const QStringList &pairs, const QString &formats, int options)
{
    const TCSVFieldStyles styles = TCSVFieldStyles::fromInt(options & 0xFFF);
    QStringList cells;
    CSVTextToList(text, cells, styles);
    CSVSplitLine(text, cells, styles, u',', u'\'');
    (void)CSVConvertLine(text, u';', u'"', u',', u'\'', styles);
    (void)CSVUnquote(text);
    (void)CSVQuoteIfNeeded(text);
    (void)CSVFieldStylesFromText(text);
    SplitSpaceSeparated(text, cells);

    TCSVProcessor csv;
    csv.CsvToCsvFmt = styles;
    csv.ValuesSeparator = u';';
    csv.TextQualifier = u'"';
    csv.ProcessText(text);
    (void)csv.GetCSV();

    TValuesToData values;
    values.DataOptions = TValuesToDataOptions::fromInt(options & 0xF);
    values.ToTextFieldStyles = TToTextFieldStyles::fromInt((options >> 4) & 0x3F);
    values.ProcessText(text);
    (void)values.GetSepText();
    (void)values.ValueInt(u"id", 0);
    SplitQuotedToArray(text, cells);

    (void)CSVLineFromNameValues(pairs, u';', u'"', formats, styles);
    QStringList columns;
    CSVColumnFormats(formats, columns, -1);
}

// The records of the file, split at Separator; empty lines only when keepEmpty.
QList<QStringList> csvFileRecords(const QString &file, QChar separator, bool keepEmpty = false)
{
    QFile f(file);
    QList<QStringList> records;
    if (!f.open(QIODevice::ReadOnly))
        return records;
    const bool bareLF = !f.peek(64 * 1024).contains("\r\n");
    CsvFileReader reader(&f, TEncoding::ANSI(), bareLF ? "\n" : "\r\n");
    QString line;
    while (reader.readLine(line)) {
        if (line.isEmpty() && !keepEmpty)
            continue;
        QStringList cells;
        CSVSplitLine(line, cells, {}, separator, u'"');
        records << cells;
    }
    return records;
}

void checkCsvRewrites(const QString &text, const QString &replacement, const QString &search)
{
    const QString file = fuzz::scratchDir() + u"rewrite.csv"_s;
    const QByteArray bytes = TEncoding::ANSI()->GetBytes(text);
    const auto writeInput = [&] {
        QFile f(file);
        fuzz::require(f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                          f.write(bytes) == bytes.size(),
                      "the input file is written");
    };
    const auto readBytes = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    TErr err;

    // Empty input lines are dropped, but a record whose cells are all empty may be written as an
    // empty line, which still stands for it.
    writeInput();
    const QList<QStringList> before = csvFileRecords(file, u';');
    if (ConvertCSVFileFormat(&err, file, u';', u'"', u',', u'"', {}))
        fuzz::require(csvFileRecords(file, u',', true) == before,
                      "a converted CSV file holds the same records");
    else
        fuzz::require(readBytes() == bytes, "a refused conversion leaves the file as it was");

    writeInput();
    const bool replaced = ReplaceCSVColumns(&err, file, u"1,col3", replacement, 1, -1, search);
    if (replaced)
        fuzz::require(csvFileRecords(file, u';', true).size() == before.size(),
                      "a column replacement keeps the number of records");
    else
        fuzz::require(readBytes() == bytes, "a refused replacement leaves the file as it was");

    // A column listed again, in another spelling, is still rewritten once.
    const QByteArray once = readBytes();
    writeInput();
    fuzz::require(ReplaceCSVColumns(&err, file, u"COL1,3,1,col3,col03", replacement, 1, -1,
                                    search) == replaced &&
                      readBytes() == once,
                  "a column listed twice is rewritten once");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::isolate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = fuzz::partsOf(data, size, 4);
    const int options = parts[3].isEmpty() ? 0 : parts[3].front().unicode();
    parse(parts[0], parts[1].split(u'\n'), parts[2], options);
    checkCsvRewrites(parts[0], parts[1], parts[2]);

    const QStringList cells = parts[0].split(u'\x1f');
    checkCsvRoundTrip(cells, {});
    checkCsvRoundTrip(cells, cfsTxtQualAlways);
    checkValueLineRoundTrip(cells, {});
    checkValueLineRoundTrip(cells, ttfsTxtQAlways);
    return 0;
}
