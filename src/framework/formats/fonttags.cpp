/*
 * Reads font and position settings from simple tags in a text and lays them over process-wide
 * defaults. The ApplyDefault functions start from a copy of those defaults taken under a lock, so
 * a text without tags simply receives them. Setting new defaults runs the same path and stores the
 * outcome, so settings that the tags do not touch carry over from call to call until a reset.
 */
#include "framework/formats/fonttags.h"

#include "framework/base/localestartup.h"
#include "framework/formats/htmltext.h"
#include "platform/rtlstrings.h"

#include <QMutex>

using namespace Qt::StringLiterals;

namespace {

// The member initialisers are the reset state: ResetDefaultFontAndPos assigns a fresh object.
struct Defaults
{
    TTagFont font;
    QPoint pos;
    int hAlign = 0;
    int vAlign = 0;
};

// Held for every access to gDefaults. It is not recursive, so code holding it must not call
// currentDefaults.
QMutex gDefaultsMutex;
Defaults gDefaults;

Defaults currentDefaults()
{
    QMutexLocker lock(&gDefaultsMutex);
    return gDefaults;
}

bool holdsTag(QStringView Text, QStringView tag)
{
    return Text.contains(tag, Qt::CaseInsensitive);
}

// The attribute of the first tag; an empty value counts as not given.
QString attribute(QStringView Text, QStringView tag, QStringView name)
{
    QString value;
    GetTagAttrDef(Text, tag, name, value, {});
    return value;
}

// The closing ">" or "/>" is part of the search, so that "b" does not match "<br>" and "s" does
// not match "<span>".
bool hasStyleTag(QStringView Text, QStringView letter)
{
    const QString tag = u"<"_s + letter.toString();
    return holdsTag(Text, tag + u">"_s) || holdsTag(Text, tag + u"/>"_s);
}

} // namespace

QFont TTagFont::toQFont() const
{
    QFont font(Name);
    // QFont needs a positive point size, so zero or less becomes 12.
    font.setPointSize(Size > 0 ? Size : 12);
    font.setBold(Style & fsBold);
    font.setItalic(Style & fsItalic);
    font.setUnderline(Style & fsUnderline);
    font.setStrikeOut(Style & fsStrikeOut);
    return font;
}

bool ApplyFontTag(QStringView Text, TTagFont *Font)
{
    if (!holdsTag(Text, u"<font"))
        return false;
    if (!Font)
        return true;
    const QString face = attribute(Text, u"font", u"face");
    if (!face.isEmpty())
        Font->Name = face;
    int32_t size = 0;
    if (TryStrToInt(attribute(Text, u"font", u"size"), size))
        Font->Size = size;
    TColor color = 0;
    const QString colorText = attribute(Text, u"font", u"color");
    if (!colorText.isEmpty() && TryTextToColor(colorText, color, Font->Color))
        Font->Color = color;
    // The style is not inherited: a font tag without style tags clears a bold default. A lone
    // "<b>" without a font tag changes nothing, because the function has already returned.
    Font->Style = 0;
    if (hasStyleTag(Text, u"b"))
        Font->Style |= fsBold;
    if (hasStyleTag(Text, u"i"))
        Font->Style |= fsItalic;
    if (hasStyleTag(Text, u"u"))
        Font->Style |= fsUnderline;
    if (hasStyleTag(Text, u"s"))
        Font->Style |= fsStrikeOut;
    return true;
}

bool ApplyPosTag(QStringView Text, QPoint &Pos, int &HAlign, int &VAlign)
{
    if (!holdsTag(Text, u"<pos"))
        return false;
    // A missing coordinate becomes 0 and does not keep the incoming one: with Pos (10, 20), a pos
    // tag giving only y="5" yields (0, 5).
    int32_t x = 0, y = 0;
    if (!TryStrToInt(attribute(Text, u"pos", u"x"), x))
        x = 0;
    if (!TryStrToInt(attribute(Text, u"pos", u"y"), y))
        y = 0;
    Pos = QPoint(x, y);
    // The current alignments double as defaults, so a missing or unknown word keeps them. They are
    // passed by value, the vertical default ahead of the horizontal one.
    AlignFromWords(attribute(Text, u"pos", u"align"), attribute(Text, u"pos", u"valign"), HAlign,
                   VAlign, HAlign, VAlign);
    return true;
}

void ApplyDefaultFontAndTag(QStringView Text, TTagFont *Font)
{
    if (!Font)
        return;
    *Font = currentDefaults().font;
    ApplyFontTag(Text, Font);
}

void ApplyDefaultPosAndTag(QStringView Text, QPoint &Pos, int &HAlign, int &VAlign)
{
    const Defaults d = currentDefaults();
    Pos = d.pos;
    HAlign = d.hAlign;
    VAlign = d.vAlign;
    ApplyPosTag(Text, Pos, HAlign, VAlign);
}

void ApplyDefaultsAndTags(QStringView Text, TTagFont *Font, QPoint &Pos, int &HAlign, int &VAlign)
{
    ApplyDefaultFontAndTag(Text, Font);
    ApplyDefaultPosAndTag(Text, Pos, HAlign, VAlign);
}

void SetDefaultFontFromTag(QStringView FontTag)
{
    TTagFont font;
    font.Charset = DefaultFontCharset();
    QPoint pos;
    int hAlign = 0, vAlign = 0;
    ApplyDefaultsAndTags(FontTag, &font, pos, hAlign, vAlign);
    // Locked only now, since ApplyDefaultsAndTags takes the same mutex through currentDefaults and
    // would deadlock under it.
    QMutexLocker lock(&gDefaultsMutex);
    gDefaults.font.Name = font.Name;
    gDefaults.font.Size = font.Size;
    gDefaults.font.Color = font.Color;
    gDefaults.font.Style = font.Style;
    gDefaults.pos = pos;
    gDefaults.hAlign = hAlign;
    gDefaults.vAlign = vAlign;
}

void ResetDefaultFontAndPos()
{
    QMutexLocker lock(&gDefaultsMutex);
    gDefaults = Defaults{};
}
