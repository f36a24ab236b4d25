// The platform's general string list: ordered entries, each a text with an optional object
// pointer; a sorted list keeps its order on add and searches by bisection; matches ignore case
// unless CaseSensitive is set; "name=value" entries are split at the first name-value separator.
// Indexes are 0-based, as on the platform.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// Root of every object that a string list can carry. A list that owns its objects deletes them
// through the virtual destructor, and copies them with clone() when it takes over another list.
class TListObject
{
public:
    virtual ~TListObject() = default;
    // A copy of the object, or nullptr when the object cannot be copied.
    virtual std::unique_ptr<TListObject> clone() const { return nullptr; }
};

// The exception a string list raises for a bad index, a refused duplicate, a write into a sorted
// list and the refusals of the derived lists.
class EStringListError : public std::runtime_error
{
public:
    explicit EStringListError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList;
// -1, 0 or 1 for the entries at Index1 and Index2 (positions before the sort starts).
using TStringListSortCompare = std::function<int(TStringList &List, int Index1, int Index2)>;

class TStringList : public TListObject
{
public:
    TStringList() = default;
    explicit TStringList(bool ownsObjects) : m_ownsObjects(ownsObjects) {}
    ~TStringList() override;
    TStringList(const TStringList &) = delete;
    TStringList &operator=(const TStringList &) = delete;

    virtual QString ClassName() const;

    int Count() const { return int(m_items.size()); }

    // Entry text and object; a bad index raises, Put raises on a sorted list.
    virtual QString Get(int Index) const;
    virtual void Put(int Index, const QString &S);
    // Replaces the pointer only: an owned object that is replaced is not deleted.
    virtual TListObject *GetObject(int Index) const;
    virtual void PutObject(int Index, TListObject *AObject);
    // The stored text without a copy, for lists that keep Get as it is; a bad index raises.
    const QString &StoredText(int Index) const
    {
        if (Index < 0 || Index >= Count())
            IndexError(Index);
        return m_items[size_t(Index)].FString;
    }
    QString Strings(int Index) const { return Get(Index); }
    QString operator[](int Index) const { return Get(Index); }
    TListObject *Objects(int Index) const { return GetObject(Index); }

    // Adds at the end, or at the sorted position of a sorted list, where the duplicates policy
    // decides about a text the list already holds (dupIgnore: the index of that entry, dupError:
    // raises). A list that owns its objects takes AObject over once it is added.
    virtual int Add(const QString &S);
    virtual int AddObject(const QString &S, TListObject *AObject);
    virtual void Insert(int Index, const QString &S);
    virtual void InsertObject(int Index, const QString &S, TListObject *AObject);
    virtual void Delete(int Index);
    virtual void Clear();
    virtual void Exchange(int Index1, int Index2);

    // Bisection on a sorted list: True when S is found; Index is the first entry equal to S, or
    // the position where S belongs.
    virtual bool Find(QStringView S, int &Index) const;
    virtual int IndexOf(QStringView S) const;
    virtual int IndexOfName(QStringView Name) const;
    // As this list's IndexOfName, among the entries from From on.
    int IndexOfNameFrom(QStringView Name, int From) const;
    // IndexOfName, answered from Cache when its last look-up was of the same Name (exactly) in
    // the same layout of this list (see LayoutVersion).
    struct NameLookupCache
    {
        quint64 layout = 0;
        QString name;
        int index = -1;
    };
    int IndexOfNameCached(QStringView Name, NameLookupCache &Cache) const;
    int IndexOfObject(const TListObject *AObject) const;

    // Sort and CustomSort do nothing on a list that is already Sorted.
    virtual void Sort();
    virtual void CustomSort(const TStringListSortCompare &Compare);

    // Takes over the settings and entries of Source. A list that owns its objects gets clones of
    // the source's objects, any other list borrows them.
    virtual void Assign(const TStringList &Source);
    // Adds every entry of Strings through AddObject (objects as with Assign).
    virtual void AddStrings(const TStringList &Strings);
    void AddStrings(const QStringList &Strings);
    QStringList ToStringList() const;

    // name=value entries. As on the platform, the value accessors are not virtual: a derived
    // list redeclares them with its own rules.
    virtual QString GetName(int Index) const;
    QString GetValue(QStringView Name) const;
    // An empty Value deletes the entry.
    void SetValue(QStringView Name, QStringView Value);
    QString GetValueFromIndex(int Index) const;
    void SetValueFromIndex(int Index, QStringView Value);
    QString Names(int Index) const { return GetName(Index); }
    QString Values(QStringView Name) const { return GetValue(Name); }
    QString ValueFromIndex(int Index) const { return GetValueFromIndex(Index); }

    // Every entry followed by CR LF; the setter splits at CR LF, LF or CR.
    QString Text() const;
    void SetText(QStringView Value);
    // DelimitedText with "," and the double quote and without StrictDelimiter.
    QString CommaText() const;
    void SetCommaText(QStringView Value);
    QString DelimitedText() const;
    void SetDelimitedText(QStringView Value);

    bool Sorted() const { return m_sorted; }
    void SetSorted(bool Value);
    TDuplicates Duplicates() const { return m_duplicates; }
    void SetDuplicates(TDuplicates Value)
    {
        m_duplicates = Value;
        contentChanged();
    }
    bool CaseSensitive() const { return m_caseSensitive; }
    void SetCaseSensitive(bool Value);
    QChar NameValueSeparator() const { return m_nameValueSeparator; }
    void SetNameValueSeparator(QChar Value)
    {
        m_nameValueSeparator = Value;
        layoutChanged();
    }
    QChar Delimiter() const { return m_delimiter; }
    void SetDelimiter(QChar Value)
    {
        m_delimiter = Value;
        contentChanged();
    }
    QChar QuoteChar() const { return m_quoteChar; }
    void SetQuoteChar(QChar Value)
    {
        m_quoteChar = Value;
        contentChanged();
    }
    bool StrictDelimiter() const { return m_strictDelimiter; }
    void SetStrictDelimiter(bool Value)
    {
        m_strictDelimiter = Value;
        contentChanged();
    }
    bool OwnsObjects() const { return m_ownsObjects; }
    void SetOwnsObjects(bool Value)
    {
        m_ownsObjects = Value;
        contentChanged();
    }

    // The one order of the list, used by Sort and Find alike: -1, 0 or 1.
    int CompareStrings(QStringView S1, QStringView S2) const;
    bool SameStrings(QStringView S1, QStringView S2) const;
    // Name + NameValueSeparator + Value.
    QString JoinNameValue(QStringView Name, QStringView Value) const;

    // Changes whenever an entry may have moved or changed its name (an insert, delete, move,
    // sort or Put, a setting of the lookup) but not with PutValue; no two lists share a value.
    // A position found by name stays right while it is unchanged.
    quint64 LayoutVersion() const { return m_layout; }
    // Changes with every change of an entry, an object or a setting.
    quint64 ContentVersion() const { return m_content; }

protected:
    // Put of a new value for the entry's own name.
    void PutValue(int Index, const QString &S);
    // The base add (sorted position and duplicates policy) without the virtual AddObject.
    int AddItem(const QString &S, TListObject *AObject);
    // Inserts at Index with no check of order or duplicates; Index must be 0..Count.
    void InsertItem(int Index, const QString &S, TListObject *AObject);
    // Deletes the entry (and its object when the list owns objects) without the virtual Delete.
    void DeleteItem(int Index);
    void ClearItems();
    // Copies the settings and entries of Source verbatim (objects as Assign says).
    void CopyFrom(const TStringList &Source);
    TListObject *TakeOverObject(const TListObject *Source) const;
    [[noreturn]] void Error(const QString &Message) const;
    [[noreturn]] void IndexError(int Index) const;
    void CheckIndex(int Index) const;

private:
    struct TStringItem
    {
        QString FString;
        TListObject *FObject = nullptr;
    };
    void SortBy(const std::function<bool(int, int)> &less);
    QString JoinDelimited(QChar delimiter, QChar quoteChar, bool strict) const;
    void SplitDelimited(QStringView Value, QChar delimiter, QChar quoteChar, bool strict);
    int FindSeparator(const QString &S) const { return int(S.indexOf(m_nameValueSeparator)); }

    static quint64 nextLayout();
    void layoutChanged() { m_content = m_layout = nextLayout(); }
    void contentChanged() { m_content = nextLayout(); }

    std::vector<TStringItem> m_items;
    quint64 m_layout = nextLayout();
    quint64 m_content = m_layout;
    bool m_sorted = false;
    TDuplicates m_duplicates = dupIgnore;
    bool m_caseSensitive = false;
    bool m_ownsObjects = false;
    bool m_strictDelimiter = false;
    QChar m_nameValueSeparator = u'=';
    QChar m_delimiter = u',';
    QChar m_quoteChar = u'"';
};
