#include "framework/formats/transformactions.h"

#include "framework/formats/conditions.h"
#include "framework/formats/numberformat.h"
#include "framework/formats/transformread_p.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/safeformat.h"
#include "framework/text/stringlists.h"

#include <algorithm>
#include <limits>
#include <typeinfo>
#include <vector>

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

// Lookups in list give what they give in the action values with list copied over them: every
// value action's name is in it, no value holds a placeholder to resolve, no name is there twice
// and the list compares names as a new list does.
bool actionListServesAsValues(const TStringList *list, const TTransformActions *actions)
{
    static const TStringListQZ fresh;
    if (!list || typeid(*list) != typeid(TStringListQZ) || list->Sorted() ||
        list->CaseSensitive() != fresh.CaseSensitive() ||
        list->NameValueSeparator() != fresh.NameValueSeparator())
        return false;
    // Names equal as the list compares them have equal upper-cased code units, so equal keys;
    // equal keys are taken for a name there twice.
    std::vector<uint64_t> keys;
    keys.reserve(size_t(list->Count()));
    const char16_t separator = list->NameValueSeparator().unicode();
    for (int i = 0; i < list->Count(); ++i) {
        const QString line = list->Get(i);
        const char16_t *text = reinterpret_cast<const char16_t *>(line.constData());
        const qsizetype n = line.size();
        qsizetype at = 0;
        uint64_t key = 14695981039346656037ull;
        for (; at < n && text[at] != separator; ++at) {
            char32_t c = text[at];
            if (c >= u'a' && c <= u'z')
                c -= u'a' - u'A';
            else if (c >= 0x80)
                c = QChar::toUpper(c);
            key = (key ^ c) * 1099511628211ull;
        }
        if (at == n || std::find(text + at + 1, text + n, u'%') != text + n)
            return false;
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end())
        return false;
    for (int i = 0; actions && i < actions->Count(); ++i) {
        const TTransformAction *a = actions->GetTransformAction(i);
        if (a && a->IsValueAction() && list->IndexOfName(a->fName) < 0)
            return false;
    }
    return true;
}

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
    // The formula sees every value action (itself included) and the item's values: the item's
    // list itself where a copy of it would read the same.
    TStringListQZ copied;
    const TStringList *values = fValueListLink;
    if (!fDefault.isEmpty() || !actionListServesAsValues(fValueListLink, fTransformActionsLink)) {
        if (fTransformActionsLink)
            fTransformActionsLink->AddValuesToList(&copied);
        if (fValueListLink)
            CopyValuesJoined(fValueListLink, &copied, false, true);
        values = &copied;
    }

    bool result = true;
    if (!fActionConditions.GetResult(u"formula", {}, nullptr, values))
        return result;
    if (!fDefault.isEmpty()) {
        fSuma = fDefault;
        // The formula starts from the default, not from the previous item's value.
        if (IsValueAction())
            copied.SetValue(fName, fSuma);
    }
    long double x = FirstWordToFloatDef(fSuma, actionNoValue);
    if (!fFormula.isEmpty()) {
        m_formula.SetFormula(fFormula, true);
        const auto lookup = [values](QStringView name, QString &found) {
            return ListValueByName(values, name, found);
        };
        QString text;
        long double calc = 0;
        const bool ok = m_formula.JoinPlain(lookup, text)
                            ? m_formula.Calc(text, calc, values)
                            : CalcFormula(fFormula, calc, values, true);
        x = ok ? calc : actionNoValue;
        result = x != actionNoValue;
    }
    if (!fSumaFormat.isEmpty()) {
        // Bound at the first item for good: later items keep the first item's values. A text
        // with fewer than two "%" holds no placeholder: its join gives it back.
        if (fSumaFormat.count(u'%') > 1)
            fSumaFormat =
                JoinTransformText(fSumaFormat, {}, values, jdoOptions11 | jdoMultiProcess);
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
