/*
 * Converts text between UTF-16 and single-byte code pages with one table for each direction, and
 * with SSE2 shortcuts for runs of ASCII. CodePage::byNumber builds a page on first use, from a
 * built-in table or through Qt's decoder, and caches it; nothing here removes a cached page, so
 * pointers to it stay valid. The current ANSI and OEM pages are atomic pointers into that cache,
 * chosen by number or set to 1250 and 852 when first needed.
 */
#include "codepage.h"

#include "codepagetables_p.h"

#include <QStringDecoder>

#include <atomic>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

std::array<char16_t, 256> tableFrom(const char16_t (&t)[256])
{
    std::array<char16_t, 256> a{};
    for (int i = 0; i < 256; ++i)
        a[i] = t[i];
    return a;
}

// Builds a table through Qt's (ICU) decoder, one byte at a time; only single-byte code pages
// give a full table.
bool tableFromDecoder(int number, std::array<char16_t, 256> &out)
{
    const QByteArray n = QByteArray::number(number);
    // For 1252 these are "windows-1252", "cp1252" and "IBM1252"; the first one the decoder knows
    // settles the result.
    const QByteArray names[] = {"windows-" + n, "cp" + n, "IBM" + n};
    for (const QByteArray &nameBytes : names) {
        const char *name = nameBytes.constData();
        QStringDecoder probe(name);
        if (!probe.isValid())
            continue;
        bool ok = true;
        for (int b = 0; b < 256 && ok; ++b) {
            // Stateless makes an incomplete sequence, such as a lead byte alone, an error instead
            // of something kept for the next call.
            QStringDecoder dec(name, QStringDecoder::Flag::Stateless);
            const char byte = char(b);
            const QString s = dec.decode(QByteArrayView(&byte, 1));
            // A byte that does not give exactly one character maps to the character of the same
            // number, so an undefined 0x81 becomes U+0081.
            if (dec.hasError() || s.size() != 1 || s.at(0) == QChar::ReplacementCharacter)
                out[b] = char16_t(b);
            else
                out[b] = s.at(0).unicode();
        }
        return ok;
    }
    return false;
}

// Held by byNumber while it looks up and builds, so two threads that ask for the same number get
// the same object.
std::mutex g_cacheMutex;
std::map<int, std::unique_ptr<CodePage>> &cache()
{
    // Created at the first call, so the map is ready even for code that runs during static
    // initialisation.
    static std::map<int, std::unique_ptr<CodePage>> c;
    return c;
}

std::atomic<const CodePage *> g_ansi{nullptr};
std::atomic<const CodePage *> g_oem{nullptr};

} // namespace

// The reverse table has an entry for each of the 65536 UTF-16 units, 128 KiB in all, so a lookup
// needs no range test. It can be allocated uninitialised because the memset fills the whole of it.
CodePage::CodePage(int number, const std::array<char16_t, 256> &table)
    : m_number(number), m_toChar(table),
      m_toByte(std::make_unique_for_overwrite<std::array<int16_t, 65536>>())
{
    // Every entry -1 (all bits set) in one pass.
    std::memset(m_toByte->data(), 0xFF, sizeof(*m_toByte));
    // The SSE2 paths copy ASCII without the table, which is right only when the first 128 bytes
    // map to themselves.
    m_asciiSame = true;
    for (int b = 0; b < 128; ++b)
        m_asciiSame = m_asciiSame && m_toChar[b] == b;
    // Lowest byte wins where two bytes share a character.
    for (int b = 255; b >= 0; --b)
        (*m_toByte)[m_toChar[b]] = int16_t(b);
}

int CodePage::toByte(char16_t c) const
{
    // The result is -1 for a character the page does not have.
    return (*m_toByte)[c];
}

QString CodePage::decode(QByteArrayView bytes) const
{
    // Sized exactly up front: a resize of an empty string would round the capacity up.
    QString out(bytes.size(), Qt::Uninitialized);
    decodeInto(bytes, out);
    return out;
}

void CodePage::decodeInto(QByteArrayView bytes, QString &out) const
{
    // The size is set before data() is taken, since a resize may move the buffer.
    out.resize(bytes.size());
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    const uchar *s = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
#ifdef __SSE2__
    // ASCII, the bulk of most texts, is widened sixteen bytes at a time; only the other bytes
    // of a block go through the table.
    if (m_asciiSame) {
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            // Interleaved with zero bytes, the byte 0x41 becomes the little-endian unit 0x0041;
            // the low eight bytes go to d + i, the high eight to d + i + 8.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i + 8), _mm_unpackhi_epi8(v, zero));
            // The mask has a bit for each byte from 0x80 up, and high &= high - 1 drops the lowest
            // one. With bytes 2 and 5 of the block above ASCII the mask is 0x24, and k becomes i +
            // 2, then i + 5.
            for (unsigned high = unsigned(_mm_movemask_epi8(v)); high; high &= high - 1) {
                const qsizetype k = i + std::countr_zero(high);
                d[k] = m_toChar[s[k]];
            }
        }
    }
#endif
    for (; i < n; ++i)
        d[i] = m_toChar[s[i]];
}

QByteArray CodePage::encode(QStringView text, char defaultByte) const
{
    QByteArray out(text.size(), Qt::Uninitialized);
    encodeTo(text, out.data(), defaultByte);
    return out;
}

// out needs room for text.size() bytes, and no ending zero is written. Each UTF-16 unit gives one
// byte, so a surrogate pair takes two.
void CodePage::encodeTo(QStringView text, char *out, char defaultByte) const
{
    const char16_t *s = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
#ifdef __SSE2__
    // Blocks of sixteen ASCII characters are narrowed at once; a block with any other
    // character goes through the table.
    if (m_asciiSame) {
        // These are the bits above the seven of ASCII; a unit is ASCII when none of them is set.
        const __m128i high = _mm_set1_epi16(short(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 8));
            const __m128i above = _mm_and_si128(_mm_or_si128(a, b), high);
            // The two halves are or-ed together, so one compare covers all sixteen characters:
            // 0xFFFF means that no lane has a high bit.
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(above, zero)) != 0xFFFF) {
                for (qsizetype k = i; k < i + 16; ++k) {
                    const int byte = (*m_toByte)[s[k]];
                    out[k] = byte < 0 ? defaultByte : char(byte);
                }
                continue;
            }
            // The pack saturates at 255, which cannot happen here, as each unit is at most 0x7F.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(a, b));
        }
        // The rest as the last sixteen, over characters already put (the same bytes, as the
        // block is ASCII); a shorter text by eights, the last eight over them alike.
        if (i < n && n >= 16) {
            // With 20 characters i is 16 here and the block covers 4 to 19. If it is not all
            // ASCII, i stays 16 and the last loop puts the remaining four through the table.
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + n - 16));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + n - 8));
            const __m128i above = _mm_and_si128(_mm_or_si128(a, b), high);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(above, zero)) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + n - 16), _mm_packus_epi16(a, b));
                i = n;
            }
        } else if (i < n && n >= 8) {
            // With 11 characters the blocks start at 0 and 3, so 3 to 7 are put twice and i ends
            // at 11. A block that is not ASCII stops this, and the last loop goes on from i, which
            // is then 0 or 8.
            for (qsizetype at : {qsizetype(0), n - 8}) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(a, high), zero)) != 0xFFFF)
                    break;
                _mm_storel_epi64(reinterpret_cast<__m128i *>(out + at), _mm_packus_epi16(a, a));
                i = at + 8;
            }
        }
    }
#endif
    for (; i < n; ++i) {
        const int b = (*m_toByte)[s[i]];
        out[i] = b < 0 ? defaultByte : char(b);
    }
}

const CodePage *CodePage::byNumber(int number)
{
    std::lock_guard lock(g_cacheMutex);
    auto &c = cache();
    if (auto it = c.find(number); it != c.end())
        return it->second.get();
    std::array<char16_t, 256> table{};
    switch (number) {
    case 1250:
        table = tableFrom(detail::kCp1250);
        break;
    case 852:
        table = tableFrom(detail::kCp852);
        break;
    case 28591:
        table = detail::kLatin1;
        break;
    case 28592:
        table = tableFrom(detail::kLatin2);
        break;
    default:
        // A number without a usable decoder is not cached, so asking for it again tries the
        // decoder again.
        if (number <= 0 || !tableFromDecoder(number, table))
            return nullptr;
    }
    auto cp = std::make_unique<CodePage>(number, table);
    // Taken before the move empties cp; the object itself stays at its address while the map
    // grows.
    const CodePage *p = cp.get();
    c.emplace(number, std::move(cp));
    return p;
}

const CodePage &ansiCodePage()
{
    // Acquire pairs with the release stores, so a thread that sees the pointer also sees the
    // finished page behind it. Null means that no page has been chosen yet.
    const CodePage *p = g_ansi.load(std::memory_order_acquire);
    if (!p) {
        // 1250 comes from a built-in table, so the result is not null and can be dereferenced
        // below.
        p = CodePage::byNumber(1250);
        g_ansi.store(p, std::memory_order_release);
    }
    return *p;
}

const CodePage &oemCodePage()
{
    const CodePage *p = g_oem.load(std::memory_order_acquire);
    if (!p) {
        // 852 is built in as well, so this pointer is not null either.
        p = CodePage::byNumber(852);
        g_oem.store(p, std::memory_order_release);
    }
    return *p;
}

bool setAnsiCodePageNumber(int number)
{
    // An unknown number leaves the current page in force and gives false. References returned
    // earlier go on meaning the page they were taken for.
    const CodePage *p = CodePage::byNumber(number);
    if (p)
        g_ansi.store(p, std::memory_order_release);
    return p != nullptr;
}

bool setOemCodePageNumber(int number)
{
    const CodePage *p = CodePage::byNumber(number);
    // Null is not stored, as oemCodePage would take it for "not chosen yet" and go back to 852.
    if (p)
        g_oem.store(p, std::memory_order_release);
    return p != nullptr;
}
