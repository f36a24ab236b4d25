// The XML operation table and node access: loading a document and its root, node tests, child
// access, value readers with defaults, attribute and node editing. A missing node is never an
// error: every reader gives its default. Names match ignoring the case of ASCII letters only.
#pragma once

#include "framework/formats/xmldocument.h"

#include <QString>
#include <QStringView>
#include <QVariant>

#include <cstdint>
#include <memory>

class TErr;

// The process-wide table of document operations, filled statically with the DOM's routines
// and never replaced. Every routine that creates, loads, saves or walks documents calls
// through it.
struct TXMLOperations
{
    std::unique_ptr<TALXMLDocument> (*XMLDocCreate)();
    void (*XMLDocFree)(std::unique_ptr<TALXMLDocument> &Doc);
    // False when the text does not parse (the document's LastError tells why).
    bool (*XMLDocLoadText)(TALXMLDocument *Doc, QStringView Text, TXmlLoadOptions Options);
    bool (*XMLDocLoadFile)(TALXMLDocument *Doc, const QString &FileName, TXmlLoadOptions Options);
    void (*XMLDocSaveText)(TALXMLDocument *Doc, QString &Text);
    void (*XMLDocSaveTextEx)(TALXMLDocument *Doc, QString &Text, TXmlSaveOptions Options);
    bool (*XMLDocSaveFileEx)(TALXMLDocument *Doc, const QString &FileName, TXmlSaveOptions Options);
    bool (*XMLDocIsActive)(TALXMLDocument *Doc);
    bool (*XMLNodeHasAttr)(const TALXMLNode &Node, QStringView Name);
    TALXMLNode (*XMLNodeFirstChild)(const TALXMLNode &Node);
    TALXMLNode (*XMLNodeLastChild)(const TALXMLNode &Node);
    TALXMLNode (*XMLNodeAddChild)(const TALXMLNode &Node, QStringView Name);
    void (*XMLNodeSetAttr)(const TALXMLNode &Node, QStringView Name, QStringView Text);
    TALXMLNode (*XMLNodeFindAttr)(const TALXMLNode &Node, QStringView Name);
    int (*XMLListCount)(const TALXMLNodeList &List);
    TALXMLNode (*XMLListItem)(const TALXMLNodeList &List, int Index);
    TALXMLNodeList (*XMLNodeAttrList)(const TALXMLNode &Node);
    // 0 none, 1 element, 2 element whose only child is a CDATA section, 3 attribute, 4 text,
    // 5 CDATA, 6 comment, 7 processing instruction, 8 document, 9 other.
    int (*XMLNodeKindOf)(const TALXMLNode &Node);
    bool (*XMLNodeIsTextual)(const TALXMLNode &Node);
    bool (*XMLNodeIsCDATAOnly)(const TALXMLNode &Node);
    bool (*XMLNodeIsElement)(const TALXMLNode &Node);
    void (*XMLNodeInnerXML)(const TALXMLNode &Node, QStringView Default, QString &Text);
    bool (*XMLNodeExtract)(const TALXMLNode &Node);
    bool (*XMLNodeFree)(const TALXMLNode &Node, bool ExtractFirst);
};
extern const TXMLOperations XMLOps;

// The table's entries as plain calls.
inline std::unique_ptr<TALXMLDocument> XMLDocCreate()
{
    return XMLOps.XMLDocCreate();
}
inline void XMLDocFree(std::unique_ptr<TALXMLDocument> &Doc)
{
    XMLOps.XMLDocFree(Doc);
}
[[nodiscard]] inline bool XMLDocLoadText(TALXMLDocument *Doc, QStringView Text,
                                         TXmlLoadOptions Options = {})
{
    return XMLOps.XMLDocLoadText(Doc, Text, Options);
}
[[nodiscard]] inline bool XMLDocLoadFile(TALXMLDocument *Doc, const QString &FileName,
                                         TXmlLoadOptions Options = {})
{
    return XMLOps.XMLDocLoadFile(Doc, FileName, Options);
}
inline void XMLDocSaveText(TALXMLDocument *Doc, QString &Text)
{
    XMLOps.XMLDocSaveText(Doc, Text);
}
inline void XMLDocSaveTextEx(TALXMLDocument *Doc, QString &Text, TXmlSaveOptions Options)
{
    XMLOps.XMLDocSaveTextEx(Doc, Text, Options);
}
[[nodiscard]] inline bool XMLDocSaveFileEx(TALXMLDocument *Doc, const QString &FileName,
                                           TXmlSaveOptions Options)
{
    return XMLOps.XMLDocSaveFileEx(Doc, FileName, Options);
}
inline bool XMLDocIsActive(TALXMLDocument *Doc)
{
    return XMLOps.XMLDocIsActive(Doc);
}
inline bool XMLNodeHasAttr(const TALXMLNode &Node, QStringView Name)
{
    return XMLOps.XMLNodeHasAttr(Node, Name);
}
inline TALXMLNode XMLNodeFirstChild(const TALXMLNode &Node)
{
    return XMLOps.XMLNodeFirstChild(Node);
}
inline TALXMLNode XMLNodeLastChild(const TALXMLNode &Node)
{
    return XMLOps.XMLNodeLastChild(Node);
}
inline TALXMLNode XMLNodeAddChild(const TALXMLNode &Node, QStringView Name)
{
    return XMLOps.XMLNodeAddChild(Node, Name);
}
inline void XMLNodeSetAttr(const TALXMLNode &Node, QStringView Name, QStringView Text)
{
    XMLOps.XMLNodeSetAttr(Node, Name, Text);
}
inline TALXMLNode XMLNodeFindAttr(const TALXMLNode &Node, QStringView Name)
{
    return XMLOps.XMLNodeFindAttr(Node, Name);
}
inline int XMLListCount(const TALXMLNodeList &List)
{
    return XMLOps.XMLListCount(List);
}
inline TALXMLNode XMLListItem(const TALXMLNodeList &List, int Index)
{
    return XMLOps.XMLListItem(List, Index);
}
inline TALXMLNodeList XMLNodeAttrList(const TALXMLNode &Node)
{
    return XMLOps.XMLNodeAttrList(Node);
}
inline int XMLNodeKindOf(const TALXMLNode &Node)
{
    return XMLOps.XMLNodeKindOf(Node);
}
inline bool XMLNodeIsTextual(const TALXMLNode &Node)
{
    return XMLOps.XMLNodeIsTextual(Node);
}
inline bool XMLNodeIsCDATAOnly(const TALXMLNode &Node)
{
    return XMLOps.XMLNodeIsCDATAOnly(Node);
}
inline bool XMLNodeIsElement(const TALXMLNode &Node)
{
    return XMLOps.XMLNodeIsElement(Node);
}
inline void XMLNodeInnerXML(const TALXMLNode &Node, QStringView Default, QString &Text)
{
    XMLOps.XMLNodeInnerXML(Node, Default, Text);
}
inline bool XMLNodeExtract(const TALXMLNode &Node)
{
    return XMLOps.XMLNodeExtract(Node);
}
inline bool XMLNodeFree(const TALXMLNode &Node, bool ExtractFirst)
{
    return XMLOps.XMLNodeFree(Node, ExtractFirst);
}

// Loading and the root. A text or file that does not parse is logged as error 601 with the
// parser's message and gives False.
bool GetDocRootNode(TALXMLDocument *Doc, TALXMLNode &Root, QStringView RootName = {});
[[nodiscard]] bool LoadXMLDocFile(TALXMLDocument *Doc, const QString &FileName,
                                  TXmlLoadOptions Options = {});
[[nodiscard]] bool LoadXMLFileRoot(TALXMLDocument *Doc, const QString &FileName, TALXMLNode &Root,
                                   QStringView RootName = {}, TXmlLoadOptions Options = {});
[[nodiscard]] bool LoadXMLTextRoot(TALXMLDocument *Doc, QStringView Text, TALXMLNode &Root,
                                   QStringView RootName = {}, TXmlLoadOptions Options = {});

// Node tests and child access (indexes 0-based).
bool NodeNameIs(const TALXMLNode &Node, QStringView Name);
bool IsNodeActive(const TALXMLNode &Node, bool Default);
bool IsNamedActiveNode(const TALXMLNode &Node, QStringView Name);
int XMLChildCount(const TALXMLNode &Node);
TALXMLNode ListItemAt(const TALXMLNodeList &List, int Index, bool ActiveOnly = false);
TALXMLNode XMLChildAt(const TALXMLNode &Node, int Index, bool ActiveOnly = false);
bool ElementChildAt(const TALXMLNode &Node, TALXMLNode &Child, int Index);
int IndexOfNodeInList(const TALXMLNodeList &List, QStringView Name, bool ExactName = false,
                      bool ActiveOnly = false);
TALXMLNode FindNodeInList(const TALXMLNodeList &List, QStringView Name, bool ExactName = false,
                          bool ActiveOnly = false);
TALXMLNode FindNodeByTextInList(const TALXMLNodeList &List, QStringView Text,
                                bool ExactText = false, bool ActiveOnly = false);
TALXMLNode FindAttrByValue(const TALXMLNode &Node, QStringView Value, bool ExactText = false,
                           bool ActiveOnly = false);

// Value readers: the node's text when it is textual (an element without element children, or
// an attribute, text, CDATA, processing-instruction or comment node), else the default.
void NodeTextDef(const TALXMLNode &Node, QStringView Default, QString &Out);
void NodeValueDef(const TALXMLNode &Node, QStringView Default, bool PreferText, QString &Out);
void NodeXMLDef(const TALXMLNode &Node, QStringView Default, QString &Out);
void NodeInnerXMLDef(const TALXMLNode &Node, QStringView Default, QString &Out);
int32_t NodeIntValueDef(const TALXMLNode &Node, int32_t Default);
int64_t NodeInt64ValueDef(const TALXMLNode &Node, int64_t Default);
long double NodeFloatValueDef(const TALXMLNode &Node, long double Default);
bool NodeBoolValueDef(const TALXMLNode &Node, bool Default);
bool NodeAttrBoolDef(const TALXMLNode &Node, QStringView Name, bool Default);
int32_t NodeAttrIntDef(const TALXMLNode &Node, QStringView Name, int32_t Default);
void AttrTextDef(const TALXMLNode &Node, QStringView Name, QStringView Default, QString &Out);
bool GetNodeAttrOrParent(const TALXMLNode &Node, QStringView Name, QString &Out, bool TryParent);
void NodeAttrOrParentDef(const TALXMLNode &Node, QStringView Name, QStringView Default,
                         bool TryParent, QString &Out);

// Attribute and node editing.
bool SetUniqueAttr(const TALXMLNode &Node, QStringView Name, QStringView Value);
int DeleteAttrs(const TALXMLNode &Node, QStringView Name);
TALXMLNode AddChildWithValue(const TALXMLNode &Node, QStringView Name, const QVariant &Value);
TALXMLNode RemoveNodeAndNext(const TALXMLNode &Node);
int DeleteNamedNodes(const TALXMLNodeList &List, QStringView Name, int Count = -1);
int DeleteNamedChildren(const TALXMLNode &Node, QStringView Name, int Count = -1);
TALXMLNode NextMatchingSibling(const TALXMLNode &Node, QStringView Name, int Mode = 0);
// replaceChildren (without wholeElement): xml is the new content, the node's attributes stay;
// neither: the node is reloaded from its own name around xml; wholeElement: the node is
// reloaded from xml, a whole element. False, with error 601, when the text does not parse (the
// node is then unchanged); False for no element.
[[nodiscard]] bool SetNodeInnerXML(const TALXMLNode &node, QStringView xml, bool wholeElement,
                                   bool replaceChildren, TErr *errLink = nullptr);
