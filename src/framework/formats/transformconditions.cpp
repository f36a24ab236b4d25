/*
 * Reads condition and update elements of a template into lists, then evaluates or applies them
 * against a source item. Both list classes walk their XML through condForEachItem and keep the
 * elements whose type condTypeAccepted lets through. To evaluate a condition, its stored text is
 * first joined with the item node, the value list and the self value, and the result is then
 * compared or evaluated as an expression. A list must be filled with SetFromXMLNode before it is
 * asked, since an empty condition list counts as fulfilled and an empty update list changes
 * nothing.
 */
#include "framework/formats/transformconditions.h"

#include "framework/formats/conditions.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/transformread_p.h"
#include "framework/formats/xmlnodeaccess_p.h"
#include "framework/text/seplists.h"
#include "framework/text/stringlist.h"

using namespace Qt::StringLiterals;

namespace {

// Longer lists are cut: a template is trusted, but a runaway list must not stall a run.
constexpr int condListMaxItems = 1000;

// The items named itemTag under the holder (mainTag: the element itself or its first child of
// that name), or directly under the element when allowed; at most condListMaxItems.
template <class F>
void condForEachItem(const TALXMLNode &xNode, QStringView mainTag, QStringView itemTag,
                     bool allowDirect, F &&f)
{
    if (xNode.isNull())
        return;
    TALXMLNode holder = xNode.NameIs(mainTag) ? xNode : detail::transformFirstChild(xNode, mainTag);
    // The element itself serves as holder only when no mainTag element was found. A holder that
    // exists but is empty yields no items, even if matching items stand directly under xNode.
    if (holder.isNull() && allowDirect)
        holder = xNode;
    if (holder.isNull())
        return;
    int count = 0;
    // The next sibling is looked up from n after f(n) has run, so f must not remove n from the
    // tree. The limit counts visited elements, including those the callback rejects.
    for (TALXMLNode n = detail::transformFirstChild(holder, itemTag); n && count < condListMaxItems;
         n = detail::transformNextSibling(n, itemTag), ++count)
        f(n);
}

// Fills an empty type in place with the trimmed default, so the caller stores the effective type.
// The default must pass onlyTypes as well: with an empty type, default "row" and the list
// "field,part", type becomes "row" and the result is false. A blank onlyTypes admits every
// non-empty type.
bool condTypeAccepted(QString &type, QStringView unDefType, QStringView onlyTypes)
{
    if (type.isEmpty())
        type = unDefType.trimmed().toString();
    if (type.isEmpty())
        return false;
    return onlyTypes.trimmed().isEmpty() || ItemInSepList(type, onlyTypes);
}

} // namespace

const QString &TransformAbsentValue()
{
    return detail::absentMarker();
}

bool IsTransformAbsent(QStringView value)
{
    // An empty string has size 0 and is therefore not absent; callers rely on this to tell a value
    // given empty from one not given.
    return value.size() == 1 && value.front().unicode() == 0;
}

// ---- TFieldConditionData

void TFieldConditionData::Clear()
{
    ctype.clear();
    clogic.clear();
    cvalue.clear();
    cvalue2.clear();
    cvaloper.clear();
    citexml.clear();
    coutputto.clear();
}

bool TFieldConditionData::SetFromXMLNode(const TALXMLNode &xNode, QStringView fUnDefType,
                                         QStringView fOnlyTypes)
{
    // Clearing first keeps values of an earlier element from surviving a rejected one. On a type
    // outside fOnlyTypes the object still holds that type, so the return value decides whether it
    // may be used.
    Clear();
    if (xNode.isNull())
        return false;
    ctype = detail::transformAttr(xNode, u"type").trimmed();
    if (!condTypeAccepted(ctype, fUnDefType, fOnlyTypes))
        return false;
    clogic = detail::transformAttr(xNode, u"logic").trimmed();
    if (clogic.isEmpty())
        clogic = u"AND"_s;
    cvaloper = detail::transformAttr(xNode, u"oper").trimmed();
    // The presence of an operator chooses the form: with one, two separate operands are read;
    // without one, the whole element text is the expression and cvalue2 stays empty. GetResult
    // makes the same choice from cvaloper.
    if (!cvaloper.isEmpty()) {
        cvalue = detail::transformChildOrAttr(xNode, u"value");
        cvalue2 = detail::transformChildOrAttr(xNode, u"value2");
    } else {
        cvalue = detail::transformElementText(xNode);
    }
    citexml = detail::transformAttr(xNode, u"itemxml");
    coutputto = detail::transformAttr(xNode, u"outputto", TransformAbsentValue());
    return true;
}

bool TFieldConditionData::IsOrLogic() const
{
    return clogic.compare(u"OR", Qt::CaseInsensitive) == 0;
}

bool TFieldConditionData::GetResult(const TALXMLNode &fXMLNodeLink,
                                    const TStringList *fValueListLink,
                                    const QString *pSelfValue) const
{
    if (!cvaloper.isEmpty()) {
        const auto operand = [&](const QString &text) {
            // An operand that is exactly _self returns the self value untouched, so placeholder
            // text inside that value is not expanded. Without a self value the word goes through
            // the join like other text.
            if (pSelfValue && text.compare(u"_self", Qt::CaseInsensitive) == 0)
                return *pSelfValue;
            return JoinTransformText(text, fXMLNodeLink, fValueListLink, jdoOptions11, pSelfValue);
        };
        return CompareValues(operand(cvalue), operand(cvalue2), cvaloper, nullptr);
    }
    QString text = JoinTransformText(cvalue, fXMLNodeLink, fValueListLink,
                                     jdoDecodeHTML | jdoReplaceNonExistingWithDefault, pSelfValue);
    // Line breaks are removed after the join, so those brought in by inserted values go too.
    // Nothing takes their place: "a", a line feed and "b" become "ab".
    text.remove(u'\r');
    text.remove(u'\n');
    return EvalCondition(text.trimmed(), nullptr, false);
}

// ---- TFieldConditions

TFieldConditions::TFieldConditions()
{
    SetTagNames({}, {});
}

void TFieldConditions::Clear()
{
    fcdlist.clear();
    fHasConditionTypes.clear();
}

void TFieldConditions::SetTagNames(QStringView aMainTagName, QStringView aItemTagName)
{
    fMainTagName =
        aMainTagName.trimmed().isEmpty() ? u"conditions"_s : aMainTagName.trimmed().toString();
    fItemTagName =
        aItemTagName.trimmed().isEmpty() ? u"condition"_s : aItemTagName.trimmed().toString();
}

bool TFieldConditions::SetFromXMLNode(const TALXMLNode &xNode, bool fAllowDirectInRoot,
                                      QStringView fUnDefType, QStringView fOnlyTypes)
{
    // Reading again replaces the list instead of adding to it. A null node therefore leaves it
    // empty, and GetResult then answers true.
    Clear();
    condForEachItem(xNode, fMainTagName, fItemTagName, fAllowDirectInRoot,
                    [&](const TALXMLNode &n) {
                        auto cond = std::make_unique<TFieldConditionData>();
                        if (!cond->SetFromXMLNode(n, fUnDefType, fOnlyTypes))
                            return;
                        // Only accepted conditions add their type, which lets HasConditionType
                        // answer without walking the list.
                        AddUniqueItems(cond->ctype, fHasConditionTypes);
                        fcdlist.push_back(std::move(cond));
                    });
    return true;
}

bool TFieldConditions::HasConditionType(QStringView condtype) const
{
    return ItemInSepList(condtype, fHasConditionTypes);
}

bool TFieldConditions::GetResult(QStringView condtype, const TALXMLNode &fXMLNodeLink,
                                 const QString *pSelfValue, const TStringList *fValueListLink) const
{
    // An empty condtype is still a typed request; only the NUL marker selects all conditions. With
    // no condition of the requested type there is nothing to restrict, so the answer is true.
    const bool typed = !IsTransformAbsent(condtype);
    if (fcdlist.empty() || (typed && !HasConditionType(condtype)))
        return true;
    bool r = true;
    bool first = true;
    for (const auto &cond : fcdlist) {
        if (typed && cond->ctype.compare(condtype, Qt::CaseInsensitive) != 0)
            continue;
        const bool one = cond->GetResult(fXMLNodeLink, fValueListLink, pSelfValue);
        // The first matching condition sets the result and its logic combines with nothing, yet
        // that logic still counts in the stop test below. [A true OR, B false AND] ends at A with
        // true, while [A false OR, B true OR] goes on to B and gives true.
        if (first) {
            r = one;
            first = false;
        } else if (cond->IsOrLogic()) {
            r = r || one;
        } else {
            r = r && one;
        }
        // Templates rely on this short cut: [A false AND, B true OR] is false.
        if (cond->IsOrLogic() ? r : !r)
            break;
    }
    return r;
}

bool TFieldConditions::GetResultAll(const TALXMLNode &fXMLNodeLink,
                                    const TStringList *fValueListLink) const
{
    return GetResult(TransformAbsentValue(), fXMLNodeLink, nullptr, fValueListLink);
}

// Tests each condition on its own, ignoring its logic, and without a self value. The pointer
// belongs to this list and is invalid after Clear or another SetFromXMLNode.
const TFieldConditionData *
TFieldConditions::GetFirstCondition(QStringView condtype, const TALXMLNode &fXMLNodeLink,
                                    const TStringList *fValueListLink) const
{
    if (fcdlist.empty() || !HasConditionType(condtype))
        return nullptr;
    for (const auto &cond : fcdlist) {
        if (cond->ctype.compare(condtype, Qt::CaseInsensitive) == 0 &&
            cond->GetResult(fXMLNodeLink, fValueListLink, nullptr))
            return cond.get();
    }
    return nullptr;
}

// ---- TSrcUpdate

void TSrcUpdate::Clear()
{
    utype.clear();
    // The marker makes a cleared or rejected update inert, because ProcessUpdate returns at once
    // on an absent path.
    upath = TransformAbsentValue();
}

bool TSrcUpdate::SetFromXMLNode(const TALXMLNode &xNode, QStringView fUnDefType,
                                QStringView fOnlyTypes)
{
    Clear();
    if (xNode.isNull())
        return false;
    utype = detail::transformAttr(xNode, u"type").trimmed();
    if (!condTypeAccepted(utype, fUnDefType, fOnlyTypes))
        return false;
    upath = detail::transformAttr(xNode, u"path");
    return true;
}

void TSrcUpdate::ProcessUpdate(const TALXMLNode &OneItemNode, QStringView aValue,
                               QStringView fDefPath) const
{
    if (IsTransformAbsent(upath) || OneItemNode.isNull())
        return;
    // A path given empty means the caller's default path, unlike an absent one, which was turned
    // away above. If both are empty, there is no target and nothing is written.
    const QStringView path = upath.isEmpty() ? fDefPath : QStringView(upath);
    if (path.isEmpty())
        return;
    // Node-path modes: 0 find, 1 find or create, 4 parents found or created and a new last
    // step, 2 every step anew, 6 remove.
    int mode = -1;
    if (utype.compare(u"update", Qt::CaseInsensitive) == 0)
        mode = 0;
    else if (utype.compare(u"updateoradd", Qt::CaseInsensitive) == 0)
        mode = 1;
    else if (utype.compare(u"add", Qt::CaseInsensitive) == 0)
        mode = 4;
    else if (utype.compare(u"addpath", Qt::CaseInsensitive) == 0)
        mode = 2;
    else if (utype.compare(u"delete", Qt::CaseInsensitive) == 0)
        mode = 6;
    // An unknown type leaves mode at -1, so such an update is skipped without touching the item.
    if (mode < 0)
        return;
    bool changed = false;
    SetNodeTextAtPath(OneItemNode, path, aValue, changed, mode);
}

// ---- TSrcUpdates

TSrcUpdates::TSrcUpdates()
{
    SetTagNames({}, {});
}

void TSrcUpdates::SetTagNames(QStringView aMainTagName, QStringView aItemTagName)
{
    fMainTagName =
        aMainTagName.trimmed().isEmpty() ? u"updates"_s : aMainTagName.trimmed().toString();
    fItemTagName =
        aItemTagName.trimmed().isEmpty() ? u"update"_s : aItemTagName.trimmed().toString();
}

bool TSrcUpdates::SetFromXMLNode(const TALXMLNode &xNode, bool fAllowDirectInRoot,
                                 QStringView fUnDefType, QStringView fOnlyTypes)
{
    Clear();
    condForEachItem(xNode, fMainTagName, fItemTagName, fAllowDirectInRoot,
                    [&](const TALXMLNode &n) {
                        auto update = std::make_unique<TSrcUpdate>();
                        if (update->SetFromXMLNode(n, fUnDefType, fOnlyTypes))
                            fcdlist.push_back(std::move(update));
                    });
    return true;
}

void TSrcUpdates::ProcessUpdates(const TALXMLNode &OneItemNode, QStringView aValue,
                                 QStringView fDefPath) const
{
    // All updates work on the same item node, so a later one meets the tree as the earlier ones
    // left it; changing the order can change the result.
    for (const auto &update : fcdlist)
        update->ProcessUpdate(OneItemNode, aValue, fDefPath);
}

// ---- joins and case conditions

void JoinTransformData(QStringView msg, const TALXMLNode &node, const TStringList *valueList,
                       QString &out, TJoinDataOptions options, const QString *selfValue)
{
    // The join holds links to the value list and the self value, so both must live until JoinData
    // returns. The previous content of out is replaced, not extended.
    TJoinData join;
    join.XMLNodeLink = node;
    join.ValueListLink = valueList;
    join.SelfValueLink = selfValue;
    out = join.JoinData(msg, options);
}

QString JoinTransformText(QStringView msg, const TALXMLNode &node, const TStringList *valueList,
                          TJoinDataOptions options, const QString *selfValue)
{
    QString out;
    JoinTransformData(msg, node, valueList, out, options, selfValue);
    return out;
}

bool EvalCaseCondition(QStringView text, const TALXMLNode &node, const TStringList *valueList,
                       const QString *selfValue)
{
    // The operator stays empty from the constructor, which sends GetResult down the expression
    // branch with text as the whole expression.
    TFieldConditionData cond;
    cond.ctype = u"undef"_s;
    cond.clogic = u"AND"_s;
    cond.cvalue = text.toString();
    return cond.GetResult(node, valueList, selfValue);
}
