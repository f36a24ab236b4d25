// CSV and value lines. Input: a CSV text \0 name=value lines \0 column formats \0 options.
// Cells written with the quoting rules split back to the same cells.
#include "fuzzsupport.h"

#include "framework/text/csvprocessor.h"
#include "framework/text/valuelines.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = fuzz::partsOf(data, size, 4);
    const int options = parts[3].isEmpty() ? 0 : parts[3].front().unicode();
    parse(parts[0], parts[1].split(u'\n'), parts[2], options);

    const QStringList cells = parts[0].split(u'\x1f');
    checkCsvRoundTrip(cells, {});
    checkCsvRoundTrip(cells, cfsTxtQualAlways);
    checkValueLineRoundTrip(cells, {});
    checkValueLineRoundTrip(cells, ttfsTxtQAlways);
    return 0;
}
