/*
 * Turns one source item into the values of an output row, following the template's field
 * definitions. TXMLFieldSettings holds the fields, a field holds its parts, and a part finds,
 * converts, formats and tests one piece of text. FillFieldAndValues drives a row: it loads the
 * item's lines into fFieldValuesAll, fills the fields, lets the actions work and then fills the
 * calculated fields. Values that are added go back into fFieldValuesAll, where later parts and
 * fields can read them, so the order of fields matters. Remembered line positions carry over
 * between rows only while the leading names stay the same.
 */
#include "framework/formats/transformfields.h"

#include "framework/base/filecontents.h"
#include "framework/formats/conditions.h"
#include "framework/formats/nodepathaccess.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/textkeywords.h"
#include "framework/formats/transformactions.h"
#include "framework/formats/transformread_p.h"
#include "framework/formats/transformtemplate.h"
#include "framework/formats/valuecodes.h"
#include "framework/formats/valueformat.h"
#include "framework/formats/xmlencoding.h"
#include "framework/formats/xmltextroutines.h"
#include "framework/text/encodings.h"
#include "framework/text/formatbase.h"
#include "framework/text/matchoptions.h"
#include "framework/text/safeformat.h"
#include "framework/text/seplists.h"
#include "framework/text/textconcat.h"
#include "framework/text/textmatch.h"
#include "platform/paths.h"

#include <QFileInfo>
#include <QVariant>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// XML 1.0 does not allow this control character, so a well-formed template cannot bring it into a
// step's text and the split in ApplyPrepareList stays unambiguous.
constexpr QChar trFieldsStepSeparator = QChar(31);

constexpr TJoinDataOptions trFieldsJoinOptions =
    jdoDecodeHTML | jdoReplaceNonExistingWithDefault | jdoReplaceProcOnEnd;

// The `prepare` or `prepareout` children as step lines.
QStringList trFieldsPrepareSteps(const TALXMLNode &xNode, QStringView tag)
{
    // Each step is type, value, par1 and par2 in the order ApplyPrepareList splits them: a replace
    // step with the text "a" and par1 "b" becomes "replace", "a", "b" and an empty fourth piece.
    QStringList steps;
    for (TALXMLNode n = detail::transformFirstChild(xNode, tag); n;
         n = detail::transformNextSibling(n, tag)) {
        if (!IsNodeActive(n, true))
            continue;
        QString value = detail::transformElementText(n);
        if (value.isEmpty())
            value = detail::transformAttr(n, u"val");
        // A step without typ becomes fmtvalue, which matches none of the types ApplyPrepareList
        // compares and so ends in its last branch, where the joined text becomes the value.
        steps << detail::transformAttr(n, u"typ", u"fmtvalue") + trFieldsStepSeparator + value +
                     trFieldsStepSeparator + detail::transformAttr(n, u"par1") +
                     trFieldsStepSeparator + detail::transformAttr(n, u"par2");
    }
    return steps;
}

bool trFieldsIsElse(QStringView text)
{
    return text.compare(u"else", Qt::CaseInsensitive) == 0;
}

// The item's own text (direct text children) and every child element as name=value.
void trFieldsItemValues(const TALXMLNode &item, TStringList &list)
{
    QString own;
    QByteArray utf8Line;
    for (TALXMLNode n = item.FirstChild(); n; n = n.NextSibling()) {
        const TALXMLNodeType type = n.NodeType();
        if (type == ntText || type == ntCData) {
            own += n.Text();
        } else if (const pugi::xml_node text = n.PugiNode().first_child();
                   type == ntElement && text.type() == pugi::node_pcdata && !text.next_sibling()) {
            // An element of one text: its line converted from UTF-8 at once.
            utf8Line.resize(0);
            utf8Line.append(n.PugiNode().name()).append('=').append(text.value());
            list.Add(detail::utf8PieceText(utf8Line));
        } else if (type == ntElement) {
            // Empty elements, a lone CDATA section and elements with several children come here,
            // since the quick branch needs exactly one plain text node.
            QString value;
            NodeValueDef(n, {}, true, value);
            const QString name = n.NodeName();
            QString line;
            line.reserve(name.size() + 1 + value.size());
            list.Add(line.append(name).append(u'=').append(value));
        }
    }
    // Put in front of the children's lines, so it is the first one found by name: an item "row"
    // with the text "x" and a child "a" holding 1 gives row=x, then a=1.
    if (!own.isEmpty())
        list.Insert(0, item.NodeName() + u'=' + own);
}

// The line begins with exactly name and the separator.
inline bool trFieldsLineHoldsName(const QString &line, QStringView name, QChar separator)
{
    // The size check comes first because it guards line.at(n). The line "col1=5" holds "col1" but
    // not "col", whose next character is 1 and not the separator.
    const qsizetype n = name.size();
    return line.size() > n && line.at(n) == separator &&
           detail::concatEquals(QStringView(line).first(n), {name});
}

// A plain element name (nameUtf8) is found as the path walk finds it, without being read as a
// path; through the row's child names when they can answer.
TALXMLNode trFieldsFindNode(const TALXMLNode &item, QStringView path, bool plainName,
                            QByteArrayView nameUtf8, TALXMLChildNames *names)
{
    // "." is the item itself, as the path walk would find it.
    if (path == u".")
        return item;
    if (!plainName)
        return FindNodePath(item, path);
    // names is null in source mode and outside the filling of a row. A false from Find means that
    // it could not answer, not that the child is missing, so the direct search follows.
    TALXMLNode child;
    if (names && names->Find(item, path, child))
        return child;
    return item.FirstChildNamedUtf8(nameUtf8);
}

} // namespace

// ---- TFieldPartSet

TFieldPartSet::TFieldPartSet(TFieldPartSetList *aList, TOneFieldSetting *aField)
    : fOneFieldSettingLink(aField),
      fXMLFieldSettingsLink(aList ? aList->fXMLFieldSettingsLink : nullptr)
{
    Clear();
}

// m_path is left as it is, because pathParts compares it with the current path and separators
// before using it.
void TFieldPartSet::Clear()
{
    fHasDefault = false;
    fHasConvertDefault = false;
    fHasConvertList = false;
    fFieldPath.clear();
    fInFormat.clear();
    fFormat.clear();
    fOutFormat.clear();
    fFieldConditionsPS.Clear();
    fPartCase.clear();
    fFieldFormula.clear();
    fDefault.clear();
    fConvertDefault.clear();
    fPrepareFieldList.clear();
    fPrepareOutFieldList.clear();
    fConvertList.Clear();
    fSrcUpdateList.Clear();
    fTemplatePath.clear();
}

void TFieldPartSet::SetFromXMLNode(const TALXMLNode &xNode, QStringView aTemplatePath)
{
    // Cleared before the checks, so a null or inactive node leaves an empty part and no old
    // settings.
    Clear();
    if (xNode.isNull() || !IsNodeActive(xNode, true))
        return;
    fTemplatePath = aTemplatePath.toString();
    const bool isField = xNode.NameIs(u"field");
    fFieldPath = detail::transformChildOrAttr(xNode, u"path");
    // A path of "*" stands for the field's own name, which is why TOneFieldSetting::SetXMLNode has
    // to set fFieldID before it reads the parts.
    if (fFieldPath == u"*" && fOneFieldSettingLink)
        fFieldPath = fOneFieldSettingLink->fFieldID;
    fFormat = detail::transformChildOrAttr(xNode, u"format");
    fInFormat = detail::transformChildOrAttr(xNode, u"informat");
    fOutFormat = detail::transformChildOrAttr(xNode, u"outformat");
    fFieldFormula = detail::transformChildOrAttr(xNode, u"formula");
    fPartCase = detail::transformAttr(xNode, u"case");
    // The absent marker tells a missing default from an empty one: an empty default still sets
    // fHasDefault and makes the part succeed with an empty text.
    const QString def = detail::transformChildOrAttr(xNode, u"default", TransformAbsentValue());
    fHasDefault = !IsTransformAbsent(def);
    if (fHasDefault)
        fDefault = def;
    fPrepareFieldList = trFieldsPrepareSteps(xNode, u"prepare");
    fPrepareOutFieldList = trFieldsPrepareSteps(xNode, u"prepareout");
    // Untyped conditions on a `field` belong to the field, not to its part.
    fFieldConditionsPS.SetFromXMLNode(xNode, true, isField ? u"add" : u"get", u"get,out,value");
    fSrcUpdateList.SetFromXMLNode(xNode, true, u"updateoradd", {});
    readConvertList(xNode);
}

// An active convert child takes the whole list from a file, and the inline case children are then
// not looked at. Only without one are the cases read, in their order.
void TFieldPartSet::readConvertList(const TALXMLNode &xNode)
{
    TALXMLNode convert = detail::transformFirstChild(xNode, u"convert");
    while (convert && !IsNodeActive(convert, true))
        convert = detail::transformNextSibling(convert, u"convert");
    if (convert) {
        fConvertList.SetCaseSensitive(NodeAttrBoolDef(convert, u"casesensitive", false));
        const QString fileName = detail::transformFileName(
            detail::transformChildOrAttr(convert, u"filename").trimmed(), fTemplatePath);
        QString text;
        // A missing name, a missing file and a failed load all end in the exception, so a template
        // does not go on with an empty conversion list.
        if (fileName.isEmpty() || !RegularFileExists(fileName) ||
            LoadFileToStringEnc(fileName, text, true) < 0)
            throw std::runtime_error("conversion file cannot be read: " + fileName.toStdString());
        fConvertList.SetText(text);
    } else {
        bool first = true;
        for (TALXMLNode n = detail::transformFirstChild(xNode, u"case"); n;
             n = detail::transformNextSibling(n, u"case")) {
            if (!IsNodeActive(n, true))
                continue;
            // The list has one setting for letter case, taken from the first active case; the
            // attribute on later cases has no effect.
            if (first)
                fConvertList.SetCaseSensitive(NodeAttrBoolDef(n, u"casesensitive", false));
            first = false;
            const QString value = detail::transformAttr(n, u"value");
            if (value.isEmpty())
                continue;
            // A newvalue attribute wins even when it is empty, so a value can be converted to
            // nothing; the element's text counts only when the attribute is missing.
            const QString newValue = n.HasAttribute(u"newvalue")
                                         ? detail::transformAttr(n, u"newvalue")
                                         : detail::transformElementText(n);
            // The else entry is kept outside the list: with "1" to "yes" and else to "no", the
            // value "1" gives "yes" and "7" gives "no".
            if (trFieldsIsElse(value)) {
                fHasConvertDefault = true;
                fConvertDefault = newValue;
            } else {
                fConvertList.SetValue(value, newValue);
            }
        }
    }
    // An else entry alone leaves this false; readAndFormat therefore tests fHasConvertDefault as
    // well.
    fHasConvertList = fConvertList.Count() > 0;
}

// Runs the steps in order, each on the value the step before it left, and changes value in place.
// The type is compared without regard to letter case.
void TFieldPartSet::ApplyPrepareList(const QStringList &steps, const TALXMLNode &OneItemNode,
                                     QString &value) const
{
    if (steps.isEmpty())
        return;
    const TStringList *all =
        fXMLFieldSettingsLink ? fXMLFieldSettingsLink->FieldValuesAll() : nullptr;
    const TJoinDataOptions options = trFieldsJoinOptions | jdoMultiProcess;
    for (const QString &line : steps) {
        const QStringList p = line.split(trFieldsStepSeparator);
        const QString type = p.value(0);
        if (type.isEmpty() && p.value(1).isEmpty())
            continue;
        // All the step's texts are joined before value is touched, and each join is given the
        // current value, so the parameters see the value as it was before this step.
        const QString stepValue = JoinTransformText(p.value(1), OneItemNode, all, options, &value);
        const QString par1 = JoinTransformText(p.value(2), OneItemNode, all, options, &value);
        const QString par2 = JoinTransformText(p.value(3), OneItemNode, all, options, &value);
        if (type.compare(u"format", Qt::CaseInsensitive) == 0) {
            value = SafeFormat(stepValue, {FormatArg(value)});
        } else if (type.compare(u"convert", Qt::CaseInsensitive) == 0) {
            ConvertTextByKeywords(value, stepValue);
        } else if (type.compare(u"replace", Qt::CaseInsensitive) == 0) {
            value = ReplaceTextByOptions(value, stepValue, par1, par2);
        } else if (type.compare(u"encoding", Qt::CaseInsensitive) == 0) {
            // The value's ANSI bytes are re-read as the named encoding: that round trip is how
            // templates repair texts stored in another code page.
            QByteArray converted;
            ConvertBufferEncodingEx(TEncoding::ANSI()->GetBytes(value), par1, par2,
                                    TEncoding::ANSI(), false, converted);
            value = TEncoding::ANSI()->GetString(converted);
        } else {
            value = stepValue;
        }
    }
}

// Cuts the path into node and attribute once and keeps the result. With "@" as
// NodePathAndAttribSepar, "addr@city" gives the node "addr" and the attribute "city", while
// "@city" gives an empty node path, which readAndFormat takes as the item itself.
const TFieldPartSet::PathParts &TFieldPartSet::pathParts()
{
    PathParts &p = m_path;
    const QString *separators[] = {&NodePathAndAttribSepar, &NodePathSeparator,
                                   &NodePathParamSepar};
    // The separators are shared globals that can change between calls, so the kept cut is valid
    // only while they and the path are the same.
    if (p.path == fFieldPath && p.separators[0] == *separators[0] &&
        p.separators[1] == *separators[1] && p.separators[2] == *separators[2])
        return p;
    p.path = fFieldPath;
    for (int i = 0; i < 3; ++i)
        p.separators[i] = *separators[i];
    const QString &separ = NodePathAndAttribSepar;
    const qsizetype at = separ.isEmpty() ? -1 : fFieldPath.indexOf(separ);
    p.nodePath = at < 0 ? fFieldPath : fFieldPath.first(at);
    p.attrName = at < 0 ? QString() : fFieldPath.sliced(at + separ.size());
    p.nodePathUtf8 = p.nodePath.toUtf8();
    // A separator may itself be a character allowed in XML names, such as a dot, so a valid name
    // still has to be free of separators before it can skip the path walk.
    p.plainName = IsXMLName(p.nodePath) &&
                  (NodePathSeparator.isEmpty() || !p.nodePath.contains(NodePathSeparator)) &&
                  (NodePathParamSepar.isEmpty() || !p.nodePath.contains(NodePathParamSepar));
    return p;
}

// Takes the value through a fixed chain: find, informat, prepare steps, conversion, format check,
// formula, prepareout steps, outformat and the out condition. The result argument is what to
// return when nothing was found; output is written only at the end, so until then the caller's
// default stands.
bool TFieldPartSet::readAndFormat(const TALXMLNode &OneItemNode, QString &value, QString &output,
                                  bool &fAddThis, bool result)
{
    TStringListQZ *all = fXMLFieldSettingsLink->FieldValuesAll();
    bool found = false;
    if (!fFieldPath.isEmpty()) {
        const PathParts &path = pathParts();
        const TALXMLNode node =
            path.nodePath.isEmpty()
                ? OneItemNode
                : trFieldsFindNode(OneItemNode, path.nodePath, path.plainName, path.nodePathUtf8,
                                   fXMLFieldSettingsLink->ItemChildNames());
        if (node) {
            found = true;
            // A node without the attribute still counts as found and gives the default, so the
            // row's values are not searched.
            if (!path.attrName.isEmpty())
                value = node.HasAttribute(path.attrName) ? node.Attribute(path.attrName) : fDefault;
            else
                NodeValueDef(node, {}, true, value);
        } else {
            // The whole path is tried as a name among the row's values, which lets a part read an
            // action's value or a field filled earlier in the row.
            const int i = all->IndexOfName(fFieldPath);
            found = i >= 0;
            if (found)
                value = all->ValueFromIndex(i);
        }
    }
    // A formula needs no source value, so only a part without one stops here and leaves the
    // default GetValue has already set.
    if (!found && fFieldFormula.isEmpty())
        return result;

    if (!fInFormat.isEmpty())
        FormatValueSpec(value, fInFormat, fDefault);
    ApplyPrepareList(fPrepareFieldList, OneItemNode, value);
    if (fHasConvertList || fHasConvertDefault) {
        // The value is looked up as a name in the list, so a converted value is not converted
        // again. Without a match the else value applies, and without that the value stays.
        const int i = fConvertList.IndexOfName(value);
        if (i >= 0)
            value = fConvertList.ValueFromIndex(i);
        else if (fHasConvertDefault)
            value = fConvertDefault;
    }
    result = true;

    if (!fFormat.isEmpty()) {
        QVariant checked(value);
        // A value that fails the check is replaced by the default, which then still runs through
        // the formula and the output steps. Without a default the part fails, and a backup field
        // can get its turn.
        if (CheckValueByCodeSimple(fFormat, checked, true)) {
            value = checked.toString();
        } else if (fHasDefault) {
            value = fDefault;
        } else {
            return false;
        }
    }

    if (!fFieldFormula.isEmpty()) {
        m_formula.SetFormula(fFieldFormula, false);
        // The join's sources: the item's child, then the row's values.
        const auto lookup = [&](QStringView name, QString &found) {
            return (OneItemNode && NodeChildTextIfFound(OneItemNode, name, found,
                                                        fXMLFieldSettingsLink->ItemChildNames())) ||
                   ListValueByName(all, name, found);
        };
        QString formula;
        // JoinPlain fills the formula through the lookup above; when it cannot, the general text
        // join does the work from the same item and row values.
        if (!m_formula.JoinPlain(lookup, formula))
            formula =
                JoinTransformText(fFieldFormula, OneItemNode, all, trFieldsJoinOptions, &value);
        long double x = 0;
        // When the calculation gives no result, the value from the steps above stays.
        if (m_formula.Calc(formula, x, all))
            value = FloatToDataText(x);
    }
    ApplyPrepareList(fPrepareOutFieldList, OneItemNode, value);
    if (!fOutFormat.isEmpty())
        FormatValueSpec(value, fOutFormat, fDefault);
    // A failed out condition only keeps the part out of the field; the return value is not
    // changed, so the row goes on.
    if (!fFieldConditionsPS.GetResult(u"out", OneItemNode, &value, all))
        fAddThis = false;
    output = value;
    return result;
}

// Two answers come back: the return value says whether the part succeeded, fAddThis whether its
// text joins the field. A part skipped by its case or its get condition returns true with fAddThis
// false, so skipping does not fail the field.
bool TFieldPartSet::GetValue(const TALXMLNode &OneItemNode, QString &aValue, bool &fAddThis)
{
    fAddThis = true;
    aValue.clear();
    TStringListQZ *all = fXMLFieldSettingsLink->FieldValuesAll();
    TFieldPartSetList &list = fOneFieldSettingLink->fFieldPartSetList;
    if (!fPartCase.isEmpty()) {
        // The parts of a field share one flag for a chain of cases. With parts A, B and else, a
        // match on A sets it, B is passed over, and else is passed over too but clears the flag,
        // so a new chain can start behind it.
        if (trFieldsIsElse(fPartCase)) {
            if (list.fDynPartListCaseFoundTmp) {
                list.fDynPartListCaseFoundTmp = false;
                fAddThis = false;
                return true;
            }
        } else {
            if (list.fDynPartListCaseFoundTmp ||
                !EvalCaseCondition(fPartCase, OneItemNode, all, nullptr)) {
                fAddThis = false;
                return true;
            }
            list.fDynPartListCaseFoundTmp = true;
        }
    }

    QString value;
    if (!fFieldConditionsPS.GetResult(u"get", OneItemNode, &value, all)) {
        fAddThis = false;
        return true;
    }
    // Success starts from the default: a part that finds nothing still succeeds when it has one,
    // with the text prepared here.
    bool result = fHasDefault;
    if (fHasDefault) {
        QString def = fDefault;
        if (def.contains(u'%'))
            def = JoinTransformText(def, OneItemNode, all, trFieldsJoinOptions, &value);
        aValue = def;
    }
    if (fFieldPath.isEmpty() && fFieldFormula.isEmpty()) {
        if (!fHasDefault)
            fAddThis = false;
    } else {
        result = readAndFormat(OneItemNode, value, aValue, fAddThis, result);
    }

    // value is by now the text readAndFormat worked on. When the condition fails, the default
    // takes its place and is added even if the out condition had refused the part; without a
    // default the part fails.
    if (!fFieldConditionsPS.GetResult(u"value", OneItemNode, &value, all)) {
        if (fHasDefault) {
            aValue = fDefault;
            fAddThis = true;
            result = true;
        } else {
            fAddThis = false;
            result = false;
        }
    }
    // Only a value that succeeded and is added is passed on to the updates, and only when the
    // source document itself is the destination.
    if (result && fAddThis && fXMLFieldSettingsLink->SourceMode())
        fSrcUpdateList.ProcessUpdates(OneItemNode, aValue, fFieldPath);
    return result;
}

// ---- TFieldPartSetList

TFieldPartSetList::TFieldPartSetList(TOneFieldSetting *aField)
    : TStringList(true), fOneFieldSettingLink(aField),
      fXMLFieldSettingsLink(aField ? aField->fXMLFieldSettingsLink : nullptr)
{}

TFieldPartSetList::~TFieldPartSetList() = default;

void TFieldPartSetList::Clear()
{
    TStringList::Clear();
    fDynPartListCaseFoundTmp = false;
}

// Takes either a fieldparts node with its fieldpart children or a field node, which then describes
// its single part itself.
void TFieldPartSetList::SetFromXMLNode(const TALXMLNode &xNode, QStringView aTemplatePath)
{
    Clear();
    if (IsNamedActiveNode(xNode, u"fieldparts")) {
        for (TALXMLNode n = detail::transformFirstChild(xNode, u"fieldpart"); n;
             n = detail::transformNextSibling(n, u"fieldpart"))
            AddFromXMLNode(n, aTemplatePath);
    } else if (IsNamedActiveNode(xNode, u"field")) {
        AddFromXMLNode(xNode, aTemplatePath);
    }
}

int TFieldPartSetList::AddFromXMLNode(const TALXMLNode &xNOde, QStringView aTemplatePath)
{
    if (xNOde.isNull() || !IsNodeActive(xNOde, true))
        return -1;
    auto part = std::make_unique<TFieldPartSet>(this, fOneFieldSettingLink);
    part->SetFromXMLNode(xNOde, aTemplatePath);
    // Copied before the call, because release() empties part and the order in which arguments are
    // evaluated is not fixed. The list takes over the object.
    const QString path = part->fFieldPath;
    return AddObject(path, part.release());
}

// Joins the texts of the parts in order. A failed part makes the whole field fail, but the
// remaining parts are still run.
bool TFieldPartSetList::GetValue(const TALXMLNode &OneItemNode, QStringView fFieldName,
                                 QString &aValue)
{
    fDynPartListCaseFoundTmp = false;
    aValue.clear();
    bool result = true;
    for (int i = 0; i < Count(); ++i) {
        QString partValue;
        bool add = true;
        if (!Part(i)->GetValue(OneItemNode, partValue, add))
            result = false;
        if (add) {
            aValue += partValue;
            // The text so far is stored after each part, so the next part can read it under the
            // field's name: parts giving "A" and "B" leave first A and then AB in the row.
            fXMLFieldSettingsLink->setRowValue(fOneFieldSettingLink->fRowValueIndexTmp, fFieldName,
                                               aValue, nullptr, &fOneFieldSettingLink->fRowLineTmp);
        }
    }
    return result;
}

// ---- TOneFieldSetting

TOneFieldSetting::TOneFieldSetting(TXMLFieldSettings *aOwner)
    : fXMLFieldSettingsLink(aOwner), fFieldPartSetList(this)
{
    Clear();
}

void TOneFieldSetting::Clear()
{
    fOneFieldType = ftNormal;
    fFieldID.clear();
    fFieldFilter.clear();
    fFieldType.clear();
    fBackupFieldID.clear();
    // The absent marker stands for no filter at all; GetValue treats a blank filter the same way.
    fNodeNameFiter = TransformAbsentValue();
    fFieldConditions.Clear();
    fFieldPartSetList.Clear();
}

void TOneFieldSetting::SetXMLNode(const TALXMLNode &xNode, QStringView aTemplatePath)
{
    Clear();
    // A node that is inactive or has no name leaves the field in its cleared state.
    if (!IsNamedActiveNode(xNode, u"field") || !xNode.HasAttribute(u"name"))
        return;
    fFieldID = detail::transformAttr(xNode, u"name");
    NodeAttrOrParentDef(xNode, u"type", {}, true, fFieldType);
    NodeAttrOrParentDef(xNode, u"filter", {}, true, fFieldFilter);
    NodeAttrOrParentDef(xNode, u"nodefilter", TransformAbsentValue(), true, fNodeNameFiter);
    fBackupFieldID = detail::transformChildOrAttr(xNode, u"backup");
    const QString type = fFieldType.trimmed();
    static const std::pair<QStringView, TOneFieldType> types[] = {{u"key", ftKey},
                                                                  {u"backup", ftBackup},
                                                                  {u"calculated", ftCalculated},
                                                                  {u"temp", ftTempField},
                                                                  {u"filter", ftFilter}};
    // An unknown or missing type matches nothing here and leaves ftNormal from Clear().
    for (const auto &[name, value] : types)
        if (type.compare(name, Qt::CaseInsensitive) == 0)
            fOneFieldType = value;

    TALXMLNode parts = detail::transformFirstChild(xNode, u"fieldparts");
    while (parts && !IsNodeActive(parts, true))
        parts = detail::transformNextSibling(parts, u"fieldparts");
    // Without an active fieldparts child the field node itself is read as the only part.
    fFieldPartSetList.SetFromXMLNode(parts ? parts : xNode, aTemplatePath);
    fFieldConditions.SetFromXMLNode(xNode, true, u"add", u"add,row");
}

bool TOneFieldSetting::GetValue(const TALXMLNode &OneItemNode, QString &aValue, bool &fAddThisField)
{
    fAddThisField = false;
    // A node that does not match the filter gives true with nothing to add: the field does not
    // apply, which is no failure, so no backup is tried and the row goes on.
    if (!IsTransformAbsent(fNodeNameFiter) && !fNodeNameFiter.trimmed().isEmpty() &&
        !MatchesMaskList(OneItemNode.NodeName(), fNodeNameFiter, u',', u'\''))
        return true;
    const QString &rowFilter = fXMLFieldSettingsLink->fFieldsFilter;
    // The filter is set by an ftFilter field while the row is being filled, so it acts only on
    // fields read after that one. Temporary fields are exempt.
    if (fOneFieldType != ftTempField && !rowFilter.isEmpty() &&
        !ItemInSepList(rowFilter, fFieldFilter)) {
        aValue.clear();
        return true;
    }
    TStringListQZ *all = fXMLFieldSettingsLink->FieldValuesAll();
    bool result = fFieldPartSetList.GetValue(OneItemNode, fFieldID, aValue);
    // A failed row condition fails the field, which leads to its backup and, without one, to
    // dropping the row. A failed add condition below only keeps this value out.
    if (result)
        result = fFieldConditions.GetResult(u"row", OneItemNode, &aValue, all);
    if (result)
        fAddThisField = fFieldConditions.GetResult(u"add", OneItemNode, &aValue, all);
    return result;
}

// ---- TXMLFieldSettings

TXMLFieldSettings::TXMLFieldSettings(TTransformBase * /*aTransformBaseLink*/,
                                     const TransformTemplate *aTemplateSettings)
    : TStringList(true), fTemplateSettingsLink(aTemplateSettings)
{}

TXMLFieldSettings::~TXMLFieldSettings() = default;

TALXMLChildNames *TXMLFieldSettings::ItemChildNames()
{
    // In source mode the updates can change the item's children while the row is filled, so
    // remembered names could be out of date and none are offered.
    return m_fillingRow && !SourceMode() ? &m_itemChildren : nullptr;
}

bool TXMLFieldSettings::SourceMode() const
{
    return fTemplateSettingsLink && fTemplateSettingsLink->fDataDestType == tdtXML &&
           fTemplateSettingsLink->fDestXMLMOde == dxmSource;
}

void TXMLFieldSettings::Clear()
{
    for (int i = 0; i < Count(); ++i)
        Field(i)->Clear();
    TStringList::Clear();
    fFieldsFilter.clear();
    fKeyFieldValue.clear();
    fFieldValues.Clear();
    fFieldValuesAll.Clear();
    fFieldsConditions.Clear();
    fAddFields = false;
    // The remembered positions belong to the fields removed above. Dropping the head makes the
    // next row reset them before use.
    m_rowHeadKnown = false;
}

// The fields of all active fields nodes add up in one list, while fAddFields keeps the setting of
// the last one read.
void TXMLFieldSettings::SetXMLNodeMulti(const TALXMLNode &xRootNode, QStringView aTemplatePath)
{
    Clear();
    for (TALXMLNode n = detail::transformFirstChild(xRootNode, u"fields"); n;
         n = detail::transformNextSibling(n, u"fields"))
        ReadFieldsNode(n, aTemplatePath);
}

void TXMLFieldSettings::SetXMLNode(const TALXMLNode &xNode, QStringView aTemplatePath)
{
    Clear();
    ReadFieldsNode(xNode, aTemplatePath);
}

void TXMLFieldSettings::ReadFieldsNode(const TALXMLNode &xNode, QStringView aTemplatePath)
{
    // Does not clear anything itself, since SetXMLNodeMulti calls it once for each node; the
    // callers clear first.
    if (!IsNamedActiveNode(xNode, u"fields"))
        return;
    fAddFields = NodeAttrBoolDef(xNode, u"addtosource", false);
    fFieldsConditions.SetFromXMLNode(xNode, true, u"row", u"row");
    SetFieldsNodePathSeparators(xNode);
    for (TALXMLNode n = detail::transformFirstChild(xNode, u"field"); n;
         n = detail::transformNextSibling(n, u"field"))
        if (IsNodeActive(n, true))
            AddFromXMLNode(n, aTemplatePath);
}

int TXMLFieldSettings::AddFromXMLNode(const TALXMLNode &xNode, QStringView aTemplatePath)
{
    auto field = std::make_unique<TOneFieldSetting>(this);
    field->SetXMLNode(xNode, aTemplatePath);
    // Read before release() empties the pointer, as in TFieldPartSetList::AddFromXMLNode.
    const QString name = field->fFieldID;
    return AddObject(name, field.release());
}

bool TXMLFieldSettings::getValueChain(const TALXMLNode &OneItemNode, int aFieldIndex,
                                      bool &fAddThisField, QString &aValue,
                                      QVarLengthArray<int, 8> &tried)
{
    aValue.clear();
    fAddThisField = false;
    // tried also ends circles: when A is backed up by B and B by A and both fail, each is read
    // once and the chain returns false.
    if (aFieldIndex < 0 || aFieldIndex >= Count() || tried.contains(aFieldIndex))
        return false;
    tried << aFieldIndex;
    TOneFieldSetting *field = Field(aFieldIndex);
    if (field->GetValue(OneItemNode, aValue, fAddThisField))
        return true;
    if (field->fBackupFieldID.isEmpty())
        return false;
    // Several fields may carry the backup's name, so each one not yet tried gets a chance until
    // one succeeds. The value found is still stored under the field the caller asked for.
    for (int i = 0; i < Count(); ++i) {
        if (tried.contains(i) ||
            Field(i)->fFieldID.compare(field->fBackupFieldID, Qt::CaseInsensitive) != 0)
            continue;
        if (getValueChain(OneItemNode, i, fAddThisField, aValue, tried))
            return true;
    }
    aValue.clear();
    fAddThisField = false;
    return false;
}

bool TXMLFieldSettings::GetValue(const TALXMLNode &OneItemNode, int aFieldIndex,
                                 bool &fAddThisField, QString &aValue)
{
    // The fields tried along a chain of backups: mostly one, kept off the heap.
    QVarLengthArray<int, 8> tried;
    return getValueChain(OneItemNode, aFieldIndex, fAddThisField, aValue, tried);
}

void TXMLFieldSettings::AddFieldValue(TOneFieldSetting *field, const QString &value)
{
    // Only normal fields reach fFieldValues, from which GetDataXML writes its output. Key,
    // temporary, filter and calculated fields go just into the row's values, where others can read
    // them.
    if (field->fOneFieldType == ftNormal) {
        // The field's parts mostly left this very line in the row's values: shared, not made.
        const QString &name = field->fFieldID;
        const int at = field->fRowValueIndexTmp;
        const bool lineSet =
            at >= 0 && at < fFieldValuesAll.Count() &&
            trFieldsLineHoldsName(fFieldValuesAll.StoredText(at), name, u'=') &&
            detail::concatEquals(
                QStringView(fFieldValuesAll.StoredText(at)).sliced(name.size() + 1), {value});
        fFieldValues.AddObject(
            lineSet ? fFieldValuesAll.StoredText(at) : detail::concat({name, u"=", value}), field);
        // The count's lines are the same from row to row: made once.
        constexpr QStringView countName = u"_FIELDCOUNT";
        const int count = fFieldValues.Count();
        // The list is indexed by the count, so it needs count + 1 lines: the first field of the
        // first row has the count 1 and makes the lines for 0 and 1.
        while (m_fieldCountLines.size() <= count)
            m_fieldCountLines << fFieldValuesAll.JoinNameValue(
                countName, QString::number(m_fieldCountLines.size()));
        const QString &countLine = m_fieldCountLines.at(count);
        setRowValue(m_fieldCountIndex, countName,
                    QStringView(countLine).sliced(countName.size() + 1), &countLine);
        // The count's line went elsewhere: the field's line stands as set.
        if (lineSet && at != m_fieldCountIndex)
            return;
    }
    setRowValue(field->fRowValueIndexTmp, field->fFieldID, value, nullptr, &field->fRowLineTmp);
}

// Compares the names of the row's first lines with those of the row before: a=1, b=2 followed by
// a=3, b=4 is the same head. After a mismatch the new names are learned, but the answer is still
// false because the fields' positions belong to the old head.
bool TXMLFieldSettings::sameRowHead()
{
    const TStringListQZ &all = fFieldValuesAll;
    const QChar separator = all.NameValueSeparator();
    const int count = all.Count();
    bool same = m_rowHeadKnown && m_rowHeadNames.size() == count;
    for (int i = 0; same && i < count; ++i)
        same = trFieldsLineHoldsName(all.StoredText(i), m_rowHeadNames.at(i), separator);
    if (same)
        return true;
    m_rowHeadNames.clear();
    m_rowHeadKnown = true;
    for (int i = 0; m_rowHeadKnown && i < count; ++i) {
        const QString &line = all.StoredText(i);
        const qsizetype at = line.indexOf(separator);
        // A line without a separator has no name to compare, so the head stays unknown and the
        // next row learns its names anew.
        m_rowHeadKnown = at >= 0;
        m_rowHeadNames << line.first(std::max<qsizetype>(at, 0));
    }
    return false;
}

QString TXMLFieldSettings::rowLine(QStringView name, QStringView value, QString *buffer) const
{
    // A buffer is passed for lines that belong to a field, and the returned string shares its
    // storage with it.
    if (!buffer)
        return fFieldValuesAll.JoinNameValue(name, value);
    // The last row's line, once no list holds it, lends its storage.
    const QChar separator = fFieldValuesAll.NameValueSeparator();
    detail::concatInto(*buffer, {name, QStringView(&separator, 1), value});
    return *buffer;
}

void TXMLFieldSettings::setRowValue(int &at, QStringView name, QStringView value,
                                    const QString *joined, QString *buffer)
{
    TStringListQZ &all = fFieldValuesAll;
    // Outside the filling of a row, or in a sorted list, lines can move, so a remembered position
    // means nothing and the plain search is used.
    if (!m_fillingRow || all.Sorted()) {
        all.SetValue(name, value);
        return;
    }
    // A remembered line that still holds exactly this name is the one SetValue would find:
    // while a row is filled no line is inserted or removed, and a line keeps its name.
    const QChar separator = all.NameValueSeparator();
    if (at < 0 || at >= all.Count() || !trFieldsLineHoldsName(all.StoredText(at), name, separator))
        at = all.IndexOfNameFrom(name, at >= m_rowHeadCount ? m_rowHeadCount : 0);
    if (at < 0) {
        // The new position is written back to the caller's at, which lets the next row go straight
        // to the line.
        at = all.Add(joined ? *joined : rowLine(name, value, buffer));
        return;
    }
    // As SetValue: a value set again as it stands changes nothing.
    const QString &line = all.StoredText(at);
    if (trFieldsLineHoldsName(line, name, separator) &&
        detail::concatEquals(QStringView(line).sliced(name.size() + 1), {value}))
        return;
    all.Put(at, joined ? *joined : rowLine(name, value, buffer));
}

// Runs once for the calculated fields and once for the others, in template order. The first field
// that fails without a working backup ends the pass, and the row with it.
bool TXMLFieldSettings::fillPass(const TALXMLNode &OneItemNode, bool calculated)
{
    bool keySet = false;
    for (int i = 0; i < Count(); ++i) {
        TOneFieldSetting *field = Field(i);
        const bool isCalculated = field->fOneFieldType == ftCalculated;
        // Backup fields are passed over here; getValueChain reads them when the field they stand
        // in for has failed.
        if (calculated != isCalculated || field->fOneFieldType == ftBackup)
            continue;
        bool add = false;
        QString value;
        if (!GetValue(OneItemNode, i, add, value))
            return false;
        // Set before the check of add, so a filter works even when its own value is not added to
        // the row.
        if (field->fOneFieldType == ftFilter)
            fFieldsFilter = value;
        if (!add)
            continue;
        AddFieldValue(field, value);
        // With several key fields the first one added gives the row's key.
        if (field->fOneFieldType == ftKey && !keySet) {
            fKeyFieldValue = value;
            keySet = true;
        }
    }
    return true;
}

bool TXMLFieldSettings::FillFieldAndValues(const TALXMLNode &OneItemNode,
                                           TTransformActions *aTransformActions, bool &fDoThisRow,
                                           const QStringList *itemLines)
{
    fFieldsFilter.clear();
    fKeyFieldValue.clear();
    fFieldValues.Clear();
    fFieldValuesAll.Clear();
    fDoThisRow = true;
    // Ends the filling on every way out, exceptions included. Otherwise setRowValue would trust
    // positions outside a row, and the child names would outlive the item they were read from.
    struct FillingRow
    {
        bool &flag;
        TALXMLChildNames &names;
        ~FillingRow()
        {
            flag = false;
            names.Reset();
        }
    } filling{m_fillingRow, m_itemChildren};
    m_fillingRow = true;
    m_itemChildren.Reset();

    // Lines the source has already made replace the walk over the item's children, so they have to
    // hold what that walk would give.
    if (itemLines) {
        for (const QString &line : *itemLines)
            fFieldValuesAll.Add(line);
    } else {
        trFieldsItemValues(OneItemNode, fFieldValuesAll);
    }
    if (aTransformActions)
        aTransformActions->AddValuesToList(&fFieldValuesAll);
    // Every later line joins once, under a name no line before it has. After a head of the
    // same names, a line remembered in an earlier row that holds its name is still the first,
    // and a name remembered past the head is not in the head.
    const bool sameHead = sameRowHead();
    // The head ends here: the item's lines and the actions' values, before the first field adds a
    // line of its own.
    m_rowHeadCount = fFieldValuesAll.Count();
    for (int i = 0; i < Count(); ++i) {
        Field(i)->fFieldPartSetList.fDynPartListCaseFoundTmp = false;
        if (!sameHead)
            Field(i)->fRowValueIndexTmp = -1;
    }
    if (!sameHead)
        m_fieldCountIndex = -1;

    fDoThisRow = fillPass(OneItemNode, false);
    if (fDoThisRow && aTransformActions) {
        // The actions work on the values of the first pass, and their results are added before the
        // calculated fields run, so those can read them.
        aTransformActions->ProcessValues(&fFieldValuesAll);
        aTransformActions->AddValuesToList(&fFieldValuesAll);
        fDoThisRow = aTransformActions->CanGeneral(&fFieldValuesAll);
    }
    if (fDoThisRow)
        fDoThisRow = fillPass(OneItemNode, true);
    if (fDoThisRow)
        fDoThisRow = fFieldsConditions.GetResult(u"row", TALXMLNode(), nullptr, &fFieldValuesAll);
    // Without fAddFields a row needs at least one value of a normal field. The return value can
    // thus be false while fDoThisRow is still true.
    return fAddFields ? fDoThisRow : fDoThisRow && fFieldValues.Count() > 0;
}

QString TXMLFieldSettings::GetDataXML(QStringView fRootTagName, bool fIncludeRoot,
                                      QStringView fRootTagAttribs) const
{
    QString out;
    // An empty root name falls back to "record". The values are those of the row filled last, as
    // fFieldValues is cleared at the start of each row.
    StringsToXMLRecords(&fFieldValues, fRootTagName.isEmpty() ? u"record" : fRootTagName,
                        fRootTagAttribs, fIncludeRoot ? 0 : sxrNoRoot, {}, out);
    return out;
}
