/*
 * Pins down how text and bytes turn into letter pairs, hex digits, numbered character codes and
 * backslash escapes, and back. Encoders are held to fixed results; decoders also get broken input,
 * which ends in a placeholder, a skipped part or a false result. The last test joins the decoders,
 * splitting a stored text and decoding its parts.
 */
#include "framework/text/hextext.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(HexText, TwinChars)
{
    // A byte becomes two letters from A to P, high half first: 0x41 gives E (4) and B (1). The č
    // goes through its Windows-1250 byte 0xE8, hence O and I.
    EXPECT_EQ(ToTwinChars(u"Ač"), u"EBOI"_s);
    EXPECT_EQ(FromTwinChars(u"EBOI"), u"Ač"_s);
    // Any pair is taken; an odd last letter is left out.
    EXPECT_EQ(FromTwinChars(u"ebE"), u"a"_s);
    EXPECT_EQ(FromTwinChars(u"EBE"), u"A"_s);

    QByteArray b("\x00\xFFz", 3);
    BytesToTwinChars(b);
    EXPECT_EQ(b, QByteArray("AAPPHK"));
    b = QByteArray(" AAPPHK\r\n\0", 10);
    EXPECT_TRUE(TwinCharsToBytes(b));
    EXPECT_EQ(b, QByteArray("\x00\xFFz", 3));
    // Q lies past P, so the conversion fails and the buffer ends up empty instead of half
    // converted.
    b = "AAQA";
    EXPECT_FALSE(TwinCharsToBytes(b));
    EXPECT_TRUE(b.isEmpty());
}

TEST(HexText, LowByteEscapes)
{
    QByteArray b("a\x01\x02\x03\x04", 5);
    EscapeLowBytes(b);
    // Bytes 1 to 3 turn into byte 1 plus a digit, while 4 stays. The literal is split because a
    // digit right after \x01 would be read as part of the hex escape.
    EXPECT_EQ(b, QByteArray("a\x01"
                            "1\x01"
                            "2\x01"
                            "3\x04"));
    EXPECT_TRUE(UnescapeLowBytes(b));
    EXPECT_EQ(b, QByteArray("a\x01\x02\x03\x04", 5));
    b = QByteArray("ab\x01", 3);
    EXPECT_FALSE(UnescapeLowBytes(b));
}

TEST(HexText, HexForms)
{
    EXPECT_EQ(StringToHex(u"AB"), u"00410042"_s);
    EXPECT_EQ(StringToHex(u"ř"), u"0159"_s);
    // The low byte of the code unit is taken: ř is U+0159, hence 59.
    EXPECT_EQ(StringToHexA(u"Ař"), u"4159"_s);

    struct Case
    {
        QString hex, wide, ansi;
    };
    // Wide text takes four digits a character, ANSI two, and a bad or short group gives one
    // placeholder. So 0041zz42 is A* when wide, but NUL, A, * and B as ANSI.
    const Case cases[] = {
        {u"00410042"_s, u"AB"_s, u"\0A\0B"_s},
        {u"00410"_s, u"A*"_s, u"\0A*"_s},
        {u"004100"_s, u"A*"_s, u"\0A\0"_s},
        {u"0041zz42"_s, u"A*"_s, u"\0A*B"_s},
        {u"414"_s, u"*"_s, u"A*"_s},
        {u"e89a"_s, u"\xE89A"_s, u"čš"_s},
        {u""_s, u""_s, u""_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HexToWideText(c.hex, u'*'), c.wide) << c.hex.toStdString();
        EXPECT_EQ(HexToAnsiText(c.hex, u'*'), c.ansi) << c.hex.toStdString();
    }
}

TEST(HexText, CharCodes)
{
    EXPECT_EQ(EncodeCharCodes(u"Ač"), u"#65#269"_s);
    QString r;
    EncodeCharCodes(u"", r);
    EXPECT_EQ(r, u""_s);
    EXPECT_EQ(DecodeCharCodes(u"#65# 66 #x##269"), u"ABč"_s);
    EXPECT_EQ(DecodeEscText(u"#27#64"), u"\x1B@"_s);
}

TEST(HexText, BackslashEscapes)
{
    struct Case
    {
        QString text, expected;
    };
    const Case cases[] = {
        {u"a\\tb\\\\c"_s, u"a\tb\\c"_s},
        {u"\\x41\\u0042\\101"_s, u"ABA"_s},
        {u"\\a\\B\\n\\V\\f\\R\\e"_s, u"\a\b\n\v\f\r\x1B"_s},
        {u"\\p\\O\\c\\L\\g"_s, u"|{}<>"_s},
        {u"\\#065\\#0659\\#abX"_s, u"AA9 "_s},
        {u"\\012\\0x\\18x\\7"_s, u"\n"_s + QChar(u'\0') + u"x\x01\x07"_s},
        {u"\\x9a\\xZZ!\\x4"_s, u"š?!?"_s},
        {u"\\u010dz\\U0041010D\\u01"_s, u"čzAč?"_s},
        {u"\\u01\\x41"_s, u"?41"_s},
        {u"\\q\\"_s, u"q"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DecodeBackslashEscapes(c.text), c.expected) << c.text.toStdString();
        EXPECT_EQ(DecodeEscText(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(HexText, EscSeqPartsSplitsDecodedBeginAndEnd)
{
    // Begin part "\e@" and end part "#27#64", stored "$"-escaped with the separator 30.
    const QString stored = u"\\e@$1E#27#64"_s;
    EXPECT_EQ(EscSeqParts(stored, 1, false), u"\x1B@"_s);
    EXPECT_EQ(EscSeqParts(stored, 2, false), u"\x1B@"_s);
    // Part 3 is parts 1 and 2 joined without the separator; the last flag, when true, skips the
    // decoding.
    EXPECT_EQ(EscSeqParts(stored, 3, false), u"\x1B@\x1B@"_s);
    EXPECT_EQ(EscSeqParts(stored, 3, true), u"\\e@#27#64"_s);
    EXPECT_EQ(EscSeqParts(stored, 0, false), u""_s);
    EXPECT_EQ(EscSeqParts(u"a|b|c", 2, true, u"|"), u"b"_s);
}
