/*
 * Checks the formula evaluator against fixed results, Czech error texts and values computed by
 * Python. Tests that need just the outcome go through evaluate(), which sets up an evaluator of
 * its own for each formula, so no case depends on the one before it. Setting a formula already
 * parses it, so the other tests can look at the tree and at parse errors before anything is
 * calculated. The last test sends many formulas through one evaluator and takes evaluate() as its
 * reference.
 */
#include "framework/formats/calcexpress.h"

#include "framework/text/formatbase.h"
#include "support/python.h"
#include "support/qtprinters.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The value counts only when ok is true. An empty errText is no proof of success, since unbalanced
// parentheses fail without a message.
struct Outcome
{
    bool ok = false;
    long double value = 0;
    QString errText;
};

// The settings, the type and the variables are in place before SetFormula, because that call
// parses the text. The variables come as name=value lines, so CalcEasy gets an empty argument
// list.
Outcome evaluate(QStringView formula, QChar decimalSeparator = u'.',
                 const QStringList &variables = {})
{
    TFormatSettings fs = DataFormatSettings();
    fs.DecimalSeparator = decimalSeparator;
    TCalcExpress calc(fs);
    calc.SetCalcExpressType(cetUseVariableValues);
    calc.SetVariables(variables);
    calc.SetFormula(formula);
    Outcome out;
    out.ok = calc.CalcEasy({}, out.value);
    out.errText = calc.ErrText();
    return out;
}

// Powers group from the left: 2^3^2 is (2^3)^2 = 64, not 2^9 = 512. A sign may stand at the start
// of the formula or right after an opening parenthesis, and an exponent may be a variable or a
// single number in parentheses.
TEST(CalcExpress, GrammarTable)
{
    struct Case
    {
        const char16_t *formula;
        long double expected;
    } cases[] = {
        {u"2^3", 8},
        {u"2^3^2", 64},
        {u"-2*3", -6},
        {u"10/(-2)", -5},
        {u"1+2*3", 7},
        {u"(1+2)*3", 9},
        {u"10-4-3", 3},
        {u"8/4/2", 1},
        {u"-x*3", -6},
        {u"2^(3)", 8},
        {u"+2", 2},
        {u"(+2)*2", 4},
        {u"SQRT(16)", 4},
        {u"sin(0)+cos(0)", 1},
        {u"1.5e2", 150},
        {u"2.5e-1", 0.25L},
        {u"sgn(-3)+sign(0)", -1},
        {u"heaviside(0)+h(-1)", 1},
        {u" 1 + 1 ", 2},
        {u"2^x", 4},
    };
    for (const Case &c : cases) {
        const Outcome out = evaluate(c.formula, u'.', {u"x=2"_s});
        EXPECT_TRUE(out.ok) << QString::fromUtf16(c.formula).toStdString() << " "
                            << out.errText.toStdString();
        EXPECT_EQ(out.value, c.expected) << QString::fromUtf16(c.formula).toStdString();
    }
}

// A sign after an operator is refused, so 2*-3 fails where -2*3 in the table above works.
// Positions count from 1 with spaces included: in "2 3" the unexpected 3 is at position 3. Where
// the text ends too early, as in 1. or 1e+, the message has no character to name, which leaves two
// spaces there.
TEST(CalcExpress, ErrorsCarryCzechMessages)
{
    struct Case
    {
        const char16_t *formula;
        const char16_t *message;
    } cases[] = {
        {u"2*-3", u"první musí být operand"},
        {u"10/-2", u"první musí být operand"},
        {u"1/0", u"dělení nulou"},
        {u"1/(2-2)", u"dělení nulou"},
        {u"sin 2", u"není to funkce"},
        {u"2^-1", u"očekávám hodnotu nebo číslo"},
        {u"2^(1+1)", u"neukončená závorka"},
        {u"1.x", u"znak x není číslo"},
        {u"1e", u"neúplná hodnota"},
        {u"1.", u"znak  není číslo"},
        {u"1e+", u"znak  není číslo"},
        {u"2 3", u"chybný znak(pozice 3 znak 3)"},
        {u"sqrt(-1)", u"neplatný argument funkce"},
        {u"ln(0)", u"neplatný argument funkce"},
        {u"arcsin(2)", u"neplatný argument funkce"},
        {u"(-8)^0.5", u"neplatný argument funkce"},
        {u"exp(20000)", u"přetečení rozsahu čísla"},
        {u"10^5000", u"přetečení rozsahu čísla"},
        {u"ctg(0)", u"dělení nulou"},
        {u"y+1", u"hodnota proměnné není číslo"},
    };
    for (const Case &c : cases) {
        const Outcome out = evaluate(c.formula);
        const QString formula = QString::fromUtf16(c.formula);
        EXPECT_FALSE(out.ok) << formula.toStdString() << " = " << double(out.value);
        EXPECT_TRUE(
            out.errText.contains(formula.toLower() + u" Error:"_s + QString::fromUtf16(c.message)))
            << formula.toStdString() << ": " << out.errText.toStdString();
    }
}

// Formula() reads 0 from the start, yet there is no tree to calculate: CalcDef gives back the 7
// passed as the default, not 0.
TEST(CalcExpress, NewEvaluatorHasNoTree)
{
    TCalcExpress calc(DataFormatSettings());
    EXPECT_EQ(calc.Formula(), u"0"_s);
    EXPECT_FALSE(calc.HasTree());
    EXPECT_FALSE(calc.Failed());
    EXPECT_EQ(calc.CalcDef({}, 7), 7);
}

// This failure is silent: Failed() stays false, so a caller has to ask HasTree() to notice it.
TEST(CalcExpress, UnbalancedParenthesesGiveNoTreeAndNoMessage)
{
    for (QStringView formula : {u"(1+2", u"1+2)", u"((1)"}) {
        TCalcExpress calc(DataFormatSettings());
        calc.SetFormula(formula);
        EXPECT_FALSE(calc.HasTree()) << formula.toString().toStdString();
        EXPECT_FALSE(calc.Failed());
        EXPECT_EQ(calc.CalcDef({}, 7), 7);
    }
}

TEST(CalcExpress, VariablesByValueUseTheSettingsSeparator)
{
    const Outcome out = evaluate(u"a*2", u',', {u"a=2,5"_s});
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.value, 5);
    EXPECT_EQ(evaluate(u"1,5+1", u',').value, 2.5L);
}

// Here the variables are names without values, and the arguments fill them by position: A gets 10
// and b gets 4. Names match regardless of case, so a-B gives 10-4 = 6.
TEST(CalcExpress, VariablesByNameTakeArgumentsInListOrder)
{
    TCalcExpress calc(DataFormatSettings());
    calc.SetVariables({u"A"_s, u"b"_s});
    calc.SetFormula(u"a-B");
    long double res = 0;
    ASSERT_TRUE(calc.CalcEasy({10, 4}, res));
    EXPECT_EQ(res, 6);
    EXPECT_FALSE(calc.CalcEasy({10}, res)); // b has no value
}

TEST(CalcExpress, ParseErrorTextNamesTheFormula)
{
    TCalcExpress calc(DataFormatSettings());
    calc.SetFormula(u"2*-X");
    EXPECT_TRUE(calc.Failed());
    EXPECT_FALSE(calc.HasTree());
    // The Init line keeps the formula as it was typed, while the Error line has it in lower case.
    EXPECT_EQ(calc.ErrText(), u"\r\nInit 2*-X\r\n2*-x Error:první musí být operand"_s);
}

// The nesting of parentheses is limited; the number of terms is not, however long the chain.
TEST(CalcExpress, NestingIsLimitedButLongChainsAreNot)
{
    const auto repeated = [](QStringView head, QStringView part, int count, QStringView tail) {
        QString text = head.toString();
        for (int i = 0; i < count; ++i)
            text += part;
        return text + tail.toString();
    };
    // Function calls count as nesting just like plain parentheses, so 1,000 of them pass and 1,001
    // fail. In the long sum inside parentheses, 3,000 ones from the repeated part and one from the
    // tail make 3001*2 = 6002.
    struct Case
    {
        const char *what;
        QString formula;
        bool ok;
        long double value;
    } cases[] = {
        {"1,000 parentheses", QString(1000, u'(') + u"1"_s + QString(1000, u')'), true, 1},
        {"1,001 parentheses", QString(1001, u'(') + u"1"_s + QString(1001, u')'), false, 0},
        {"5,000 parentheses", QString(5000, u'(') + u"1"_s + QString(5000, u')'), false, 0},
        {"1,000 functions", repeated(u"", u"abs(", 1000, u"-2") + QString(1000, u')'), true, 2},
        {"1,001 functions", repeated(u"", u"abs(", 1001, u"-2") + QString(1001, u')'), false, 0},
        {"a sum of 100,001 terms", repeated(u"1", u"+1", 100000, u""), true, 100001},
        {"a difference of 5,001 terms", repeated(u"0", u"-1", 5000, u""), true, -5000},
        {"a product of 5,001 factors", repeated(u"2", u"*1", 5000, u""), true, 2},
        {"a chain of 5,000 powers", repeated(u"1", u"^2", 5000, u""), true, 1},
        {"long sums inside parentheses", repeated(u"(", u"1+", 3000, u"1)*2"), true, 6002},
        {"a division by zero at the end of a long chain", repeated(u"1", u"+1", 3000, u"/0"), false,
         0},
        {"small nesting and a sum", u"(((((1)))))+1+1+1"_s, true, 4},
    };
    for (const Case &c : cases) {
        const Outcome out = evaluate(c.formula);
        EXPECT_EQ(out.ok, c.ok) << c.what << ": " << out.errText.left(200).toStdString();
        if (c.ok) {
            EXPECT_EQ(out.value, c.value) << c.what;
        } else if (c.formula.contains(u"(((("_s)) {
            // Four parentheses in a row pick out the failures of plain nesting. The 1,001
            // functions read abs(abs( and the division by zero fails for another reason, so
            // neither is held to this message.
            EXPECT_TRUE(out.errText.contains(u"příliš složitý výraz"_s)) << c.what;
        }
    }
}

// Functions against Python's math, to the precision of a double.
TEST(CalcExpress, FunctionsAgreeWithPythonMath)
{
    struct Case
    {
        QString ours;
        QString python;
    };
    const QList<Case> cases = {
        {u"cos(0.7)"_s, u"math.cos(0.7)"_s},
        {u"sin(-1.2)"_s, u"math.sin(-1.2)"_s},
        {u"tg(0.3)"_s, u"math.tan(0.3)"_s},
        {u"ctg(0.3)"_s, u"1/math.tan(0.3)"_s},
        {u"abs(-2.5)"_s, u"abs(-2.5)"_s},
        {u"sqrt(2)"_s, u"math.sqrt(2)"_s},
        {u"ln(10)"_s, u"math.log(10)"_s},
        {u"exp(1.5)"_s, u"math.exp(1.5)"_s},
        {u"arcsin(0.5)"_s, u"math.asin(0.5)"_s},
        {u"arccos(-0.25)"_s, u"math.acos(-0.25)"_s},
        {u"arctg(3)"_s, u"math.atan(3)"_s},
        {u"arctan(-3)"_s, u"math.atan(-3)"_s},
        {u"arcctg(2)"_s, u"math.pi/2-math.atan(2)"_s},
        {u"sh(1.1)"_s, u"math.sinh(1.1)"_s},
        {u"ch(1.1)"_s, u"math.cosh(1.1)"_s},
        {u"th(0.4)"_s, u"math.tanh(0.4)"_s},
        {u"cth(0.4)"_s, u"1/math.tanh(0.4)"_s},
        {u"tanh(50)"_s, u"math.tanh(50)"_s},
        {u"2^0.5"_s, u"math.pow(2,0.5)"_s},
        {u"1.5^-0"_s, u"1.0"_s},
    };
    QList<std::pair<QString, QString>> pairs;
    for (const Case &c : cases)
        pairs.append({c.python, {}});
    const QJsonArray expected = pythonOverPairs(u"import math"_s, u"eval(a)"_s, pairs);
    // The loop below matches results to cases by index, so it must not start if the counts differ.
    // This is also why 1.5^-0 has a Python value although it is not compared.
    ASSERT_EQ(expected.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Outcome out = evaluate(cases[i].ours);
        if (cases[i].ours == u"1.5^-0") {
            EXPECT_FALSE(out.ok); // an exponent takes no sign
            continue;
        }
        ASSERT_TRUE(out.ok) << cases[i].ours.toStdString() << out.errText.toStdString();
        const double want = expected[i].toDouble();
        // The tolerance is relative above 1 and absolute below it: exp(1.5), about 4.48, may
        // differ by about 4.5e-12, cos(0.7) by 1e-12.
        EXPECT_NEAR(double(out.value), want, 1e-12 * qMax(1.0, std::fabs(want)))
            << cases[i].ours.toStdString();
    }
}

} // namespace

namespace {

// The order of the texts matters. 1/0 stands between 1/2 and 4/2, so a failed calculation has to
// leave the next formula of that shape unharmed; 1+2 follows 1+, which tests the same after a
// failed parse.
TEST(CalcExpress, ReusedTreeGivesWhatAFreshParseGives)
{
    // One evaluator through texts of the same and of other shapes: each as a new one reads it.
    const QStringView formulas[] = {
        u"1+2",   u"3+4",     u"10.5*2",  u"1/2",      u"1/0",      u"4/2",     u"-1+2",
        u"1-2",   u"1+",      u"1+2",     u"1e3*2",    u"1e5000*2", u"2e1*2",   u"1,5+2",
        u"1,6+3", u"(1+2)*3", u"(4+5)*6", u"sqrt(4)",  u"sqrt(-4)", u"sqrt(9)", u"2^3",
        u"0^-1",  u"2^2",     u"1..2",    u"7",        u"(((8)))",  u"(((9)",   u"1)",
        u"2)",    u"5*2",     u"6*2",     u"1e5000*2", u"7*2"};
    TCalcExpress calc(DataFormatSettings());
    calc.SetCalcExpressType(cetUseVariableValues);
    for (QStringView f : formulas) {
        SCOPED_TRACE(f.toString().toStdString());
        calc.ClearError();
        calc.SetFormulaReusing(f);
        Outcome got;
        got.ok = calc.HasTree() && calc.CalcEasy({}, got.value);
        got.errText = calc.ErrText();
        const Outcome fresh = evaluate(f);
        EXPECT_EQ(got.ok, fresh.ok);
        if (got.ok) {
            EXPECT_EQ(got.value, fresh.value);
        }
        EXPECT_EQ(got.errText, fresh.errText);
        // Failed() goes with the error text, not with ok: for (((9) there is no result, but the
        // text is empty and Failed() must be false.
        EXPECT_EQ(calc.Failed(), !fresh.errText.isEmpty());
    }
}

} // namespace
