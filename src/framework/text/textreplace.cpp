/*
 * Builds a new text with parts of the given one replaced, or gives the text back as it was when
 * nothing matches. FastReplace swaps single characters inside a copy, splices once for a
 * first-only replace, and otherwise records all hits before it allocates, so that the final length
 * is known. TextReplaceByType routes a kind to FastReplace, MaskReplace, a whole-text comparison
 * or the regular expressions. CollapseRepeats runs FastReplace over its own result until nothing
 * doubled remains.
 */
#include "textreplace.h"

#include "textregex_p.h"
#include "textsearch.h"
#include "textsearch_p.h"
#include "uppercasetable.h"

#include "platform/rtlstrings.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Match positions: 16 on the stack, then on the heap, growing by half each time.
class PositionBuffer
{
public:
    void push(qsizetype p)
    {
        if (m_size == m_capacity)
            grow();
        m_data[m_size++] = p;
    }
    qsizetype size() const { return m_size; }
    qsizetype operator[](qsizetype i) const { return m_data[i]; }

private:
    void grow()
    {
        const qsizetype capacity = m_capacity + m_capacity / 2;
        auto heap = std::make_unique_for_overwrite<qsizetype[]>(size_t(capacity));
        // Copied before m_heap is replaced, because after the first growth m_data points into the
        // block that m_heap owns. The capacity runs 16, 24, 36.
        std::copy(m_data, m_data + m_size, heap.get());
        m_heap = std::move(heap);
        m_data = m_heap.get();
        m_capacity = capacity;
    }

    qsizetype m_local[16];
    std::unique_ptr<qsizetype[]> m_heap;
    // Points into the object itself until the first growth, so a buffer has to stay where it was
    // created.
    qsizetype *m_data = m_local;
    qsizetype m_capacity = 16;
    qsizetype m_size = 0;
};

// 0-based position of pattern at or after from; -1 when absent.
qsizetype findFrom(QStringView text, QStringView pattern, qsizetype from, bool ignoreCase)
{
    // PosExIC counts from 1 and gives 0 for no match; the shifts turn a hit at 5 into 4 and a miss
    // into -1.
    if (ignoreCase)
        return PosExIC(pattern, text, from + 1) - 1;
    return text.indexOf(pattern, from);
}

inline char16_t *writable(QString &s)
{
    // The non-const data() first gives a QString that shares its characters a copy of its own, so
    // writing here leaves the source text alone.
    return reinterpret_cast<char16_t *>(s.data());
}

inline void put(char16_t *&dst, QStringView part)
{
    std::memcpy(dst, part.utf16(), size_t(part.size()) * sizeof(char16_t));
    dst += part.size();
}

QString replaceChar(const QString &Text, char16_t oldChar, char16_t newChar, bool ignoreCase)
{
    const char16_t *src = QStringView(Text).utf16();
    const char16_t key = ignoreCase ? UpCaseChar(oldChar) : oldChar;
    auto hit = [&](char16_t c) { return ignoreCase ? UpCaseChar(c) == key : c == key; };
    qsizetype i = 0;
    while (i < Text.size() && !hit(src[i]))
        ++i;
    if (i == Text.size())
        return Text;
    QString out = Text;
    char16_t *d = writable(out);
    for (; i < out.size(); ++i)
        if (hit(d[i]))
            d[i] = newChar;
    return out;
}

QString replaceFirst(const QString &Text, QStringView OldPattern, QStringView NewPattern,
                     bool ignoreCase)
{
    const qsizetype p = findFrom(Text, OldPattern, 0, ignoreCase);
    if (p < 0)
        return Text;
    if (OldPattern.size() == NewPattern.size()) {
        QString out = Text;
        std::memcpy(writable(out) + p, NewPattern.utf16(),
                    size_t(NewPattern.size()) * sizeof(char16_t));
        return out;
    }
    // The three parts fill the uninitialized text exactly: 10 characters, a pattern of 3 and a
    // replacement of 5 give a length of 12.
    QString out(Text.size() - OldPattern.size() + NewPattern.size(), Qt::Uninitialized);
    char16_t *d = writable(out);
    const QStringView src(Text);
    put(d, src.first(p));
    put(d, NewPattern);
    put(d, src.sliced(p + OldPattern.size()));
    return out;
}

} // namespace

QString FastReplace(const QString &Text, QStringView OldPattern, QStringView NewPattern, int Flags)
{
    if (OldPattern.isEmpty() || OldPattern.size() > Text.size())
        return Text;
    const bool all = Flags & rfReplaceAll;
    const bool ignoreCase = Flags & rfIgnoreCase;
    if (all && OldPattern.size() == 1 && NewPattern.size() == 1)
        return replaceChar(Text, OldPattern[0].unicode(), NewPattern[0].unicode(), ignoreCase);
    if (!all)
        return replaceFirst(Text, OldPattern, NewPattern, ignoreCase);

    PositionBuffer hits;
    // The search resumes behind the hit, so hits never overlap: "aa" in "aaa" is found once, at 0.
    for (qsizetype p = findFrom(Text, OldPattern, 0, ignoreCase); p >= 0;
         p = findFrom(Text, OldPattern, p + OldPattern.size(), ignoreCase))
        hits.push(p);
    if (hits.size() == 0)
        return Text;

    // The difference is signed and may shrink the text: two hits of 3 characters replaced by 1
    // turn 10 into 6. A hit is as long as OldPattern even when case is ignored, because the table
    // maps one character to one.
    QString out(Text.size() + hits.size() * (NewPattern.size() - OldPattern.size()),
                Qt::Uninitialized);
    char16_t *d = writable(out);
    const QStringView src(Text);
    qsizetype from = 0;
    for (qsizetype i = 0; i < hits.size(); ++i) {
        put(d, src.sliced(from, hits[i] - from));
        put(d, NewPattern);
        from = hits[i] + OldPattern.size();
    }
    put(d, src.sliced(from));
    return out;
}

QString TextReplaceByType(const QString &Text, QStringView Search, QStringView Replace,
                          bool ReplaceAll, TTextReplaceType ReplaceType)
{
    const int all = ReplaceAll ? rfReplaceAll : 0;
    switch (ReplaceType) {
    case trtNone:
        break;
    case trtStrCS:
        return FastReplace(Text, Search, Replace, all);
    case trtTextNC:
        return FastReplace(Text, Search, Replace, all | rfIgnoreCase);
    case trtSameStrWholeCS:
        // An empty Search equals an empty Text here, and Replace comes back. ReplaceAll plays no
        // part in the whole-text kinds.
        return Text == Search ? Replace.toString() : Text;
    case trtSameTextAnsiWholeNC:
        return AnsiSameText(Text, Search) ? Replace.toString() : Text;
    case trtSameTextRawWholeNC:
        return SameText(Text, Search) ? Replace.toString() : Text;
    case trtMaskNC:
        return MaskReplace(Text, Search, Replace, all | rfIgnoreCase);
    case trtMaskCS:
        return MaskReplace(Text, Search, Replace, all);
    case trtRegExpression: {
        QString out;
        return detail::regexReplace(Search, Text, Replace, out) ? out : Text;
    }
    }
    return Text;
}

QString MaskReplace(const QString &Text, QStringView Mask, QStringView Replacement, int Flags)
{
    const qsizetype n = Text.size();
    const qsizetype m = Mask.size();
    if (n == 0 || m == 0)
        return Text;
    const bool all = Flags & rfReplaceAll;
    // Folds only ASCII letters, whereas FastReplace folds through the table.
    const auto fold = (Flags & rfIgnoreCase) ? detail::CaseFold::Ascii : detail::CaseFold::Exact;
    const QStringView src(Text);
    QString out;
    bool changed = false;
    qsizetype copied = 0;
    qsizetype i = 0;
    // Keeps the mask inside the text, as wildPieceAt requires. "ab?" in "abcabd" hits at 0 and,
    // after the jump by 3, at 3.
    while (i + m <= n) {
        if (!detail::wildPieceAt(Mask, src, i, fold)) {
            ++i;
            continue;
        }
        if (!changed)
            out.reserve(n + Replacement.size());
        changed = true;
        out.append(src.sliced(copied, i - copied));
        out.append(Replacement);
        i += m;
        copied = i;
        if (!all)
            break;
    }
    if (!changed)
        return Text;
    out.append(src.sliced(copied));
    return out;
}

void CollapseRepeats(QString &Text, QStringView Part, bool IgnoreCase)
{
    if (Part.isEmpty())
        return;
    QString twice;
    twice.reserve(2 * Part.size());
    twice.append(Part).append(Part);
    const int flags = rfReplaceAll | (IgnoreCase ? rfIgnoreCase : 0);
    // One pass may not be enough: "aaaa" with "a" becomes "aa" and then "a". The test and
    // FastReplace must find the same matches, or the loop would not end; each pass shortens the
    // text by at least one Part.
    while (IgnoreCase ? HasSubText(twice, Text) : HasSubStr(twice, Text))
        Text = FastReplace(Text, twice, Part, flags);
}
