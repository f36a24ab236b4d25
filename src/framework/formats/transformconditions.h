// Typed condition lists of the transform templates (fields, field parts, rows, actions) and the
// source updates that write a field part's value back into the source item.
#pragma once

#include "framework/formats/joindata.h"
#include "framework/formats/xmldocument.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

class TStringList;

// The one-character NUL text that marks a template value that was not given, told from one
// given empty.
const QString &TransformAbsentValue();
bool IsTransformAbsent(QStringView value);

// One `condition` element.
class TFieldConditionData
{
public:
    TFieldConditionData() { Clear(); }

    void Clear();
    // False when the condition is not accepted: no type (fUnDefType empty) or a type outside the
    // comma list fOnlyTypes (when that is given).
    bool SetFromXMLNode(const TALXMLNode &xNode, QStringView fUnDefType, QStringView fOnlyTypes);
    // pSelfValue may be nullptr (no self value).
    bool GetResult(const TALXMLNode &fXMLNodeLink, const TStringList *fValueListLink,
                   const QString *pSelfValue) const;
    bool IsOrLogic() const;

    QString ctype;
    QString clogic;
    QString cvalue;
    QString cvalue2;
    QString cvaloper;
    QString citexml;
    QString coutputto; // absent: the same as citexml
};

// The conditions of one element, in document order.
class TFieldConditions
{
public:
    TFieldConditions();

    void Clear();
    // Trimmed; an empty name keeps its default ("conditions", "condition").
    void SetTagNames(QStringView aMainTagName, QStringView aItemTagName);
    // Always true.
    bool SetFromXMLNode(const TALXMLNode &xNode, bool fAllowDirectInRoot, QStringView fUnDefType,
                        QStringView fOnlyTypes);
    // condtype absent (TransformAbsentValue) evaluates every condition. The list stops at the
    // first AND step that leaves false and at the first OR step that leaves true.
    bool GetResult(QStringView condtype, const TALXMLNode &fXMLNodeLink, const QString *pSelfValue,
                   const TStringList *fValueListLink) const;
    bool GetResultAll(const TALXMLNode &fXMLNodeLink, const TStringList *fValueListLink) const;
    // The first condition of that type that holds; nullptr for none.
    const TFieldConditionData *GetFirstCondition(QStringView condtype,
                                                 const TALXMLNode &fXMLNodeLink,
                                                 const TStringList *fValueListLink) const;

    int Count() const { return int(fcdlist.size()); }
    const TFieldConditionData *Items(int Index) const { return fcdlist.at(size_t(Index)).get(); }
    QString HasConditionTypes() const { return fHasConditionTypes; }
    bool HasConditionType(QStringView condtype) const;

private:
    std::vector<std::unique_ptr<TFieldConditionData>> fcdlist;
    QString fHasConditionTypes;
    QString fMainTagName;
    QString fItemTagName;
};

// One `update` element: writes a value into the source item, or deletes a node there.
class TSrcUpdate
{
public:
    TSrcUpdate() { Clear(); }

    void Clear();
    bool SetFromXMLNode(const TALXMLNode &xNode, QStringView fUnDefType, QStringView fOnlyTypes);
    void ProcessUpdate(const TALXMLNode &OneItemNode, QStringView aValue,
                       QStringView fDefPath) const;

    QString utype;
    QString upath; // absent after Clear
};

class TSrcUpdates
{
public:
    TSrcUpdates();

    void Clear() { fcdlist.clear(); }
    void SetTagNames(QStringView aMainTagName, QStringView aItemTagName);
    bool SetFromXMLNode(const TALXMLNode &xNode, bool fAllowDirectInRoot, QStringView fUnDefType,
                        QStringView fOnlyTypes);
    // Each update in list order.
    void ProcessUpdates(const TALXMLNode &OneItemNode, QStringView aValue,
                        QStringView fDefPath) const;

    int Count() const { return int(fcdlist.size()); }
    const TSrcUpdate *Items(int Index) const { return fcdlist.at(size_t(Index)).get(); }

private:
    std::vector<std::unique_ptr<TSrcUpdate>> fcdlist;
    QString fMainTagName;
    QString fItemTagName;
};

// One placeholder join over an item node, a name=value list and an optional self value.
void JoinTransformData(QStringView msg, const TALXMLNode &node, const TStringList *valueList,
                       QString &out, TJoinDataOptions options, const QString *selfValue);
QString JoinTransformText(QStringView msg, const TALXMLNode &node, const TStringList *valueList,
                          TJoinDataOptions options, const QString *selfValue = nullptr);

// A condition text evaluated as an untyped condition.
bool EvalCaseCondition(QStringView text, const TALXMLNode &node, const TStringList *valueList,
                       const QString *selfValue);
