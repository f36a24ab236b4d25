// Parses and evaluates arbitrary formulas, by name and by value. Only nested parentheses may be
// too deep: a formula without them, however many terms it chains, never is.
#include "fuzzsupport.h"

#include "framework/formats/calcexpress.h"
#include "framework/formats/conditions.h"
#include "framework/text/formatbase.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString formula =
        QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    TCalcExpress calc(DataFormatSettings());
    calc.SetCalcExpressType(cetUseVariableValues);
    calc.SetVariables({QStringLiteral("a=2.5"), QStringLiteral("b=-1"), QStringLiteral("c=x")});
    calc.SetFormula(formula);
    if (!formula.contains(u'('))
        fuzz::require(!calc.ErrText().endsWith(QStringLiteral("Error:příliš složitý výraz")),
                      "a formula without parentheses is never too deep");
    long double res = 0;
    (void)calc.CalcEasy({}, res);

    TCalcExpress byName(DataFormatSettings());
    byName.SetVariables({QStringLiteral("a"), QStringLiteral("b")});
    byName.SetFormula(formula);
    (void)byName.CalcDef({3, 0}, 0);

    (void)IsFormulaText(formula);
    (void)EvalCondition(formula, nullptr, false);
    return 0;
}
