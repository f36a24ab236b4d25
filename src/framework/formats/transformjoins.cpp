/*
 * Adds to an item of the transform, for each join of the template, an element with data looked up
 * in another XML file. A join takes an ID from the item, finds the record with that ID and puts
 * the record's XML or one value of it under the join's name. The other file is read at the first
 * lookup and kept as a list of ID and data pairs sorted by ID, which later items search until the
 * join is cleared.
 */
#include "framework/formats/transformjoins.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/base/progress.h"
#include "framework/formats/nodepathtext.h"
#include "framework/formats/transformread_p.h"
#include "framework/formats/xmltagtext.h"
#include "platform/paths.h"

#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Both the sort and the binary search use this order, so the two must change together. It looks at
// the ID alone and ignores case: "ab1" and "AB1" are the same ID.
bool joinIdLess(const std::pair<QString, QString> &a, const std::pair<QString, QString> &b)
{
    return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
}

} // namespace

QString TransformProgressPrefixPrepared(QStringView prefix, QStringView fSubText)
{
    // A prefix holding just the character 0 counts as empty. An empty prefix with the sub-text "x"
    // gives "Transformace - x".
    QString text = prefix.isEmpty() || (prefix.size() == 1 && prefix.front().unicode() == 0)
                       ? u"Transformace"_s
                       : prefix.toString();
    if (!fSubText.isEmpty())
        text += u" - "_s + fSubText.toString();
    return text;
}

// ---- TTransformJoin

TTransformJoin::TTransformJoin(TErr *aErrLink, TTransformJoinList *aTTransformJoinLink)
    : TObjectErrLink(aErrLink), fTTransformJoinLink(aTTransformJoinLink)
{}

void TTransformJoin::Clear()
{
    // With the flag down, the next lookup reads the file again, so data of an earlier definition
    // is not reused.
    fDataLoaded = false;
    fFileName.clear();
    fJoinName.clear();
    fFieldsRoot.clear();
    fFieldsChild.clear();
    fFieldIDPath.clear();
    fDataPath.clear();
    fMatchIDPath.clear();
    fFieldDataXMLList.clear();
}

void TTransformJoin::SetXMLNode(const TALXMLNode &xNode, QStringView aTemplatePath)
{
    // Clearing comes before the check, so an inactive or differently named node leaves an empty
    // join, which IsReady refuses.
    Clear();
    if (!IsNamedActiveNode(xNode, u"join"))
        return;
    fJoinName = detail::transformAttr(xNode, u"name").trimmed();
    fFileName = detail::transformFileName(
        detail::transformChildOrAttr(xNode, u"filename").trimmed(), aTemplatePath);
    fFieldsRoot = detail::transformChildOrAttr(xNode, u"root").trimmed();
    fFieldsChild = detail::transformChildOrAttr(xNode, u"child").trimmed();
    fFieldIDPath = detail::transformChildOrAttr(xNode, u"idpath").trimmed();
    fDataPath = detail::transformChildOrAttr(xNode, u"datapath").trimmed();
    fMatchIDPath = detail::transformChildOrAttr(xNode, u"matchpath").trimmed();
}

// Goes through all the checks without stopping at the first failure, so one call reports
// everything that is missing. An empty fDataPath is allowed, as it selects the whole record.
bool TTransformJoin::IsReady()
{
    TErr *err = fErrLink ? fErrLink : GlobalErr();
    bool ready = true;
    const auto fail = [&](QStringView text) {
        ready = false;
        if (err)
            err->AddError(LogSender, cErrCodeBadData, text, false, true);
    };
    if (fFileName.isEmpty() || !RegularFileExists(fFileName)) {
        ready = false;
        Log(LogSender, cErrCodeFileNotFound, fFileName);
    }
    if (fJoinName.isEmpty() || !IsXMLName(fJoinName))
        fail(u"Chybné / prázdné JoinName");
    if (fFieldsRoot.isEmpty())
        fail(u"Prázdný Root");
    if (fFieldsChild.isEmpty())
        fail(u"Prázdný Child");
    if (fFieldIDPath.isEmpty())
        fail(u"Prázdná cesta k ID");
    if (fMatchIDPath.isEmpty())
        fail(u"Prázdná cesta k ID připojení");
    return ready;
}

void TTransformJoin::loadData()
{
    fFieldDataXMLList.clear();
    const QString prefix = fTTransformJoinLink ? fTTransformJoinLink->ProgressPrefix : QString();
    qzShowPB(0, -2,
             TransformProgressPrefixPrepared(prefix, u"připojení "_s +
                                                         QFileInfo(fFileName).fileName() + u" ["_s +
                                                         fJoinName + u"]"_s),
             paNoChange);
    // A missing file was reported by IsReady; the items then get empty join elements.
    fDataLoaded = true;
    if (fFileName.isEmpty() || !RegularFileExists(fFileName))
        return;
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    TALXMLNode root;
    // fDataLoaded is already set here, so after this exception a further lookup searches an empty
    // list and does not try the file again.
    if (!LoadXMLFileRoot(doc.get(), fFileName, root))
        throw EALXMLDocError((fFileName + u": "_s + doc->LastError()).toStdString());
    const TALXMLNode holder = detail::transformPathFromRoot(root, fFieldsRoot);
    const TALXMLNode first = FindNodePath(holder, fFieldsChild);
    const QString recordName = LastNodeName(fFieldsChild);
    const bool anyName = recordName == u"*";
    // The path finds the first record only; the others are its following siblings of the same
    // name, or all following sibling elements when the name is "*". Records under another parent
    // are not read.
    for (TALXMLNode rec = first; rec; rec = rec.NextSibling()) {
        if (rec.NodeType() != ntElement || (!anyName && !rec.NameIs(recordName)))
            continue;
        const TALXMLNode idNode = FindNodePath(rec, fFieldIDPath);
        if (idNode.isNull())
            continue;
        QString data;
        // The data is kept as XML without a data path and as plain text with one; GetMatchedXML
        // makes the same choice between raw and encoded output.
        if (fDataPath.isEmpty())
            NodeXMLDef(rec, {}, data);
        else
            data = detail::transformElementText(FindNodePath(rec, fDataPath));
        fFieldDataXMLList.emplace_back(idNode.Text(), data);
    }
    // The sort must be stable: records with equal IDs keep their file order and the first one
    // wins. IDs B, a, b become a, B, b, and a lookup of "b" returns the data of B.
    std::stable_sort(fFieldDataXMLList.begin(), fFieldDataXMLList.end(), joinIdLess);
}

void TTransformJoin::GetMatchedXML(QStringView id, QString &xml)
{
    if (!fDataLoaded)
        loadData();
    const std::pair<QString, QString> key{id.toString(), {}};
    const auto it =
        std::lower_bound(fFieldDataXMLList.begin(), fFieldDataXMLList.end(), key, joinIdLess);
    // The search stops at the first ID not less than the key, which may be a greater one: with 10
    // and 30 in the list, 20 stops at 30, so equality is checked too.
    const bool found =
        it != fFieldDataXMLList.end() && it->first.compare(id, Qt::CaseInsensitive) == 0;
    const QString value = found ? it->second : QString();
    xml = fDataPath.isEmpty() ? XMLTagRawShort(fJoinName, value)
                              : XMLTagEncodedShort(fJoinName, value);
}

void TTransformJoin::MatchedDataToXML(const TALXMLNode &xNode)
{
    const TALXMLNode idNode = FindNodePath(xNode, fMatchIDPath);
    // An item without the ID node stays unchanged and does not cause the file to be read.
    if (idNode.isNull() || fMatchIDPath.isEmpty())
        return;
    QString xml;
    GetMatchedXML(idNode.Text(), xml);
    if (xml.isEmpty())
        return;
    const TALXMLNode added = xNode.AddChild(fJoinName);
    // The new element is taken out again when its content cannot be set, so the item keeps no
    // unfinished join.
    if (added && !SetNodeInnerXML(added, xml, true, false, fErrLink))
        added.Remove();
}

// ---- TTransformJoinList

TTransformJoinList::TTransformJoinList(TErr *aErrLink) : fErrLink(aErrLink)
{}

TTransformJoinList::~TTransformJoinList() = default;

void TTransformJoinList::Clear()
{
    m_joins.clear();
}

void TTransformJoinList::SetXMLNode(const TALXMLNode &xNode, QStringView aTemplatePath)
{
    Clear();
    if (!IsNamedActiveNode(xNode, u"joins"))
        return;
    for (TALXMLNode n = detail::transformFirstChild(xNode, u"join"); n;
         n = detail::transformNextSibling(n, u"join"))
        if (IsNodeActive(n, true))
            AddFromXMLNode(n, aTemplatePath);
}

// Returns the index of the new join, which is added even when its settings turn out incomplete;
// IsReady then reports it.
int TTransformJoinList::AddFromXMLNode(const TALXMLNode &xNode, QStringView aTemplatePath)
{
    auto join = std::make_unique<TTransformJoin>(fErrLink, this);
    join->SetXMLNode(xNode, aTemplatePath);
    m_joins.push_back(std::move(join));
    return Count() - 1;
}

// Joins run in template order on the same node, so a later one searches an item that already holds
// the elements added by earlier ones.
void TTransformJoinList::MatchedDataToXML(const TALXMLNode &xNode)
{
    for (const auto &join : m_joins)
        join->MatchedDataToXML(xNode);
}

// Asks every join even after one has failed, so the faults of all are reported. A list without
// joins is ready.
bool TTransformJoinList::IsReady()
{
    bool ready = true;
    for (const auto &join : m_joins)
        if (!join->IsReady())
            ready = false;
    return ready;
}
