/*
 * Checks how values become SQL literals, through an overload that fills a text and one that
 * returns it with an ok flag. Quoting, NULL for empty values, length limits and escaped control
 * characters are tried one by one or in pairs, followed by the rejection of unquoted text that is
 * no number.
 */
#include "framework/text/sqltext.h"

#include "framework/text/compatcodes.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(SqlText, LiteralsOfValues)
{
    struct Case
    {
        const char *name;
        QVariant value;
        bool noQuoting, emptyAsNull, quoteOnlyTexts, escapeControls;
        int maxLength;
        QString expected;
    } cases[] = {
        {"null", QVariant(), false, false, false, false, -1, u"NULL"_s},
        {"null unquoted", QVariant(), true, false, false, false, -1, u"NULL"_s},
        {"text", u"O'Brien"_s, false, false, false, false, -1, u"'O''Brien'"_s},
        {"cut", u"abcdef"_s, false, false, false, false, 3, u"'abc'"_s},
        {"cut to nothing", u"abc"_s, false, true, false, false, 0, u"NULL"_s},
        {"empty", u""_s, false, false, false, false, -1, u"''"_s},
        {"empty as null", u""_s, false, true, false, false, -1, u"NULL"_s},
        {"float", 2.5, false, false, false, false, -1, u"'2.5'"_s},
        {"float bare", 2.5, false, false, true, false, -1, u"2.5"_s},
        {"text stays quoted", u"2.5"_s, false, false, true, false, -1, u"'2.5'"_s},
        {"integer unquoted", 42, true, false, false, false, -1, u"42"_s},
        {"numeric text unquoted", u"-1.5E3"_s, true, false, false, false, -1, u"-1.5E3"_s},
        {"controls", u"a\r\nb"_s, false, false, false, true, -1, u"'a'||x'0D0A'||'b'"_s},
    };
    for (const Case &c : cases) {
        QString text = u"junk"_s;
        EXPECT_TRUE(VariantToSQLText(c.value, c.noQuoting, c.emptyAsNull, c.quoteOnlyTexts,
                                     c.escapeControls, c.maxLength, text))
            << c.name;
        EXPECT_EQ(text, c.expected) << c.name;
        bool ok = false;
        // This overload takes maxLength earlier and swaps the last two flags; bool and int convert
        // silently, so a mixed-up order would still compile.
        EXPECT_EQ(VariantToSQLText(c.value, c.noQuoting, c.emptyAsNull, c.maxLength,
                                   c.escapeControls, c.quoteOnlyTexts, &ok),
                  c.expected)
            << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
}

// Text that would go into the statement unquoted must be a number.
TEST(SqlText, UnquotedTextMustBeANumber)
{
    // An empty text and a decimal comma are refused as well.
    for (const QString &value : {u"1; DROP TABLE X"_s, u"0 OR 1=1"_s, u"abc"_s, u""_s, u"1,5"_s}) {
        QString text = u"junk"_s;
        EXPECT_FALSE(VariantToSQLText(value, true, false, false, false, -1, text))
            << value.toStdString();
        EXPECT_TRUE(text.isEmpty());
        bool ok = true;
        EXPECT_TRUE(VariantToSQLText(value, true, false, -1, false, false, &ok).isEmpty());
        EXPECT_FALSE(ok);
    }
}

TEST(SqlText, CompatibilityCodeKeepsFullLength)
{
    // A set code outlasts the call that set it, so clearing is tied to the scope. With "5c" set,
    // the limit of 3 has no effect.
    const ScopedRestore clearCodes(ClearCompatibilityCodes);
    SetCompatibilityCodes(u"5c", 0);
    QString text;
    (void)VariantToSQLText(u"abcdef"_s, false, false, false, false, 3, text);
    EXPECT_EQ(text, u"'abcdef'"_s);
}
