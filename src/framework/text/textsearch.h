// Searching: the table-driven case-insensitive search, containment, wildcard and file-name
// masks. Builds only on the upper-case table; textmatch.h combines it with the other routines.
#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringView>

// 1-based position of the first SubStr at or after Offset, ignoring case through the
// upper-case table; 0 when absent, Offset < 1 or either text empty.
qsizetype PosExIC(QStringView SubStr, QStringView Text, qsizetype Offset = 1);
inline qsizetype PosExText(QStringView SubStr, QStringView Text, qsizetype Offset = 1)
{
    return PosExIC(SubStr, Text, Offset);
}

// The same on 8-bit texts, folding only the ASCII letters.
qsizetype PosExICA(QByteArrayView SubStr, QByteArrayView Text, qsizetype Offset = 1);

// 1-based position of the last SubStr that ends at or before MaxEnd (negative: the whole
// text), case-sensitive; 0 when absent.
qsizetype LastPosEx(QStringView SubStr, QStringView Text, qsizetype MaxEnd = -1);

// SubStr occurs in Text, exactly / ignoring case; False for an empty SubStr.
bool HasSubStr(QStringView SubStr, QStringView Text);
bool HasSubText(QStringView SubStr, QStringView Text);

// Some non-empty Sep-piece of Items occurs in Text.
bool ContainsAnyItem(QStringView Text, QStringView Items, bool CaseSensitive,
                     QStringView Sep = u",");

// "*" any run, "?" any one character; the pieces between "*" must occur in order.
bool MatchWildcard(QStringView Mask, QStringView Text, bool CaseSensitive);

// Text begins with "!" (unless NoNegation), holds "*" or "?", or holds both "[" and "]".
bool HasMaskChars(QStringView Text, bool NoNegation = false);
inline bool IsMaskText(QStringView Text, bool NoNegation = false)
{
    return HasMaskChars(Text, NoNegation);
}

// File-name mask: "*", "?", "[set]" (ranges, "!" negates), no regard to case.
bool MatchesMaskText(QStringView Text, QStringView Mask);
