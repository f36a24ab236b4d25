// Replacing: the one-allocation replace, replacing by kind, "?" mask replace and collapsing
// repeats.
#pragma once

#include <QString>
#include <QStringView>

// Flags of FastReplace and MaskReplace.
constexpr int rfReplaceAll = 1; // bit 0: all occurrences, else the first only
constexpr int rfIgnoreCase = 2; // bit 1: ignore case

enum TTextReplaceType {
    trtNone,                // Text unchanged
    trtStrCS,               // TextReplace respecting case
    trtTextNC,              // TextReplace ignoring case
    trtSameStrWholeCS,      // Replace when the whole Text equals Search
    trtSameTextAnsiWholeNC, // the same under the locale's case-insensitive comparison
    trtSameTextRawWholeNC,  // the same ignoring the case of ASCII letters
    trtMaskNC,              // MaskReplace ignoring case
    trtMaskCS,              // MaskReplace respecting case
    trtRegExpression,       // every regular-expression match replaced
};

// Occurrences are found left to right without overlap; an empty OldPattern or one longer than
// Text gives Text unchanged. Ignoring case goes through the upper-case table.
QString FastReplace(const QString &Text, QStringView OldPattern, QStringView NewPattern, int Flags);
inline QString TextReplace(const QString &Text, QStringView OldPattern, QStringView NewPattern,
                           int Flags)
{
    return FastReplace(Text, OldPattern, NewPattern, Flags);
}
inline QString TextReplaceEx(const QString &Text, QStringView OldPattern, QStringView NewPattern,
                             int Flags)
{
    return FastReplace(Text, OldPattern, NewPattern, Flags);
}

QString TextReplaceByType(const QString &Text, QStringView Search, QStringView Replace,
                          bool ReplaceAll, TTextReplaceType ReplaceType);

// Mask: "?" matches any one character; Flags bit 0 all occurrences, bit 1 ASCII letters
// without case.
QString MaskReplace(const QString &Text, QStringView Mask, QStringView Replacement, int Flags);

// Replaces doubled Part by one Part until no doubled Part is left.
void CollapseRepeats(QString &Text, QStringView Part, bool IgnoreCase);
