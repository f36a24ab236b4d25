/*
 * Runs tables of value codes, short texts with a kind, optional prefixes and parameters split by
 * `|`, against the functions that check a value, correct it and supply its default. Values are
 * passed as variants and changed in place, so each case checks both the returned flag and what is
 * left in the variable. An unassigned variant and an empty text are distinct results throughout.
 * The prefixes `*`, `~` and `^` are also tested alone, through the step that consumes them ahead
 * of the kind.
 */
#include "framework/formats/valuecodes.h"

#include "framework/text/formatbase.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A value outside the rule is replaced by the nearest or default one: `R|0|100` turns 150 into 100
// and an empty text into 0. `TL|2|5` cuts `abcdefg` to five letters and returns two underscores
// for the too short `a`.
TEST(ValueCodes, CheckTable)
{
    struct Case
    {
        const char16_t *code;
        QVariant value;
        // Not the same as "unchanged". `P` accepts `2,5` and still rewrites it to `2.5`, while `L`
        // refuses an empty text and leaves it empty.
        bool ok;
        QVariant after;
    } cases[] = {
        {u"R|0|100", u"150"_s, false, u"100"_s},
        {u"R|0|100", u""_s, false, u"0"_s},
        {u"R|0|100", u"50"_s, true, u"50"_s},
        {u"*R|0|100", u""_s, true, u""_s},
        {u"T|ABC", u"D"_s, false, u"A"_s},
        {u"T|ABC", u"AB"_s, true, u"AB"_s}, // occurs within the allowed letters
        {u"T|ABC||B", u"D"_s, false, u"B"_s},
        {u"TL|2|5", u"abcdefg"_s, false, u"abcde"_s},
        {u"TL|2|5", u"a"_s, false, u"__"_s},
        {u"TL|2|5", u"abc"_s, true, u"abc"_s},
        {u"_0", u"P123"_s, true, u"P123"_s},
        {u"_0", u"X12"_s, false, u"0"_s},
        {u"_0", u"123"_s, true, u"123"_s},
        {u"_0H", u"D18446744073709551615"_s, true, u"D18446744073709551615"_s},
        {u"0|1|10", u"20"_s, false, u"10"_s},
        {u"0|1|10", u""_s, false, u"1"_s},
        {u"?0|1|10", u"_20"_s, false, u"_10"_s},
        {u"?0|1|10", u""_s, false, u"_1"_s},
        {u"0||||||0,00", u"00"_s, false, u"00"_s},
        {u"0||||||0,00", u"5"_s, true, u"5"_s},
        {u"@|ab|x", u"AaBb"_s, true, u"xx"_s},
        {u"@", u""_s, false, u"_"_s},
        {u"XML", u"<a>1</a>"_s, true, u"<a>1</a>"_s},
        {u"XML", u"a<b"_s, false, u"<![CDATA[a<b]]>"_s},
        {u"~", u"x"_s, false, u""_s},
        {u"^", u"x"_s, false, QVariant()},
        {u"^R", QVariant(), true, QVariant()},
        {u"L", u""_s, false, u""_s},
        {u"CJ", u""_s, false, u"0"_s},
        {u"Q|1", u"x"_s, true, u"x"_s},
        {u"^R|0|100", u""_s, false, u"0"_s},             // an empty text is no unassigned value
        {u"T|A,B|||||A$2CB", u"A,B"_s, false, u"A,B"_s}, // "$2C" is a comma in the list
        {u"_0||||AB", u"B12"_s, true, u"B12"_s},
        {u"_0||||AB", u"P12"_s, false, u"A0"_s},
        {u"**R|0|100", u"150"_s, false, u"100"_s}, // prefixes consumed one by one
        {u"P|||1.5", u"x"_s, false, u"1.5"_s},
        {u"P", u"2,5"_s, true, u"2.5"_s},
    };
    for (const Case &c : cases) {
        // A copy, because the call writes the corrected value back and the original is still
        // needed for the failure message.
        QVariant value = c.value;
        const QString code = QString::fromUtf16(c.code);
        EXPECT_EQ(CheckValueByCodeSimple(code, value, false), c.ok)
            << code.toStdString() << " " << VarToDataText(c.value).toStdString();
        // Validity is compared on its own, since comparing texts is not enough to tell an
        // unassigned value from an empty one. `^` must leave the former and `~` the latter.
        EXPECT_EQ(value.isValid(), c.after.isValid()) << code.toStdString();
        EXPECT_EQ(VarToDataText(value), VarToDataText(c.after))
            << code.toStdString() << " " << VarToDataText(c.value).toStdString();
    }
}

// The code is shortened in place as prefixes are used up. For `*~R|1` the value `x` passes both
// prefixes and leaves `R|1`, while an empty value is settled by `*` alone, so the rest is still
// `~R|1` and skip is set.
TEST(ValueCodes, EmptyDefaultConsumesTheKindsPrefixes)
{
    struct Case
    {
        const char16_t *code;
        QVariant value;
        bool result;
        // Set when the prefix or the empty value has already decided the outcome and the check of
        // the kind is no longer needed.
        bool skip;
        const char16_t *rest;
    } cases[] = {
        {u"*~R|1", u"x"_s, true, false, u"R|1"},
        {u"*~R|1", u""_s, true, true, u"~R|1"},
        {u"^|1", u"x"_s, false, true, u"|1"},
        {u"R|1|9||||0", u""_s, false, true, u"R|1|9||||0"},
    };
    for (const Case &c : cases) {
        const std::string label = QString::fromUtf16(c.code).toStdString();
        QString code = QString::fromUtf16(c.code);
        QVariant value = c.value;
        bool handled = false;
        bool skip = false;
        EXPECT_EQ(ApplyEmptyDefault(code, value, handled, skip), c.result) << label;
        EXPECT_EQ(skip, c.skip) << label;
        EXPECT_EQ(code, QString::fromUtf16(c.rest)) << label;
    }
}

// An unknown kind still returns true, so a caller must look at `known` to notice it. Both flags
// start as true to prove that the call clears them.
TEST(ValueCodes, UnknownKindIsReported)
{
    QVariant value = u"x"_s;
    bool known = true;
    bool handled = true;
    EXPECT_TRUE(CheckValueByCode(u"ZZ", value, known, false, handled));
    EXPECT_FALSE(known);
    EXPECT_FALSE(handled);
}

// The default can depend on the current value: `_0` gives `0` for an empty text but `P0` for `P1`,
// keeping the letter. Otherwise it follows from the code, as with `0|7`, which gives its lower
// bound 7, or `TL|3`, which gives three underscores.
TEST(ValueCodes, Defaults)
{
    struct Case
    {
        const char16_t *code;
        const char16_t *value;
        QVariant expected;
    } cases[] = {
        {u"PR", u"", u"0%"_s},
        {u"C", u"", u"0.000"_s},
        {u"R||||", u"", u"0"_s},
        {u"R|||^", u"", QVariant()},
        {u"R|||~", u"", u""_s},
        {u"*R", u"", QVariant()}, // the prefix decides, not the kind
        {u"~R", u"", u""_s},
        {u"0|7", u"", u"7"_s},
        {u"_0", u"P1", u"P0"_s},
        {u"_0", u"", u"0"_s},
        {u"T|ABC", u"B", QVariant()},
        {u"TL|3", u"", u"___"_s},
        {u"XML", u"a", u"<ascii><![CDATA[a]]></ascii>"_s},
        {u"", u"", QVariant()},
    };
    for (const Case &c : cases) {
        QString defaultText;
        // Starts with a valid text, so a row expecting an unassigned result fails if the call
        // leaves the variable alone.
        QVariant result = u"unset"_s;
        DefaultValueByCode(QString::fromUtf16(c.code), QString::fromUtf16(c.value), defaultText,
                           result);
        EXPECT_EQ(result.isValid(), c.expected.isValid())
            << QString::fromUtf16(c.code).toStdString();
        EXPECT_EQ(VarToDataText(result), VarToDataText(c.expected))
            << QString::fromUtf16(c.code).toStdString();
    }
}

} // namespace
