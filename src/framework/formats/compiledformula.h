// A formula of a template read once for a run: its "%" placeholders found beforehand, and an
// evaluator that keeps the tree of the last text for the next one of the same shape. Results
// are those of the join and CalcFormula, to the byte.
#pragma once

#include "framework/formats/calcexpress.h"
#include "framework/text/functionref.h"

#include <QString>
#include <QStringList>
#include <QStringView>

class TStringList;

class TCompiledFormula
{
public:
    TCompiledFormula();

    // Reads the formula when it is not the one read last. wrapValues: every value goes into
    // parentheses, as the join of CalcFormula's replacePercent does.
    void SetFormula(QStringView formula, bool wrapValues);
    const QString &Formula() const { return m_formula; }

    // The formula with its placeholders filled, as a single join pass gives it when every
    // placeholder is a plain name that lookup finds (value of the upper-cased name) and no
    // value holds a "%". False when the join itself must be asked.
    bool JoinPlain(FunctionRef<bool(QStringView name, QString &value)> lookup, QString &out) const;
    // CalcFormula(text, value, vars, false).
    bool Calc(QStringView text, long double &value, const TStringList *vars);

private:
    QString m_formula;
    bool m_wrap = false;
    // Plain placeholders only: literal texts around the names (one more than names).
    bool m_plain = false;
    QStringList m_literals;
    QStringList m_names;
    TCalcExpress m_calc;
};
