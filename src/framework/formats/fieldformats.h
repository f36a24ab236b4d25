// Field format rules of the transform templates: each `format` element picks fields by name,
// checks their values and rewrites them by one of six format kinds, either in a name=value
// list (one output record) or in the child nodes of an XML item.
#pragma once

#include "framework/formats/xmldocument.h"
#include "framework/text/textkeys.h"
#include "platform/formatsettings.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

class TStringListQZ;

class TFieldFormatOne
{
public:
    TFieldFormatOne();

    void Clear();
    // Clears, then reads the rule from the element's own attributes.
    void SetFromNode(const TALXMLNode &xNode);
    // Formats the selected fields of the list, adding the defaults first.
    void PrepareAndFormatOutputFieldsOne(TStringListQZ *fValueList);
    // Formats (or deletes) the selected children of the node, last to first.
    void PrepareAndFormatOutputChildNodesOne(const TALXMLNode &parNode);

    bool Active = false;
    TFieldsKindQZ FieldsKind = fkUndefined;
    TFormatTypeQZ FormatType = ftNone;
    TFormatActionQZ FormatAction = faNone;
    bool hasdefault = false;
    QString defaultvalue;
    QString formatdata;
    QString fieldstodo;
    QString fieldsskip;
    QString condition;
    QString minvalue;
    QString maxvalue;
    long double fminvaluee = 0;
    long double fmaxvaluee = 0;
    TXMLNodeTypes XMLNodeTypes;
    // Filled with the data settings: float texts are data texts.
    TFormatSettings FormatSettingsTo;
    bool filtered = false;
    bool valchecked = false;

private:
    void prepare();
    bool selected(QStringView name) const;
    bool passes(QStringView value) const;
};

class TFieldFormatList
{
public:
    // Clears, then reads every active `format` child of the node at rootname + "\*".
    void LoadFromNode(const TALXMLNode &xNode, QStringView rootname);
    void PrepareAndFormatStringList(TStringListQZ *fValuesList);
    void PrepareAndFormatChildNodes(const TALXMLNode &itemNode);

    void Clear() { m_items.clear(); }
    int Count() const { return int(m_items.size()); }
    TFieldFormatOne *Items(int Index) const { return m_items.at(size_t(Index)).get(); }

private:
    std::vector<std::unique_ptr<TFieldFormatOne>> m_items;
};

// Rewrites value by one format rule; false when the rule does not apply or fails (value is
// then left as it was).
bool ApplyFieldFormat(QString &value, const TFormatSettings &settings, TFormatTypeQZ formatType,
                      QStringView formatData, TFieldsKindQZ fieldsKind);
// The conversion letter of a single "%" format: the last character of the first blank-separated
// word after the first "%"; the character 0 when there is none.
QChar FormatConversionChar(QStringView formatData);
