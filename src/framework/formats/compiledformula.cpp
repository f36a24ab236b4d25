#include "framework/formats/compiledformula.h"

#include "framework/formats/conditions.h"
#include "framework/formats/valueformat.h"
#include "framework/formats/xmlentities.h"
#include "framework/text/formatbase.h"
#include "platform/rtlstrings.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Digits, and digits after the decimal separator: the lexer reads it as one number whatever
// stands around it, when that is a blank or an operator.
bool isPlainNumber(QStringView text, QChar separator)
{
    qsizetype i = 0;
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
            ++i;
        return i > from;
    };
    if (!digits())
        return false;
    if (i < text.size() && text[i] == separator) {
        ++i;
        if (!digits())
            return false;
    }
    return i == text.size();
}

bool isNumberBorder(QChar c)
{
    return QStringView(u" ()*+-/^").contains(c);
}

} // namespace

TCompiledFormula::TCompiledFormula() : m_calc(DataFormatSettings())
{
    m_calc.SetCalcExpressType(cetUseVariableValues);
}

void TCompiledFormula::SetFormula(QStringView formula, bool wrapValues)
{
    if (formula == m_formula && wrapValues == m_wrap && !m_formula.isNull())
        return;
    m_formula = formula.toString();
    m_wrap = wrapValues;
    m_literals.clear();
    m_names.clear();
    // Pieces between "%": literal, name, literal... An unclosed or empty placeholder ("%%"),
    // a format, a default or a special name take the join.
    const QStringList pieces = m_formula.split(u'%');
    m_plain = pieces.size() % 2 == 1;
    for (qsizetype i = 0; m_plain && i < pieces.size(); ++i) {
        if (i % 2 == 0) {
            m_literals << pieces.at(i);
            continue;
        }
        const QString &piece = pieces.at(i);
        TFmtValueSet set;
        set.GetFmtFormat(piece);
        const bool bare = !piece.isEmpty() && !piece.contains(u'#') && !piece.contains(u'@') &&
                          !piece.contains(u'*');
        m_plain = bare && set.FmtValueType == fvtStandard && !set.HasDefault &&
                  set.xpar.isEmpty() && !set.xid.isEmpty() && set.xid != u"X" &&
                  !SameText(set.xid, u"_SELF");
        m_names << set.xid;
    }
    m_leavesKnown = false;
    m_joinedNumbers = false;
    m_numbersFit =
        m_plain && std::none_of(m_literals.cbegin(), m_literals.cend(), CalcTextHasNames);
    for (qsizetype i = 0; m_numbersFit && !m_wrap && i < m_names.size(); ++i) {
        // Text or the formula's start before a value, text or its end after it.
        const QString &before = m_literals.at(i);
        const QString &after = m_literals.at(i + 1);
        m_numbersFit = (before.isEmpty() ? i == 0 : isNumberBorder(before.back())) &&
                       (after.isEmpty() ? i + 1 == m_names.size() : isNumberBorder(after.front()));
    }
}

bool TCompiledFormula::JoinPlain(FunctionRef<bool(QStringView name, QString &value)> lookup,
                                 QString &out)
{
    m_joinedNumbers = false;
    if (!m_plain)
        return false;
    out.resize(0);
    out += m_literals.at(0);
    m_values.resize(m_names.size());
    m_starts.resize(m_names.size());
    bool numbers = m_numbersFit;
    const QChar separator = m_calc.DecimalSeparator();
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        QString &value = m_values[i];
        value.clear();
        if (!lookup(m_names.at(i), value))
            return false;
        // The join decodes every value it found (options of both joins).
        if (value.contains(u'&'))
            DecodeHTMLTextVar(value);
        if (value.contains(u'%'))
            return false;
        if (m_wrap)
            out += u'(';
        m_starts[i] = out.size();
        out += value;
        if (m_wrap)
            out += u')';
        out += m_literals.at(i + 1);
        numbers = numbers && isPlainNumber(value, separator);
    }
    m_joined = out;
    m_joinedNumbers = numbers;
    return true;
}

bool TCompiledFormula::calcOnLeaves(long double &value)
{
    for (qsizetype i = 0; i < m_leaves.size(); ++i)
        if (!m_calc.SetNumberLeaf(m_leaves.at(i), m_values.at(i)))
            return false;
    return m_calc.CalcEasy({}, value);
}

void TCompiledFormula::learnLeaves()
{
    m_leaves.resize(m_names.size());
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        m_leaves[i] = m_calc.NumberLeafAt(m_starts.at(i), m_values.at(i).size());
        // A number joined with the text around it: so it is for every row.
        if (m_leaves[i] < 0) {
            m_numbersFit = false;
            return;
        }
    }
    m_leavesKnown = true;
}

bool TCompiledFormula::Calc(QStringView text, long double &value, const TStringList *vars)
{
    const bool joined = m_joinedNumbers && text == m_joined;
    // A failure takes the full road, which reports it.
    if (joined && m_leavesKnown && calcOnLeaves(value))
        return true;
    const bool ok = CalcJoinedFormula(text, value, vars, {}, &m_calc);
    m_leavesKnown = false;
    // The tree is that of this text only when the evaluator read it (an empty text is not read).
    if (joined && m_calc.HasTree() && m_calc.Formula() == text)
        learnLeaves();
    return ok;
}
