/*
 * Holds the description of the database's tables and fields, and answers from it which fields
 * exist, how they are formatted and whether a value may be written. A reload takes the data by the
 * server's data command or, failing that, by two queries. A described row is stored whole under
 * its table and field, and also feeds name lists that keep comma-joined fields per table.
 * Existence checks read those lists, single properties are cut from the stored row, and a
 * one-entry cache serves each of the two. The write checks narrow down to one test against the
 * format in OPT1.
 */
#include "kelvo/tables/wdescriptor.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/formats/fieldvalueslist.h"
#include "framework/formats/valueformat.h"
#include "framework/formats/xmltagtext.h"
#include "framework/formats/xmlwriter.h"
#include "framework/text/compatcodes.h"
#include "framework/text/fielddefs.h"
#include "framework/text/formatbase.h"
#include "framework/text/seplists.h"
#include "framework/text/stringlists.h"
#include "framework/text/textquoting.h"
#include "kelvo/tables/xmlrows_p.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

namespace {

// Stands between name and value in a saved entry. Reading splits at the first one, so a name must
// not contain it, while a value may.
constexpr QChar kDescrUnitSep = QChar(0x1F);

// Table PLU and field ID give PLU*ID. Rows are stored under this key, so lookups must build it the
// same way.
QString descrKey(QStringView tab, QStringView field)
{
    return tab.toString() + u'*' + field.toString();
}

QString descrRowText(QStringView row, QStringView name)
{
    QString out;
    GetXMLTagText(row, name, {}, out);
    return out;
}

// Splitting an empty string would give one empty item, so an empty list is caught first. Empty
// items inside a list are kept, which lets two lists be matched by position: A,,B gives three
// items.
QStringList descrItems(const QString &list)
{
    return list.isEmpty() ? QStringList() : list.split(u',');
}

} // namespace

// ---- detail::DescrNameList

namespace detail {

// Both go together, because m_first holds positions in m_entries.
void DescrNameList::clear()
{
    m_entries.clear();
    m_first.clear();
}

// Names are compared in upper case; a missing name gives -1, since 0 is a real position.
int DescrNameList::indexOf(QStringView name) const
{
    return m_first.value(name.toString().toUpper(), -1);
}

QString DescrNameList::value(QStringView name) const
{
    const int i = indexOf(name);
    return i >= 0 ? m_entries[size_t(i)].second : QString();
}

void DescrNameList::append(const QString &name, const QString &value)
{
    // Later entries of a name are kept (key segments) but the first is the one found.
    if (!m_first.contains(name.toUpper()))
        m_first.insert(name.toUpper(), int(m_entries.size()));
    m_entries.emplace_back(name, value);
}

// The separator is added only to a name that is already there: ID and then NAME give ID,NAME. An
// empty value after ID still adds the comma, so later items keep their positions.
void DescrNameList::appendToValue(const QString &name, QStringView value, QStringView sep)
{
    const int i = indexOf(name);
    if (i < 0) {
        m_first.insert(name.toUpper(), int(m_entries.size()));
        m_entries.emplace_back(name, value.toString());
        return;
    }
    QString &target = m_entries[size_t(i)].second;
    target += sep;
    target += value;
}

// Changes the first entry of the name, the one that lookups find. A new name goes through
// appendToValue, which doesn't use the separator in that case.
void DescrNameList::setValue(const QString &name, const QString &value)
{
    const int i = indexOf(name);
    if (i >= 0)
        m_entries[size_t(i)].second = value;
    else
        appendToValue(name, value, {});
}

// Repeated names are written too, in their order, so the first one is still the one found after
// reading back.
QString DescrNameList::commaText() const
{
    TStringList list;
    for (const auto &[name, value] : m_entries)
        list.Add(name + kDescrUnitSep + value);
    return list.CommaText();
}

void DescrNameList::setCommaText(QStringView text)
{
    clear();
    TStringList list;
    list.SetCommaText(text);
    for (int i = 0; i < list.Count(); ++i) {
        const QString entry = list.Get(i);
        // An entry with no separator becomes a name with an empty value.
        const qsizetype sep = entry.indexOf(kDescrUnitSep);
        const QString name = sep < 0 ? entry : entry.left(sep);
        const QString value = sep < 0 ? QString() : entry.mid(sep + 1);
        if (!m_first.contains(name.toUpper()))
            m_first.insert(name.toUpper(), int(m_entries.size()));
        m_entries.emplace_back(name, value);
    }
}

} // namespace detail

// ---- TWDescriptor

TWDescriptor::TWDescriptor(ObjectRef aSender) : TWObject(aSender)
{
    fReloadDataType = rdtWDescriptor;
}

// The order of the rows becomes the order of the fields in the lists. OPT3 sorts as text, so 10
// comes before 9, and a row with no OPT3 sorts as 99999.
QString TWDescriptor::RowsSQL()
{
    return u"SELECT ID,TAB,FIELD,DESCR,OPT0,OPT1,OPT2,OPT3,OPT4,OPT5,OPT6 FROM DESCRIPTOR"
           " order by TAB||coalesce(OPT3,'99999')||FIELD;"_s;
}

// Reads Firebird's system tables. A key made of several columns gives one row for each of them,
// under the same table name.
QString TWDescriptor::PrimaryKeysSQL()
{
    return u"SELECT e.RDB$RELATION_NAME AS TAB,f.RDB$FIELD_NAME AS PK FROM RDB$INDEX_SEGMENTS as "
           "f, RDB$RELATION_CONSTRAINTS as e WHERE e.RDB$CONSTRAINT_TYPE='PRIMARY KEY' AND "
           "e.RDB$INDEX_NAME=f.RDB$INDEX_NAME;"_s;
}

void TWDescriptor::XSrvReload(TReloadMode fReloadMode, bool fShowProgress)
{
    TWObjectBase::XSrvReload(fReloadMode, fShowProgress);
    // A true result ends the reload here; the queries below are the second way to get the data.
    if (ReloadByDataCmd(fReloadMode != rmServerDataCmd))
        return;
    const QString rows = RunQueryResWO(RowsSQL(), 0, {});
    if (!rows.isEmpty()) {
        // The rows are wrapped in one root element, so that they form a single XML document to
        // walk.
        detail::forEachXMLRow(u"<cfg>"_s + rows + u"</cfg>"_s, [&](const TALXMLNode &row) {
            const QString tab = detail::rowFieldText(row, u"TAB");
            const QString field = detail::rowFieldText(row, u"FIELD");
            const QString xml = XMLNodeToText(row);
            // The whole row is kept as text, so a property that has no list of its own can be read
            // from it later.
            AppendEntry(descrKey(tab, field), xml);
            AddDescriptorRow(tab, field, xml);
        });
    }
    // Trimmed by the server and again below, because GetPrimaryKey compares the whole table name
    // and a padded one would not be found.
    const QString keys = RunQueryResWO(PrimaryKeysSQL(), gxtTrimText, {});
    if (!keys.isEmpty()) {
        detail::forEachXMLRow(u"<cfg>"_s + keys + u"</cfg>"_s, [&](const TALXMLNode &row) {
            FPrimaryKeysList.append(Trim(detail::rowFieldText(row, u"tab")),
                                    Trim(detail::rowFieldText(row, u"pk")));
        });
    }
    SetDataLoaded(true, idaAfterReLoad, {});
}

// Spreads one row over the lists. A letter in OPT4 keeps the field out of one of them: C out of
// NOCALC, N out of IMPORT, X out of EXPORT. A field with OPT4 of C,X is thus in the full and the
// import list only.
void TWDescriptor::AddDescriptorRow(const QString &TAB, const QString &FIELD, QStringView row)
{
    const QString opt4 = descrRowText(row, u"OPT4");
    FTabFieldAll.appendToValue(TAB, FIELD, u",");
    if (!ItemInSepList(u"C", opt4))
        FTabFieldAllNoCalc.appendToValue(TAB, FIELD, u",");
    if (!ItemInSepList(u"N", opt4))
        FTabFieldImport.appendToValue(TAB, FIELD, u",");
    if (!ItemInSepList(u"X", opt4))
        FTabFieldExport.appendToValue(TAB, FIELD, u",");
    // Added for each row in step with FTabFieldAll, even when empty, because GetDecrFieldName and
    // FillDecrFieldAliases pair the two lists by position.
    FDescrField.appendToValue(TAB, descrRowText(row, u"DESCR"), u",");
    const QString opt2 = descrRowText(row, u"OPT2");
    // Only a format that is set gets an entry; for other fields the lookup in FmtField gives an
    // empty one.
    if (!opt2.isEmpty())
        FFmtLst.setValue(descrKey(TAB, FIELD), opt2);
}

void TWDescriptor::Clear()
{
    TWObject::Clear();
    for (detail::DescrNameList *list :
         {&FFmtLst, &FTabFieldAll, &FTabFieldAllNoCalc, &FTabFieldImport, &FTabFieldExport,
          &FDescrField, &FPrimaryKeysList})
        list->clear();
    // The caches must go with the lists, or the next lookup could answer from the old data.
    XGetLastTabField.clear();
    XGetLastTabFieldValue.clear();
    XGetLastTabFieldSet = false;
    XExists2LastTabAndOpt.clear();
    XExists2LastTabFields.clear();
    XExists2LastSet = false;
}

// The order of the seven lists is the format of the saved lines. LoadReloadLines walks the same
// order, so a list added, dropped or moved here must change there too.
void TWDescriptor::SaveReloadLines(QStringList &lines) const
{
    TWObject::SaveReloadLines(lines);
    for (const detail::DescrNameList *list :
         {&FFmtLst, &FTabFieldAll, &FTabFieldAllNoCalc, &FTabFieldImport, &FTabFieldExport,
          &FDescrField, &FPrimaryKeysList})
        PushReloadLine(lines, list->commaText());
}

void TWDescriptor::LoadReloadLines(QStringList &lines)
{
    TWObject::LoadReloadLines(lines);
    for (detail::DescrNameList *list :
         {&FFmtLst, &FTabFieldAll, &FTabFieldAllNoCalc, &FTabFieldImport, &FTabFieldExport,
          &FDescrField, &FPrimaryKeysList}) {
        QString line;
        PopReloadLine(lines, line);
        list->setCommaText(line);
    }
}

// The option is compared without regard to case; an empty or unknown one gives the full list.
const detail::DescrNameList &TWDescriptor::fieldListFor(QStringView optfield) const
{
    if (SameText(optfield, u"NOCALC"))
        return FTabFieldAllNoCalc;
    if (SameText(optfield, u"IMPORT"))
        return FTabFieldImport;
    if (SameText(optfield, u"EXPORT"))
        return FTabFieldExport;
    return FTabFieldAll;
}

bool TWDescriptor::XExistTF(QStringView tab, QStringView field) const
{
    return XExistTFO(tab, field, {});
}

// Keeps the list of the last table and option, so testing many fields of one table looks it up
// once. Table plu with option import is remembered as PLU*IMPORT, and a change in either part
// fetches a new list. An unknown table has an empty list.
bool TWDescriptor::XExistTFO(QStringView tab, QStringView field, QStringView optfield) const
{
    if (tab.isEmpty() || field.isEmpty())
        return false;
    const QString tabAndOpt = tab.toString().toUpper() + u'*' + optfield.toString().toUpper();
    if (!XExists2LastSet || tabAndOpt != XExists2LastTabAndOpt) {
        XExists2LastTabAndOpt = tabAndOpt;
        XExists2LastTabFields = fieldListFor(optfield).value(tab);
        XExists2LastSet = true;
    }
    // Whole items: a name that is part of a longer one is no field of the table.
    return ItemInSepList(field, XExists2LastTabFields);
}

QString TWDescriptor::GetTabFieldRow(QStringView tab, QStringView field) const
{
    const QString key = descrKey(tab, field);
    if (XGetLastTabFieldSet && SameText(key, XGetLastTabField))
        return XGetLastTabFieldValue;
    XGetLastTabField = key;
    XGetLastTabFieldSet = true;
    // The row is fetched only for a field in the table's list. A miss is remembered as an empty
    // row, so asking again for the same unknown field costs no new lookup.
    XGetLastTabFieldValue = XExistTF(tab, field) ? XGet(key) : QString();
    return XGetLastTabFieldValue;
}

// Empty both for an unknown field and for a property that is not filled in; the caller can't tell
// these apart.
QString TWDescriptor::GetDecrField(QStringView tab, QStringView field, QStringView DescrField) const
{
    const QString row = GetTabFieldRow(tab, field);
    return row.isEmpty() ? QString() : descrRowText(row, DescrField);
}

// The reverse lookup, from a DESCR text to its field name. When several fields share the text, the
// first in list order wins.
QString TWDescriptor::GetDecrFieldName(QStringView tab, QStringView DescrField) const
{
    if (DescrField.isEmpty())
        return {};
    const QStringList fields = descrItems(FTabFieldAll.value(tab));
    const QStringList descrs = descrItems(FDescrField.value(tab));
    for (qsizetype i = 0; i < fields.size() && i < descrs.size(); ++i)
        if (SameText(descrs[i], DescrField))
            return fields[i];
    return {};
}

void TWDescriptor::FillDecrFieldAliases(TStringListObj &sl, QStringView tab,
                                        bool fClearBefore) const
{
    if (fClearBefore)
        sl.Clear();
    const QStringList fields = descrItems(FTabFieldAll.value(tab));
    const QStringList descrs = descrItems(FDescrField.value(tab));
    // A field past the end of the descriptions is still passed on, with an empty text.
    for (qsizetype i = 0; i < fields.size(); ++i)
        sl.SetValue(i < descrs.size() ? descrs[i] : QString(), fields[i]);
}

// Picks fields by one property and returns another. With OPT2, OPT5 and N it gives the OPT2 of the
// fields whose OPT5 is N. An empty fContainsOnly selects the fields where that property is empty.
QString TWDescriptor::GetFieldsEx(QStringView tab, QStringView WhatFieldForTab,
                                  QStringView fContainsOnlyField, QStringView fContainsOnly) const
{
    const QString all = FTabFieldAll.value(tab);
    if (WhatFieldForTab.isEmpty() && fContainsOnlyField.isEmpty())
        return all;
    QStringList items;
    for (const QString &field : descrItems(all)) {
        if (!fContainsOnlyField.isEmpty() &&
            !SameText(GetDecrField(tab, field, fContainsOnlyField), fContainsOnly))
            continue;
        const bool asName = WhatFieldForTab.isEmpty() || SameText(WhatFieldForTab, u"FIELD");
        // An empty property still takes its place between the commas, so the result lines up with
        // the fields picked.
        items << (asName ? field : GetDecrField(tab, field, WhatFieldForTab));
    }
    return items.join(u',');
}

// Works on a copy, so neither step touches the stored list. With the table prefix, ID,NAME of PLU
// becomes PLU.ID,PLU.NAME; the prefix is written as the caller spelled it.
QString TWDescriptor::GetFields(QStringView tab, QStringView optfield, bool DodatTableTecka) const
{
    QString list = fieldListFor(optfield).value(tab);
    // Repeated fields stay in the result while the cc_n7 switch is on.
    if (!CompatSwitch(cc_n7))
        RemoveDuplicateItems(list);
    if (!DodatTableTecka || list.isEmpty())
        return list;
    QStringList items = list.split(u',');
    for (QString &item : items)
        item.prepend(tab.toString() + u'.');
    return items.join(u',');
}

QString TWDescriptor::GetFieldsWTab(QStringView tab) const
{
    return GetFields(tab, {}, true);
}

// A table counts as existing when at least one of its fields is described; the database itself is
// not asked.
bool TWDescriptor::TableExists(QStringView TableName) const
{
    return !GetFields(TableName, {}, false).isEmpty();
}

// With EXPORT, a table whose fields all carry X in OPT4 has no list and is refused. The error
// object may be null; then only the answer is given.
bool TWDescriptor::TableExportImportCanTest(TErr *aErrLinkOrNil, QStringView TableName,
                                            QStringView OptField) const
{
    if (!GetFields(TableName, OptField, false).isEmpty())
        return true;
    if (aErrLinkOrNil)
        aErrLinkOrNil->AddError(this, cErrCodeNoExportImport, TableName, false, true);
    return false;
}

// Rewrites both lists in step, dropping a field together with its parameter. If FOO is unknown,
// ID,FOO,NAME with a,b,c becomes ID,NAME with a,c. A field without a parameter gets an empty one,
// surplus parameters are dropped, and false means that no field is left.
bool TWDescriptor::TestFieldsExistsOrRemove(QStringView TableName, QString &Fields,
                                            QString &FieldsPar) const
{
    const QStringList fields = descrItems(Fields);
    const QStringList pars = descrItems(FieldsPar);
    QStringList keptFields;
    QStringList keptPars;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields[i].isEmpty() || !XExistTFO(TableName, fields[i], {}))
            continue;
        keptFields << fields[i];
        keptPars << (i < pars.size() ? pars[i] : QString());
    }
    Fields = keptFields.join(u',');
    FieldsPar = keptPars.join(u',');
    return !keptFields.isEmpty();
}

QString TWDescriptor::GetFieldsFormats(QStringView TableName, QStringView Fields,
                                       QStringView fOptSepar) const
{
    QString out;
    for (const QString &field : descrItems(Fields.toString())) {
        out += GetDecrField(TableName, field, u"OPT2");
        out += fOptSepar;
    }
    // Takes off the last separator only. With a semicolon, formats A and empty give A;; and then
    // A; so the empty one keeps its place.
    if (!fOptSepar.isEmpty() && out.endsWith(fOptSepar, Qt::CaseInsensitive))
        out.chop(fOptSepar.size());
    return out;
}

// Overwrites the format of each definition, with an empty one where the field is not described.
void TWDescriptor::UpdateFieldsFormats(QStringView TableName, TFieldDefs &afielddefs) const
{
    for (int i = 0; i < afielddefs.Count(); ++i) {
        TFieldDef *def = afielddefs[i];
        def->FieldFormat = GetDecrField(TableName, def->FieldName, u"OPT2");
    }
}

// A format from the caller wins over the stored one from OPT2. The value is changed in place and
// the result is true in every case.
bool TWDescriptor::FmtField(QStringView Table, QStringView Field, QStringView, QString &Value,
                            QStringView xFmt) const
{
    const QString fmt = xFmt.isEmpty() ? FFmtLst.value(descrKey(Table, Field)) : xFmt.toString();
    FormatDescrFieldValue(Value, fmt, false);
    return true;
}

// For a key of several columns this is the first one read; an unknown table gives an empty name.
QString TWDescriptor::GetPrimaryKey(QStringView TableName) const
{
    return FPrimaryKeysList.value(TableName);
}

// Expands ?T to all fields and ?3 to the NOCALC list. Other texts give false and leave fields as
// they were.
bool TWDescriptor::GetFieldsMQPar(QStringView TableName, QString &fields,
                                  QStringView FieldsWantedPar) const
{
    if (FieldsWantedPar == u"?T")
        fields = GetFields(TableName, {}, false);
    else if (FieldsWantedPar == u"?3")
        fields = GetFields(TableName, u"NOCALC", false);
    else
        return false;
    return true;
}

QString TWDescriptor::GetExcelFieldFormat(QStringView Table, QStringView Field,
                                          int aPrcLvlMode) const
{
    // Decided before the row is looked up, so these columns get two decimals even when they are
    // not described.
    if ((SameText(Table, u"PLU") || SameText(Table, u"CXPLU")) &&
        Field.startsWith(u"I006_", Qt::CaseInsensitive))
        return u"0,00"_s;
    const QString row = XGet(descrKey(Table, Field));
    if (row.isEmpty())
        return {};
    const QString k = Trim(descrRowText(row, u"opt5"));
    if (ItemInSepList(k, u"N"))
        return u"0"_s;
    if (SameText(k, u"P"))
        return u"0,00"_s;
    // PL gives two decimals only in mode 1; in other modes the column gets no format.
    if (SameText(k, u"PL"))
        return aPrcLvlMode == 1 ? u"0,00"_s : QString();
    if (SameText(k, u"C"))
        return u"0,000"_s;
    // The at sign is Excel's format for text, so the cell shows its content as typed.
    if (SameText(k, u"OPT"))
        return u"@"_s;
    if (SameText(k, u"T") && !descrRowText(row, u"opt6").isEmpty())
        return u"0"_s;
    return {};
}

void TWDescriptor::DeleteNonExistsingFieldValues(QStringView aTable,
                                                 TFieldValuesList &aFieldValuesList) const
{
    // Runs backwards, because a deletion shifts the items after it and a forward loop would skip
    // one.
    for (int i = aFieldValuesList.Count() - 1; i >= 0; --i)
        if (!XExistTF(aTable, aFieldValuesList.GetFieldI(i)))
            aFieldValuesList.Delete(i);
}

// ---- TWDescriptor: the checks before a write

bool TWDescriptor::IsFieldOKEx(TErr *aErrLink, QStringView Table, QStringView aField,
                               QStringView ValFmt, QStringView EchtTyp, QVariant &Value,
                               bool &EmptyError, TOnFieldErrStyles OnErrStyle) const
{
    // No format means nothing to check. An undescribed field therefore passes too, as its OPT1 is
    // empty; whether it exists is a separate test.
    if (ValFmt.isEmpty())
        return true;
    // Kept because the check may replace the value, and the message shows both the old and the
    // corrected one.
    const QVariant before = Value;
    if (CheckFieldValue(Table, aField, ValFmt, OnErrStyle.testFlag(esIgnoreDecSepError), EmptyError,
                        Value, EchtTyp))
        return true;
    if (aErrLink && !OnErrStyle.testFlag(esNoAddError))
        aErrLink->AddError(this, cErrCodeBadColumnValue,
                           Table.toString() + u'.' + aField.toString() + u'=' +
                               QuoteApos(VarToDataText(before)) + u" opraveno na "_s +
                               QuoteApos(VarToDataText(Value)),
                           false, true);
    // With esReturnNoError a failed check still counts as passed. The error is recorded all the
    // same, unless esNoAddError is set.
    return OnErrStyle.testFlag(esReturnNoError);
}

// The override takes the place of OPT1, so a value can be tested against a format other than the
// described one.
bool TWDescriptor::IsFieldOK2(TErr *aErrLink, QStringView Table, QStringView Field,
                              QStringView EchtTyp, QVariant &Value, bool &EmptyError,
                              QStringView fFieldFormatOverride, TOnFieldErrStyles OnErrStyle) const
{
    const QString fmt = fFieldFormatOverride.isEmpty() ? GetDecrField(Table, Field, u"OPT1")
                                                       : fFieldFormatOverride.toString();
    return IsFieldOKEx(aErrLink, Table, Field, fmt, EchtTyp, Value, EmptyError, OnErrStyle);
}

bool TWDescriptor::IsFieldOK(TErr *aErrLink, QStringView Table, QStringView Field,
                             QStringView EchtTyp, QVariant &Value,
                             TOnFieldErrStyles OnErrStyle) const
{
    bool emptyError = false;
    return IsFieldOK2(aErrLink, Table, Field, EchtTyp, Value, emptyError, {}, OnErrStyle);
}

bool TWDescriptor::IsFieldOKStr(TErr *aErrLink, QStringView Table, QStringView Field,
                                QStringView EchtTyp, QString &Value,
                                TOnFieldErrStyles OnErrStyle) const
{
    QVariant value(Value);
    const bool ok = IsFieldOK(aErrLink, Table, Field, EchtTyp, value, OnErrStyle);
    // Written back even when the check fails, so the caller sees the corrected text.
    Value = VarToDataText(value);
    return ok;
}

bool TWDescriptor::IsFieldOKEasy(TErr *aErrLink, QStringView Table, QStringView Field,
                                 QStringView EchtTyp, const QVariant &value,
                                 TOnFieldErrStyles OnErrStyle) const
{
    // The check may correct its value; here that happens on a copy and is dropped, so the caller
    // gets only the answer.
    QVariant copy = value;
    return IsFieldOK(aErrLink, Table, Field, EchtTyp, copy, OnErrStyle);
}

bool TWDescriptor::AddFieldEx(TErr *aErrLink, bool fTestExists, bool fTestDataOK,
                              QStringView TableName, QStringView FieldTyp, QString &flds,
                              QString &vals, QStringView fField, const QVariant &fValue,
                              TAddFieldType AddType, QStringView fWDescrOpt,
                              bool fFalseOnValueErrorOnly, TOnFieldErrStyles OnErrStyle) const
{
    // Null is not empty here: it goes on and may be written, while an empty text is left out.
    // Leaving it out counts as success only with fFalseOnValueErrorOnly.
    if ((AddType & afSkipEmpty) && !IsNullVariant(fValue) && VarToDataText(fValue).isEmpty())
        return fFalseOnValueErrorOnly;
    if (fTestExists && !XExistTFO(TableName, fField, fWDescrOpt))
        return false;
    QVariant value = fValue;
    if (fTestDataOK && !IsFieldOK(aErrLink, TableName, fField, FieldTyp, value, OnErrStyle))
        return false;
    // Uses the checked copy, so a correction made by the check is what gets written.
    const bool added = FieldValueToSQLPair(flds, vals, fField, value, AddType, -1);
    // With the flag set, the result is true even if no pair was added; an unknown field or a
    // refused value has already returned false above.
    return fFalseOnValueErrorOnly || added;
}

bool TWDescriptor::IsFieldOKForInsert(TErr *aErrLink, QStringView Table, QStringView aField,
                                      QStringView echttyp, QStringView aValue) const
{
    QString copy = aValue.toString();
    // Checked on a copy: a correction doesn't reach the caller, who gets only the answer.
    bool result = IsFieldOKStr(aErrLink, Table, aField, echttyp, copy, esIgnoreDecSepError);
    const QString key = GetPrimaryKey(Table);
    const bool isKey = !key.isEmpty() && SameText(aField, key);
    QString reason = u"Chybná hodnota ID=%1"_s;
    // The keys of these two tables must lie between 1 and 999. 1000 to 1099 is refused as
    // reserved; 0, 1100 or a text that is no number, read as -1, is refused as out of range.
    if (isKey && result && (SameText(Table, u"CASH") || SameText(Table, u"CXCASH"))) {
        const int64_t n = StrToInt64Def(aValue, -1);
        if (n >= 1000 && n <= 1099) {
            result = false;
            reason = u"ID=%1 je rezervováno systémem"_s;
        } else if (n < 1 || n > 999) {
            result = false;
            reason = u"ID=%1 je mimo povolený rozsah"_s;
        }
    }
    // The refusal joins the errors recorded so far in the run.
    if (!result && isKey && aErrLink)
        aErrLink->AddError(this, cErrCodeInfo, reason.arg(aValue), true, false);
    return result;
}

bool TWDescriptor::CheckFieldValues(TErr *aErrLink, QStringView aTable,
                                    const TFieldValuesList &aFieldValuesList) const
{
    // The unit type stands in the same list of values, and it is read first because the check of
    // each field takes it.
    const QString typeField = PluUnitTypeField(aTable);
    const QString echtTyp =
        typeField.isEmpty() ? QString() : aFieldValuesList.GetValueStrN(typeField);
    // Stops at the first refused field, so the later ones stay unchecked and add no errors. An
    // empty list passes.
    for (int i = 0; i < aFieldValuesList.Count(); ++i)
        if (!IsFieldOKForInsert(aErrLink, aTable, aFieldValuesList.GetFieldI(i), echtTyp,
                                aFieldValuesList.GetValueStrI(i)))
            return false;
    return true;
}
