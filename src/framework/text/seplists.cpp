/*
 * Treats a string of separated items as a set that mostly ignores case, and offers lookup, adding,
 * removing, toggling, filtering and deduplication on it. A lookup compares the text wrapped in
 * separators, so an item matches whole pieces and not parts of a word. The editing functions split
 * their input into views, test the pieces against a ListItems index, which falls back to
 * ItemInSepList where hashing would give a different answer, and build the new list from the
 * results. The composite operations (toggle, change, spec) are chains of AddUniqueItems and
 * RemoveItems, so the order of their steps decides the outcome. Small helpers for booleans and
 * bits close the set.
 */
#include "seplists.h"

#include "uppercasetable.h"

#include "platform/rtlstrings.h"

#include <QSet>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Comparison policy for wrappedContains, resolved at compile time: same() decides whether two
// characters match, and plainSearchable() tells when an exact search for a character may stand in
// for same().
struct CaseInsensitive
{
    static bool same(char16_t a, char16_t b) { return SameCharIC(a, b); }
    // A plain character search finds every place where these match without regard to case.
    static bool plainSearchable(char16_t c) { return c < 128 && !detail::gAsciiCaseLinked[c]; }
};

struct CaseSensitive
{
    static bool same(char16_t a, char16_t b) { return a == b; }
    static bool plainSearchable(char16_t) { return true; }
};

// Searches Sep + Item + Sep in Sep + List + Sep without building either text. The wrapped list
// is addressed through its three segments.
template <typename Cmp> bool wrappedContains(QStringView item, QStringView list, QStringView sep)
{
    const qsizetype s = sep.size();
    const qsizetype l = list.size();
    // Lengths of the wrapped list and the wrapped item. For item "b" in "a,b" with "," this gives
    // s = 1, l = 3, n = 5 and m = 3; a pattern longer than the wrapped list cannot occur in it.
    const qsizetype n = l + 2 * s;
    const qsizetype m = item.size() + 2 * s;
    if (m > n)
        return false;
    if (s == 1) {
        // The usual one-character separator: the item must stand in the list at a start
        // (the list's start or behind a separator) and be followed by a separator or the end.
        const char16_t sc = sep[0].unicode();
        const qsizetype il = item.size();
        // The bounds test comes first, so list[start + il] is read only inside the list. An item
        // that itself holds separators can match across several pieces: "b,c" is found in "a,b,c".
        auto itemAt = [&](qsizetype start) {
            if (start + il > l || (start + il < l && !Cmp::same(list[start + il].unicode(), sc)))
                return false;
            for (qsizetype j = 0; j < il; ++j) {
                if (!Cmp::same(list[start + j].unicode(), item[j].unicode()))
                    return false;
            }
            return true;
        };
        // Position 0 has no separator in front of it in the list, so the loops below, which start
        // behind a separator, would miss it.
        if (itemAt(0))
            return true;
        if (Cmp::plainSearchable(sc)) {
            const QChar *d = list.data();
            for (qsizetype p = 0; p < l; ++p) {
                if (d[p].unicode() == sc && itemAt(p + 1))
                    return true;
            }
            return false;
        }
        for (qsizetype p = 0; p < l; ++p) {
            if (Cmp::same(list[p].unicode(), sc) && itemAt(p + 1))
                return true;
        }
        return false;
    }
    // Maps a position of the wrapped list to its segment. With s = 2 and l = 3, positions 0 to 1
    // are the leading separator, 2 to 4 the list and 5 to 6 the trailing separator. Callers keep k
    // below n by testing k + m <= n.
    auto at = [&](qsizetype k) -> char16_t {
        if (k < s)
            return sep[k].unicode();
        if (k < s + l)
            return list[k - s].unicode();
        return sep[k - s - l].unicode();
    };
    auto segmentAt = [&](qsizetype k, QStringView part) {
        for (qsizetype j = 0; j < part.size(); ++j) {
            if (!Cmp::same(at(k + j), part[j].unicode()))
                return false;
        }
        return true;
    };
    auto matchAt = [&](qsizetype k) {
        return segmentAt(k, sep) && segmentAt(k + s, item) && segmentAt(k + s + item.size(), sep);
    };
    // Without a separator this is a plain substring search; it must end here because the code
    // below reads sep[0].
    if (s == 0) {
        for (qsizetype k = 0; k + m <= n; ++k) {
            if (matchAt(k))
                return true;
        }
        return false;
    }
    // Starts inside the leading separator.
    for (qsizetype k = 0; k < s && k + m <= n; ++k) {
        if (matchAt(k))
            return true;
    }
    // Starts inside the list: only where the list holds the separator's first character. A
    // match cannot start in the trailing separator, since the pattern is longer than it.
    const char16_t first = sep[0].unicode();
    if (Cmp::plainSearchable(first)) {
        for (qsizetype p = list.indexOf(QChar(first)); p >= 0 && s + p + m <= n;
             p = list.indexOf(QChar(first), p + 1)) {
            if (matchAt(s + p))
                return true;
        }
        return false;
    }
    // The bound also keeps p inside the list: m is at least 2 * s, so p is at most l - s.
    for (qsizetype p = 0; s + p + m <= n; ++p) {
        if (Cmp::same(list[p].unicode(), first) && matchAt(s + p))
            return true;
    }
    return false;
}

// The pieces of Text split at Sep; an empty Text has none.
QList<QStringView> piecesOf(QStringView text, QStringView sep)
{
    if (text.isEmpty())
        return {};
    if (sep.isEmpty())
        return {text};
    return text.split(sep, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

// A list that items are looked up in, with the answers of ItemInSepList, and that may grow at
// its end. For a one-character separator that trimming keeps and that matches only itself, the
// items found are exactly the pieces of the trimmed list, so they are kept in a hash: every
// lookup then costs the item's length, not the list's.
class ListItems
{
public:
    // Copies the list but keeps only a view of the separator, which must outlive the object.
    // Trimming touches just the outer ends of a list, so "a, b ,c" is indexed with the inner piece
    // " b " as it stands, and the item "b" does not match it.
    ListItems(QStringView list, QStringView sep) : m_text(list.toString()), m_sep(sep)
    {
        // A separator of code 32 or below could be trimmed away at the ends of the list, and one
        // with case variants would split at more places than an exact split finds. Such lists stay
        // unindexed.
        m_indexed = sep.size() == 1 && sep[0].unicode() > 32 &&
                    CaseInsensitive::plainSearchable(sep[0].unicode());
        if (!m_indexed)
            return;
        const QList<QStringView> pieces = list.split(sep[0]);
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
            m_inner.insert(key(i == 0 ? leftTrimmed(pieces[i]) : pieces[i]));
        m_single = pieces.size() == 1;
        m_lastKey = key(m_single ? TrimView(pieces.last()) : rightTrimmed(pieces.last()));
        m_lastStart = m_text.size() - pieces.last().size();
    }

    const QString &text() const { return m_text; }

    bool contains(QStringView item) const
    {
        // An item that contains the separator may span several pieces and has no single key, so it
        // needs the full scan. The same holds for every lookup in an unindexed list.
        if (!m_indexed || item.contains(m_sep[0]))
            return ItemInSepList(item, m_text, m_sep);
        if (m_text.isEmpty())
            return false;
        const QString k = key(TrimView(item));
        return k == m_lastKey || m_inner.contains(k);
    }

    // The list becomes list + Sep + piece.
    void append(QStringView piece)
    {
        // The old last piece becomes an inner one, so its trailing blanks count from now on: after
        // "a " grows to "a ,b", the item "a" is no longer found. This must run before m_text
        // grows, because the old piece is read from there.
        if (m_indexed) {
            const QStringView last = QStringView(m_text).sliced(m_lastStart);
            m_inner.insert(key(m_single ? leftTrimmed(last) : last));
            m_single = false;
            m_lastKey = key(rightTrimmed(piece));
        }
        m_text += m_sep;
        m_lastStart = m_text.size();
        m_text += piece;
    }

private:
    // Folds case character by character, so that hash lookups ignore case as the scan does.
    static QString key(QStringView s)
    {
        QString k(s.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < s.size(); ++i)
            k[i] = QChar(UpCaseChar(s[i].unicode()));
        return k;
    }
    static QStringView leftTrimmed(QStringView s)
    {
        while (!s.isEmpty() && s.front().unicode() <= 32)
            s = s.sliced(1);
        return s;
    }
    static QStringView rightTrimmed(QStringView s)
    {
        while (!s.isEmpty() && s.back().unicode() <= 32)
            s.chop(1);
        return s;
    }

    QString m_text;
    QStringView m_sep;
    bool m_indexed = false;
    QSet<QString> m_inner; // every piece but the last, the first one as trimming leaves it
    QString m_lastKey;     // the last piece as trimming leaves it
    bool m_single = true;  // the last piece is also the first
    qsizetype m_lastStart = 0;
};

bool endsWithIC(QStringView text, QStringView suffix)
{
    return !suffix.isEmpty() && text.size() >= suffix.size() &&
           SameTextByTable(text.right(suffix.size()), suffix);
}

bool startsWithIC(QStringView text, QStringView prefix)
{
    return !prefix.isEmpty() && text.size() >= prefix.size() &&
           SameTextByTable(text.left(prefix.size()), prefix);
}

} // namespace

bool ItemInSepList(QStringView Item, QStringView List, QStringView Sep)
{
    if (List.isEmpty())
        return false;
    return wrappedContains<CaseInsensitive>(TrimView(Item), TrimView(List), Sep);
}

bool ItemInSepListCS(QStringView Item, QStringView List, QStringView Sep)
{
    if (List.isEmpty())
        return false;
    return wrappedContains<CaseSensitive>(TrimView(Item), TrimView(List), Sep);
}

bool SepListHasItems(QStringView Items, QStringView List, bool All, QStringView Sep)
{
    bool found = false;
    const QList<QStringView> pieces = piecesOf(Items, Sep);
    if (pieces.isEmpty())
        return false;
    const ListItems list(List, Sep);
    for (QStringView piece : pieces) {
        // Stops at the first piece that settles the answer: a missing one when All is set, a found
        // one otherwise. For "a,x" in "a,b", All gives false at "x" and any gives true at "a".
        // Empty Items give false in both modes.
        found = list.contains(piece);
        if (found != All)
            return found;
    }
    return found;
}

void AddUniqueItems(QStringView Items, QString &List, QStringView Sep)
{
    // One trailing separator is dropped first, or the next append would leave an empty piece in
    // between.
    if (endsWithIC(List, Sep))
        List.chop(Sep.size());
    ListItems list(List, Sep);
    for (QStringView piece : piecesOf(Items, Sep)) {
        // The index grows with each append, so an item repeated within Items is added once. The
        // lookup trims the piece, but it is appended with its blanks.
        if (!piece.isEmpty() && !list.contains(piece))
            list.append(piece);
    }
    List = list.text();
    // Appending to an empty list starts it with a separator: "" plus "a,b" becomes ",a,b", which
    // is cut to "a,b" here.
    if (startsWithIC(List, Sep))
        List.remove(0, Sep.size());
    if (endsWithIC(List, Sep))
        List.chop(Sep.size());
}

QString AddUniqueItemsTo(QStringView Items, QStringView List, QStringView Sep)
{
    QString result = List.toString();
    AddUniqueItems(Items, result, Sep);
    return result;
}

void RemoveDuplicateItems(QString &List, QStringView Sep)
{
    // List is the source of the pieces, so the result is built aside. The first spelling wins:
    // "a,b,A,,b" becomes "a,b".
    QString result;
    AddUniqueItems(List, result, Sep);
    List = result;
}

QString RemoveItemsFrom(QStringView Items, QStringView List, QStringView Sep)
{
    QString result;
    bool first = true;
    // The index is built over the items to remove, and each piece of List is looked up in it.
    // Every copy goes and empty pieces are dropped as well: removing "b" from "a,b,,B,c" leaves
    // "a,c".
    const ListItems items(Items, Sep);
    for (QStringView piece : piecesOf(List, Sep)) {
        if (piece.isEmpty() || items.contains(piece))
            continue;
        if (!first)
            result += Sep;
        result += piece;
        first = false;
    }
    return result;
}

void RemoveItems(QStringView Items, QString &List, QStringView Sep)
{
    List = RemoveItemsFrom(Items, List, Sep);
}

void ToggleItems(QStringView Items, QString &List, QStringView Sep)
{
    QString present;
    QString absent;
    const ListItems list(List, Sep);
    for (QStringView piece : piecesOf(Items, Sep)) {
        if (piece.isEmpty())
            continue;
        // Presence is judged against the list as it was before any change, so an item named twice
        // is not toggled back. Toggling "b,c" in "a,b" gives "a,c".
        QString &target = list.contains(piece) ? present : absent;
        if (!target.isEmpty())
            target += Sep;
        target += piece;
    }
    if (!present.isEmpty())
        RemoveItems(present, List, Sep);
    if (!absent.isEmpty())
        AddUniqueItems(absent, List, Sep);
}

void ChangeListItems(QStringView ToAdd, QStringView ToRemove, QStringView ToToggle, QStringView Sep,
                     QString &List)
{
    // The order matters: an item in both ToAdd and ToRemove ends up removed, and one that is added
    // and then toggled goes again. The empty checks leave List untouched, since even a call
    // without items may strip separators or empty pieces.
    if (!ToAdd.isEmpty())
        AddUniqueItems(ToAdd, List, Sep);
    if (!ToRemove.isEmpty())
        RemoveItems(ToRemove, List, Sep);
    if (!ToToggle.isEmpty())
        ToggleItems(ToToggle, List, Sep);
}

void ChangeListItems(QStringView ToAdd, QStringView ToRemove, QStringView ToToggle, QString &List,
                     QStringView Sep)
{
    ChangeListItems(ToAdd, ToRemove, ToToggle, Sep, List);
}

void ApplyListSpec(QStringView Spec, QString &List, QStringView SpecSep)
{
    const QStringView comma = u",";
    // Pieces take effect from left to right, each on the result of the one before. With SpecSep
    // ";", the spec "-a;+c;*b" turns "a,b" into "b", then "b,c", then "c". Spec must not be a view
    // into List, which is rewritten while pieces are still being read.
    for (QStringView piece : piecesOf(Spec, SpecSep)) {
        if (piece.isEmpty())
            continue;
        switch (piece[0].unicode()) {
        case u'*':
            ToggleItems(piece.mid(1), List, comma);
            break;
        case u'+':
            AddUniqueItems(piece.mid(1), List, comma);
            break;
        case u'-':
            RemoveItems(piece.mid(1), List, comma);
            break;
        default:
            AddUniqueItems(piece, List, comma);
            break;
        }
    }
}

QString ApplyListSpecTo(QStringView Spec, QStringView List, QStringView SpecSep)
{
    QString result = List.toString();
    ApplyListSpec(Spec, result, SpecSep);
    return result;
}

void SetItemsIncludedInPlace(bool Include, QStringView Items, QString &List, QStringView Sep)
{
    if (Include)
        AddUniqueItems(Items, List, Sep);
    else
        RemoveItems(Items, List, Sep);
}

QString SetItemsIncluded(bool Include, QStringView Items, QStringView List, QStringView Sep)
{
    QString result = List.toString();
    SetItemsIncludedInPlace(Include, Items, result, Sep);
    return result;
}

void KeepAllowedItems(QString &List, QStringView Allowed, QStringView Sep, QString &Result)
{
    const ListItems allowed(Allowed, u",");
    // Stays unset until the first piece is kept, because appending to an empty ListItems would put
    // a separator in front. Allowed is split at commas whatever Sep is: "b;x;B;a" with "a,b"
    // allowed and ";" as Sep gives "b;a".
    std::optional<ListItems> kept;
    for (QStringView piece : piecesOf(List, Sep)) {
        if (piece.isEmpty() || !allowed.contains(piece) || (kept && kept->contains(piece)))
            continue;
        if (kept)
            kept->append(piece);
        else
            kept.emplace(piece, Sep);
    }
    // List is written only now, since the pieces are views into it.
    Result = kept ? kept->text() : QString();
    List = Result;
}

bool SameTextAny(QStringView Text, std::initializer_list<QStringView> Values)
{
    for (QStringView v : Values) {
        if (SameText(Text, v))
            return true;
    }
    return false;
}

bool SameTextAny(QStringView Text, const QStringList &Values)
{
    for (const QString &v : Values) {
        if (SameText(Text, v))
            return true;
    }
    return false;
}

bool TryTextToBool(QStringView Text, bool &Value)
{
    // Case and outer blanks are ignored by the lookup. Value is left as it was when neither list
    // holds the text.
    if (ItemInSepList(Text, u"1,true,ano,yes")) {
        Value = true;
        return true;
    }
    if (ItemInSepList(Text, u"0,false,ne,no,not")) {
        Value = false;
        return true;
    }
    return false;
}

bool TextToBoolDef(QStringView Text, bool Default)
{
    bool value = Default;
    return TryTextToBool(Text, value) ? value : Default;
}

QString BoolTo01(bool Value)
{
    return Value ? u"1"_s : u"0"_s;
}

QString BoolToText(bool Value, QStringView TrueText, QStringView FalseText)
{
    return (Value ? TrueText : FalseText).toString();
}

void SetByteBit(uint8_t &B, int Bit, bool On)
{
    // Other bit numbers leave B unchanged. Below, the masks are computed in unsigned int and cut
    // back to a byte: clearing bit 2 of 5 gives 1.
    if (Bit < 0 || Bit > 7)
        return;
    if (On)
        B = uint8_t(B | (1u << Bit));
    else
        B = uint8_t(B & ~(1u << Bit));
}
