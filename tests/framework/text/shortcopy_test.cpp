/*
 * Checks a byte copy tuned for short sizes and a scratch string whose storage is reused, both by
 * looking at memory as well as at values.
 */
#include "framework/text/scratchtext.h"
#include "framework/text/shortcopy.h"

#include <gtest/gtest.h>

#include <QByteArray>

using namespace Qt::StringLiterals;

TEST(ShortCopy, CopiesEverySizeExactlyWithoutTouchingTheBytesAround)
{
    QByteArray source(5100, Qt::Uninitialized);
    for (qsizetype i = 0; i < source.size(); ++i)
        source[i] = char(i * 7 + 3);
    for (const size_t size :
         {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 2048, 2049, 4999}) {
        for (const size_t shift : {0, 1, 3}) {
            // Four marker bytes on either side of the target show a write outside the requested
            // range.
            QByteArray target(int(size + 8), '#');
            ShortCopy(target.data() + 4, source.constData() + shift, size);
            EXPECT_EQ(target.mid(4, qsizetype(size)), source.mid(qsizetype(shift), qsizetype(size)))
                << size << " " << shift;
            EXPECT_EQ(target.left(4), "####") << size;
            EXPECT_EQ(target.right(4), "####") << size;
        }
    }
}

TEST(ScratchText, NestedUseGetsItsOwnTextAndTheBufferIsReused)
{
    const QChar *first = nullptr;
    {
        ScratchText outer;
        outer.text() = u"outer line"_s;
        // The literal's characters are static data, so reserve gives the text a buffer of its own
        // before its address is noted; the later append has to land in that same buffer.
        outer.text().reserve(64);
        first = outer.text().constData();
        {
            ScratchText inner;
            inner.text() = u"inner"_s;
            EXPECT_NE(&inner.text(), &outer.text());
        }
        EXPECT_EQ(outer.text(), u"outer line"_s);
    }
    ScratchText again;
    EXPECT_TRUE(again.text().isEmpty());
    again.text().append(u"x");
    EXPECT_EQ(again.text().constData(), first); // the storage stayed with the thread
}
