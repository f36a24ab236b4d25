/*
 * Reads and edits XML nodes located by a child step, a path, or a name that may be a child or an
 * attribute. Most readers are a lookup followed by a plain node reader: a lookup without a result
 * passes an empty node on, and the caller's default comes back. The editing functions check their
 * nodes before they change the tree and return an empty node when they refuse. The list builders
 * turn children into key and value entries, the file version by loading a document and running the
 * node version on its root.
 */
#include "framework/formats/nodepathaccess.h"

#include "framework/formats/nodepaths.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/formats/xmlnodeaccess_p.h"
#include "framework/text/nodenames.h"
#include "framework/text/stringlists.h"
#include "framework/text/textconcat.h"
#include "framework/text/textpadding.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

// ---- readers ----

void NodeChildTextDef(const TALXMLNode &Node, QStringView Step, QStringView Default,
                      bool PreferText, QString &Out)
{
    NodeValueDef(FindChildNode(Node, Step), Default, PreferText, Out);
}

void NodeChildValueDef(const TALXMLNode &Node, QStringView Step, QStringView Default, QString &Out)
{
    NodeTextDef(FindChildNode(Node, Step), Default, Out);
}

void NodeChildXMLDef(const TALXMLNode &Node, QStringView Step, QStringView Default, QString &Out)
{
    NodeXMLDef(FindChildNode(Node, Step), Default, Out);
}

int32_t NodeIntDef(const TALXMLNode &Node, QStringView Step, int32_t Default)
{
    return NodeIntValueDef(FindChildNode(Node, Step), Default);
}

long double NodeChildFloatDef(const TALXMLNode &Node, QStringView Step, long double Default)
{
    return NodeFloatValueDef(FindChildNode(Node, Step), Default);
}

bool NodeChildTextIfFound(const TALXMLNode &Node, QStringView Step, QString &Out,
                          TALXMLChildNames *Names)
{
    // Lets the caller tell a missing child from an empty one: a missing child gives false and
    // leaves Out as it was, while a child without text gives true and an empty Out.
    const TALXMLNode child = FindChildNodeIn(Names, Node, Step);
    if (child.isNull())
        return false;
    NodeTextDef(child, {}, Out);
    return true;
}

void NodePathTextDef(const TALXMLNode &Node, QStringView Path, QStringView Default, QString &Out)
{
    NodeTextDef(FindNodePath(Node, Path), Default, Out);
}

int32_t NodePathIntDef(const TALXMLNode &Node, QStringView Path, int32_t Default)
{
    return NodeIntValueDef(FindNodePath(Node, Path), Default);
}

bool NodePathBoolDef(const TALXMLNode &Node, QStringView Path, bool Default)
{
    return NodeBoolValueDef(FindNodePath(Node, Path), Default);
}

void NodePathAttrDef(const TALXMLNode &Node, QStringView Path, QStringView AttrName,
                     QStringView Default, QString &Out)
{
    NodeAttrOrParentDef(FindNodePath(Node, Path), AttrName, Default, false, Out);
}

void NodeChildOrAttrDef(const TALXMLNode &Node, QStringView Name, QStringView Default, QString &Out)
{
    NodeTextDef(FindChildOrAttr(Node, Name), Default, Out);
}

void NodeChildOrAttrValueDef(const TALXMLNode &Node, QStringView Name, QStringView Default,
                             QString &Out)
{
    NodeValueDef(FindChildOrAttr(Node, Name), Default, true, Out);
}

int32_t NodeChildOrAttrIntDef(const TALXMLNode &Node, QStringView Name, int32_t Default)
{
    return NodeIntValueDef(FindChildOrAttr(Node, Name), Default);
}

bool NodeChildOrAttrBoolDef(const TALXMLNode &Node, QStringView Name, bool Default)
{
    return NodeBoolValueDef(FindChildOrAttr(Node, Name), Default);
}

bool NodeHasAttrStep(const TALXMLNode &Node, QStringView Name)
{
    // The "^" prefix makes the name an attribute step, so id is looked up as the path ^id.
    return !FindNodePath(Node, detail::concat({u"^", Name})).isNull();
}

// ---- editing ----

TALXMLNode MoveValueToAttr(const TALXMLNode &Node, QStringView Name, QStringView NewName)
{
    if (Node.NodeType() != ntElement)
        return {};
    // Moving an attribute onto itself would only delete it.
    if (!NewName.isEmpty() && !SameNodeName(NewName, Name)) {
        // The value is written under the new name before the old attribute is deleted, because it
        // is read from that attribute.
        if (const TALXMLNode attr = Node.FindAttributeNode(Name)) {
            SetUniqueAttr(Node, NewName, attr.Text());
            DeleteAttrs(Node, Name);
        }
    }
    const QStringView target = NewName.isEmpty() ? Name : NewName;
    // A child element of the same name is folded in as well: b with the text 5 becomes the
    // attribute b="5", or takes the new name if one is given. This runs after the attribute move,
    // so the child's text is written last when both exist.
    if (const TALXMLNode child = FindChildNode(Node, Name)) {
        SetUniqueAttr(Node, target, child.Text());
        DeleteNamedChildren(Node, Name, -1);
    }
    return Node.FindAttributeNode(target);
}

TALXMLNode RemoveNodeAtPath(const TALXMLNode &Node, QStringView Path)
{
    const TALXMLNode found = FindNodePath(Node, Path);
    // An empty result covers both a path that finds nothing and a node that CanRemovePathNode
    // refuses.
    if (!found || !CanRemovePathNode(Node, found, Path))
        return {};
    return RemoveNodeAndNext(found);
}

TALXMLNode MoveNodeTo(const TALXMLNode &Node, const TALXMLNode &NewParent, bool ReplaceSameName,
                      int Index)
{
    if (Node.isNull() || NewParent.isNull() || Node.ParentNode().isNull())
        return {};
    // Walks up from the new parent; meeting Node on the way means the target is Node itself or
    // lies inside it, and the move would tie the tree into a loop.
    for (TALXMLNode p = NewParent; p; p = p.ParentNode()) {
        if (p == Node)
            return {};
    }
    if (ReplaceSameName) {
        const TALXMLNode same = FindChildNode(NewParent, Node.NodeName());
        // Node may already be a child of the new parent and be the one found by name; it must not
        // remove itself.
        if (same && same != Node)
            same.Remove();
    }
    // Read after the removal above, so it cannot be the node just removed, and before the move,
    // which changes Node's siblings.
    const TALXMLNode next = Node.NextSibling();
    // Within one document the node itself is moved, and Index applies to the children left after
    // it was taken out. Between documents a copy is inserted, and the original goes only after it
    // has been copied.
    if (Node.OwnerDocument() == NewParent.OwnerDocument()) {
        Node.Extract();
        NewParent.InsertNode(Node, Index);
    } else {
        NewParent.AppendCopy(Node, Index);
        Node.Remove();
    }
    return next;
}

int XMLKeyedChildrenToList(const TALXMLNode &Node, QStringView Path, QStringView ChildName,
                           QStringView KeyPath, TStringListObj *List, QStringView ValueStep)
{
    if (!List)
        return 0;
    List->Clear();
    const TALXMLNode parent = FindNodePath(Node, Path, true);
    TALXMLNode child = parent.FirstChild();
    // NextMatchingSibling looks only past the node it is given, so the first child has to be
    // tested on its own.
    if (child && !detail::nameMatchesOrAny(child, ChildName))
        child = NextMatchingSibling(child, ChildName, 0);
    QString key;
    QString value;
    for (; child; child = NextMatchingSibling(child, ChildName, 0)) {
        // The marker stands in for a missing key, so that such a child can be recognised and left
        // out of the list.
        NodePathTextDef(child, KeyPath, detail::absentMarker(), key);
        if (isNoValueText(key))
            continue;
        // Without a ValueStep the value is the child's whole XML. With one it is the text found
        // there: for an item holding id 7 and name A, the key path id and the step name add 7 with
        // the value A.
        if (ValueStep.isEmpty())
            NodeXMLDef(child, {}, value);
        else
            NodeValueDef(FindNodePath(child, ValueStep), {}, true, value);
        List->AddValue(key, value);
    }
    return 0;
}

int XMLFileKeyedChildrenToList(const QString &FileName, QStringView Path, QStringView ChildName,
                               QStringView KeyPath, TStringListObj *List, QStringView ValueStep)
{
    if (!List)
        return 0;
    // Cleared before loading, so a file that cannot be read leaves an empty list and not the
    // entries of an earlier call.
    List->Clear();
    // The document lives only for this call; root and the nodes below it must not be kept beyond
    // it.
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    TALXMLNode root;
    if (!LoadXMLFileRoot(doc.get(), FileName, root))
        return 0;
    return XMLKeyedChildrenToList(root, Path, ChildName, KeyPath, List, ValueStep);
}
