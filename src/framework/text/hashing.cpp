#include "hashing.h"

#include "platform/codepage.h"
#include "platform/systemevents.h"

#include <QCryptographicHash>
#include <QIODevice>

#include <array>
#include <cstring>

namespace {

// Eight tables each: table k gives the effect of a byte followed by k zero bytes, so eight
// bytes are folded in one step.
using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;
using Crc64Tables = std::array<std::array<uint64_t, 256>, 8>;

constexpr Crc32Tables makeCrc32Tables()
{
    Crc32Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int b = 0; b < 8; ++b)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Crc64Tables makeCrc64Tables()
{
    constexpr uint64_t poly = 0x42F0E1EBA9EA3693ull;
    Crc64Tables t{};
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t c = i << 56;
        for (int b = 0; b < 8; ++b)
            c = (c & (1ull << 63)) ? (c << 1) ^ poly : c << 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 56];
    return t;
}

constexpr Crc32Tables kCrc32 = makeCrc32Tables();
constexpr Crc64Tables kCrc64 = makeCrc64Tables();

uint32_t loadLE32(const uchar *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t loadBE64(const uchar *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | p[i];
    return v;
}

QByteArray ansiBytes(QStringView text)
{
    return ansiCodePage().encode(text);
}

// The salt as the program keeps it; each word enters the hash low byte first.
constexpr std::array<uint32_t, 8> kLoginSalt = {0x0E1C7A3Fu, 0x65482D9Bu, 0x1FE3C7A0u, 0x48269D5Bu,
                                                0xF3A7E0C1u, 0x2C0E5D9Bu, 0x1D8B6F4Au, 0x92705C3Eu};

void addSaltWords(QCryptographicHash &hash, int first, int count)
{
    for (int w = first; w < first + count; ++w) {
        const uint32_t v = kLoginSalt[w];
        const char bytes[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF),
                               char(v >> 24)};
        hash.addData(QByteArrayView(bytes, 4));
    }
}

} // namespace

namespace detail {

uint32_t crc32Update(uint32_t crc, QByteArrayView bytes)
{
    const uchar *p = reinterpret_cast<const uchar *>(bytes.data());
    qsizetype n = bytes.size();
    uint32_t c = ~crc;
    for (; n >= 8; n -= 8, p += 8) {
        const uint32_t lo = loadLE32(p) ^ c;
        const uint32_t hi = loadLE32(p + 4);
        c = kCrc32[7][lo & 0xFF] ^ kCrc32[6][lo >> 8 & 0xFF] ^ kCrc32[5][lo >> 16 & 0xFF] ^
            kCrc32[4][lo >> 24] ^ kCrc32[3][hi & 0xFF] ^ kCrc32[2][hi >> 8 & 0xFF] ^
            kCrc32[1][hi >> 16 & 0xFF] ^ kCrc32[0][hi >> 24];
    }
    for (; n > 0; --n, ++p)
        c = (c >> 8) ^ kCrc32[0][(c ^ *p) & 0xFF];
    return ~c;
}

uint64_t crc64Update(uint64_t crc, QByteArrayView bytes)
{
    const uchar *p = reinterpret_cast<const uchar *>(bytes.data());
    qsizetype n = bytes.size();
    uint64_t c = ~crc;
    for (; n >= 8; n -= 8, p += 8) {
        const uint64_t x = c ^ loadBE64(p);
        c = kCrc64[7][x >> 56] ^ kCrc64[6][x >> 48 & 0xFF] ^ kCrc64[5][x >> 40 & 0xFF] ^
            kCrc64[4][x >> 32 & 0xFF] ^ kCrc64[3][x >> 24 & 0xFF] ^ kCrc64[2][x >> 16 & 0xFF] ^
            kCrc64[1][x >> 8 & 0xFF] ^ kCrc64[0][x & 0xFF];
    }
    for (; n > 0; --n, ++p)
        c = (c << 8) ^ kCrc64[0][(c >> 56) ^ *p];
    return ~c;
}

} // namespace detail

QString HashBytesHex(QByteArrayView bytes, int kind, bool lowerCase)
{
    QCryptographicHash::Algorithm algorithm;
    switch (kind) {
    case hbkMD5:
        algorithm = QCryptographicHash::Md5;
        break;
    case hbkSHA1:
        algorithm = QCryptographicHash::Sha1;
        break;
    default:
        return ansiCodePage().decode(bytes);
    }
    const QByteArray hex = QCryptographicHash::hash(bytes, algorithm).toHex();
    return QString::fromLatin1(lowerCase ? hex : hex.toUpper());
}

QByteArray EncodeBase64Bytes(QByteArrayView bytes)
{
    constexpr qsizetype lineLength = 76;
    const QByteArray plain = bytes.toByteArray().toBase64();
    if (plain.size() <= lineLength)
        return plain;
    QByteArray out;
    out.reserve(plain.size() + plain.size() / lineLength * 2);
    for (qsizetype i = 0; i < plain.size(); i += lineLength) {
        if (i > 0)
            out.append("\r\n");
        out.append(plain.constData() + i, std::min(lineLength, plain.size() - i));
    }
    return out;
}

QByteArray DecodeBase64Bytes(QByteArrayView base64)
{
    // The lenient decoder skips every character outside the alphabet, line breaks included.
    return QByteArray::fromBase64(base64.toByteArray());
}

QString EncodeBase64Text(QStringView text)
{
    return QString::fromLatin1(EncodeBase64Bytes(ansiBytes(text)));
}

QString DecodeBase64Text(QStringView base64)
{
    return ansiCodePage().decode(DecodeBase64Bytes(base64.toLatin1()));
}

QString SaltedPasswordHash(QStringView password)
{
    if (password.isEmpty())
        return QString();
    QByteArray utf16le;
    utf16le.reserve(password.size() * 2);
    for (QChar c : password) {
        utf16le.append(char(c.unicode() & 0xFF));
        utf16le.append(char(c.unicode() >> 8));
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    addSaltWords(hash, 0, 4);
    hash.addData(utf16le);
    addSaltWords(hash, 4, 4);
    return QString::fromLatin1(hash.result().toHex());
}

uint32_t CRC32OfAnsiString(QByteArrayView ansiText)
{
    return detail::crc32Update(0, ansiText);
}

uint32_t CRC32OfBytes(QByteArrayView bytes)
{
    return detail::crc32Update(0, bytes);
}

uint32_t CRC32OfText(QStringView text)
{
    return detail::crc32Update(0, ansiBytes(text));
}

uint32_t CRC32OfTextNoSpace(QStringView text)
{
    QByteArray bytes = ansiBytes(text);
    bytes.removeIf([](char b) { return b == '\t' || b == '\n' || b == '\r' || b == ' '; });
    return detail::crc32Update(0, bytes);
}

uint32_t CRC32OfStream(QIODevice *stream)
{
    constexpr qint64 blockSize = 16384;
    if (!stream || !stream->isReadable())
        return 0;
    if (!stream->isSequential() && !stream->seek(0))
        return 0;
    char block[blockSize];
    uint32_t crc = 0;
    for (;;) {
        // A stop signal ends the reading: 0, as for a stream that cannot be read.
        if (stopSignalArrived())
            return 0;
        const qint64 got = stream->read(block, blockSize);
        if (got <= 0)
            break;
        crc = detail::crc32Update(crc, QByteArrayView(block, got));
    }
    return crc;
}

int64_t CRC64OfText(QStringView text)
{
    return int64_t(detail::crc64Update(0, ansiBytes(text)));
}

int64_t CRC64OfBytes(QByteArrayView bytes)
{
    return int64_t(detail::crc64Update(0, bytes));
}
