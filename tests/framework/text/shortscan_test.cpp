#include "framework/text/shortscan.h"

#include <gtest/gtest.h>

#include <QString>

// The inline scans answer as the library does, for every length around their word steps and a
// difference or a match at every place.
TEST(ShortScan, EqualAndHasCharAnswerAsTheLibrary)
{
    for (qsizetype size = 0; size <= 40; ++size) {
        QString text;
        for (qsizetype i = 0; i < size; ++i)
            text.append(QChar(char16_t(u'a' + i % 26)));
        const QString copy = QString(text.constData(), text.size());
        EXPECT_TRUE(ShortEqual(text, copy)) << size;
        EXPECT_FALSE(ShortEqual(text, copy + u'x')) << size;
        for (qsizetype at = 0; at < size; ++at) {
            QString other = copy;
            other[at] = QChar(char16_t(0x0100 + text[at].unicode()));
            EXPECT_EQ(ShortEqual(text, other), QStringView(text) == QStringView(other))
                << size << " " << at;
            EXPECT_TRUE(ShortHasChar(other, other[at].unicode())) << size << " " << at;
        }
        EXPECT_FALSE(ShortHasChar(text, u'#')) << size;
    }
}
