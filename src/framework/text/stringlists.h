// The framework's string lists: name=value variables, plain names with owned objects, and the
// name-to-integer and name-to-string maps built on them.
#pragma once

#include "framework/text/stringlist.h"

#include <cstdint>

// Boxed integer held by a TIntegerList entry.
class TIntegerObj : public TListObject
{
public:
    explicit TIntegerObj(int32_t aValue = 0) : fValue(aValue) {}
    int32_t Value() const { return fValue; }
    void SetValue(int32_t aValue) { fValue = aValue; }
    std::unique_ptr<TListObject> clone() const override;

private:
    int32_t fValue;
};

// Boxed string held by a TStringListObj entry.
class TStringObj : public TListObject
{
public:
    explicit TStringObj(const QString &data = QString()) : fValue(data) {}
    const QString &Value() const { return fValue; }
    void SetValue(const QString &aValue) { fValue = aValue; }
    std::unique_ptr<TListObject> clone() const override;

private:
    QString fValue;
};

// A name=value list whose values may be empty: setting an empty value keeps "Name=".
class TStringListQZ : public TStringList
{
public:
    QString ClassName() const override;
    QString GetValue(QStringView Name) const;
    void SetValue(QStringView Name, QStringView Value);
    // SetValue for the entry at Index that IndexOfName (Name) gave (-1: none).
    void SetValueAt(int Index, QStringView Name, QStringView Value);
    QString GetValueFromIndex(int Index) const;
    void SetValueFromIndex(int Index, QStringView Value);
    QString Values(QStringView Name) const { return GetValue(Name); }
    QString ValueFromIndex(int Index) const { return GetValueFromIndex(Index); }
};

// Plain names, each with an object the list owns; an entry's whole text is its name. Add
// refuses a text holding the name-value separator, AddObject is always refused (objects are
// attached by the derived lists' own operations).
class TNoNamesStringList : public TStringList
{
public:
    TNoNamesStringList();
    ~TNoNamesStringList() override;

    QString ClassName() const override;
    int Add(const QString &S) override;
    int AddObject(const QString &S, TListObject *AObject) override;
    // Adds S with no object and without the separator check.
    int AddName(const QString &S);
    int IndexOfName(QStringView Name) const override;
    bool ValueExists(QStringView Name) const { return IndexOfName(Name) >= 0; }
    QString GetName(int Index) const override;
    void Delete(int Index) override;
    void DeleteValue(QStringView Name);
    void Clear() override;
    // Only a list of the same class is taken over: its names, settings and copies of its
    // objects. Another class raises and leaves the list unchanged.
    void Assign(const TStringList &Source) override;

private:
    friend class TStringListObj;
};

// Name to 32-bit integer (values held in TIntegerObj).
class TIntegerList : public TNoNamesStringList
{
public:
    QString ClassName() const override;
    int32_t GetValue(QStringView Name) const { return GetValueEx(Name, 0); }
    int32_t GetValueEx(QStringView Name, int32_t fDefault) const;
    int32_t GetValueFromIndex(int Index) const { return GetValueFromIndexEx(Index, 0); }
    int32_t GetValueFromIndexEx(int Index, int32_t fDefault) const;
    void SetValue(QStringView Name, int32_t Value);
    void SetValueFromIndex(int Index, int32_t Value);
    int Addinteger(const QString &Name, int32_t Value);
    int32_t AddValueToName(QStringView Name, int32_t ValueToAdd);
    int32_t AllSum() const;
    int32_t Values(QStringView Name) const { return GetValue(Name); }
    int32_t ValueFromIndex(int Index) const { return GetValueFromIndex(Index); }
};

// Name to string (values held in TStringObj), kept in an owned TNoNamesStringList.
class TStringListObj : public TListObject
{
public:
    TStringListObj();
    ~TStringListObj() override;
    TStringListObj(const TStringListObj &) = delete;
    TStringListObj &operator=(const TStringListObj &) = delete;

    int Count() const { return fNoNamesStringList->Count(); }
    virtual void Clear();
    void Delete(int Index);
    void Sort() { fNoNamesStringList->Sort(); }
    bool Sorted() const { return fNoNamesStringList->Sorted(); }
    void SetSorted(bool Value) { fNoNamesStringList->SetSorted(Value); }
    int IndexOfName(QStringView Name) const { return fNoNamesStringList->IndexOf(Name); }
    QString GetName(int Index) const;
    void SetName(int Index, const QString &Value);
    QString Names(int Index) const { return GetName(Index); }
    int AddName(const QString &S) { return fNoNamesStringList->AddName(S); }
    QString GetValue(QStringView Name) const { return GetValueDef(Name, QString()); }
    QString GetValueDef(QStringView Name, const QString &fDefault) const;
    void SetValue(QStringView Name, const QString &Value);
    int AddValue(const QString &Name, const QString &Value);
    int InsertValue(int index, const QString &Name, const QString &Value);
    QString AddValueToName(QStringView Name, QStringView ValueToAdd);
    QString GetValueFromIndex(int Index) const;
    void SetValueFromIndex(int Index, const QString &Value);
    QString Values(QStringView Name) const { return GetValue(Name); }
    QString ValueFromIndex(int Index) const { return GetValueFromIndex(Index); }

    // The inner list, for settings such as CaseSensitive and Duplicates.
    TNoNamesStringList &List() { return *fNoNamesStringList; }
    const TNoNamesStringList &List() const { return *fNoNamesStringList; }

private:
    std::unique_ptr<TNoNamesStringList> fNoNamesStringList;
};
