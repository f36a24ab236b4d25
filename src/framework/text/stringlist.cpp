/*
 * Keeps a list of strings, each with an optional object pointer, and converts it to and from
 * lines, delimited text and name-value pairs. Changes to m_items are followed by a change notice,
 * and a cached name lookup holds only while the layout version stands. CompareStrings defines one
 * order for sorting, binary search and equality; a sorted list must stay in it, so Insert and Put
 * fail there and Add picks the place itself. A list that owns its objects deletes them when items
 * are removed and clones those it takes from another list.
 */
#include "framework/text/stringlist.h"

#include "framework/text/shortscan.h"
#include "framework/text/textconcat.h"
#include "framework/text/uppercasetable.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// The most items whose room a cleared list keeps.
constexpr size_t kKeptCapacity = 256;

// Lists order by Czech collation (the platform used the Czech user locale); texts the collation
// finds equal are ordered by their upper-cased (or, when case-sensitive, raw) code units, so
// that only texts equal ignoring case (or identical) compare equal.
QCollator &listCollator(bool caseSensitive)
{
    auto make = [](Qt::CaseSensitivity cs) {
        QCollator c{QLocale(QLocale::Czech)};
        c.setCaseSensitivity(cs);
        return c;
    };
    // Each thread has its own pair, because one QCollator must not be used by two threads at once.
    // Both are built on the first call in a thread, so later comparisons do not pay for the locale
    // setup.
    thread_local QCollator insensitive = make(Qt::CaseInsensitive);
    thread_local QCollator sensitive = make(Qt::CaseSensitive);
    return caseSensitive ? sensitive : insensitive;
}

bool isAscii(QStringView S)
{
    return std::all_of(S.begin(), S.end(), [](QChar c) { return c.unicode() < 0x80; });
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

// Answers -1, 0 or 1. A text that is the beginning of the other comes first: "ab" and "ABC" agree
// on two units, then 0 - 1 gives -1.
int compareUpperCased(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ua = UpCaseChar(a[i].unicode());
        const char16_t ub = UpCaseChar(b[i].unicode());
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
    return int(a.size() > b.size()) - int(a.size() < b.size());
}

// The text of a quoted item from position i (at the opening quote); i ends after the closing
// quote, or at the end of an unterminated item. A doubled quote stands for one.
QString extractQuoted(QStringView s, qsizetype &i, QChar quote)
{
    QString out;
    ++i;
    while (i < s.size()) {
        if (s[i] == quote) {
            // Looking one character ahead tells a doubled quote from the closing one: "a""b" is
            // read as a"b, and the last quote, with no second one behind it, ends the item.
            if (i + 1 < s.size() && s[i + 1] == quote) {
                out += quote;
                i += 2;
                continue;
            }
            ++i;
            return out;
        }
        out += s[i++];
    }
    return out;
}

// NUL counts as a control character: a reader that stopped at it would never move on.
bool isBlankOrControl(QChar c)
{
    return c.unicode() <= 32;
}

} // namespace

EStringListError::EStringListError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{}

TStringList::~TStringList()
{
    ClearItems();
}

QString TStringList::ClassName() const
{
    return u"TStringList"_s;
}

void TStringList::Error(const QString &Message) const
{
    throw EStringListError(Message);
}

void TStringList::IndexError(int Index) const
{
    Error(u"List index out of bounds (%1)"_s.arg(Index));
}

// Returns only for an Index from 0 to Count() - 1, since Error throws; the casts to size_t that
// follow a call depend on this.
void TStringList::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        IndexError(Index);
}

QString TStringList::Get(int Index) const
{
    CheckIndex(Index);
    return m_items[size_t(Index)].FString;
}

void TStringList::Put(int Index, const QString &S)
{
    // A text written in place could break the order that Find needs.
    if (m_sorted)
        Error(u"Operation not allowed on sorted list"_s);
    CheckIndex(Index);
    m_items[size_t(Index)].FString = S;
    layoutChanged();
}

void TStringList::PutValue(int Index, const QString &S)
{
    if (m_sorted)
        Error(u"Operation not allowed on sorted list"_s);
    CheckIndex(Index);
    m_items[size_t(Index)].FString = S;
    contentChanged();
}

// Answers a number not handed out before in this process, starting with 1. The lists draw from one
// counter, which lets IndexOfNameCached tell them apart by the number alone; relaxed order is
// enough because only uniqueness matters.
quint64 TStringList::nextLayout()
{
    static std::atomic<quint64> clock{0};
    return clock.fetch_add(1, std::memory_order_relaxed) + 1;
}

TListObject *TStringList::GetObject(int Index) const
{
    CheckIndex(Index);
    return m_items[size_t(Index)].FObject;
}

void TStringList::PutObject(int Index, TListObject *AObject)
{
    CheckIndex(Index);
    m_items[size_t(Index)].FObject = AObject;
    contentChanged();
}

int TStringList::Add(const QString &S)
{
    return AddObject(S, nullptr);
}

int TStringList::AddObject(const QString &S, TListObject *AObject)
{
    return AddItem(S, AObject);
}

// An unsorted list appends. In a sorted one Find leaves the place for S in index even when it
// finds nothing: adding "b" to "a", "c" gives 1. Where duplicates are accepted, the new string
// goes in front of its equals, because Find answers the first of them.
int TStringList::AddItem(const QString &S, TListObject *AObject)
{
    int index = Count();
    if (m_sorted && Find(S, index)) {
        if (m_duplicates == dupIgnore)
            return index;
        if (m_duplicates == dupError)
            Error(u"String list does not allow duplicates"_s);
    }
    InsertItem(index, S, AObject);
    return index;
}

void TStringList::Insert(int Index, const QString &S)
{
    InsertObject(Index, S, nullptr);
}

void TStringList::InsertObject(int Index, const QString &S, TListObject *AObject)
{
    if (m_sorted)
        Error(u"Operation not allowed on sorted list"_s);
    // An Index equal to Count() is valid here, unlike in CheckIndex, and appends.
    if (Index < 0 || Index > Count())
        IndexError(Index);
    InsertItem(Index, S, AObject);
}

void TStringList::InsertItem(int Index, const QString &S, TListObject *AObject)
{
    m_items.insert(m_items.begin() + Index, TStringItem{S, AObject});
    layoutChanged();
}

void TStringList::Delete(int Index)
{
    CheckIndex(Index);
    DeleteItem(Index);
}

void TStringList::DeleteItem(int Index)
{
    // The pointer is fetched before the item goes, and the object is deleted only once the list is
    // consistent again, so a destructor that looks at the list no longer meets it.
    TListObject *obj = m_items[size_t(Index)].FObject;
    m_items.erase(m_items.begin() + Index);
    layoutChanged();
    if (m_ownsObjects)
        delete obj;
}

void TStringList::Clear()
{
    ClearItems();
}

void TStringList::ClearItems()
{
    // A small list keeps its room: lists cleared and filled again row by row do not grow anew.
    if (!m_ownsObjects && m_items.capacity() <= kKeptCapacity) {
        m_items.clear();
        layoutChanged();
        return;
    }
    // The swap leaves m_items empty and without its room before any object is deleted, for the
    // same reason as in DeleteItem.
    std::vector<TStringItem> items;
    items.swap(m_items);
    layoutChanged();
    if (!m_ownsObjects)
        return;
    for (TStringItem &item : items)
        delete item.FObject;
}

void TStringList::Exchange(int Index1, int Index2)
{
    CheckIndex(Index1);
    CheckIndex(Index2);
    std::swap(m_items[size_t(Index1)], m_items[size_t(Index2)]);
    layoutChanged();
}

int TStringList::CompareStrings(QStringView S1, QStringView S2) const
{
    if (m_caseSensitive) {
        if (S1 == S2)
            return 0;
        const int c = listCollator(true).compare(S1, S2);
        return c != 0 ? sign(c) : sign(S1.compare(S2));
    }
    const int c = listCollator(false).compare(S1, S2);
    return c != 0 ? sign(c) : compareUpperCased(S1, S2);
}

// Gives True exactly when CompareStrings would give 0, in both case modes. IndexOf needs this
// agreement to answer alike on sorted and unsorted lists.
bool TStringList::SameStrings(QStringView S1, QStringView S2) const
{
    // The cheap test first: equal texts under CompareStrings have equal upper-cased code units.
    if (m_caseSensitive)
        return S1 == S2;
    if (compareUpperCased(S1, S2) != 0)
        return false;
    // ASCII texts equal but for case are equal to the collator too (names mostly are).
    return (isAscii(S1) && isAscii(S2)) || listCollator(false).compare(S1, S2) == 0;
}

// Binary search for the first item not less than S; the items must be in CompareStrings order.
// After a match it goes on to the left: in "a", "b", "b" a search for "b" meets position 1, then
// 0, and ends with Index 1. Index is set on failure too, to the place where S belongs, which is
// Count() when S comes after all items.
bool TStringList::Find(QStringView S, int &Index) const
{
    int lo = 0;
    int hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = CompareStrings(m_items[size_t(mid)].FString, S);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            found = found || c == 0;
        }
    }
    Index = lo;
    return found;
}

int TStringList::IndexOf(QStringView S) const
{
    if (m_sorted) {
        int index = -1;
        return Find(S, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i) {
        if (SameStrings(m_items[size_t(i)].FString, S))
            return i;
    }
    return -1;
}

int TStringList::IndexOfName(QStringView Name) const
{
    return IndexOfNameFrom(Name, 0);
}

// Answers the first line at or after From (a negative From counts as 0) whose name is Name. Lines
// are passed one by one even in a sorted list, since its order is that of whole lines and not of
// names. For "ab" the line "ab=1" has the separator at position 2 and is compared, while "abc=1"
// is passed over.
int TStringList::IndexOfNameFrom(QStringView Name, int From) const
{
    // Equal names have equal lengths (SameStrings), so a line whose first separator is not
    // right after that many characters is passed without scanning its value.
    const qsizetype n = Name.size();
    for (int i = std::max(From, 0); i < Count(); ++i) {
        const QString &s = m_items[size_t(i)].FString;
        // The length is tested first, so that position n exists when it is read.
        if (s.size() <= n || s.at(n) != m_nameValueSeparator)
            continue;
        // The name is compared first: most lines fail there, before any scan for a separator.
        const QStringView name = QStringView(s).first(n);
        // The second test refuses a Name that itself holds the separator: the name in "a=b=1" is
        // "a", so a search for "a=b" must not match.
        if (SameStrings(name, Name) && !name.contains(m_nameValueSeparator))
            return i;
    }
    return -1;
}

// A miss is remembered as -1 just like a hit. The remembered name is compared exactly, so the same
// name in another case is searched anew.
int TStringList::IndexOfNameCached(QStringView Name, NameLookupCache &Cache) const
{
    // Layout versions are unique to a list: a remembered one is of this list.
    if (Cache.layout == m_layout && ShortEqual(Cache.name, Name))
        return Cache.index;
    Cache.index = IndexOfName(Name);
    Cache.layout = m_layout;
    Cache.name = Name.toString();
    return Cache.index;
}

int TStringList::IndexOfObject(const TListObject *AObject) const
{
    for (int i = 0; i < Count(); ++i) {
        if (m_items[size_t(i)].FObject == AObject)
            return i;
    }
    return -1;
}

// less gets positions in m_items, which stays untouched until the order is complete, so the
// positions hold throughout and a less that throws leaves the list as it was. For the texts c, a,
// b, width 1 turns 0 1 2 into 1 0 2 and width 2 gives 1 2 0, that is a, b, c.
void TStringList::SortBy(const std::function<bool(int, int)> &less)
{
    // A merge sort of positions: stable, and safe with a compare that is not a strict order.
    const int n = Count();
    std::vector<int> order(static_cast<size_t>(n));
    std::vector<int> buffer(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[size_t(i)] = i;
    for (int width = 1; width < n; width *= 2) {
        for (int lo = 0; lo < n; lo += 2 * width) {
            const int mid = std::min(lo + width, n);
            const int hi = std::min(lo + 2 * width, n);
            int a = lo, b = mid, out = lo;
            // The right run goes first only when it is strictly less, which keeps equal items in
            // their old order. The bounds do not depend on what less answers.
            while (a < mid && b < hi)
                buffer[size_t(out++)] = less(order[size_t(b)], order[size_t(a)])
                                            ? order[size_t(b++)]
                                            : order[size_t(a++)];
            while (a < mid)
                buffer[size_t(out++)] = order[size_t(a++)];
            while (b < hi)
                buffer[size_t(out++)] = order[size_t(b++)];
        }
        // The finished pass becomes the input of the next one, and after the last pass order holds
        // the result.
        order.swap(buffer);
    }
    std::vector<TStringItem> sorted;
    sorted.reserve(size_t(n));
    for (int i : order)
        sorted.push_back(std::move(m_items[size_t(i)]));
    m_items.swap(sorted);
    layoutChanged();
}

void TStringList::Sort()
{
    // A sorted list is taken to be in order already, so SetSorted and SetCaseSensitive have to
    // call this while m_sorted is off.
    if (m_sorted || Count() < 2)
        return;
    SortBy([this](int a, int b) {
        return CompareStrings(m_items[size_t(a)].FString, m_items[size_t(b)].FString) < 0;
    });
}

// Leaves a sorted list alone, because another order would mislead Find. Compare must not change
// the items while the sort runs, as it works with their positions.
void TStringList::CustomSort(const TStringListSortCompare &Compare)
{
    if (m_sorted || Count() < 2 || !Compare)
        return;
    SortBy([this, &Compare](int a, int b) { return Compare(*this, a, b) < 0; });
}

void TStringList::SetSorted(bool Value)
{
    if (Value == m_sorted)
        return;
    // Sorting comes before the flag is set, else Sort would return at once. Switching the flag off
    // leaves the items in their present order.
    if (Value)
        Sort();
    m_sorted = Value;
    layoutChanged();
}

void TStringList::SetCaseSensitive(bool Value)
{
    if (Value == m_caseSensitive)
        return;
    m_caseSensitive = Value;
    layoutChanged();
    // The case mode is part of the order, so a sorted list is arranged again; the flag is lowered
    // meanwhile to let Sort work.
    if (m_sorted) {
        m_sorted = false;
        Sort();
        m_sorted = true;
    }
}

// Gives the pointer to store for an object of another list: an owning list gets a clone that it
// may delete, any other shares the pointer without owning it.
TListObject *TStringList::TakeOverObject(const TListObject *Source) const
{
    if (!m_ownsObjects)
        return const_cast<TListObject *>(Source);
    return Source ? Source->clone().release() : nullptr;
}

// m_ownsObjects is not copied: the setting of this list decides whether its old objects are
// deleted and the new ones cloned. Items are appended directly, since Source's order already fits
// the sort settings copied with it.
void TStringList::CopyFrom(const TStringList &Source)
{
    // Without this test a list assigned to itself would be emptied before it is read.
    if (&Source == this)
        return;
    ClearItems();
    m_sorted = Source.m_sorted;
    m_duplicates = Source.m_duplicates;
    m_caseSensitive = Source.m_caseSensitive;
    m_strictDelimiter = Source.m_strictDelimiter;
    m_nameValueSeparator = Source.m_nameValueSeparator;
    m_delimiter = Source.m_delimiter;
    m_quoteChar = Source.m_quoteChar;
    m_items.reserve(Source.m_items.size());
    for (const TStringItem &item : Source.m_items)
        m_items.push_back(TStringItem{item.FString, TakeOverObject(item.FObject)});
    layoutChanged();
}

void TStringList::Assign(const TStringList &Source)
{
    CopyFrom(Source);
}

void TStringList::AddStrings(const TStringList &Strings)
{
    // A copy first, so that adding a list to itself ends.
    const std::vector<TStringItem> items = Strings.m_items;
    for (const TStringItem &item : items) {
        TListObject *obj = TakeOverObject(item.FObject);
        try {
            AddObject(item.FString, obj);
        } catch (...) {
            if (m_ownsObjects)
                delete obj;
            throw;
        }
    }
}

void TStringList::AddStrings(const QStringList &Strings)
{
    for (const QString &s : Strings)
        Add(s);
}

QStringList TStringList::ToStringList() const
{
    QStringList out;
    out.reserve(Count());
    for (const TStringItem &item : m_items)
        out.append(item.FString);
    return out;
}

QString TStringList::GetName(int Index) const
{
    const QString s = Get(Index);
    const int p = FindSeparator(s);
    return p >= 0 ? s.first(p) : QString();
}

QString TStringList::GetValue(QStringView Name) const
{
    const int i = IndexOfName(Name);
    if (i < 0)
        return QString();
    const QString &s = m_items[size_t(i)].FString;
    // IndexOfName matches only lines with a separator, so its position needs no test here. The
    // value is all that follows the first one: "a=b=c" gives "b=c".
    return s.sliced(FindSeparator(s) + 1);
}

// An empty Value removes the line instead of leaving a bare name. A line that is found is written
// anew with Name as given: with case ignored, setting "KEY" to 2 turns "Key=1" into "KEY=2".
void TStringList::SetValue(QStringView Name, QStringView Value)
{
    int i = IndexOfName(Name);
    if (Value.isEmpty()) {
        if (i >= 0)
            Delete(i);
        return;
    }
    if (i < 0)
        i = Add(QString());
    Put(i, JoinNameValue(Name, Value));
}

QString TStringList::GetValueFromIndex(int Index) const
{
    if (Index < 0)
        return QString();
    const QString s = Get(Index);
    const int p = FindSeparator(s);
    return p >= 0 ? s.sliced(p + 1) : QString();
}

// Keeps the name and replaces the value. A negative Index adds a line, which has no name yet, so
// the value "v" gives "=v"; with an empty Value a negative Index does nothing.
void TStringList::SetValueFromIndex(int Index, QStringView Value)
{
    if (Value.isEmpty()) {
        if (Index >= 0)
            Delete(Index);
        return;
    }
    if (Index < 0)
        Index = Add(QString());
    Put(Index, JoinNameValue(GetName(Index), Value));
}

QString TStringList::JoinNameValue(QStringView Name, QStringView Value) const
{
    const QChar separator = m_nameValueSeparator;
    return detail::concat({Name, QStringView(&separator, 1), Value});
}

// The last item gets its line end too. An unsorted list therefore gets the same items back through
// SetText, empty ones included, as long as no item holds a line break.
QString TStringList::Text() const
{
    QString out;
    for (const TStringItem &item : m_items) {
        out += item.FString;
        out += u"\r\n";
    }
    return out;
}

// CR, LF and CR LF each end one line: "a\r\n\nb" gives a, an empty item and b, and a break at the
// very end adds nothing. Value must not view a string that only this list keeps, because Clear
// runs first; the same holds for SplitDelimited.
void TStringList::SetText(QStringView Value)
{
    Clear();
    qsizetype i = 0;
    const qsizetype n = Value.size();
    while (i < n) {
        const qsizetype start = i;
        while (i < n && Value[i] != u'\r' && Value[i] != u'\n')
            ++i;
        Add(Value.sliced(start, i - start).toString());
        if (i < n && Value[i] == u'\r')
            ++i;
        if (i < n && Value[i] == u'\n')
            ++i;
    }
}

QString TStringList::DelimitedText() const
{
    return JoinDelimited(m_delimiter, m_quoteChar, m_strictDelimiter);
}

void TStringList::SetDelimitedText(QStringView Value)
{
    SplitDelimited(Value, m_delimiter, m_quoteChar, m_strictDelimiter);
}

QString TStringList::CommaText() const
{
    return JoinDelimited(u',', u'"', false);
}

void TStringList::SetCommaText(QStringView Value)
{
    SplitDelimited(Value, u',', u'"', false);
}

QString TStringList::JoinDelimited(QChar delimiter, QChar quoteChar, bool strict) const
{
    // A single empty item would otherwise give the same empty text as a list without items, and
    // SplitDelimited would read back none.
    if (Count() == 1 && m_items[0].FString.isEmpty())
        return QString(2, quoteChar);
    QString out;
    for (const TStringItem &item : m_items) {
        const QString &s = item.FString;
        // Quotes go around an item that SplitDelimited would otherwise split or misread: a"b
        // becomes "a""b". Blanks matter only in the form that is not strict, where they end an
        // item.
        const bool quote = std::any_of(s.begin(), s.end(), [&](QChar c) {
            return c == quoteChar || c == delimiter || (!strict && isBlankOrControl(c));
        });
        if (quote) {
            QString doubled = s;
            doubled.replace(quoteChar, QString(2, quoteChar));
            out += quoteChar + doubled + quoteChar;
        } else {
            out += s;
        }
        out += delimiter;
    }
    // Takes off the delimiter after the last item; with no items there is nothing to cut. For "a"
    // and an empty item "a," remains, which SplitDelimited reads as two items again.
    out.chop(1);
    return out;
}

// Unless strict, blanks and control characters part items as the delimiter does: "a b,c" gives a,
// b and c, while strict gives "a b" and c.
void TStringList::SplitDelimited(QStringView Value, QChar delimiter, QChar quoteChar, bool strict)
{
    Clear();
    const qsizetype n = Value.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (!strict && i < n && isBlankOrControl(Value[i]))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString s;
        if (Value[i] == quoteChar) {
            s = extractQuoted(Value, i, quoteChar);
        } else {
            const qsizetype start = i;
            // Standing on a delimiter, the scan takes nothing and the item is empty, so "a,,b"
            // gives three items; the step over the delimiter below then moves the reader on.
            while (i < n && Value[i] != delimiter && (strict || Value[i].unicode() > 32))
                ++i;
            s = Value.sliced(start, i - start).toString();
        }
        Add(s);
        skipBlanks();
        if (i < n && Value[i] == delimiter) {
            // A delimiter at the very end stands for one more, empty, entry.
            if (i + 1 == n)
                Add(QString());
            ++i;
            skipBlanks();
        }
    }
}
