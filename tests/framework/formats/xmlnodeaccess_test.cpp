/*
 * Checks the helpers that read, search, edit, load and save XML nodes, mostly on small documents
 * parsed from literals. Many tests are tables of cases, where a fresh document is loaded for each
 * case if the call changes it. Edits are checked by saving the document and comparing the whole
 * text, so an unwanted side effect shows up too. Null nodes, null documents and indexes out of
 * range are passed on purpose: the helpers answer them with a default, false, 0, -1 or a null
 * node.
 */
#include "framework/formats/xmlnodeaccess.h"

#include "framework/base/errorobject.h"
#include "framework/formats/nodepaths.h"
#include "support/loadedxml.h"
#include "support/qtprinters.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The value of big does not fit into 32 bits, and ano must be read as a true word, as yes is in
// the child b.
const QString kReaders = uR"(<r id="5" flag="ano" big="9000000000">
  <b>yes</b>
  <kid/>
</r>)"_s;

TEST(XmlNodeAccess, NamesCompareIgnoringAsciiCaseOnly)
{
    Loaded l(u"<Čas><Item/></Čas>"_s);
    ASSERT_TRUE(l.ok);
    EXPECT_TRUE(NodeNameIs(l.root, u"Čas"));
    // Only A to Z are folded, so Č and č stay different names while Item and iTEM are the same.
    EXPECT_FALSE(NodeNameIs(l.root, u"čas"));
    EXPECT_TRUE(NodeNameIs(l.root.FirstChild(), u"iTEM"));
    // A null node has no name at all and does not match even the empty one.
    EXPECT_FALSE(NodeNameIs({}, u""));
}

TEST(XmlNodeAccess, ActiveFlag)
{
    struct Case
    {
        const char16_t *xml;
        bool active;
    };
    // A missing or unknown value counts as active; only a recognised false word switches the node
    // off. The attribute's own name is matched in any case, as the last row shows.
    const Case cases[] = {
        {u"<a/>", true},
        {u"<a active=\"ne\"/>", false},
        {u"<a active=\"0\"/>", false},
        {u"<a active=\"NO\"/>", false},
        {u"<a active=\"ano\"/>", true},
        {u"<a active=\"maybe\"/>", true},
        {u"<a ACTIVE=\"false\"/>", false},
    };
    for (const Case &c : cases) {
        Loaded l(QString::fromUtf16(c.xml));
        EXPECT_EQ(IsNamedActiveNode(l.root, u"A"), c.active)
            << QString::fromUtf16(c.xml).toStdString();
    }
    Loaded l(u"<a active=\"maybe\"/>"_s);
    // With false as the default the same unknown value gives inactive, so maybe is decided by the
    // caller and not by the text.
    EXPECT_FALSE(IsNodeActive(l.root, false));
    EXPECT_FALSE(IsNamedActiveNode(l.root, u"b"));
}

TEST(XmlNodeAccess, ValueReadersGiveTheirDefaults)
{
    Loaded l(kReaders);
    ASSERT_TRUE(l.ok);
    const TALXMLNode r = l.root;
    QString out;
    EXPECT_TRUE(NodeBoolValueDef(FindChildNode(r, u"b"), false));
    EXPECT_EQ(NodeInt64ValueDef(r.FindAttributeNode(u"big"), 0), 9000000000LL);
    EXPECT_EQ(NodeFloatValueDef({}, 2.5L), 2.5L);
    NodeInnerXMLDef({}, u"def", out);
    EXPECT_EQ(out, u"def"_s);

    EXPECT_TRUE(NodeAttrBoolDef(r, u"flag", false));
    EXPECT_EQ(NodeAttrIntDef(r, u"id", 0), 5);
    EXPECT_EQ(NodeAttrIntDef(r, u"none", 7), 7);
    AttrTextDef(r, u"none", u"def", out);
    EXPECT_EQ(out, u"def"_s);

    const TALXMLNode kid = FindChildNode(r, u"kid");
    // The last argument decides whether the parent is asked: kid has no id of its own, and r has
    // 5.
    EXPECT_FALSE(GetNodeAttrOrParent(kid, u"id", out, false));
    EXPECT_TRUE(GetNodeAttrOrParent(kid, u"id", out, true));
    EXPECT_EQ(out, u"5"_s);
    // Neither kid nor its parent has this attribute, so the default replaces the 5 still held in
    // out.
    NodeAttrOrParentDef(kid, u"none", u"def", true, out);
    EXPECT_EQ(out, u"def"_s);
}

TEST(XmlNodeAccess, KindsAndTextualNodes)
{
    Loaded l(u"<?p d?><r a=\"1\"><e>t</e><c><![CDATA[x]]></c><m><z/></m><!--k--></r>"_s);
    ASSERT_TRUE(l.ok);
    const TALXMLNode r = l.root;
    const TALXMLNode e = r.FirstChild();
    struct Case
    {
        TALXMLNode node;
        int kind;
        bool textual;
    };
    // An element has kind 1, or 2 if its content is CDATA. It is textual only without child
    // elements: e and c are, while r and m are not. The null node and the document are never
    // textual in this table.
    const Case cases[] = {
        {{}, 0, false},
        {e, 1, true},
        {r.ChildNodes().Item(1), 2, true},
        {r.FindAttributeNode(u"a"), 3, true},
        {e.FirstChild(), 4, true},
        {r.ChildNodes().Item(1).FirstChild(), 5, true},
        {r.LastChild(), 6, true},
        {l.doc->Node().FirstChild(), 7, true},
        {l.doc->Node(), 8, false},
        {r, 1, false},
        {r.ChildNodes().Item(2), 1, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(XMLNodeKindOf(cases[i].node), cases[i].kind) << i;
        EXPECT_EQ(XMLNodeIsTextual(cases[i].node), cases[i].textual) << i;
    }
    EXPECT_TRUE(XMLNodeIsCDATAOnly(r.ChildNodes().Item(1)));
    EXPECT_FALSE(XMLNodeIsCDATAOnly(e));
    EXPECT_EQ(XMLListCount(XMLNodeAttrList(r)), 1);
    // Comments take up an index like elements do. The root has four children, so 3 is the last
    // valid index, and 4 and -1 give a null node.
    EXPECT_EQ(XMLListItem(r.ChildNodes(), 3).NodeType(), ntComment);
    EXPECT_TRUE(XMLListItem(r.ChildNodes(), 4).isNull());
    EXPECT_TRUE(XMLListItem(r.ChildNodes(), -1).isNull());
}

TEST(XmlNodeAccess, ListLookups)
{
    Loaded l(u"<r><a active=\"0\">x</a><A>Y</A><b>y</b></r>"_s);
    const TALXMLNodeList list = l.root.ChildNodes();
    EXPECT_EQ(IndexOfNodeInList(list, u"A"), 0);
    // The first flag asks for the exact case and so passes over the lower-case a at 0. The second,
    // used in the next call, skips inactive nodes and reaches the same index because a has active
    // set to 0.
    EXPECT_EQ(IndexOfNodeInList(list, u"A", true), 1);
    EXPECT_EQ(IndexOfNodeInList(list, u"a", false, true), 1);
    EXPECT_EQ(IndexOfNodeInList(list, u"c"), -1);
    EXPECT_EQ(IndexOfNodeInList({}, u"a"), -1);
    EXPECT_EQ(FindNodeInList(list, u"b").Text(), u"y"_s);
    // Texts ignore case by default, so Y in the second node is found before the exact y in the
    // third.
    EXPECT_EQ(FindNodeByTextInList(list, u"y").NodeName(), u"A"_s);
    EXPECT_EQ(FindNodeByTextInList(list, u"y", true).NodeName(), u"b"_s);
    // An inactive node gives null; the search does not move on to the next active one.
    EXPECT_TRUE(ListItemAt(list, 0, true).isNull());
    EXPECT_EQ(XMLChildAt(l.root, 2).NodeName(), u"b"_s);
    EXPECT_EQ(XMLChildCount(l.root), 3);
    TALXMLNode child;
    EXPECT_TRUE(ElementChildAt(l.root, child, 1));
    // The child holds just a text, so it has no element at 0. The same variable is passed as
    // parent and as result.
    EXPECT_FALSE(ElementChildAt(child, child, 0));
    EXPECT_EQ(FindAttrByValue(l.root.FirstChild(), u"0").NodeName(), u"active"_s);
}

TEST(XmlNodeAccess, AttributeEditing)
{
    // Duplicate attributes do occur in documents built or read by the system.
    Loaded l(u"<a x=\"1\" y=\"0\" X=\"2\"/>"_s);
    ASSERT_TRUE(l.ok);
    // The result tells whether the value changed, not whether the node did: the last match already
    // holds 2, so the answer is false although the first x is removed. The attribute that stays
    // keeps its own spelling, X.
    EXPECT_FALSE(SetUniqueAttr(l.root, u"x", u"2"));
    EXPECT_EQ(l.save(), u"<a y=\"0\" X=\"2\"/>"_s);
    EXPECT_TRUE(SetUniqueAttr(l.root, u"x", u"3"));
    // An empty value still creates the attribute; it is not a way to delete one.
    EXPECT_TRUE(SetUniqueAttr(l.root, u"z", u""));
    EXPECT_EQ(l.save(), u"<a y=\"0\" X=\"3\" z=\"\"/>"_s);
    EXPECT_FALSE(SetUniqueAttr({}, u"x", u"1"));

    // Appending does not look for an existing name, which gives the pair of y attributes for the
    // next call to remove.
    l.root.AppendAttribute(u"y", u"1");
    EXPECT_EQ(DeleteAttrs(l.root, u"Y"), 2);
    EXPECT_EQ(DeleteAttrs({}, u"y"), 0);
    EXPECT_EQ(l.save(), u"<a X=\"3\" z=\"\"/>"_s);
}

TEST(XmlNodeAccess, DeletingNamedNodes)
{
    struct Case
    {
        int count;
        int deleted;
        const char16_t *left;
    };
    // A count of -1 removes all matches and 0 none. With 2, the first a and the A go, counted from
    // the front, and the last a stays.
    const Case cases[] = {
        {-1, 3, u"<r><b/></r>"},
        {0, 0, u"<r><a/><b/><A/><a/></r>"},
        {2, 2, u"<r><b/><a/></r>"},
    };
    for (const Case &c : cases) {
        Loaded l(u"<r><a/><b/><A/><a/></r>"_s);
        EXPECT_EQ(DeleteNamedChildren(l.root, u"a", c.count), c.deleted) << c.count;
        EXPECT_EQ(l.save(), QString::fromUtf16(c.left)) << c.count;
    }
}

TEST(XmlNodeAccess, NextMatchingSiblingRemovesByMode)
{
    struct Case
    {
        int mode;
        const char16_t *name;
        const char16_t *left;
        const char16_t *next;
    };
    // Mode 0 removes nothing, mode 1 the siblings passed over, mode 2 the start node as well. The
    // name * accepts the very next sibling. Without a match, mode 1 leaves the parent empty, so
    // the start node is gone too and must not be used as part of the tree afterwards.
    const Case cases[] = {
        {0, u"a", u"<r><a/><x/><a i=\"2\"/></r>", u"<a i=\"2\"/>"},
        {1, u"a", u"<r><a/><a i=\"2\"/></r>", u"<a i=\"2\"/>"},
        {2, u"a", u"<r><a i=\"2\"/></r>", u"<a i=\"2\"/>"},
        {0, u"*", u"<r><a/><x/><a i=\"2\"/></r>", u"<x/>"},
        {1, u"q", u"<r/>", u""},
    };
    for (const Case &c : cases) {
        Loaded l(u"<r><a/><x/><a i=\"2\"/></r>"_s);
        const TALXMLNode next =
            NextMatchingSibling(l.root.FirstChild(), QString::fromUtf16(c.name), c.mode);
        QString text;
        // A null result turns into the empty default, which is what the row without a match
        // expects.
        NodeXMLDef(next, {}, text);
        EXPECT_EQ(text, QString::fromUtf16(c.next)) << c.mode;
        EXPECT_EQ(l.save(), QString::fromUtf16(c.left)) << c.mode;
    }
}

TEST(XmlNodeAccess, SavingThroughTheTable)
{
    Loaded l(u"<r><a>č</a></r>"_s);
    QString text;
    XMLDocSaveTextEx(l.doc.get(), text, {});
    EXPECT_EQ(text, u"<r><a>č</a></r>"_s);
    // Indenting uses one space for each level and CR LF line ends on every platform.
    XMLDocSaveTextEx(l.doc.get(), text, xsoIndent);
    EXPECT_EQ(text, u"<r>\r\n <a>č</a>\r\n</r>"_s);
    // The document's own nice settings do not reach the plain writer.
    TALXMLDocumentQZ nice;
    ASSERT_TRUE(nice.LoadFromXML(u"<r><a>č</a></r>"));
    nice.AlXMLNodeQZFlags = alnfNiceFormat;
    XMLDocSaveTextEx(&nice, text, {});
    EXPECT_EQ(text, u"<r><a>č</a></r>"_s);
    // The letter č is U+010D, which is 269 in decimal. Inner only, applied to a whole document,
    // still includes the root element.
    XMLDocSaveTextEx(l.doc.get(), text, xsoEncodeEntAll | xsoInnerOnly);
    EXPECT_EQ(text, u"<r><a>&#269;</a></r>"_s);

    ScratchDir dir;
    const QString path = dir.filePath(u"s.xml"_s);
    ASSERT_TRUE(XMLDocSaveFileEx(l.doc.get(), path, xsoIndent));
    // The bytes are given in hex to fix the encoding in the file: C4 8D is č in UTF-8, with no
    // byte order mark before the root.
    EXPECT_EQ(readFile(path), "<r>\r\n <a>\xC4\x8D</a>\r\n</r>");
    EXPECT_TRUE(XMLDocIsActive(l.doc.get()));
    EXPECT_FALSE(XMLDocIsActive(nullptr));
}

TEST(XmlNodeAccess, LoadingRoots)
{
    ScratchDir dir;
    const QString good = dir.filePath(u"g.xml"_s);
    const QString bad = dir.filePath(u"b.xml"_s);
    writeFile(good,
              "<clients><client node=\"1\">a</client><client node=\"2\">b</client></clients>");
    writeFile(bad, "<clients>");

    // One document serves all the loads below, so each must work after a success as well as after
    // a failure.
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    TALXMLNode root;
    EXPECT_TRUE(LoadXMLFileRoot(doc.get(), good, root, u"CLIENTS"));
    EXPECT_EQ(root.ChildCount(), 2);
    EXPECT_FALSE(LoadXMLFileRoot(doc.get(), good, root, u"other"));
    // A root with the wrong name also clears the node from the load before, so no caller goes on
    // with old data.
    EXPECT_TRUE(root.isNull());
    EXPECT_FALSE(LoadXMLFileRoot(doc.get(), bad, root));
    EXPECT_FALSE(LoadXMLFileRoot(doc.get(), dir.filePath(u"none.xml"_s), root));
    EXPECT_FALSE(LoadXMLDocFile(nullptr, good));
    EXPECT_FALSE(LoadXMLTextRoot(doc.get(), u"<a>&</a>", root));
    EXPECT_FALSE(LoadXMLTextRoot(nullptr, u"<a/>", root));
}

TEST(XmlNodeAccess, InnerXMLReplacesOrAppends)
{
    Loaded l(u"<r a=\"1\"><old/></r>"_s);
    EXPECT_TRUE(SetNodeInnerXML(l.root, u"<a x=\"1\">t</a><b/>", false, false));
    // The new content replaces the child and also drops the attribute a="1" of r itself.
    EXPECT_EQ(l.save(), u"<r><a x=\"1\">t</a><b/></r>"_s);
    EXPECT_TRUE(SetNodeInnerXML(l.root, u"text <c/>", false, true));
    // The children set before are gone here as well, so a true last flag does not add to them.
    EXPECT_EQ(l.save(), u"<r>text <c/></r>"_s);
    TErr err;
    EXPECT_FALSE(SetNodeInnerXML(l.root, u"<unclosed>", false, true, &err));
    EXPECT_EQ(err.XLastError(), 601);
    // The old content survives a parse error, so it may be removed only once the new text has been
    // read.
    EXPECT_EQ(l.save(), u"<r>text <c/></r>"_s);
    EXPECT_FALSE(SetNodeInnerXML(l.root, u"<as text>", true, false));
    EXPECT_EQ(l.save(), u"<r>text <c/></r>"_s);
    EXPECT_FALSE(SetNodeInnerXML({}, u"x", true, true));
}

} // namespace
