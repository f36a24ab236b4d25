/*
 * Exercises the reading of font and position tags from a text into a font, a point and two
 * alignment numbers. What a tag leaves out or states badly either keeps its old value or is reset,
 * depending on the property. The last test adds defaults, which are shared by later calls and are
 * applied before the tags of the text itself.
 */
#include "framework/formats/fonttags.h"

#include "support/scopedsetting.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The style is rebuilt from the tags in the text, so the italic set beforehand is lost unless the
// text asks for it. Name, size and colour keep their old value when missing or unreadable. TColor
// holds red in the lowest byte, so "#FF0000" becomes 0x0000FF.
TEST(FontTags, FontTagSetsFaceSizeColourAndStyle)
{
    struct Case
    {
        QString text;
        QString name;
        int size;
        TColor color;
        TFontStyles style;
    };
    const Case cases[] = {
        // A size that is no number keeps the old size.
        {uR"(<font face="Courier" size=big><b>x)"_s, u"Courier"_s, 20, 0x123456, fsBold},
        {uR"(<FONT face=Times size=9 color="#FF0000">)"_s, u"Times"_s, 9, 0x0000FF, 0},
        {u"<font color=clLime><i/><u><s>"_s, u"Base"_s, 20, 0x00FF00,
         fsItalic | fsUnderline | fsStrikeOut},
        {u"<font color=nocolour>"_s, u"Base"_s, 20, 0x123456, 0},
    };
    for (const Case &c : cases) {
        TTagFont font;
        font.Name = u"Base"_s;
        font.Size = 20;
        font.Color = 0x123456;
        font.Style = fsItalic;
        EXPECT_TRUE(ApplyFontTag(c.text, &font)) << c.text.toStdString();
        EXPECT_EQ(font.Name, c.name) << c.text.toStdString();
        EXPECT_EQ(font.Size, c.size) << c.text.toStdString();
        EXPECT_EQ(font.Color, c.color) << c.text.toStdString();
        EXPECT_EQ(font.Style, c.style) << c.text.toStdString();
    }
    TTagFont untouched;
    // Without a font tag nothing is applied, not even the bold tag.
    EXPECT_FALSE(ApplyFontTag(u"<b>plain"_s, &untouched));
    EXPECT_EQ(untouched.Style, 0);
    // A null font is allowed when the caller only wants to know whether the tag is there.
    EXPECT_TRUE(ApplyFontTag(u"<font>"_s, nullptr));
}

// A missing or unreadable coordinate becomes 0, but an unknown alignment word leaves the old
// alignment. Centre is 1 and bottom is 2.
TEST(FontTags, PosTagSetsPointAndAlignments)
{
    QPoint pos(5, 5);
    int h = 2, v = 2;
    EXPECT_TRUE(ApplyPosTag(uR"(<pos x=10 y="abc" align=Center valign="bottom">)"_s, pos, h, v));
    EXPECT_EQ(pos, QPoint(10, 0));
    EXPECT_EQ(h, 1);
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(ApplyPosTag(u"<pos align=nowhere>"_s, pos, h, v));
    EXPECT_EQ(pos, QPoint(0, 0));
    EXPECT_EQ(h, 1);
    EXPECT_FALSE(ApplyPosTag(u"<font>"_s, pos, h, v));
}

TEST(FontTags, DefaultsComeFromTheStartUpTag)
{
    // The defaults outlive this test, so the guard gets the function that resets them.
    const ScopedRestore reset(ResetDefaultFontAndPos);
    TTagFont font;
    QPoint pos;
    int h = 0, v = 0;
    ApplyDefaultsAndTags(u"<b>"_s, &font, pos, h, v);
    EXPECT_EQ(font.Name, u"Arial"_s);
    EXPECT_EQ(font.Size, 12);
    EXPECT_EQ(font.Color, 0x00FFFFFF);
    EXPECT_EQ(font.Style, 0);

    SetDefaultFontFromTag(uR"(<font face="Courier New" size=14><i><pos x=3 y=4 align=right>)"_s);
    // Name and position come from the defaults and the size from the tag. The tag also resets the
    // style, so the default italic disappears.
    ApplyDefaultsAndTags(u"<font size=8>"_s, &font, pos, h, v);
    EXPECT_EQ(font.Name, u"Courier New"_s);
    EXPECT_EQ(font.Size, 8);
    EXPECT_EQ(font.Style, 0);
    EXPECT_EQ(pos, QPoint(3, 4));
    EXPECT_EQ(h, 2);
    // With no font tag in the text the default italic remains.
    ApplyDefaultFontAndTag(u"no tag"_s, &font);
    EXPECT_EQ(font.Style, fsItalic);
    EXPECT_EQ(font.toQFont().family(), u"Courier New"_s);
}
