// Matching a text by search kind and against mask lists: the searches of textsearch.h together
// with prefixes, separated lists, regular expressions and value lines.
#pragma once

#include <QChar>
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

bool TextSearchMatch(QStringView SearchText, QStringView Text, TTextSearchType SearchType);
// TextSearchMatch with each non-empty Sep-piece of SearchList; True at the first match.
bool TextSearchMatchAny(QStringView SearchList, QStringView Text, QStringView Sep,
                        TTextSearchType SearchType);

// Mask list split at Sep with Qualifier; "!" items exclude; a list beginning with exclusions
// includes everything else; a list without items matches nothing.
bool MatchesMaskList(QStringView Text, QStringView MaskList, QChar Sep = u',',
                     QChar Qualifier = u'\'');
