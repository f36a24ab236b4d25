/*
 * Checks the replacement of "@name" by values from a list of name=value lines, and the loading of
 * such a list from text. ExpandAtMacros rewrites a whole text, while AtMacroValueView answers only
 * for a text that is exactly one macro; their results must agree. Both depend on the rule for
 * which characters form a name.
 */
#include "framework/text/atmacros.h"

#include "framework/text/stringlist.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(AtMacros, ExpandsNamesEndedByAnyOtherCharacter)
{
    TStringList list;
    list.Add(u"name=Jan"_s);
    list.Add(u"x1=42"_s);
    list.Add(u"čas=10:00"_s);
    // By default a name takes letters and digits, also beyond ASCII, and is looked up in any case.
    // "@x" must not match the longer "x1", and unknown names stay as written, including their "@".
    struct Case
    {
        QString text;
        QString expected;
    } cases[] = {
        {u"Hi @name."_s, u"Hi Jan."_s},   {u"@x"_s, u"@x"_s},
        {u"@x1@name"_s, u"42@name"_s}, // the "@" that ends a name is copied
        {u"@ @. @@"_s, u"@ @. @@"_s},     {u"mail@name"_s, u"mailJan"_s},
        {u"@NAME,@x1"_s, u"Jan,42"_s},    {u"at @čas"_s, u"at 10:00"_s},
        {u"no macros"_s, u"no macros"_s}, {u"@name"_s, u"Jan"_s},
        {u"@čas"_s, u"10:00"_s},          {u"@Name!"_s, u"Jan!"_s},
        {u"@nothing"_s, u"@nothing"_s},   {u"@"_s, u"@"_s},
        {u"@@name"_s, u"@@name"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExpandAtMacros(c.text, &list), c.expected) << c.text.toStdString();
    EXPECT_EQ(ExpandAtMacros(u"@name", nullptr), u"@name"_s);
    // Under this rule the first "@" is copied and the second still starts a macro, while the
    // default rule leaves "@@name" unchanged.
    EXPECT_EQ(ExpandAtMacros(u"@@name", &list, atnIdentifiers), u"@Jan"_s);
    EXPECT_EQ(ExpandAtMacros(u"@x1", &list, atnIdentifiers), u"42"_s);
}

// The view of a lone "@name" is what the expansion makes of it, and nothing else has one.
TEST(AtMacros, ValueViewIsTheExpansionOfALoneName)
{
    TStringList list;
    list.Add(u"name=Jan"_s);
    list.Add(u"empty="_s);
    list.Add(u"x_1=a=b"_s);
    list.Add(u"čas=10:00"_s);
    // The name rule decides some rows: "_" belongs to identifiers only, so "@x_1" fails with
    // letters and digits, while "č" is a letter but no identifier character.
    struct Case
    {
        QString text;
        TAtMacroNames names;
        bool found;
    } cases[] = {
        {u"@name"_s, atnIdentifiers, true},   {u"@NAME"_s, atnLettersDigits, true},
        {u"@empty"_s, atnIdentifiers, true},  {u"@x_1"_s, atnIdentifiers, true},
        {u"@x_1"_s, atnLettersDigits, false}, {u"@čas"_s, atnLettersDigits, true},
        {u"@čas"_s, atnIdentifiers, false},   {u"@nothing"_s, atnIdentifiers, false},
        {u"@name."_s, atnIdentifiers, false}, {u"@@name"_s, atnIdentifiers, false},
        {u"name"_s, atnIdentifiers, false},   {u"@"_s, atnIdentifiers, false},
        {u"x@name"_s, atnIdentifiers, false}, {u"@name@name"_s, atnIdentifiers, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A QStringView owns no characters; the list outlives it and is not changed while the
        // value is read. For "@empty" the call succeeds with an empty view, so only the return
        // value tells whether the name exists.
        QStringView value;
        EXPECT_EQ(AtMacroValueView(c.text, &list, c.names, value), c.found);
        if (c.found) {
            EXPECT_EQ(value.toString(), ExpandAtMacros(c.text, &list, c.names));
        }
    }
    QStringView value;
    EXPECT_FALSE(AtMacroValueView(u"@name", nullptr, atnIdentifiers, value));
}

TEST(AtMacros, LoadsNameValueLinesFirstOneWins)
{
    TStringList list;
    list.Add(u"old=1"_s);
    // Three entries survive: a=1, Big=x and e with an empty value. Lines without "@" in front or
    // without "=" are ignored, and a second "=" ends the value.
    LoadAtNameValues(u"  @a=1\r\n@a=2\r\n@Big=x=y\nplain=3\r\n@noequals\r\n; @c=4 comment\r\n@e="_s,
                     &list, true, true);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Values(u"a"), u"1"_s);
    EXPECT_EQ(list.Values(u"big"), u"x"_s);
    EXPECT_EQ(list.IndexOfName(u"e"), 2);
    EXPECT_EQ(list.GetValueFromIndex(2), u""_s);
    EXPECT_EQ(list.IndexOfName(u"old"), -1);

    // With both flags false the earlier entries stay, so "Big" keeps its value and "New" is added
    // at index 3.
    LoadAtNameValues(u"@Big=z\r\n@New=n"_s, &list, false, false);
    EXPECT_EQ(list.Values(u"big"), u"x"_s);
    EXPECT_EQ(list.GetName(3), u"New"_s);
}
