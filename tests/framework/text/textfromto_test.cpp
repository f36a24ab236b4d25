/*
 * Checks the search for a text enclosed by a start and an end marker, first as positions and then
 * as the extracted text. Nested start markers are counted, so the end reported is the one that
 * balances the first start found from the given position. Options drop the markers from the
 * result, accept a text that stops before the balancing marker, or ignore case.
 */
#include "framework/text/textfromto.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(TextFromTo, FindsMatchingMarkers)
{
    struct Case
    {
        QString text;
        QString start;
        QString end;
        TGetTextFromToOpts opts;
        qsizetype from;
        bool found;
        qsizetype begin;
        qsizetype endPos;
    };
    // Positions are 1-based and the end is inclusive: in f(a(b)c)d the outer pair is 2 to 8, and 3
    // to 7 without the markers. An empty inside therefore ends one before it begins, 3 and 2 for
    // x().
    const Case cases[] = {
        {u"f(a(b)c)d"_s, u"("_s, u")"_s, {}, 1, true, 2, 8},
        {u"f(a(b)c)d"_s, u"("_s, u")"_s, gtftExcludeStartEnd, 1, true, 3, 7},
        {u"(a)(b)"_s, u"("_s, u")"_s, {}, 2, true, 4, 6},
        {u"((a)(b))"_s, u"("_s, u")"_s, {}, 1, true, 1, 8},
        {u"f(a(b)c)d"_s, u"("_s, u")"_s, {}, 0, false, 0, 0},
        {u"abc"_s, u"("_s, u")"_s, {}, 1, false, 0, 0},
        {u"a(bc"_s, u"("_s, u")"_s, {}, 1, false, 2, 0},
        {u"a(bc"_s, u"("_s, u""_s, {}, 1, false, 2, 0},
        {u"a(b(c)d"_s, u"("_s, u")"_s, {}, 1, false, 2, 0},
        {u"a(b(c)d"_s, u"("_s, u")"_s, gtftIgnoreMissingEnd, 1, true, 2, 6},
        {u"a(bcd"_s, u"("_s, u")"_s, gtftIgnoreMissingEnd, 1, true, 2, 5},
        // Excluding the markers, a missing end still keeps the text's last character.
        {u"a(bcd"_s, u"("_s, u")"_s, gtftIgnoreMissingEnd | gtftExcludeStartEnd, 1, true, 3, 5},
        {u"x()"_s, u"("_s, u")"_s, gtftExcludeStartEnd, 1, true, 3, 2},
        {u"<B>a<b>x</b></b>"_s, u"<b>"_s, u"</b>"_s, gtftIgnoreCase, 1, true, 1, 13},
        {u"<B>a</B><b>x</b>"_s, u"<b>"_s, u"</b>"_s, {}, 1, true, 9, 13},
        // No start marker: the search starts at afrom.
        {u"abc)"_s, u""_s, u")"_s, {}, 1, true, 1, 4},
    };
    for (const Case &c : cases) {
        TFindTextFromTo finder(c.start, c.end, c.opts);
        qsizetype b = -1;
        qsizetype e = -1;
        const bool found = finder.FindTextFT(c.text, b, e, c.from);
        EXPECT_EQ(found, c.found) << c.text.toStdString() << " opts " << c.opts.toInt();
        // After a failed search the positions are compared only where the table gives a begin:
        // a(bc reports the start it found at 2 and an end of 0.
        if (found || c.begin != 0) {
            EXPECT_EQ(b, c.begin) << c.text.toStdString() << " opts " << c.opts.toInt();
            EXPECT_EQ(e, c.endPos) << c.text.toStdString() << " opts " << c.opts.toInt();
        }
    }
}

TEST(TextFromTo, GetsTextBetweenMarkers)
{
    EXPECT_EQ(GetTextFromTo(u"f(a(b)c)d", u"(", u")"), u"(a(b)c)"_s);
    EXPECT_EQ(GetTextFromTo(u"f(a(b)c)d", u"(", u")", gtftExcludeStartEnd), u"a(b)c"_s);
    EXPECT_EQ(GetTextFromTo(u"x{{a}}y", u"{{", u"}}", gtftExcludeStartEnd), u"a"_s);
    EXPECT_EQ(GetTextFromTo(u"x()", u"(", u")", gtftExcludeStartEnd), u""_s);
    EXPECT_EQ(GetTextFromTo(u"f(a(b", u"(", u")"), u""_s);
    EXPECT_EQ(GetTextFromTo(u"f(ab", u"(", u")", gtftIgnoreMissingEnd | gtftExcludeStartEnd),
              u"ab"_s);
    EXPECT_EQ(GetTextFromTo(u"[a][b]", u"[", u"]", {}, 3), u"[b]"_s);
}

TEST(TextFromTo, DeepNestingDoesNotExhaustTheStack)
{
    const qsizetype depth = 200000;
    const QString text = QString(depth, u'(') + u"x"_s + QString(depth, u')');
    // Dropping the outer pair leaves 199999 of each bracket and the x, 399999 characters.
    EXPECT_EQ(GetTextFromTo(text, u"(", u")", gtftExcludeStartEnd).size(), 2 * depth - 1);
}
