/*
 * Sorts the children of an XML node by a key found under each child, and compares two such sorted
 * lists item by item. Merge loads the compared file once and the source twice, sorts both lists
 * with the same settings and lets MergeRun walk them in step, classing each item as same, changed,
 * new or deleted, or adding up its numbers. The walk moves and marks nodes inside the loaded
 * documents, so what each document still holds afterwards is the output. Files are written only
 * after the walk. The free functions at the end fill a TXMLMerge from their parameters and run it.
 */
#include "framework/formats/xmlmerge.h"

#include "framework/base/appfolders.h"
#include "framework/base/errorobject.h"
#include "framework/base/fileattributes.h"
#include "framework/base/filecontents.h"
#include "framework/base/log.h"
#include "framework/formats/nodepathaccess.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/numberformat.h"
#include "framework/formats/xmlfileops_p.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/text/formatbase.h"
#include "framework/text/safeformat.h"
#include "framework/text/seplists.h"
#include "framework/text/textconcat.h"
#include "framework/text/textkeys.h"
#include "platform/rtlstrings.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The sign of the result gives the order. "10" comes before "9" as saString but after it as
// saInt64. A text that is no number counts as -1 for saInt64 and as 0 for saFloat, so several such
// keys are equal to each other.
int compareKeys(QStringView a, QStringView b, TXMLSortAs sortAs)
{
    switch (sortAs) {
    case saString:
        return CompareText(a, b);
    case saInt64:
        return CompareInt64(StrToInt64Def(a, -1), StrToInt64Def(b, -1));
    case saFloat:
        return CompareExtended(StrToFloatLooseDef(a, 0), StrToFloatLooseDef(b, 0));
    case saCharInt64C:
        return CompareTextKeyCS(a, b);
    case saCharInt64NC:
        return CompareTextKeyNC(a, b);
    }
    return 0;
}

// False means that the item has no node at the path; a node that is there but empty gives true
// with an empty key. The sort treats these two cases differently.
bool itemKey(const TALXMLNode &item, QStringView path, QString &key)
{
    const TALXMLNode node = FindNodePath(item, path);
    if (node.isNull())
        return false;
    NodeTextDef(node, {}, key);
    return true;
}

// A fresh document from the file; error 601 on errLink when it does not load.
std::unique_ptr<TALXMLDocument> loadDoc(TErr *errLink, const QString &fileName)
{
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    if (!detail::loadXMLFileReported(doc.get(), fileName, errLink))
        return nullptr;
    return doc;
}

TALXMLNode parentIn(TALXMLDocument *doc, QStringView path, bool create = false)
{
    return FindNodePath(doc->DocumentElement(), path, true, create);
}

} // namespace

// Compares the keys of two items, swapping them for a descending order. The result is 0 without
// counting in DoneCount when either item lacks the key, so a caller cannot tell that case from
// equal keys by the result alone.
int CompareXMLItems(const TALXMLNode &itemA, const TALXMLNode &itemB, TXMLCompareData &compareData)
{
    QString a;
    QString b;
    if (!itemKey(itemA, compareData.SortNodePath, a) ||
        !itemKey(itemB, compareData.SortNodePath, b))
        return 0;
    ++compareData.DoneCount;
    return compareData.Descending ? compareKeys(b, a, compareData.XMLSortAs)
                                  : compareKeys(a, b, compareData.XMLSortAs);
}

bool SortXMLNodeChildren(TErr *errLink, const TALXMLNode &node, QStringView sortPath, bool &changed,
                         TXMLSortAs sortAs, bool descending)
{
    changed = false;
    if (node.isNull() || !node.OwnerDocument()) {
        ReportErrorTo(cErrCodeXmlSort, sortPath, errLink, false);
        return false;
    }
    struct Item
    {
        TALXMLNode node;
        QString key;
        bool hasKey = false;
    };
    std::vector<Item> items;
    // The keys are read once into a list before sorting, so the path is not searched again at each
    // comparison and the children are not moved while they are being walked.
    for (TALXMLNode c = node.FirstChild(); c; c = c.NextSibling()) {
        Item item{c, {}, false};
        item.hasKey = itemKey(c, sortPath, item.key);
        items.push_back(std::move(item));
    }
    // A missing key is no key to compare with: such items go first, so the order stays strict.
    int done = 0;
    std::stable_sort(items.begin(), items.end(), [&](const Item &a, const Item &b) {
        // Two items without a key count as equal, and the stable sort then keeps their document
        // order.
        if (!a.hasKey || !b.hasKey)
            return !a.hasKey && b.hasKey;
        ++done;
        const int r =
            descending ? compareKeys(b.key, a.key, sortAs) : compareKeys(a.key, b.key, sortAs);
        return r < 0;
    });
    // Handing the nodes to InsertNode one by one in sorted order rebuilds the child list in that
    // order.
    for (const Item &item : items)
        node.InsertNode(item.node);
    // True as soon as two keys were compared, not only when the order differs: children already
    // standing as 1, 2, 3 give true, a single child gives false.
    changed = done >= 1;
    return true;
}

bool SortXMLFileItems(TErr *errLink, const QString &fileName, QStringView parentPath,
                      QStringView sortPath, bool &changed, TXMLSortAs sortAs, bool descending,
                      bool makeBak)
{
    changed = false;
    // Builds the exception object only to report it, without throwing: to the error object when
    // there is one, else to the log. It returns false so that each failure can leave with one
    // statement.
    const auto fail = [&](QStringView message) {
        const EALXMLDocError e(detail::concat({fileName, u" - ", message}).toStdString());
        if (errLink)
            errLink->AddErrorException(e, u"XFS", false, true);
        else
            LogException(e, u"XFS", cErrCodeException);
        return false;
    };
    try {
        std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
        if (!XMLDocLoadFile(doc.get(), fileName))
            return fail(doc->LastError());
        const TALXMLNode parent = parentIn(doc.get(), parentPath);
        // A parent that is not found gives false without a report from here, and the file stays
        // untouched.
        if (parent.isNull())
            return false;
        if (!SortXMLNodeChildren(errLink, parent, sortPath, changed, sortAs, descending))
            return false;
        // The move takes the original away from its name, which is possible because the document
        // is already in memory. If the save after it fails, the former content is in the "bak"
        // file.
        if (makeBak && !MoveFileOver(fileName, AddFileNameSuffix(fileName, u"bak")))
            return fail(u"backup not written");
        if (!XMLDocSaveFileEx(doc.get(), fileName, {}))
            return fail(u"not written");
        return true;
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

// ---- TXMLMerge

TXMLMerge::TXMLMerge(TErr *aErrLink) : TClassErrLink(aErrLink)
{
    Clear();
}

// Restores the settings as well as the results, and the constructor relies on it for the initial
// values. Merge calls only ClearRes, so the settings survive from one run to the next.
void TXMLMerge::Clear()
{
    XMLSortAs = saInt64;
    Descending = false;
    ItemNodePathToSort.clear();
    SumNodeNames.clear();
    SumNodeNamesSeparator = u","_s;
    ClearRes();
}

void TXMLMerge::ClearRes()
{
    fChanged = false;
    fNewCount = 0;
    fChangedCount = 0;
    fDeletedCount = 0;
}

namespace {

// One merge run over the three documents.
struct MergeRun
{
    TXMLMergeType type;
    QStringView itemName;
    const TXMLMerge &settings;
    TALXMLDocument *docS;
    QStringView pathToParent;
    // Null when the source has no such parent; deletedItem creates it when the first item has to
    // be moved there.
    TALXMLNode parentS;
    // Collects the changed items of xmt3Files; the other types leave it empty.
    TALXMLNode parentR;
    int newCount = 0;
    int changedCount = 0;
    int deletedCount = 0;
    bool sumFailed = false;

    TALXMLNode advance(const TALXMLNode &node) const
    {
        return NextMatchingSibling(node, itemName, 1);
    }

    void sameItem(TALXMLNode &s, TALXMLNode &c)
    {
        // The two difference types drop an unchanged item from the source, while the others keep
        // it; xmt1File also clears a state left by an earlier run. The compared copy goes in each
        // case, so that its document ends up without the matched items.
        if (type == xmt3Files || type == xmt1FileDiff) {
            s = RemoveNodeAndNext(s);
        } else {
            if (type == xmt1File)
                DeleteAttrs(s, u"itemstate");
            s = advance(s);
        }
        c = RemoveNodeAndNext(c);
    }

    void changedItem(TALXMLNode &s, TALXMLNode &c)
    {
        ++changedCount;
        SetUniqueAttr(s, u"itemstate", u"changed");
        // For three files the changed item leaves the source document, which is then left with the
        // new items alone.
        s = type == xmt3Files ? MoveNodeTo(s, parentR, false) : advance(s);
        c = RemoveNodeAndNext(c);
    }

    void newItem(TALXMLNode &s)
    {
        ++newCount;
        SetUniqueAttr(s, u"itemstate", u"new");
        // Only the source cursor moves on; the compared item waits for the next source item.
        s = advance(s);
    }

    void deletedItem(const TALXMLNode &s, TALXMLNode &c)
    {
        ++deletedCount;
        SetUniqueAttr(c, u"itemstate", u"deleted");
        // For three files the item stays where it is, as the compared document itself becomes the
        // file of deleted items.
        if (type == xmt3Files) {
            c = advance(c);
            return;
        }
        // The source may have had no parent: the deleted items need one.
        if (parentS.isNull())
            parentS = parentIn(docS, pathToParent, true);
        // Placed at the index of the current source item, so the deleted item lands in its sorted
        // position; -1 is passed when the source list has run out.
        c = MoveNodeTo(c, parentS, false, s ? s.IndexInParent() : -1);
    }

    bool inList(QStringView name, QStringView list) const
    {
        return ItemInSepList(name, list, settings.SumNodeNamesSeparator);
    }

    void sumItem(TALXMLNode &s, TALXMLNode &c)
    {
        // NaN marks a number that is missing or unreadable, so a real 0 can still be added as a
        // value.
        constexpr long double missing = std::numeric_limits<long double>::quiet_NaN();
        bool failed = false;
        bool added = false;
        for (TALXMLNode x = s.FirstChild(); x; x = x.NextSibling()) {
            if (x.NodeType() != ntElement)
                continue;
            const QString name = x.NodeName();
            // An empty SumNodeNames means every child element is summed. Children named like the
            // items themselves are passed over, so nested items are not taken for numbers.
            if ((!settings.SumNodeNames.isEmpty() && !inList(name, settings.SumNodeNames)) ||
                inList(name, itemName))
                continue;
            const long double a = NodeChildFloatDef(c, name, missing);
            const long double b = NodeFloatValueDef(x, missing);
            // One bad number spoils just its own child: the remaining children are still added up.
            // With 2.5 in the compared item and 3 here the child gets 5.5; with 2.5 and no number
            // here it gets "sumerr".
            if (std::isnan(a) || std::isnan(b)) {
                x.SetText(u"sumerr");
                failed = true;
                continue;
            }
            QString sum;
            FormatAmountDec(8, sum, a + b);
            x.SetText(sum);
            added = true;
        }
        // A failure outranks a success: an item with one bad and three good sums is marked
        // "sumerr" and is not counted as changed.
        if (failed) {
            SetUniqueAttr(s, u"itemstate", u"sumerr");
            sumFailed = true;
        } else if (added) {
            SetUniqueAttr(s, u"itemstate", u"changed");
            ++changedCount;
        } else {
            DeleteAttrs(s, u"itemstate");
        }
        s = advance(s);
        c = RemoveNodeAndNext(c);
    }

    void walk(TALXMLNode s, TALXMLNode c, TXMLCompareData &compare)
    {
        // Both lists must be sorted the way compare orders them, since a smaller key on one side
        // is taken to be absent from the other. Source 1, 3, 4 against 1, 2, 4: 1 matches, 2 is
        // deleted, 3 is new, 4 matches.
        while (s && c) {
            const int r = CompareXMLItems(s, c, compare);
            if (r < 0) {
                newItem(s);
            } else if (r > 0) {
                deletedItem(s, c);
            } else if (type == xmt1Sum) {
                sumItem(s, c);
            } else {
                QString innerS;
                QString innerC;
                NodeInnerXMLDef(s, {}, innerS);
                NodeInnerXMLDef(c, {}, innerC);
                // Only the content inside the items is compared, and without regard to case.
                // Attributes on the item element, such as an old itemstate, therefore do not make
                // it a changed one.
                if (AnsiSameText(innerS, innerC))
                    sameItem(s, c);
                else
                    changedItem(s, c);
            }
        }
        // At most one of the two lists still has items here: what is left in the source is new,
        // what is left in the compared list is deleted.
        while (s)
            newItem(s);
        while (c)
            deletedItem(s, c);
    }
};

bool saveDoc(TErr *errLink, TALXMLDocument *doc, const QString &fileName)
{
    if (XMLDocSaveFileEx(doc, fileName, {}))
        return true;
    ReportErrorTo(cErrCodeXmlLoad, fileName, errLink, false);
    return false;
}

} // namespace

bool TXMLMerge::Merge(TXMLMergeType aXMLMergeType, const QString &aSourceFileName,
                      const QString &aCompareToFileName, const QString &aDestFileName,
                      QStringView aNodePathToParent, QStringView aNodeItemName)
{
    ClearRes();
    const std::unique_ptr<TALXMLDocument> docC = loadDoc(fErrLink, aCompareToFileName);
    if (!docC)
        return false;
    const std::unique_ptr<TALXMLDocument> docS = loadDoc(fErrLink, aSourceFileName);
    if (!docS)
        return false;
    // The source is loaded a second time so that the file of changed items keeps everything around
    // the parent; only the parent's children are cleared.
    const std::unique_ptr<TALXMLDocument> docR = loadDoc(fErrLink, aSourceFileName);
    if (!docR)
        return false;
    MergeRun run{aXMLMergeType, aNodeItemName, *this, docS.get(), aNodePathToParent, {}, {}};
    run.parentS = parentIn(docS.get(), aNodePathToParent);
    const TALXMLNode parentC = parentIn(docC.get(), aNodePathToParent);
    run.parentR = parentIn(docR.get(), aNodePathToParent);
    run.parentR.ClearChildNodes();

    // A missing parent is reported by its sort (612) and its list is then empty. Where both
    // lack it (no parent path given) nothing is merged: the merge fails, said once.
    const bool neither = run.parentS.isNull() && parentC.isNull();
    SortXMLNodeChildren(fErrLink, run.parentS, ItemNodePathToSort, fChanged, XMLSortAs, Descending);
    if (!neither)
        SortXMLNodeChildren(fErrLink, parentC, ItemNodePathToSort, fChanged, XMLSortAs, Descending);

    // Has to carry the same order and path as the two sorts above, because the walk depends on it.
    TXMLCompareData compare{XMLSortAs, Descending, ItemNodePathToSort, 0};
    run.walk(run.parentS.FirstChild(), parentC.FirstChild(), compare);
    fNewCount = run.newCount;
    fChangedCount = run.changedCount;
    fDeletedCount = run.deletedCount;

    const QString dest = aDestFileName.isEmpty() ? aSourceFileName : aDestFileName;
    // The document is saved even when a sum failed, so the "sumerr" marks can be found in the
    // file, but the result is then false.
    if (aXMLMergeType != xmt3Files)
        return saveDoc(fErrLink, docS.get(), dest) && !run.sumFailed && !neither;

    const struct
    {
        QStringView suffix;
        TALXMLDocument *doc;
        TALXMLNode parent;
    } outputs[] = {{u"new", docS.get(), run.parentS},
                   {u"deleted", docC.get(), parentC},
                   {u"changed", docR.get(), run.parentR}};
    bool written = true;
    for (const auto &out : outputs) {
        const QString name = AddFileNameSuffix(dest, out.suffix);
        // The old output goes first, whether or not a new one follows, so a group without items
        // leaves no file behind.
        const bool gone = DeleteFileChecked(name);
        if (out.parent.isNull() || !out.parent.HasChildNodes()) {
            // An old file that stays would be taken for this comparison's.
            if (!gone) {
                if (fErrLink)
                    fErrLink->AddError(cErrCodeFileNotDeleted, name, false, true);
                written = false;
            }
            continue;
        }
        if (saveDoc(fErrLink, out.doc, name))
            fChanged = true;
        else
            written = false;
    }
    return written && !neither;
}

bool XMLMergeFiles(TErr *errLink, const QString &sourceFile, const QString &compareToFile,
                   const QString &destFile, QStringView pathToParent, QStringView itemName,
                   QStringView sortPath, bool &changed, TXMLMergeType mergeType, TXMLSortAs sortAs,
                   bool descending, QStringView sumNodeNames, QStringView sumSeparator)
{
    TXMLMerge merge(errLink);
    merge.XMLSortAs = sortAs;
    merge.Descending = descending;
    merge.ItemNodePathToSort = sortPath.toString();
    merge.SumNodeNames = sumNodeNames.toString();
    // An empty separator keeps the "," set by Clear.
    if (!sumSeparator.isEmpty())
        merge.SumNodeNamesSeparator = sumSeparator.toString();
    const bool result =
        merge.Merge(mergeType, sourceFile, compareToFile, destFile, pathToParent, itemName);
    changed = merge.Changed();
    return result;
}

bool XMLSumFiles(TErr *errLink, const QString &sourceFile, const QString &compareToFile,
                 QStringView pathToParent, QStringView itemName, QStringView sortPath,
                 QStringView sumNodeNames, bool &changed, TXMLSortAs sortAs, bool descending,
                 QStringView sumSeparator)
{
    // The compared file is passed as the destination too, so the sums replace it and the source
    // file stays as it was. This works because Merge has loaded all its documents before it
    // writes.
    return XMLMergeFiles(errLink, sourceFile, compareToFile, compareToFile, pathToParent, itemName,
                         sortPath, changed, xmt1Sum, sortAs, descending, sumNodeNames,
                         sumSeparator);
}
