/*
 * Pins down a text escape scheme in which a character is written as $XX, a byte of the ANSI code
 * page, or as $$XXXX, a UTF-16 unit. Tables of texts go through the encoders, the decoders and the
 * recoder, and the comma functions build on the same escapes to let a comma stand inside a piece.
 * The round trips join the two halves: what an encoder writes, the decoder must turn back into the
 * same text. Python's cp1250 serves as the independent reference for the byte form.
 */
#include "framework/text/dollarescapes.h"

#include "support/python.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(DollarEscapes, EncodersEscapeTheirCharacters)
{
    using Encoder = QString (*)(QStringView);
    struct Case
    {
        const char *name;
        Encoder encode;
        QString text, expected;
    };
    // The ansi rows differ from the others in going through the code page: č becomes its byte E8
    // and € its byte 80, while ñ has no byte there and turns into a plain question mark. The
    // nonasciicrlf row writes the same € as $$20AC, which loses nothing.
    const Case cases[] = {
        {"safe", &EncodeDollarHexSafe, u"a\tb\u0301 $1"_s, u"a$09b$$0301 $241"_s},
        {"safe", &EncodeDollarHexSafe, u"\"#'<>x"_s, u"$22$23$27$3C$3Ex"_s},
        {"safe", &EncodeDollarHexSafe, u"é\u007F"_s, u"$E9\u007F"_s},
        {"ctl", &EncodeDollarHexCtl, u"a\r\n\x01#"_s, u"a$0D$0A$01#"_s},
        {"nonascii", &EncodeDollarHexNonAscii, u"a\r\n~\u007Fé"_s, u"a$0D$0A~\u007F$E9"_s},
        {"nonasciicrlf", &EncodeDollarHexNonAsciiCRLF, u"a\r\n\t€"_s, u"a\r\n$09$$20AC"_s},
        {"hash", &EncodeDollarHexHash, u"a#b$c,"_s, u"a$23b$24c,"_s},
        {"comma", &EncodeDollarHexComma, u"a,b$"_s, u"a$2Cb$24"_s},
        {"ansi", &EncodeDollarHexAnsi, u"č\u00F1<a\x01"_s, u"$E8?$3Ca$01"_s},
        {"ansi", &EncodeDollarHexAnsi, u"€$"_s, u"$80$24"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.encode(c.text), c.expected) << c.name << ": " << c.text.toStdString();

    EXPECT_EQ(EncodeDollarHexCtlEx(u"\t\r\n\x02", false), u"\t\r\n$02"_s);
    EXPECT_EQ(EncodeDollarHexChar(u"a;b$", u';'), u"a$3Bb$24"_s);
    // Ř is U+0158, above 255, so the chosen character itself needs the four-digit form.
    EXPECT_EQ(EncodeDollarHexChar(u"aŘb", u'Ř'), u"a$$0158b"_s);
    EXPECT_EQ(EncodeDollarHexSet(u"ab,c", CharSetOf(u"b,")), u"a$62$2Cc"_s);
    // The general rule: outside the open interval everything is escaped; inside, the set
    // decides, inverted on request.
    EXPECT_EQ(EncodeDollarHex(u"aAz", CharSetOf(u"a"), true, 64, 123), u"a$41$7A"_s);
    // The space (32) lies below the interval and is escaped though it is not in the set. Inside
    // it, a is in the set and becomes $61, while A is not and stays.
    EXPECT_EQ(EncodeDollarHex(u" aA", CharSetOf(u"a"), false, 64, 123), u"$20$61A"_s);
}

// A character from 128 to 255 that the ANSI code page maps elsewhere would decode to another
// character in the two-digit form; it takes the four-digit one.
TEST(DollarEscapes, EncodedTextsDecodeToTheSameText)
{
    QString all;
    // The counter is an int because a char16_t would wrap to 0 after 0xFFFF and the loop would not
    // end.
    for (int c = 0; c < 0x10000; ++c)
        all += QChar(char16_t(c));
    EXPECT_EQ(DecodeDollarHex(EncodeDollarHexSafe(all)), all);
    EXPECT_EQ(DecodeDollarHex(EncodeDollarHexNonAscii(all)), all);
    EXPECT_EQ(DecodeDollarHex(EncodeDollarHexCtl(all)), all);
    // With keepUnicode false, characters missing from the code page would come back as question
    // marks, so the round trip holds just for true.
    EXPECT_EQ(DecodeDollarHex(RecodeDollarHex(EncodeDollarHexSafe(all), true)), all);
    // Byte F1 is ń in the code page, so $F1 would read back wrongly; é has the value E9 in both
    // and keeps the short form.
    EXPECT_EQ(EncodeDollarHexSafe(u"ñé"), u"$$00F1$E9"_s);
}

TEST(DollarEscapes, DecodesByteEscapesThroughTheAnsiCodePage)
{
    // Python's cp1250, with the bytes that the code page leaves undefined read as themselves.
    const QByteArray expected = pythonOutput(u"for b in range(256):\n"
                                             "    try: ch = bytes([b]).decode('cp1250')\n"
                                             "    except UnicodeDecodeError: ch = chr(b)\n"
                                             "    print(ord(ch))"_s);
    // Without trimmed() the last line break would add an empty 257th entry.
    const QList<QByteArray> lines = expected.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 256);
    for (int b = 0; b < 256; ++b) {
        // The padding matters for bytes below 16: 5 must become $05, as a dollar with a single hex
        // digit is no escape.
        const QString escape = u"$"_s + QString::number(b, 16).rightJustified(2, u'0');
        const QString decoded = DecodeDollarHex(escape);
        ASSERT_EQ(decoded.size(), 1) << escape.toStdString();
        EXPECT_EQ(int(decoded[0].unicode()), lines[b].toInt()) << escape.toStdString();
        EXPECT_EQ(DecodeDollarHex(escape.toUpper()), decoded);
    }
}

TEST(DollarEscapes, DecoderEdgeCases)
{
    struct Case
    {
        QString text, expected;
    };
    // A dollar that starts no complete escape stands for itself, and reading goes on at the next
    // character. So $$041x, with three hex digits after the pair, gives a dollar, then $04, then
    // 1x; $$$41 gives two dollars and A.
    const Case cases[] = {
        {u""_s, u""_s},
        {u"plain"_s, u"plain"_s},
        {u"$24$2c$$0159"_s, u"$,ř"_s},
        {u"a$4"_s, u"a$4"_s},
        {u"a$"_s, u"a$"_s},
        {u"$G1x"_s, u"$G1x"_s},
        {u"$$041x"_s, u"$\u0004"_s + u"1x"_s},
        {u"$$12"_s, u"$\u0012"_s},
        {u"$$$41"_s, u"$$A"_s},
        {u"$9A$E8"_s, u"šč"_s},
        {u"$$D83D$$DE00"_s, u"\U0001F600"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DecodeDollarHex(c.text), c.expected) << c.text.toStdString();
        EXPECT_EQ(DecodeDollarText(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(DollarEscapes, RecodeNormalisesEveryEscape)
{
    struct Case
    {
        QString text;
        bool keepUnicode;
        QString expected;
    };
    // ř is byte F8 and $e8 stands for č, U+010D. Keeping Unicode turns that byte escape into
    // $$010D, but é stays $E9 as both forms agree on it. Without it, 中 has no byte and becomes
    // $3F.
    const Case cases[] = {
        {u"$$0159$e8 $ x$24"_s, false, u"$F8$E8 $ x$24"_s},
        {u"$$0159$e8 $ x$24"_s, true, u"$$0159$$010D $ x$24"_s},
        {u"$$00E9$$20AC$$4E2D"_s, false, u"$E9$80$3F"_s},
        {u"$$00E9$$0041"_s, true, u"$E9$41"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RecodeDollarHex(c.text, c.keepUnicode), c.expected)
            << c.text.toStdString() << " keep " << c.keepUnicode;
}

TEST(DollarEscapes, CommaPieces)
{
    // Empty pieces at the end are dropped, while the one between two filled pieces keeps its
    // comma, since the positions after it depend on it.
    EXPECT_EQ(JoinCommaEscaped({u"a,b"_s, u""_s, u"c"_s, u""_s, u""_s}), u"a$2Cb,,c"_s);
    EXPECT_EQ(JoinCommaEscaped({u""_s, u""_s}), u""_s);

    const QString text = u"a$2Cb, 12 ,x,$41"_s;
    struct Case
    {
        int index, count;
        QString expected;
    };
    // Pieces count from 1, and an index of 0 or past the end gives an empty text. The split comes
    // before the decoding, so $2C does not separate; two pieces are joined by a plain comma.
    const Case cases[] = {
        {1, 1, u"a,b"_s}, {2, 1, u" 12 "_s}, {3, 2, u"x,A"_s}, {5, 1, u""_s}, {0, 1, u""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CommaPiece(text, c.index, c.count), c.expected) << c.index << "/" << c.count;
    EXPECT_EQ(CommaPieceTrim(text, 2), u"12"_s);
    EXPECT_EQ(CommaPieceInt(u"5,x,$2D3", 1, -1), 5);
    // The piece is decoded before it is read as a number: $2D3 is -3.
    EXPECT_EQ(CommaPieceInt(u"5,x,$2D3", 3, -1), -3);
    EXPECT_EQ(CommaPieceInt(u"5,x,$2D3", 2, -1), -1);
    EXPECT_EQ(CommaPieceInt(u"5,x,$2D3", 9, -1), -1);

    // Setting piece 4 of a two-piece text adds an empty third piece to reach it.
    EXPECT_EQ(CommaPieceSet(u"a,b", 4, u"x,y"), u"a,b,,x$2Cy"_s);
    EXPECT_EQ(CommaPieceSet(u"a,b", 1, u"$"), u"$24,b"_s);
}
