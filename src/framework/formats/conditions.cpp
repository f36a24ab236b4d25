/*
 * Decides whether a condition written as text holds, and computes arithmetic written as text.
 * EvalCondition fills in the placeholders, peels off negation and parentheses, splits at an
 * operator and passes both sides to CompareValues. That types each side through ConditionValue,
 * which goes back to CalcFormulaDef for a side that looks like arithmetic. Formulas end in
 * CalcJoinedFormula, which drives TCalcExpress and turns a std::exception into false. Nothing is
 * kept between calls except the evaluator a caller hands in.
 */
#include "conditions.h"

#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/base/logsecrets.h"
#include "framework/formats/calcexpress.h"
#include "framework/formats/joindata.h"
#include "framework/formats/xmltextroutines.h"
#include "framework/text/affixes.h"
#include "framework/text/atmacros.h"
#include "framework/text/formatbase.h"
#include "framework/text/seplists.h"
#include "framework/text/stringlist.h"
#include "framework/text/textsearch.h"
#include "platform/rtlformat.h"
#include "platform/rtlstrings.h"

#include <algorithm>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

bool isFormulaChar(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\t' || u == u'\n' || u == u'\r' || u == u' ' || u == u'(' || u == u')' ||
           u == u'*' || u == u'+' || u == u'-' || u == u'.' || u == u'^' || u == u'_' ||
           (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

QString valueText(const TConditionValue &value)
{
    if (const auto *text = std::get_if<QString>(&value))
        return *text;
    if (const auto *whole = std::get_if<int64_t>(&value))
        return QString::number(*whole);
    return FloatToDataText(std::get<long double>(value));
}

// The side as compared as a text; "^" compares upper-cased.
QString sideText(const TConditionValue &value, bool ignoreCase)
{
    return ignoreCase ? AnsiUpperCase(valueText(value)) : valueText(value);
}

template <typename T> int compareOrdered(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// -1, 0 or 1; numbers numerically (whole and floating alike), anything else as texts.
int compareValues(const TConditionValue &a, const TConditionValue &b, bool ignoreCase)
{
    // One text side turns the other into text too: 10 against abc compares "10" with "abc".
    // Comparing the result of CompareStr with 0 keeps just its sign.
    if (std::holds_alternative<QString>(a) || std::holds_alternative<QString>(b))
        return compareOrdered(CompareStr(sideText(a, ignoreCase), sideText(b, ignoreCase)), 0);
    if (std::holds_alternative<int64_t>(a) && std::holds_alternative<int64_t>(b))
        return compareOrdered(std::get<int64_t>(a), std::get<int64_t>(b));
    // A whole number is widened only when the other side is floating, so 2 and 2.0 are equal,
    // while two whole numbers never pass through floating point.
    const auto number = [](const TConditionValue &v) {
        if (const auto *whole = std::get_if<int64_t>(&v))
            return static_cast<long double>(*whole);
        return std::get<long double>(v);
    };
    return compareOrdered(number(a), number(b));
}

} // namespace

bool CalcFormula(QStringView formula, long double &value, const TStringList *vars,
                 bool replacePercent, QStringView xmlVars, TCalcFormulaOpts Opts)
{
    try {
        QString text = formula.toString();
        // The parentheses keep a value together: a placeholder holding 1+2 and followed by *3
        // gives (1+2)*3 = 9, where the bare text 1+2*3 would give 7.
        if (replacePercent)
            text = JoinDataFull(text, nullptr, vars, jdoOptions29, nullptr, nullptr,
                                WrapInParentheses, u"%");
        return CalcJoinedFormula(text, value, vars, xmlVars, nullptr, Opts);
    } catch (const std::exception &) {
        return false;
    }
}

// Errs on the side of yes: 2e5 counts as named, as does anything from 0x80 up. A needless yes
// costs a new evaluator; a missed name would leave the variables unread.
bool CalcTextHasNames(QStringView text)
{
    // Only a name in the formula (read lower-cased) looks a variable up.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u >= 0x80 || u == u'_' || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    });
}

bool CalcJoinedFormula(QStringView text, long double &value, const TStringList *vars,
                       QStringView xmlVars, TCalcExpress *reused, TCalcFormulaOpts Opts)
{
    try {
        if (text.isEmpty())
            return false;
        const bool named = CalcTextHasNames(text);
        std::unique_ptr<TCalcExpress> own;
        TCalcExpress *calc = reused;
        // Formulas with names get their own evaluator, so variables are never set on the reused
        // one and cannot leak into a later formula.
        if (named || !calc) {
            own = std::make_unique<TCalcExpress>(DataFormatSettings());
            calc = own.get();
            calc->SetCalcExpressType(cetUseVariableValues);
        }
        if (named) {
            QStringList lines;
            if (vars)
                lines = vars->ToStringList();
            if (!xmlVars.isEmpty()) {
                TStringList xmlLines;
                if (XMLChildValuesToList(xmlVars, &xmlLines,
                                         xcvNumbersOnly | xcvAppend | xcvNameFromAttr, {}, u"name"))
                    lines += xmlLines.ToStringList();
            }
            calc->SetVariables(lines);
        }
        // Set on each call and before the formula goes in, so that a reused evaluator does not
        // report with the text of the call before.
        calc->SetShownFormula(Opts.testFlag(cfoSecretFormula) ? cLogSecretMask.toString()
                                                              : QString());
        if (own) {
            calc->SetFormula(text);
        } else {
            // The error of the previous formula has to go first, since Failed() below is read as
            // being about this one.
            calc->ClearError();
            calc->SetFormulaReusing(text);
        }
        if (calc->HasTree() && calc->CalcEasy({}, value))
            return true;
        if (calc->Failed())
            Log(cErrCodeBadSyntax, calc->ErrText());
        return false;
    } catch (const std::exception &) {
        return false;
    }
}

long double CalcFormulaDef(QStringView formula, const TStringList *vars, QStringView xmlVars,
                           bool replacePercent, long double def, TCalcFormulaOpts Opts)
{
    long double value = 0;
    return CalcFormula(formula, value, vars, replacePercent, xmlVars, Opts) ? value : def;
}

// Tells only what looks like arithmetic; the evaluator has the last word. 12 fails for want of an
// operator, () for want of an operand, while (12), -5 and 2024-01-05 pass.
bool IsFormulaText(QStringView text)
{
    static const QString operators = u"()*+-/^"_s;
    bool hasOperator = false;
    for (QChar c : text)
        hasOperator = hasOperator || operators.contains(c);
    if (!hasOperator)
        return false;
    const QString rest = MaskQuotedParts(text, u"%", {});
    bool hasOperand = false;
    for (QChar c : rest) {
        if (!isFormulaChar(c))
            return false;
        const char16_t u = c.unicode();
        hasOperand = hasOperand || u == u'+' || u == u'-' || u == u'.' || u == u'_' ||
                     (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') ||
                     (u >= u'A' && u <= u'Z');
    }
    return hasOperand;
}

bool EvalCondition(QStringView condition, const TStringList *vars, bool expandVars, int cmpFlags)
{
    if (TrimView(condition).isEmpty())
        return false;
    QString text = condition.toString();
    if (vars)
        text = JoinDataStrings(text, nullptr, vars, jdoOptions11);
    if (expandVars)
        text = ExpandAtMacros(text, vars);
    bool negate = false;
    if (QString(text).remove(u' ').startsWith(u"not(", Qt::CaseInsensitive)) {
        text = TextBetweenLast(text, u"(", u")");
        negate = true;
    }
    text = Trim(text);
    // A second negation toggles: "not (not a=1)" comes here as "not a=1" with negate set, and
    // leaves as "a=1" with negate cleared.
    if (text.startsWith(u"not ", Qt::CaseInsensitive)) {
        text = text.mid(text.indexOf(u' ') + 1);
        negate = !negate;
    }
    text = Trim(text);
    if (text.size() >= 2 && text.startsWith(u'(') && text.endsWith(u')'))
        text = text.mid(1, text.size() - 2);
    text = Trim(text);
    bool result = false;
    // When a placeholder after "not " joins to nothing, trimming leaves the bare word, which the
    // test for "not " above misses. Nothing counts as false, so its negation is true.
    if (SameText(text, u"not")) {
        result = true;
    } else {
        // List order decides, not position in the text: two-character operators come first, since
        // trying "=" first would split 5>=3 into "5>" and "3".
        static const QStringView operators[] = {u"<>", u">=", u"<=", u"==", u"=", u"<", u">"};
        bool split = false;
        for (QStringView op : operators) {
            const qsizetype at = text.indexOf(op);
            if (at < 0)
                continue;
            // Blanks around the operator are layout, not part of the values.
            result =
                CompareValues(Trim(QStringView(text).left(at)),
                              Trim(QStringView(text).mid(at + op.size())), op, nullptr, cmpFlags);
            split = true;
            break;
        }
        if (!split)
            result = TextToBoolDef(text, false);
    }
    return negate ? !result : result;
}

bool CompareValues(QStringView left, QStringView right, QStringView op, const TStringList *vars,
                   int flags)
{
    // The prefixes are read in this order only: "!^=" inverts and ignores case, while "^!=" leaves
    // "!=", which no branch below knows, so the result is false.
    const bool invert = op.startsWith(u'!');
    if (invert)
        op = op.mid(1);
    const bool ignoreCase = op.startsWith(u'^');
    if (ignoreCase)
        op = op.mid(1);
    TConditionValue a;
    TConditionValue b;
    // The bare operator goes along because ConditionValue upper-cases both sides for "==", so that
    // texts equal but for case match there even without "^".
    ConditionValue(left, op, a, flags, vars);
    ConditionValue(right, op, b, flags, vars);
    bool result = false;
    if (op.isEmpty() && right.isEmpty()) {
        result = TextToBoolDef(valueText(a), false);
    } else if (op == u"<>" || op == u">=" || op == u"<=" || op == u"==" || op == u"=" ||
               op == u"<" || op == u">") {
        const int c = compareValues(a, b, ignoreCase);
        if (op == u"<>")
            result = c != 0;
        else if (op == u">=")
            result = c >= 0;
        else if (op == u"<=")
            result = c <= 0;
        else if (op == u"<")
            result = c < 0;
        else if (op == u">")
            result = c > 0;
        else
            result = c == 0;
    } else {
        // The word operators work on the typed values written back as text, so with cvfFormula a
        // side such as 1+2 takes part as its computed value. An unknown operator stays false, or
        // true under "!".
        const QString x = sideText(a, ignoreCase);
        const QString y = sideText(b, ignoreCase);
        if (SameText(op, u"MASK"))
            result = MatchesMaskText(x, y);
        else if (op == u"START")
            result = x.startsWith(y);
        else if (op == u"CHECK")
            result = ItemInSepList(y, x);
        else if (op == u"CONTAIN")
            result = x.contains(y);
    }
    return invert ? !result : result;
}

void ConditionValue(QStringView text, QStringView op, TConditionValue &value, int flags,
                    const TStringList *vars)
{
    const QString t = op == u"==" ? AnsiUpperCase(text) : text.toString();
    if ((flags & cvfFormula) && IsFormulaText(t) && t.count(u'(') == t.count(u')')) {
        // The smallest positive normal long double, not the most negative one, stands for a failed
        // calculation; a formula giving exactly this value would be taken as failed.
        constexpr long double sentinel = std::numeric_limits<long double>::min();
        const long double r = CalcFormulaDef(t, vars, {}, false, sentinel);
        if (r != sentinel) {
            value = r;
            return;
        }
    }
    // Whole numbers are tried before floating ones so that long values keep every digit:
    // 9007199254740993 (2^53+1) would be rounded where long double has a 53-bit mantissa.
    if (flags & cvfInt) {
        int64_t whole = 0;
        if (TryStrToInt64(t, whole)) {
            value = whole;
            return;
        }
    }
    if (flags & cvfFloat) {
        long double number = 0;
        if (TryStrToFloat(t, number, FormatSettings())) {
            value = number;
            return;
        }
    }
    value = t;
}
