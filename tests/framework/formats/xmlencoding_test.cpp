/*
 * Pins down how XML bytes move between declared encodings and UTF-8. A declared name is mapped to
 * a target, bytes are tested for valid UTF-8, a source is turned into UTF-8, and UTF-8 is written
 * out in a target encoding. The output checks get their targets from the same name lookup as the
 * first test, so a wrong lookup shows in both. The tests share no state and can run in any order.
 */
#include "framework/formats/xmlencoding.h"

#include "platform/codepage.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using detail::XmlCharset;

TEST(XmlEncoding, EncodingByDeclaredName)
{
    struct Case
    {
        const char16_t *name;
        XmlCharset kind;
        int page;
    };
    const Case cases[] = {
        {u"", XmlCharset::Utf8, 0},
        {u" UTF-8 ", XmlCharset::Utf8, 0},
        {u"us-ascii", XmlCharset::Utf8, 0},
        {u"utf-16", XmlCharset::Utf16LE, 0},
        {u"UTF-16BE", XmlCharset::Utf16BE, 0},
        {u"windows-1250", XmlCharset::CodePage, 1250},
        {u"cp852", XmlCharset::CodePage, 852},
        {u"ISO-8859-2", XmlCharset::CodePage, 28592},
        {u"latin1", XmlCharset::CodePage, 28591},
        {u"no-such-encoding", XmlCharset::Utf8, 0},
        {u"koi8-r", XmlCharset::Other, 0},
        {u"Shift_JIS", XmlCharset::Other, 0},
        // Markup not written as ASCII: the declaration of a saved file could not be found.
        {u"windows-1140", XmlCharset::Utf8, 0},
        {u"utf-32", XmlCharset::Utf8, 0},
    };
    for (const Case &c : cases) {
        const detail::XmlEncodingTarget t = detail::xmlEncodingByName(c.name);
        EXPECT_EQ(t.kind, c.kind) << QString::fromUtf16(c.name).toStdString();
        // Kinds without a code page may have a null page, which is read as 0 here to match the
        // zeros in the table.
        EXPECT_EQ(t.page ? t.page->number() : 0, c.page)
            << QString::fromUtf16(c.name).toStdString();
    }
}

TEST(XmlEncoding, ValidUtf8)
{
    struct Case
    {
        QByteArray bytes;
        bool valid;
    };
    const Case cases[] = {
        {"plain ascii text, longer than one word", true},
        {"k\xC5\xAF\xC5\x88", true},
        {"\xEF\xBF\xBD", true},      // U+FFFD itself
        {"\xC0\xAF", false},         // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
        {"abc\xE8", false},          // cut sequence
    };
    for (const Case &c : cases)
        EXPECT_EQ(detail::isValidUtf8(c.bytes), c.valid) << c.bytes.toHex().toStdString();
}

TEST(XmlEncoding, SourceAsUtf8)
{
    struct Case
    {
        QByteArray bytes;
        QString text;
        bool utf8Bom;
    };
    // The UTF-16 rows need explicit lengths, because a plain literal would end at its first zero
    // byte. Ten bytes are the two-byte mark plus four characters of two bytes; without the mark
    // there are eight.
    const Case cases[] = {
        {"\xEF\xBB\xBF<a>\xC4\x8D</a>", u"<a>č</a>"_s, true},
        {QByteArray("\xFF\xFE<\0a\0/\0>\0", 10), u"<a/>"_s, false},
        {QByteArray("<\0a\0/\0>\0", 8), u"<a/>"_s, false},
        {QByteArray("\0<\0a\0/\0>", 8), u"<a/>"_s, false},
        {"<?xml version=\"1.0\" encoding=\"windows-1250\"?><a>\xE8</a>",
         u"<?xml version=\"1.0\" encoding=\"windows-1250\"?><a>č</a>"_s, false},
        {"<a>\xC4\x8D</a>", u"<a>č</a>"_s, false},
        {"<?xml\nversion=\"1.0\" encoding=\"windows-1250\"?><a>\xE8</a>",
         u"<?xml\nversion=\"1.0\" encoding=\"windows-1250\"?><a>č</a>"_s, false},
        // A processing instruction whose name begins with "xml" declares nothing.
        {"<?xmlv encoding=\"windows-1250\"?><a>\xC4\x8D</a>",
         u"<?xmlv encoding=\"windows-1250\"?><a>č</a>"_s, false},
    };
    for (const Case &c : cases) {
        const detail::XmlUtf8Source s = detail::xmlSourceAsUtf8(c.bytes);
        // The text starts at offset inside utf8, so the bytes before it must be cut off before
        // comparing.
        EXPECT_EQ(QString::fromUtf8(QByteArrayView(s.utf8).sliced(s.offset)), c.text)
            << c.bytes.toHex().toStdString();
        EXPECT_EQ(s.utf8Bom, c.utf8Bom) << c.bytes.toHex().toStdString();
    }
}

TEST(XmlEncoding, Utf8InTargetEncodings)
{
    const QByteArray utf8 = "a\xC4\x8D\xE2\x82\xAC"; // a, č, €
    EXPECT_EQ(detail::encodeUtf8To(detail::xmlEncodingByName(u"windows-1250"), utf8), "a\xE8\x80");
    // ISO-8859-2 has no euro sign, so its three UTF-8 bytes become a single "?".
    EXPECT_EQ(detail::encodeUtf8To(detail::xmlEncodingByName(u"iso-8859-2"), utf8), "a\xE8?");
    // U+010D gives 01 0D and U+20AC gives 20 AC. The length is explicit because the first byte is
    // zero.
    EXPECT_EQ(detail::encodeUtf8To(detail::xmlEncodingByName(u"utf-16be"), utf8),
              QByteArray("\0a\x01\x0D\x20\xAC", 6));
    // Plain "utf-16" means little-endian, hence the mark FF FE; a code page has no mark.
    EXPECT_EQ(detail::preambleOf(detail::xmlEncodingByName(u"utf-16")), "\xFF\xFE");
    EXPECT_TRUE(detail::preambleOf(detail::xmlEncodingByName(u"cp852")).isEmpty());
}

} // namespace
