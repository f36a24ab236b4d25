// The data dictionary of the POS database (DESCRIPTOR): per table and field its description,
// value code, display format, order and options; which fields a table has (all, stored,
// importable, exportable), how to format and check a field, and the primary keys. The value
// checks before a write live in fieldvaluechecks.cpp.
#pragma once

#include "framework/formats/sqlbuilders.h"
#include "kelvo/tables/fieldvaluechecks.h"
#include "kelvo/tables/wobject.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <utility>
#include <vector>

class TErr;
class TFieldDefs;
class TFieldValuesList;
class TStringListObj;

namespace detail {

// Name -> value entries in insertion order; names compared ignoring case, the first wins.
class DescrNameList
{
public:
    void clear();
    int indexOf(QStringView name) const;
    QString value(QStringView name) const;
    void append(const QString &name, const QString &value);
    // A new name is added, an existing one gets sep + value appended.
    void appendToValue(const QString &name, QStringView value, QStringView sep);
    void setValue(const QString &name, const QString &value);
    QString commaText() const;
    void setCommaText(QStringView text);

private:
    std::vector<std::pair<QString, QString>> m_entries;
    QHash<QString, int> m_first;
};

} // namespace detail

class TWDescriptor : public TWObject
{
public:
    explicit TWDescriptor(ObjectRef aSender);

    void XSrvReload(TReloadMode fReloadMode, bool fShowProgress) override;
    void Clear() override;
    void SaveReloadLines(QStringList &lines) const override;
    void LoadReloadLines(QStringList &lines) override;
    virtual bool XExistTF(QStringView tab, QStringView field) const;

    // optfield "NOCALC", "IMPORT", "EXPORT" or any other text for all fields.
    bool XExistTFO(QStringView tab, QStringView field, QStringView optfield) const;
    QString GetDecrField(QStringView tab, QStringView field, QStringView DescrField) const;
    QString GetDecrFieldName(QStringView tab, QStringView DescrField) const;
    void FillDecrFieldAliases(TStringListObj &sl, QStringView tab, bool fClearBefore) const;
    QString GetFieldsEx(QStringView tab, QStringView WhatFieldForTab,
                        QStringView fContainsOnlyField, QStringView fContainsOnly) const;
    QString GetFields(QStringView tab, QStringView optfield, bool DodatTableTecka) const;
    QString GetFieldsWTab(QStringView tab) const;
    bool TableExists(QStringView TableName) const;
    bool TableExportImportCanTest(TErr *aErrLinkOrNil, QStringView TableName,
                                  QStringView OptField) const;
    bool TestFieldsExistsOrRemove(QStringView TableName, QString &Fields, QString &FieldsPar) const;
    QString GetFieldsFormats(QStringView TableName, QStringView Fields,
                             QStringView fOptSepar) const;
    void UpdateFieldsFormats(QStringView TableName, TFieldDefs &afielddefs) const;
    bool FmtField(QStringView Table, QStringView Field, QStringView EchtTyp, QString &Value,
                  QStringView xFmt) const;
    QString GetPrimaryKey(QStringView TableName) const;
    bool GetFieldsMQPar(QStringView TableName, QString &fields, QStringView FieldsWantedPar) const;
    QString GetExcelFieldFormat(QStringView Table, QStringView Field, int aPrcLvlMode) const;
    void DeleteNonExistsingFieldValues(QStringView aTable,
                                       TFieldValuesList &aFieldValuesList) const;

    // Value checks before a write; corrections stay in Value.
    bool IsFieldOKEx(TErr *aErrLink, QStringView Table, QStringView aField, QStringView ValFmt,
                     QStringView EchtTyp, QVariant &Value, bool &EmptyError,
                     TOnFieldErrStyles OnErrStyle) const;
    bool IsFieldOK2(TErr *aErrLink, QStringView Table, QStringView Field, QStringView EchtTyp,
                    QVariant &Value, bool &EmptyError, QStringView fFieldFormatOverride,
                    TOnFieldErrStyles OnErrStyle) const;
    bool IsFieldOK(TErr *aErrLink, QStringView Table, QStringView Field, QStringView EchtTyp,
                   QVariant &Value, TOnFieldErrStyles OnErrStyle) const;
    bool IsFieldOKStr(TErr *aErrLink, QStringView Table, QStringView Field, QStringView EchtTyp,
                      QString &Value, TOnFieldErrStyles OnErrStyle) const;
    bool IsFieldOKEasy(TErr *aErrLink, QStringView Table, QStringView Field, QStringView EchtTyp,
                       const QVariant &value, TOnFieldErrStyles OnErrStyle) const;
    bool AddFieldEx(TErr *aErrLink, bool fTestExists, bool fTestDataOK, QStringView TableName,
                    QStringView FieldTyp, QString &flds, QString &vals, QStringView fField,
                    const QVariant &fValue, TAddFieldType AddType, QStringView fWDescrOpt,
                    bool fFalseOnValueErrorOnly, TOnFieldErrStyles OnErrStyle) const;
    bool IsFieldOKForInsert(TErr *aErrLink, QStringView Table, QStringView aField,
                            QStringView echttyp, QStringView aValue) const;
    bool CheckFieldValues(TErr *aErrLink, QStringView aTable,
                          const TFieldValuesList &aFieldValuesList) const;

    static QString RowsSQL();
    static QString PrimaryKeysSQL();

protected:
    QString GetTabFieldRow(QStringView tab, QStringView field) const;
    void AddDescriptorRow(const QString &TAB, const QString &FIELD, QStringView row);

private:
    const detail::DescrNameList &fieldListFor(QStringView optfield) const;

    detail::DescrNameList FFmtLst;
    detail::DescrNameList FTabFieldAll;
    detail::DescrNameList FTabFieldAllNoCalc;
    detail::DescrNameList FTabFieldImport;
    detail::DescrNameList FTabFieldExport;
    detail::DescrNameList FDescrField;
    detail::DescrNameList FPrimaryKeysList;

    // One-entry caches of the row and the field list last asked for.
    mutable QString XGetLastTabField;
    mutable QString XGetLastTabFieldValue;
    mutable bool XGetLastTabFieldSet = false;
    mutable QString XExists2LastTabAndOpt;
    mutable QString XExists2LastTabFields;
    mutable bool XExists2LastSet = false;
};
