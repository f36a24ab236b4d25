// The process-wide default font and position, and the small tag language that changes them:
// <font face=".." size=".." color="..">, <b>, <i>, <u>, <s> (also written "<b/>"), and
// <pos x=".." y=".." align=".." valign="..">.
#pragma once

#include "framework/text/formatbase.h"

#include <QFont>
#include <QPoint>
#include <QString>
#include <QStringView>

#include <cstdint>

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;

// A font as the drawing code takes it: name, size in points, colour, style, character set.
struct TTagFont
{
    QString Name = QStringLiteral("Arial");
    int Size = 12;
    TColor Color = 0x00FFFFFF;
    TFontStyles Style = 0;
    uint8_t Charset = 1;

    QFont toQFont() const;
};

// True when Text holds "<font" (any case). With a font: face, size (an integer, else kept) and
// color (a valid colour text) of the first font tag; the style is set anew from <b>, <i>, <u>
// and <s> anywhere in the text.
bool ApplyFontTag(QStringView Text, TTagFont *Font);
// True when Text holds "<pos"; x and y (0 when missing or no number), align (left 0, center 1,
// right 2) and valign (top, middle, bottom) of the first pos tag, else the defaults.
bool ApplyPosTag(QStringView Text, QPoint &Pos, int &HAlign, int &VAlign);
// The defaults first, then the tags.
void ApplyDefaultFontAndTag(QStringView Text, TTagFont *Font);
void ApplyDefaultPosAndTag(QStringView Text, QPoint &Pos, int &HAlign, int &VAlign);
void ApplyDefaultsAndTags(QStringView Text, TTagFont *Font, QPoint &Pos, int &HAlign, int &VAlign);
// The tags applied to the defaults (with the locale's font character set) become the new
// defaults.
void SetDefaultFontFromTag(QStringView FontTag);

// Back to Arial 12, white, no style, position 0, 0, alignments 0.
void ResetDefaultFontAndPos();
