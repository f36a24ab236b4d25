// Field lists of the transform templates: for every source item a row of named fields, each
// built from parts that read a node or attribute of the item (or a value of the row so far),
// prepare, convert, check and format it or compute it by a formula, and may write the result
// back into the item. Key, temporary, filter, backup and calculated fields help to build the
// row without becoming output columns.
#pragma once

#include "framework/formats/compiledformula.h"
#include "framework/formats/transformconditions.h"
#include "framework/formats/xmldocument.h"
#include "framework/text/stringlist.h"
#include "framework/text/stringlists.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <memory>

class TTransformBase;
class TransformTemplate;
class TTransformActions;
class TXMLFieldSettings;
class TOneFieldSetting;

enum TOneFieldType {
    ftNormal = 0,
    ftBackup = 1,
    ftKey = 2,
    ftCalculated = 3,
    ftTempField = 4,
    ftFilter = 5
};

// One part of a field's value.
class TFieldPartSet : public TListObject
{
public:
    TFieldPartSet(class TFieldPartSetList *aList, TOneFieldSetting *aField);

    void Clear();
    // A `fieldpart` element, or the `field` element that is its own only part. A conversion
    // file that cannot be read raises std::runtime_error.
    void SetFromXMLNode(const TALXMLNode &xNode, QStringView aTemplatePath);
    // False when the value could not be built; fAddThis tells whether it joins the field.
    bool GetValue(const TALXMLNode &OneItemNode, QString &aValue, bool &fAddThis);

    TOneFieldSetting *fOneFieldSettingLink = nullptr;
    TXMLFieldSettings *fXMLFieldSettingsLink = nullptr;
    bool fHasDefault = false;
    bool fHasConvertDefault = false;
    bool fHasConvertList = false;
    QString fFieldPath;
    QString fInFormat;
    QString fFormat;
    QString fOutFormat;
    TFieldConditions fFieldConditionsPS;
    QString fPartCase;
    QString fFieldFormula;
    QString fDefault;
    QString fConvertDefault;
    // One step a line: type, value, par1 and par2 joined by the character 31.
    QStringList fPrepareFieldList;
    QStringList fPrepareOutFieldList;
    TStringList fConvertList;
    TSrcUpdates fSrcUpdateList;
    QString fTemplatePath;

private:
    void readConvertList(const TALXMLNode &xNode);
    void ApplyPrepareList(const QStringList &steps, const TALXMLNode &OneItemNode,
                          QString &value) const;
    // Steps 6 to 10 of a part's value: false when it failed; output set when it got one.
    bool readAndFormat(const TALXMLNode &OneItemNode, QString &value, QString &output,
                       bool &fAddThis, bool result);
    // fFieldPath read as a node path and an attribute name, made once for every item; made
    // again when the path or a separator it was read with changes.
    struct PathParts
    {
        QString path;
        QString separators[3];
        QString nodePath;
        QByteArray nodePathUtf8;
        QString attrName;
        // nodePath is one element name, found among the children without a path walk.
        bool plainName = false;
    };
    const PathParts &pathParts();
    PathParts m_path;
    // fFieldFormula read once, its last tree kept.
    TCompiledFormula m_formula;
};

// The parts of one field; path -> part, owned.
class TFieldPartSetList : public TStringList
{
public:
    TFieldPartSetList(TOneFieldSetting *aField);
    ~TFieldPartSetList() override;

    void Clear() override;
    void SetFromXMLNode(const TALXMLNode &xNode, QStringView aTemplatePath);
    int AddFromXMLNode(const TALXMLNode &xNOde, QStringView aTemplatePath);
    bool GetValue(const TALXMLNode &OneItemNode, QStringView fFieldName, QString &aValue);

    TFieldPartSet *Part(int Index) const { return static_cast<TFieldPartSet *>(Objects(Index)); }

    TOneFieldSetting *fOneFieldSettingLink = nullptr;
    TXMLFieldSettings *fXMLFieldSettingsLink = nullptr;
    // A case branch of this field has matched.
    bool fDynPartListCaseFoundTmp = false;
};

class TOneFieldSetting : public TListObject
{
public:
    explicit TOneFieldSetting(TXMLFieldSettings *aOwner);

    void Clear();
    void SetXMLNode(const TALXMLNode &xNode, QStringView aTemplatePath);
    bool GetValue(const TALXMLNode &OneItemNode, QString &aValue, bool &fAddThisField);

    TXMLFieldSettings *fXMLFieldSettingsLink = nullptr;
    TFieldPartSetList fFieldPartSetList;
    TOneFieldType fOneFieldType = ftNormal;
    QString fFieldID;
    QString fFieldFilter;
    QString fFieldType;
    QString fBackupFieldID;
    QString fNodeNameFiter;
    TFieldConditions fFieldConditions;
    // The index of the field's line among the row's values, while a row is filled (-1: unknown).
    int fRowValueIndexTmp = -1;
    // The field's last line among the row's values, its storage used again for the next one.
    QString fRowLineTmp;
};

// Field name -> field, owned, in template order.
class TXMLFieldSettings : public TStringList
{
public:
    // aTemplateSettings: the engine's template settings (its destination kind and mode), which
    // is all the fields need of the engine; aTransformBaseLink is not kept.
    TXMLFieldSettings(TTransformBase *aTransformBaseLink,
                      const TransformTemplate *aTemplateSettings);
    ~TXMLFieldSettings() override;

    void Clear() override;
    // Every `fields` child of the section, in order.
    void SetXMLNodeMulti(const TALXMLNode &xRootNode, QStringView aTemplatePath);
    void SetXMLNode(const TALXMLNode &xNode, QStringView aTemplatePath);
    void ReadFieldsNode(const TALXMLNode &xNode, QStringView aTemplatePath);
    int AddFromXMLNode(const TALXMLNode &xNode, QStringView aTemplatePath);
    // One field's value, its backups tried when it fails.
    bool GetValue(const TALXMLNode &OneItemNode, int aFieldIndex, bool &fAddThisField,
                  QString &aValue);
    // Fills the row of one item; false when the item gives no row. itemLines: the item's
    // name=value lines where the reader has them as the item's XML would give them.
    bool FillFieldAndValues(const TALXMLNode &OneItemNode, TTransformActions *aTransformActions,
                            bool &fDoThisRow, const QStringList *itemLines = nullptr);
    // The output fields as elements, wrapped in fRootTagName ("record" when empty) when
    // fIncludeRoot is set.
    QString GetDataXML(QStringView fRootTagName, bool fIncludeRoot,
                       QStringView fRootTagAttribs) const;

    TOneFieldSetting *Field(int Index) const
    {
        return static_cast<TOneFieldSetting *>(Objects(Index));
    }
    TStringListQZ *FieldValues() { return &fFieldValues; }
    TStringListQZ *FieldValuesAll() { return &fFieldValuesAll; }
    // Field parts write their values back into the item only in the XML source mode.
    bool SourceMode() const;
    // The names of the item's children while a row is filled, where fields only read the item
    // (null otherwise).
    TALXMLChildNames *ItemChildNames();
    // SetValue on the row's values; while a row is filled, the line's index is remembered in at.
    // joined: the line name=value when the caller has it made; else it is made in buffer when
    // one is given.
    void setRowValue(int &at, QStringView name, QStringView value, const QString *joined = nullptr,
                     QString *buffer = nullptr);

    const TransformTemplate *fTemplateSettingsLink = nullptr;
    QString fFieldsFilter;
    QString fKeyFieldValue;
    TStringListQZ fFieldValues;
    TStringListQZ fFieldValuesAll;
    TFieldConditions fFieldsConditions;
    bool fAddFields = false;

private:
    bool getValueChain(const TALXMLNode &OneItemNode, int aFieldIndex, bool &fAddThisField,
                       QString &aValue, QVarLengthArray<int, 8> &tried);
    void AddFieldValue(TOneFieldSetting *field, const QString &value);
    // The line name=value, made in buffer's storage where no one else holds it.
    QString rowLine(QStringView name, QStringView value, QString *buffer) const;
    // A row is being filled: its values only gain lines at the end or are set under their names.
    bool m_fillingRow = false;
    TALXMLChildNames m_itemChildren;
    int m_fieldCountIndex = -1;
    // "_FIELDCOUNT=0", "_FIELDCOUNT=1"... as the row's values join them.
    QStringList m_fieldCountLines;
    // The names of the lines a row began with (its item's and actions' values), when each
    // line had one.
    QStringList m_rowHeadNames;
    bool m_rowHeadKnown = false;
    // The number of lines the row being filled began with.
    int m_rowHeadCount = 0;
    // The row's values begin with lines of the names the last row began with; otherwise
    // those names are taken from this row.
    bool sameRowHead();
    // One pass over the fields: calculated ones only, or all but backup and calculated ones.
    bool fillPass(const TALXMLNode &OneItemNode, bool calculated);
};
