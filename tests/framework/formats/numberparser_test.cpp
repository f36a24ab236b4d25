/*
 * Checks how a typed text is read as a number and whether a written text still stands for it.
 * readTypedNumber returns the repaired text, its value and two flags, and keepsTypedNumber takes
 * that result and compares it with the written text.
 */
#include "framework/formats/numberparser.h"

#include "framework/formats/numberchecks.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(NumberParser, RepairsTheTypedText)
{
    struct Case
    {
        QString text;
        bool loose;
        QString repaired;
        long double value;
        // isNumber goes by the repaired text and typedReads by the text as typed. A strict "--5"
        // is therefore a number, 5, although it does not read as typed. Unreadable and empty texts
        // give 0 with both flags off.
        bool isNumber;
        bool typedReads;
    };
    const Case cases[] = {
        {u"1,5"_s, false, u"1.5"_s, 1.5L, true, true}, {u"--5"_s, true, u"5"_s, 5, true, true},
        {u"--5"_s, false, u"5"_s, 5, true, false},     {u","_s, true, u"0"_s, 0, true, false},
        {u"abc"_s, true, u"0"_s, 0, false, false},     {QString(), true, u"0"_s, 0, false, false},
    };
    for (const Case &c : cases) {
        const TypedNumber n = readTypedNumber(c.text, c.loose);
        EXPECT_EQ(n.text, c.repaired) << c.text.toStdString();
        EXPECT_EQ(n.value, c.value) << c.text.toStdString();
        EXPECT_EQ(n.isNumber, c.isNumber) << c.text.toStdString();
        EXPECT_EQ(n.typedReads, c.typedReads) << c.text.toStdString();
    }
}

// The formatting and the checks must agree on what a typed number is.
TEST(NumberParser, TypedNumberAgreesWithTheChecks)
{
    const QString texts[] = {u"1,5"_s, u"12"_s,    u"abc"_s, QString(),  u","_s,   u"--5"_s,
                             u" 7 "_s, u"1.005"_s, u"1e3"_s, u"-0,25"_s, u"5 ks"_s};
    for (const QString &t : texts) {
        for (const bool loose : {false, true})
            EXPECT_EQ(isTypedNumber(t, loose), IsNumberText(t, {}, loose))
                << t.toStdString() << " loose " << loose;
    }
}

TEST(NumberParser, WrittenTextKeepsTheTypedNumber)
{
    const TypedNumber n = readTypedNumber(u"2,004", false);
    // At 100 steps per unit, 2.004 and 2.00 both come to 200. At 1000 steps they are 2004 and
    // 2000, so the typed number is lost.
    EXPECT_TRUE(keepsTypedNumber(n, u"2.00", 100, false));
    EXPECT_FALSE(keepsTypedNumber(n, u"2.00", 1000, false));
    EXPECT_FALSE(keepsTypedNumber(n, u"x", 100, false));
    // A text that was no number is not kept by 0, although its value is 0.
    EXPECT_FALSE(keepsTypedNumber(readTypedNumber(u"x", false), u"0", 100, false));
}

} // namespace
