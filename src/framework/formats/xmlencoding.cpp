/*
 * Converts XML bytes to UTF-8 for reading and UTF-8 to a target encoding for writing. Reading
 * settles the encoding in a fixed order: byte-order mark, zero bytes around the first character,
 * declared name, and last a validity check that may switch to the ANSI code page. Writing starts
 * from an XmlEncodingTarget, made from a name or a TEncoding, whose kind selects the branch in
 * encodeUtf8To and preambleOf. A default-made target means UTF-8, so the lookups return it
 * untouched as their fallback.
 */
#include "framework/formats/xmlencoding.h"

#include "framework/text/encodings.h"
#include "platform/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>

namespace detail {

namespace {

// The characters of markup. An encoding must write them as their ASCII bytes: otherwise the
// declaration of a saved file could not be found again (EBCDIC, UTF-32).
const QByteArray &markupCharacters()
{
    static const QByteArray markup = [] {
        QByteArray bytes = "\t\n\r <>&;#\"'=?!-/[]:._";
        for (char c = '0'; c <= '9'; ++c)
            bytes += c;
        for (char c = 'a'; c <= 'z'; ++c)
            bytes += QByteArray{c, char(c - 'a' + 'A')};
        return bytes;
    }();
    return markup;
}

bool writesMarkupAsAscii(const CodePage &page)
{
    const QByteArray &markup = markupCharacters();
    // A negative result, which toByte gives for a character the page lacks, fails this comparison
    // as well.
    return std::all_of(markup.begin(), markup.end(),
                       [&](char c) { return page.toByte(char16_t(c)) == uchar(c); });
}

// Qt reads and writes the encoding, markup as ASCII.
bool writesMarkupAsAscii(const QByteArray &qtName)
{
    const QByteArray &markup = markupCharacters();
    // The decoder is tried too, since a file written under this name must also be readable again.
    if (!QStringDecoder(qtName.constData()).isValid())
        return false;
    QStringEncoder encoder(qtName.constData());
    if (!encoder.isValid())
        return false;
    const QByteArray written = encoder.encode(QLatin1StringView(markup));
    return !encoder.hasError() && written == markup;
}

} // namespace

XmlEncodingTarget xmlEncodingByName(QStringView name)
{
    XmlEncodingTarget t;
    const QString n = name.trimmed().toString().toLower();
    // ASCII needs no kind of its own: its bytes are the same in UTF-8.
    if (n.isEmpty() || n == u"utf-8" || n == u"utf8" || n == u"us-ascii" || n == u"ascii")
        return t;
    if (n == u"utf-16" || n == u"utf-16le" || n == u"unicode") {
        t.kind = XmlCharset::Utf16LE;
        return t;
    }
    if (n == u"utf-16be") {
        t.kind = XmlCharset::Utf16BE;
        return t;
    }
    int number = 0;
    bool ok = false;
    // Each branch cuts off the prefix and parses the rest: "cp1252" gives 1252. If that fails, ok
    // stays false and the whole name is tried with Qt below.
    if (n.startsWith(u"windows-"))
        number = n.mid(8).toInt(&ok);
    else if (n.startsWith(u"cp") || n.startsWith(u"ibm"))
        number = n.mid(n.startsWith(u"cp") ? 2 : 3).toInt(&ok);
    else if (n.startsWith(u"iso-8859-") || n.startsWith(u"iso8859-")) {
        // Both spellings share "8859-", so the part number starts 5 characters after its position:
        // "iso-8859-15" gives 15, then 28605.
        number = n.mid(n.indexOf(u"8859-") + 5).toInt(&ok);
        if (ok)
            number += 28590;
    } else if (n == u"latin1" || n == u"latin-1" || n == u"iso_8859-1") {
        number = 28591;
        ok = true;
    } else if (n == u"latin2" || n == u"latin-2" || n == u"iso_8859-2") {
        number = 28592;
        ok = true;
    }
    if (ok) {
        // A known page that fails the markup test ends the search as UTF-8; a number without a
        // page goes on to Qt.
        if (const CodePage *page = CodePage::byNumber(number)) {
            if (!writesMarkupAsAscii(*page))
                return t;
            t.kind = XmlCharset::CodePage;
            t.page = page;
            return t;
        }
    }
    const QByteArray qtName = n.toLatin1();
    if (writesMarkupAsAscii(qtName)) {
        t.kind = XmlCharset::Other;
        t.name = qtName;
    }
    return t;
}

// Unlike the lookup by name, this does not test how the encoding writes markup: the caller's
// choice is taken as it is. Null gives UTF-8.
XmlEncodingTarget xmlEncodingOf(const TEncoding *encoding)
{
    XmlEncodingTarget t;
    if (!encoding)
        return t;
    const int cp = encoding->CodePage();
    if (cp == 65001 || cp == 20127)
        return t;
    if (cp == 1200) {
        t.kind = XmlCharset::Utf16LE;
        return t;
    }
    if (cp == 1201) {
        t.kind = XmlCharset::Utf16BE;
        return t;
    }
    if (const CodePage *page = CodePage::byNumber(cp)) {
        t.kind = XmlCharset::CodePage;
        t.page = page;
        return t;
    }
    t.kind = XmlCharset::Other;
    t.name = cp == 65000 ? QByteArray("UTF-7") : QByteArray("CP") + QByteArray::number(cp);
    return t;
}

QByteArray encodeUtf8To(const XmlEncodingTarget &target, QByteArrayView utf8)
{
    switch (target.kind) {
    case XmlCharset::Utf8:
        return utf8.toByteArray();
    case XmlCharset::CodePage: {
        QByteArray out;
        // Enough for the whole result: a code point takes at least one byte in UTF-8 and becomes
        // exactly one byte here.
        out.reserve(utf8.size());
        const char *s = utf8.data();
        const qsizetype n = utf8.size();
        for (qsizetype i = 0; i < n;) {
            // DEL goes through the table: the IBM PC pages hold it at another byte.
            if (uchar(s[i]) < 0x7F) {
                out.append(s[i++]);
                continue;
            }
            const char32_t c = nextUtf8(s, n, i);
            // The range test must come before the cast, which keeps just the low 16 bits: U+10041
            // would otherwise be written as "A".
            const int b = c < 0x10000 ? target.page->toByte(char16_t(c)) : -1;
            // One "?" stands for a whole code point, however many bytes it had, because nextUtf8
            // has moved i past all of them.
            out.append(b < 0 ? '?' : char(b));
        }
        return out;
    }
    case XmlCharset::Utf16LE:
    case XmlCharset::Utf16BE: {
        const QString text = utf8PieceText(utf8);
        // The size is exact, and the loop fills both bytes of each unit, so nothing stays
        // uninitialized. Surrogate pairs are two units already and need no special case.
        QByteArray out(text.size() * 2, Qt::Uninitialized);
        const bool le = target.kind == XmlCharset::Utf16LE;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            // U+20AC becomes AC 20 in little-endian order and 20 AC in big-endian order.
            out[2 * i + (le ? 0 : 1)] = char(c & 0xFF);
            out[2 * i + (le ? 1 : 0)] = char(c >> 8);
        }
        return out;
    }
    case XmlCharset::Other: {
        QStringEncoder encoder(target.name.constData());
        return encoder.encode(utf8PieceText(utf8));
    }
    }
    return {};
}

QByteArray preambleOf(const XmlEncodingTarget &target)
{
    switch (target.kind) {
    case XmlCharset::Utf8:
        return QByteArray("\xEF\xBB\xBF");
    case XmlCharset::Utf16LE:
        return QByteArray("\xFF\xFE");
    case XmlCharset::Utf16BE:
        return QByteArray("\xFE\xFF");
    default:
        return {};
    }
}

QString utf8PieceText(QByteArrayView utf8)
{
    QString text = QString::fromUtf8(utf8);
    // fromUtf8 drops one leading mark, so exactly one is put back; a second one in the input is
    // still in the text.
    if (utf8.startsWith("\xEF\xBB\xBF"))
        text.prepend(QChar(0xFEFF));
    return text;
}

bool isValidUtf8(QByteArrayView bytes)
{
    const char *s = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        // Skips eight ASCII bytes at once: the mask picks the top bit of each byte, so byte order
        // does not matter. memcpy allows the read at an unaligned address.
        if (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (uchar(s[i]) < 0x80) {
            ++i;
            continue;
        }
        // A broken sequence reads as U+FFFD from one byte; U+FFFD itself takes three.
        const qsizetype start = i;
        // EF BF BD advances i by 3 and passes; a lone C3 at the end advances it by 1 and fails.
        if (nextUtf8Strict(s, n, i) == 0xFFFD && i - start == 1)
            return false;
    }
    return true;
}

QString sniffDeclaredEncoding(QByteArrayView bytes)
{
    // "<?xml" and white space: "<?xmlv" and the like are processing instructions.
    if (bytes.size() < 6 || !bytes.startsWith("<?xml"))
        return {};
    // The size test above guarantees that bytes[5] exists.
    if (const char c = bytes[5]; c != ' ' && c != '\t' && c != '\r' && c != '\n')
        return {};
    const qsizetype end = bytes.indexOf("?>");
    if (end < 0 || end > 1024)
        return {};
    const QByteArrayView decl = bytes.first(end);
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return {};
    // Steps over the 8 letters of "encoding", then over blanks, tabs and "=" up to the quote.
    qsizetype i = at + 8;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '=' || decl[i] == '\t'))
        ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\''))
        return {};
    const char quote = decl[i];
    // The value ends at the same kind of quote that opened it; without one, no encoding is
    // reported.
    const qsizetype close = decl.indexOf(quote, i + 1);
    if (close < 0)
        return {};
    return QString::fromLatin1(decl.sliced(i + 1, close - i - 1));
}

XmlUtf8Source xmlSourceForParser(QByteArray bytes)
{
    // The byte-order mark tells the encoding and is skipped; without one, UTF-16 is told by
    // its first character and other encodings by the declaration.
    int preamble = 0;
    const TEncoding *bom = TEncoding::Detect(bytes, nullptr, preamble);
    const QByteArrayView body = QByteArrayView(bytes).sliced(preamble);
    const bool utf8Bom = preamble > 0 && bom == TEncoding::UTF8();
    // The mark of another encoding is kept as a UTF-8 one: a U+FEFF after it is text.
    if (preamble > 0 && !utf8Bom)
        return {QByteArray("\xEF\xBB\xBF") + bom->GetString(body).toUtf8(), 3};
    // "<" followed by a zero byte is the start of little-endian UTF-16, zero first that of
    // big-endian. This must precede the search for a declaration, which compares single bytes.
    if (!utf8Bom && body.size() >= 4 && body[0] == '<' && body[1] == 0)
        return {TEncoding::Unicode()->GetString(body).toUtf8()};
    if (!utf8Bom && body.size() >= 4 && body[0] == 0 && body[1] == '<')
        return {TEncoding::BigEndianUnicode()->GetString(body).toUtf8()};
    // A UTF-8 mark outranks whatever the declaration says.
    const XmlEncodingTarget target =
        utf8Bom ? XmlEncodingTarget{} : xmlEncodingByName(sniffDeclaredEncoding(body));
    switch (target.kind) {
    case XmlCharset::CodePage:
        return {target.page->decode(body).toUtf8()};
    case XmlCharset::Other: {
        QStringDecoder decoder(target.name.constData());
        return {QString(decoder.decode(body)).toUtf8()};
    }
    default:
        // Declared UTF-16 ends here too: its declaration was just read as single bytes, so the
        // text cannot be UTF-16.
        return {std::move(bytes), preamble, utf8Bom, !utf8Bom};
    }
}

XmlUtf8Source ansiSource(const XmlUtf8Source &source)
{
    // The result has mayBeAnsi false, so it is not converted a second time. The source must still
    // hold the bytes of the file.
    return {ansiCodePage().decode(QByteArrayView(source.utf8).sliced(source.offset)).toUtf8()};
}

XmlUtf8Source xmlSourceAsUtf8(QByteArray bytes)
{
    XmlUtf8Source source = xmlSourceForParser(std::move(bytes));
    // Text after a UTF-8 mark, or already decoded, has mayBeAnsi false and skips the check.
    if (source.mayBeAnsi && !isValidUtf8(QByteArrayView(source.utf8).sliced(source.offset)))
        return ansiSource(source);
    return source;
}

} // namespace detail
