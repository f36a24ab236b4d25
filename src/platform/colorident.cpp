/*
 * Maps colour names to 32-bit values and back over one fixed table, and turns system colours into
 * plain RGB. Both lookups walk the same table from the top, one matching on the name and the other
 * on the value, and leave their output argument alone when nothing fits. System colours are stored
 * as negative numbers, and ColorToRGB relies on that sign to tell them from RGB values.
 */
#include "colorident.h"

#include <iterator>

namespace {

struct ColorIdent
{
    int32_t value;
    const char16_t *name;
};

// The OR is done unsigned and then cast, so the top byte sets the sign bit: sysColor(15) is
// 0xFF00000F, which is -16777201 as an int32_t.
constexpr int32_t sysColor(int index)
{
    return int32_t(0xFF000000u | uint32_t(index));
}

// Values must stay distinct, because ColorToIdent returns the first entry that matches. System
// index 25 has no name here.
constexpr ColorIdent Idents[] = {
    {0x000000, u"clBlack"},
    {0x000080, u"clMaroon"},
    {0x008000, u"clGreen"},
    {0x008080, u"clOlive"},
    {0x800000, u"clNavy"},
    {0x800080, u"clPurple"},
    {0x808000, u"clTeal"},
    {0x808080, u"clGray"},
    {0xC0C0C0, u"clSilver"},
    {0x0000FF, u"clRed"},
    {0x00FF00, u"clLime"},
    {0x00FFFF, u"clYellow"},
    {0xFF0000, u"clBlue"},
    {0xFF00FF, u"clFuchsia"},
    {0xFFFF00, u"clAqua"},
    {0xFFFFFF, u"clWhite"},
    {0xC0DCC0, u"clMoneyGreen"},
    {0xF0CAA6, u"clSkyBlue"},
    {0xF0FBFF, u"clCream"},
    {0xA4A0A0, u"clMedGray"},
    {sysColor(10), u"clActiveBorder"},
    {sysColor(2), u"clActiveCaption"},
    {sysColor(12), u"clAppWorkSpace"},
    {sysColor(1), u"clBackground"},
    {sysColor(15), u"clBtnFace"},
    {sysColor(20), u"clBtnHighlight"},
    {sysColor(16), u"clBtnShadow"},
    {sysColor(18), u"clBtnText"},
    {sysColor(9), u"clCaptionText"},
    {0x20000000, u"clDefault"},
    {sysColor(27), u"clGradientActiveCaption"},
    {sysColor(28), u"clGradientInactiveCaption"},
    {sysColor(17), u"clGrayText"},
    {sysColor(13), u"clHighlight"},
    {sysColor(14), u"clHighlightText"},
    {sysColor(26), u"clHotLight"},
    {sysColor(11), u"clInactiveBorder"},
    {sysColor(3), u"clInactiveCaption"},
    {sysColor(19), u"clInactiveCaptionText"},
    {sysColor(24), u"clInfoBk"},
    {sysColor(23), u"clInfoText"},
    {sysColor(4), u"clMenu"},
    {sysColor(30), u"clMenuBar"},
    {sysColor(29), u"clMenuHighlight"},
    {sysColor(7), u"clMenuText"},
    {0x1FFFFFFF, u"clNone"},
    {sysColor(0), u"clScrollBar"},
    {sysColor(21), u"cl3DDkShadow"},
    {sysColor(22), u"cl3DLight"},
    {sysColor(5), u"clWindow"},
    {sysColor(6), u"clWindowFrame"},
    {sysColor(8), u"clWindowText"},
};

// RGB values (red in the low byte) of the system colours 0..30; 0 where the index is unused.
constexpr int32_t SystemRGB[31] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
};

} // namespace

bool IdentToColor(QStringView ident, int32_t &color)
{
    for (const ColorIdent &c : Idents) {
        if (ident.compare(QStringView(c.name), Qt::CaseInsensitive) == 0) {
            color = c.value;
            return true;
        }
    }
    return false;
}

bool ColorToIdent(int32_t color, QString &ident)
{
    for (const ColorIdent &c : Idents) {
        if (c.value == color) {
            ident = QStringView(c.name).toString();
            return true;
        }
    }
    return false;
}

int32_t ColorToRGB(int32_t color)
{
    // clNone and clDefault are positive as well, so they come back unchanged.
    if (color >= 0)
        return color;
    // Only the low byte counts: 0xFF00000F gives index 15 and so 0xF0F0F0. An index past 30 gives
    // 0, which is black.
    const int index = color & 0xFF;
    return index < int(std::size(SystemRGB)) ? SystemRGB[index] : 0;
}
