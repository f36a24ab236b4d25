/*
 * Exercises reading, moving and removing XML nodes by step or path. A test parses a literal
 * document, calls the functions on its nodes, and compares the text put in an out parameter, the
 * node handed back, or the whole document saved again. The saved form matters because a null node
 * can follow a refusal as well as a success. In the move and removal tests later calls work on the
 * tree that earlier ones left, so their order counts.
 */
#include "framework/formats/nodepathaccess.h"

#include "framework/formats/nodepaths.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/text/stringlists.h"
#include "support/loadedxml.h"
#include "support/qtprinters.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The children differ in what a reader has to cope with: a trailing letter, a comma decimal
// between blanks, an empty element, mixed content, CDATA, and a name shared by an attribute and a
// child.
const QString kReaders = uR"(<r id="5" flag="ano" same="attr" big="9000000000">
  <n>12</n><bad>12a</bad><f> 1,5 </f><b>yes</b><e/>
  <nested><x>1</x>tail</nested>
  <same>child</same>
  <cd><![CDATA[<raw>]]></cd>
  <kid/>
</r>)"_s;

TEST(NodePathAccess, StepAndPathReadersGiveTheirDefaults)
{
    Loaded l(kReaders);
    ASSERT_TRUE(l.ok);
    const TALXMLNode r = l.root;
    QString out;
    EXPECT_EQ(NodeIntDef(r, u"n", -1), 12);
    // The text must be an integer as a whole: 12a is not cut down to 12 but gives the default.
    EXPECT_EQ(NodeIntDef(r, u"bad", -1), -1);
    EXPECT_EQ(NodeIntDef(r, u"nested", -1), -1);
    EXPECT_EQ(NodeIntDef(r, u"missing", -1), -1);
    EXPECT_EQ(NodeChildFloatDef(r, u"f", 0), 1.5L);

    // An element with child elements has no plain value, so the value reader falls back to the
    // default, while the text reader with true returns the inner markup and the XML reader adds
    // the element's own tags.
    NodeChildValueDef(r, u"nested", u"def", out);
    EXPECT_EQ(out, u"def"_s);
    NodeChildTextDef(r, u"nested", u"def", true, out);
    EXPECT_EQ(out, u"<x>1</x>tail"_s);
    NodeChildTextDef(r, u"n", u"def", false, out);
    EXPECT_EQ(out, u"12"_s);
    NodeChildXMLDef(r, u"nested", u"def", out);
    EXPECT_EQ(out, u"<nested><x>1</x>tail</nested>"_s);
    // An element that exists but is empty gives an empty string; the default is for a step that
    // yields no value.
    NodeChildValueDef(r, u"e", u"def", out);
    EXPECT_EQ(out, u""_s);
    NodeChildValueDef(r, u"cd", u"def", out);
    EXPECT_EQ(out, u"<raw>"_s);

    // A child wins over an attribute of the same name. The attribute is the fallback, and ID finds
    // id because case is ignored.
    NodeChildOrAttrDef(r, u"same", u"def", out);
    EXPECT_EQ(out, u"child"_s);
    NodeChildOrAttrDef(r, u"ID", u"def", out);
    EXPECT_EQ(out, u"5"_s);
    NodeChildOrAttrValueDef(r, u"nested", u"def", out);
    EXPECT_EQ(out, u"<x>1</x>tail"_s);
    EXPECT_EQ(NodeChildOrAttrIntDef(r, u"id", 0), 5);
    EXPECT_TRUE(NodeChildOrAttrBoolDef(r, u"flag", false));
    EXPECT_TRUE(NodeHasAttrStep(r, u"id"));
    EXPECT_FALSE(NodeHasAttrStep(r, u"none"));

    // The preset text shows that a missing child leaves the out parameter alone, while an empty
    // one overwrites it.
    out = u"kept"_s;
    EXPECT_FALSE(NodeChildTextIfFound(r, u"missing", out));
    EXPECT_EQ(out, u"kept"_s);
    EXPECT_TRUE(NodeChildTextIfFound(r, u"e", out));
    EXPECT_EQ(out, u""_s);

    NodePathTextDef(r, u"nested\\x", u"def", out);
    EXPECT_EQ(out, u"1"_s);
    EXPECT_EQ(NodePathIntDef(r, u"nested\\x", 0), 1);
    EXPECT_TRUE(NodePathBoolDef(r, u"b", false));
    NodePathAttrDef(r, u".", u"flag", u"def", out);
    EXPECT_EQ(out, u"ano"_s);
}

TEST(NodePathAccess, MoveValueToAttr)
{
    // Both names occur twice: the first value is kept and the duplicates go too, which is why
    // neither old nor v is left as an element or attribute beside the new ones.
    Loaded m(u"<a old=\"1\" old=\"2\"><v>9</v><v>8</v><k/></a>"_s);
    EXPECT_EQ(MoveValueToAttr(m.root, u"old", u"new").Text(), u"1"_s);
    EXPECT_EQ(MoveValueToAttr(m.root, u"v").Text(), u"9"_s);
    EXPECT_EQ(m.save(), u"<a new=\"1\" v=\"9\"><k/></a>"_s);
    // Onto itself: nothing is lost.
    EXPECT_EQ(MoveValueToAttr(m.root, u"new", u"NEW").Text(), u"1"_s);
}

TEST(NodePathAccess, RemovingAndMovingNodes)
{
    Loaded l(u"<r><a/><b><c/></b><d/></r>"_s);
    const TALXMLNode b = FindChildNode(l.root, u"b");
    EXPECT_EQ(RemoveNodeAtPath(l.root, u"b\\c").isNull(), true);
    // The document node itself is refused: the calls after this one still find the tree in place.
    EXPECT_TRUE(RemoveNodeAndNext(l.doc->Node()).isNull());
    EXPECT_EQ(RemoveNodeAndNext(l.root.FirstChild()).NodeName(), u"b"_s);
    EXPECT_EQ(l.save(), u"<r><b/><d/></r>"_s);

    const TALXMLNode d = FindChildNode(l.root, u"d");
    // The result is the node that followed the moved one at its old place, null here because d was
    // the last child of r.
    EXPECT_TRUE(MoveNodeTo(d, b, false, 0).isNull());
    EXPECT_EQ(l.save(), u"<r><b><d/></b></r>"_s);
    const TALXMLNode e = AddChildWithValue(l.root, u"d", 42);
    EXPECT_EQ(e.Text(), u"42"_s);
    // Replacing the child of the same name, inserted at an index.
    b.AddChild(u"f");
    // The index counts after the old d is gone: b holds d and f, removal leaves f at 0, and the
    // new d lands at 1, behind it.
    EXPECT_TRUE(MoveNodeTo(e, b, true, 1).isNull());
    EXPECT_EQ(l.save(), u"<r><b><f/><d>42</d></b></r>"_s);
    EXPECT_TRUE(MoveNodeTo(e, b, false, 0).isNull());
    EXPECT_EQ(l.save(), u"<r><b><d>42</d><f/></b></r>"_s);

    // Across documents the node is copied and taken away from its source.
    Loaded other(u"<o><p>1</p><q/></o>"_s);
    // Index -1 appends, so p ends up after b, and the returned q belongs to the source document.
    EXPECT_EQ(MoveNodeTo(other.root.FirstChild(), l.root, false, -1).NodeName(), u"q"_s);
    EXPECT_EQ(other.save(), u"<o><q/></o>"_s);
    EXPECT_EQ(l.save(), u"<r><b><d>42</d><f/></b><p>1</p></r>"_s);
    // A node is never moved under itself.
    EXPECT_TRUE(MoveNodeTo(l.root, b, false, -1).isNull());
    EXPECT_EQ(l.save(), u"<r><b><d>42</d><f/></b><p>1</p></r>"_s);

    EXPECT_TRUE(XMLNodeFree(FindChildNode(l.root, u"p"), true));
    EXPECT_FALSE(XMLNodeFree({}, false));
    EXPECT_EQ(l.save(), u"<r><b><d>42</d><f/></b></r>"_s);
}

TEST(NodePathAccess, KeyedChildren)
{
    Loaded l(
        u"<r><items><i><k>a</k><v>1</v></i><x/><i><v>2</v></i><i><k>a</k><v><w/></v></i></items></r>"_s);
    TStringListObj list;
    // The path starts with the root's own name. The i without a k is skipped, but the repeated key
    // a is kept, giving two entries.
    XMLKeyedChildrenToList(l.root, u"r\\items", u"i", u"k", &list, u"v");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetName(0), u"a"_s);
    EXPECT_EQ(list.GetValueFromIndex(0), u"1"_s);
    EXPECT_EQ(list.GetValueFromIndex(1), u"<w/>"_s);
    XMLKeyedChildrenToList(l.root, u"r\\items", u"*", u"k", &list, u"v");
    EXPECT_EQ(list.Count(), 2);
    // A path that finds nothing still empties the list, so entries of the previous call do not
    // linger.
    XMLKeyedChildrenToList(l.root, u"other", u"i", u"k", &list, u"v");
    EXPECT_EQ(list.Count(), 0);
}

TEST(NodePathAccess, KeyedChildrenFromAFile)
{
    ScratchDir dir;
    const QString good = dir.filePath(u"g.xml"_s);
    const QString bad = dir.filePath(u"b.xml"_s);
    writeFile(good,
              "<clients><client node=\"1\">a</client><client node=\"2\">b</client></clients>");
    writeFile(bad, "<clients>");

    TStringListObj list;
    list.AddValue(u"stale"_s, u"x"_s);
    // The ^ takes the key from an attribute. Without a value step the entry's value is the XML of
    // the whole element.
    EXPECT_EQ(XMLFileKeyedChildrenToList(good, u"clients", u"client", u"^node", &list), 0);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetName(1), u"2"_s);
    EXPECT_EQ(list.GetValueFromIndex(1), u"<client node=\"2\">b</client>"_s);
    // The file has no closing tag and cannot be parsed; the list is cleared all the same.
    XMLFileKeyedChildrenToList(bad, u"clients", u"client", u"^node", &list);
    EXPECT_EQ(list.Count(), 0);
}

// The node the caller holds, or one of its ancestors, is not removed.
TEST(NodePathAccess, RemovalSparesTheStartingNode)
{
    TALXMLDocument doc;
    ASSERT_TRUE(doc.LoadFromXML(u"<r><a><b/></a></r>"_s));
    const TALXMLNode a = doc.DocumentElement().FirstChild();
    EXPECT_TRUE(RemoveNodeAtPath(a, u"."_s).isNull());
    EXPECT_TRUE(RemoveNodeAtPath(a, u".."_s).isNull());
    // Null here means that b had no next sibling, so only the saved text tells this removal from
    // the two refusals above.
    EXPECT_TRUE(RemoveNodeAtPath(a, u"b"_s).isNull());
    EXPECT_EQ(doc.SaveToXML(), u"<r><a/></r>"_s);
}

} // namespace
