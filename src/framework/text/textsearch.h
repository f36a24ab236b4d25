// Searching and matching: the table-driven case-insensitive search, wildcard and file-name
// masks, and matching by search kind.
#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringView>

enum TTextSearchType {
    tstPosStrCS,       // SearchText occurs in Text
    tstPosTextNC,      // occurs, ignoring case
    tstSameStrCS,      // equal
    tstSameTextAnsiNC, // equal under the locale's case-insensitive comparison
    tstSameTextRawNC,  // equal ignoring the case of ASCII letters
    tstMaskCS,         // MatchWildcard, case-sensitive
    tstMaskNC,         // MatchWildcard ignoring case
    tstRegExpression,  // regular expression matches somewhere
    tstStartingWithCS, // Text begins with SearchText
    tstStartingWithNC, // begins with, ignoring case
    tstCheckOption,    // SearchText is an item of the comma list Text
    tstCheckOptionCS,  // the same, case-sensitive
};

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

// Replaces doubled Part by one Part until no doubled Part is left.
void CollapseRepeats(QString &Text, QStringView Part, bool IgnoreCase);

bool TextSearchMatch(QStringView SearchText, QStringView Text, TTextSearchType SearchType);
// TextSearchMatch with each non-empty Sep-piece of SearchList; True at the first match.
bool TextSearchMatchAny(QStringView SearchList, QStringView Text, QStringView Sep,
                        TTextSearchType SearchType);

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

// Mask list split at Sep with Qualifier; "!" items exclude; a list beginning with exclusions
// includes everything else; a list without items matches nothing.
bool MatchesMaskList(QStringView Text, QStringView MaskList, QChar Sep = u',',
                     QChar Qualifier = u'\'');
