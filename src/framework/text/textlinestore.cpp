#include "textlinestore.h"

#include "bytearrays.h"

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
    const QByteArrayView bytes(m_text);
    m_ascii = (from == 0 || m_ascii) &&
              IsAsciiBytes(QByteArrayView(bytes.data() + from, bytes.size() - from));
    qsizetype count = 0;
    ForEachUtf8LineStart(bytes, from, [&count](qsizetype) { ++count; });
    m_starts.reserve(m_starts.size() + count);
    ForEachUtf8LineStart(bytes, from, [this](qsizetype start) { m_starts.append(quint32(start)); });
}

void TextLineStore::clear()
{
    m_text.clear();
    m_starts.clear();
    m_ascii = true;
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
    if (size > 0 && (m_ascii || IsAsciiBytes(QByteArrayView(data + start, size))))
        return QString::fromLatin1(data + start, size);
    return QString::fromUtf8(data + start, size);
}
