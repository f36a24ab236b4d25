/*
 * Finds plain texts, pieces with "?" and file-name masks inside other texts. Case is ignored by
 * folding both sides one character at a time, so a hit is as long as what was searched for. The
 * position functions count from 1 and give 0 for no match; the containment tests rest on them or
 * on the library's search. MatchWildcard cuts its mask at each "*" and places the pieces in order,
 * while MatchesMaskText first parses the mask into tokens and then runs them over the text.
 * Nothing is kept between calls.
 */
#include "textsearch.h"

#include "textsearch_p.h"
#include "uppercasetable.h"

#include "platform/rtlstrings.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The bound on i keeps the piece inside the text, as wildPieceAt requires, and the leftmost fit is
// returned.
qsizetype findWildPiece(QStringView piece, QStringView text, qsizetype from, detail::CaseFold fold)
{
    for (qsizetype i = from; i + piece.size() <= text.size(); ++i)
        if (detail::wildPieceAt(piece, text, i, fold))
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
        // A "-" makes a range only between two characters: "[a-c]" gives A to C, while "[a-]"
        // holds "a" and "-". The bounds are upper-cased because tokenMatches is given an
        // upper-cased character.
        if (j + 2 < mask.size() && mask[j + 1] == u'-' && mask[j + 2] != u']') {
            hi = UpCaseChar(mask[j + 2].unicode());
            j += 2;
        }
        tok.ranges.emplace_back(lo, hi);
        ++j;
    }
    // Not closed: i still stands on the "[", so parseMask can go on with it as a literal.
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
            // A run of "*" means the same as a single one, so one token is kept for it.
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
            // Lets the last "*" take one more character and tries again. For "*ab" on "aab" the
            // first try fails at the second "a", and the retry from index 1 succeeds. Earlier
            // stars need no retry, since the leftmost fit of the tokens after them leaves the most
            // text for the rest.
            t = starTok + 1;
            s = ++starText;
        } else {
            return false;
        }
    }
    // A trailing "*" may stand for nothing, so "a*" matches "a".
    while (t < toks.size() && toks[t].kind == MaskToken::AnyRun)
        ++t;
    return t == toks.size();
}

} // namespace

qsizetype PosExIC(QStringView SubStr, QStringView Text, qsizetype Offset)
{
    const qsizetype m = SubStr.size();
    const qsizetype n = Text.size();
    // The last test also covers a SubStr longer than Text, since n - m is then negative.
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

namespace {

// Below this a plain look at every byte costs less than the library's search.
constexpr qsizetype kAnchoredSearchMinBytes = 1024;

// The first C in [From, End), End when there is none.
const char *nextByte(const char *From, const char *End, char C)
{
    const void *hit = std::memchr(From, C, size_t(End - From));
    return hit ? static_cast<const char *>(hit) : End;
}

// The byte of Word that a search looks for: its rarest letter in ordinary text (the first byte
// when it has none), so that the search stops at few places.
qsizetype anchorIndex(QByteArrayView Word)
{
    static constexpr QByteArrayView kLettersByFrequency = "ETAOINSHRDLCUMWFGYPBVKJXQZ";
    qsizetype anchor = 0;
    qsizetype rarest = -1;
    for (qsizetype k = 0; k < Word.size(); ++k) {
        // A byte that is no letter ranks -1 and never becomes the anchor, so a word without
        // letters keeps index 0. "next" gives 2, as X has the highest rank, 23.
        const qsizetype rank = kLettersByFrequency.indexOf(asciiUpper(Word[k]));
        if (rank > rarest) {
            rarest = rank;
            anchor = k;
        }
    }
    return anchor;
}

// PosExICA on a long text: the library's search finds where the anchor byte stands, in each of
// its two cases (one for a byte that is no letter); only there is the whole word compared.
qsizetype posExICAAnchored(QByteArrayView SubStr, QByteArrayView Text, qsizetype Offset)
{
    const qsizetype m = SubStr.size();
    const char *const s = SubStr.data();
    const qsizetype a = anchorIndex(SubStr);
    const char upper = asciiUpper(s[a]);
    const char lower = upper >= 'A' && upper <= 'Z' ? char(upper + ('a' - 'A')) : upper;
    // The anchor of every window from Offset on.
    const char *const t = Text.data();
    // Both bounds are shifted by the anchor's index: a word of 4 bytes with its anchor at 2 can
    // have it from 2 to 1998 in a text of 2000, so end stands at 1999. PosExICA has checked that
    // at least one window fits, which keeps begin before end.
    const char *const begin = t + (Offset - 1) + a;
    const char *const end = t + (Text.size() - m + 1) + a;
    const char *nextUpper = nextByte(begin, end, upper);
    const char *nextLower = lower == upper ? end : nextByte(begin, end, lower);
    for (;;) {
        // Taking the nearer of the two makes the first full match the leftmost one.
        const char *at = std::min(nextUpper, nextLower);
        if (at == end)
            return 0;
        qsizetype k = 0;
        // The index k - a may be negative; at - a is the start of the window, which lies inside
        // the text.
        while (k < m && asciiUpper(at[k - a]) == asciiUpper(s[k]))
            ++k;
        if (k == m)
            return at - a - t + 1;
        // Only the pointer just used moves on; the other still marks the next byte of its case, so
        // neither search covers a byte twice.
        if (at == nextUpper)
            nextUpper = nextByte(at + 1, end, upper);
        else
            nextLower = nextByte(at + 1, end, lower);
    }
}

} // namespace

qsizetype PosExICA(QByteArrayView SubStr, QByteArrayView Text, qsizetype Offset)
{
    const qsizetype m = SubStr.size();
    const qsizetype n = Text.size();
    if (m == 0 || n == 0 || Offset < 1 || Offset - 1 > n - m)
        return 0;
    const char *s = SubStr.data();
    const char *t = Text.data();
    // Counts the bytes left from Offset, not the whole text. Both ways return the same position.
    if (m > 1 && n - (Offset - 1) >= kAnchoredSearchMinBytes)
        return posExICAAnchored(SubStr, Text, Offset);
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
    // Cutting the text at end keeps a hit from reaching past it: "ab" in "abab" gives 3, but 1
    // when MaxEnd is 3. A miss turns from -1 into 0.
    return Text.first(end).lastIndexOf(SubStr) + 1;
}

bool HasSubStr(QStringView SubStr, QStringView Text)
{
    // indexOf finds an empty text at 0, hence the separate test.
    return !SubStr.isEmpty() && Text.indexOf(SubStr) >= 0;
}

bool HasSubText(QStringView SubStr, QStringView Text)
{
    return PosExIC(SubStr, Text) > 0;
}

bool ContainsAnyItem(QStringView Text, QStringView Items, bool CaseSensitive, QStringView Sep)
{
    return detail::anyPiece(Items, Sep, [&](QStringView item) {
        return CaseSensitive ? HasSubStr(item, Text) : HasSubText(item, Text);
    });
}

bool MatchWildcard(QStringView Mask, QStringView Text, bool CaseSensitive)
{
    const auto fold = CaseSensitive ? detail::CaseFold::Exact : detail::CaseFold::Table;
    const qsizetype firstStar = Mask.indexOf(u'*');
    // wildPieceAt looks only as far as the piece reaches, so the equal length has to be checked
    // here.
    if (firstStar < 0)
        return Mask.size() == Text.size() && detail::wildPieceAt(Mask, Text, 0, fold);
    // The head must stand at the start, the tail at the end, the pieces between in order.
    const QStringView head = Mask.first(firstStar);
    const qsizetype lastStar = Mask.lastIndexOf(u'*');
    const QStringView tail = Mask.sliced(lastStar + 1);
    // Head and tail may not share characters: "ab*ba" does not match "aba". The test also keeps
    // both comparisons below inside the text.
    if (head.size() + tail.size() > Text.size())
        return false;
    if (!detail::wildPieceAt(head, Text, 0, fold) ||
        !detail::wildPieceAt(tail, Text, Text.size() - tail.size(), fold))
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
        // The leftmost fit leaves the most text for later pieces, so no retry is needed. "a*b?*c"
        // on "axbyzc" finds "b?" at 2 and moves pos to 4, within the limit of 5.
        const qsizetype at = findWildPiece(piece, Text.first(limit), pos, fold);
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
    // The order of the two is not checked, so "]x[" counts as well.
    return Text.contains(u'[') && Text.contains(u']');
}

bool MatchesMaskText(QStringView Text, QStringView Mask)
{
    if (Mask.endsWith(u'?')) {
        // Both sides get the same last character, which matches itself: "ab?" against "abc" runs
        // as "ab?." against "abc.", and "ab" still fails for being one character short.
        const QString t = Text.toString() + u'.';
        const QString m = Mask.toString() + u'.';
        return matchTokens(parseMask(m), t);
    }
    return matchTokens(parseMask(Mask), Text);
}
