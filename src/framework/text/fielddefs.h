// Field definition list: names, formats and headers of the fields of a transform or table.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

class TFieldDef
{
public:
    TFieldDef() { Clear(); }
    void Clear();
    QString GetHeaderOrName() const;

    QString FieldName;
    QString FieldFormat;
    QString FieldHeader;
    int32_t ColumnIndex = -1;
};

class TFieldDefs
{
public:
    int Count() const { return int(m_items.size()); }
    TFieldDef *Items(int index) const { return m_items.at(size_t(index)).get(); }
    TFieldDef *operator[](int index) const { return Items(index); }
    void Clear() { m_items.clear(); }
    void Delete(int index);

    TFieldDef *AddNew(const QString &fieldname);
    void SetFields(QStringView fields, QStringView fSep);
    int GetField(QStringView FieldName, TFieldDef *&fld) const;
    QString GetFormat(QStringView FieldName, const QString &fDef) const;
    void ClearFormats();
    void SetFormatsSep(QStringView formats, QStringView fSep);
    void SetFormats(const TFieldDefs &formats);
    // Lines "name=value": the value becomes the format of the field of that name.
    void UpdateFormats(const QStringList &formats);
    void GetHeaders(QStringList &strings) const;

private:
    std::vector<std::unique_ptr<TFieldDef>> m_items;
};
