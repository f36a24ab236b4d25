/*
 * Decides whether a text fits a search: one function picks the comparison by search kind, another
 * tries a list of search texts through it, and a third weighs include and exclude masks. The
 * comparing itself is done by helpers from the included headers. No settings are kept here between
 * calls.
 */
#include "textmatch.h"

#include "affixes.h"
#include "seplists.h"
#include "textregex_p.h"
#include "textsearch.h"
#include "textsearch_p.h"
#include "valuelines.h"

#include "platform/rtlstrings.h"

#include <QStringList>

bool TextSearchMatch(QStringView SearchText, QStringView Text, TTextSearchType SearchType)
{
    switch (SearchType) {
    case tstPosStrCS:
        return HasSubStr(SearchText, Text);
    case tstPosTextNC:
        return HasSubText(SearchText, Text);
    case tstSameStrCS:
        return SearchText == Text;
    case tstSameTextAnsiNC:
        return AnsiSameText(SearchText, Text);
    case tstSameTextRawNC:
        return SameText(SearchText, Text);
    case tstMaskCS:
        return MatchWildcard(SearchText, Text, true);
    case tstMaskNC:
        return MatchWildcard(SearchText, Text, false);
    case tstRegExpression:
        return detail::regexFind(SearchText, Text);
    case tstStartingWithCS:
        // BeginsWith takes the text first and true to ignore case, whereas MatchWildcard above
        // takes true to respect case.
        return BeginsWith(Text, SearchText, false);
    case tstStartingWithNC:
        return BeginsWith(Text, SearchText, true);
    case tstCheckOption:
        return ItemInSepList(SearchText, Text, u",");
    case tstCheckOptionCS:
        return ItemInSepListCS(SearchText, Text, u",");
    }
    return false;
}

bool TextSearchMatchAny(QStringView SearchList, QStringView Text, QStringView Sep,
                        TTextSearchType SearchType)
{
    return detail::anyPiece(
        SearchList, Sep, [&](QStringView item) { return TextSearchMatch(item, Text, SearchType); });
}

bool MatchesMaskList(QStringView Text, QStringView MaskList, QChar Sep, QChar Qualifier)
{
    QStringList items;
    SplitValuesToArray(MaskList, items, Sep, Qualifier);
    bool result = false;
    bool first = true;
    for (const QString &raw : items) {
        const QStringView item = TrimView(raw);
        if (item.isEmpty())
            continue;
        if (item.startsWith(u'!')) {
            // A matching exclusion is final wherever it stands, so the loop cannot stop at the
            // first inclusion that matches.
            if (MatchesMaskText(Text, item.sliced(1)))
                return false;
            // Only the first non-blank item can turn the default to a match: "!a,b" accepts
            // everything but a, while "b,!a" still needs b.
            if (first)
                result = true;
        } else if (!result && MatchesMaskText(Text, item)) {
            result = true;
        }
        first = false;
    }
    return result;
}
