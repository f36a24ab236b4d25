/*
 * Keeps a list of items under string ids and turns it into one line of text and back. The list
 * pairs a string list, which holds ids and item pointers, with an index from id to position, and
 * both must change together. Items write and read their own values through a shared queue of
 * encoded strings, which is filled only during a conversion. The message classes at the end add an
 * item with six text fields and access to single fields by id.
 */
#include "kelvo/tables/wmessagelist.h"

#include "framework/text/dollarescapes.h"

using namespace Qt::StringLiterals;

namespace {

// Characters that must be escaped inside a value: the comma ends a value, the carriage return
// (among the codes below 32) ends an item, and "$" introduces the escapes themselves.
const TSysCharSet &itemValueSet()
{
    static const TSysCharSet set = [] {
        TSysCharSet s;
        for (int c = 0; c < 32; ++c)
            s.set(size_t(c));
        s.set(size_t(','));
        s.set(size_t('$'));
        return s;
    }();
    return set;
}

// Ids are split from the data at the first "=", so they carry it escaped.
const TSysCharSet &itemIDSet()
{
    static const TSysCharSet set = [] {
        TSysCharSet s = itemValueSet();
        s.set(size_t('='));
        return s;
    }();
    return set;
}

} // namespace

// ---- TQZItemBase

TQZItemBase::TQZItemBase()
{
    // During base construction the virtual ClearData resolves to the empty base version, not to an
    // override in a derived class.
    ClearSuma();
}

void TQZItemBase::AssignData(const TQZItemBase &)
{}
void TQZItemBase::ClearData()
{}
void TQZItemBase::SaveData()
{}
void TQZItemBase::LoadData()
{}

// Has the virtual SaveData queue the encoded values, then joins them with a comma after each, the
// last one included. Two values "a" and "b" give "a,b,", and an item without values gives an empty
// text. The queue is emptied before and after, so nothing leaks into the next conversion.
QString TQZItemBase::ItemData()
{
    m_itemData.clear();
    SaveData();
    QString text;
    for (const QString &value : std::as_const(m_itemData))
        text += value + u',';
    m_itemData.clear();
    return text;
}

// The reverse of ItemData: cuts the text at the commas and lets the virtual LoadData take the
// pieces in order. "a,b," splits into "a", "b" and an empty piece, which is dropped. Pieces that
// LoadData doesn't take are discarded.
void TQZItemBase::SetItemData(QStringView Value)
{
    m_itemData = Value.toString().split(u',');
    // A trailing comma ends the last value; it starts no further one.
    if (Value.endsWith(u','))
        m_itemData.removeLast();
    LoadData();
    m_itemData.clear();
}

void TQZItemBase::AddDataValue(QStringView value)
{
    m_itemData << EncodeDollarHexSet(value, itemValueSet());
}

QString TQZItemBase::PopDataValue()
{
    // Text with fewer values than the item has fields is accepted; the remaining fields become
    // empty.
    if (m_itemData.isEmpty())
        return {};
    return DecodeDollarHex(m_itemData.takeFirst());
}

void TQZItemBase::Assign(const TQZItemBase &source)
{
    AssignData(source);
}

void TQZItemBase::ClearSuma()
{
    m_itemData.clear();
    ClearData();
}

// ---- TQZItemListNameStr

TQZItemListNameStr::TQZItemListNameStr()
{
    // A sorted list must not drop an item of an id it already holds.
    fList.SetDuplicates(dupAccept);
}
TQZItemListNameStr::~TQZItemListNameStr() = default;

void TQZItemListNameStr::Clear()
{
    fList.Clear();
    m_index.clear();
}

void TQZItemListNameStr::SetSorted(bool Value)
{
    fList.SetSorted(Value);
    // Sorting can move entries, and the index stores positions.
    rebuildIndex();
}

std::unique_ptr<TQZItemBase> TQZItemListNameStr::GetNewItemObject() const
{
    return std::make_unique<TQZItemBase>();
}

void TQZItemListNameStr::rebuildIndex()
{
    m_index.clear();
    for (int i = 0; i < fList.Count(); ++i)
        m_index.add(fList.Get(i), i);
}

int TQZItemListNameStr::IndexOfID(QStringView id) const
{
    return m_index.find(id);
}

// Takes over the item and returns its position. An id already present gets a further entry; use
// SetItemID to replace instead.
int TQZItemListNameStr::AddID(const QString &id, std::unique_ptr<TQZItemBase> item)
{
    const int index = fList.AddObject(id, item.release());
    // In a sorted list the entries after the new one moved.
    if (fList.Sorted())
        rebuildIndex();
    else
        m_index.add(id, index);
    return index;
}

TQZItemBase *TQZItemListNameStr::getItem(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return static_cast<TQZItemBase *>(fList.GetObject(index));
}

QString TQZItemListNameStr::getItemKey(int index) const
{
    return (index < 0 || index >= Count()) ? QString() : fList.Get(index);
}

void TQZItemListNameStr::SetItem(int index, std::unique_ptr<TQZItemBase> item)
{
    if (index < 0 || index >= Count())
        return;
    // The old item is destroyed here, so pointers obtained earlier from getItem or getItemID for
    // this entry become invalid.
    delete fList.GetObject(index);
    fList.PutObject(index, item.release());
}

TQZItemBase *TQZItemListNameStr::getItemID(QStringView id) const
{
    return getItem(IndexOfID(id));
}

void TQZItemListNameStr::SetItemID(const QString &id, std::unique_ptr<TQZItemBase> item)
{
    const int index = IndexOfID(id);
    if (index >= 0)
        SetItem(index, std::move(item));
    else
        AddID(id, std::move(item));
}

// GetNewItemObject is virtual, so a missing id gets an empty item of the type the derived list
// works with.
TQZItemBase *TQZItemListNameStr::getItemIDCreate(const QString &id)
{
    if (TQZItemBase *item = getItemID(id))
        return item;
    return getItem(AddID(id, GetNewItemObject()));
}

void TQZItemListNameStr::DeleteIndex(int index)
{
    if (index < 0 || index >= Count())
        return;
    fList.Delete(index);
    // Entries behind the deleted one move up: after deleting position 1 of 4, the old positions 2
    // and 3 are 1 and 2.
    rebuildIndex();
}

void TQZItemListNameStr::Assign(const TQZItemListNameStr &source)
{
    Clear();
    const bool sorted = Sorted();
    // Sorting is off while copying, so AddID appends and extends the index instead of rebuilding
    // it for each item. The final SetSorted restores the target's own setting, not that of the
    // source, and rebuilds the index once.
    fList.SetSorted(false);
    for (int i = 0; i < source.Count(); ++i) {
        std::unique_ptr<TQZItemBase> item = GetNewItemObject();
        // Copies the contents into a new item, so the two lists share no item objects.
        item->Assign(*source.getItem(i));
        AddID(source.getItemKey(i), std::move(item));
    }
    SetSorted(sorted);
}

// Writes each item as id, "=", its data and a carriage return. Id "k" with the values "a" and "b"
// becomes "k=a,b," plus the carriage return.
QString TQZItemListNameStr::ItemsData() const
{
    QString text;
    for (int i = 0; i < Count(); ++i)
        text +=
            EncodeDollarHexSet(getItemKey(i), itemIDSet()) + u'=' + getItem(i)->ItemData() + u'\r';
    return text;
}

void TQZItemListNameStr::SetItemsData(QStringView Value)
{
    Clear();
    // Appended in text order and sorted once.
    const bool sorted = Sorted();
    fList.SetSorted(false);
    for (const QStringView line : Value.split(u'\r')) {
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // A line without "=" is still loaded: all of it is data, under an empty id.
        const QStringView id = eq < 0 ? QStringView() : line.left(eq);
        std::unique_ptr<TQZItemBase> item = GetNewItemObject();
        item->SetItemData(eq < 0 ? line : line.mid(eq + 1));
        AddID(DecodeDollarHex(id), std::move(item));
    }
    SetSorted(sorted);
}

// ---- TWMessageData

void TWMessageData::AssignData(const TQZItemBase &source)
{
    CopyFrom(source);
}

void TWMessageData::ClearData()
{
    I001_ID.clear();
    I002_msg.clear();
    I003_data.clear();
    I007_msgsel.clear();
    I004_msgtyp.clear();
    I005_msgsubtyp.clear();
}

// The order of the fields is the text format, with I007 ahead of I004, and LoadData must use the
// same one. An item with I001 "7", I002 "Hi" and the rest empty gives "7,Hi,,,,,".
void TWMessageData::SaveData()
{
    for (const QString *v :
         {&I001_ID, &I002_msg, &I003_data, &I007_msgsel, &I004_msgtyp, &I005_msgsubtyp})
        AddDataValue(*v);
}

void TWMessageData::LoadData()
{
    for (QString *v :
         {&I001_ID, &I002_msg, &I003_data, &I007_msgsel, &I004_msgtyp, &I005_msgsubtyp})
        *v = PopDataValue();
}

void TWMessageData::CopyFrom(const TQZItemBase &source)
{
    // A source of another item type leaves this item unchanged.
    const auto *m = dynamic_cast<const TWMessageData *>(&source);
    if (!m)
        return;
    I001_ID = m->I001_ID;
    I002_msg = m->I002_msg;
    I003_data = m->I003_data;
    I007_msgsel = m->I007_msgsel;
    I004_msgtyp = m->I004_msgtyp;
    I005_msgsubtyp = m->I005_msgsubtyp;
}

QString TWMessageData::GetData(TwmoGetDataType kind) const
{
    // Returns the first non-empty value in the order given, or an empty string if all are empty.
    // With I007 empty and I003 "x", wmogdtI007orI003 gives "x".
    const auto first = [](std::initializer_list<const QString *> values) {
        for (const QString *v : values) {
            if (!v->isEmpty())
                return *v;
        }
        return QString();
    };
    switch (kind) {
    case wmogdtI002orI003:
        return first({&I002_msg, &I003_data});
    case wmogdtI007orI003:
        return first({&I007_msgsel, &I003_data});
    case wmogdtI007orI002orI003:
        return first({&I007_msgsel, &I002_msg, &I003_data});
    case wmogdtI003orI002:
        return first({&I003_data, &I002_msg});
    }
    return {};
}

// ---- TWMessageList

std::unique_ptr<TQZItemBase> TWMessageList::GetNewItemObject() const
{
    return std::make_unique<TWMessageData>();
}

// Null for an unknown id; the getters below then return ItemValueIfNotExist, which tells a missing
// item from one whose field is empty if that value is set to something non-empty.
TWMessageData *TWMessageList::message(QStringView id) const
{
    return dynamic_cast<TWMessageData *>(getItemID(id));
}

QString TWMessageList::getI002(QStringView id) const
{
    const TWMessageData *m = message(id);
    return m ? m->I002_msg : ItemValueIfNotExist;
}

QString TWMessageList::GetI003(QStringView id) const
{
    const TWMessageData *m = message(id);
    return m ? m->I003_data : ItemValueIfNotExist;
}

QString TWMessageList::GetI007(QStringView id) const
{
    const TWMessageData *m = message(id);
    return m ? m->I007_msgsel : ItemValueIfNotExist;
}

// Shared writer behind the three setters; the member pointer selects the field. An empty value
// while StoreEmptyValues is off removes the whole item, including its other fields, and adds
// nothing for an unknown id.
void TWMessageList::setField(const QString &id, const QString &value, QString TWMessageData::*field)
{
    const int index = IndexOfID(id);
    const bool keep = !value.isEmpty() || StoreEmptyValues;
    if (index >= 0) {
        if (keep)
            static_cast<TWMessageData *>(getItem(index))->*field = value;
        else
            DeleteIndex(index);
        return;
    }
    if (!keep)
        return;
    std::unique_ptr<TQZItemBase> item = GetNewItemObject();
    // The cast relies on GetNewItemObject creating a TWMessageData. Only the chosen field is
    // filled; the id becomes the list key and isn't copied to I001_ID.
    static_cast<TWMessageData &>(*item).*field = value;
    AddID(id, std::move(item));
}

void TWMessageList::setI002(const QString &id, const QString &value)
{
    setField(id, value, &TWMessageData::I002_msg);
}

void TWMessageList::SetI003(const QString &id, const QString &value)
{
    setField(id, value, &TWMessageData::I003_data);
}

void TWMessageList::SetI007(const QString &id, const QString &value)
{
    setField(id, value, &TWMessageData::I007_msgsel);
}
