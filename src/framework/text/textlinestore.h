// The lines of a text held in one UTF-8 array with where each line starts: a long script costs
// its bytes and four bytes a line, and a line is decoded when it is read.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Calls Take with the start of every line in Bytes from From on: a line ends at LF, at CR LF
// or at a lone CR, and a last line end starts no line. The line ends are found sixteen bytes at
// a time.
template <class F> void ForEachUtf8LineStart(QByteArrayView Bytes, qsizetype From, F Take)
{
    const char *const data = Bytes.data();
    const qsizetype n = Bytes.size();
    if (From >= n)
        return;
    Take(From);
    // The LF of a CR LF, which the CR has ended the line at already.
    qsizetype pairedLf = -1;
    const auto lineEnd = [&](qsizetype At) {
        if (At == pairedLf)
            return;
        qsizetype next = At + 1;
        if (data[At] == '\r' && next < n && data[next] == '\n')
            pairedLf = next++;
        if (next < n)
            Take(next);
    };
    qsizetype i = From;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        auto mask =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        for (; mask != 0; mask &= mask - 1)
            lineEnd(i + std::countr_zero(mask));
    }
#endif
    for (; i < n; ++i) {
        if (data[i] == '\n' || data[i] == '\r')
            lineEnd(i);
    }
}

class TextLineStore
{
public:
    // The lines of Text (CR LF, CR or LF end a line, as splitTextLines) added at the end.
    void append(QStringView Text);
    // The same for a text given as UTF-8; a store that is empty keeps Utf8 itself.
    void appendUtf8(QByteArray Utf8);
    void clear();
    qsizetype size() const { return m_starts.size(); }
    bool isEmpty() const { return m_starts.isEmpty(); }
    QString operator[](qsizetype Index) const;
    // Everything appended, with its own line ends; a text that did not end a line is followed
    // by LF.
    const QByteArray &utf8() const { return m_text; }

private:
    QByteArray m_text;
    // Every byte of m_text is ASCII: a line is widened without a look at its bytes.
    bool m_ascii = true;
    // Offsets into m_text: a script is read into memory whole, far below 4 GiB.
    QList<quint32> m_starts;
};
