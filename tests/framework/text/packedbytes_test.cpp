#include "framework/text/packedbytes.h"

#include <QString>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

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

TEST(PackedBytes, AppendsTextAsUtf8)
{
    // ASCII, other characters and a lone surrogate, across block edges; in the longer texts the
    // other character falls inside a step of sixteen.
    const QString texts[] = {u"CMD;00000;STR_UPPERCASE(abc1);OK: ABC1"_s,
                             u"žluťoučký kůň"_s,
                             QString(QChar(0xD800)) + u"x"_s,
                             QString(),
                             u"CMD;00000;STR_LOWERCASE(ABCDEFGHIJKLMNOPQŘSTUV);OK"_s,
                             u"0123456789abcdefghijklmnopqrstu\u0080"_s};
    PackedBytes packed;
    QByteArray expected;
    for (int i = 0; i < 16000; ++i) {
        const QString &text = texts[i % std::size(texts)];
        packed.appendUtf8(text, "\r\n");
        expected += text.toUtf8() + "\r\n";
    }
    EXPECT_GT(expected.size(), 3 * PackedBytes::BlockSize);
    EXPECT_EQ(packed.size(), expected.size());
    EXPECT_EQ(packed.toByteArray(), expected);
}
