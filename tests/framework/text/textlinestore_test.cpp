#include "framework/text/textlines.h"
#include "framework/text/textlinestore.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QStringList linesOf(const TextLineStore &Store)
{
    QStringList lines;
    for (qsizetype i = 0; i < Store.size(); ++i)
        lines.append(Store[i].toString());
    return lines;
}

} // namespace

TEST(TextLineStore, HoldsTheLinesSplitTextLinesGives)
{
    const char16_t *cases[] = {
        u"",       u"a",          u"a\r\n",     u"a\r\nb", u"a\rb\nc\r\nd", u"\r\n\r\n",
        u"a\n\rb", u"a\r\r\nb\n", u" x = 1 \n", u"\n",     u"last\r",
    };
    for (const char16_t *text : cases) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        TextLineStore store;
        store.append(QStringView(text));
        EXPECT_EQ(linesOf(store), splitTextLines(QStringView(text)));
        EXPECT_EQ(store.isEmpty(), store.size() == 0);
    }
}

TEST(TextLineStore, AppendsAfterTheLinesItHasAndClears)
{
    TextLineStore store;
    store.append(u"a\r\nb");
    store.append(u"c\nd\n");
    EXPECT_EQ(linesOf(store), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
    const TextLineStore copy = store;
    store.clear();
    EXPECT_TRUE(store.isEmpty());
    EXPECT_EQ(linesOf(copy).size(), 4);
}
