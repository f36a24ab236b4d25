#include "csvrewrite.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/fileutils.h"
#include "framework/text/encodings.h"
#include "platform/fileops.h"
#include "platform/paths.h"

#include <QFile>
#include <QList>
#include <QStringList>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void csvRewriteError(TErr *err, int32_t code, const QString &detail)
{
    if (err)
        err->AddError(nullptr, code, detail, aeoLogError);
}

// The file's lines as single-byte text, with the line end it uses: CR LF, or LF for a file
// that holds bare LF line ends only. False (with the error) for a missing file or an unclosed
// quoted field at the end.
bool csvRewriteRead(TErr *err, const QString &file, QStringList &lines, QString &lineEnd)
{
    // Read on the road the rewrite writes on: a run folder's name reaches the folder held.
    QFile f;
    const int fd = openRegularFileForReading(file);
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        csvRewriteError(err, cErrCodeFileNotFound, file);
        return false;
    }
    const QByteArray head = f.peek(64 * 1024);
    const bool bareLF = !head.contains("\r\n") && head.contains('\n');
    lineEnd = bareLF ? u"\n"_s : u"\r\n"_s;
    CsvFileReader reader(&f, TEncoding::ANSI(), bareLF ? "\n" : "\r\n");
    QString line;
    while (reader.readLine(line))
        lines.append(line);
    if (!line.isEmpty()) {
        csvRewriteError(err, cErrCodeBadDataDetail, file);
        return false;
    }
    return true;
}

bool csvRewriteWrite(TErr *err, const QString &file, const QStringList &lines,
                     const QString &lineEnd)
{
    QString text;
    for (const QString &line : lines)
        text += line + lineEnd;
    // A bare-LF file that now holds a CR LF (in a new cell, or after a line ending in CR) would
    // read back as a CR LF file with its lines merged; it is written with CR LF instead.
    if (lineEnd == u"\n" && text.contains(u"\r\n"))
        return csvRewriteWrite(err, file, lines, u"\r\n"_s);
    return SaveTextToFileErr(err, text, file, false);
}

// Column numbers from 1, each once however often it is listed (a cell rewritten twice would
// have the replacement's own text searched again); other items are ignored.
QList<int> csvRewriteColumns(QStringView columns)
{
    QList<int> list;
    for (QStringView item : columns.split(u',')) {
        QStringView number = item.trimmed();
        if (number.startsWith(u"col", Qt::CaseInsensitive))
            number = number.sliced(3);
        bool ok = false;
        const int column = number.toInt(&ok);
        if (ok && column > 0 && column <= CSVMaxColumn && !list.contains(column))
            list.append(column);
    }
    return list;
}

// The line with the listed cells changed; the line itself when none changed. A cell keeps its
// qualifier as it was, and gains one when the new text needs it.
QString csvRewriteLineColumns(const QString &line, const QList<int> &columns,
                              QStringView replacement, QStringView search)
{
    TCSVProcessor csv;
    csv.CsvToCsvFmt = cfsTxtQualAsOriginal;
    csv.ProcessText(line);
    QStringList cells;
    for (int i = 0; i < csv.Count(); ++i)
        cells.append(csv.GetValueWithTQ(i));
    bool changed = false;
    for (int column : columns) {
        if (column > cells.size())
            continue;
        QString &cell = cells[column - 1];
        const bool quoted = cell.trimmed().startsWith(u'"');
        const QString value = CSVUnquote(cell);
        const QString newValue =
            search.isEmpty() ? replacement.toString()
                             : QString(value).replace(search.toString(), replacement.toString(),
                                                      Qt::CaseInsensitive);
        if (newValue == value)
            continue;
        cell = quoted ? CSVQuoteAlways(newValue) : CSVQuoteIfNeeded(newValue);
        changed = true;
    }
    return changed ? cells.join(u';') : line;
}

} // namespace

bool ConvertCSVFileFormat(TErr *err, QStringView file, QChar srcSeparator, QChar srcQualifier,
                          QChar destSeparator, QChar destQualifier, TCSVFieldStyles styles)
{
    const QString name = nativePath(file);
    QStringList lines;
    QString lineEnd;
    if (!csvRewriteRead(err, name, lines, lineEnd))
        return false;
    QStringList out;
    for (const QString &line : std::as_const(lines)) {
        if (!line.isEmpty())
            out.append(CSVConvertLine(line, srcSeparator, srcQualifier, destSeparator,
                                      destQualifier, styles));
    }
    return csvRewriteWrite(err, name, out, lineEnd);
}

bool ReplaceCSVColumns(TErr *err, QStringView file, QStringView columns, QStringView replacement,
                       int firstLine, int lastLine, QStringView search)
{
    const QString name = nativePath(file);
    QStringList lines;
    QString lineEnd;
    if (!csvRewriteRead(err, name, lines, lineEnd))
        return false;
    const QList<int> columnList = csvRewriteColumns(columns);
    QStringList out;
    for (const QString &line : std::as_const(lines)) {
        if (line.isEmpty())
            continue;
        out.append(line);
        const int number = int(out.size());
        if (number >= firstLine && (lastLine < 0 || number <= lastLine))
            out.last() = csvRewriteLineColumns(line, columnList, replacement, search);
    }
    return csvRewriteWrite(err, name, out, lineEnd);
}
