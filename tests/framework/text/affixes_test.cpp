/*
 * Checks matching, cutting, splitting and masking of text at its ends and around separators or
 * marks. Most tests walk a table whose rows hold the input, the option flags and the expected
 * outputs, so a new edge case usually needs only a new row. In the table loops, functions that
 * edit a string in place get a fresh copy of the row's text, because the previous call may already
 * have shortened it. The checks pin down how close relatives differ on empty marks, missing marks
 * and letter case.
 */
#include "framework/text/affixes.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A string of length one holding the NUL character, so it differs from the empty string, which is
// a real replacement that deletes whitespace.
const QString kNoValue = QString(QChar(0));

TEST(Affixes, BeginsAndEnds)
{
    // Case folding here covers letters beyond ASCII, while EndsWithText with its flag set folds
    // ASCII letters only.
    EXPECT_TRUE(BeginsWithText(u"ČAS", u"čas"));
    EXPECT_FALSE(BeginsWithText(u"xčas", u"čas"));
    // An empty affix is judged differently by each function: BeginsWithText and EndsWithA reject
    // it, EndsWithText accepts it.
    EXPECT_FALSE(BeginsWithText(u"abc", u""));
    EXPECT_FALSE(BeginsWithText(u"ab", u"abc"));

    EXPECT_TRUE(BeginsWith(u"abc", u"ab", false));
    EXPECT_FALSE(BeginsWith(u"abc", u"AB", false));
    EXPECT_TRUE(BeginsWith(u"abc", u"AB", true));
    EXPECT_TRUE(BeginsWith(u"Řeka", u"ř", true));

    EXPECT_TRUE(EndsWithText(u"file.TXT", u".txt", true));
    EXPECT_FALSE(EndsWithText(u"file.TXT", u".txt", false));
    EXPECT_FALSE(EndsWithText(u"ŘEKA", u"ka", false));
    EXPECT_FALSE(EndsWithText(u"soČ", u"č", true)); // ASCII letters only
    EXPECT_TRUE(EndsWithText(u"abc", u"", false));
    EXPECT_FALSE(EndsWithText(u"bc", u"abc", true));

    EXPECT_TRUE(EndsWithA("abab", "ab")); // the tail counts, not the first occurrence
    EXPECT_TRUE(EndsWithA("ab", "ab"));
    EXPECT_FALSE(EndsWithA("abc", "ab"));
    EXPECT_FALSE(EndsWithA("abc", ""));
}

TEST(Affixes, HasBeginAndEnd)
{
    // The replacement is applied to whitespace in the text and in the marks before they are
    // compared. With "_", "a\tb c" becomes "a_b_c" and the begin "a b" becomes "a_b", so they
    // match; with kNoValue the tab and the blank stay different. Empty marks match any text.
    struct Case
    {
        QString text, begin, end, replacement;
        bool doTrim, ignoreCase, expected;
    } cases[] = {
        {u"<a>\r\n</a>"_s, u"<a>"_s, u"</a>"_s, u""_s, false, false, true},
        {u"a\tb c"_s, u"a b"_s, u""_s, u"_"_s, false, false, true},    // all whitespace alike
        {u"a\tb c"_s, u"a b"_s, u""_s, kNoValue, false, false, false}, // kept as it is
        {u"  {x} "_s, u"{"_s, u"}"_s, kNoValue, true, false, true},
        {u"  {x} "_s, u"{"_s, u"}"_s, kNoValue, false, false, false},
        {u"Begin x END"_s, u"begin"_s, u"end"_s, kNoValue, false, true, true},
        {u"Begin x END"_s, u"begin"_s, u"end"_s, kNoValue, false, false, false},
        {u"abc"_s, u""_s, u""_s, kNoValue, false, false, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HasBeginAndEnd(c.text, c.begin, c.end, c.replacement, c.doTrim, c.ignoreCase),
                  c.expected)
            << c.text.toStdString();
}

TEST(Affixes, CutAndStripAffixes)
{
    // For "%" the one character serves as prefix or as suffix, so stripping both sides must stop
    // at an empty text once the prefix is gone. For "PreFIX.pre" the affix "PRE" goes from both
    // ends in any ASCII case, which leaves "FIX.".
    struct Case
    {
        QString text, affix;
        bool prefixCut;
        QString afterPrefix;
        bool suffixCut;
        QString afterSuffix, stripped;
    } cases[] = {
        {u"%Date%"_s, u"%"_s, true, u"Date%"_s, true, u"%Date"_s, u"Date"_s},
        {u"%"_s, u"%"_s, true, u""_s, true, u""_s, u""_s},
        {u"%%"_s, u"%"_s, true, u"%"_s, true, u"%"_s, u""_s},
        {u"PreFIX.pre"_s, u"PRE"_s, true, u"FIX.pre"_s, true, u"PreFIX."_s, u"FIX."_s},
        {u"Čaj"_s, u"č"_s, false, u"Čaj"_s, false, u"Čaj"_s, u"Čaj"_s}, // ASCII letters only
        {u"ab"_s, u"abc"_s, false, u"ab"_s, false, u"ab"_s, u"ab"_s},
        {u"ab"_s, u""_s, false, u"ab"_s, false, u"ab"_s, u"ab"_s},
        {u""_s, u"a"_s, false, u""_s, false, u""_s, u""_s},
    };
    for (const Case &c : cases) {
        QString t = c.text;
        EXPECT_EQ(CutPrefixText(t, c.affix), c.prefixCut) << c.text.toStdString();
        EXPECT_EQ(t, c.afterPrefix);
        EXPECT_EQ(StripPrefixText(c.text, c.affix), c.afterPrefix);
        // The prefix cut above changed t, so the suffix cut must start again from the full text.
        t = c.text;
        EXPECT_EQ(CutSuffixText(t, c.affix), c.suffixCut) << c.text.toStdString();
        EXPECT_EQ(t, c.afterSuffix);
        EXPECT_EQ(StripSuffixText(c.text, c.affix), c.afterSuffix);
        EXPECT_EQ(StripAffixText(c.text, c.affix), c.stripped) << c.text.toStdString();
        QString result;
        StripAffixText(c.text, c.affix, result);
        EXPECT_EQ(result, c.stripped);
        t = c.text;
        StripAffixInPlace(t, c.affix);
        EXPECT_EQ(t, c.stripped);
    }

    QByteArray bytes = "name.TXT";
    // CutSuffixA minds case, and a failed cut leaves the bytes alone; otherwise the next call
    // could not find ".TXT".
    EXPECT_FALSE(CutSuffixA(bytes, ".txt"));
    EXPECT_TRUE(CutSuffixA(bytes, ".TXT"));
    EXPECT_EQ(bytes, QByteArray("name"));
}

TEST(Affixes, SplitAtSeparator)
{
    // For "a=b=c", mode 0 splits at the first separator and mode 1 at the last, while mode 2
    // refuses the text because it has two. Without a split the whole text goes to left, still
    // trimmed if asked, and right becomes empty. An empty separator gives no split.
    struct Case
    {
        QString text, sep;
        int mode;
        bool doTrim, split;
        QString left, right;
    } cases[] = {
        {u"a=b=c"_s, u"="_s, 0, false, true, u"a"_s, u"b=c"_s},
        {u"a=b=c"_s, u"="_s, 1, false, true, u"a=b"_s, u"c"_s},
        {u"a=b=c"_s, u"="_s, 2, false, false, u"a=b=c"_s, u""_s},
        {u" a := b "_s, u":="_s, 0, true, true, u"a"_s, u"b"_s},
        {u" a := b "_s, u":="_s, 0, false, true, u" a "_s, u" b "_s},
        {u" abc "_s, u"="_s, 0, true, false, u"abc"_s, u""_s},
        {u"abc"_s, u""_s, 0, false, false, u"abc"_s, u""_s},
    };
    for (const Case &c : cases) {
        // The old contents show that both outputs are overwritten even when nothing is split.
        QString left = u"old"_s, right = u"old"_s;
        EXPECT_EQ(SplitAtSepEx(c.text, left, right, c.doTrim, c.mode, c.sep), c.split)
            << c.text.toStdString() << " mode " << c.mode;
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
        // SplitAtFirstSep takes no mode, so it can be compared only with the rows for mode 0.
        if (c.mode == 0) {
            EXPECT_EQ(SplitAtFirstSep(c.text, left, right, c.doTrim, c.sep), c.split);
            EXPECT_EQ(left, c.left);
        }
    }
    QString left, right;
    EXPECT_TRUE(SplitAtFirst(u"k=v=w", left, right, u"="));
    EXPECT_EQ(left, u"k"_s);
    EXPECT_EQ(right, u"v=w"_s);
    // The text may be one of the outputs.
    QString text = u"x=y"_s;
    // The string being read also receives the head, so the tail "y" must be located before "x"
    // overwrites the input.
    SplitAtFirst(text, text, right, u"=");
    EXPECT_EQ(text, u"x"_s);
    EXPECT_EQ(right, u"y"_s);
}

TEST(Affixes, CutFirstItem)
{
    // Without a separator the whole text is the item and nothing remains, unless noCutIfMissing is
    // set: then the result is empty and the text stays. An empty result alone does not mean a
    // missing separator, since ";b" also starts with an empty item. With keepSep the separator
    // stays in front of the rest.
    struct Case
    {
        QString text;
        bool noCutIfMissing, keepSep;
        QString item, rest;
    } cases[] = {
        {u"a;b;c"_s, false, false, u"a"_s, u"b;c"_s}, {u"a;b;c"_s, false, true, u"a"_s, u";b;c"_s},
        {u";b"_s, false, false, u""_s, u"b"_s},       {u"abc"_s, false, false, u"abc"_s, u""_s},
        {u"abc"_s, true, false, u""_s, u"abc"_s},     {u""_s, false, false, u""_s, u""_s},
    };
    for (const Case &c : cases) {
        QString t = c.text;
        EXPECT_EQ(CutFirstItem(t, u";", c.noCutIfMissing, c.keepSep), c.item)
            << c.text.toStdString();
        EXPECT_EQ(t, c.rest);
    }
    QString t = u"abc"_s;
    // An empty separator cuts nothing, whereas a missing ";" in the first "abc" row hands over the
    // whole text.
    EXPECT_EQ(CutFirstItem(t, u""), u""_s);
    EXPECT_EQ(t, u"abc"_s);
}

TEST(Affixes, CutAtLast)
{
    // The flag fromStart chooses which side of the last separator is returned; the other side
    // stays in the text. With keepSep the separator stays in the text too, never in the result:
    // "a/b/c" leaves "/c" when the head is taken and "a/b/" when the tail is.
    struct Case
    {
        bool fromStart, keepSep, noCutIfMissing;
        QString text, result, rest;
    } cases[] = {
        {true, false, false, u"a/b/c"_s, u"a/b"_s, u"c"_s},
        {true, true, false, u"a/b/c"_s, u"a/b"_s, u"/c"_s},
        {false, false, false, u"a/b/c"_s, u"c"_s, u"a/b"_s},
        {false, true, false, u"a/b/c"_s, u"c"_s, u"a/b/"_s},
        {true, false, false, u"abc"_s, u"abc"_s, u""_s},
        {false, false, true, u"abc"_s, u""_s, u"abc"_s},
    };
    for (const Case &c : cases) {
        QString t = c.text;
        EXPECT_EQ(CutAtLast(c.fromStart, t, u"/", c.noCutIfMissing, c.keepSep), c.result)
            << c.text.toStdString() << " " << c.fromStart << c.keepSep;
        EXPECT_EQ(t, c.rest);
    }
    QString t = u"dir/sub/file"_s;
    EXPECT_EQ(CutHeadAtLast(t, u"/"), u"dir/sub"_s);
    EXPECT_EQ(t, u"file"_s);
}

TEST(Affixes, SplitAtLastAndQualifiers)
{
    QString head, tail;
    SplitAtLast(u"C:\\dir\\file.txt", u"\\", head, tail);
    EXPECT_EQ(head, u"C:\\dir"_s);
    EXPECT_EQ(tail, u"file.txt"_s);
    // Without a separator everything counts as tail, and the head left over from the call above
    // must be cleared.
    SplitAtLast(u"file.txt", u"\\", head, tail);
    EXPECT_EQ(head, u""_s);
    EXPECT_EQ(tail, u"file.txt"_s);
    EXPECT_EQ(TailAfterLast(u"a.b.c", u"."), u"c"_s);
    EXPECT_EQ(TailAfterLast(u"abc", u"."), u"abc"_s);

    // Only the part before the first separator is the qualifier, so "a.b.c" becomes "x.b.c". A
    // name without one gets the new qualifier in front, an empty qualifier removes the old one
    // with its dot, and an empty name stays empty.
    struct Case
    {
        QString name, qualifier, expected;
    } cases[] = {
        {u"old.name"_s, u"new"_s, u"new.name"_s},
        {u"a.b.c"_s, u"x"_s, u"x.b.c"_s},
        {u"name"_s, u"new"_s, u"new.name"_s},
        {u"old.name"_s, u""_s, u"name"_s},
        {u"name"_s, u""_s, u"name"_s},
        {u""_s, u"new"_s, u""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReplaceQualifier(c.name, c.qualifier, u"."), c.expected) << c.name.toStdString();
    EXPECT_EQ(ReplaceQualifier(u"a.b", u"x", u""), u"a.b"_s);
}

TEST(Affixes, TextBetweenMarks)
{
    // With endAfterStart the first end mark behind the start counts, otherwise the last one in the
    // text: "f(a(b)c)d" gives "a(b" or "a(b)c". An empty start mark stands for the beginning of
    // the text and an empty end mark for its end. If a mark is missing or the end lies before the
    // start, the result is empty.
    struct Case
    {
        QString text, start, end;
        bool include, endAfterStart;
        QString expected;
    } cases[] = {
        {u"key=[12]x"_s, u"["_s, u"]"_s, false, true, u"12"_s},
        {u"key=[12]x"_s, u"["_s, u"]"_s, true, true, u"[12]"_s},
        {u"a]b[c]d"_s, u"["_s, u"]"_s, false, false, u"c"_s},
        {u"a]b[c"_s, u"["_s, u"]"_s, false, false, u""_s}, // last end before the start
        {u"f(a(b)c)d"_s, u"("_s, u")"_s, false, false, u"a(b)c"_s},
        {u"f(a(b)c)d"_s, u"("_s, u")"_s, false, true, u"a(b"_s},
        {u"'abc' x"_s, u"'"_s, u"'"_s, true, true, u"'abc'"_s}, // the end is not the start
        {u"abc]x"_s, u""_s, u"]"_s, false, true, u"abc"_s},
        {u"ab[cd"_s, u"["_s, u""_s, true, true, u"[cd"_s},
        {u"abc"_s, u"["_s, u"]"_s, false, true, u""_s},
        {u"a[bc"_s, u"["_s, u"]"_s, false, true, u""_s},
        {u"<<x>>"_s, u"<<"_s, u">>"_s, false, true, u"x"_s},
        {u""_s, u""_s, u""_s, false, true, u""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextBetween(c.text, c.start, c.end, c.include, c.endAfterStart), c.expected)
            << c.text.toStdString() << " " << c.include << c.endAfterStart;
    EXPECT_EQ(TextBetweenNext(u"key=[12]x[3]", u"[", u"]"), u"12"_s);
    // The span runs from the first "[" to the last "]", so the "]x[" in between is part of it.
    EXPECT_EQ(TextBetweenLast(u"key=[12]x[3]", u"[", u"]", true), u"[12]x[3]"_s);
}

TEST(Affixes, CopyMarkedText)
{
    EXPECT_EQ(CopyMarkedText(u"text <b>bold</b>", u"<", u">"), u"<b>"_s);
    EXPECT_EQ(CopyMarkedText(u"x {{a}} {{b}}", u"{{", u"}}"), u"{{a}}"_s);
    // The ">" ahead of the "<" cannot close the mark, so nothing is copied.
    EXPECT_EQ(CopyMarkedText(u"x > <a", u"<", u">"), u""_s);
    EXPECT_EQ(CopyMarkedText(u"no marks", u"<", u">"), u""_s);
    EXPECT_EQ(CopyMarkedText(u"'a' 'b'", u"'", u"'"), u"'a'"_s);
}

TEST(Affixes, SplitByMarkers)
{
    // The middle runs from the first start mark to the last end mark. The marks stay in the middle
    // with inner, go to the neighbours with outer, and are dropped when neither is set. If the end
    // mark is missing, the middle takes the whole rest; if the start mark is missing, everything
    // goes to before and even an existing ">" is reported as not found.
    struct Case
    {
        QString text;
        bool inner, outer, doTrim;
        QString before, middle, after;
        bool startFound, endFound;
    } cases[] = {
        {u"a<x>b</x>c"_s, false, false, false, u"a"_s, u"x>b</x"_s, u"c"_s, true, true},
        {u"a<x>b<y>c"_s, false, false, false, u"a"_s, u"x>b<y"_s, u"c"_s, true, true},
        {u"a<b>c"_s, true, false, false, u"a"_s, u"<b>"_s, u"c"_s, true, true},
        {u"a<b>c"_s, false, true, false, u"a<"_s, u"b"_s, u">c"_s, true, true},
        {u" a < b > c "_s, false, false, true, u"a"_s, u"b"_s, u"c"_s, true, true},
        {u"a<bc"_s, false, false, false, u"a"_s, u"bc"_s, u""_s, true, false},
        {u"a>b"_s, false, false, false, u"a>b"_s, u""_s, u""_s, false, false},
        {u""_s, false, false, false, u""_s, u""_s, u""_s, false, false},
    };
    for (const Case &c : cases) {
        QString before, middle, after;
        bool startFound = false, endFound = false;
        SplitByMarkersEx(c.text, before, middle, after, u"<", u">", c.inner, c.outer, c.doTrim,
                         startFound, endFound);
        EXPECT_EQ(before, c.before) << c.text.toStdString();
        EXPECT_EQ(middle, c.middle) << c.text.toStdString();
        EXPECT_EQ(after, c.after) << c.text.toStdString();
        EXPECT_EQ(startFound, c.startFound) << c.text.toStdString();
        EXPECT_EQ(endFound, c.endFound) << c.text.toStdString();
    }
    // The start mark itself is never taken for the end mark.
    QString before, middle, after;
    SplitByMarkers(u"x'abc", before, middle, after, u"'", u"'", true, false, false);
    EXPECT_EQ(middle, u"'abc"_s);
    EXPECT_EQ(after, u""_s);
}

TEST(Affixes, StripEnclosing)
{
    // Bit 0 repeats the removal and bit 1 turns trimming off. With flags 1, "((a) )" loses its
    // outer pair, the blank is trimmed from "(a) ", and the next pass leaves "a". In "(a)(b)" the
    // first bracket closes before the end, so the outer two are no pair and must stay.
    struct Case
    {
        QString text;
        int flags;
        QString expected;
    } cases[] = {
        {u"((a) )"_s, 1, u"a"_s},        {u"(a)(b)"_s, 1, u"(a)(b)"_s},
        {u" ((a)) "_s, 0, u"(a)"_s},     // one pair only without bit 0
        {u" ( a ) "_s, 2, u" ( a ) "_s}, // no trimming: the blanks stand outside
        {u"( a )"_s, 3, u" a "_s},       {u"()"_s, 1, u""_s},
        {u"(a"_s, 1, u"(a"_s},           {u"f(a)"_s, 1, u"f(a)"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StripEnclosing(c.text, u"(", u")", c.flags), c.expected)
            << c.text.toStdString() << " " << c.flags;
    EXPECT_EQ(StripParentheses(u" ((x + y) ) "), u"x + y"_s);
    EXPECT_EQ(StripEnclosing(u"[[x]]", u"[[", u"]]", 1), u"x"_s);
}

TEST(Affixes, MaskQuotedParts)
{
    // A quoted part is replaced together with its quotes, but a doubled quote becomes one literal
    // quote. An unterminated quote drops the rest of the text without inserting the replacement.
    // Quotes may be longer than one character, as the last row shows.
    struct Case
    {
        QString text, quote, replacement, expected;
    } cases[] = {
        {u"say 'x' and ''"_s, u"'"_s, u"?"_s, u"say ? and '"_s},
        {u"a %X% b %% c"_s, u"%"_s, u""_s, u"a  b % c"_s},
        {u"a 'unterminated"_s, u"'"_s, u"?"_s, u"a "_s},
        {u"no quotes"_s, u"'"_s, u"?"_s, u"no quotes"_s},
        {u"x\"\"y\"\"z"_s, u"\"\""_s, u"Q"_s, u"xQz"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MaskQuotedParts(c.text, c.quote, c.replacement), c.expected)
            << c.text.toStdString();
}

TEST(Affixes, EmptyItems)
{
    // With skipSep the separator after an empty item is swallowed too, so ",a" becomes "-a"
    // instead of "-,a". An item of blanks counts as empty, but blanks around other text are kept.
    // An empty list is one empty item.
    struct Case
    {
        QString list, replacement;
        bool skipSep;
        QString expected;
    } cases[] = {
        {u"a,,b,"_s, u""_s, true, u"a,b,"_s}, // the trailing separator stays
        {u"a,,b,"_s, u"-"_s, false, u"a,-,b,-"_s},
        {u"a, ,b"_s, u"-"_s, false, u"a,-,b"_s},
        {u" a ,b"_s, u"-"_s, false, u" a ,b"_s},
        {u",a"_s, u"-"_s, true, u"-a"_s},
        {u""_s, u"-"_s, false, u"-"_s},
    };
    for (const Case &c : cases) {
        QString list = c.list;
        ReplaceEmptyItems(list, c.replacement, c.skipSep, u",");
        EXPECT_EQ(list, c.expected) << c.list.toStdString();
    }
    QString list = u"a,,b,"_s;
    RemoveEmptyItems(list, u",");
    EXPECT_EQ(list, u"a,b,"_s);
}

TEST(Affixes, Macros)
{
    EXPECT_EQ(ReplaceMacro(u"%date% and %DATE%"_s, u"Date", u"1.1."), u"1.1. and 1.1."_s);
    EXPECT_EQ(ReplaceMacro(u"%dates%"_s, u"date", u"x"), u"%dates%"_s);
    // An empty name would make "%%" look like a macro, so nothing is replaced.
    EXPECT_EQ(ReplaceMacro(u"50%%"_s, u"", u"x"), u"50%%"_s);

    QString text = u"%A%-%b%-%a%"_s;
    ReplaceMacroInPlace(text, u"a", u"1");
    EXPECT_EQ(text, u"1-%b%-1"_s);

    // In list order: a value may bring in a macro that a later line replaces.
    text = u"%first%/%user%"_s;
    // The text goes from "%first%/%user%" to "%second%/%user%", then "2/%user%", then "2/a=b".
    // With the second line ahead of the first, "%second%" would remain. A line without "=" is
    // skipped, and only the first "=" ends the name.
    ReplaceMacrosFromList(text, {u"first=%second%"_s, u"no line"_s, u"second=2"_s, u"user=a=b"_s});
    EXPECT_EQ(text, u"2/a=b"_s);
}

TEST(Affixes, ApplyLastTextMacro)
{
    // A text that uses the macro is shown but not remembered. If last became "Loading (2/3)", the
    // next such message would add its counter behind the old one.
    QString last = u"Loading"_s, shown;
    ApplyLastTextMacro(u"%LastText% (2/3)", last, shown);
    EXPECT_EQ(shown, u"Loading (2/3)"_s);
    EXPECT_EQ(last, u"Loading"_s);
    ApplyLastTextMacro(u"Saving", last, shown);
    EXPECT_EQ(shown, u"Saving"_s);
    EXPECT_EQ(last, u"Saving"_s);
}

} // namespace
