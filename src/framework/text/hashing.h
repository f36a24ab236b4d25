// Byte-level codes: hex digests, Base64, the salted login hash and the CRC-32 / CRC-64
// checksums. Texts go through their ANSI bytes unless a routine says otherwise.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>

class QIODevice;

// Digest kinds of HashBytesHex.
constexpr int hbkMD5 = 1;
constexpr int hbkSHA1 = 2;

// Kind 1: MD5, kind 2: SHA-1, as upper-case hex (lower case when asked); any other kind gives
// the bytes read as ANSI text.
QString HashBytesHex(QByteArrayView bytes, int kind, bool lowerCase = false);

// Standard Base64 (RFC 4648 alphabet, "=" padding) with a CR LF between lines of 76
// characters. The decoders ignore line breaks and anything else outside the alphabet.
QByteArray EncodeBase64Bytes(QByteArrayView bytes);
QByteArray DecodeBase64Bytes(QByteArrayView base64);
// The same over the ANSI bytes of a text.
QString EncodeBase64Text(QStringView text);
QString DecodeBase64Text(QStringView base64);

// The login hash: lower-case hex MD5 of the salt's first half, the password's UTF-16LE bytes
// and the salt's second half; empty for an empty password.
QString SaltedPasswordHash(QStringView password);

// CRC-32 of ISO-HDLC / IEEE 802.3 (reflected 0xEDB88320, all-ones start and final xor).
// Empty input gives 0.
uint32_t CRC32OfAnsiString(QByteArrayView ansiText);
uint32_t CRC32OfBytes(QByteArrayView bytes);
uint32_t CRC32OfText(QStringView text);
// Tab, LF, CR and space bytes are skipped, so texts differing only in white space match.
uint32_t CRC32OfTextNoSpace(QStringView text);
// The whole stream from position 0, read in blocks; a null or unreadable stream gives 0, and so
// does one whose reading a stop signal ended.
uint32_t CRC32OfStream(QIODevice *stream);

// CRC-64/WE: polynomial 0x42F0E1EBA9EA3693 not reflected, all-ones start and final xor.
// Empty input gives 0.
int64_t CRC64OfText(QStringView text);
int64_t CRC64OfBytes(QByteArrayView bytes);

namespace detail {
// Running forms for callers that feed data in pieces: start with 0, pass the previous result.
uint32_t crc32Update(uint32_t crc, QByteArrayView bytes);
uint64_t crc64Update(uint64_t crc, QByteArrayView bytes);
} // namespace detail
