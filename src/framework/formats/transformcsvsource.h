// The CSV source of the transform engine: a CSV or text file read line by line, each line handed
// on as an item element "col1", "col2"... (and the header's names) under the destination's item
// tag, and, where the fields may take them, as the item's name=value lines.
#pragma once

#include "framework/base/outcome.h"
#include "framework/formats/transformroads.h"
#include "framework/formats/xmldocument.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

class CsvFileReader;
class TEncoding;
class TransformTemplate;

namespace detail {

// The encoding a source is read in: the named one, else the byte order mark's, else ANSI.
class TransformSourceEncoding
{
public:
    explicit TransformSourceEncoding(QStringView name);
    ~TransformSourceEncoding();
    TransformSourceEncoding(const TransformSourceEncoding &) = delete;
    TransformSourceEncoding &operator=(const TransformSourceEncoding &) = delete;

    // Settles the encoding from the file's first bytes; the length of its mark there.
    int settle(QByteArrayView head);
    const TEncoding *encoding() const { return m_encoding; }

private:
    const TEncoding *m_encoding = nullptr;
    bool m_owned = false;
};

} // namespace detail

class TransformCsvSource
{
public:
    // The template's source and item settings and the run's roads; both outlive the source.
    TransformCsvSource(const TransformTemplate &Template, TransformRoads Roads);
    ~TransformCsvSource();
    TransformCsvSource(const TransformCsvSource &) = delete;
    TransformCsvSource &operator=(const TransformCsvSource &) = delete;

    // Opens the file, whose lines end with LineSeparator, and reads its header line when the
    // template has one. Failed (file access) when it cannot be opened; false in more when the
    // header line is missing: there is nothing to read.
    Outcome open(const QString &FileName, const QString &LineSeparator, bool &HasLines);
    // The header's cells (none without a header).
    const QStringList &header() const { return m_header; }

    // Reads on to the next item; false at the end of the file, or when the item's text did not
    // parse (outcome() is failed then).
    bool next();
    const Outcome &outcome() const { return m_outcome; }
    // The item of the line next() read, and its name=value lines (null where the fields read
    // its nodes).
    TALXMLNode item() { return m_doc.DocumentElement(); }
    const QStringList *itemLines() const { return m_linesTaken ? &m_itemLines : nullptr; }
    // Where the next line starts, and the file's size.
    qint64 position() const;
    qint64 size() const { return m_file.size(); }

private:
    // "col1", "col2"... up to count, as texts and in UTF-8.
    void columnNames(qsizetype count);
    // The item of a line as XML text, written into out (its room kept from line to line).
    void itemText(const QStringList &cells, QString &out);
    // The item's name=value lines of a line as its XML would give them; false when the fields
    // do not take them or its XML could give others (a cell it would not read back). The lines
    // hold the last line's and m_spareLines the ones before them, whose storage the new lines
    // take.
    bool takeItemLines(const QStringList &cells);
    // The item of a line built straight into the document, as parsing its XML text would build
    // it; only for lines takeItemLines took (their cells read back as they are). The nodes of
    // the previous line of as many cells are kept and given the new values.
    void buildItemNodes(const QStringList &cells);
    // The document holds the item buildItemNodes made last, as it made it.
    bool itemNodesKept();
    bool refillItemNodes(const QStringList &cells);
    // The cell in UTF-8 (in m_cellUtf8).
    QByteArrayView cellUtf8(const QString &cell);

    const TransformTemplate &m_template;
    const TransformRoads m_roads;
    QFile m_file;
    std::unique_ptr<detail::TransformSourceEncoding> m_encoding;
    std::unique_ptr<CsvFileReader> m_reader;
    Outcome m_outcome;
    int m_skip = 0;

    QStringList m_header;
    QStringList m_cells;
    TALXMLDocument m_doc;
    // The header's names as element names ("" where not usable), and "col1", "col2"...: the
    // element names every column gets.
    QStringList m_elementNames;
    QStringList m_columnNames;
    QString m_itemText;
    QString m_itemInner;
    QStringList m_itemLines;
    QStringList m_spareLines;
    bool m_linesTaken = false;

    // Items are built as nodes (plain names, no attributes), else parsed from their text.
    bool m_buildNodes = false;
    QByteArray m_itemTagUtf8;
    QList<QByteArray> m_elementNamesUtf8;
    QList<QByteArray> m_columnNamesUtf8;
    // The elements buildItemNodes made for the last line, with the cell each holds; empty when
    // the item was made otherwise since.
    struct CellElement
    {
        TALXMLNode element;
        qsizetype cell;
    };
    std::vector<CellElement> m_cellElements;
    qsizetype m_cellCount = -1;
    QByteArray m_cellUtf8;
};
