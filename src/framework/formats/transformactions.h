// Actions of the transform templates: named running values (totals, counters, computed values)
// updated once per item, which can also drop an item or send it to another item template and
// output slot.
#pragma once

#include "framework/formats/compiledformula.h"
#include "framework/formats/transformconditions.h"
#include "framework/text/stringlist.h"

#include <QString>
#include <QStringView>

class TTransformActions;

class TTransformAction : public TListObject
{
public:
    explicit TTransformAction(TTransformActions *aTTransformActionsLink);

    void Clear();
    // Reads an active `action` element; findex names an action without a name.
    void SetXMLNode(const TALXMLNode &xNode, int findex);
    // False when the formula gave no value.
    bool ProcessValue(const TStringList *fValueListLink);
    bool CanGeneral(const TStringList *fValueListLink) const;
    bool IsValueAction() const;
    void GetSwitch(const TStringList *values, QString &outputTo, QString &itemXml) const;

    QString Suma() const { return fSuma; }
    void SetSuma(const QString &value) { fSuma = value; }
    QString Name() const { return fName; }
    QString Type() const { return fType; }
    const TFieldConditions &ActionConditions() const { return fActionConditions; }

    TTransformActions *fTransformActionsLink = nullptr;
    QString fName;
    QString fType;
    QString fSuma;
    QString fDefault;
    QString fFormula;
    QString fSumaFormat;
    TFieldConditions fActionConditions;

private:
    // fFormula read once, its last tree kept.
    TCompiledFormula m_formula;
};

// Action name -> action; owns the actions.
class TTransformActions : public TStringList
{
public:
    TTransformActions();
    ~TTransformActions() override;

    void Clear() override;
    // -1 when the action has no name after reading (then it is not added).
    int AddFromXMLNode(const TALXMLNode &xNode);
    // Clears; an active `actions` element gives its active `action` children in order.
    void SetXMLNode(const TALXMLNode &xNode);
    // True only when every action gave a value.
    bool ProcessValues(const TStringList *values);
    // Every action is asked; true only when all allow the item.
    bool CanGeneral(const TStringList *values) const;
    // The value actions' values under their names.
    void AddValuesToList(TStringList *valuelist) const;
    QString GetValuesXML(QStringView fRootTagName) const;
    void GetSwitch(const TStringList *values, QString &outputTo, QString &itemXml) const;

    // nullptr outside the list; putting frees the action that was there.
    TTransformAction *GetTransformAction(int Index) const;
    void PutTransformAction(int Index, TTransformAction *Action);
};
