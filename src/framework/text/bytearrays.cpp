/*
 * Converts between integers, ANSI text and byte arrays in both byte orders, and fills arrays with
 * random bytes. The text packers share one step that encodes the leading characters in the ANSI
 * code page and then place the bytes by shifting, so a short text leaves zero bytes. The append
 * functions extend the caller's array, while BytesCopy and RandomBytes replace its contents.
 */
#include "bytearrays.h"

#include "platform/codepage.h"

#include <QRandomGenerator>

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace {

// The ANSI bytes of the first Count characters.
QByteArray leadingAnsiBytes(QStringView text, qsizetype count)
{
    return ansiCodePage().encode(text.left(count));
}

// The leading ANSI bytes of Text (at most Width) as the high-order bytes of a big-endian number
// Width bytes wide.
uint64_t packedBE(QStringView text, int width)
{
    const QByteArray b = leadingAnsiBytes(text, width);
    uint64_t v = 0;
    // The first byte gets the highest shift: "AB" with width 4 gives 0x41 << 24 | 0x42 << 16 =
    // 0x41420000.
    for (qsizetype i = 0; i < b.size(); ++i)
        v |= uint64_t(uchar(b[i])) << (8 * (width - 1 - i));
    return v;
}

} // namespace

bool IsAsciiBytes(QByteArrayView Bytes)
{
    // Eight bytes at a time.
    const char *data = Bytes.data();
    const qsizetype n = Bytes.size();
    quint64 bits = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        // memcpy reads the word without requiring the data to be aligned to eight bytes.
        std::memcpy(&word, data + i, sizeof word);
        bits |= word;
    }
    for (; i < n; ++i)
        bits |= uchar(data[i]);
    // The tail loop sets only bits 0 to 7, so the lowest 0x80 of the mask covers those bytes too.
    return (bits & 0x8080808080808080ULL) == 0;
}

void AppendByte(QByteArray &Bytes, uint8_t B)
{
    Bytes.append(char(B));
}

void AppendBytes(QByteArray &Dest, QByteArrayView Src)
{
    if (!Src.isEmpty())
        Dest.append(Src);
}

void AppendUInt32BE(QByteArray &Bytes, uint32_t Value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        Bytes.append(char((Value >> shift) & 0xFF));
}

void AppendUInt32LE(QByteArray &Bytes, uint32_t Value)
{
    for (int shift = 0; shift <= 24; shift += 8)
        Bytes.append(char((Value >> shift) & 0xFF));
}

void AppendTextUTF16(QByteArray &Bytes, QStringView Text)
{
    Bytes.reserve(Bytes.size() + Text.size() * 2);
    for (QChar c : Text) {
        // Low byte first and no byte order mark: U+0141 is appended as 41 01.
        Bytes.append(char(c.unicode() & 0xFF));
        Bytes.append(char(c.unicode() >> 8));
    }
}

uint32_t BytesToUInt32BE(QByteArrayView Bytes, qsizetype Index)
{
    uint32_t v = 0;
    for (qsizetype i = Index; i < Index + 4; ++i) {
        // Positions in front of the array count as 0 too. The bytes 12 34 read at Index 1 give
        // 0x34000000.
        const uint32_t b = (i >= 0 && i < Bytes.size()) ? uchar(Bytes[i]) : 0;
        v = (v << 8) | b;
    }
    return v;
}

uint32_t TextToUInt32BE(QStringView Text)
{
    return BytesToUInt32BE(leadingAnsiBytes(Text, 4), 0);
}

QByteArray IntToBytes4BE(uint32_t Value)
{
    QByteArray out;
    AppendUInt32BE(out, Value);
    return out;
}

int64_t TextToInt64Packed(QStringView Text)
{
    const QByteArray b = leadingAnsiBytes(Text, 8);
    const qsizetype n = b.size();
    uint64_t v = 0;
    // The last byte always lands in the top eight bits: for "AB" the shifts are 48 and 56, giving
    // 0x4241000000000000.
    for (qsizetype i = 0; i < n; ++i)
        v |= uint64_t(uchar(b[i])) << (8 * (8 - n + i));
    return int64_t(v);
}

int64_t TextToInt64PackedBE(QStringView Text)
{
    return int64_t(packedBE(Text, 8));
}

uint32_t TextToUInt32PackedBE(QStringView Text)
{
    return uint32_t(packedBE(Text, 4));
}

bool InsertBytesAt(QByteArray &Bytes, QByteArrayView Data, qsizetype Index)
{
    // Index equal to the size is refused, so this cannot append, and an empty array takes no
    // insertion.
    if (Index < 0 || Index >= Bytes.size())
        return false;
    if (!Data.isEmpty())
        Bytes.insert(Index, Data);
    return true;
}

void BytesCopy(QByteArrayView Bytes, qsizetype Start, qsizetype Count, QByteArray &Result)
{
    if (Start < 0 || Start >= Bytes.size()) {
        Result.clear();
        return;
    }
    // Count is compared with what is left, not added to Start, so a huge Count cannot overflow.
    const qsizetype rest = Bytes.size() - Start;
    Result = Bytes.sliced(Start, (Count < 0 || Count > rest) ? rest : Count).toByteArray();
}

// The bytes seed session keys and salts: they come from the kernel's secure source, and 255 is
// rejected rather than folded so that the 255 values stay equally likely.
void RandomBytes(int Count, QByteArray &Bytes)
{
    Bytes.clear();
    if (Count <= 0)
        return;
    Bytes.reserve(Count);
    unsigned char buffer[256];
    while (Bytes.size() < Count) {
        // The call may deliver fewer bytes than asked for; the outer loop then asks again.
        const ssize_t got = getrandom(buffer, sizeof buffer, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Without getrandom Qt's system generator reads the kernel's device instead.
            QRandomGenerator::system()->generate(buffer, buffer + sizeof buffer);
        }
        const ssize_t n = got < 0 ? ssize_t(sizeof buffer) : got;
        // Rejected bytes leave Bytes short, which brings another round; surplus bytes are dropped.
        for (ssize_t i = 0; i < n && Bytes.size() < Count; ++i) {
            if (buffer[i] != 255)
                Bytes.append(char(buffer[i]));
        }
    }
}
