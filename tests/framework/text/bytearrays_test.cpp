/*
 * Checks the building, reading, inserting, copying and random filling of byte arrays. The integer
 * tests fix the byte order and the zero padding of short input, and the index tests fix what
 * happens outside the array. The random test relies on 255 never being produced.
 */
#include "framework/text/bytearrays.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

#include <array>

using namespace Qt::StringLiterals;

TEST(ByteArrays, AppendsIntegersAndTexts)
{
    QByteArray b;
    AppendByte(b, 0xFF);
    AppendUInt32BE(b, 0x01020304);
    AppendUInt32LE(b, 0x01020304);
    AppendTextUTF16(b, u"Ař");
    AppendBytes(b, QByteArray());
    AppendBytes(b, "xy");
    // The length is given because the data contains a NUL, which would otherwise end it. The
    // literal is split before "A" since "\x01A" would be read as one escape. UTF-16 text is
    // written low byte first, so "ř" (U+0159) becomes 59 01.
    EXPECT_EQ(b, QByteArray("\xFF\x01\x02\x03\x04\x04\x03\x02\x01"
                            "A\0\x59\x01xy",
                            15));
    EXPECT_EQ(IntToBytes4BE(0x8000000A), QByteArray("\x80\0\0\x0A", 4));
}

TEST(ByteArrays, ReadsBigEndianAndPackedIntegers)
{
    const QByteArray b("\x12\x34\x56\x78\x9A", 5);
    EXPECT_EQ(BytesToUInt32BE(b, 0), 0x12345678u);
    // Only 78 and 9A are left at offset 3, so zeros fill the low bytes; an offset past the end
    // reads as 0.
    EXPECT_EQ(BytesToUInt32BE(b, 3), 0x789A0000u);
    EXPECT_EQ(BytesToUInt32BE(b, 9), 0u);

    // Short texts fill the high bytes and longer ones are cut to the size of the integer. In
    // packed64 the last byte used is the highest, so "AB" starts with 42 41; packed64BE starts
    // with 41 42.
    struct Case
    {
        QString text;
        uint32_t be, packedBE;
        uint64_t packed64, packed64BE;
    };
    const Case cases[] = {
        {u"ABCD"_s, 0x41424344u, 0x41424344u, 0x4443424100000000ull, 0x4142434400000000ull},
        {u"AB"_s, 0x41420000u, 0x41420000u, 0x4241000000000000ull, 0x4142000000000000ull},
        {u""_s, 0, 0, 0, 0},
        {u"ABCDEFGHIJ"_s, 0x41424344u, 0x41424344u, 0x4847464544434241ull, 0x4142434445464748ull},
        // Characters count as their ANSI bytes.
        {u"č"_s, 0xE8000000u, 0xE8000000u, 0xE800000000000000ull, 0xE800000000000000ull},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TextToUInt32BE(c.text), c.be) << c.text.toStdString();
        EXPECT_EQ(TextToUInt32PackedBE(c.text), c.packedBE) << c.text.toStdString();
        // The cast allows comparison with the unsigned column when the top bit is set, as for "č".
        EXPECT_EQ(uint64_t(TextToInt64Packed(c.text)), c.packed64) << c.text.toStdString();
        EXPECT_EQ(uint64_t(TextToInt64PackedBE(c.text)), c.packed64BE) << c.text.toStdString();
    }
}

TEST(ByteArrays, InsertAndCopyCheckTheirIndexes)
{
    // An index equal to the size is refused, so this function cannot append. A refused insert
    // leaves the array as it was.
    struct InsertCase
    {
        qsizetype index;
        QByteArray data;
        bool ok;
        QByteArray expected;
    };
    const InsertCase inserts[] = {
        {0, "x", true, "xabc"},  {2, "xy", true, "abxyc"}, {3, "x", false, "abc"},
        {-1, "x", false, "abc"}, {1, "", true, "abc"},
    };
    for (const InsertCase &c : inserts) {
        QByteArray b("abc");
        EXPECT_EQ(InsertBytesAt(b, c.data, c.index), c.ok) << c.index;
        EXPECT_EQ(b, c.expected) << c.index;
    }

    // A count of -1 or one that is too large copies up to the end. A start outside the array
    // clears the old result.
    struct CopyCase
    {
        qsizetype start, count;
        QByteArray expected;
    };
    const CopyCase copies[] = {
        {1, 1, "b"}, {1, -1, "bc"}, {1, 10, "bc"}, {-1, 2, ""}, {3, 1, ""}, {0, 0, ""},
    };
    for (const CopyCase &c : copies) {
        QByteArray result("old");
        BytesCopy("abc", c.start, c.count, result);
        EXPECT_EQ(result, c.expected) << c.start << "/" << c.count;
    }
}

TEST(ByteArrays, RandomBytesNeverYield255)
{
    QByteArray bytes;
    RandomBytes(0, bytes);
    EXPECT_TRUE(bytes.isEmpty());
    RandomBytes(200000, bytes);
    ASSERT_EQ(bytes.size(), 200000);
    // The braces zero the counters. The cast to uchar below is needed because a signed char would
    // give negative indexes for bytes from 128 up.
    std::array<int, 256> seen{};
    for (char c : bytes)
        ++seen[uchar(c)];
    EXPECT_EQ(seen[255], 0);
    // Every other value turns up (about 784 times each); a missing one means a biased source.
    for (int v = 0; v < 255; ++v)
        EXPECT_GT(seen[v], 500) << v;
    QByteArray again;
    RandomBytes(16, again);
    // A source restarted in the same state for each call would repeat its first 16 bytes here.
    EXPECT_NE(again, bytes.left(16));
}
