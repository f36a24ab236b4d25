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
        lines.append(Store[i]);
    return lines;
}

} // namespace

TEST(TextLineStore, HoldsTheLinesSplitTextLinesGives)
{
    const char16_t *cases[] = {
        u"",           u"a",         u"a\r\n", u"a\r\nb", u"a\rb\nc\r\nd", u"\r\n\r\n",   u"a\n\rb",
        u"a\r\r\nb\n", u" x = 1 \n", u"\n",    u"last\r", u"\r\r\na\n\r",  u"a\r\n\r\nb",
    };
    for (const char16_t *text : cases) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        TextLineStore store;
        store.append(QStringView(text));
        EXPECT_EQ(linesOf(store), splitTextLines(QStringView(text)));
        EXPECT_EQ(store.isEmpty(), store.size() == 0);
    }
}

// The line ends are looked for sixteen bytes at a time: every kind of line end, at every place
// against those groups (a CR LF split between two of them too), gives the lines it gives alone.
TEST(TextLineStore, FindsLineEndsAtEveryPlaceInALongText)
{
    const QString ends[] = {u"\r\n"_s, u"\n"_s, u"\r"_s, u"\r\r\n"_s, u"\n\r"_s, u"\r\n\r\n"_s};
    for (const QString &end : ends) {
        for (int pad = 0; pad < 20; ++pad) {
            QString text;
            for (int line = 0; line < 5; ++line)
                text += QString(pad + line, u'x') + end;
            SCOPED_TRACE(QString(text).replace(u'\r', u'R').replace(u'\n', u'N').toStdString());
            TextLineStore store;
            store.appendUtf8(text.toUtf8());
            EXPECT_EQ(linesOf(store), splitTextLines(text));
            TextLineStore unended;
            unended.appendUtf8(text.chopped(end.size()).toUtf8());
            EXPECT_EQ(linesOf(unended), splitTextLines(text.chopped(end.size())));
        }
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

TEST(TextLineStore, KeepsTheTextAsUtf8AndDecodesEachLine)
{
    struct Case
    {
        QStringList texts;
        QStringList lines;
        QByteArray utf8;
    };
    const Case cases[] = {
        {{u"Příliš žluťoučký\r\nkůň €"_s},
         {u"Příliš žluťoučký"_s, u"kůň €"_s},
         u"Příliš žluťoučký\r\nkůň €"_s.toUtf8()},
        // A text that does not end its last line gets an LF before the next one.
        {{u"a"_s, u"b\r\n"_s}, {u"a"_s, u"b"_s}, "a\nb\r\n"},
        // A CR ending one text and an LF starting the next stay two line ends.
        {{u"a\r"_s, u"\nb"_s}, {u"a"_s, u""_s, u"b"_s}, "a\r\nb"},
        {{u""_s, u"x"_s}, {u"x"_s}, "x"},
        // Plain ASCII first, other characters after, and the other way round.
        {{u"a\r\n"_s, u"é"_s}, {u"a"_s, u"é"_s}, u"a\r\né"_s.toUtf8()},
        {{u"é\n"_s, u"a"_s}, {u"é"_s, u"a"_s}, u"é\na"_s.toUtf8()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.texts.join(u'|').toStdString());
        TextLineStore store;
        for (const QString &text : c.texts)
            store.append(text);
        EXPECT_EQ(linesOf(store), c.lines);
        EXPECT_EQ(store.utf8(), c.utf8);
    }
}

// Lines are read eight bytes at a time to tell plain ASCII from UTF-8: a non-ASCII character
// anywhere in a line, in a full group of eight or in the bytes after the last one, is decoded.
TEST(TextLineStore, DecodesALineWhateverByteHoldsItsFirstNonAsciiCharacter)
{
    const QStringList lines{u"abcdefgh"_s,         u"abcdefghé"_s,   u"abcdefgé"_s,
                            u"abcdefghijklmnoč"_s, u"é"_s,           u"abcdefghijklmnop"_s,
                            u"€abcdefghijklmno"_s, u"abcdefghijk€"_s};
    TextLineStore store;
    store.appendUtf8(lines.join(u"\r\n"_s).toUtf8());
    EXPECT_EQ(linesOf(store), lines);
}
