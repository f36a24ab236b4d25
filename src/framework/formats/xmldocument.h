// The XML document: a DOM over pugixml with node and node-list handles, loading of texts and
// files (files declared in an 8-bit encoding are transcoded first), the document's own writer
// and the document class that carries the nice-format settings. The factory routines at the end
// are the one place that chooses the implementation.
#pragma once

#include "framework/base/filecontents.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFlags>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <pugixml.hpp>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

class QIODevice;
class TEncoding;
class TALXMLDocument;
class TALXMLNodeList;

// A text or file that does not parse, where a parse error is reported as an exception text.
class EALXMLDocError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The whole-file byte stream through which the DOM reads files.
class TBytesStreamFileAL : public TBytesStreamFile
{
public:
    using TBytesStreamFile::TBytesStreamFile;
};

// Load options of the whole system.
enum TXmlLoadOption { xloPreserveWhiteSpace = 0x1 };
Q_DECLARE_FLAGS(TXmlLoadOptions, TXmlLoadOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TXmlLoadOptions)

// Save options of the whole system; the empty set means the document's own writer.
enum TXmlSaveOption { xsoIndent = 0x1, xsoEncodeEntAll = 0x2, xsoInnerOnly = 0x4 };
Q_DECLARE_FLAGS(TXmlSaveOptions, TXmlSaveOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TXmlSaveOptions)

// DOM node types. The XML declaration is a processing instruction named "xml" whose text is
// its attribute text.
enum TALXMLNodeType {
    ntReserved = 0,
    ntElement = 1,
    ntAttribute = 2,
    ntText = 3,
    ntCData = 4,
    ntProcessingInstr = 7,
    ntComment = 8,
    ntDocument = 9,
    ntDocType = 10,
};

// A handle to a node of a document (an element, attribute, text, CDATA section, comment,
// processing instruction, document type or the document itself). A default handle is "no
// node". Handles are cheap to copy; a handle to a node that was freed must not be used.
// Attribute and element names are compared ignoring the case of ASCII letters only.
class TALXMLNode
{
public:
    TALXMLNode() = default;

    bool isNull() const { return !hasNode(); }
    explicit operator bool() const { return hasNode(); }
    bool operator==(const TALXMLNode &other) const
    {
        return objectOf(m_node) == objectOf(other.m_node) &&
               objectOf(m_attr) == objectOf(other.m_attr);
    }

    TALXMLNodeType NodeType() const;
    // Element, attribute and processing-instruction name; "#text", "#cdata-section",
    // "#comment", "#document", "#doctype" for the other kinds; empty for no node.
    QString NodeName() const;
    // Renames an element, attribute or processing instruction; nothing for other kinds. A name
    // that is no XML name (or "xml" in any case for a processing instruction) is refused.
    bool SetNodeName(QStringView Name) const;
    // An element's text and CDATA children joined; the value of any other node.
    QString Text() const;
    // Text() compared with Value, and its length in UTF-16 units, without building the text.
    bool TextEquals(QStringView Value) const;
    qsizetype TextLength() const;
    // An element's children are replaced by one text node (none for an empty text); other
    // nodes get the value. Nothing for a document node. Characters XML does not allow are left
    // out. What no writing keeps is refused: a comment text holding "--" or CR or ending in
    // "-", a processing-instruction text holding "?>" or CR or beginning with white space.
    bool SetText(QStringView Value) const;
    // The node's text as a variant; the setter writes the data text of the value.
    QVariant NodeValue() const;
    bool SetNodeValue(const QVariant &Value) const;
    // An element without element children.
    bool IsTextElement() const;
    bool HasChildNodes() const;

    TALXMLNode ParentNode() const; // an attribute's element
    TALXMLNode FirstChild() const;
    TALXMLNode LastChild() const;
    TALXMLNode NextSibling() const;
    TALXMLNode PreviousSibling() const;
    TALXMLNodeList ChildNodes() const;
    TALXMLNodeList AttributeNodes() const;
    TALXMLDocument *OwnerDocument() const { return m_doc; }

    // A new element appended (or inserted before the child at Index when 0 <= Index < count).
    TALXMLNode AddChild(QStringView Name, int Index = -1) const;
    // A new child of the given kind: ntText, ntCData, ntComment (Value is the content),
    // ntProcessingInstr (Name and Value; the name "xml" makes the declaration, which goes
    // first in a document), ntElement; a document takes one element and no text. What the
    // writer could not write so that it loads again
    // (a name that is no XML name, a text SetText refuses) is refused: no node. Every refusal
    // of a setter is logged as error 602.
    TALXMLNode AddChildNode(TALXMLNodeType Kind, QStringView Name, QStringView Value,
                            int Index = -1) const;
    // Moves Node (of the same document) under this node at Index, or appends it; a node of
    // another document is copied and left where it is. Returns the node in its new place;
    // nothing when the node would become its own descendant or is an attribute.
    TALXMLNode InsertNode(const TALXMLNode &Node, int Index = -1) const;
    // Appends (or inserts) a deep copy of Node, which may belong to any document.
    TALXMLNode AppendCopy(const TALXMLNode &Node, int Index = -1) const;
    // Removes and frees the node (an attribute from its element). False for no node and for
    // the document node.
    bool Remove() const;
    // Takes the node out of its parent without freeing it; it can be inserted again with
    // InsertNode and is freed with its document.
    bool Extract() const;
    // The node has been extracted and not inserted again.
    bool IsExtracted() const;
    // Removes every child node.
    void ClearChildNodes() const;

    // Attributes of an element (name compared ignoring ASCII case).
    bool HasAttribute(QStringView Name) const;
    QString Attribute(QStringView Name, QStringView Default = {}) const;
    TALXMLNode FindAttributeNode(QStringView Name) const;
    // Sets the first attribute of that name, or appends one. A name that is no XML name is
    // refused (no node).
    TALXMLNode SetAttribute(QStringView Name, QStringView Value) const;
    // Always appends, also when the name exists.
    TALXMLNode AppendAttribute(QStringView Name, QStringView Value) const;
    int AttributeCount() const;
    int ChildCount() const;
    // 0-based position among its parent's children (-1 for no node or no parent).
    int IndexInParent() const;

    // The name compares equal to Name ignoring the case of ASCII letters A to Z.
    bool NameIs(QStringView Name) const;
    // The same against a name already in UTF-8.
    bool NameIsUtf8(QByteArrayView Name) const;
    // The first child, or the first later sibling, for which NameIsUtf8 holds (no node when
    // none does): a walk that reads no other child's name into a handle.
    TALXMLNode FirstChildNamedUtf8(QByteArrayView Name) const;
    TALXMLNode NextSiblingNamedUtf8(QByteArrayView Name) const;

    // Building for callers that made their names and texts fit, without checks or log: a new
    // element appended, named Name (an XML name without a prefix, in UTF-8).
    TALXMLNode AppendElementUtf8(const QByteArray &Name) const;
    // An element holding no child or one text gets Value (UTF-8 of characters XML allows) as
    // its one text, no child for an empty value; false, with nothing changed, for an element
    // holding anything else.
    bool SetOnlyTextUtf8(QByteArrayView Value) const;
    bool HasAttributes() const;

    // For the XML library itself: the pugixml node (the element of an attribute), the
    // attribute, and a handle made from them.
    pugi::xml_node PugiNode() const { return m_node; }
    pugi::xml_attribute PugiAttribute() const { return m_attr; }
    static TALXMLNode FromPugi(TALXMLDocument *Doc, pugi::xml_node Node, pugi::xml_attribute Attr);
    static TALXMLNode FromPugi(TALXMLDocument *Doc, pugi::xml_node Node);

private:
    TALXMLNode(TALXMLDocument *Doc, pugi::xml_node Node, pugi::xml_attribute Attr)
        : m_doc(Doc), m_node(Node), m_attr(Attr)
    {}
    TALXMLNode(TALXMLDocument *Doc, pugi::xml_node Node) : m_doc(Doc), m_node(Node) {}
    // pugixml's handles hold one pointer, and their constructors are library calls; reading
    // and making them here saves a call on every step and test of a walk.
    template <class H> static const void *objectOf(const H &Handle)
    {
        static_assert(sizeof(H) == sizeof(void *));
        return std::bit_cast<const void *>(Handle);
    }
    template <class H> static H nullHandle()
    {
        return std::bit_cast<H>(static_cast<const void *>(nullptr));
    }
    bool hasNode() const { return objectOf(m_node) != nullptr; }
    bool hasAttr() const { return objectOf(m_attr) != nullptr; }
    bool isDocLevelHidden(pugi::xml_node n) const;
    pugi::xml_node namedFrom(pugi::xml_node n, QByteArrayView Name) const;
    static TALXMLNodeType typeOf(pugi::xml_node_type Type);
    template <class F> bool forEachTextPiece(F &&f) const;
    pugi::xml_node childAt(int Index) const;
    bool declarationFits(int Index) const;
    bool fitsInDocument(pugi::xml_node_type Type, int Index) const;
    pugi::xml_node insertionPoint(int Index) const;

    // pugixml's handles edit through non-const members; a const handle still edits its node.
    TALXMLDocument *m_doc = nullptr;
    mutable pugi::xml_node m_node = nullHandle<pugi::xml_node>();
    mutable pugi::xml_attribute m_attr = nullHandle<pugi::xml_attribute>();

    friend class TALXMLNodeList;
    friend class TALXMLChildNames;
};

// The children of one node by name, read in one walk: Find gives the child FirstChildNamedUtf8
// would. Only where a name is, never a value, is kept; the owner resets it whenever the
// children may have changed.
class TALXMLChildNames
{
public:
    void Reset()
    {
        m_parent = TALXMLNode();
        m_entries.clear();
    }
    // False when the names cannot answer (a name outside ASCII or starting with "#", another
    // name routine installed): the caller walks. Otherwise Child is the first child of the
    // name, or no node.
    bool Find(const TALXMLNode &Parent, QStringView Name, TALXMLNode &Child);

private:
    struct Entry
    {
        quint32 hash;
        pugi::xml_node node;
    };
    void read(const TALXMLNode &Parent);
    TALXMLNode m_parent;
    std::vector<Entry> m_entries;
};

// The child list or the attribute list of a node.
class TALXMLNodeList
{
public:
    TALXMLNodeList() = default;
    TALXMLNodeList(const TALXMLNode &Owner, bool Attributes)
        : m_owner(Owner), m_attributes(Attributes)
    {}

    bool isNull() const { return m_owner.isNull(); }
    TALXMLNode Owner() const { return m_owner; }
    int Count() const;
    // The node at the 0-based index; no node when out of range.
    TALXMLNode Item(int Index) const;
    TALXMLNode First() const;
    TALXMLNode Last() const;
    int IndexOf(const TALXMLNode &Node) const;

private:
    TALXMLNode m_owner;
    bool m_attributes = false;
};

// The name is an XML name (the Name production of XML 1.0): what elements, attributes and
// processing instructions may be called.
bool IsXMLName(QStringView Name);

// A source this large is parsed in place, its tree built in the huge page arena.
inline constexpr qsizetype XMLLargeSourceBytes = 4 * 1024 * 1024;

// While it lives (and On), the nodes made on this thread take their room from the huge page
// arena, whose room comes back only when a whole region is free: for a large tree that lives
// long, never for a short-lived one. A parse inside it chooses by its own size.
class XMLTreeInArena
{
public:
    explicit XMLTreeInArena(bool On);
    ~XMLTreeInArena();
    XMLTreeInArena(const XMLTreeInArena &) = delete;
    XMLTreeInArena &operator=(const XMLTreeInArena &) = delete;

private:
    bool m_was;
};

// A DOM document.
class TALXMLDocument
{
public:
    TALXMLDocument();
    virtual ~TALXMLDocument();
    TALXMLDocument(const TALXMLDocument &) = delete;
    TALXMLDocument &operator=(const TALXMLDocument &) = delete;

    // The document node and its element (the first element child; none without one).
    TALXMLNode Node();
    TALXMLNode DocumentElement();
    // Loaded, or given content since the last clear.
    bool Active() const { return m_active; }
    void SetActive(bool Value);
    void Clear();

    // Parsing. False on an ill-formed text (LastError tells why); the document is then empty
    // and inactive.
    [[nodiscard]] bool LoadFromXML(QStringView Text, TXmlLoadOptions Options = {});
    // Bytes: a byte-order mark, else the encoding of the XML declaration, else UTF-8.
    [[nodiscard]] bool LoadFromBytes(QByteArrayView Bytes, TXmlLoadOptions Options = {});
    [[nodiscard]] bool LoadFromStream(QIODevice *Stream, TXmlLoadOptions Options = {});
    [[nodiscard]] bool LoadFromFile(const QString &FileName, TXmlLoadOptions Options = {});
    // The last load's failure ("" after a success): the message with line and column.
    QString LastError() const { return m_lastError; }

    // The encoding named by the XML declaration (empty without one).
    QString DeclaredEncoding();

    // The document's own writer (no added white space): the text, and bytes in the encoding
    // given, else that of the declaration (UTF-8 without one).
    QString SaveToXML();
    QByteArray SaveToBytes(const TEncoding *Encoding = nullptr);

    // The serialized document, and saving; the nice-format document overrides them.
    virtual QString XML();
    [[nodiscard]] virtual bool SaveToStream(QIODevice *Stream, const TEncoding *Encoding = nullptr);
    [[nodiscard]] virtual bool SaveToFile(const QString &FileName,
                                          const TEncoding *Encoding = nullptr);

    // For the XML library itself.
    bool IsHiddenNode(pugi::xml_node Node) const
    {
        return m_limboObject && Node.internal_object() == m_limboObject;
    }
    // The hidden holder of extracted nodes (created on demand).
    pugi::xml_node Limbo();
    // A UTF-8 byte-order mark preceded the last loaded file.
    bool HadUtf8Bom() const { return m_utf8Bom; }

private:
    bool parseUtf8(QByteArray &Utf8, TXmlLoadOptions Options, bool *BadUtf8 = nullptr);
    bool docTypesValid() const;
    bool declarationValid() const;
    bool loadBytes(QByteArray Bytes, TXmlLoadOptions Options);

    pugi::xml_document m_doc;
    QByteArray m_source; // parsed in place: pugixml's texts point into it
    pugi::xml_node m_limbo;
    pugi::xml_node_struct *m_limboObject = nullptr; // asked for on every step of a walk
    QString m_lastError;
    bool m_active = false;
    bool m_utf8Bom = false;
};

// The steps of a walk, inline: a walk takes them for every node.

inline TALXMLNodeType TALXMLNode::typeOf(pugi::xml_node_type Type)
{
    switch (Type) {
    case pugi::node_document:
        return ntDocument;
    case pugi::node_element:
        return ntElement;
    case pugi::node_pcdata:
        return ntText;
    case pugi::node_cdata:
        return ntCData;
    case pugi::node_comment:
        return ntComment;
    case pugi::node_pi:
    case pugi::node_declaration:
        return ntProcessingInstr;
    case pugi::node_doctype:
        return ntDocType;
    default:
        return ntReserved;
    }
}

inline TALXMLNode TALXMLNode::FromPugi(TALXMLDocument *Doc, pugi::xml_node Node,
                                       pugi::xml_attribute Attr)
{
    if (!objectOf(Node))
        return {};
    return TALXMLNode(Doc, Node, Attr);
}

inline TALXMLNode TALXMLNode::FromPugi(TALXMLDocument *Doc, pugi::xml_node Node)
{
    if (!objectOf(Node))
        return {};
    return TALXMLNode(Doc, Node);
}

inline bool TALXMLNode::isDocLevelHidden(pugi::xml_node n) const
{
    return m_doc && m_doc->IsHiddenNode(n);
}

inline TALXMLNodeType TALXMLNode::NodeType() const
{
    if (!hasNode())
        return ntReserved;
    return hasAttr() ? ntAttribute : typeOf(m_node.type());
}

inline TALXMLNode TALXMLNode::ParentNode() const
{
    if (hasAttr())
        return TALXMLNode(m_doc, m_node);
    if (!hasNode())
        return {};
    const pugi::xml_node p = m_node.parent();
    if (isDocLevelHidden(p))
        return {};
    return FromPugi(m_doc, p);
}

inline TALXMLNode TALXMLNode::FirstChild() const
{
    if (hasAttr() || !hasNode())
        return {};
    pugi::xml_node c = m_node.first_child();
    while (isDocLevelHidden(c))
        c = c.next_sibling();
    return FromPugi(m_doc, c);
}

inline TALXMLNode TALXMLNode::NextSibling() const
{
    if (hasAttr()) {
        const pugi::xml_attribute a = m_attr.next_attribute();
        return objectOf(a) ? TALXMLNode(m_doc, m_node, a) : TALXMLNode();
    }
    if (!hasNode())
        return {};
    pugi::xml_node s = m_node.next_sibling();
    while (isDocLevelHidden(s))
        s = s.next_sibling();
    return FromPugi(m_doc, s);
}

inline TALXMLNodeList TALXMLNode::AttributeNodes() const
{
    if (hasAttr() || !hasNode() || m_node.type() != pugi::node_element)
        return {};
    return TALXMLNodeList(*this, true);
}

inline TALXMLNode TALXMLNodeList::First() const
{
    if (m_owner.isNull())
        return {};
    if (!m_attributes)
        return m_owner.FirstChild();
    const pugi::xml_attribute a = m_owner.m_node.first_attribute();
    return TALXMLNode::objectOf(a) ? TALXMLNode(m_owner.m_doc, m_owner.m_node, a) : TALXMLNode();
}

// The serializer's flags (bit 0 first).
enum TAlXMLNodeQZFlag {
    alnfIgnoreXmlReferences = 0x01,
    alnfUseXMLReferencesOnly = 0x02,
    alnfNiceFormat = 0x04,
    alnfDontSaveChildNodes = 0x08,
    alnfSaveOnlyChildNodes = 0x10,
    alnfDontSaveDocElement = 0x20,
    alnfDontSaveStartTag = 0x40,
    alnfDontSaveEndTag = 0x80,
};
Q_DECLARE_FLAGS(TAlXMLNodeQZFlags, TAlXMLNodeQZFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TAlXMLNodeQZFlags)

// A document that writes itself through the nice-format serializer with its own settings.
class TALXMLDocumentQZ : public TALXMLDocument
{
public:
    TALXMLDocumentQZ();

    TAlXMLNodeQZFlags AlXMLNodeQZFlags;
    uint8_t MaxNodeNicePos = 10;
    QString NicePrefix = QStringLiteral(" ");

    QString NoNiceFromTags() const { return m_noNiceFromTags; }
    // "*" stores an empty list.
    void SetNoNiceFromTags(QStringView Value);

    QString XML() override;
    [[nodiscard]] bool SaveToStream(QIODevice *Stream,
                                    const TEncoding *Encoding = nullptr) override;
    [[nodiscard]] bool SaveToFile(const QString &FileName,
                                  const TEncoding *Encoding = nullptr) override;

private:
    QString m_noNiceFromTags = QStringLiteral("record");
};

// The factory routines: create, load, save and free documents. The XML operation table is
// filled with them.
std::unique_ptr<TALXMLDocument> CreateXMLDocument();
void FreeXMLDocument(std::unique_ptr<TALXMLDocument> &Doc);
[[nodiscard]] bool LoadXMLDocumentText(TALXMLDocument *Doc, QStringView Text,
                                       TXmlLoadOptions Options);
[[nodiscard]] bool LoadXMLDocumentFile(TALXMLDocument *Doc, const QString &FileName,
                                       TXmlLoadOptions Options);
QString SaveXMLDocumentText(TALXMLDocument *Doc);
[[nodiscard]] bool SaveXMLDocumentFile(TALXMLDocument *Doc, const QString &FileName);
