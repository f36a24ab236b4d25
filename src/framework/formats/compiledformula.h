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
    bool JoinPlain(FunctionRef<bool(QStringView name, QString &value)> lookup, QString &out);
    // CalcFormula(text, value, vars, false). The text of the last JoinPlain whose values are all
    // plain numbers is evaluated on the kept tree with the numbers put into its leaves.
    bool Calc(QStringView text, long double &value, const TStringList *vars);

private:
    QString m_formula;
    bool m_wrap = false;
    // Plain placeholders only: literal texts around the names (one more than names).
    bool m_plain = false;
    QStringList m_literals;
    QStringList m_names;
    TCalcExpress m_calc;
    // The formula holds no name and a plain number put into a placeholder stays a token of its
    // own whatever its digits.
    bool m_numbersFit = false;
    // The last join: its text, its values and where each begins in it.
    QString m_joined;
    bool m_joinedNumbers = false;
    QStringList m_values;
    QList<qsizetype> m_starts;
    // The tree's leaves of the placeholders, known after a full evaluation of a joined text.
    bool m_leavesKnown = false;
    QList<int> m_leaves;

    bool calcOnLeaves(long double &value);
    void learnLeaves();
};
