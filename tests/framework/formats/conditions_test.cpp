/*
 * Runs conditions, comparisons and formulas written as text through the evaluator, mostly as
 * tables of inputs and expected answers. A condition splits into operands and an operator,
 * operands may first have variables filled in or be computed, and the kind of value that results
 * decides how they compare. The tests cover the whole path and its single steps, with input that
 * is empty, unknown or cannot be computed giving false or a default.
 */
#include "framework/formats/conditions.h"

#include "framework/text/stringlists.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Empty and unknown conditions are false, so "not" with nothing after it is true. "10 > 9" holds
// only when compared as numbers, since as text "10" sorts before "9". The date-like operand is
// computed: 2024 - 1 - 5 = 2018.
TEST(Conditions, EvalConditionTable)
{
    TStringListQZ vars;
    vars.AddStrings(QStringList{u"X=5"_s, u"name=abc"_s, u"list=a,b,c"_s});
    struct Case
    {
        const char16_t *condition;
        bool expected;
    } cases[] = {
        {u"", false},
        {u"   ", false},
        {u"5>10", false},
        {u"b>a", true},
        {u"not(1=1)", false},
        {u"NOT (1=1)", false},
        {u"not 1=2", true},
        {u"(1=1)", true},
        {u"not", true},
        {u"not(not 1=1)", true},
        {u"ano", true},
        {u"ne", false},
        {u"maybe", false},
        {u"%X% > 4", true},
        {u"%X%=5", true},
        {u"@X=5", true},
        {u"%name%==ABC", true},
        {u"%name%=ABC", false},
        {u"1+1=2", true},
        {u"10 > 9", true},
        {u"2024-01-05=2018", true}, // arithmetic-looking operands are computed
        {u"a<>b", true},
        {u"3>=3", true},
        {u"2<=1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EvalCondition(QString::fromUtf16(c.condition), &vars, true), c.expected)
            << QString::fromUtf16(c.condition).toStdString();
}

TEST(Conditions, CompareValuesOperators)
{
    struct Case
    {
        const char16_t *left;
        const char16_t *right;
        const char16_t *op;
        bool expected;
    } cases[] = {
        {u"a,b,c", u"b", u"CHECK", true},
        {u"a,b,c", u"d", u"CHECK", false},
        {u"ABC", u"abc", u"!^=", false},
        {u"ABC", u"abc", u"=", false},
        {u"ABC", u"abc", u"^=", true},
        {u"report.txt", u"*.TXT", u"mask", true},
        {u"abcdef", u"abc", u"START", true},
        {u"abcdef", u"ABC", u"START", false},
        {u"abcdef", u"cde", u"CONTAIN", true},
        {u"yes", u"", u"", true},
        {u"x", u"y", u"???", false},
        {u"x", u"y", u"!???", true},
        {u"5", u"5.0", u"=", true},
        {u"2", u"10", u"<", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompareValues(QString::fromUtf16(c.left), QString::fromUtf16(c.right),
                                QString::fromUtf16(c.op), nullptr),
                  c.expected)
            << QString::fromUtf16(c.left).toStdString() << " "
            << QString::fromUtf16(c.op).toStdString() << " "
            << QString::fromUtf16(c.right).toStdString();
}

// The same v takes each result in turn, and std::get fails on any other kind. With 7 passed, "2*3"
// is computed to 6, while "(2*3" cannot be and stays text; with 0 even "42" stays text.
TEST(Conditions, ConditionValueKinds)
{
    TConditionValue v;
    ConditionValue(u"42", u"=", v, 7, nullptr);
    EXPECT_EQ(std::get<int64_t>(v), 42);
    ConditionValue(u"2*3", u"=", v, 7, nullptr);
    EXPECT_EQ(std::get<long double>(v), 6);
    ConditionValue(u"(2*3", u"=", v, 7, nullptr);
    EXPECT_EQ(std::get<QString>(v), u"(2*3"_s);
    ConditionValue(u"42", u"=", v, 0, nullptr);
    EXPECT_EQ(std::get<QString>(v), u"42"_s);
    // "==" puts text into upper case, which is how "%name%==ABC" matches abc in the table above.
    ConditionValue(u"abc", u"==", v, 7, nullptr);
    EXPECT_EQ(std::get<QString>(v), u"ABC"_s);
}

// The answer depends on the look of the text, not on whether it can be computed: "-" passes,
// "10/2" does not.
TEST(Conditions, IsFormulaText)
{
    struct Case
    {
        const char16_t *text;
        bool expected;
    } cases[] = {
        {u"1+2", true},      {u"%A%*%B%", false}, {u"%A%*2", true}, {u"abc", false},
        {u"a_b-c", true},    {u"()", false},      {u"(x)", true},   {u"1,5+1", false},
        {u"a = b+1", false}, {u"10/2", false},    {u"-", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsFormulaText(QString::fromUtf16(c.text)), c.expected)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(Conditions, CalcFormulaWithPlaceholdersAndXml)
{
    TStringList vars;
    vars.AddStrings(QStringList{u"X=2"_s});
    long double value = 0;
    ASSERT_TRUE(CalcFormula(u"%X%+1", value, &vars, true));
    EXPECT_EQ(value, 3);
    // Y has no value, so the formula fails and the default comes back.
    EXPECT_EQ(CalcFormulaDef(u"%Y%+1", &vars, {}, true, -1), -1);
    EXPECT_EQ(CalcFormulaDef(u"x*10", &vars, {}, false, -1), 20);
    // x is found as X in vars and w by its name attribute in the XML, so 2 * 1.5 = 3.
    EXPECT_EQ(CalcFormulaDef(u"x*w", &vars, u"<r><v name=\"w\">1.5</v><t>abc</t></r>", false, -1),
              3);
    EXPECT_EQ(CalcFormulaDef(u"1/0", nullptr, {}, false, -1), -1);
    EXPECT_FALSE(CalcFormula(u"", value, nullptr, false));
}

} // namespace
