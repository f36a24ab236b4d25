/*
 * Loads format rules from template nodes and runs them over a name=value list or the child nodes
 * of an XML item. A run of one rule calls prepare, adds missing default fields, then takes the
 * fields through selected, passes and ApplyFieldFormat in that order. ApplyFieldFormat serves both
 * paths and writes the new text back only on success, so a value it cannot format stays as it was.
 * The rules of a list run in document order on the same data, so a later rule sees what an earlier
 * one wrote.
 */
#include "framework/formats/fieldformats.h"

#include "framework/formats/calcexpress.h"
#include "framework/formats/conditions.h"
#include "framework/formats/joindata.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/numberformat.h"
#include "framework/formats/textkeywords.h"
#include "framework/formats/valueformat.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/formatbase.h"
#include "framework/text/stringlists.h"
#include "platform/rtlformat.h"

#include <QStringList>

#include <cfloat>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// Blank items are dropped, so "a, ,b" gives a and b, and no default field without a name is
// created.
QStringList listNames(QStringView list)
{
    QStringList names;
    for (QStringView item : list.split(u',')) {
        item = item.trimmed();
        if (!item.isEmpty())
            names.append(item.toString());
    }
    return names;
}

bool nameInList(QStringView name, QStringView list)
{
    const QStringView wanted = name.trimmed();
    for (QStringView item : list.split(u','))
        if (item.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// False and the value unchanged when the format does not fit.
bool formatWith(QStringView formatData, const FormatArg &arg, const TFormatSettings &settings,
                QString &value)
{
    QString result;
    if (!TryFormat(formatData, {arg}, settings, result))
        return false;
    value = result;
    return true;
}

// Works directly on value and may leave it half changed when it returns false or throws;
// ApplyFieldFormat passes a copy for that reason. A float field is parsed and rewritten in the
// given settings before the format kind is looked at.
bool applyFieldFormat(QString &value, const TFormatSettings &settings, TFormatTypeQZ formatType,
                      QStringView formatData, TFieldsKindQZ fieldsKind)
{
    long double number = 0;
    const bool isFloat = fieldsKind == fkFloat;
    if (isFloat) {
        if (!TryDataStrToFloatDef(value, number, 0))
            return false;
        value = FloatToStr(number, settings);
    }
    // A float field without a format counts as formatted, because its number text has just been
    // normalised; other fields have nothing to do.
    if (formatData.isEmpty())
        return isFloat;
    switch (formatType) {
    case ftFormat: {
        // The argument must match the conversion letter: "%.2f" on a float field gets the number,
        // "%s" gets the text, and "%d", for instance, is refused, as is "%.2f" on a field that
        // isn't float.
        const QChar letter = FormatConversionChar(formatData).toLower();
        if (isFloat && letter == u'f')
            return formatWith(formatData, FormatArg(number), settings, value);
        if (letter == u's')
            return formatWith(formatData, FormatArg(value), settings, value);
        return false;
    }
    case ftFormatFloat: {
        QString result;
        if (!TryFormatFloat(formatData, number, settings, result))
            return false;
        value = result;
        return true;
    }
    case ftFormatValue:
        FormatValueSpec(value, formatData, {}, {});
        return true;
    case ftJoinData: {
        const QString xml = XMLTagEncodedShort(u"value", value);
        const TJoinDataOptions options11 =
            jdoDecodeHTML | jdoReplaceNonExistingWithDefault | jdoReplaceProcOnEnd;
        JoinDataStrings(formatData, &xml, nullptr, value, options11);
        return true;
    }
    case ftTextConvert:
        ConvertTextByKeywords(value, formatData);
        return true;
    case ftExpression: {
        if (!isFloat)
            return false;
        // The evaluator reads data texts, so the variable is written as one.
        TStringListQZ vars;
        vars.SetValue(u"value", FloatToDataText(number));
        // LDBL_MIN is the marker passed as default; a result equal to it is replaced by 0.
        long double result = CalcFormulaDef(formatData, &vars, {}, true, LDBL_MIN);
        if (result == LDBL_MIN)
            result = 0;
        FormatAmountDec(8, value, result);
        return true;
    }
    case ftNone:
        break;
    }
    return false;
}

} // namespace

// Text glued to the conversion counts as part of the word: "%.2f km" gives f, but "%.2fkm" gives
// m, which applyFieldFormat then refuses.
QChar FormatConversionChar(QStringView formatData)
{
    const qsizetype percent = formatData.indexOf(u'%');
    if (percent < 0)
        return {};
    const QStringView rest = formatData.mid(percent + 1);
    const qsizetype blank = rest.indexOf(u' ');
    const QStringView word = blank < 0 ? rest : rest.left(blank);
    return word.isEmpty() ? QChar() : word.back();
}

bool ApplyFieldFormat(QString &value, const TFormatSettings &settings, TFormatTypeQZ formatType,
                      QStringView formatData, TFieldsKindQZ fieldsKind)
{
    QString work = value;
    try {
        if (!applyFieldFormat(work, settings, formatType, formatData, fieldsKind))
            return false;
    } catch (const std::exception &) {
        return false;
    }
    value = work;
    return true;
}

// ---- TFieldFormatOne

TFieldFormatOne::TFieldFormatOne()
{
    Clear();
}

void TFieldFormatOne::Clear()
{
    Active = false;
    FieldsKind = fkUndefined;
    FormatType = ftNone;
    FormatAction = faNone;
    hasdefault = false;
    defaultvalue.clear();
    formatdata.clear();
    fieldstodo.clear();
    fieldsskip.clear();
    condition.clear();
    minvalue.clear();
    maxvalue.clear();
    fminvaluee = 0;
    fmaxvaluee = 0;
    XMLNodeTypes = {};
    FormatSettingsTo = DataFormatSettings();
    filtered = false;
    valchecked = false;
}

void TFieldFormatOne::SetFromNode(const TALXMLNode &xNode)
{
    Clear();
    Active = true;
    QString text;
    AttrTextDef(xNode, u"kind", {}, text);
    FieldsKind = TextToFieldsKind(text.trimmed(), fkUndefined);
    AttrTextDef(xNode, u"type", {}, text);
    FormatType = TextToFormatType(text.trimmed(), ftNone);
    AttrTextDef(xNode, u"action", {}, text);
    FormatAction = TextToFormatAction(text.trimmed(), faNone);
    // Kept apart from the text, because an empty default attribute still asks for missing fields
    // to be added, with an empty value.
    hasdefault = xNode.HasAttribute(u"default");
    AttrTextDef(xNode, u"default", {}, defaultvalue);
    AttrTextDef(xNode, u"data", {}, formatdata);
    AttrTextDef(xNode, u"fields", {}, fieldstodo);
    AttrTextDef(xNode, u"fieldsexclude", {}, fieldsskip);
    AttrTextDef(xNode, u"condition", {}, condition);
    AttrTextDef(xNode, u"minvalue", {}, minvalue);
    AttrTextDef(xNode, u"maxvalue", {}, maxvalue);
    // The numeric bounds are parsed once here; passes looks at the texts minvalue and maxvalue to
    // learn whether a bound exists, since 0 is also a valid bound.
    if (FieldsKind == fkFloat) {
        fminvaluee = StrToFloatLooseDef(minvalue, 0);
        fmaxvaluee = StrToFloatLooseDef(maxvalue, 0);
    }
    AttrTextDef(xNode, u"nodetypes", {}, text);
    XMLNodeTypes = TextToXMLNodeTypes(text);
}

// Derives both flags anew for a run, so changes made to the public members in between count. A
// lone star in fieldstodo is emptied, which lifts the restriction to named fields; listNames then
// finds no names, so no defaults are added.
void TFieldFormatOne::prepare()
{
    filtered = false;
    valchecked = false;
    if (fieldstodo.trimmed() == u"*")
        fieldstodo.clear();
    if (fieldsskip.trimmed() == u"*")
        return;
    filtered = !fieldstodo.isEmpty() || !fieldsskip.isEmpty();
    valchecked = !condition.isEmpty() || !minvalue.isEmpty() || !maxvalue.isEmpty();
}

// Both lists may be set, and the exclusion wins: fields "a,b" with exclusion "b" leaves only a.
bool TFieldFormatOne::selected(QStringView name) const
{
    if (!filtered)
        return true;
    return (fieldstodo.isEmpty() || nameInList(name, fieldstodo)) &&
           (fieldsskip.isEmpty() || !nameInList(name, fieldsskip));
}

// The condition is tested before the bounds, and both must hold. Bounds are inclusive and an empty
// one is open: a float rule with minvalue 5 and no maxvalue accepts 5 and 7 but not 4, and a text
// that isn't a number fails once a bound is set. Other kinds compare texts in locale order.
bool TFieldFormatOne::passes(QStringView value) const
{
    if (!valchecked)
        return true;
    if (!condition.isEmpty()) {
        TStringListQZ vars;
        vars.SetValue(u"value", value);
        if (!EvalCondition(condition, &vars, false))
            return false;
    }
    if (minvalue.isEmpty() && maxvalue.isEmpty())
        return true;
    if (FieldsKind == fkFloat) {
        long double number = 0;
        if (!TryStrToFloatLoose(value, number))
            return false;
        return (minvalue.isEmpty() || number >= fminvaluee) &&
               (maxvalue.isEmpty() || number <= fmaxvaluee);
    }
    const QString text = value.toString();
    return (minvalue.isEmpty() || QString::localeAwareCompare(text, minvalue) >= 0) &&
           (maxvalue.isEmpty() || QString::localeAwareCompare(text, maxvalue) <= 0);
}

void TFieldFormatOne::PrepareAndFormatOutputFieldsOne(TStringListQZ *fValueList)
{
    if (!fValueList)
        return;
    prepare();
    // Defaults go in before the loop, so a field added here is checked and formatted like the
    // rest.
    if (hasdefault)
        for (const QString &name : listNames(fieldstodo))
            if (fValueList->IndexOfName(name) < 0)
                fValueList->SetValue(name, defaultvalue);
    for (int i = 0; i < fValueList->Count(); ++i) {
        if (!selected(fValueList->Names(i)))
            continue;
        QString value = fValueList->ValueFromIndex(i);
        if (passes(value) &&
            ApplyFieldFormat(value, FormatSettingsTo, FormatType, formatdata, FieldsKind))
            fValueList->SetValueFromIndex(i, value);
    }
}

void TFieldFormatOne::PrepareAndFormatOutputChildNodesOne(const TALXMLNode &parNode)
{
    if (parNode.isNull())
        return;
    prepare();
    if (hasdefault)
        for (const QString &name : listNames(fieldstodo))
            if (FindNodeInList(parNode.ChildNodes(), name).isNull())
                AddChildWithValue(parNode, name, defaultvalue);
    for (TALXMLNode child = parNode.LastChild(); child;) {
        // The previous sibling is fetched before the node is touched, as a removed node could no
        // longer lead to it.
        const TALXMLNode previous = child.PreviousSibling();
        const TALXMLNode current = child;
        child = previous;
        if (!selected(current.NodeName()))
            continue;
        if (!XMLNodeTypes.isEmpty() &&
            !XMLNodeTypes.contains(static_cast<TXMLNodeType>(XMLNodeKindOf(current))))
            continue;
        // Happens ahead of the textual test and of passes, so the conversion stays even when the
        // value is then refused.
        if (FormatAction == faCDataToText && XMLNodeIsCDATAOnly(current))
            (void)SetNodeInnerXML(current, current.Text(), false, true);
        if (!XMLNodeIsTextual(current))
            continue;
        QString value = current.Text();
        if (!passes(value))
            continue;
        // Deletion comes after passes, so a condition or bounds can limit which of the selected
        // children go.
        if (FormatAction == faDelete)
            current.Remove();
        else if (ApplyFieldFormat(value, FormatSettingsTo, FormatType, formatdata, FieldsKind))
            current.SetText(value);
    }
}

// ---- TFieldFormatList

void TFieldFormatList::LoadFromNode(const TALXMLNode &xNode, QStringView rootname)
{
    Clear();
    // With an empty rootname the rules are direct children of xNode.
    const TALXMLNode parent = rootname.isEmpty() ? xNode : FindNodePath(xNode, rootname);
    for (TALXMLNode n = parent.FirstChild(); n; n = n.NextSibling()) {
        if (n.NodeType() != ntElement || !IsNamedActiveNode(n, u"format"))
            continue;
        auto rule = std::make_unique<TFieldFormatOne>();
        rule->SetFromNode(n);
        m_items.push_back(std::move(rule));
    }
}

void TFieldFormatList::PrepareAndFormatStringList(TStringListQZ *fValuesList)
{
    for (const auto &rule : m_items)
        rule->PrepareAndFormatOutputFieldsOne(fValuesList);
}

void TFieldFormatList::PrepareAndFormatChildNodes(const TALXMLNode &itemNode)
{
    for (const auto &rule : m_items)
        rule->PrepareAndFormatOutputChildNodesOne(itemNode);
}
