#include "framework/formats/compiledformula.h"

#include "framework/formats/conditions.h"
#include "framework/formats/valueformat.h"
#include "framework/formats/xmlentities.h"
#include "framework/text/formatbase.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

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
}

bool TCompiledFormula::JoinPlain(FunctionRef<bool(QStringView name, QString &value)> lookup,
                                 QString &out) const
{
    if (!m_plain)
        return false;
    out.resize(0);
    out += m_literals.at(0);
    QString value;
    for (qsizetype i = 0; i < m_names.size(); ++i) {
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
        out += value;
        if (m_wrap)
            out += u')';
        out += m_literals.at(i + 1);
    }
    return true;
}

bool TCompiledFormula::Calc(QStringView text, long double &value, const TStringList *vars)
{
    return CalcJoinedFormula(text, value, vars, {}, &m_calc);
}
