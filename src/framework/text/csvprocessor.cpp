/*
 * Reads and writes CSV: cells are converted and quoted according to style flags, and streams are
 * split into lines and cells. TCSVProcessor converts each value as it is added and decides on
 * quotes when it is read back for output; most of the free functions set up a processor for one
 * call. CsvFileReader looks for line ends in the raw bytes, passing over separators inside double
 * quotes, then decodes the line and has its own processor parse it. Conversion comes before
 * quoting throughout, so the quotes are judged on the final text.
 */
#include "framework/text/csvprocessor.h"

#include "framework/text/encodings.h"
#include "framework/text/formatbase.h"
#include "framework/text/textpadding.h"
#include "framework/text/textquoting.h"
#include "platform/codepage.h"
#include "platform/rtlstrings.h"

#include <QIODevice>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <immintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace {

const std::array<std::pair<TCSVFieldStyle, QStringView>, 12> kStyleNames = {{
    {cfsTrim, u"trim"},
    {cfsTxtQualAlways, u"tqalways"},
    {cfsTxtQualNever, u"tqnever"},
    {cfsTxtQualOnSpace, u"tqspace"},
    {cfsNoTxtQualOnCROrLF, u"ntqcrorlf"},
    {cfsTxtQualIfNotEmpty, u"tqnempty"},
    {cfsTxtQualOnText, u"tqtext"},
    {cfsTxtQualAsOriginal, u"tqifold"},
    {cfsTxtQualOnID, u"tqid"},
    {cfsCRLFtoCR, u"crlf2cr"},
    {cfsCRtoCRLF, u"cr2crlf"},
    {cfsCRLFtoBR, u"crlf2br"},
}};

// The styles convertCellText acts on. AddValue skips the conversion when none is set, so a new
// conversion has to be added here and to the changing styles in CSVAppendLineFromNameValues.
constexpr TCSVFieldStyles kConversions = cfsTrim | cfsCRLFtoCR | cfsCRtoCRLF | cfsCRLFtoBR;

QString convertCellText(QString t, TCSVFieldStyles styles)
{
    if (styles.testFlag(cfsTrim) && !isNoValueText(t))
        t = Trim(t);
    if (styles.testFlag(cfsCRLFtoCR))
        t.replace(u"\r\n"_s, u"\r"_s);
    if (styles.testFlag(cfsCRtoCRLF)) {
        // The first step also turns an existing CR LF into CR LF LF, and the second takes the
        // extra LF away again: "a\r\nb\rc" ends as "a\r\nb\r\nc".
        t.replace(u"\r"_s, u"\r\n"_s);
        t.replace(u"\r\n\n"_s, u"\r\n"_s);
    }
    // Runs last, so together with cfsCRtoCRLF a lone CR ends as <BR/> too.
    if (styles.testFlag(cfsCRLFtoBR))
        t.replace(u"\r\n"_s, u"<BR/>"_s);
    return t;
}

QString quoteCell(QStringView t, TCSVFieldStyles styles, QChar s, QChar q, bool wasQuoted)
{
    // Overrides every other style, even for a cell that holds the separator or the qualifier.
    if (styles.testFlag(cfsTxtQualNever))
        return t.toString();
    // Separator, qualifier and line breaks would change how the line parses back.
    bool quote =
        t.contains(q) || t.contains(s) ||
        (!styles.testFlag(cfsNoTxtQualOnCROrLF) && (t.contains(u'\r') || t.contains(u'\n')));
    // Here the optional styles below are not asked: a cell gets quotes only if it needs them or
    // had them before.
    if (styles.testFlag(cfsTxtQualAsOriginal)) {
        quote = quote || wasQuoted;
    } else if (!quote) {
        quote = styles.testFlag(cfsTxtQualAlways) ||
                (styles.testFlag(cfsTxtQualIfNotEmpty) && !t.isEmpty()) ||
                (styles.testFlag(cfsTxtQualOnSpace) && t.contains(u' ')) ||
                (styles.testFlag(cfsTxtQualOnText) && !t.isEmpty() && !TryDataStrToFloat(t)) ||
                (styles.testFlag(cfsTxtQualOnID) && SameText(t, u"ID"));
    }
    return quote ? QuoteWithQualifier(t, QStringView(&q, 1)) : t.toString();
}

// Whether [from, to) holds an odd number of double quotes: the parity of all the quote masks
// of sixteen bytes at a time is the parity of their XOR.
bool oddQuotes(const QByteArray &bytes, qsizetype from, qsizetype to)
{
    const char *p = bytes.constData() + from;
    const char *end = bytes.constData() + to;
    unsigned parity = 0;
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        parity ^= unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)));
    }
#endif
    // The tail flips only bit 0, which changes the parity of the set bits once for each quote.
    for (; p < end; ++p)
        parity ^= *p == '"';
    return std::popcount(parity) & 1;
}

#if defined(__x86_64__) && !defined(__AVX__)
// The attribute allows an AVX instruction in code built without AVX. It may run only after the
// processor has been found to support it.
__attribute__((target("avx"))) void zeroUpperHalves()
{
    _mm256_zeroupper();
}
#endif

// Plain SSE code (ours, Qt's, the C library's) runs at half speed or worse while code elsewhere
// has left the upper halves of the AVX registers in use; clearing them costs next to nothing.
void cleanVectorState()
{
#if defined(__x86_64__) && !defined(__AVX__)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        zeroUpperHalves();
#endif
}

void setUp(TCSVProcessor &p, TCSVFieldStyles styles, QChar separator, QChar qualifier)
{
    p.CsvToCsvFmt = styles;
    p.ValuesSeparator = separator;
    p.TextQualifier = qualifier;
}

} // namespace

TCSVProcessor::TCSVProcessor()
{
    ValuesSeparator = u';';
    TextQualifier = u'"';
}

void TCSVProcessor::AddValue(QString &&aValue, TDataCellOpts aOpts)
{
    // Done on the way in, so the stored value is already the converted one.
    if (CsvToCsvFmt & kConversions)
        aValue = convertCellText(std::move(aValue), CsvToCsvFmt);
    TValuesToData::AddValue(std::move(aValue), aOpts);
}

QString TCSVProcessor::GetValueWithTQ(int index) const
{
    // The cell option remembers whether the source had quotes around the value, which
    // cfsTxtQualAsOriginal needs.
    return quoteCell(GetValue(index), CsvToCsvFmt, ValuesSeparator, TextQualifier,
                     DataCellOpt(index).testFlag(dcoOldHasTextQual));
}

CsvFileReader::CsvFileReader(QIODevice *stream, const TEncoding *encoding,
                             QByteArrayView lineSeparator)
    : m_stream(stream), m_encoding(encoding ? encoding : TEncoding::ANSI()),
      m_separator(lineSeparator.toByteArray())
{
    // The stream offset of the buffer's first byte; reading starts wherever the stream stands. A
    // null stream makes the reader start at its end. The stream is not copied and has to outlive
    // the reader.
    m_bufferStart = m_stream ? m_stream->pos() : 0;
    m_atEnd = !m_stream;
}

// Appends one more block behind the current line and returns the number of bytes read, 0 at the
// end or on a read error; after that no further read is tried. It moves the buffer, so views and
// pointers into it do not survive the call.
qsizetype CsvFileReader::fill()
{
    if (m_atEnd)
        return 0;
    // The line being read moves to the front, so the buffer only ever holds one line and a
    // block.
    // Moved by hand: a removal from the front would leave the storage offset, and the next
    // block would then reallocate the buffer.
    const qsizetype kept = m_buffer.size() - m_lineStart;
    if (m_lineStart > 0) {
        std::memmove(m_buffer.data(), m_buffer.constData() + m_lineStart, size_t(kept));
        // Raised by as much as m_lineStart drops, so their sum stays the stream offset of the
        // line.
        m_bufferStart += m_lineStart;
        m_lineStart = 0;
    }
    // Room for twice the need, so that a line carried over does not reallocate every block.
    if (m_buffer.capacity() < kept + m_blockSize)
        m_buffer.reserve(2 * (kept + m_blockSize));
    m_buffer.resize(kept + m_blockSize);
    const qint64 got = m_stream->read(m_buffer.data() + kept, m_blockSize);
    m_buffer.resize(kept + qMax<qint64>(got, 0));
    if (got <= 0)
        m_atEnd = true;
    return qMax<qint64>(got, 0);
}

// Gives a view into m_buffer that holds until the next call. False with an empty line means the
// end; False with a text means the stream ended inside open quotes. A last line without a
// separator is still a good line when its quotes are balanced.
bool CsvFileReader::nextLine(QByteArrayView &line)
{
    line = {};
    // A separator at the very end of the stream is therefore not followed by one more empty line.
    if (m_lineStart >= m_buffer.size() && fill() == 0)
        return false;
    // Offsets from the line start, which fill() may move.
    qsizetype searchFrom = 0;
    qsizetype counted = 0;
    bool odd = false;
    for (;;) {
        const qsizetype sep = findSeparator(searchFrom);
        const qsizetype upTo = sep < 0 ? m_buffer.size() - m_lineStart : sep + m_separator.size();
        // Only bytes not yet counted are added to the parity. In a;"b\r\nc";d\r\n with CR LF as
        // separator, one quote precedes the first separator, so the line goes on; two precede the
        // second, so it ends there. A doubled quote inside a cell flips the parity twice and
        // changes nothing.
        odd ^= oddQuotes(m_buffer, m_lineStart + counted, m_lineStart + upTo);
        counted = upTo;
        if (sep >= 0 && !odd) {
            line = QByteArrayView(m_buffer).sliced(m_lineStart, sep);
            m_lineStart += upTo;
            return true;
        }
        if (sep >= 0) {
            // This separator belongs to a quoted cell, so the search resumes behind it.
            searchFrom = upTo;
            continue;
        }
        // A separator may begin in the bytes already searched and end in the next block.
        searchFrom = qMax(searchFrom, upTo - m_separator.size() + 1);
        if (fill() == 0) {
            line = QByteArrayView(m_buffer).sliced(m_lineStart);
            m_lineStart = m_buffer.size();
            return !odd;
        }
    }
}

qsizetype CsvFileReader::findSeparator(qsizetype from) const
{
    const qsizetype sepLen = m_separator.size();
    // An empty separator is never found, which makes the whole stream one line.
    if (sepLen == 0)
        return -1;
    const char *begin = m_buffer.constData() + m_lineStart;
    const char *end = m_buffer.constData() + m_buffer.size();
    const char *p = begin + from;
    while (end - p >= sepLen) {
        // The length stops where a whole separator still fits, so the comparison below cannot read
        // past the buffer.
        p = static_cast<const char *>(std::memchr(p, m_separator[0], size_t(end - p - sepLen + 1)));
        if (!p)
            return -1;
        if (std::memcmp(p + 1, m_separator.constData() + 1, size_t(sepLen - 1)) == 0)
            return p - begin;
        ++p;
    }
    return -1;
}

bool CsvFileReader::readLine(QString &text)
{
    // The text is decoded even when False is returned, so that readCells can tell a line cut off
    // inside quotes from the end of the stream.
    QByteArrayView line;
    const bool ok = nextLine(line);
    // The ANSI code page decodes into the text's own storage, which the next line reuses.
    if (m_encoding == TEncoding::ANSI())
        ansiCodePage().decodeInto(line, text);
    else
        text = m_encoding->GetString(line);
    return ok;
}

bool CsvFileReader::readCells(QStringList &cells)
{
    cleanVectorState();
    const bool ok = readLine(m_text);
    // The last line's cells lend their storage to this line's, unless the caller kept them.
    m_processor.recycleTexts(cells);
    // A line cut off inside quotes is still parsed into cells, and the result stays False.
    if (!ok && m_text.isEmpty())
        return false;
    m_processor.SetDataLink(&cells);
    m_processor.ProcessText(m_text);
    // The processor lives on after this call while cells belongs to the caller, so the link must
    // not remain.
    m_processor.SetDataLink(nullptr);
    return ok;
}

TCSVFieldStyles CSVFieldStylesFromText(QStringView commaList)
{
    TCSVFieldStyles styles;
    // Styles add up, blanks around a name are ignored, and unknown names are skipped without
    // notice.
    for (QStringView item : commaList.split(u',')) {
        const QStringView name = TrimView(item);
        for (const auto &[style, styleName] : kStyleNames) {
            if (SameText(name, styleName))
                styles |= style;
        }
    }
    return styles;
}

QString CSVCellText(QStringView aValue, TCSVFieldStyles aStyles, QChar aSeparator, QChar aQualifier,
                    bool aWasQuoted)
{
    return quoteCell(convertCellText(aValue.toString(), aStyles), aStyles, aSeparator, aQualifier,
                     aWasQuoted);
}

QString CSVQuoteAlways(QStringView Text)
{
    return CSVCellText(Text, cfsTxtQualAlways, u';', u'"', false);
}

QString CSVQuoteIfNeeded(QStringView Text)
{
    // Without styles, quotes come only for a ";", a double quote, a CR or an LF.
    return CSVCellText(Text, {}, u';', u'"', false);
}

QString CSVUnquote(QStringView Text)
{
    return Unquote(Text, u"\"");
}

void CSVTextToList(QStringView text, QStringList &list, TCSVFieldStyles styles, QChar separator,
                   QChar qualifier)
{
    TCSVProcessor p;
    setUp(p, styles, separator, qualifier);
    p.SetDataLink(&list);
    p.ProcessText(text);
}

void CSVSplitLine(QStringView line, QStringList &cells, TCSVFieldStyles styles, QChar separator,
                  QChar qualifier)
{
    TCSVProcessor p;
    setUp(p, styles, separator, qualifier);
    p.ProcessText(line);
    p.FillStrArray(cells, false);
}

QString CSVConvertLine(QStringView line, QChar srcSeparator, QChar srcQualifier, QChar dstSeparator,
                       QChar dstQualifier, TCSVFieldStyles styles)
{
    TCSVProcessor p;
    setUp(p, styles, srcSeparator, srcQualifier);
    p.ProcessText(line);
    // Changed only after parsing: the line is split by the source characters, and the output is
    // then judged and joined by the target ones.
    p.ValuesSeparator = dstSeparator;
    p.TextQualifier = dstQualifier;
    return p.GetCSV();
}

// Appends to line and does not clear it. Nothing is written until all the entries are placed, so
// False leaves line as it was. The references item returns must stay valid until the end, because
// cells keeps views of their texts.
bool CSVAppendLineFromNameValues(QString &line, qsizetype count,
                                 FunctionRef<const QString &(qsizetype)> item, QChar separator,
                                 QChar qualifier, QStringView aTemplate, TCSVFieldStyles styles)
{
    // Cells are views of the items' values, or of the texts kept in made.
    QVarLengthArray<QStringView, 64> cells;
    // A growing list moves its QString objects but not their characters, so the views in cells
    // stay valid.
    QStringList made;
    const bool valueAlone = aTemplate.compare(u"%VALUE%", Qt::CaseInsensitive) == 0;
    for (qsizetype i = 0; i < count; ++i) {
        const QStringView entry = item(i);
        // Names are short: a plain search beats the library call.
        const auto eq = std::find(entry.begin(), entry.end(), u'=');
        const QStringView name(entry.begin(), eq);
        // An entry without "=" is all name and has an empty value.
        const QStringView value =
            eq == entry.end() ? QStringView() : QStringView(eq + 1, entry.end());
        int column = ColNameToIndex(name, 0);
        if (column > CSVMaxColumn)
            return false;
        // A name that is no column goes behind the last cell so far: after an entry in column 3 it
        // lands in column 4.
        if (column < 1)
            column = int(cells.size()) + 1;
        // Skipped columns become empty cells. An entry for a column already filled replaces its
        // cell.
        while (cells.size() < column)
            cells.append(QStringView());
        // The usual template is the value alone.
        if (valueAlone) {
            cells[column - 1] = value;
            continue;
        }
        QString cell = aTemplate.toString();
        cell.replace(u"%NAME%"_s, name.toString(), Qt::CaseInsensitive);
        // The value goes in last, so a "%NAME%" inside it is not expanded.
        cell.replace(u"%VALUE%"_s, value.toString(), Qt::CaseInsensitive);
        made << cell;
        cells[column - 1] = made.constLast();
    }
    // A cell that no style changes and that holds nothing to quote is written as it is.
    constexpr TCSVFieldStyles changing = cfsTrim | cfsCRLFtoCR | cfsCRtoCRLF | cfsCRLFtoBR |
                                         cfsTxtQualAlways | cfsTxtQualIfNotEmpty |
                                         cfsTxtQualOnSpace | cfsTxtQualOnText | cfsTxtQualOnID;
    // The styles not listed leave a cell without stops unchanged: two of them only hold quotes
    // back, and cfsTxtQualAsOriginal finds no earlier quotes, since False is passed below.
    const bool plainStyles = !(styles & changing);
    // Most characters lie above every stop and are passed with one test.
    const char16_t highestStop = std::max({separator.unicode(), qualifier.unicode(), u'\r'});
    // With ";" and the double quote highestStop is 59, so letters pass on the first comparison
    // while digits and blanks go on to the others. LF needs no place in the maximum because CR is
    // higher.
    const auto plainCell = [&](QStringView cell) {
        for (const QChar c : cell)
            if (c.unicode() <= highestStop &&
                (c == separator || c == qualifier || c == u'\r' || c == u'\n'))
                return false;
        return true;
    };
    // One separator fewer than cells, and none at all for an empty list.
    qsizetype length = cells.size() > 0 ? cells.size() - 1 : 0;
    for (QStringView &cell : cells) {
        if (!plainStyles || !plainCell(cell)) {
            made << CSVCellText(cell, styles, separator, qualifier, false);
            cell = made.constLast();
        }
        length += cell.size();
    }
    // The cells are copied into the line's room in one pass.
    const qsizetype from = line.size();
    // The loop below must write exactly length characters, since resize does not give the new ones
    // a useful value.
    line.resize(from + length);
    QChar *out = line.data() + from;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            *out++ = separator;
        std::copy_n(cells[i].data(), cells[i].size(), out);
        out += cells[i].size();
    }
    return true;
}

QString CSVLineFromNameValues(const QStringList &list, QChar separator, QChar qualifier,
                              QStringView aTemplate, TCSVFieldStyles styles, bool *ok)
{
    QString line;
    const bool done = CSVAppendLineFromNameValues(
        line, list.size(), [&](qsizetype i) -> const QString & { return list.at(i); }, separator,
        qualifier, aTemplate, styles);
    // After a failure the returned line is empty, so ok is what tells it from an empty list.
    if (ok)
        *ok = done;
    return line;
}

void CSVColumnFormats(QStringView text, QStringList &texts, int maxColumn)
{
    texts.clear();
    // A negative maxColumn means no limit but CSVMaxColumn; 0 lets no column through.
    const int limit = maxColumn < 0 ? CSVMaxColumn : qMin(maxColumn, CSVMaxColumn);
    QStringList items;
    CSVSplitLine(text, items);
    for (const QString &item : std::as_const(items)) {
        const qsizetype eq = item.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString value = item.mid(eq + 1);
        for (QStringView part : QStringView(item).left(eq).split(u',')) {
            // The search starts at 1, so a leading minus is read as a sign: "-5" is one number,
            // below the first column, and sets nothing.
            const qsizetype dash = part.indexOf(u'-', 1);
            int32_t from = 0;
            int32_t to = 0;
            const bool ok = dash < 0 ? TryStrToInt(TrimView(part), from)
                                     : TryStrToInt(TrimView(part.left(dash)), from) &&
                                           TryStrToInt(TrimView(part.mid(dash + 1)), to);
            // Only this part is skipped; the other parts of the same item still count.
            if (!ok)
                continue;
            if (dash < 0)
                to = from;
            // Clipping keeps a huge range from growing texts beyond the limit, and a range that
            // runs backwards sets nothing. The item "1,3-5=x" gives x, an empty text, x, x, x;
            // later items overwrite earlier ones.
            for (int32_t col = qMax(from, 1); col <= qMin(to, limit); ++col) {
                if (col > texts.size())
                    texts.resize(col);
                texts[col - 1] = value;
            }
        }
    }
}

void SplitSpaceSeparated(QStringView text, QStringList &items)
{
    TCSVProcessor p;
    setUp(p, cfsTxtQualOnSpace, u' ', u'"');
    // With a blank as the separator, two blanks in a row enclose an empty cell, so the option has
    // to be set before the text is parsed.
    p.DataOptions = vtdSkipEmptyNoTextQualCells;
    p.ProcessText(text);
    p.FillStrArray(items, false);
}
