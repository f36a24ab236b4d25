/*
 * Tests text functions that find, cut out, replace or remove HTML and XML tags, read attributes
 * from them, and build rows from name and value pairs. They work on plain strings, so unclosed or
 * odd markup is ordinary input with a defined result. Results mostly come back through reference
 * arguments. Several tests put "stale" into these first, to show that they are cleared when
 * nothing is found.
 */
#include "framework/formats/htmltext.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Line break tags become the given text and other closed tags vanish, while an empty "<>" stays.
// "<brx>" and "<br  />" with two blanks are removed without counting as breaks. A null break text
// joins the parts, so "a<br>b" gives "ab".
TEST(HtmlText, HTMLTagsToText)
{
    struct Case
    {
        QString html;
        QString br;
        QString text;
    };
    const Case cases[] = {
        {u"a<br>b<BR/>c<br />d</br>e< br >f"_s, u"\n"_s, u"a\nb\nc\nd\ne\nf"_s},
        {u"<p class=\"x\">x</p><>y"_s, u"\n"_s, u"x<>y"_s},
        {u"a<br>b"_s, QString(), u"ab"_s},
        {u"<brx>1<b r>2<br  />3"_s, u"|"_s, u"123"_s},
        {u"a < b"_s, u"\n"_s, u"a < b"_s},  // never closed
        {u"x<a<b>y"_s, u"\n"_s, u"x<ay"_s}, // a second "<" restarts the tag
        {u"1 > 0"_s, u"\n"_s, u"1 > 0"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HTMLTagsToText(c.html, c.br), c.text) << c.html.toStdString();
}

// The search goes on behind the inserted text, so a replacement that contains the element itself
// does not run for ever. An element without an end tag is left alone, and "xy" does not match "x".
TEST(HtmlText, ReplaceXMLElement)
{
    struct Case
    {
        QString text;
        QString replacement;
        QString out;
    };
    const Case cases[] = {
        {u"a<x>1</x>b<X k=\"2\"/>c<x>3</X>"_s, u"R"_s, u"aRbRcR"_s},
        {u"<x>1</x>"_s, u"<x>2</x>"_s, u"<x>2</x>"_s}, // would loop if replaced again
        {u"<x>1</x><x/>"_s, u"<x/>"_s, u"<x/><x/>"_s},
        {u"a<x>open"_s, u"R"_s, u"a<x>open"_s},
        {u"<xy>1</xy>"_s, u"R"_s, u"<xy>1</xy>"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReplaceXMLElement(c.text, u"x", c.replacement), c.out) << c.text.toStdString();
}

// The result only tells whether the tag closes itself. It is false both for a normal element and
// for none at all, so callers have to look at the returned text to tell these apart.
TEST(HtmlText, GetTagElement)
{
    struct Case
    {
        QString text;
        bool headOnly;
        QString out;
        bool selfClosing;
    };
    const Case cases[] = {
        {u"a<t k=\"1\">in</T>b"_s, false, u"<t k=\"1\">in</T>"_s, false},
        {u"a<t k=\"1\">in</T>b"_s, true, u"<t k=\"1\">"_s, false},
        {u"<T k=\"1\"/><t>x</t>"_s, false, u"<T k=\"1\"/>"_s, true},
        {u"<t/>"_s, true, u"<t/>"_s, true},
        {u"<t>open"_s, false, QString(), false},
        {u"<tx>1</tx><t>y</t>"_s, false, u"<t>y</t>"_s, false},
        {u"none"_s, false, QString(), false},
    };
    for (const Case &c : cases) {
        QString out = u"stale"_s;
        EXPECT_EQ(GetTagElement(c.text, u"t", out, c.headOnly), c.selfClosing)
            << c.text.toStdString();
        EXPECT_EQ(out, c.out) << c.text.toStdString();
    }
}

// A self-closing tag of the same name gives an empty result even when an earlier element holds
// text, as in "<p>x</p><p />".
TEST(HtmlText, GetTagInnerText)
{
    struct Case
    {
        QString text;
        QString out;
    };
    const Case cases[] = {
        {u"<P a=\"1\">Ab<b>x</b></p>"_s, u"Ab<b>x</b>"_s},
        {u"<p>x</p><p />"_s, QString()},
        {u"<p>x</p><P/>"_s, QString()},
        {u"<p>x"_s, QString()},
        // a letter whose full lower case is longer must not shift the positions
        {u"\u0130\u0130<p>x</p>"_s, u"x"_s},
    };
    for (const Case &c : cases) {
        QString out = u"stale"_s;
        GetTagInnerText(c.text, u"p", out);
        EXPECT_EQ(out, c.out) << c.text.toStdString();
    }
}

// Positions count from 1, and 0 means not found. TagPos respects case, so "<A>" does not match
// "a". The name length includes the opening bracket: "<br>" gives 3 and "<a.b c>" gives 4. One dot
// is allowed in a name, but two dots, a leading digit or a missing ">" give 0.
TEST(HtmlText, TagPositionsAndNames)
{
    EXPECT_EQ(TagPos(u"<a>", u"a"), 1);
    EXPECT_EQ(TagPos(u"x<a b=\"1\">", u"a"), 2);
    EXPECT_EQ(TagPos(u"<A>", u"a"), 0);
    EXPECT_EQ(TagPos(u"<ab>", u"a"), 0);

    EXPECT_EQ(FirstTagText(u"x<b>y</b>"), u"<b>"_s);
    EXPECT_EQ(FirstTagText(u"a > b < c"), QString());
    EXPECT_TRUE(ContainsTag(u"mail <p>body</p>"));
    EXPECT_TRUE(ContainsTag(u"<>"));
    EXPECT_FALSE(ContainsTag(u"1 < 2"));

    struct Case
    {
        QString text;
        qsizetype len;
    };
    const Case cases[] = {{u"<br>"_s, 3},    {u"<abc/>"_s, 4}, {u"<a.b c>"_s, 4},
                          {u"<a.b.c>"_s, 0}, {u"</b>"_s, 0},   {u"<1a>"_s, 0},
                          {u"x<b>"_s, 0},    {u"<b"_s, 0},     {u"<_x-y>"_s, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(TagNameLength(c.text), c.len) << c.text.toStdString();
}

// The first argument is both input and output: it goes in as the whole text and keeps what follows
// the tag. Without a tag everything moves to the part before it and the rest becomes empty. An
// empty "<>" is passed over, and in "a<x<b>c" the tag starts at the second bracket.
TEST(HtmlText, SplitAtFirstTag)
{
    struct Case
    {
        QString in;
        QString before, tag, rest;
    };
    const Case cases[] = {
        {u"ab<b>cd<i>"_s, u"ab"_s, u"<b>"_s, u"cd<i>"_s},
        {u"a<>b<i>c"_s, u"a<>b"_s, u"<i>"_s, u"c"_s},
        {u"a<x<b>c"_s, u"a<x"_s, u"<b>"_s, u"c"_s},
        {u"no tag >"_s, u"no tag >"_s, QString(), QString()},
        {u"a<b"_s, u"a<b"_s, QString(), QString()},
    };
    for (const Case &c : cases) {
        QString rest = c.in, tag = u"stale"_s, before = u"stale"_s;
        SplitAtFirstTag(rest, tag, before);
        EXPECT_EQ(before, c.before) << c.in.toStdString();
        EXPECT_EQ(tag, c.tag) << c.in.toStdString();
        EXPECT_EQ(rest, c.rest) << c.in.toStdString();
    }
}

TEST(HtmlText, TagAttributes)
{
    // Doubled quotes inside a quoted value stand for one quote. The second img tag holds the alt
    // attribute, but only the first tag of that name is searched, so alt is not found.
    const QString html = u"<p>x</p><IMG src=\"a \"\"b\"\"\" w=10 h=20/><img alt=\"open>"_s;
    struct Case
    {
        QString attr;
        bool found;
        QString value;
    };
    const Case cases[] = {
        {u"SRC"_s, true, u"a \"b\""_s}, {u"w"_s, true, u"10"_s},
        {u"h"_s, true, u"20"_s}, // unquoted: stops at "/"
        {u"alt"_s, false, QString()},   {u"rc"_s, false, QString()},
    };
    for (const Case &c : cases) {
        QString out;
        EXPECT_EQ(GetTagAttr(html, u"img", c.attr, out), c.found) << c.attr.toStdString();
        EXPECT_EQ(out, c.value) << c.attr.toStdString();
    }
    QString out;
    // An unterminated value still counts as found, but its text is empty.
    EXPECT_TRUE(GetTagAttr(u"<img alt=\"open>", u"img", u"alt", out));
    EXPECT_EQ(out, QString()); // unterminated value
    EXPECT_TRUE(GetTagAttr(u"<td align=right valign=top>", u"td", u"align", out));
    EXPECT_EQ(out, u"right"_s);

    GetTagAttrDef(html, u"img", u"missing", out, u"d");
    EXPECT_EQ(out, u"d"_s);
    // A missing tag leads to the default just as a missing attribute does.
    GetTagAttrDef(html, u"table", u"w", out, u"d");
    EXPECT_EQ(out, u"d"_s);
    GetTagAttrDef(html, u"img", u"w", out, u"d");
    EXPECT_EQ(out, u"10"_s);
}

// These functions search the text without a tag name. The attribute name ignores case, needs a
// blank before it and a closed quoted value behind it.
TEST(HtmlText, AttributesInAText)
{
    const QString text = u"<font Color=\"red\" size=\"2\">x</font>"_s;
    QString out;
    EXPECT_TRUE(GetAttrInText(text, u"COLOR", out));
    EXPECT_EQ(out, u"red"_s);
    EXPECT_FALSE(GetAttrInText(u"color=\"red\"", u"color", out)); // needs a blank before
    EXPECT_FALSE(GetAttrInText(u" a=\"open", u"a", out));
    GetAttrInTextDef(text, u"face", u"Arial", out);
    EXPECT_EQ(out, u"Arial"_s);
    GetFirstTagAttrDef(u"x <b size=\"1\"> <i size=\"2\">", u"size", u"0", out);
    EXPECT_EQ(out, u"1"_s);
    // Only the first tag is looked at, so the size on the second one does not count.
    GetFirstTagAttrDef(u"<i> <b size=\"1\">", u"size", u"0", out);
    EXPECT_EQ(out, u"0"_s);
}

// A placeholder inside a name is data and is not replaced, so "b%value%" stays as it is in the
// row. A null list gives an empty text, without even the table tags.
TEST(HtmlText, NameValueRows)
{
    TStringList list;
    list.Add(u"a=1"_s);
    list.Add(u"b%value%=x<y"_s);
    EXPECT_EQ(NameValueRows(&list, u"table", u"tr", u"<td>%name%</td><td>%VALUE%</td>", true, u"\n",
                            true),
              u"\n<table><tr><td>a</td><td>1</td></tr>\n"
              u"<tr><td>b%value%</td><td>x&#60;y</td></tr>\n</table>\n"_s);
    EXPECT_EQ(NameValueRows(&list, {}, {}, u"%NAME%:%VALUE%", false, u";", false),
              u"a:1;b%value%:x<y;"_s);
    EXPECT_EQ(NameValueRows(nullptr, u"table", u"tr", u"%NAME%", false, u"\n", true), QString());
}

TEST(HtmlText, AlignFromWords)
{
    struct Case
    {
        QString h, v;
        int hAlign, vAlign;
    };
    const Case cases[] = {
        {u"CENTER"_s, u"BOTTOM"_s, 1, 2}, {u"right"_s, u"Middle"_s, 2, 1},
        {u"left"_s, u"top"_s, 0, 0},      {u"justify"_s, QString(), 7, 8},
        {u" left"_s, u"top "_s, 7, 8},
    };
    for (const Case &c : cases) {
        int h = -1, v = -1;
        // The defaults stand in an unusual order: 8 is for the vertical alignment and 7 for the
        // horizontal one. Words match without regard to case but are not trimmed, so " left" falls
        // back to 7.
        AlignFromWords(c.h, c.v, h, 8, 7, v);
        EXPECT_EQ(h, c.hAlign) << c.h.toStdString();
        EXPECT_EQ(v, c.vAlign) << c.v.toStdString();
    }
}

} // namespace
