/*
 * Checks the turning of texts into enumeration values and into compact keys for comparison. Short
 * texts are packed into a key byte by byte in the ANSI code page and longer ones are mostly
 * reduced to a checksum, so equal keys do not prove equal texts. That is why the comparisons fall
 * back on the texts themselves, and the tests build colliding keys to reach that step.
 */
#include "framework/text/textkeys.h"

#include "platform/codepage.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Two 23-character texts with the same CRC-64: their Windows-1250 bytes differ by the CRC-64
// generator polynomial in the last 9 bytes.
QString crcTwin(bool second)
{
    QByteArray bytes = "transform_key_abcdefghi";
    const uchar generator[] = {0x01, 0x42, 0xF0, 0xE1, 0xEB, 0xA9, 0xEA, 0x36, 0x93};
    if (second) {
        // A CRC is linear over texts of equal length, so XOR with the generator leaves the
        // remainder unchanged. The first byte turns "a" (0x61) into a grave accent (0x60), which
        // later decides the order of the twins.
        for (int i = 0; i < 9; ++i)
            bytes[bytes.size() - 9 + i] = char(uchar(bytes[bytes.size() - 9 + i]) ^ generator[i]);
    }
    return ansiCodePage().decode(bytes);
}

} // namespace

TEST(TextKeys, EnumerationsByNameIgnoringCase)
{
    EXPECT_EQ(TextToFormatType(u"FormatFloat", ftNone), ftFormatFloat);
    EXPECT_EQ(TextToFormatType(u"EXPRESSION", ftNone), ftExpression);
    EXPECT_EQ(TextToFormatType(u"joindata", ftNone), ftJoinData);
    EXPECT_EQ(TextToFormatType(u"nonsense", ftTextConvert), ftTextConvert);
    // An empty text means none or undefined, not the default passed in. The default is for unknown
    // names, and " float" is one, as blanks are not trimmed.
    EXPECT_EQ(TextToFormatType(u"", ftExpression), ftNone);
    EXPECT_EQ(TextToFieldsKind(u"Text", fkUndefined), fkString);
    EXPECT_EQ(TextToFieldsKind(u"float", fkUndefined), fkFloat);
    EXPECT_EQ(TextToFieldsKind(u" float", fkString), fkString);
    EXPECT_EQ(TextToFieldsKind(u"", fkFloat), fkUndefined);
    EXPECT_EQ(TextToFormatAction(u"CDataToText", faNone), faCDataToText);
    EXPECT_EQ(TextToFormatAction(u"Delete", faNone), faDelete);
    EXPECT_EQ(TextToFormatAction(u"remove", faDelete), faDelete);
}

TEST(TextKeys, NodeTypesAreWholeItemsOfTheList)
{
    struct Case
    {
        const char16_t *list;
        TXMLNodeTypes types;
    };
    // Blanks are trimmed around the whole list but not around an item: " procinstr " counts while
    // " text" after a comma does not. An empty item between commas adds xntNone, an unknown name
    // adds nothing, and an empty list gives an empty set.
    const Case cases[] = {
        {u"element, text", {xntElement}},
        {u"element,TEXT", {xntElement, xntText}},
        {u"elementcdata", {xntElementCData}},
        {u" procinstr ", {xntProcInstr}},
        {u"comment,,other", {xntComment, xntNone, xntOther}},
        {u"", {}},
        {u"attribute,cdata,document,nothing", {xntAttribute, xntCData, xntDocument}},
    };
    for (const Case &c : cases) {
        const TXMLNodeTypes got = TextToXMLNodeTypes(c.list);
        for (int t = xntNone; t <= xntOther; ++t)
            EXPECT_EQ(got.contains(TXMLNodeType(t)), c.types.contains(TXMLNodeType(t)))
                << QStringView(c.list).toString().toStdString() << " type " << t;
    }
}

TEST(TextKeys, ImportRowActionClears)
{
    TImportRowActionEx a{iraDeleteEx, u"I001,I002"_s};
    a.ClearActionData();
    EXPECT_EQ(a.ImportRowAction, iraInsert);
    EXPECT_TRUE(a.MatchingFields.isEmpty());
}

TEST(TextKeys, MakeTextKeyPacksShortTextsAndHashesLongOnes)
{
    struct Case
    {
        QString text;
        uint32_t high;
        uint64_t low;
        uint8_t len;
        uint8_t kind;
    };
    // Eight bytes or fewer fill KeyLow from the top; of ten or twelve the last eight go there and
    // those before them fill KeyHigh, so abCDEFGHIJ gives 0x61620000 and the bytes of cdefghij.
    // Only ASCII letters are lowered: Č stays 0xC8.
    const Case cases[] = {
        {u""_s, 0, 0, 0, 2},
        {u"Ab"_s, 0, 0x6162000000000000ULL, 2, 2},
        {u"Čaj"_s, 0, 0xC8616A0000000000ULL, 3, 2},
        {u"ABCDEFGH"_s, 0, 0x6162636465666768ULL, 8, 2},
        {u"abCDEFGHIJ"_s, 0x61620000, 0x636465666768696AULL, 10, 2},
        {u"xyzwABCDEFGH"_s, 0x78797A77, 0x6162636465666768ULL, 12, 2},
        {u"Customer_Name_Field1"_s, 0xE3047B71, 0x8F0CE26689839E41ULL, 20, 3},
        {u"Cena_s_DPH_v_Kč_celkem"_s, 0x58B998B6, 0xCEF501F6077E795FULL, 22, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TTextKey key;
        // A stale value shows that short texts reset KeyHigh too.
        key.KeyHigh = 1;
        MakeTextKey(c.text, key);
        EXPECT_EQ(key.KeyHigh, c.high);
        EXPECT_EQ(key.KeyLow, c.low);
        EXPECT_EQ(key.KeyLen, c.len);
        EXPECT_EQ(key.KeyKind, c.kind);
    }
    TTextKey longKey;
    MakeTextKey(QString(300, u'x'), longKey);
    EXPECT_EQ(longKey.KeyLen, 300 % 256);
    // A cleared key has kind 0, which sets it apart from the key of an empty text with kind 2.
    ClearTextKey(longKey);
    EXPECT_EQ(longKey.KeyHigh, 0u);
    EXPECT_EQ(longKey.KeyLow, 0u);
    EXPECT_EQ(longKey.KeyLen, 0);
    EXPECT_EQ(longKey.KeyKind, 0);
}

TEST(TextKeys, EqualKeysNeedEqualNames)
{
    TTextKey a, b;
    MakeTextKey(u"Name", a);
    MakeTextKey(u"NAME", b);
    EXPECT_TRUE(sameKeyedText(a, u"Name", b, u"NAME"));

    // Characters outside the code page pack alike.
    MakeTextKey(u"\u03B1", a);
    MakeTextKey(u"?", b);
    EXPECT_EQ(a.KeyLow, b.KeyLow);
    EXPECT_FALSE(sameKeyedText(a, u"\u03B1", b, u"?"));

    // Equal checksums of different long names.
    TTextKey c = a, d = a;
    // c and d are copies of one key, and giving both the same kind and length stages a checksum
    // collision without two real colliding names.
    c.KeyKind = d.KeyKind = 3;
    c.KeyLen = d.KeyLen = 20;
    EXPECT_FALSE(sameKeyedText(c, u"customer_name_field1", d, u"customer_name_field2"));
    EXPECT_TRUE(sameKeyedText(c, u"customer_name_field1", d, u"Customer_Name_Field1"));

    MakeTextKey(u"customer_name_field1", a);
    MakeTextKey(u"customer_name_field2", b);
    EXPECT_EQ(a.KeyKind, 3);
    EXPECT_NE(a.KeyLow, b.KeyLow);
    EXPECT_FALSE(sameKeyedText(a, u"customer_name_field1", b, u"customer_name_field2"));
}

TEST(TextKeys, Int64KeyOfTexts)
{
    struct Case
    {
        QString text;
        bool lower;
        uint64_t key;
    };
    // Up to eight bytes are packed from the top. Nine and sixteen digits become the number times
    // 256 plus the length; with seventeen digits that product could pass 64 bits, and they get a
    // checksum like other long texts.
    const Case cases[] = {
        {u""_s, true, 0},
        {u"12345678"_s, false, 0x3132333435363738ULL},
        {u"123456789"_s, false, 123456789ULL * 256 + 9},
        {u"9999999999999999"_s, false, 9999999999999999ULL * 256 + 16},
        {u"AbC"_s, true, 0x6162630000000000ULL},
        {u"AbC"_s, false, 0x4162430000000000ULL},
        {u"12345678a"_s, false, 0x4CB2EF8397AC8D74ULL},
        {u"12345678901234567"_s, false, 0x570DCDA2BDA66850ULL},
        {u"Customer_Name_Field1"_s, true, 0x8F0CE26689839E41ULL},
    };
    for (const Case &c : cases)
        EXPECT_EQ(uint64_t(TextToInt64Key(c.text, c.lower)), c.key)
            << c.text.toStdString() << " lower " << c.lower;
}

TEST(TextKeys, CompareByUnsignedKeysAndThenByText)
{
    struct Case
    {
        QString a, b;
        int cs, nc;
    };
    // The key of 123456789 is 0x75BCD1509, far below the packed "a" with 0x61 in its top byte, so
    // the number sorts first.
    const Case cases[] = {
        {u"a"_s, u"b"_s, -1, -1},
        {u"abc"_s, u"ABC"_s, 1, 0},
        {u"čaj"_s, u"caj"_s, 1, 1}, // 0xE8 above 0x63 read unsigned
        {u"2"_s, u"10"_s, 1, 1},    // packed bytes: "2" above "10"
        {u"123456789"_s, u"a"_s, -1, -1},
        {u"\u03B1"_s, u"?"_s, 1, 1},           // same key
        {crcTwin(false), crcTwin(true), 1, 1}, // same key: "a" above "`"
        {crcTwin(true), crcTwin(true), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " vs " + c.b.toStdString());
        EXPECT_EQ(CompareTextKeyCS(c.a, c.b), c.cs);
        EXPECT_EQ(CompareTextKeyCS(c.b, c.a), -c.cs);
        EXPECT_EQ(CompareTextKeyNC(c.a, c.b), c.nc);
        EXPECT_EQ(CompareTextKeyNC(c.b, c.a), -c.nc);
    }
    // The twins really share their key, so only the text tells them apart.
    EXPECT_EQ(TextToInt64Key(crcTwin(false), false), TextToInt64Key(crcTwin(true), false));
    // Lowering leaves the twins colliding because neither holds an ASCII capital letter.
    EXPECT_EQ(TextToInt64Key(crcTwin(false), true), TextToInt64Key(crcTwin(true), true));
}
