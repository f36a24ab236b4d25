// CSV cells: styles that decide quoting and line-break conversion, the CSV processor on top of
// the value-line parser, and one-line helpers for splitting, quoting and converting CSV lines.
#pragma once

#include "framework/text/functionref.h"
#include "framework/text/valuelines.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFlags>
#include <QString>
#include <QStringList>
#include <QStringView>

class QIODevice;
class TEncoding;

enum TCSVFieldStyle {
    cfsTrim = 0x1,
    cfsTxtQualAlways = 0x2,
    cfsTxtQualNever = 0x4,
    cfsTxtQualOnSpace = 0x8,
    cfsNoTxtQualOnCROrLF = 0x10,
    cfsTxtQualIfNotEmpty = 0x20,
    cfsTxtQualOnText = 0x40,
    cfsTxtQualAsOriginal = 0x80,
    cfsTxtQualOnID = 0x100,
    cfsCRLFtoCR = 0x200,
    cfsCRtoCRLF = 0x400,
    cfsCRLFtoBR = 0x800,
};
Q_DECLARE_FLAGS(TCSVFieldStyles, TCSVFieldStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TCSVFieldStyles)

class TCSVProcessor : public TValuesToData
{
public:
    TCSVProcessor();

    void AddValue(QString &&aValue, TDataCellOpts aOpts) override;
    QString GetValueWithTQ(int index) const override;
    QString GetCSV() const { return GetSepText(); }

    TCSVFieldStyles CsvToCsvFmt;
};

// Reads a CSV file with one processor. A line is what ReadQuotedLine reads with the double quote
// (it goes on past line separators while it holds an odd number of double quotes), its bytes
// decoded by the encoding (ANSI when null) and split by processor() as CSVSplitLine does.
// Reading starts at the stream's current position and takes the stream in large blocks, so the
// stream's own position runs ahead: position() is where the next line starts.
class CsvFileReader
{
public:
    explicit CsvFileReader(QIODevice *stream, const TEncoding *encoding = nullptr,
                           QByteArrayView lineSeparator = "\r\n");

    // Separator, qualifier and styles of the split; ";" and the double quote by default.
    TCSVProcessor &processor() { return m_processor; }
    // The next line. False as ReadQuotedLine answers: at the end of the stream (text empty), or
    // when it ended inside quotes (text then holds the rest of the stream).
    bool readLine(QString &text);
    // The next line split into cells (cleared first); answers as readLine.
    bool readCells(QStringList &cells);
    // The text of the line readCells split last.
    const QString &text() const { return m_text; }
    int64_t position() const { return m_bufferStart + m_lineStart; }
    void setBlockSize(qsizetype bytes) { m_blockSize = qMax<qsizetype>(bytes, 1); }

private:
    bool nextLine(QByteArrayView &line);
    // Offset from the line start of the next separator at or after from; -1 when none.
    qsizetype findSeparator(qsizetype from) const;
    qsizetype fill();

    QIODevice *m_stream;
    const TEncoding *m_encoding;
    QByteArray m_separator;
    TCSVProcessor m_processor;
    QByteArray m_buffer;
    QString m_text;
    int64_t m_bufferStart = 0;
    qsizetype m_lineStart = 0;
    qsizetype m_blockSize = 1 << 20;
    bool m_atEnd = false;
};

// The set named by a comma list of style names (trim, tqalways, ...); unknown names ignored.
TCSVFieldStyles CSVFieldStylesFromText(QStringView commaList);
// One cell as written: the styles' text conversions, then their quoting rule. A text holding
// the separator, the qualifier or (unless cfsNoTxtQualOnCROrLF) CR or LF is quoted unless
// cfsTxtQualNever is set.
QString CSVCellText(QStringView aValue, TCSVFieldStyles aStyles, QChar aSeparator = u';',
                    QChar aQualifier = u'"', bool aWasQuoted = false);
QString CSVQuoteAlways(QStringView Text);
QString CSVQuoteIfNeeded(QStringView Text);
QString CSVUnquote(QStringView Text);
// Appends the cells of text to list (list is not cleared).
void CSVTextToList(QStringView text, QStringList &list, TCSVFieldStyles styles = {},
                   QChar separator = u';', QChar qualifier = u'"');
// cells becomes the plain cell values of line.
void CSVSplitLine(QStringView line, QStringList &cells, TCSVFieldStyles styles = {},
                  QChar separator = u';', QChar qualifier = u'"');
QString CSVConvertLine(QStringView line, QChar srcSeparator, QChar srcQualifier, QChar dstSeparator,
                       QChar dstQualifier, TCSVFieldStyles styles = {});
// Column numbers above this are refused by CSVLineFromNameValues and left out by
// CSVColumnFormats: no real line has that many, and a stray number must not size the line.
constexpr int CSVMaxColumn = 65536;

// list: name=value items; a name "colN" puts its cell in column N, others follow the highest.
// A name "colN" with N above CSVMaxColumn refuses the whole list: the result is empty and *ok
// (when given) false, for the caller to report as bad data.
QString CSVLineFromNameValues(const QStringList &list, QChar separator, QChar qualifier,
                              QStringView aTemplate, TCSVFieldStyles styles = {},
                              bool *ok = nullptr);
// As CSVLineFromNameValues for count entries given by item, the line appended to line. False,
// and line unchanged, where CSVLineFromNameValues refuses the list.
bool CSVAppendLineFromNameValues(QString &line, qsizetype count,
                                 FunctionRef<const QString &(qsizetype)> item, QChar separator,
                                 QChar qualifier, QStringView aTemplate,
                                 TCSVFieldStyles styles = {});
// Items "columns=value" separated by ";"; texts[column - 1] = value for each listed column
// (texts is cleared first). maxColumn < 0: no limit of the caller's.
void CSVColumnFormats(QStringView text, QStringList &texts, int maxColumn);
// Splits at blanks with the double quote as qualifier; runs of blanks give no empty items.
void SplitSpaceSeparated(QStringView text, QStringList &items);
