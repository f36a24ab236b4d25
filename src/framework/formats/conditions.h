// Conditions and formulas written as text: placeholders filled in, arithmetic recognised and
// computed by the expression evaluator, values compared as numbers or texts.
#pragma once

#include <QFlags>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <variant>

class TCalcExpress;
class TStringList;

// A side of a condition: a text, a whole number or a floating number.
using TConditionValue = std::variant<QString, int64_t, long double>;

// cfoSecretFormula: the formula is a secret (a password parameter), its error text writes the
// log's mask in its place.
enum TCalcFormulaOpt { cfoSecretFormula = 0x1 };
Q_DECLARE_FLAGS(TCalcFormulaOpts, TCalcFormulaOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TCalcFormulaOpts)

// Variables from the list (name=value) and from the root children of xmlVars (named by their
// attribute "name"); with replacePercent every "%" placeholder becomes its value in
// parentheses first. False when the formula cannot be evaluated (the reason is logged).
bool CalcFormula(QStringView formula, long double &value, const TStringList *vars,
                 bool replacePercent, QStringView xmlVars = {}, TCalcFormulaOpts Opts = {});
// CalcFormula of a text already joined. reused: an evaluator kept from formula to formula (its
// tree kept where the tokens allow); nullptr or a formula with names takes a new one.
bool CalcJoinedFormula(QStringView text, long double &value, const TStringList *vars,
                       QStringView xmlVars, TCalcExpress *reused, TCalcFormulaOpts Opts = {});
// The joined text holds a name, so that CalcJoinedFormula reads its variables.
bool CalcTextHasNames(QStringView text);
long double CalcFormulaDef(QStringView formula, const TStringList *vars, QStringView xmlVars,
                           bool replacePercent, long double def, TCalcFormulaOpts Opts = {});
// Only formula characters (placeholders aside) and an operator among them.
bool IsFormulaText(QStringView text);

// Flags of ConditionValue.
constexpr int cvfFormula = 1; // arithmetic is computed
constexpr int cvfFloat = 2;   // a floating number in the locale's format
constexpr int cvfInt = 4;     // a 64-bit whole number

bool EvalCondition(QStringView condition, const TStringList *vars, bool expandVars,
                   int cmpFlags = cvfFormula | cvfFloat | cvfInt);
// op may be led by "!" (inverts) and then "^" (ignores case); MASK, START, CHECK and CONTAIN
// besides the comparison operators.
bool CompareValues(QStringView left, QStringView right, QStringView op, const TStringList *vars,
                   int flags = cvfFormula | cvfFloat | cvfInt);
void ConditionValue(QStringView text, QStringView op, TConditionValue &value, int flags,
                    const TStringList *vars);
