#include "framework/formats/transformactions.h"

#include "framework/formats/conditions.h"
#include "framework/formats/joindata.h"
#include "framework/formats/numberformat.h"
#include "framework/formats/transformread_p.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/formatbase.h"
#include "framework/text/safeformat.h"
#include "framework/text/stringlists.h"

#include <limits>
#include <memory>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace {

// The no-value marker of an action's number: prints as zero, told from a computed zero.
constexpr long double actionNoValue = std::numeric_limits<long double>::min();

void actionSetListValue(TStringList *list, QStringView name, QStringView value)
{
    // A TStringListQZ keeps "name=" for an empty value; the plain list would drop the line.
    if (auto *qz = dynamic_cast<TStringListQZ *>(list))
        qz->SetValue(name, value);
    else
        list->SetValue(name, value);
}

// The number an action starts from: mostly a whole number it wrote itself, which reads as its
// digits give it.
long double actionNumber(QStringView text)
{
    uint64_t whole = 0;
    return TryDigitsToUInt55(text, whole) ? (long double)whole
                                          : FirstWordToFloatDef(text, actionNoValue);
}

// The values an action's formula sees: the value actions' values with the item's values copied
// over them. The copy is made only when a step needs the whole list; a single name is read from
// the item's list and the actions where that gives what the copy would.
class ActionValues
{
public:
    ActionValues(const TStringList *items, const TTransformActions *actions)
        : m_items(items), m_actions(actions)
    {}

    TStringListQZ *whole()
    {
        if (!m_made) {
            m_made = true;
            if (m_actions)
                m_actions->AddValuesToList(&m_copy);
            if (m_items)
                CopyValuesJoined(m_items, &m_copy, false, true);
        }
        return &m_copy;
    }

    bool value(QStringView name, QString &out)
    {
        if (m_made || !readsDirectly(name))
            return ListValueByName(whole(), name, out);
        switch (itemValue(name, out)) {
        case Found::yes:
            return true;
        case Found::unsure:
            return ListValueByName(whole(), name, out);
        case Found::no:
            break;
        }
        // The copy keeps the last of the value actions of one name.
        for (int i = m_actions ? m_actions->Count() - 1 : -1; i >= 0; --i) {
            const TTransformAction *a = m_actions->GetTransformAction(i);
            if (a && a->IsValueAction() && m_copy.SameStrings(a->fName, name)) {
                out = a->fSuma;
                return true;
            }
        }
        return false;
    }

private:
    enum class Found { yes, no, unsure };

    // Lists whose lines the copy takes as they are, and a name the copy's lookup can match.
    bool readsDirectly(QStringView name) const
    {
        const QChar separator = m_copy.NameValueSeparator();
        return (!m_items || ((typeid(*m_items) == typeid(TStringList) ||
                              typeid(*m_items) == typeid(TStringListQZ)) &&
                             m_items->NameValueSeparator() == separator)) &&
               !name.contains(separator);
    }

    // The copy puts a later line of a name over an earlier one; a value with a placeholder is
    // joined on the way.
    Found itemValue(QStringView name, QString &out) const
    {
        if (!m_items)
            return Found::no;
        const QChar separator = m_items->NameValueSeparator();
        const qsizetype n = name.size();
        for (int i = m_items->Count() - 1; i >= 0; --i) {
            const QString line = m_items->Get(i);
            if (line.size() <= n || line.at(n) != separator ||
                !m_copy.SameStrings(QStringView(line).first(n), name) ||
                QStringView(line).first(n).contains(separator))
                continue;
            if (QStringView(line).sliced(n + 1).contains(u'%'))
                return Found::unsure;
            out = line.sliced(n + 1);
            return Found::yes;
        }
        return Found::no;
    }

    const TStringList *m_items;
    const TTransformActions *m_actions;
    TStringListQZ m_copy;
    bool m_made = false;
};

} // namespace

// ---- TTransformAction

TTransformAction::TTransformAction(TTransformActions *aTTransformActionsLink)
    : fTransformActionsLink(aTTransformActionsLink)
{}

void TTransformAction::Clear()
{
    fName.clear();
    fType.clear();
    fSuma.clear();
    fFormula.clear();
    fDefault.clear();
    fSumaFormat.clear();
    fActionConditions.Clear();
}

void TTransformAction::SetXMLNode(const TALXMLNode &xNode, int findex)
{
    Clear();
    if (!IsNamedActiveNode(xNode, u"action"))
        return;
    fName = detail::transformAttr(xNode, u"name");
    fType = detail::transformLineBreaksToBlanks(detail::transformAttr(xNode, u"type"));
    if (fType.isEmpty())
        fType = u"value"_s;
    if (fName.isEmpty()) {
        fName = u"noname_"_s + QString::number(findex);
        fType = u"temp"_s;
    }
    fSuma = detail::transformLineBreaksToBlanks(detail::transformChildOrAttr(xNode, u"initvalue"));
    fDefault = detail::transformLineBreaksToBlanks(detail::transformChildOrAttr(xNode, u"default"));
    fFormula = detail::transformChildOrAttr(xNode, u"formula");
    fSumaFormat = detail::transformChildOrAttr(xNode, u"format");
    fActionConditions.SetFromXMLNode(xNode, true, u"undef", {});
}

bool TTransformAction::IsValueAction() const
{
    return fType.isEmpty() || fType.compare(u"value", Qt::CaseInsensitive) == 0;
}

bool TTransformAction::ProcessValue(const TStringList *fValueListLink)
{
    // The formula sees every value action (itself included) and the item's values.
    ActionValues values(fValueListLink, fTransformActionsLink);
    if (!fDefault.isEmpty())
        values.whole();

    bool result = true;
    if (!fActionConditions.GetResult(u"formula", {}, nullptr,
                                     fActionConditions.Count() > 0 ? values.whole() : nullptr))
        return result;
    if (!fDefault.isEmpty()) {
        fSuma = fDefault;
        // The formula starts from the default, not from the previous item's value.
        if (IsValueAction())
            values.whole()->SetValue(fName, fSuma);
    }
    long double x = actionNumber(fSuma);
    if (!fFormula.isEmpty()) {
        m_formula.SetFormula(fFormula, true);
        const auto lookup = [&values](QStringView name, QString &found) {
            return values.value(name, found);
        };
        QString text;
        long double calc = 0;
        const bool ok =
            m_formula.JoinPlain(lookup, text)
                ? m_formula.Calc(text, calc, CalcTextHasNames(text) ? values.whole() : nullptr)
                : CalcFormula(fFormula, calc, values.whole(), true);
        x = ok ? calc : actionNoValue;
        result = x != actionNoValue;
    }
    if (!fSumaFormat.isEmpty()) {
        // Bound at the first item for good: later items keep the first item's values. A text
        // with fewer than two "%" holds no placeholder: its join gives it back.
        if (fSumaFormat.count(u'%') > 1)
            fSumaFormat =
                JoinTransformText(fSumaFormat, {}, values.whole(), jdoOptions11 | jdoMultiProcess);
        fSuma = SafeFormat(fSumaFormat, {x});
    } else {
        FormatAmount(fSuma, x);
    }
    return result;
}

bool TTransformAction::CanGeneral(const TStringList *fValueListLink) const
{
    return fActionConditions.GetResult(u"general", {}, nullptr, fValueListLink);
}

void TTransformAction::GetSwitch(const TStringList *values, QString &outputTo,
                                 QString &itemXml) const
{
    outputTo.clear();
    itemXml.clear();
    const TFieldConditionData *cond = fActionConditions.GetFirstCondition(u"switch", {}, values);
    if (!cond)
        return;
    itemXml = cond->citexml;
    outputTo = IsTransformAbsent(cond->coutputto) ? cond->citexml : cond->coutputto;
}

// ---- TTransformActions

TTransformActions::TTransformActions() : TStringList(true)
{}

TTransformActions::~TTransformActions() = default;

void TTransformActions::Clear()
{
    for (int i = 0; i < Count(); ++i)
        if (TTransformAction *a = GetTransformAction(i))
            a->Clear();
    TStringList::Clear();
}

int TTransformActions::AddFromXMLNode(const TALXMLNode &xNode)
{
    auto action = std::make_unique<TTransformAction>(this);
    action->SetXMLNode(xNode, Count());
    if (action->fName.isEmpty())
        return -1;
    const QString name = action->fName;
    return AddObject(name, action.release());
}

void TTransformActions::SetXMLNode(const TALXMLNode &xNode)
{
    Clear();
    if (!IsNamedActiveNode(xNode, u"actions"))
        return;
    for (TALXMLNode n = detail::transformFirstChild(xNode, u"action"); n;
         n = detail::transformNextSibling(n, u"action"))
        if (IsNodeActive(n, true))
            AddFromXMLNode(n);
}

bool TTransformActions::ProcessValues(const TStringList *values)
{
    bool all = true;
    for (int i = 0; i < Count(); ++i)
        if (TTransformAction *a = GetTransformAction(i); a && !a->ProcessValue(values))
            all = false;
    return all;
}

bool TTransformActions::CanGeneral(const TStringList *values) const
{
    bool all = true;
    for (int i = 0; i < Count(); ++i)
        if (const TTransformAction *a = GetTransformAction(i); a && !a->CanGeneral(values))
            all = false;
    return all;
}

void TTransformActions::AddValuesToList(TStringList *valuelist) const
{
    if (!valuelist)
        return;
    for (int i = 0; i < Count(); ++i)
        if (const TTransformAction *a = GetTransformAction(i); a && a->IsValueAction())
            actionSetListValue(valuelist, a->fName, a->fSuma);
}

QString TTransformActions::GetValuesXML(QStringView fRootTagName) const
{
    QString xml;
    for (int i = 0; i < Count(); ++i)
        if (const TTransformAction *a = GetTransformAction(i); a && a->IsValueAction())
            xml += XMLTagEncodedShort(a->fName, a->fSuma);
    return fRootTagName.isEmpty() ? xml : XMLTagRawShort(fRootTagName, xml);
}

void TTransformActions::GetSwitch(const TStringList *values, QString &outputTo,
                                  QString &itemXml) const
{
    outputTo.clear();
    itemXml.clear();
    for (int i = 0; i < Count() && itemXml.isEmpty(); ++i)
        if (const TTransformAction *a = GetTransformAction(i))
            a->GetSwitch(values, outputTo, itemXml);
}

TTransformAction *TTransformActions::GetTransformAction(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return static_cast<TTransformAction *>(GetObject(Index));
}

void TTransformActions::PutTransformAction(int Index, TTransformAction *Action)
{
    if (Index < 0 || Index >= Count())
        return;
    delete GetObject(Index);
    PutObject(Index, Action);
}
