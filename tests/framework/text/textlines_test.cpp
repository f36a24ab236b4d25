/*
 * Checks line handling on whole texts: replacing breaks and blanks, dropping comment lines,
 * splitting, wrapping to a width, and enclosing a text in CDATA. The functions differ in what they
 * take for a break: some replace CR and LF singly, some take CR LF as one, and TextToLines knows
 * only the pair. Tables of cases pin those differences down.
 */
#include "framework/text/textlines.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(TextLines, ReplacesBreaksAndWhiteCharacters)
{
    using Fn = QString (*)(QStringView, QStringView);
    struct Case
    {
        Fn fn;
        const char *name;
        const char16_t *text;
        const char16_t *repl;
        const char16_t *expected;
    };
    // ReplaceCRLF turns CR LF into two replacements and ReplaceLineBreaks into one, though LF CR
    // is two breaks for the latter as well. A br tag may hold one blank before its slash; with two
    // it stays.
    const Case cases[] = {
        {ReplaceWhiteChars, "white", u"a b\tc\r\nd", u"_", u"a_b_c__d"},
        {ReplaceCRLF, "crlf", u"a\r\nb\rc\nd e", u"|", u"a||b|c|d e"},
        {ReplaceLineBreaks, "breaks", u"a\r\nb\rc\nd\n\re", u"|", u"a|b|c|d||e"},
        {ReplaceLineBreaks, "breaks-into-crlf", u"a\nb", u"\r\n", u"a\r\nb"},
        // one after the other: the CR's replacement is a blank, which is then replaced too
        {ReplaceCRLFSpace, "crlfspace", u"a\rb c\n", u" ", u"a b c "},
        {ReplaceCRLFSpace, "crlfspace-seq", u"a\rb", u"\n", u"a\nb"},
        {ReplaceBrTags, "br", u"a<br>b</BR>c<br/>d<Br />e<br  />f<bra>", u"\n",
         u"a\nb\nc\nd\ne<br  />f<bra>"},
        {ReplaceLineBreaksAndBr, "both", u"a\r\nb<BR>c", u"; ", u"a; b; c"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.fn(c.text, c.repl), QStringView(c.expected).toString()) << c.name;
    QString s = u"x<br />y"_s;
    ReplaceBrTagsInPlace(s, u" ");
    EXPECT_EQ(s, u"x y"_s);
}

TEST(TextLines, CommentLines)
{
    struct Case
    {
        const char16_t *line;
        bool plain, emptyIsComment;
    };
    // Leading blanks and tabs are skipped before ; or // is looked for, one slash is not enough,
    // and a blank line is a comment only when the caller asks.
    const Case cases[] = {
        {u"; note", true, true}, {u"  // note", true, true}, {u"\t;x", true, true},
        {u"/ no", false, false}, {u"a ; b", false, false},   {u"   ", false, true},
        {u"", false, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsCommentLine(c.line, false), c.plain)
            << QStringView(c.line).toString().toStdString();
        EXPECT_EQ(IsCommentLine(c.line, true), c.emptyIsComment)
            << QStringView(c.line).toString().toStdString();
    }
    QStringList list = {u"a"_s, u";c"_s, u""_s, u"//d"_s, u"b"_s, u"  "_s};
    QStringList keepEmpty = list;
    DeleteCommentLines(list, true);
    EXPECT_EQ(list, (QStringList{u"a"_s, u"b"_s}));
    DeleteCommentLines(keepEmpty, false);
    EXPECT_EQ(keepEmpty, (QStringList{u"a"_s, u""_s, u"b"_s, u"  "_s}));

    // Kept lines are rejoined with CR LF, and the last gets one even when the text had none; an
    // empty text stays empty.
    EXPECT_EQ(StripCommentLines(u"a\r\n;x\n  // y\r\n\r\nb", false), u"a\r\n\r\nb\r\n"_s);
    EXPECT_EQ(StripCommentLines(u"a\r\n;x\n  // y\r\n\r\nb\r\n", true), u"a\r\nb\r\n"_s);
    EXPECT_EQ(StripCommentLines(u"", false), u""_s);
}

TEST(TextLines, TextToLinesSplitsOnlyAtCRLF)
{
    struct Case
    {
        const char16_t *text;
        QStringList lines;
    };
    const Case cases[] = {
        {u"", {}},
        {u"a", {u"a"_s}},
        {u"a\r\nb", {u"a"_s, u"b"_s}},
        {u"a\nb\rc", {u"a\nb\rc"_s}},
        {u"a\r\n", {u"a"_s, u""_s}},
    };
    for (const Case &c : cases) {
        // The old entry shows that the list is replaced, down to no lines at all for an empty
        // text.
        QStringList list = {u"old"_s};
        TextToLines(c.text, list);
        EXPECT_EQ(list, c.lines) << QStringView(c.text).toString().toStdString();
    }
}

TEST(TextLines, WrapsAtBreakCharacters)
{
    const TSysCharSet blanks = CharSetOf(u" ");
    const TSysCharSet blankOrDash = CharSetOf(u" -");
    struct Case
    {
        const char16_t *text;
        const TSysCharSet *chars;
        int maxCol;
        const char16_t *expected;
    };
    // The break goes after the break character, which stays on its line: ab-cd-ef at 4 splits
    // after each dash, since ab-cd would already take five columns.
    const Case cases[] = {
        {u"The quick brown fox", &blanks, 10, u"The quick |brown fox"},
        {u"The quick brown fox", &blanks, 100, u"The quick brown fox"},
        {u"aaa    bbb", &blanks, 5, u"aaa   |bbb"},          // blanks after the break go
        {u"abcdefghijk lm", &blanks, 5, u"abcdefghijk |lm"}, // no break point: stays long
        {u"ab-cd-ef", &blankOrDash, 4, u"ab-|cd-|ef"},
        {u"say 'a b c d' end", &blanks, 6, u"say |'a b c d' |end"}, // no break inside quotes
        {u"one|two three", &blanks, 6, u"one|two |three"},          // existing breaks count
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WrapText(c.text, u"|", *c.chars, c.maxCol), QStringView(c.expected).toString())
            << QStringView(c.text).toString().toStdString();
    }
    // Each CR LF line is wrapped by itself: aa bb cc breaks, with the blank after bb standing in
    // the sixth column past the limit, while dd ee fills five exactly.
    EXPECT_EQ(WrapTextLines(u"aa bb cc\r\ndd ee", u"\r\n", blanks, 5), u"aa bb \r\ncc\r\ndd ee"_s);
}

TEST(TextLines, CDataWrappingRoundTrips)
{
    const QString text = u"a]]>b<![CDATA[c"_s;
    const QString wrapped = WrapInCData(text);
    // A closing marker inside the text would end the section early, so both markers are swapped
    // for placeholders, 2 for the closing and 1 for the opening one, and unwrapping swaps them
    // back.
    EXPECT_EQ(wrapped, u"<![CDATA[a!_FaktSichrRyplejz2_!b!_FaktSichrRyplejz1_!c]]>"_s);
    EXPECT_EQ(UnwrapCData(wrapped), text);
    EXPECT_EQ(WrapInCData(u"x<![cdata[y"), u"<![CDATA[x!_FaktSichrRyplejz1_!y]]>"_s);
    EXPECT_EQ(WrapInAsciiCData(u"]]>"), u"<ascii><![CDATA[!_FaktSichrRyplejz2_!]]></ascii>"_s);
    QString r;
    WrapInAsciiCData(u"", r);
    EXPECT_EQ(r, u"<ascii><![CDATA[]]></ascii>"_s);
    // r still holds the earlier result; it is replaced, not appended to.
    WrapInCData(u"q", r);
    EXPECT_EQ(r, u"<![CDATA[q]]>"_s);
    EXPECT_EQ(UnwrapCData(u"<![CDATA[a]]><![CDATA[b]]>"), u"ab"_s);
}
