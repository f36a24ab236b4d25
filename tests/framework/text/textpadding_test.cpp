/*
 * Checks small helpers that build and cut texts: padding to a width, copying parts, picking
 * characters and words, defaults and affixes for empty texts, separated lists and a text progress
 * bar. Out-of-range positions give an empty or shortened result or the caller's default instead of
 * an error. Index bases and argument orders differ between similar functions, so the cases here
 * settle which one applies.
 */
#include "framework/text/textpadding.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
// One NUL character, not an empty string: some functions read it as no value and others as
// ordinary text.
const QString kNoValue = QString(QChar(0));
}

TEST(TextPadding, FillRepeatAndAlign)
{
    EXPECT_EQ(FillToLength(u"ab", 5), u"ababa"_s);
    EXPECT_EQ(FillToLength(u"", 3), u"   "_s);
    EXPECT_EQ(FillToLength(u"ab", 0), u""_s);
    EXPECT_EQ(FillToLength(u"ab", -2), u""_s);
    QString r;
    FillToLength(u"xyz", 2, r);
    EXPECT_EQ(r, u"xy"_s);
    EXPECT_EQ(RepeatText(u"ab", 3), u"ababab"_s);
    EXPECT_EQ(RepeatText(u"ab", 0), u""_s);
    EXPECT_EQ(RepeatText(u"ab", -1), u""_s);

    struct Case
    {
        const char16_t *text;
        int width, align, cut;
        const char16_t *pad, *expected;
    };
    // Align 0 pads on the right, 1 on the left, 2 on both sides with the odd character on the
    // right. Cut 0 leaves a long text whole; 1 follows the alignment, keeping abcd for 0 and cdef
    // for 1; 2 keeps the start, 3 the end, and 4 takes an inner part, bc at width 2. An empty pad
    // means blanks.
    const Case cases[] = {
        {u"abc", 6, 2, 0, u"*", u"*abc**"},  {u"abc", 6, 0, 0, u"-=", u"abc-=-"},
        {u"abc", 6, 1, 0, u"-=", u"-=-abc"}, {u"abc", 3, 1, 1, u"*", u"abc"},
        {u"abc", 0, 0, 1, u"*", u""},        {u"abcdef", 4, 0, 0, u"*", u"abcdef"},
        {u"abcdef", 4, 1, 2, u"*", u"abcd"}, {u"abcdef", 4, 0, 3, u"*", u"cdef"},
        {u"abcdef", 2, 0, 4, u"*", u"bc"},   {u"abcdef", 4, 0, 1, u"*", u"abcd"},
        {u"abcdef", 4, 1, 1, u"*", u"cdef"}, {u"abcdefg", 4, 2, 9, u"*", u"abcd"},
        {u"abc", 5, 2, 0, u"", u" abc "},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AlignToWidth(c.text, c.width, c.align, c.cut, c.pad),
                  QStringView(c.expected).toString())
            << QStringView(c.text).toString().toStdString() << " w" << c.width << " a" << c.align
            << " c" << c.cut;
    }
}

TEST(TextPadding, CopiesParts)
{
    // The last arguments are the count and then the characters to skip, from the start or, in
    // CopyFromEnd, from the end: skipping f and taking two gives de.
    EXPECT_EQ(CopyFromStart(u"abcdef", 2, 1), u"bc"_s);
    EXPECT_EQ(CopyFromStart(u"abcdef", 10, 4), u"ef"_s);
    EXPECT_EQ(CopyFromStart(u"abc", 2, 5), u""_s);
    EXPECT_EQ(CopyFromStart(u"abc", -1, 0), u""_s);
    EXPECT_EQ(CopyFromEnd(u"abcdef", 2, 1), u"de"_s);
    EXPECT_EQ(CopyFromEnd(u"abcdef", 10, 0), u"abcdef"_s);
    EXPECT_EQ(CopyFromEnd(u"abc", 1, 3), u""_s);
    EXPECT_EQ(CopyFromEndA("abcdef", 3, 0), QByteArray("def"));

    struct Case
    {
        int from, count;
        const char16_t *expected;
    };
    // A position is 1-based and a negative one counts from the end, -1 being f; one before the
    // start is clamped to it. A negative count names the last character to take, counted from the
    // end, so 2 and -2 give b to e.
    const Case cases[] = {
        {2, 3, u"bcd"}, {1, 0, u""},    {2, -2, u"bcde"}, {-2, 5, u"ef"},
        {-1, 1, u"f"},  {-9, 2, u"ab"}, {0, 2, u"ab"},    {7, 1, u""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CopyTextRel(u"abcdef", c.from, c.count), QStringView(c.expected).toString())
            << c.from << "," << c.count;
    }
    EXPECT_EQ(CopyFromFirstNonBlank(u" \t\u00A0 abc", 2), u"ab"_s);
    EXPECT_EQ(CopyFromFirstNonBlank(u" \u00A0 ", 2), u""_s);
}

TEST(TextPadding, CharactersByPosition)
{
    EXPECT_EQ(CharAtDef(u"abc", u'?', 0), u'a');
    EXPECT_EQ(CharAtDef(u"abc", u'?', 3), u'?');
    EXPECT_EQ(CharAtDef(u"abc", u'?', -1), u'?');
    // CharAtDef counts from 0 with the default before the index; CharAtDef1 counts from 1 and
    // takes the default last.
    EXPECT_EQ(CharAtDef1(u"abc", 1, u'?'), u'a');
    EXPECT_EQ(CharAtDef1(u"abc", 0, u'?'), u'?');
    EXPECT_EQ(CharAtDef1(u"abc", 4, u'?'), u'?');
    EXPECT_EQ(CharFromEndDef(u"abc", u'?', 0), u'c');
    EXPECT_EQ(CharFromEndDef(u"abc", u'?', 2), u'a');
    EXPECT_EQ(CharFromEndDef(u"abc", u'?', 3), u'?');
    QList<QChar> chars = {u'x'};
    StrToCharArray(u"ab", chars);
    EXPECT_EQ(chars, (QList<QChar>{u'a', u'b'}));
}

TEST(TextPadding, NthIdentWord)
{
    struct Case
    {
        const char16_t *text;
        int n;
        const char16_t *expected;
    };
    // An n past the last word gives that word when the text ends with it, two for 5, but an empty
    // text when something follows it, as the semicolon does.
    const Case cases[] = {
        {u"set a_1 = b2;", 1, u"set"},
        {u"set a_1 = b2;", 2, u"a_1"},
        {u"set a_1 = b2;", 3, u"b2"},
        {u"set a_1 = b2;", 4, u""},
        {u"one two", 5, u"two"},
        {u"  x", 1, u"x"},
        {u"", 1, u""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(NthIdentWord(c.text, c.n), QStringView(c.expected).toString())
            << QStringView(c.text).toString().toStdString() << " " << c.n;
    }
}

TEST(TextPadding, ColumnNamesAndExtensions)
{
    EXPECT_EQ(ColName(3), u"col3"_s);
    EXPECT_EQ(ColNameToIndex(u"col12", -1), 12);
    EXPECT_EQ(ColNameToIndex(u"COL7", -1), 7);
    EXPECT_EQ(ColNameToIndex(u"col", -1), -1);
    EXPECT_EQ(ColNameToIndex(u"colx", -1), -1);
    EXPECT_EQ(ColNameToIndex(u"xcol1", -1), -1);
    EXPECT_EQ(ColNameToIndex(u"cOl5", -1), 5);
    // Each of the three letters is altered in turn, some to letters outside ASCII, so a check that
    // skipped one of them would show.
    for (const char16_t *name : {u"bol1", u"cpl1", u"com1", u"co", u"\u010Dol1", u"c\u00F6l1"})
        EXPECT_EQ(ColNameToIndex(name, -1), -1) << QString::fromUtf16(name).toStdString();
    EXPECT_EQ(EnsureLeadingDot(u"txt"), u".txt"_s);
    EXPECT_EQ(EnsureLeadingDot(u".txt"), u".txt"_s);
    EXPECT_EQ(EnsureLeadingDot(u""), u""_s);
}

TEST(TextPadding, DefaultsAndAffixesForEmptyTexts)
{
    EXPECT_EQ(WrapIfNotEmpty(u"v", u"[", u"]", false, u"d"), u"[v]"_s);
    EXPECT_EQ(WrapIfNotEmpty(u"", u"[", u"]", false, u"d"), u""_s);
    // The NUL text takes the default, which is then wrapped; an empty text stays empty although a
    // default is given.
    EXPECT_EQ(WrapIfNotEmpty(kNoValue, u"[", u"]", false, u"d"), u"[d]"_s);
    EXPECT_EQ(WrapIfNotEmpty(u"  ", u"[", u"]", false, u""), u"[  ]"_s);
    EXPECT_EQ(WrapIfNotEmpty(u"  ", u"[", u"]", true, u""), u"  "_s);
    EXPECT_EQ(AddPrefixIfNotEmpty(u"x", u"> "), u"> x"_s);
    EXPECT_EQ(AddPrefixIfNotEmpty(u"", u"> "), u""_s);
    EXPECT_EQ(AddPrefixIfNotEmpty(kNoValue, u"> "), u""_s);
    EXPECT_EQ(AddSuffixIfNotEmpty(u"x", u";", true), u"x;"_s);
    EXPECT_EQ(AddSuffixIfNotEmpty(u" ", u";", true), u" "_s);

    EXPECT_EQ(DefaultIfEmpty(u"", u"d"), u"d"_s);
    EXPECT_EQ(DefaultIfEmpty(kNoValue, u"d"), kNoValue);
    EXPECT_EQ(DefaultIfEmptyOrNul(kNoValue, u"d"), u"d"_s);
    EXPECT_EQ(DefaultIfEmptyOrNul(u"v", u"d"), u"v"_s);
    QString s;
    DefaultIfEmptyInPlace(s, u"d");
    EXPECT_EQ(s, u"d"_s);
    s = kNoValue;
    DefaultIfEmptyOrNulInPlace(s, u"e");
    EXPECT_EQ(s, u"e"_s);
    const QString p = u"pp"_s;
    EXPECT_EQ(PStrDef(&p, u"d"), u"pp"_s);
    EXPECT_EQ(PStrDef(nullptr, u"d"), u"d"_s);
    EXPECT_EQ(ChooseText(true, u"a", u"b"), u"a"_s);
    EXPECT_EQ(ChooseInt(false, 1, 2), 2);
}

TEST(TextPadding, BuildsSeparatedTexts)
{
    QString t;
    // The text starts as "a", stays so while the empty item is skipped, becomes "a, " once empty
    // items are allowed, and ends as "a, , b". The last call is an overload with the separator
    // before the flag.
    AddWithSep(t, u"a", true, false, u", ");
    AddWithSep(t, u"", false, true, u", ");
    AddWithSep(t, u"", false, false, u", ");
    AddWithSep(t, u"b", false, u", ", true);
    EXPECT_EQ(t, u"a, , b"_s);
    QString u;
    AddSepItem(u, u"", u";", true);
    AddSepItem(u, u"x", u";", true);
    AddSepItem(u, u"y", u";", false);
    EXPECT_EQ(u, u"x;y"_s);
}

TEST(TextPadding, LabelsAndExceptionTexts)
{
    EXPECT_EQ(MakeLabelPrefix(u"  Import "), u"Import: "_s);
    EXPECT_EQ(MakeLabelPrefix(u"  "), u""_s);
    const std::runtime_error e("boom");
    EXPECT_EQ(ExceptionText(u"Load", e), u"Load:std::runtime_error boom"_s);
    EXPECT_EQ(ExceptionText(u" ", e), u"std::runtime_error boom"_s);
}

TEST(TextPadding, ProgressBarText)
{
    struct Case
    {
        int pos, max;
        const char16_t *templ;
        bool numbers;
        int width;
        const char16_t *style, *expected;
    };
    // The width counts the brackets: 12 leaves ten cells, and 5 of 10 fills five. A position above
    // the maximum is clamped, and a maximum of 0 gives no text. The style lists the opening,
    // filled, empty and closing characters, and template names match whatever their case.
    const Case cases[] = {
        {5, 10, u"", false, 12, u"", u"[IIIII-----]"},
        {15, 10, u"", true, 7, u"", u"[IIIII] 10 / 10"},
        {0, 10, u"", false, 6, u"<#.>", u"<....>"},
        {3, 4, u"", false, 4, u" #.", u"##.["},    // a style of three characters closes with "["
        {1, 2, u"", false, 6, u" *. ", u"***..."}, // blank ends take no room and are trimmed
        {1, 3, u"", false, 2, u"", u"[]"},
        {1, 0, u"", false, 10, u"", u""},
        {2, 4, u"Stav %progr% (%Pos%/%MAX%)", false, 6, u"", u"Stav [II--] (2/4)"},
        {1, 8, u"", false, 6, u"", u"[----]"}, // 0.5 rounds to even
        {3, 8, u"", false, 6, u"", u"[II--]"}, // 1.5 rounds to even
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ProgressBarText(c.pos, c.max, c.templ, c.numbers, c.width, c.style),
                  QStringView(c.expected).toString())
            << c.pos << "/" << c.max << " w" << c.width;
    }
}

TEST(TextPadding, SameBytesA)
{
    EXPECT_TRUE(SameBytesA("ab\0c", "ab\0c"));
    // The explicit length keeps the bytes after the NUL, so the next pair, different only there,
    // must be told apart.
    EXPECT_TRUE(SameBytesA(QByteArray("a\0b", 3), QByteArray("a\0b", 3)));
    EXPECT_FALSE(SameBytesA(QByteArray("a\0b", 3), QByteArray("a\0c", 3)));
    EXPECT_FALSE(SameBytesA("ab", "abc"));
}
