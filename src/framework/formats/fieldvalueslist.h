// One database row being prepared: field names with variant values and the flags that say how
// each SQL literal is written; turned into INSERT, UPDATE OR INSERT, UPDATE and DELETE texts,
// into a `record` element and back from XML.
#pragma once

#include "framework/formats/sqlbuilders.h"
#include "framework/text/stringlist.h"
#include "framework/text/textkeys.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <functional>
#include <memory>

class TALXMLNode;

// The item declares no field name of its own, so a TFieldValueCheckEvent, which is handed only the
// item, judges by value and AddType.
class TFieldValueQZ : public TListObject
{
public:
    QVariant FieldValueVar;
    TAddFieldType AddType;

    void Assign(const TFieldValueQZ &Source);
    // The copy is returned through an owning base pointer, so the caller becomes its owner.
    std::unique_ptr<TListObject> clone() const override;
};

using TFieldCheckEvent = std::function<bool(const QString &aFieldName)>;
using TFieldValueCheckEvent = std::function<bool(const TFieldValueQZ &item)>;

class TFieldValuesList
{
public:
    TFieldValuesList();
    ~TFieldValuesList();
    // Copying is ruled out so that a row is not duplicated by a by-value argument; copy
    // deliberately with Assign or AddFieldsFromList.
    TFieldValuesList(const TFieldValuesList &) = delete;
    TFieldValuesList &operator=(const TFieldValuesList &) = delete;

    void Clear();
    int Count() const;
    int IndexOf(QStringView aFieldName) const;
    bool Exist(QStringView aFieldName) const;
    // Raises the list's index error for an index beyond the list.
    void Delete(int index);

    int AddOrSetField(const QString &fld, const QVariant &vl, TAddFieldType AddType);
    int AddNew(const QString &fld, const QVariant &vl, TAddFieldType AddType);
    void AddFieldsFromList(const TFieldValuesList &source);
    void Assign(const TFieldValuesList &source);
    void SetOrAddFieldsFromList(const TFieldValuesList &source);
    void FillValues(QStringList &strings) const;
    void FillNames(QStringList &strings) const;

    // The method is const but the item it points to is not, so a caller can change value and
    // AddType through it even on a const list.
    TFieldValueQZ *GetItemI(int index) const;
    TFieldValueQZ *GetItemN(QStringView name) const;
    QString GetFieldI(int index) const;
    QVariant GetValueVarI(int index) const;
    QVariant GetValueVarN(QStringView name) const;
    void SetValueVarI(int index, const QVariant &value);
    void SetValueVarN(const QString &name, const QVariant &value);
    QString GetValueStrI(int index) const;
    QString GetValueStrN(QStringView name) const;
    void SetValueStrI(int index, const QString &value);
    void SetValueStrN(const QString &name, const QString &value);
    QString GetValueForInsertI(int index) const;
    QString GetValueForInsertN(QStringView name) const;

    // aCheckEvent is an empty std::function by default. Calling an empty one throws
    // std::bad_function_call, so it has to be tested before each use, here and in the two import
    // builders.
    bool GetFieldsAndValues(QString &flds, QString &vals,
                            const TFieldValueCheckEvent &aCheckEvent = {}) const;
    QString GetRowImportSQL(QStringView fTableName, TImportRowAction fImportRowAction,
                            const QString &fMatchingFields,
                            const TFieldValueCheckEvent &aCheckEvent = {}) const;
    QString GetRowImportSQLEx(QStringView fTableName, const TImportRowActionEx &fImportRowActionEx,
                              const TFieldValueCheckEvent &aCheckEvent = {}) const;

    // Values are written with the markup characters encoded.
    QString GetXML() const;
    bool SetXMLEx(QStringView value);
    bool SetFromXMLNode(const TALXMLNode &xNode);
    QString XML() const { return GetXML(); }

    // Receives just the name, unlike TFieldValueCheckEvent, so a decision made here cannot depend
    // on the value.
    TFieldCheckEvent OnAddFieldCheckEvent;

private:
    bool allowed(const QString &name) const;
    int append(const QString &fld, const QVariant &vl, TAddFieldType AddType);

    // Apart from the event this is the sole data member, so names and items both have to live
    // here, and one index means the same entry for name, item and value.
    TStringList fFieldValues{true};
};
