/*
 * Values are kept by name in two ways: as text behind the separator inside the entry itself, or as
 * a boxed object beside an entry whose whole text is the name. Access by name first looks up an
 * index and then works through that index. Setting a value under a missing name adds the entry
 * first and fills it afterwards. A box is created on the first write to an entry, belongs to the
 * list from then on and is reused by later writes.
 */
#include "framework/text/stringlists.h"

#include <algorithm>

using namespace Qt::StringLiterals;

// The copy is a separate box, so two lists that own their objects never delete the same one.
std::unique_ptr<TListObject> TIntegerObj::clone() const
{
    return std::make_unique<TIntegerObj>(fValue);
}

std::unique_ptr<TListObject> TStringObj::clone() const
{
    return std::make_unique<TStringObj>(fValue);
}

// TStringListQZ

namespace {

// Two texts of equal length, unit by unit: a variable's short name and value compared in place.
bool sameUnits(QStringView A, QStringView B)
{
    // Only the end of A is tested, so B must not be shorter; SetValueAt compares the lengths
    // before it calls this.
    return std::equal(A.begin(), A.end(), B.begin());
}

} // namespace

QString TStringListQZ::ClassName() const
{
    return u"TStringListQZ"_s;
}

QString TStringListQZ::GetValue(QStringView Name) const
{
    const int i = IndexOfName(Name);
    if (i < 0)
        return QString();
    // Skips the name and the one-unit separator: for Name "A" the entry "A=10" is cut at 2, giving
    // "10". "A=" gives an empty text, as a missing name does.
    return Get(i).mid(Name.size() + 1);
}

void TStringListQZ::SetValue(QStringView Name, QStringView Value)
{
    SetValueAt(IndexOfName(Name), Name, Value);
}

void TStringListQZ::SetValueAt(int Index, QStringView Name, QStringView Value)
{
    int i = Index;
    if (i < 0) {
        i = Add(QString());
    } else if (!Sorted()) {
        // A value set again as it stands (ERROR after each command) changes nothing.
        const QString &entry = StoredText(i);
        const qsizetype n = Name.size();
        // The length test must come first, as it keeps entry[n], first and sliced in range: "A=10"
        // has 1 + 1 + 2 units for "A" and "10". A name that differs only in case counts as a
        // change, and the entry is rewritten.
        if (entry.size() == n + 1 + Value.size() && entry[n] == NameValueSeparator() &&
            sameUnits(QStringView(entry).first(n), Name) &&
            sameUnits(QStringView(entry).sliced(n + 1), Value))
            return;
        // PutValue leaves LayoutVersion as it is, so positions cached by name stay valid. That is
        // right only because the entry was found under this name; the empty entry added above has
        // no name yet and goes through Put.
        PutValue(i, JoinNameValue(Name, Value));
        return;
    }
    Put(i, JoinNameValue(Name, Value));
}

QString TStringListQZ::GetValueFromIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        return QString();
    const QString s = Get(Index);
    const qsizetype p = s.indexOf(NameValueSeparator());
    // Only the first separator splits, so "A=b=c" gives "b=c".
    return p >= 0 ? s.sliced(p + 1) : QString();
}

// An index past the end is ignored, while a negative one adds a new entry with an empty name.
void TStringListQZ::SetValueFromIndex(int Index, QStringView Value)
{
    if (Index >= Count())
        return;
    if (Index < 0)
        Index = Add(QString());
    const QString s = Get(Index);
    const qsizetype p = s.indexOf(NameValueSeparator());
    // Without a separator the whole text becomes the name: "A" set to "5" turns into "A=5". The
    // views point into the local copy s, which outlives the call.
    Put(Index, JoinNameValue(p >= 0 ? QStringView(s).first(p) : QStringView(s), Value));
}

// TNoNamesStringList

TNoNamesStringList::TNoNamesStringList() : TStringList(true)
{}

TNoNamesStringList::~TNoNamesStringList() = default;

QString TNoNamesStringList::ClassName() const
{
    return u"TNoNamesStringList"_s;
}

int TNoNamesStringList::Add(const QString &S)
{
    if (S.contains(NameValueSeparator()))
        Error(ClassName() + u" Direct Add Not Allowed"_s);
    // AddItem bypasses the virtual AddObject, which this class refuses.
    return AddItem(S, nullptr);
}

int TNoNamesStringList::AddObject(const QString &, TListObject *)
{
    Error(ClassName() + u" AddObject Not Allowed"_s);
}

int TNoNamesStringList::AddName(const QString &S)
{
    return AddItem(S, nullptr);
}

int TNoNamesStringList::IndexOfName(QStringView Name) const
{
    // The entry holds nothing but the name, so whole texts are compared and no separator is
    // searched for.
    return IndexOf(Name);
}

QString TNoNamesStringList::GetName(int Index) const
{
    return Index >= 0 && Index < Count() ? Get(Index) : QString();
}

void TNoNamesStringList::Delete(int Index)
{
    CheckIndex(Index);
    DeleteItem(Index);
}

void TNoNamesStringList::DeleteValue(QStringView Name)
{
    const int i = IndexOfName(Name);
    if (i >= 0)
        Delete(i);
}

void TNoNamesStringList::Clear()
{
    ClearItems();
}

void TNoNamesStringList::Assign(const TStringList &Source)
{
    // The class names must be equal, so a TIntegerList and a plain TNoNamesStringList refuse each
    // other although one derives from the other. The test precedes CopyFrom, so a refusal changes
    // nothing.
    if (Source.ClassName() != ClassName())
        Error(ClassName() + u" Assign "_s + Source.ClassName() + u" Not Allowed"_s);
    CopyFrom(Source);
}

// TIntegerList

QString TIntegerList::ClassName() const
{
    return u"TIntegerList"_s;
}

int32_t TIntegerList::GetValueEx(QStringView Name, int32_t fDefault) const
{
    const int i = IndexOfName(Name);
    return i < 0 ? fDefault : GetValueFromIndexEx(i, fDefault);
}

int32_t TIntegerList::GetValueFromIndexEx(int Index, int32_t fDefault) const
{
    if (Index < 0 || Index >= Count())
        return fDefault;
    // An entry added by AddName alone has no object; the cast then yields null and the default is
    // returned.
    const auto *obj = dynamic_cast<const TIntegerObj *>(GetObject(Index));
    return obj ? obj->Value() : fDefault;
}

void TIntegerList::SetValue(QStringView Name, int32_t Value)
{
    int i = IndexOfName(Name);
    if (i < 0)
        i = AddName(Name.toString());
    SetValueFromIndex(i, Value);
}

void TIntegerList::SetValueFromIndex(int Index, int32_t Value)
{
    if (Index < 0 || Index >= Count())
        return;
    TListObject *obj = GetObject(Index);
    auto *holder = dynamic_cast<TIntegerObj *>(obj);
    if (!holder) {
        // PutObject replaces the pointer without deleting the old object, so that is done here;
        // deleting null is harmless.
        delete obj;
        holder = new TIntegerObj;
        PutObject(Index, holder);
    }
    holder->SetValue(Value);
}

// Does not look for the name first: an unsorted list gets a second entry of the same name. In a
// sorted list with dupIgnore, AddName returns the existing entry and its value is overwritten.
int TIntegerList::Addinteger(const QString &Name, int32_t Value)
{
    const int i = AddName(Name);
    SetValueFromIndex(i, Value);
    return i;
}

// Returns the new total; a missing name starts at 0. Adding 1 to 2147483647 gives -2147483648.
int32_t TIntegerList::AddValueToName(QStringView Name, int32_t ValueToAdd)
{
    const int i = IndexOfName(Name);
    if (i < 0) {
        Addinteger(Name.toString(), ValueToAdd);
        return ValueToAdd;
    }
    // 32-bit arithmetic wraps, as the platform's integers do.
    const auto sum = int32_t(uint32_t(GetValueFromIndex(i)) + uint32_t(ValueToAdd));
    SetValueFromIndex(i, sum);
    return sum;
}

int32_t TIntegerList::AllSum() const
{
    // The unsigned sum may wrap on the way and still end right: 2147483647, 1 and -1 add up to
    // 2147483647. An empty list gives 0.
    uint32_t sum = 0;
    for (int i = 0; i < Count(); ++i)
        sum += uint32_t(GetValueFromIndex(i));
    return int32_t(sum);
}

// TStringListObj

TStringListObj::TStringListObj() : fNoNamesStringList(std::make_unique<TNoNamesStringList>())
{}

TStringListObj::~TStringListObj() = default;

void TStringListObj::Clear()
{
    fNoNamesStringList->Clear();
}

void TStringListObj::Delete(int Index)
{
    fNoNamesStringList->Delete(Index);
}

QString TStringListObj::GetName(int Index) const
{
    return fNoNamesStringList->GetName(Index);
}

void TStringListObj::SetName(int Index, const QString &Value)
{
    if (Index >= 0 && Index < Count())
        fNoNamesStringList->Put(Index, Value);
}

QString TStringListObj::GetValueDef(QStringView Name, const QString &fDefault) const
{
    const int i = IndexOfName(Name);
    return i < 0 ? fDefault : GetValueFromIndex(i);
}

void TStringListObj::SetValue(QStringView Name, const QString &Value)
{
    int i = IndexOfName(Name);
    if (i < 0)
        i = AddName(Name.toString());
    SetValueFromIndex(i, Value);
}

int TStringListObj::AddValue(const QString &Name, const QString &Value)
{
    const int i = AddName(Name);
    SetValueFromIndex(i, Value);
    return i;
}

int TStringListObj::InsertValue(int index, const QString &Name, const QString &Value)
{
    // A position outside the list inserts nothing.
    if (index < 0 || index > Count())
        return -1;
    // InsertItem checks neither order nor duplicates, so in a sorted list the caller must pick an
    // index that keeps the order, or the bisection in Find can miss entries. An index equal to
    // Count appends.
    fNoNamesStringList->InsertItem(index, Name, nullptr);
    SetValueFromIndex(index, Value);
    return index;
}

// Joins texts rather than adding numbers: "1" and "2" give "12".
QString TStringListObj::AddValueToName(QStringView Name, QStringView ValueToAdd)
{
    const int i = IndexOfName(Name);
    if (i < 0) {
        AddValue(Name.toString(), ValueToAdd.toString());
        return ValueToAdd.toString();
    }
    const QString value = GetValueFromIndex(i).append(ValueToAdd);
    // The value read above is a copy, so the longer text has to be stored back.
    SetValueFromIndex(i, value);
    return value;
}

QString TStringListObj::GetValueFromIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        return QString();
    const auto *obj = dynamic_cast<const TStringObj *>(fNoNamesStringList->GetObject(Index));
    return obj ? obj->Value() : QString();
}

void TStringListObj::SetValueFromIndex(int Index, const QString &Value)
{
    if (Index < 0 || Index >= Count())
        return;
    TListObject *obj = fNoNamesStringList->GetObject(Index);
    auto *holder = dynamic_cast<TStringObj *>(obj);
    if (!holder) {
        // The list owns the object being replaced and PutObject would not free it.
        delete obj;
        holder = new TStringObj;
        fNoNamesStringList->PutObject(Index, holder);
    }
    holder->SetValue(Value);
}
