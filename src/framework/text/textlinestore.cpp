#include "textlinestore.h"

namespace {

bool textLineStoreEndsLine(const QByteArray &Text)
{
    return Text.isEmpty() || Text.back() == '\n' || Text.back() == '\r';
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
    for (qsizetype i = from; i < n; ++i)
        count += data[i] == '\n' || (data[i] == '\r' && (i + 1 == n || data[i + 1] != '\n'));
    m_starts.reserve(m_starts.size() + count + 1);
    qsizetype start = from;
    for (qsizetype i = from; i < n; ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n')
            continue;
        m_starts.append(quint32(start));
        if (c == '\r' && i + 1 < n && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        m_starts.append(quint32(start));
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
    return QString::fromUtf8(data + start, end - start);
}
