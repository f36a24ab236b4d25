/*
 * Keeps an ordered list of field names, each with a variant and an add type, and turns it into
 * import SQL or into a small XML record and back. Names are the texts of the inner list and values
 * are objects attached at the same positions, so one index serves both. Lookups by name are turned
 * into an index and go on through the index methods. The SQL methods first gather matching field
 * and value lists, then choose the statement by the import action.
 */
#include "framework/formats/fieldvalueslist.h"

#include "framework/formats/xmldocument.h"
#include "framework/formats/xmlentities.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/text/formatbase.h"

using namespace Qt::StringLiterals;

void TFieldValueQZ::Assign(const TFieldValueQZ &Source)
{
    FieldValueVar = Source.FieldValueVar;
    AddType = Source.AddType;
}

std::unique_ptr<TListObject> TFieldValueQZ::clone() const
{
    auto copy = std::make_unique<TFieldValueQZ>();
    copy->Assign(*this);
    return copy;
}

TFieldValuesList::TFieldValuesList() = default;
TFieldValuesList::~TFieldValuesList() = default;

void TFieldValuesList::Clear()
{
    fFieldValues.Clear();
}

int TFieldValuesList::Count() const
{
    return fFieldValues.Count();
}

int TFieldValuesList::IndexOf(QStringView aFieldName) const
{
    return fFieldValues.IndexOf(aFieldName);
}

bool TFieldValuesList::Exist(QStringView aFieldName) const
{
    return IndexOf(aFieldName) >= 0;
}

void TFieldValuesList::Delete(int index)
{
    fFieldValues.Delete(index);
}

bool TFieldValuesList::allowed(const QString &name) const
{
    return !name.isEmpty() && (!OnAddFieldCheckEvent || OnAddFieldCheckEvent(name));
}

// Checks neither the name nor duplicates; that is left to the callers. The new item is handed to
// fFieldValues together with its name, so both share one index.
int TFieldValuesList::append(const QString &fld, const QVariant &vl, TAddFieldType AddType)
{
    auto *item = new TFieldValueQZ;
    item->FieldValueVar = vl;
    item->AddType = AddType;
    return fFieldValues.AddObject(fld, item);
}

// An existing name is overwritten without asking OnAddFieldCheckEvent; only a new one has to pass
// allowed. The result is -1 when the name is empty or refused, otherwise the index of the field.
int TFieldValuesList::AddOrSetField(const QString &fld, const QVariant &vl, TAddFieldType AddType)
{
    if (fld.isEmpty())
        return -1;
    const int i = IndexOf(fld);
    if (i >= 0) {
        TFieldValueQZ *item = GetItemI(i);
        item->FieldValueVar = vl;
        item->AddType = AddType;
        return i;
    }
    return allowed(fld) ? append(fld, vl, AddType) : -1;
}

int TFieldValuesList::AddNew(const QString &fld, const QVariant &vl, TAddFieldType AddType)
{
    return fld.isEmpty() ? -1 : append(fld, vl, AddType);
}

// The source must be another list: its Count is read in each round and would grow with the
// appends. Names already present are not looked up, unlike in SetOrAddFieldsFromList.
void TFieldValuesList::AddFieldsFromList(const TFieldValuesList &source)
{
    for (int i = 0; i < source.Count(); ++i) {
        const QString name = source.GetFieldI(i);
        if (allowed(name))
            append(name, source.GetItemI(i)->FieldValueVar, source.GetItemI(i)->AddType);
    }
}

void TFieldValuesList::Assign(const TFieldValuesList &source)
{
    Clear();
    AddFieldsFromList(source);
}

void TFieldValuesList::SetOrAddFieldsFromList(const TFieldValuesList &source)
{
    for (int i = 0; i < source.Count(); ++i) {
        const TFieldValueQZ *item = source.GetItemI(i);
        AddOrSetField(source.GetFieldI(i), item->FieldValueVar, item->AddType);
    }
}

void TFieldValuesList::FillValues(QStringList &strings) const
{
    strings.clear();
    for (int i = 0; i < Count(); ++i)
        strings << GetValueStrI(i);
}

void TFieldValuesList::FillNames(QStringList &strings) const
{
    strings.clear();
    for (int i = 0; i < Count(); ++i)
        strings << GetFieldI(i);
}

// The null for a bad index carries the lookups by name: IndexOf gives a negative index for an
// unknown name, and it is caught here before it reaches the inner list.
TFieldValueQZ *TFieldValuesList::GetItemI(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return static_cast<TFieldValueQZ *>(fFieldValues.GetObject(index));
}

TFieldValueQZ *TFieldValuesList::GetItemN(QStringView name) const
{
    return GetItemI(IndexOf(name));
}

QString TFieldValuesList::GetFieldI(int index) const
{
    return (index < 0 || index >= Count()) ? QString() : fFieldValues.Get(index);
}

QVariant TFieldValuesList::GetValueVarI(int index) const
{
    const TFieldValueQZ *item = GetItemI(index);
    return item ? item->FieldValueVar : QVariant();
}

QVariant TFieldValuesList::GetValueVarN(QStringView name) const
{
    return GetValueVarI(IndexOf(name));
}

void TFieldValuesList::SetValueVarI(int index, const QVariant &value)
{
    if (TFieldValueQZ *item = GetItemI(index))
        item->FieldValueVar = value;
}

// An existing field keeps its AddType, unlike with AddOrSetField; a new one starts with the
// default add type.
void TFieldValuesList::SetValueVarN(const QString &name, const QVariant &value)
{
    const int i = IndexOf(name);
    if (i >= 0)
        SetValueVarI(i, value);
    else if (allowed(name))
        append(name, value, {});
}

QString TFieldValuesList::GetValueStrI(int index) const
{
    return VarToDataTextDef(GetValueVarI(index), {});
}

QString TFieldValuesList::GetValueStrN(QStringView name) const
{
    return GetValueStrI(IndexOf(name));
}

void TFieldValuesList::SetValueStrI(int index, const QString &value)
{
    SetValueVarI(index, value);
}

void TFieldValuesList::SetValueStrN(const QString &name, const QString &value)
{
    SetValueVarN(name, value);
}

// There are three outcomes: an unknown field gives the word NULL, a value that ValueToSQLLiteral
// declines gives an empty text, and otherwise the literal comes back.
QString TFieldValuesList::GetValueForInsertI(int index) const
{
    const TFieldValueQZ *item = GetItemI(index);
    if (!item)
        return u"NULL"_s;
    // Empty when the value is not added.
    QString literal;
    if (!ValueToSQLLiteral(literal, item->FieldValueVar, item->AddType, -1))
        return {};
    return literal;
}

QString TFieldValuesList::GetValueForInsertN(QStringView name) const
{
    return GetValueForInsertI(IndexOf(name));
}

// The check event sees the item, not the name, and may hold a field back. The result is false when
// no field was collected, and GetRowImportSQLEx then returns an empty text instead of a statement.
bool TFieldValuesList::GetFieldsAndValues(QString &flds, QString &vals,
                                          const TFieldValueCheckEvent &aCheckEvent) const
{
    flds.clear();
    vals.clear();
    for (int i = 0; i < Count(); ++i) {
        const QString name = GetFieldI(i);
        const TFieldValueQZ *item = GetItemI(i);
        if (!name.isEmpty() && (!aCheckEvent || aCheckEvent(*item)))
            FieldValueToSQLPair(flds, vals, name, item->FieldValueVar, item->AddType, -1);
    }
    return !flds.isEmpty();
}

QString TFieldValuesList::GetRowImportSQL(QStringView fTableName, TImportRowAction fImportRowAction,
                                          const QString &fMatchingFields,
                                          const TFieldValueCheckEvent &aCheckEvent) const
{
    TImportRowActionEx action;
    action.ImportRowAction = fImportRowAction;
    action.MatchingFields = fMatchingFields;
    return GetRowImportSQLEx(fTableName, action, aCheckEvent);
}

QString TFieldValuesList::GetRowImportSQLEx(QStringView fTableName,
                                            const TImportRowActionEx &fImportRowActionEx,
                                            const TFieldValueCheckEvent &aCheckEvent) const
{
    QString flds, vals;
    if (!GetFieldsAndValues(flds, vals, aCheckEvent))
        return {};
    const QString &matching = fImportRowActionEx.MatchingFields;
    // MatchingFields matters to the update and to update-or-insert, which uses the insert builder
    // with its flag on; the plain insert and both deletes ignore it.
    switch (fImportRowActionEx.ImportRowAction) {
    case iraInsert:
        return BuildInsertSQL(fTableName, flds, vals, false, {});
    case iraUpdate:
        return BuildUpdateFromLists(fTableName, flds, vals, matching);
    case iraUpdateOrInsert:
        return BuildInsertSQL(fTableName, flds, vals, true, matching);
    case iraDelete:
        return BuildDeleteSQL(fTableName, flds, vals, false, false);
    case iraDeleteEx:
        return BuildDeleteSQL(fTableName, flds, vals, false, true);
    }
    return {};
}

// Names are written as they are, so they must be valid XML element names, while values are
// encoded. A null becomes an element without content, which looks the same as an empty text when
// parsed again.
QString TFieldValuesList::GetXML() const
{
    QString xml = u"<record>"_s;
    for (int i = 0; i < Count(); ++i) {
        const QString name = GetFieldI(i);
        if (name.isEmpty())
            continue;
        const QVariant value = GetValueVarI(i);
        if (IsNullVariant(value))
            xml += u'<' + name + u"/>"_s;
        else
            xml +=
                u'<' + name + u'>' + EncodeXMLMarkup(VarToDataText(value)) + u"</"_s + name + u'>';
    }
    return xml + u"</record>"_s;
}

// Text that can't be parsed leaves the list untouched, because clearing happens in SetFromXMLNode,
// after the load.
bool TFieldValuesList::SetXMLEx(QStringView value)
{
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    if (!XMLDocLoadText(doc.get(), value, {}) || doc->DocumentElement().isNull())
        return false;
    return SetFromXMLNode(doc->DocumentElement());
}

// A false result means some child was refused; the others are still in the list. When an element
// name repeats, the later child overwrites the earlier one, so a with 1 followed by a with 2
// leaves one field holding 2.
bool TFieldValuesList::SetFromXMLNode(const TALXMLNode &xNode)
{
    Clear();
    bool allAdded = true;
    for (TALXMLNode child = xNode.FirstChild(); !child.isNull(); child = child.NextSibling()) {
        if (child.NodeType() != ntElement)
            continue;
        QString text;
        // An element that isn't plain text is stored as its inner XML, so nested elements are
        // kept.
        if (child.IsTextElement())
            text = child.Text();
        else
            XMLNodeInnerXML(child, {}, text);
        if (AddOrSetField(child.NodeName(), text, afConvertEmptyToNull) < 0)
            allAdded = false;
    }
    return allAdded;
}
