/*
 * Opens XML documents, finds and tests nodes, reads their values with a fallback, and edits them
 * in place. Small adapters wrap the DOM's methods so that they fit the operation table, and the
 * public functions reach the DOM partly through that table and partly by calling node methods
 * directly. The typed readers share one path: the node's text, or a marker when it has none, is
 * fetched first and converted afterwards. Failed loads are written to the log, while text parsed
 * for replacing a node's content reports to the caller's error object. The only shared state is
 * constant: the table and the marker.
 */
#include "framework/formats/xmlnodeaccess.h"

#include "framework/base/errorobject.h"
#include "framework/base/errortexts.h"
#include "framework/base/log.h"
#include "framework/formats/xmlnodeaccess_p.h"
#include "framework/formats/xmltagtext.h"
#include "framework/formats/xmlwriter.h"
#include "framework/text/formatbase.h"
#include "framework/text/seplists.h"
#include "framework/text/textconcat.h"
#include "framework/text/textpadding.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

namespace detail {

// A string of one NUL character. It is not empty, so a reader can tell a node without text from a
// node whose text is empty.
const QString &absentMarker()
{
    static const QString marker(QChar(0));
    return marker;
}

// An empty name and "*" both act as wildcards here, unlike in NodeNameIs, which gets the name as
// it stands.
bool nameMatchesOrAny(const TALXMLNode &Node, QStringView Name)
{
    return Name.isEmpty() || Name == u"*" || NodeNameIs(Node, Name);
}

// On failure the error goes to ErrLink, the result is null and Root keeps its old value. On
// success Root can still be null when the text gave no document element. Callers hold the returned
// document for as long as they walk Root.
std::unique_ptr<TALXMLDocument> parseXMLText(QStringView Text, TErr *ErrLink, TALXMLNode &Root)
{
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    if (!XMLDocLoadText(doc.get(), Text)) {
        ReportErrorTo(cErrCodeXmlLoad, doc->LastError(), ErrLink, false);
        return nullptr;
    }
    Root = doc->DocumentElement();
    return doc;
}

} // namespace detail

namespace {

using detail::absentMarker;
using detail::nameMatchesOrAny;

// The element takes the name, the attributes and the content of source.
void reloadElement(const TALXMLNode &node, const TALXMLNode &source)
{
    node.SetNodeName(source.NodeName());
    // The first attribute is fetched anew on each round, because the handle just removed cannot
    // lead on to the next one.
    while (const TALXMLNode a = node.AttributeNodes().First())
        a.Remove();
    for (TALXMLNode a = source.AttributeNodes().First(); a; a = a.NextSibling())
        node.AppendAttribute(a.NodeName(), a.Text());
    node.ClearChildNodes();
    // Children are copied, not moved, so source keeps its sibling chain intact while the loop
    // walks it.
    for (TALXMLNode c = source.FirstChild(); c; c = c.NextSibling())
        node.AppendCopy(c);
}

// ---- the DOM's routines behind the operation table ----

void opDocSaveText(TALXMLDocument *Doc, QString &Text)
{
    Text = SaveXMLDocumentText(Doc);
}

// The entity option works in reverse: leaving out xsoEncodeEntAll sets alnfUseXMLReferencesOnly.
// For example, xsoIndent alone gives alnfNiceFormat together with alnfUseXMLReferencesOnly.
TAlXMLNodeQZFlags flagsOf(TXmlSaveOptions Options)
{
    TAlXMLNodeQZFlags flags;
    if (Options.testFlag(xsoIndent))
        flags |= alnfNiceFormat;
    if (!Options.testFlag(xsoEncodeEntAll))
        flags |= alnfUseXMLReferencesOnly;
    if (Options.testFlag(xsoInnerOnly))
        flags |= alnfSaveOnlyChildNodes;
    return flags;
}

void opDocSaveTextEx(TALXMLDocument *Doc, QString &Text, TXmlSaveOptions Options)
{
    // No options means the plain save, not a formatted save with no flags; flagsOf would otherwise
    // turn the empty set into alnfUseXMLReferencesOnly.
    if (!Options) {
        opDocSaveText(Doc, Text);
        return;
    }
    Text = Doc ? NiceNodeToText(Doc->Node(), flagsOf(Options), 255, {}) : QString();
}

bool opDocSaveFileEx(TALXMLDocument *Doc, const QString &FileName, TXmlSaveOptions Options)
{
    if (!Options)
        return SaveXMLDocumentFile(Doc, FileName);
    return Doc && NiceSaveNodeToFile(Doc->Node(), FileName, flagsOf(Options), 10, u"record");
}

bool opDocIsActive(TALXMLDocument *Doc)
{
    return Doc && Doc->Active();
}

bool opNodeHasAttr(const TALXMLNode &Node, QStringView Name)
{
    return Node.HasAttribute(Name);
}

TALXMLNode opNodeFirstChild(const TALXMLNode &Node)
{
    return Node.FirstChild();
}

TALXMLNode opNodeLastChild(const TALXMLNode &Node)
{
    return Node.LastChild();
}

TALXMLNode opNodeAddChild(const TALXMLNode &Node, QStringView Name)
{
    return Node.AddChild(Name);
}

void opNodeSetAttr(const TALXMLNode &Node, QStringView Name, QStringView Text)
{
    Node.SetAttribute(Name, Text);
}

TALXMLNode opNodeFindAttr(const TALXMLNode &Node, QStringView Name)
{
    return Node.FindAttributeNode(Name);
}

int opListCount(const TALXMLNodeList &List)
{
    return List.Count();
}

TALXMLNode opListItem(const TALXMLNodeList &List, int Index)
{
    return List.Item(Index);
}

TALXMLNodeList opNodeAttrList(const TALXMLNode &Node)
{
    return Node.AttributeNodes();
}

// The CDATA section has to be the sole child: a text or comment node beside it, even one of white
// space, makes this False.
bool opNodeIsCDATAOnly(const TALXMLNode &Node)
{
    if (Node.NodeType() != ntElement)
        return false;
    const TALXMLNode child = Node.FirstChild();
    return child && child.NodeType() == ntCData && !child.NextSibling();
}

int opNodeKindOf(const TALXMLNode &Node)
{
    switch (Node.NodeType()) {
    case ntReserved:
        // This is the only place that yields 0, so a null handle is told apart from a reserved
        // type by isNull and not by its type.
        return Node.isNull() ? 0 : 9;
    case ntElement:
        return opNodeIsCDATAOnly(Node) ? 2 : 1;
    case ntAttribute:
        return 3;
    case ntText:
        return 4;
    case ntCData:
        return 5;
    case ntComment:
        return 6;
    case ntProcessingInstr:
        return 7;
    case ntDocument:
        return 8;
    default:
        return 9;
    }
}

// Decides for the value readers whether a node's text or the default is used. An element asks the
// DOM's own test; a document or a null node is not textual.
bool opNodeIsTextual(const TALXMLNode &Node)
{
    switch (Node.NodeType()) {
    case ntElement:
        return Node.IsTextElement();
    case ntAttribute:
    case ntText:
    case ntCData:
    case ntProcessingInstr:
    case ntComment:
        return true;
    default:
        return false;
    }
}

bool opNodeIsElement(const TALXMLNode &Node)
{
    return Node.NodeType() == ntElement;
}

void opNodeInnerXML(const TALXMLNode &Node, QStringView Default, QString &Text)
{
    // The default stands in for a null node only; an existing element without children gives its
    // own content, not the default.
    Text = Node ? XMLNodeChildrenToText(Node) : Default.toString();
}

bool opNodeExtract(const TALXMLNode &Node)
{
    return Node.Extract();
}

// The result says only whether there was a node to free; what Extract returns is not looked at.
bool opNodeFree(const TALXMLNode &Node, bool ExtractFirst)
{
    if (Node.isNull())
        return false;
    if (ExtractFirst)
        Node.Extract();
    Node.Remove();
    return true;
}

// ---- helpers ----

void reportLoadError(QStringView Detail)
{
    Log(cErrCodeXmlLoad, ComposeErrorText(cErrCodeXmlLoad, Detail));
}

QString textOf(const TALXMLNode &Node)
{
    QString text;
    NodeTextDef(Node, absentMarker(), text);
    return text;
}

// Default is used twice: when the node has no text, and when its text is not a number. Text "7"
// gives 7, while "abc" gives Default.
int32_t intOf(const TALXMLNode &Node, int32_t Default)
{
    const QString text = textOf(Node);
    return isNoValueText(text) ? Default : StrToIntDef(text, Default);
}

bool boolOf(const TALXMLNode &Node, bool Default)
{
    const QString text = textOf(Node);
    return isNoValueText(text) ? Default : TextToBoolDef(text, Default);
}

long double floatOf(const TALXMLNode &Node, long double Default)
{
    const QString text = textOf(Node);
    return isNoValueText(text) ? Default : StrToFloatLooseDef(text, Default);
}

} // namespace

// The entries are matched to the fields of TXMLOperations by position. Several neighbours have the
// same signature, such as first and last child, so a swapped pair would compile and go wrong only
// at run time.
const TXMLOperations XMLOps = {
    CreateXMLDocument, FreeXMLDocument, LoadXMLDocumentText, LoadXMLDocumentFile, opDocSaveText,
    opDocSaveTextEx,   opDocSaveFileEx, opDocIsActive,       opNodeHasAttr,       opNodeFirstChild,
    opNodeLastChild,   opNodeAddChild,  opNodeSetAttr,       opNodeFindAttr,      opListCount,
    opListItem,        opNodeAttrList,  opNodeKindOf,        opNodeIsTextual,     opNodeIsCDATAOnly,
    opNodeIsElement,   opNodeInnerXML,  opNodeExtract,       opNodeFree,
};

// ---- loading and the root ----

bool GetDocRootNode(TALXMLDocument *Doc, TALXMLNode &Root, QStringView RootName)
{
    Root = Doc ? Doc->DocumentElement() : TALXMLNode();
    // A root with another name is cleared, so Root is non-null exactly when the result is True.
    // Such a mismatch is not logged.
    if (!RootName.isEmpty() && !NodeNameIs(Root, RootName))
        Root = {};
    return !Root.isNull();
}

bool LoadXMLDocFile(TALXMLDocument *Doc, const QString &FileName, TXmlLoadOptions Options)
{
    if (!Doc)
        return false;
    if (!XMLDocLoadFile(Doc, FileName, Options)) {
        reportLoadError(FileName + u" - "_s + Doc->LastError());
        return false;
    }
    return XMLDocIsActive(Doc);
}

bool LoadXMLFileRoot(TALXMLDocument *Doc, const QString &FileName, TALXMLNode &Root,
                     QStringView RootName, TXmlLoadOptions Options)
{
    // Cleared before loading, so that a failed load cannot leave the caller with a node from an
    // earlier document.
    Root = {};
    return LoadXMLDocFile(Doc, FileName, Options) && GetDocRootNode(Doc, Root, RootName);
}

bool LoadXMLTextRoot(TALXMLDocument *Doc, QStringView Text, TALXMLNode &Root, QStringView RootName,
                     TXmlLoadOptions Options)
{
    Root = {};
    if (!Doc)
        return false;
    if (!XMLDocLoadText(Doc, Text, Options)) {
        reportLoadError(Doc->LastError());
        return false;
    }
    return GetDocRootNode(Doc, Root, RootName);
}

// ---- node tests and child access ----

bool NodeNameIs(const TALXMLNode &Node, QStringView Name)
{
    return Node.NameIs(Name);
}

bool IsNodeActive(const TALXMLNode &Node, bool Default)
{
    // A missing attribute gives Default, and Default is also the fallback for a text that cannot
    // be read as a boolean.
    const TALXMLNode active = Node.FindAttributeNode(u"active");
    return active ? TextToBoolDef(active.Text(), Default) : Default;
}

bool IsNamedActiveNode(const TALXMLNode &Node, QStringView Name)
{
    return NodeNameIs(Node, Name) && IsNodeActive(Node, true);
}

int XMLChildCount(const TALXMLNode &Node)
{
    return Node.ChildCount();
}

TALXMLNode ListItemAt(const TALXMLNodeList &List, int Index, bool ActiveOnly)
{
    if (List.isNull())
        return {};
    const TALXMLNode item = XMLListItem(List, Index);
    // Index counts inactive items too; they are not skipped. With items A, B (inactive) and C,
    // index 1 gives a null node and not C.
    if (ActiveOnly && !IsNodeActive(item, true))
        return {};
    return item;
}

TALXMLNode XMLChildAt(const TALXMLNode &Node, int Index, bool ActiveOnly)
{
    if (Node.isNull())
        return {};
    return ListItemAt(Node.ChildNodes(), Index, ActiveOnly);
}

bool ElementChildAt(const TALXMLNode &Node, TALXMLNode &Child, int Index)
{
    // Child is set even when the result is False, for example to a text or comment node at that
    // index.
    Child = XMLChildAt(Node, Index, false);
    return XMLNodeIsElement(Child);
}

int IndexOfNodeInList(const TALXMLNodeList &List, QStringView Name, bool ExactName, bool ActiveOnly)
{
    if (List.isNull())
        return -1;
    try {
        const QByteArray utf8 = Name.toUtf8();
        int index = 0;
        // The index advances over every node, matching or not, so it can be handed to XMLListItem.
        // Inactive matches are passed over and the search goes on to the next node of that name.
        for (TALXMLNode n = List.First(); n; n = n.NextSibling(), ++index) {
            const bool named = ExactName ? n.NodeName() == Name : n.NameIsUtf8(utf8);
            if (named && (!ActiveOnly || IsNodeActive(n, true)))
                return index;
        }
    } catch (...) {
    }
    // An exception during the walk ends here as well and looks the same as a name that was not
    // found.
    return -1;
}

TALXMLNode FindNodeInList(const TALXMLNodeList &List, QStringView Name, bool ExactName,
                          bool ActiveOnly)
{
    const int index = IndexOfNodeInList(List, Name, ExactName, ActiveOnly);
    return index < 0 ? TALXMLNode() : XMLListItem(List, index);
}

TALXMLNode FindNodeByTextInList(const TALXMLNodeList &List, QStringView Text, bool ExactText,
                                bool ActiveOnly)
{
    if (List.isNull())
        return {};
    try {
        QString text;
        for (TALXMLNode n = List.First(); n; n = n.NextSibling()) {
            // A node that is not textual reads as empty, so a search for an empty text can also
            // stop at an element that has element children.
            NodeTextDef(n, {}, text);
            const bool same = ExactText ? text == Text : AnsiSameText(text, Text);
            if (same && (!ActiveOnly || IsNodeActive(n, true)))
                return n;
        }
    } catch (...) {
    }
    return {};
}

TALXMLNode FindAttrByValue(const TALXMLNode &Node, QStringView Value, bool ExactText,
                           bool ActiveOnly)
{
    return FindNodeByTextInList(XMLNodeAttrList(Node), Value, ExactText, ActiveOnly);
}

// ---- value readers ----

void NodeTextDef(const TALXMLNode &Node, QStringView Default, QString &Out)
{
    // An empty textual node gives an empty string; the default is for nodes that are null or not
    // textual.
    Out = XMLNodeIsTextual(Node) ? Node.Text() : Default.toString();
}

void NodeValueDef(const TALXMLNode &Node, QStringView Default, bool PreferText, QString &Out)
{
    if (Node.isNull()) {
        Out = Default.toString();
        return;
    }
    if (PreferText && XMLNodeIsTextual(Node)) {
        Out = Node.Text();
        return;
    }
    // Reached without PreferText, and also with it when the node is not textual: an element with
    // element children then gives its inner XML instead of the default.
    XMLNodeInnerXML(Node, Default, Out);
}

void NodeXMLDef(const TALXMLNode &Node, QStringView Default, QString &Out)
{
    Out = Node ? XMLNodeToText(Node) : Default.toString();
}

void NodeInnerXMLDef(const TALXMLNode &Node, QStringView Default, QString &Out)
{
    XMLNodeInnerXML(Node, Default, Out);
}

int32_t NodeIntValueDef(const TALXMLNode &Node, int32_t Default)
{
    return intOf(Node, Default);
}

int64_t NodeInt64ValueDef(const TALXMLNode &Node, int64_t Default)
{
    // The marker is tested before the conversion, as in the 32-bit reader.
    const QString text = textOf(Node);
    return isNoValueText(text) ? Default : StrToInt64Def(text, Default);
}

long double NodeFloatValueDef(const TALXMLNode &Node, long double Default)
{
    return floatOf(Node, Default);
}

bool NodeBoolValueDef(const TALXMLNode &Node, bool Default)
{
    return boolOf(Node, Default);
}

bool NodeAttrBoolDef(const TALXMLNode &Node, QStringView Name, bool Default)
{
    return boolOf(Node.FindAttributeNode(Name), Default);
}

int32_t NodeAttrIntDef(const TALXMLNode &Node, QStringView Name, int32_t Default)
{
    return intOf(XMLNodeFindAttr(Node, Name), Default);
}

void AttrTextDef(const TALXMLNode &Node, QStringView Name, QStringView Default, QString &Out)
{
    const TALXMLNode attr = XMLNodeFindAttr(Node, Name);
    Out = attr ? attr.Text() : Default.toString();
}

bool GetNodeAttrOrParent(const TALXMLNode &Node, QStringView Name, QString &Out, bool TryParent)
{
    TALXMLNode attr = Node.FindAttributeNode(Name);
    // Only the direct parent is tried, not further ancestors. An attribute that exists but is
    // empty counts as found and hides the parent's.
    if (attr.isNull() && TryParent)
        attr = Node.ParentNode().FindAttributeNode(Name);
    // Out is left untouched on failure; NodeAttrOrParentDef fills in the default itself.
    if (attr.isNull())
        return false;
    Out = attr.Text();
    return true;
}

void NodeAttrOrParentDef(const TALXMLNode &Node, QStringView Name, QStringView Default,
                         bool TryParent, QString &Out)
{
    if (!GetNodeAttrOrParent(Node, Name, Out, TryParent))
        Out = Default.toString();
}

// ---- attribute and node editing ----

bool SetUniqueAttr(const TALXMLNode &Node, QStringView Name, QStringView Value)
{
    if (Node.NodeType() != ntElement)
        return false;
    const QByteArray utf8 = Name.toUtf8();
    TALXMLNode last;
    // Walks backwards, so the last attribute of that name survives and earlier ones are removed.
    // The previous sibling is read first because a removed node no longer leads to it.
    for (TALXMLNode a = Node.AttributeNodes().Last(); a;) {
        const TALXMLNode previous = a.PreviousSibling();
        if (a.NameIsUtf8(utf8)) {
            if (last.isNull())
                last = a;
            else
                a.Remove();
        }
        a = previous;
    }
    if (last && last.Text() == Value)
        return false;
    // A surviving attribute keeps its place and only gets the new text; a new one is appended when
    // none was found.
    if (last)
        last.SetText(Value);
    else
        Node.AppendAttribute(Name, Value);
    return true;
}

int DeleteAttrs(const TALXMLNode &Node, QStringView Name)
{
    if (Node.NodeType() != ntElement)
        return 0;
    const QByteArray utf8 = Name.toUtf8();
    int count = 0;
    for (TALXMLNode a = Node.AttributeNodes().First(); a;) {
        // Fetched before the removal, which cuts the node's link to its sibling.
        const TALXMLNode next = a.NextSibling();
        if (a.NameIsUtf8(utf8)) {
            a.Remove();
            ++count;
        }
        a = next;
    }
    return count;
}

TALXMLNode AddChildWithValue(const TALXMLNode &Node, QStringView Name, const QVariant &Value)
{
    const TALXMLNode child = XMLNodeAddChild(Node, Name);
    if (child)
        child.SetNodeValue(Value);
    return child;
}

TALXMLNode RemoveNodeAndNext(const TALXMLNode &Node)
{
    // A node without a parent is left alone. A null result therefore does not tell whether the
    // node was removed, as the last sibling gives null too.
    if (Node.isNull() || Node.ParentNode().isNull())
        return {};
    const TALXMLNode next = Node.NextSibling();
    Node.Remove();
    return next;
}

int DeleteNamedNodes(const TALXMLNodeList &List, QStringView Name, int Count)
{
    // Zero needs its own exit: the limit is compared after the counter has been raised, so a Count
    // of 0 would never match and every node would go.
    if (Count == 0 || List.isNull())
        return 0;
    int deleted = 0;
    TALXMLNode previous;
    for (;;) {
        // The search restarts from the list's beginning after each removal. With a, b, a, a and a
        // Count of 2, the first two a nodes go, and b and the last a stay. A negative Count never
        // equals the counter, so all matches are removed.
        const TALXMLNode node = FindNodeInList(List, Name);
        // Finding the same node twice means that Remove left it in the list; stopping here
        // prevents an endless loop.
        if (node.isNull() || node == previous)
            break;
        previous = node;
        node.Remove();
        if (++deleted == Count)
            break;
    }
    return deleted;
}

int DeleteNamedChildren(const TALXMLNode &Node, QStringView Name, int Count)
{
    if (Node.isNull())
        return 0;
    return DeleteNamedNodes(Node.ChildNodes(), Name, Count);
}

// Mode 0 only looks, mode 1 also removes nodes that do not match, Node included, and mode 2
// removes Node in any case as well as the non-matching siblings passed. For a, b, c, a, starting
// at the first a and looking for "a", each mode returns the last a; mode 1 drops b and c, mode 2
// also the first a.
TALXMLNode NextMatchingSibling(const TALXMLNode &Node, QStringView Name, int Mode)
{
    if (Node.isNull())
        return {};
    TALXMLNode next = Node.NextSibling();
    if (Mode == 2 || (Mode == 1 && !nameMatchesOrAny(Node, Name)))
        Node.Remove();
    // If no sibling matches, modes 1 and 2 remove all the siblings that follow and the result is
    // null.
    while (next && !nameMatchesOrAny(next, Name)) {
        const TALXMLNode after = next.NextSibling();
        if (Mode == 1 || Mode == 2)
            next.Remove();
        next = after;
    }
    return next;
}

bool SetNodeInnerXML(const TALXMLNode &node, QStringView xml, bool wholeElement,
                     bool replaceChildren, TErr *errLink)
{
    if (node.isNull() || node.NodeType() != ntElement)
        return false;
    TALXMLNode root;
    // wholeElement takes precedence: with both flags set, replaceChildren has no effect.
    if (replaceChildren && !wholeElement) {
        // The wrapping element gives the parser a single root, so xml may be plain text or several
        // sibling nodes.
        const auto doc =
            detail::parseXMLText(detail::concat({u"<doc>", xml, u"</doc>"}), errLink, root);
        if (!doc)
            return false;
        // The old children go only after the new text has parsed, so a parse error leaves the node
        // as it was.
        node.ClearChildNodes();
        for (TALXMLNode c = root.FirstChild(); c; c = c.NextSibling())
            node.AppendCopy(c);
        return true;
    }
    // Without wholeElement the new element is built from the node's name alone, so the attributes
    // the node had are lost in the reload.
    const QString text = wholeElement ? xml.toString() : XMLTagRawShort(node.NodeName(), xml);
    const auto doc = detail::parseXMLText(text, errLink, root);
    if (!doc)
        return false;
    // Text can parse and still give no document element; without this test the reload would empty
    // the node from a null source. The message carries at most the first 100 characters of the
    // text.
    if (root.isNull()) {
        ReportErrorTo(cErrCodeXmlLoad, text.left(100), errLink, false);
        return false;
    }
    reloadElement(node, root);
    return true;
}
