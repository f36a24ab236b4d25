// Keyed collections of records whose fields travel as one short comma line: the generic item
// and list (TQZItemBase, TQZItemName, TQZItemListNameStr) and the message list of the message
// table (TWMessageList of TWMessageData).
#pragma once

#include "framework/text/stringlist.h"
#include "kelvo/tables/foldedindex.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>

class TQZItemBase : public TListObject
{
public:
    TQZItemBase();
    ~TQZItemBase() override = default;

    virtual void AssignData(const TQZItemBase &source);
    virtual void ClearData();
    virtual void SaveData();
    virtual void LoadData();

    QString ItemData();
    void SetItemData(QStringView Value);
    void AddDataValue(QStringView value);
    QString PopDataValue();
    void Assign(const TQZItemBase &source);
    void ClearSuma();

private:
    QStringList m_itemData;
};

class TQZItemName : public TQZItemBase
{
};

// Identifiers with their items, unsorted until Sorted is set; the list owns the items and keeps
// duplicate ids. Identifiers are matched ignoring case through an index of the case-folded ids
// (first match wins).
class TQZItemListNameStr
{
public:
    TQZItemListNameStr();
    virtual ~TQZItemListNameStr();
    TQZItemListNameStr(const TQZItemListNameStr &) = delete;
    TQZItemListNameStr &operator=(const TQZItemListNameStr &) = delete;

    virtual void Clear();
    virtual std::unique_ptr<TQZItemBase> GetNewItemObject() const;

    int Count() const { return fList.Count(); }
    bool Sorted() const { return fList.Sorted(); }
    // A sorted list orders its ids (ignoring case) and adds new ones at their place.
    void SetSorted(bool Value);
    int IndexOfID(QStringView id) const;
    bool ExistID(QStringView id) const { return IndexOfID(id) >= 0; }
    int AddID(const QString &id, std::unique_ptr<TQZItemBase> item);
    TQZItemBase *getItem(int index) const;
    QString getItemKey(int index) const;
    void SetItem(int index, std::unique_ptr<TQZItemBase> item);
    TQZItemBase *getItemID(QStringView id) const;
    void SetItemID(const QString &id, std::unique_ptr<TQZItemBase> item);
    TQZItemBase *getItemIDCreate(const QString &id);
    void DeleteIndex(int index);
    void Assign(const TQZItemListNameStr &source);

    // One line per item: the id, "=", the item's data, and CR; ids are escaped like the fields.
    QString ItemsData() const;
    void SetItemsData(QStringView Value);

private:
    void rebuildIndex();

    TStringList fList{true};
    FoldedIndex m_index;
};

enum TwmoGetDataType {
    wmogdtI003orI002,
    wmogdtI002orI003,
    wmogdtI007orI003,
    wmogdtI007orI002orI003,
};

class TWMessageData : public TQZItemName
{
public:
    QString I001_ID;
    QString I002_msg;
    QString I003_data;
    QString I007_msgsel;
    QString I004_msgtyp;
    QString I005_msgsubtyp;

    // A copied list keeps the messages' fields.
    void AssignData(const TQZItemBase &source) override;
    void ClearData() override;
    void SaveData() override;
    void LoadData() override;
    void CopyFrom(const TQZItemBase &source);
    QString GetData(TwmoGetDataType kind) const;
};

class TWMessageList : public TQZItemListNameStr
{
public:
    std::unique_ptr<TQZItemBase> GetNewItemObject() const override;

    QString getI002(QStringView id) const;
    QString GetI003(QStringView id) const;
    QString GetI007(QStringView id) const;
    void setI002(const QString &id, const QString &value);
    void SetI003(const QString &id, const QString &value);
    void SetI007(const QString &id, const QString &value);

    bool StoreEmptyValues = false;
    QString ItemValueIfNotExist;

private:
    TWMessageData *message(QStringView id) const;
    void setField(const QString &id, const QString &value, QString TWMessageData::*field);
};
