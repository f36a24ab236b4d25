#include "framework/formats/xmlwellformed_p.h"

#include "framework/formats/xmlencoding.h"
#include "platform/rtlstrings.h"
#include "platform/sysinfo.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

using detail::WellFormedError;
using Check = std::optional<WellFormedError>;

constexpr const char *kBadReference = "Bare \"&\" or unknown entity";

bool isNameByte(uchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-' || c == '.' || c >= 0x80;
}

bool isSpace(uchar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bytes that end a plain run: control characters other than blanks, non-ASCII and the given
// markup.
constexpr std::array<bool, 256> stopTable(const char *markup)
{
    std::array<bool, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = b >= 0x80 || (b < 0x20 && b != '\t' && b != '\n' && b != '\r');
    for (; *markup; ++markup)
        t[uchar(*markup)] = true;
    return t;
}

#if defined(__SSE2__)
// Bits of the 16 bytes at p that are control characters other than blanks or non-ASCII.
inline __m128i charStops(__m128i v)
{
    // Signed: bytes from 0x80 up are negative, so one comparison finds both.
    const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    return _mm_andnot_si128(blank, low);
}

#endif

// Bits of the stops in the 64 bytes at p: control characters other than blanks and non-ASCII
// bytes except whole two-byte sequences (U+0080 to U+07FF, all allowed) inside the block; with
// Markup also "<", "&", "]", ">" and quotes; quotes holds the bits of the double quotes and
// chars the stops without markup.
struct Block
{
    uint64_t stops;
    uint64_t quotes;
    uint64_t chars;
};
using BlockStops = Block (*)(const char *p);

inline uint64_t withoutPairs(uint64_t stops, uint64_t leads, uint64_t follows)
{
    const uint64_t pairs = leads & (follows >> 1);
    return stops & ~(pairs | (pairs << 1));
}

#if defined(__SSE2__)
template <bool Markup> Block blockStopsSse2(const char *p)
{
    uint64_t quotes = 0;
    uint64_t chars = 0;
    uint64_t stops = 0;
    uint64_t leads = 0;
    uint64_t follows = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
        __m128i m = charStops(v);
        chars |= uint64_t(uint16_t(_mm_movemask_epi8(m))) << (16 * k);
        if constexpr (Markup) {
            const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
            quotes |= uint64_t(uint16_t(_mm_movemask_epi8(quote))) << (16 * k);
            m = _mm_or_si128(m, quote);
            for (const char mark : {'<', '&', ']', '>', '\''})
                m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8(mark)));
        }
        // 0xC2 to 0xDF lead a two-byte sequence, 0x80 to 0xBF follow (as signed bytes).
        const __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)),
                                           _mm_cmplt_epi8(v, _mm_set1_epi8(-32)));
        const __m128i follow = _mm_cmplt_epi8(v, _mm_set1_epi8(-64));
        stops |= uint64_t(uint16_t(_mm_movemask_epi8(m))) << (16 * k);
        leads |= uint64_t(uint16_t(_mm_movemask_epi8(lead))) << (16 * k);
        follows |= uint64_t(uint16_t(_mm_movemask_epi8(follow))) << (16 * k);
    }
    return {withoutPairs(stops, leads, follows), quotes, withoutPairs(chars, leads, follows)};
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define TESSMAR_XML_AVX2 1
template <bool Markup> __attribute__((target("avx2"))) Block blockStopsAvx2(const char *p)
{
    uint64_t quotes = 0;
    uint64_t chars = 0;
    uint64_t stops = 0;
    uint64_t leads = 0;
    uint64_t follows = 0;
    for (int k = 0; k < 2; ++k) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * k));
        const __m256i low = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v);
        const __m256i blank =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t')),
                                            _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))),
                            _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')));
        __m256i m = _mm256_andnot_si256(blank, low);
        chars |= uint64_t(uint32_t(_mm256_movemask_epi8(m))) << (32 * k);
        if constexpr (Markup) {
            const __m256i quote = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'));
            quotes |= uint64_t(uint32_t(_mm256_movemask_epi8(quote))) << (32 * k);
            m = _mm256_or_si256(m, quote);
            for (const char mark : {'<', '&', ']', '>', '\''})
                m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(mark)));
        }
        const __m256i lead = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(-63)),
                                              _mm256_cmpgt_epi8(_mm256_set1_epi8(-32), v));
        const __m256i follow = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v);
        stops |= uint64_t(uint32_t(_mm256_movemask_epi8(m))) << (32 * k);
        leads |= uint64_t(uint32_t(_mm256_movemask_epi8(lead))) << (32 * k);
        follows |= uint64_t(uint32_t(_mm256_movemask_epi8(follow))) << (32 * k);
    }
    return {withoutPairs(stops, leads, follows), quotes, withoutPairs(chars, leads, follows)};
}
#endif

template <bool Markup> BlockStops pickBlockStops()
{
#if defined(TESSMAR_XML_AVX2)
    // Chosen during static initialization, maybe before the processor data is filled in.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return blockStopsAvx2<Markup>;
#endif
#if defined(__SSE2__)
    return blockStopsSse2<Markup>;
#else
    return nullptr;
#endif
}

inline Check checkChar(const char *s, qsizetype n, qsizetype &i);
Check checkChars(const char *s, qsizetype from, qsizetype to, qsizetype n);

// The stops of s[0, end), found 64 bytes at a time: the bits of a block are kept, so the next
// stop in the same block costs no new scan. Blocks may be read up to readEnd. A context passes
// over the stops it does not need.
template <bool Markup> class StopScanner
{
public:
    StopScanner(const char *s, qsizetype end, qsizetype readEnd)
        : m_s(s), m_end(end), m_readEnd(readEnd)
    {}

    // The first stop at or after i; end when none.
    [[gnu::always_inline]] qsizetype next(qsizetype i)
    {
        if (i >= m_base && i < m_base + 64) {
            if (const uint64_t m = m_mask & (~uint64_t(0) << (i - m_base)))
                return m_base + std::countr_zero(m);
            i = m_base + 64;
        }
        return nextBlocks(i);
    }

    // The ">" that ends the start tag at i ("<") when all between are names, blanks and
    // double-quoted values without stops, in the block of i; -1 otherwise (the long way).
    qsizetype simpleTagEnd(qsizetype i)
    {
        if (i < m_base || i >= m_base + 64)
            load(i);
        qsizetype gt = tagEndInBlock(i);
        // A tag across the end of the block: once more from the tag's start.
        if (gt == 0 && m_base != i) {
            load(i);
            gt = tagEndInBlock(i);
        }
        return gt > 0 ? gt : -1;
    }

    // The characters of s[from, to), which ends before markup; in the block where it fits.
    Check checkRange(qsizetype from, qsizetype to)
    {
        if (to - from > 64 || m_readEnd < from + 64)
            return checkChars(m_s, from, to, m_readEnd);
        if (from < m_base || to > m_base + 64)
            load(from);
        const auto upTo = int(to - m_base);
        uint64_t bad = m_chars & (~uint64_t(0) << (from - m_base)) &
                       (upTo >= 64 ? ~uint64_t(0) : ~(~uint64_t(0) << upTo));
        if (const auto last = uchar(m_s[to - 1]); last >= 0xC2 && last < 0xE0)
            bad |= uint64_t(1) << (to - 1 - m_base);
        for (qsizetype i = from; bad;) {
            i = std::max(i, m_base + std::countr_zero(bad));
            if (i >= to)
                break;
            if (const Check c = checkChar(m_s, to, i))
                return c;
            bad &= i - m_base >= 64 ? 0 : ~uint64_t(0) << (i - m_base);
        }
        return std::nullopt;
    }

private:
    // The ">" of a simple tag at i in the block; 0 when the block ends first, -1 for a tag
    // that is not simple.
    qsizetype tagEndInBlock(qsizetype i) const
    {
        const uint64_t after = m_mask & (~uint64_t(1) << (i - m_base));
        const uint64_t other = after & ~m_quotes;
        if (!other)
            return 0;
        const int x = std::countr_zero(other);
        // An even number of quotes before the ">": it is outside the values.
        if (m_s[m_base + x] != '>' ||
            __builtin_parityll(after & m_quotes & ((uint64_t(1) << x) - 1)))
            return -1;
        return m_base + x;
    }

    static constexpr std::array<bool, 256> kStops = stopTable(Markup ? "<&]>\"'" : "");
    static constexpr std::array<bool, 256> kCharStops = stopTable("");
    static inline const BlockStops s_blockStops = pickBlockStops<Markup>();

    [[gnu::noinline]] qsizetype nextBlocks(qsizetype i)
    {
        for (; i < m_end; i += 64) {
            load(i);
            if (m_mask)
                return m_base + std::countr_zero(m_mask);
        }
        return m_end;
    }

    void load(qsizetype at)
    {
        m_base = at;
        if (s_blockStops && at + 64 <= m_readEnd) {
            const Block b = s_blockStops(m_s + at);
            m_mask = b.stops;
            m_quotes = b.quotes;
            m_chars = b.chars;
            if (at + 64 > m_end) {
                // A lead byte last in the range has its sequence cut.
                const qsizetype last = m_end - 1 - at;
                m_mask &= ~(~uint64_t(0) << (last + 1));
                if (last >= 0 && uchar(m_s[m_end - 1]) >= 0xC2 && uchar(m_s[m_end - 1]) < 0xE0)
                    m_mask |= uint64_t(1) << last;
            }
            return;
        }
        m_mask = 0;
        m_quotes = 0;
        m_chars = 0;
        const qsizetype end = std::min(at + 64, m_end);
        for (qsizetype j = at; j < end; ++j) {
            if (kStops[uchar(m_s[j])])
                m_mask |= uint64_t(1) << (j - at);
            if (m_s[j] == '"')
                m_quotes |= uint64_t(1) << (j - at);
            if (kCharStops[uchar(m_s[j])])
                m_chars |= uint64_t(1) << (j - at);
        }
    }

    const char *m_s;
    qsizetype m_end;
    qsizetype m_readEnd;
    qsizetype m_base = -64;
    uint64_t m_mask = 0;
    uint64_t m_quotes = 0;
    uint64_t m_chars = 0;
};

// The character at s[i], which is not printable ASCII: checked and passed.
inline Check checkChar(const char *s, qsizetype n, qsizetype &i)
{
    const auto b = uchar(s[i]);
    if (b < 0x80) {
        if (b != '\t' && b != '\n' && b != '\r')
            return WellFormedError{i, "Character not allowed in XML"};
        ++i;
        return std::nullopt;
    }
    // Two-byte sequences (U+0080 to U+07FF) are all allowed.
    if (b >= 0xC2 && b < 0xE0 && i + 1 < n && (uchar(s[i + 1]) & 0xC0) == 0x80) {
        i += 2;
        return std::nullopt;
    }
    const qsizetype start = i;
    const char32_t c = detail::nextUtf8Strict(s, n, i);
    if (c == 0xFFFD && i - start == 1)
        return WellFormedError{start, "Bytes that are not UTF-8", true};
    if (!detail::isXmlChar(c))
        return WellFormedError{start, "Character not allowed in XML"};
    return std::nullopt;
}

// Every character of s[from, to) of the n bytes at s.
Check checkChars(const char *s, qsizetype from, qsizetype to, qsizetype n)
{
    StopScanner<false> stops(s, to, n);
    for (qsizetype i = from; (i = stops.next(i)) < to;) {
        if (const Check bad = checkChar(s, to, i))
            return bad;
    }
    return std::nullopt;
}

// A reference at s[i] == '&': "&#digits;", "&#xhex;", or "&name;" (one of the five predefined
// names unless the document has a document type, which may declare others).
bool validReference(const char *s, qsizetype n, qsizetype &i, bool anyName)
{
    qsizetype j = i + 1;
    if (j < n && s[j] == '#') {
        ++j;
        const bool hex = j < n && s[j] == 'x';
        if (hex)
            ++j;
        const qsizetype start = j;
        char32_t code = 0;
        int digit = 0;
        while (j < n && (digit = hexDigitValue(QLatin1Char(s[j]))) >= 0 && (hex || digit < 10)) {
            code = std::min<char32_t>(code * (hex ? 16 : 10) + char32_t(digit), 0x110000);
            ++j;
        }
        // A reference to a character XML does not allow would cut or corrupt the text.
        if (j == start || j >= n || s[j] != ';' || !detail::isXmlChar(code))
            return false;
        i = j + 1;
        return true;
    }
    const qsizetype start = j;
    while (j < n && isNameByte(uchar(s[j])))
        ++j;
    if (j == start || j >= n || s[j] != ';' || checkChars(s, start, j, n))
        return false;
    const QByteArrayView name(s + start, j - start);
    if (!anyName && name != "lt" && name != "gt" && name != "amp" && name != "quot" &&
        name != "apos")
        return false;
    i = j + 1;
    return true;
}

qsizetype findBytes(const char *s, qsizetype n, qsizetype from, const char *what)
{
    const qsizetype len = qsizetype(std::strlen(what));
    for (qsizetype i = from; i + len <= n; ++i) {
        const void *hit = std::memchr(s + i, what[0], size_t(n - i));
        if (!hit)
            return -1;
        i = static_cast<const char *>(hit) - s;
        if (i + len <= n && std::memcmp(s + i, what, size_t(len)) == 0)
            return i;
    }
    return -1;
}

bool startsWith(const char *s, qsizetype n, qsizetype i, const char *what)
{
    const qsizetype len = qsizetype(std::strlen(what));
    return i + len <= n && std::memcmp(s + i, what, size_t(len)) == 0;
}

qsizetype skipSpace(const char *s, qsizetype n, qsizetype i)
{
    while (i < n && isSpace(uchar(s[i])))
        ++i;
    return i;
}

// Past a quoted literal at s[i]; -1 when there is none.
qsizetype skipLiteral(const char *s, qsizetype n, qsizetype i)
{
    if (i >= n || (s[i] != '"' && s[i] != '\''))
        return -1;
    const void *close = std::memchr(s + i + 1, s[i], size_t(n - i - 1));
    return close ? static_cast<const char *>(close) - s + 1 : -1;
}

// Past a comment at s[i] ("<!--"); -1 when it is not closed or holds "--".
qsizetype skipComment(const char *s, qsizetype n, qsizetype i)
{
    const qsizetype e = findBytes(s, n, i + 4, "--");
    return e >= 0 && e + 2 < n && s[e + 2] == '>' ? e + 3 : -1;
}

// Past a markup declaration of the internal subset at s[i] ("<!" and a keyword): quoted
// literals may hold anything, "<" outside them is not allowed.
qsizetype skipDeclaration(const char *s, qsizetype n, qsizetype i)
{
    qsizetype j = i + 2;
    while (j < n && s[j] >= 'A' && s[j] <= 'Z')
        ++j;
    if (j == i + 2)
        return -1;
    while (j < n) {
        const char c = s[j];
        if (c == '"' || c == '\'') {
            j = skipLiteral(s, n, j);
            if (j < 0)
                return -1;
            continue;
        }
        if (c == '<')
            return -1;
        if (c == '>')
            return j + 1;
        ++j;
    }
    return -1;
}

// Past the internal subset that starts after the "[" at s[i]; at its "]".
qsizetype skipInternalSubset(const char *s, qsizetype n, qsizetype i)
{
    while (true) {
        i = skipSpace(s, n, i);
        if (i >= n)
            return -1;
        if (s[i] == ']')
            return i;
        if (s[i] == '%') {
            const qsizetype start = ++i;
            while (i < n && isNameByte(uchar(s[i])))
                ++i;
            if (i == start || i >= n || s[i] != ';')
                return -1;
            ++i;
        } else if (startsWith(s, n, i, "<!--")) {
            i = skipComment(s, n, i);
        } else if (startsWith(s, n, i, "<?")) {
            const qsizetype e = findBytes(s, n, i + 2, "?>");
            i = e < 0 ? -1 : e + 2;
        } else if (startsWith(s, n, i, "<!")) {
            i = skipDeclaration(s, n, i);
        } else {
            return -1;
        }
        if (i < 0)
            return -1;
    }
}

// Past a document type declaration at s[i] ("<!DOCTYPE"): blank, name, optional SYSTEM or
// PUBLIC identifier, optional internal subset in brackets, ">". -1 for anything else.
qsizetype skipDocType(const char *s, qsizetype n, qsizetype i)
{
    i += 9;
    qsizetype j = skipSpace(s, n, i);
    if (j == i)
        return -1;
    i = j;
    while (j < n && isNameByte(uchar(s[j])))
        ++j;
    if (j == i)
        return -1;
    i = skipSpace(s, n, j);
    const bool isPublic = startsWith(s, n, i, "PUBLIC");
    if (isPublic || startsWith(s, n, i, "SYSTEM")) {
        i += 6;
        for (int literal = 0; literal < (isPublic ? 2 : 1); ++literal) {
            j = skipSpace(s, n, i);
            if (j == i)
                return -1;
            i = skipLiteral(s, n, j);
            if (i < 0)
                return -1;
        }
        i = skipSpace(s, n, i);
    }
    if (i < n && s[i] == '[') {
        i = skipInternalSubset(s, n, i + 1);
        if (i < 0)
            return -1;
        i = skipSpace(s, n, i + 1);
    }
    return i < n && s[i] == '>' ? i + 1 : -1;
}

// One run of the check from a position in content (or the start) with the state there.
struct Run
{
    qsizetype at = 0;
    qsizetype syncAt = -1; // stops at this position of content when it gets there
    int depth = 0;
    int roots = 0;
    bool doctype = false;
    // Where the depth first fell one, two, ... levels below the depth at the start (the
    // position after each such end tag); not kept without a list.
    std::vector<qsizetype> *lows = nullptr;
    bool synced = false;
    bool complete = true; // false: gave up keeping the lows
};

constexpr std::size_t kMaxLows = 4096;

// One run of the check over content from run.at, in steps: text, a start tag, and the other
// markup by how it opens (the table in markup()).
class ContentScan
{
public:
    ContentScan(const char *s, qsizetype n, Run &run)
        : m_s(s), m_n(n), m_run(run), m_i(run.at), m_depth(run.depth), m_stops(s, n, n),
          m_low(run.depth)
    {}

    // The position and depth go back to the run at the end.
    Check scan()
    {
        const Check result = scanSteps();
        m_run.at = m_i;
        m_run.depth = m_depth;
        return result;
    }

private:
    Check scanSteps()
    {
        while (m_i < m_n) {
            if (m_fell && !keepLow())
                return std::nullopt;
            if (m_i == m_run.syncAt) {
                m_run.synced = true;
                return std::nullopt;
            }
            if (const Check bad = m_s[m_i] == '<' ? markup() : text())
                return bad;
        }
        return std::nullopt;
    }

    using MarkupPass = Check (ContentScan::*)(qsizetype &contentEnd);
    struct MarkupKind
    {
        const char *opening;
        MarkupPass pass; // past the markup; contentEnd: the end of its characters to check
    };

    // The position after an end tag that took the depth below its lowest so far; false when
    // there are too many to keep.
    bool keepLow()
    {
        m_fell = false;
        m_run.lows->push_back(m_i);
        if (m_run.lows->size() <= kMaxLows)
            return true;
        m_run.complete = false;
        return false;
    }

    void closeElement()
    {
        m_fell = --m_depth < m_low && m_run.lows;
        m_low = std::min(m_low, m_depth);
    }

    // The element of the start tag whose ">" is at gt opens, unless the tag ends in "/>".
    void openElement(qsizetype gt)
    {
        if (m_s[gt - 1] != '/')
            ++m_depth;
        m_i = gt + 1;
    }

    // The steps of the loop are inlined into it, which runs once for every byte of content.
    [[gnu::always_inline]] Check text()
    {
        if (m_depth <= 0) {
            if (!isSpace(uchar(m_s[m_i])))
                return WellFormedError{m_i, "Text outside the document element"};
            ++m_i;
            return std::nullopt;
        }
        // Plain text: nothing to check up to the next markup, reference, "]" or a byte that is
        // not printable ASCII.
        m_i = m_stops.next(m_i);
        if (m_i >= m_n || m_s[m_i] == '<')
            return std::nullopt;
        const char c = m_s[m_i];
        if (c == '>' || c == '"' || c == '\'') {
            ++m_i;
            return std::nullopt;
        }
        if (c == '&') {
            if (!validReference(m_s, m_n, m_i, m_run.doctype))
                return WellFormedError{m_i, kBadReference};
            return std::nullopt;
        }
        if (c == ']') {
            if (m_i + 2 < m_n && m_s[m_i + 1] == ']' && m_s[m_i + 2] == '>')
                return WellFormedError{m_i, "\"]]>\" in text"};
            ++m_i;
            return std::nullopt;
        }
        return checkChar(m_s, m_n, m_i);
    }

    [[gnu::always_inline]] Check markup()
    {
        static constexpr MarkupKind kKinds[] = {
            {"<!--", &ContentScan::comment},
            {"<![CDATA[", &ContentScan::cdata},
            {"<!DOCTYPE", &ContentScan::docType},
            {"<!", &ContentScan::badDeclaration},
            {"<?", &ContentScan::processingInstruction},
            {"</", &ContentScan::endTag},
        };
        const char kind = m_i + 1 < m_n ? m_s[m_i + 1] : 0;
        if (kind == '/' && plainEndTag())
            return std::nullopt;
        if (kind == '!' || kind == '?' || kind == '/') {
            const qsizetype start = m_i;
            for (const MarkupKind &k : kKinds) {
                if (!startsWith(m_s, m_n, m_i, k.opening))
                    continue;
                qsizetype contentEnd = -1;
                if (const Check bad = (this->*k.pass)(contentEnd))
                    return bad;
                return m_stops.checkRange(start, contentEnd);
            }
        }
        return startTag();
    }

    // An end tag of plain characters up to its ">" in one scan; false: the long way (endTag).
    [[gnu::always_inline]] bool plainEndTag()
    {
        const qsizetype gt = m_stops.next(m_i + 2);
        if (gt >= m_n || m_s[gt] != '>')
            return false;
        closeElement();
        m_i = gt + 1;
        return true;
    }

    Check comment(qsizetype &contentEnd)
    {
        const qsizetype e = findBytes(m_s, m_n, m_i + 4, "--");
        if (e < 0)
            return WellFormedError{m_i, "Comment is not closed"};
        if (e + 2 >= m_n || m_s[e + 2] != '>')
            return WellFormedError{e, "\"--\" inside a comment"};
        contentEnd = e;
        m_i = e + 3;
        return std::nullopt;
    }

    Check cdata(qsizetype &contentEnd)
    {
        if (m_depth <= 0)
            return WellFormedError{m_i, "Text outside the document element"};
        const qsizetype e = findBytes(m_s, m_n, m_i + 9, "]]>");
        if (e < 0)
            return WellFormedError{m_i, "CDATA section is not closed"};
        contentEnd = e;
        m_i = e + 3;
        return std::nullopt;
    }

    Check docType(qsizetype &contentEnd)
    {
        if (m_depth > 0 || m_run.roots > 0 || m_run.doctype)
            return WellFormedError{m_i, "Document type in the wrong place"};
        m_run.doctype = true;
        const qsizetype start = m_i;
        m_i = skipDocType(m_s, m_n, m_i);
        if (m_i < 0)
            return WellFormedError{start, "Document type is not valid"};
        contentEnd = m_i;
        return std::nullopt;
    }

    Check badDeclaration(qsizetype &) { return WellFormedError{m_i, "Markup is not valid"}; }

    Check processingInstruction(qsizetype &contentEnd)
    {
        const qsizetype e = findBytes(m_s, m_n, m_i + 2, "?>");
        if (e < 0)
            return WellFormedError{m_i, "Processing instruction is not closed"};
        contentEnd = e;
        m_i = e + 2;
        return std::nullopt;
    }

    Check endTag(qsizetype &contentEnd)
    {
        closeElement();
        const void *gt = std::memchr(m_s + m_i, '>', size_t(m_n - m_i));
        if (!gt)
            return WellFormedError{m_i, "Tag is not closed"};
        contentEnd = static_cast<const char *>(gt) - m_s;
        m_i = contentEnd + 1;
        return std::nullopt;
    }

    [[gnu::always_inline]] Check startTag()
    {
        if (m_depth == 0 && ++m_run.roots > 1)
            return WellFormedError{m_i, "More than one document element"};
        if (const qsizetype gt = m_stops.simpleTagEnd(m_i); gt >= 0) {
            openElement(gt);
            return std::nullopt;
        }
        const qsizetype start = m_i;
        if (const Check bad = passAttributes())
            return bad;
        if (m_i >= m_n)
            return WellFormedError{start, "Tag is not closed"};
        openElement(m_i);
        return std::nullopt;
    }

    // From the "<" of a start tag to its ">" (m_n when there is none), through the name and
    // the attributes.
    Check passAttributes()
    {
        ++m_i;
        char quote = 0;
        while ((m_i = m_stops.next(m_i)) < m_n) {
            const char t = m_s[m_i];
            if (t == ']') {
                ++m_i;
                continue;
            }
            if (uchar(t) < 0x20 || uchar(t) >= 0x80) {
                if (const Check bad = checkChar(m_s, m_n, m_i))
                    return bad;
                continue;
            }
            if (quote) {
                if (t == quote) {
                    quote = 0;
                } else if (t == '<') {
                    return WellFormedError{m_i, "\"<\" inside an attribute value"};
                } else if (t == '&') {
                    if (!validReference(m_s, m_n, m_i, m_run.doctype))
                        return WellFormedError{m_i, kBadReference};
                    continue;
                }
            } else if (t == '"' || t == '\'') {
                quote = t;
            } else if (t == '>') {
                return std::nullopt;
            }
            ++m_i;
        }
        return std::nullopt;
    }

    const char *m_s;
    qsizetype m_n;
    Run &m_run;
    qsizetype m_i;
    int m_depth;
    StopScanner<true> m_stops;
    int m_low;
    bool m_fell = false;
};

Check checkFrom(const char *s, qsizetype n, Run &run)
{
    return ContentScan(s, n, run).scan();
}

// Large documents are checked in parts on threads of their own. A part after the first starts
// at a tag first on a line, as if in content at a depth it cannot leave, and keeps where its
// depth falls below its start. The parts are joined in order: a part counts when the one
// before got to its start in content; from where the document element ends, and from a part
// that cannot be joined, the check goes on in this thread.
constexpr int kDeep = 1 << 28;

// A "<" first on a line (after blanks) with a letter, "_", ":" or "/" after it, in [from, to);
// -1 when there is none.
qsizetype partStart(const char *s, qsizetype from, qsizetype to)
{
    while (from < to) {
        const void *lf = std::memchr(s + from, '\n', size_t(to - from));
        if (!lf)
            return -1;
        qsizetype j = static_cast<const char *>(lf) - s + 1;
        while (j < to && (s[j] == ' ' || s[j] == '\t'))
            ++j;
        if (j + 1 < to && s[j] == '<') {
            const char c = s[j + 1];
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
                c == '/')
                return j;
        }
        from = j;
    }
    return -1;
}

struct Part
{
    Run run;
    std::vector<qsizetype> lows;
    Check error;
};

// The check goes on from the state to the end, in this thread.
Check checkRest(const char *s, qsizetype n, Run state)
{
    state.syncAt = -1;
    state.lows = nullptr;
    return checkFrom(s, n, state);
}

} // namespace

namespace detail {

std::optional<WellFormedError> checkWellFormedInParts(const char *s, qsizetype n, int parts)
{
    Run first;
    first.at = n >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    std::vector<qsizetype> starts;
    for (int k = 1; k < parts; ++k) {
        const qsizetype from = std::max(n / parts * k, starts.empty() ? first.at : starts.back());
        const qsizetype at = partStart(s, from, std::min(n, n / parts * (k + 1)));
        if (at > first.at)
            starts.push_back(at);
    }
    if (starts.empty())
        return checkFrom(s, n, first);

    std::vector<Part> rest(starts.size());
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        Part &part = rest[k];
        part.run.at = starts[k];
        part.run.syncAt = k + 1 < starts.size() ? starts[k + 1] : -1;
        part.run.depth = kDeep;
        part.run.roots = 1;
        part.run.lows = &part.lows;
        part.run.complete = false; // until its thread runs
        try {
            threads.emplace_back([s, n, &part] {
                part.run.complete = true;
                part.error = checkFrom(s, n, part.run);
            });
        } catch (...) {
            break;
        }
    }
    first.syncAt = starts.front();
    const Check error = checkFrom(s, n, first);
    for (std::thread &thread : threads)
        thread.join();
    if (error || !first.synced)
        return error;

    Run state = first;
    for (const Part &part : rest) {
        // A reference the part refused may be declared by the document type.
        const bool declared = part.error && part.error->message == kBadReference;
        if (!part.run.complete || state.depth <= 0 || (state.doctype && declared))
            return checkRest(s, n, state);
        const auto depth = std::size_t(state.depth);
        if (part.lows.size() >= depth &&
            (!part.error || part.error->offset >= part.lows[depth - 1])) {
            state.at = part.lows[depth - 1];
            state.depth = 0;
            return checkRest(s, n, state);
        }
        if (part.error)
            return part.error;
        state.depth += part.run.depth - kDeep;
        if (!part.run.synced)
            return std::nullopt;
        state.at = part.run.at;
    }
    return std::nullopt;
}

std::optional<WellFormedError> checkWellFormed(const char *s, qsizetype n)
{
    return checkWellFormedInParts(s, n, parallelParts(n));
}

bool isDocTypeBody(QByteArrayView body)
{
    const QByteArray decl = "<!DOCTYPE " + body.toByteArray() + '>';
    return skipDocType(decl.constData(), decl.size(), 0) == decl.size() &&
           !checkChars(decl.constData(), 0, decl.size(), decl.size());
}

} // namespace detail
