#include "scrambler.h"

#include "hashing.h"
#include "hextext.h"

#include "platform/codepage.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

uint32_t swapHalves(uint32_t k)
{
    return k << 16 | k >> 16;
}

// Combines the 32-bit word at every position (little-endian, overlapping the next three
// bytes) with a key that is tripled after each step; the mask of a byte depends only on the
// key and its position, so the same pass with the same key undoes it. The parts of a word that
// fall on later bytes are carried in a register; those behind the end fall away.
void keyPass(uchar *p, qsizetype n, uint32_t k)
{
    uint32_t carry = 0;
    for (qsizetype i = 0; i < n; ++i, k *= 3u) {
        carry ^= k;
        p[i] ^= uchar(carry);
        carry >>= 8;
    }
}

// The masks of a key pass over the first cMaskBytes positions, made as far as asked: enough
// for a packet of file data.
constexpr qsizetype cMaskBytes = 1 << 20;

struct MaskStream
{
    uint32_t k = 0;
    uint32_t carry = 0;
    std::vector<uchar> mask;

    void reset(uint32_t key)
    {
        k = key;
        carry = 0;
        mask.clear();
    }
    const uchar *upTo(qsizetype n)
    {
        qsizetype size = qsizetype(mask.size());
        if (size < n)
            mask.resize(size_t(n));
        for (; size < n; ++size, k *= 3u) {
            carry ^= k;
            mask[size_t(size)] = uchar(carry);
            carry >>= 8;
        }
        return mask.data();
    }
};

// The two passes of a key use the key and its swapped halves, in either order; a session
// scrambles every packet with one key, so the masks of the last few keys are kept per thread.
class MaskCache
{
public:
    // The masks of key (first) and of its swapped halves (second), n bytes each.
    std::pair<const uchar *, const uchar *> masks(uint32_t key, qsizetype n)
    {
        const uint32_t swapped = swapHalves(key);
        const uint32_t id = std::min(key, swapped);
        Entry *entry = find(id);
        const int first = key == id ? 0 : 1;
        return {entry->streams[first].upTo(n), entry->streams[1 - first].upTo(n)};
    }

private:
    struct Entry
    {
        uint32_t id = 0;
        bool used = false;
        MaskStream streams[2];
    };

    Entry *find(uint32_t id)
    {
        for (Entry &e : m_entries)
            if (e.used && e.id == id)
                return &e;
        Entry &e = m_entries[m_next];
        m_next = (m_next + 1) % std::size(m_entries);
        e.id = id;
        e.used = true;
        e.streams[0].reset(id);
        e.streams[1].reset(swapHalves(id));
        return &e;
    }

    Entry m_entries[4];
    size_t m_next = 0;
};

// Both passes and the reversal between them in one sweep from both ends: byte j of the result
// is byte n-1-j of the input with the first pass's mask of its old place and the second
// pass's mask of its new place.
void scrambleSpan(uchar *p, qsizetype n, uint32_t key, bool encode)
{
    if (!encode)
        key = swapHalves(key);
    const uint32_t key2 = swapHalves(key);
    if (n > cMaskBytes) {
        keyPass(p, n, key);
        std::reverse(p, p + n);
        keyPass(p, n, key2);
        return;
    }
    thread_local const std::unique_ptr<MaskCache> cache = std::make_unique<MaskCache>();
    const auto [a, b] = cache->masks(key, n);
    qsizetype i = 0;
    qsizetype j = n - 1;
    // Eight bytes from each end at a time: a byte-swapped word holds its bytes reversed.
    for (; j - i >= 15; i += 8, j -= 8) {
        const uint64_t front =
            qFromLittleEndian<uint64_t>(p + i) ^ qFromLittleEndian<uint64_t>(a + i);
        const uint64_t back =
            qFromLittleEndian<uint64_t>(p + j - 7) ^ qFromLittleEndian<uint64_t>(a + j - 7);
        qToLittleEndian(qbswap(back) ^ qFromLittleEndian<uint64_t>(b + i), p + i);
        qToLittleEndian(qbswap(front) ^ qFromLittleEndian<uint64_t>(b + j - 7), p + j - 7);
    }
    for (; i < j; ++i, --j) {
        const uchar x = p[i];
        p[i] = uchar(p[j] ^ a[j] ^ b[i]);
        p[j] = uchar(x ^ a[i] ^ b[j]);
    }
    if (i == j)
        p[i] ^= uchar(a[i] ^ b[i]);
}

void scrambleTail(QByteArray &work, qsizetype from, uint32_t key, bool encode)
{
    scrambleSpan(reinterpret_cast<uchar *>(work.data()) + from, work.size() - from, key, encode);
}

void scrambleCore(QByteArray &work, uint32_t key, bool encode)
{
    scrambleTail(work, 0, key, encode);
}

// Random bytes but 255 (so the 255 values stay equally likely), taken from the kernel's secure
// source a buffer at a time.
class RandomPrefixSource
{
public:
    void take(uchar *out, int count)
    {
        for (int i = 0; i < count;) {
            if (m_at == m_end)
                refill();
            const uchar b = m_buffer[m_at++];
            if (b != 255)
                out[i++] = b;
        }
    }

private:
    void refill()
    {
        ssize_t got = -1;
        do
            got = getrandom(m_buffer, sizeof m_buffer, 0);
        while (got < 0 && errno == EINTR);
        if (got <= 0) {
            QRandomGenerator::system()->generate(m_buffer, m_buffer + sizeof m_buffer);
            got = ssize_t(sizeof m_buffer);
        }
        m_at = 0;
        m_end = size_t(got);
    }

    uchar m_buffer[4096];
    size_t m_at = 0;
    size_t m_end = 0;
};

} // namespace

void ScrambleTail(QByteArray &bytes, qsizetype from, uint32_t key)
{
    if (key == 0 || from < 0 || from >= bytes.size())
        return;
    scrambleTail(bytes, from, key, true);
}

void UnscrambleTail(QByteArray &bytes, qsizetype from, uint32_t key)
{
    if (key == 0 || from < 0 || from >= bytes.size())
        return;
    scrambleTail(bytes, from, key, false);
}

void UnscrambleSpan(char *Data, qsizetype Size, uint32_t key)
{
    if (key == 0 || !Data || Size <= 0)
        return;
    scrambleSpan(reinterpret_cast<uchar *>(Data), Size, key, false);
}

void SecureRandomBytesNo255(uchar *out, int count)
{
    thread_local RandomPrefixSource source;
    source.take(out, count);
}

namespace {

void applyOuterForm(QByteArray &bytes, uint8_t form)
{
    switch (form) {
    case sofBase64:
        bytes = EncodeBase64Bytes(bytes);
        break;
    case sofTwinChars:
        BytesToTwinChars(bytes);
        break;
    case sofLowByteEscape:
        EscapeLowBytes(bytes);
        break;
    default:
        break;
    }
}

bool removeOuterForm(QByteArray &bytes, uint8_t form)
{
    switch (form) {
    case sofBase64:
        bytes = DecodeBase64Bytes(bytes);
        return true;
    case sofTwinChars:
        // A text of nothing but blanks holds no letters: that is no twin-letter text either.
        if (std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) <= 32; })) {
            bytes.clear();
            return false;
        }
        return TwinCharsToBytes(bytes);
    case sofLowByteEscape:
        return UnescapeLowBytes(bytes);
    default:
        return true;
    }
}

bool scrambleText(QString &text, uint32_t key, bool encode, uint8_t outerForm)
{
    QByteArray bytes = ansiCodePage().encode(text);
    if (!KeyedScrambleBytes(bytes, key, encode, outerForm)) {
        text.clear();
        return false;
    }
    text = ansiCodePage().decode(bytes);
    return true;
}

QString scrambledCopy(QStringView text, uint32_t key, bool encode, uint8_t outerForm)
{
    QString s = text.toString();
    scrambleText(s, key, encode, outerForm);
    return s;
}

bool scrambleList(QStringList *list, uint32_t key, bool encode, uint8_t outerForm, bool wholeLines)
{
    if (!list)
        return false;
    for (QString &line : *list) {
        const qsizetype start = wholeLines ? 0 : line.indexOf(u'=') + 1;
        if (!wholeLines && start == 0)
            continue; // no value part
        // An empty value has nothing to protect and stays empty.
        if (start == line.size())
            continue;
        QString value = line.mid(start);
        if (!scrambleText(value, key, encode, outerForm))
            return false;
        line.replace(start, line.size() - start, value);
    }
    return true;
}

// Rewrites every open ... close block (close missing: to the end of the text) as
// newOpen + converted block + newClose. The search goes on behind the rewritten block, so
// text that a block turns into is never taken for a further block.
bool convertBlocks(QString &text, bool &found, QStringView open, QStringView close,
                   QStringView newOpen, QStringView newClose, uint32_t key, bool encode)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = text.indexOf(open, from, Qt::CaseInsensitive);
        if (start < 0)
            return true;
        found = true;
        const qsizetype blockStart = start + open.size();
        const qsizetype end = text.indexOf(close, blockStart, Qt::CaseInsensitive);
        const qsizetype blockEnd = end >= 0 ? end : text.size();
        const qsizetype replaceEnd = end >= 0 ? end + close.size() : text.size();
        QString block = text.mid(blockStart, blockEnd - blockStart);
        if (!scrambleText(block, key, encode, sofBase64))
            return false;
        QString replacement = newOpen.toString();
        replacement += block;
        replacement += newClose;
        text.replace(start, replaceEnd - start, replacement);
        from = start + replacement.size();
    }
}

} // namespace

bool KeyedScrambleBytes(QByteArray &bytes, uint32_t key, bool encode, uint8_t outerForm)
{
    if (bytes.isEmpty())
        return false;
    // In place: a failed outer form clears the bytes anyway.
    if (!encode && !removeOuterForm(bytes, outerForm)) {
        bytes.clear();
        return false;
    }
    if (key != 0)
        scrambleCore(bytes, key, encode);
    if (encode)
        applyOuterForm(bytes, outerForm);
    return true;
}

bool ScrambleBytes(QByteArray &bytes, uint32_t key, uint8_t outerForm)
{
    return KeyedScrambleBytes(bytes, key, true, outerForm);
}

bool UnscrambleBytes(QByteArray &bytes, uint32_t key, uint8_t outerForm)
{
    return KeyedScrambleBytes(bytes, key, false, outerForm);
}

bool ScrambleTextVar(QString &text, uint32_t key, uint8_t outerForm)
{
    return scrambleText(text, key, true, outerForm);
}

bool UnscrambleTextVar(QString &text, uint32_t key, uint8_t outerForm)
{
    return scrambleText(text, key, false, outerForm);
}

QString ScrambleToTwinChars(QStringView text, uint32_t key)
{
    return scrambledCopy(text, key, true, sofTwinChars);
}

QString UnscrambleTwinChars(QStringView text, uint32_t key)
{
    return scrambledCopy(text, key, false, sofTwinChars);
}

QString ScrambleToBase64(QStringView text, uint32_t key)
{
    return scrambledCopy(text, key, true, sofBase64);
}

QString UnscrambleBase64(QStringView text, uint32_t key)
{
    return scrambledCopy(text, key, false, sofBase64);
}

bool ScrambleListValues(QStringList *list, uint32_t key, uint8_t outerForm, bool wholeLines)
{
    return scrambleList(list, key, true, outerForm, wholeLines);
}

bool UnscrambleListValues(QStringList *list, uint32_t key, uint8_t outerForm, bool wholeLines)
{
    return scrambleList(list, key, false, outerForm, wholeLines);
}

bool ProcessCryptBlocks(QString &text, bool &changed, uint32_t key, bool decode, bool encode)
{
    changed = false;
    if (encode && !convertBlocks(text, changed, u"{$CRYPT}", u"{$CRYPTEND}", u"{$CRYPTED}",
                                 u"{$CRYPTEDEND}", key, true))
        return false;
    if (decode && !changed)
        return convertBlocks(text, changed, u"{$CRYPTED}", u"{$CRYPTEDEND}", u"{$CRYPT}",
                             u"{$CRYPTEND}", key, false);
    return true;
}

QString ResolvePasswordValue(QStringView stored, uint32_t key)
{
    if (stored.startsWith(u'='))
        return stored.mid(1).toString();
    if (stored.startsWith(u'?') && hasPasswordPromptRoutine()) {
        QString value;
        if (TextHooks()->PasswordPrompt(u"Pro přístup je nutné heslo"_s, u"Zadej heslo"_s, value,
                                        u"1"_s))
            return value;
        return QString();
    }
    return UnscrambleTwinChars(stored, key);
}
