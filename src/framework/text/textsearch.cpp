#include "textsearch.h"

#include "affixes.h"
#include "seplists.h"
#include "textregex_p.h"
#include "textreplace.h"
#include "uppercasetable.h"
#include "valuelines.h"

#include "platform/rtlstrings.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

// Calls fn with every non-empty Sep-piece of list until fn returns true.
template <typename Fn> bool anyPiece(QStringView list, QStringView sep, Fn fn)
{
    if (sep.isEmpty())
        return !list.isEmpty() && fn(list);
    qsizetype pos = 0;
    while (pos <= list.size()) {
        qsizetype p = list.indexOf(sep, pos);
        if (p < 0)
            p = list.size();
        const QStringView piece = list.sliced(pos, p - pos);
        if (!piece.isEmpty() && fn(piece))
            return true;
        pos = p + sep.size();
    }
    return false;
}

// Wildcard piece (with "?") compared at pos of text.
bool wildPieceAt(QStringView piece, QStringView text, qsizetype pos, bool cs)
{
    for (qsizetype k = 0; k < piece.size(); ++k) {
        const char16_t m = piece[k].unicode();
        const char16_t t = text[pos + k].unicode();
        if (m == u'?' || m == t)
            continue;
        if (cs || UpCaseChar(m) != UpCaseChar(t))
            return false;
    }
    return true;
}

qsizetype findWildPiece(QStringView piece, QStringView text, qsizetype from, bool cs)
{
    for (qsizetype i = from; i + piece.size() <= text.size(); ++i)
        if (wildPieceAt(piece, text, i, cs))
            return i;
    return -1;
}

// One element of a file-name mask.
struct MaskToken
{
    enum Kind { Literal, AnyOne, AnyRun, Set };
    explicit MaskToken(Kind k, char16_t c = 0) : kind(k), ch(c) {}

    Kind kind;
    char16_t ch;                                       // Literal, upper-cased
    bool negated = false;                              // Set
    std::vector<std::pair<char16_t, char16_t>> ranges; // Set, upper-cased bounds
};

// Parses "[...]" starting at i (on the "["); false when it is not closed, and then the "["
// is taken literally.
bool parseSet(QStringView mask, qsizetype &i, MaskToken &tok)
{
    qsizetype j = i + 1;
    tok = MaskToken(MaskToken::Set);
    if (j < mask.size() && mask[j] == u'!') {
        tok.negated = true;
        ++j;
    }
    // A "]" right at the start belongs to the set.
    const qsizetype first = j;
    while (j < mask.size() && (mask[j] != u']' || j == first)) {
        char16_t lo = UpCaseChar(mask[j].unicode());
        char16_t hi = lo;
        if (j + 2 < mask.size() && mask[j + 1] == u'-' && mask[j + 2] != u']') {
            hi = UpCaseChar(mask[j + 2].unicode());
            j += 2;
        }
        tok.ranges.emplace_back(lo, hi);
        ++j;
    }
    if (j >= mask.size())
        return false;
    i = j + 1;
    return true;
}

std::vector<MaskToken> parseMask(QStringView mask)
{
    std::vector<MaskToken> out;
    out.reserve(mask.size());
    qsizetype i = 0;
    while (i < mask.size()) {
        const QChar c = mask[i];
        if (c == u'*') {
            if (out.empty() || out.back().kind != MaskToken::AnyRun)
                out.emplace_back(MaskToken::AnyRun);
            ++i;
        } else if (c == u'?') {
            out.emplace_back(MaskToken::AnyOne);
            ++i;
        } else if (MaskToken set(MaskToken::Set); c == u'[' && parseSet(mask, i, set)) {
            out.push_back(std::move(set));
        } else {
            out.emplace_back(MaskToken::Literal, UpCaseChar(c.unicode()));
            ++i;
        }
    }
    return out;
}

bool tokenMatches(const MaskToken &tok, char16_t upper)
{
    switch (tok.kind) {
    case MaskToken::Literal:
        return tok.ch == upper;
    case MaskToken::AnyOne:
        return true;
    case MaskToken::Set: {
        const bool in = std::any_of(tok.ranges.begin(), tok.ranges.end(), [&](const auto &r) {
            return r.first <= upper && upper <= r.second;
        });
        return in != tok.negated;
    }
    case MaskToken::AnyRun:
        break;
    }
    return false;
}

// Greedy match with a return to the last "*": every other token takes exactly one character.
bool matchTokens(const std::vector<MaskToken> &toks, QStringView text)
{
    size_t t = 0;
    qsizetype s = 0;
    size_t starTok = size_t(-1);
    qsizetype starText = 0;
    while (s < text.size()) {
        if (t < toks.size() && toks[t].kind == MaskToken::AnyRun) {
            starTok = t++;
            starText = s;
        } else if (t < toks.size() && tokenMatches(toks[t], UpCaseChar(text[s].unicode()))) {
            ++t;
            ++s;
        } else if (starTok != size_t(-1)) {
            t = starTok + 1;
            s = ++starText;
        } else {
            return false;
        }
    }
    while (t < toks.size() && toks[t].kind == MaskToken::AnyRun)
        ++t;
    return t == toks.size();
}

} // namespace

qsizetype PosExIC(QStringView SubStr, QStringView Text, qsizetype Offset)
{
    const qsizetype m = SubStr.size();
    const qsizetype n = Text.size();
    if (m == 0 || n == 0 || Offset < 1 || Offset - 1 > n - m)
        return 0;
    const char16_t *s = SubStr.utf16();
    const char16_t *t = Text.utf16();
    const char16_t first = UpCaseChar(s[0]);
    for (qsizetype i = Offset - 1, last = n - m; i <= last; ++i) {
        if (UpCaseChar(t[i]) != first)
            continue;
        qsizetype k = 1;
        while (k < m && SameCharIC(t[i + k], s[k]))
            ++k;
        if (k == m)
            return i + 1;
    }
    return 0;
}

qsizetype PosExICA(QByteArrayView SubStr, QByteArrayView Text, qsizetype Offset)
{
    const qsizetype m = SubStr.size();
    const qsizetype n = Text.size();
    if (m == 0 || n == 0 || Offset < 1 || Offset - 1 > n - m)
        return 0;
    const char *s = SubStr.data();
    const char *t = Text.data();
    const char first = asciiUpper(s[0]);
    for (qsizetype i = Offset - 1, last = n - m; i <= last; ++i) {
        if (asciiUpper(t[i]) != first)
            continue;
        qsizetype k = 1;
        while (k < m && asciiUpper(t[i + k]) == asciiUpper(s[k]))
            ++k;
        if (k == m)
            return i + 1;
    }
    return 0;
}

qsizetype LastPosEx(QStringView SubStr, QStringView Text, qsizetype MaxEnd)
{
    if (SubStr.isEmpty())
        return 0;
    const qsizetype end = MaxEnd < 0 ? Text.size() : std::min(MaxEnd, Text.size());
    if (end < SubStr.size())
        return 0;
    return Text.first(end).lastIndexOf(SubStr) + 1;
}

bool HasSubStr(QStringView SubStr, QStringView Text)
{
    return !SubStr.isEmpty() && Text.indexOf(SubStr) >= 0;
}

bool HasSubText(QStringView SubStr, QStringView Text)
{
    return PosExIC(SubStr, Text) > 0;
}

bool ContainsAnyItem(QStringView Text, QStringView Items, bool CaseSensitive, QStringView Sep)
{
    return anyPiece(Items, Sep, [&](QStringView item) {
        return CaseSensitive ? HasSubStr(item, Text) : HasSubText(item, Text);
    });
}

void CollapseRepeats(QString &Text, QStringView Part, bool IgnoreCase)
{
    if (Part.isEmpty())
        return;
    QString twice;
    twice.reserve(2 * Part.size());
    twice.append(Part).append(Part);
    const int flags = rfReplaceAll | (IgnoreCase ? rfIgnoreCase : 0);
    while (IgnoreCase ? HasSubText(twice, Text) : HasSubStr(twice, Text))
        Text = FastReplace(Text, twice, Part, flags);
}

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
    return anyPiece(SearchList, Sep,
                    [&](QStringView item) { return TextSearchMatch(item, Text, SearchType); });
}

bool MatchWildcard(QStringView Mask, QStringView Text, bool CaseSensitive)
{
    const qsizetype firstStar = Mask.indexOf(u'*');
    if (firstStar < 0)
        return Mask.size() == Text.size() && wildPieceAt(Mask, Text, 0, CaseSensitive);
    // The head must stand at the start, the tail at the end, the pieces between in order.
    const QStringView head = Mask.first(firstStar);
    const qsizetype lastStar = Mask.lastIndexOf(u'*');
    const QStringView tail = Mask.sliced(lastStar + 1);
    if (head.size() + tail.size() > Text.size())
        return false;
    if (!wildPieceAt(head, Text, 0, CaseSensitive) ||
        !wildPieceAt(tail, Text, Text.size() - tail.size(), CaseSensitive))
        return false;
    qsizetype pos = head.size();
    const qsizetype limit = Text.size() - tail.size();
    const QStringView middle =
        Mask.sliced(firstStar + 1, std::max<qsizetype>(lastStar - firstStar - 1, 0));
    qsizetype from = 0;
    while (from < middle.size()) {
        qsizetype star = middle.indexOf(u'*', from);
        if (star < 0)
            star = middle.size();
        const QStringView piece = middle.sliced(from, star - from);
        from = star + 1;
        if (piece.isEmpty())
            continue;
        const qsizetype at = findWildPiece(piece, Text.first(limit), pos, CaseSensitive);
        if (at < 0)
            return false;
        pos = at + piece.size();
    }
    return true;
}

bool HasMaskChars(QStringView Text, bool NoNegation)
{
    if (!NoNegation && Text.startsWith(u'!'))
        return true;
    if (Text.contains(u'*') || Text.contains(u'?'))
        return true;
    return Text.contains(u'[') && Text.contains(u']');
}

bool MatchesMaskText(QStringView Text, QStringView Mask)
{
    if (Mask.endsWith(u'?')) {
        const QString t = Text.toString() + u'.';
        const QString m = Mask.toString() + u'.';
        return matchTokens(parseMask(m), t);
    }
    return matchTokens(parseMask(Mask), Text);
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
            if (MatchesMaskText(Text, item.sliced(1)))
                return false;
            if (first)
                result = true;
        } else if (!result && MatchesMaskText(Text, item)) {
            result = true;
        }
        first = false;
    }
    return result;
}
