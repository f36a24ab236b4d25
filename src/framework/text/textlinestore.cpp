#include "textlinestore.h"

#include "bytearrays.h"

#include <cstring>

namespace {

bool textLineStoreEndsLine(const QByteArray &Text)
{
    return Text.isEmpty() || Text.back() == '\n' || Text.back() == '\r';
}

// Calls Take with the start of every line in Data from From to N: a line ends at LF, at CR LF
// or at a lone CR. The ends are found by the library's search; an LF found is kept while lone
// CRs before it end lines, so that a text of CRs alone is searched once.
template <class F> void forEachLineStart(const char *Data, qsizetype From, qsizetype N, F Take)
{
    qsizetype start = From;
    qsizetype lf = -1;
    while (start < N) {
        Take(start);
        if (lf < start) {
            const auto *at =
                static_cast<const char *>(std::memchr(Data + start, '\n', size_t(N - start)));
            lf = at ? at - Data : N;
        }
        const auto *cr =
            static_cast<const char *>(std::memchr(Data + start, '\r', size_t(lf - start)));
        if (!cr) {
            start = lf + 1;
            continue;
        }
        const qsizetype at = cr - Data;
        start = at + 1 < N && Data[at + 1] == '\n' ? at + 2 : at + 1;
    }
}

} // namespace

void TextLineStore::append(QStringView Text)
{
    if (Text.isEmpty())
        return;
    QByteArray utf8 = Text.toUtf8();
    // The conversion reserves room for three bytes a character.
    utf8.squeeze();
    appendUtf8(std::move(utf8));
}

void TextLineStore::appendUtf8(QByteArray Utf8)
{
    if (Utf8.isEmpty())
        return;
    // CR and LF are single bytes in UTF-8, so the lines are found in the bytes.
    qsizetype from = 0;
    if (m_text.isEmpty()) {
        m_text = std::move(Utf8);
    } else {
        if (!textLineStoreEndsLine(m_text))
            m_text.append('\n');
        from = m_text.size();
        m_text.append(Utf8);
        Utf8 = QByteArray();
    }
    const char *data = m_text.constData();
    const qsizetype n = m_text.size();
    qsizetype count = 0;
    forEachLineStart(data, from, n, [&count](qsizetype) { ++count; });
    m_starts.reserve(m_starts.size() + count);
    forEachLineStart(data, from, n, [this](qsizetype start) { m_starts.append(quint32(start)); });
}

void TextLineStore::clear()
{
    m_text.clear();
    m_starts.clear();
}

QString TextLineStore::operator[](qsizetype Index) const
{
    const char *data = m_text.constData();
    const qsizetype start = m_starts[Index];
    // A line holds no CR or LF: it ends where the next one starts, less its line end.
    qsizetype end = Index + 1 < m_starts.size() ? qsizetype(m_starts[Index + 1]) : m_text.size();
    while (end > start && (data[end - 1] == '\n' || data[end - 1] == '\r'))
        --end;
    const qsizetype size = end - start;
    // A line of ASCII (most of them) is widened without the decoder's setup.
    if (size > 0 && IsAsciiBytes(QByteArrayView(data + start, size)))
        return QString::fromLatin1(data + start, size);
    return QString::fromUtf8(data + start, size);
}
