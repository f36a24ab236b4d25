#include "textlinestore.h"

void TextLineStore::append(QStringView Text)
{
    qsizetype start = 0;
    const qsizetype n = Text.size();
    // Sized once: a line is never longer than its text with the line end.
    qsizetype count = 0;
    for (qsizetype i = 0; i < n; ++i)
        count += Text[i] == u'\n' || (Text[i] == u'\r' && (i + 1 == n || Text[i + 1] != u'\n'));
    m_text.reserve(m_text.size() + n + 1);
    m_starts.reserve(m_starts.size() + count + 1);
    auto add = [this](QStringView Line) {
        m_starts.append(m_text.size());
        m_text.append(Line);
        m_text.append(u'\n');
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = Text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        add(Text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < n && Text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        add(Text.sliced(start));
}

void TextLineStore::clear()
{
    m_text.clear();
    m_starts.clear();
}

QStringView TextLineStore::operator[](qsizetype Index) const
{
    const qsizetype start = m_starts[Index];
    const qsizetype end = Index + 1 < m_starts.size() ? m_starts[Index + 1] : m_text.size();
    return QStringView(m_text).sliced(start, end - start - 1);
}
