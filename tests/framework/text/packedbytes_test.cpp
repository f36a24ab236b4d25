#include "framework/text/packedbytes.h"

#include <gtest/gtest.h>

TEST(PackedBytes, GivesBackWhatWasAppendedAcrossBlocks)
{
    // Pieces of changing sizes, so that blocks are packed at different offsets in a piece.
    PackedBytes packed;
    QByteArray expected;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray piece =
            QByteArray::number(i * 7919) + QByteArray(i % 37, char('a' + i % 26)) + "\r\n";
        packed.append(piece);
        expected += piece;
    }
    EXPECT_GT(expected.size(), 3 * PackedBytes::BlockSize);
    EXPECT_EQ(packed.size(), expected.size());
    EXPECT_EQ(packed.toByteArray(), expected);
    packed.clear();
    EXPECT_TRUE(packed.isEmpty());
    EXPECT_EQ(packed.toByteArray(), QByteArray());
    packed.append("x");
    EXPECT_EQ(packed.toByteArray(), "x");
}
