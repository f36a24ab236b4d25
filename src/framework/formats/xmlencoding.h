// Encodings of XML texts: the encodings that XML declarations name, reading the bytes of a file
// as UTF-8 (byte-order mark, UTF-16 by its first character, the declared encoding, else UTF-8
// or the ANSI code page) and writing UTF-8 in a target encoding. Shared by the document and
// its writers.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>

class CodePage;
class TEncoding;

namespace detail {

enum class XmlCharset { Utf8, CodePage, Utf16LE, Utf16BE, Other };

struct XmlEncodingTarget
{
    XmlCharset kind = XmlCharset::Utf8;
    const CodePage *page = nullptr; // kind CodePage
    QByteArray name;                // kind Other: the name for Qt's converters
};

// By the name an XML declaration gives ("" and unknown names: UTF-8, as are encodings that do
// not write markup as ASCII).
XmlEncodingTarget xmlEncodingByName(QStringView name);
XmlEncodingTarget xmlEncodingOf(const TEncoding *encoding);
// The UTF-8 bytes in the target encoding (without a preamble).
QByteArray encodeUtf8To(const XmlEncodingTarget &target, QByteArrayView utf8);
// The preamble of the target ("" for single-byte code pages).
QByteArray preambleOf(const XmlEncodingTarget &target);

// The bytes of a file as UTF-8 for the parser: the text starts at offset (past a byte-order
// mark, kept in UTF-8 so that the parser takes it as the document's one mark and so that bytes
// already in UTF-8 are not copied).
struct XmlUtf8Source
{
    QByteArray utf8;
    qsizetype offset = 0;
    bool utf8Bom = false; // a UTF-8 byte-order mark preceded the text
    // Taken as UTF-8 without a check: no mark and no other encoding declared. Bytes that are
    // no UTF-8 then come from an 8-bit file and are read through the ANSI code page.
    bool mayBeAnsi = false;
};
XmlUtf8Source xmlSourceAsUtf8(QByteArray bytes);
// The same without checking UTF-8: the parser's own check does that in its single pass.
XmlUtf8Source xmlSourceForParser(QByteArray bytes);
// An unchecked source read through the ANSI code page.
XmlUtf8Source ansiSource(const XmlUtf8Source &source);

// The UTF-8 of a piece of a document (a name, a value, a written part) as text. A leading
// U+FEFF is a character there, which QString::fromUtf8 would leave out as a byte-order mark.
QString utf8PieceText(QByteArrayView utf8);

// Well-formed UTF-8: no broken sequence, overlong form or surrogate.
bool isValidUtf8(QByteArrayView bytes);
// The encoding named by a declaration at the start of bytes without a byte-order mark.
QString sniffDeclaredEncoding(QByteArrayView bytes);

// One code point from UTF-8 at s[i] (i advanced past it); U+FFFD for a broken sequence.
inline char32_t nextUtf8(const char *s, qsizetype n, qsizetype &i)
{
    const auto b0 = uchar(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + len > n) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = uchar(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += len;
    return cp;
}

// The same, but an overlong form, a surrogate or a code above U+10FFFF is a broken sequence
// too: U+FFFD for its first byte, as QString::fromUtf8 reads it.
inline char32_t nextUtf8Strict(const char *s, qsizetype n, qsizetype &i)
{
    const qsizetype start = i;
    const char32_t c = nextUtf8(s, n, i);
    const qsizetype len = i - start;
    if ((len == 2 && c < 0x80) || (len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
        (len == 4 && (c < 0x10000 || c > 0x10FFFF))) {
        i = start + 1;
        return 0xFFFD;
    }
    return c;
}

inline bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

template <class Bytes> inline void appendUtf8(Bytes &out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

} // namespace detail
