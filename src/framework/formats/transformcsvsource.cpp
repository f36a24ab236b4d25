/*
 * Reads a delimited text file row by row and turns each row into an XML item and, where the cells
 * allow it, a list of name=value lines. open() settles the encoding, sets up the reader and takes
 * the header; next() then reads a row into m_cells and offers it to takeItemLines. A row taken
 * there can have its nodes built or refilled straight in m_doc, while other rows go through
 * itemText and the XML parser. open() has to succeed before next() is called, because next() uses
 * m_reader without a check.
 */
#include "framework/formats/transformcsvsource.h"

#include "framework/base/errorcodes.h"
#include "framework/base/fileutils.h"
#include "framework/formats/transformread_p.h"
#include "framework/formats/transformroads.h"
#include "framework/formats/transformtemplate.h"
#include "framework/formats/xmlencoding.h"
#include "framework/formats/xmlentities.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/csvprocessor.h"
#include "framework/text/encodings.h"
#include "framework/text/textconcat.h"
#include "platform/fileops.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// As appendXMLTagRawShort without attributes: "<name>value</name>", "<name/>" when empty; the
// room is made once and written into.
void trCsvAppendTag(QString &out, QStringView name, QStringView value)
{
    const qsizetype at = out.size();
    const qsizetype n = name.size();
    // The size has to be exact because the copies below write through a raw pointer: name "col1"
    // with value "ab" needs 2 * 4 + 2 + 5 = 15 characters, and with an empty value 4 + 3 = 7.
    out.resize(at + (value.isEmpty() ? n + 3 : 2 * n + value.size() + 5));
    QChar *p = out.data() + at;
    const auto put = [&p](QStringView text) {
        std::copy(text.begin(), text.end(), p);
        p += text.size();
    };
    *p++ = u'<';
    put(name);
    if (value.isEmpty()) {
        put(u"/>");
        return;
    }
    *p++ = u'>';
    put(value);
    put(u"</");
    put(name);
    *p = u'>';
}

// An empty name passes because buildItemNodes makes no element for it, so an unusable header name
// does not rule out the direct build.
bool trCsvPlainName(const QString &name)
{
    return name.isEmpty() || IsPlainXMLName(name);
}

} // namespace

namespace detail {

TransformSourceEncoding::TransformSourceEncoding(QStringView name)
{
    // Without a name m_encoding stays null, which tells settle() to take the detected encoding.
    if (!IsTransformAbsent(name))
        m_encoding = EncodingByName(name, m_owned);
}

TransformSourceEncoding::~TransformSourceEncoding()
{
    if (m_owned)
        delete m_encoding;
}

// A named encoding wins over the detected one, and then only its own mark is skipped: a file read
// as UTF-8 that starts with EF BB BF gives 3, while the mark of another encoding gives 0.
int TransformSourceEncoding::settle(QByteArrayView head)
{
    int preamble = 0;
    const TEncoding *detected = TEncoding::Detect(head, TEncoding::ANSI(), preamble);
    if (!m_encoding) {
        m_encoding = detected;
        return preamble;
    }
    const QByteArray own = m_encoding->GetPreamble();
    return !own.isEmpty() && head.startsWith(own) ? int(own.size()) : 0;
}

} // namespace detail

TransformCsvSource::TransformCsvSource(const TransformTemplate &Template, TransformRoads Roads)
    : m_template(Template), m_roads(Roads)
{}

TransformCsvSource::~TransformCsvSource() = default;

Outcome TransformCsvSource::open(const QString &FileName, const QString &LineSeparator,
                                 bool &HasLines)
{
    HasLines = false;
    if (!openFileForReading(m_file, FileName))
        return Outcome::failed(cErrCodeFileAccess, ShortenFilePath(FileName));
    m_encoding = std::make_unique<detail::TransformSourceEncoding>(m_template.fSrcEncoding);
    // peek() does not move the file position, so the seek decides where reading starts: behind the
    // mark, or at 0 when there is none.
    m_file.seek(m_encoding->settle(m_file.peek(4)));
    const TEncoding *encoding = m_encoding->encoding();
    m_reader =
        std::make_unique<CsvFileReader>(&m_file, encoding, encoding->GetBytes(LineSeparator));
    const QString &separator = m_template.fSrcFieldSeparator;
    const QString &qualifier = m_template.fSrcTextQualifier;
    m_reader->processor().ValuesSeparator = separator.isEmpty() ? QChar(0) : separator.front();
    m_reader->processor().TextQualifier = qualifier.isEmpty() ? QChar(0) : qualifier.front();
    // The rows are counted off in next(), after the header has been read here: with a header and a
    // count of 2, the two rows behind the header are dropped.
    m_skip = m_template.fSrcSkipLines;

    m_elementNames.clear();
    if (m_template.fSrcHasHeader) {
        // readCells can also return false for a last line that ends inside quotes, so the header
        // counts as missing only when there is no text either.
        if (!m_reader->readCells(m_header) && m_reader->text().isEmpty())
            return Outcome::ok();
        // A column whose name is no element name is still read as "col" + its number.
        for (const QString &name : std::as_const(m_header))
            m_elementNames << (IsXMLName(name) ? name : QString());
    }
    // Without a header the list is empty and the name check holds, so the road alone decides.
    m_buildNodes = m_roads.testFlag(TransformRoad::CsvItemNodes) &&
                   std::all_of(m_elementNames.cbegin(), m_elementNames.cend(), trCsvPlainName);
    m_itemTagUtf8 = m_template.fDestXMLItemTagName.toUtf8();
    m_elementNamesUtf8.clear();
    for (const QString &name : std::as_const(m_elementNames))
        m_elementNamesUtf8 << name.toUtf8();
    HasLines = true;
    return Outcome::ok();
}

qint64 TransformCsvSource::position() const
{
    return m_reader ? m_reader->position() : 0;
}

bool TransformCsvSource::next()
{
    // A line ending inside quotes at the end of the file is read as it stands.
    while (m_reader->readCells(m_cells) || !m_reader->text().isEmpty()) {
        // Counted before the check for empty lines, so an empty line uses up one of the rows to
        // skip.
        if (m_skip > 0) {
            --m_skip;
            continue;
        }
        if (m_reader->text().isEmpty())
            continue;
        // takeItemLines indexes m_columnNames by cell without growing it, so the names have to
        // exist by now.
        columnNames(m_cells.size());
        m_linesTaken = takeItemLines(m_cells);
        if (m_linesTaken && m_buildNodes) {
            buildItemNodes(m_cells);
            return true;
        }
        // Loading the text replaces the document's nodes, so the handles of an earlier direct
        // build must not be offered to refillItemNodes again.
        m_cellElements.clear();
        itemText(m_cells, m_itemText);
        if (!m_doc.LoadFromXML(m_itemText)) {
            m_outcome = Outcome::failed(cErrCodeXmlLoad, m_doc.LastError());
            return false;
        }
        return true;
    }
    return false;
}

// The lists only grow, and the UTF-8 one catches up from its own size: with two names held and a
// count of 4, col3 and col4 are added to both.
void TransformCsvSource::columnNames(qsizetype count)
{
    while (m_columnNames.size() < count)
        m_columnNames << u"col"_s + QString::number(m_columnNames.size() + 1);
    while (m_columnNamesUtf8.size() < m_columnNames.size())
        m_columnNamesUtf8 << m_columnNames.at(m_columnNamesUtf8.size()).toUtf8();
}

void TransformCsvSource::itemText(const QStringList &cells, QString &out)
{
    out.resize(0);
    if (m_template.fDestXMLItemTagName.isEmpty())
        return;
    columnNames(cells.size());
    m_itemInner.resize(0);
    // A column with a usable header name appears twice: the cell "Brno" in a first column headed
    // "city" gives a city element and then a col1 element. takeItemLines and buildItemNodes keep
    // the same order.
    for (qsizetype i = 0; i < cells.size(); ++i) {
        QString value = cells.at(i);
        EncodeXMLMarkupVar(value);
        if (i < m_elementNames.size() && !m_elementNames.at(i).isEmpty())
            trCsvAppendTag(m_itemInner, m_elementNames.at(i), value);
        trCsvAppendTag(m_itemInner, m_columnNames.at(i), value);
    }
    appendXMLTagRawShort(out, m_template.fDestXMLItemTagName, m_itemInner,
                         m_template.fDestXMLItemTagAttribs);
}

bool TransformCsvSource::takeItemLines(const QStringList &cells)
{
    if (!m_roads.testFlag(TransformRoad::CsvItemLines) ||
        !std::all_of(cells.cbegin(), cells.cend(), detail::transformValueReadsBack)) {
        m_itemLines.clear();
        return false;
    }
    // A line as the last row's is that row's text, shared; any other is written into the
    // storage of the row before it, which the row's values no longer hold.
    QStringList last = std::move(m_itemLines);
    QStringList &lines = m_itemLines;
    lines = std::move(m_spareLines);
    qsizetype at = 0;
    const auto add = [&](const QString &name, const QString &value) {
        if (at == lines.size())
            lines.emplace_back();
        QString &line = lines[at];
        // The swap leaves the unused spare string behind in last, which becomes m_spareLines
        // below, so a column that repeats its value from row to row needs no new text.
        if (at < last.size() && detail::concatEquals(last.at(at), {name, u"=", value}))
            line.swap(last[at]);
        else
            detail::concatInto(line, {name, u"=", value});
        ++at;
    };
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i < m_elementNames.size() && !m_elementNames.at(i).isEmpty())
            add(m_elementNames.at(i), cells.at(i));
        add(m_columnNames.at(i), cells.at(i));
    }
    // A row with fewer cells than the reused list had leaves old lines at the end, which are cut
    // off here.
    lines.resize(at);
    m_spareLines = std::move(last);
    return true;
}

QByteArrayView TransformCsvSource::cellUtf8(const QString &cell)
{
    // The cells are no surrogates (takeItemLines took them): three bytes at most a character,
    // written in place.
    struct Writer
    {
        char *at;
        void push_back(char c) { *at++ = c; }
    };
    // The view returned points into this buffer, so the next call overwrites it.
    m_cellUtf8.resize(3 * cell.size());
    Writer out{m_cellUtf8.data()};
    for (const QChar ch : cell)
        detail::appendUtf8(out, ch.unicode());
    m_cellUtf8.truncate(out.at - m_cellUtf8.constData());
    return m_cellUtf8;
}

bool TransformCsvSource::itemNodesKept()
{
    // item() hands the node out between rows, so the structure is checked before it is used again:
    // one item without attributes, holding exactly the remembered elements.
    if (m_cellElements.empty())
        return false;
    const TALXMLNode item = m_doc.Node().FirstChild();
    if (!item || item.NextSibling() || item.HasAttributes())
        return false;
    // The same elements in the same order (their texts are seen as they are set).
    TALXMLNode child = item.FirstChild();
    for (const CellElement &e : m_cellElements) {
        if (child != e.element || child.HasAttributes())
            return false;
        child = child.NextSibling();
    }
    return !child;
}

bool TransformCsvSource::refillItemNodes(const QStringList &cells)
{
    if (m_cellCount != cells.size() || !itemNodesKept())
        return false;
    // -1 is no cell index, so the first cell is converted. Elements of one cell stand next to each
    // other and share one conversion.
    qsizetype done = -1;
    QByteArrayView value;
    for (const CellElement &e : m_cellElements) {
        if (e.cell != done) {
            value = cellUtf8(cells.at(e.cell));
            done = e.cell;
        }
        // Anything but one text of the element's own makes the item anew.
        if (!e.element.SetOnlyTextUtf8(value))
            return false;
    }
    return true;
}

void TransformCsvSource::buildItemNodes(const QStringList &cells)
{
    if (refillItemNodes(cells))
        return;
    columnNames(cells.size());
    m_cellElements.clear();
    m_cellCount = cells.size();
    m_doc.Clear();
    m_doc.SetActive(true);
    const TALXMLNode item = m_doc.Node().AppendElementUtf8(m_itemTagUtf8);
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const QByteArrayView value = cellUtf8(cells.at(i));
        const auto add = [&](const QByteArray &name) {
            const TALXMLNode element = item.AppendElementUtf8(name);
            element.SetOnlyTextUtf8(value);
            m_cellElements.push_back({element, i});
        };
        if (i < m_elementNamesUtf8.size() && !m_elementNamesUtf8.at(i).isEmpty())
            add(m_elementNamesUtf8.at(i));
        add(m_columnNamesUtf8.at(i));
    }
}
