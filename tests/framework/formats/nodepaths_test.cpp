/*
 * Checks the path language that finds, creates, sets and removes XML nodes. Lookups are compared
 * with the answers xmllint gives for matching XPath expressions; creating and setting are driven
 * by tables that pair a mode number with the document expected afterwards. Table rows that edit
 * load a fresh document, so they do not depend on each other. Separators and compatibility codes
 * are process-wide, so the tests that change them install a ScopedRestore first. The last tests
 * cover backtracking, removal of the starting node, and names that XML does not allow.
 */
#include "framework/formats/nodepaths.h"

#include "framework/formats/xmlnodeaccess.h"
#include "framework/formats/xmlwriter.h"
#include "framework/text/compatcodes.h"
#include "support/loadedxml.h"
#include "support/loggedcodes.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/xmllint.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Two items share id 5 but differ in kind and children, so that a filter, an ordinal and
// backtracking pick different nodes. The kinds b and B are there for the comparison that ignores
// case.
const QString kItems =
    uR"(<doc><items><item id="1" kind="a">abc</item><item id="5" kind="b"><sub>x</sub></item><item id="5" kind="c"><sub>y</sub><deep>z</deep></item><item id="7" kind="B">abc</item><other code="Q"/></items><last>L</last></doc>)"_s;

// Paths that have an XPath equivalent select what xmllint selects.
TEST(NodePaths, LookupsAgreeWithXPath)
{
    struct Case
    {
        // Pieces of a step are split by a bar: name, attribute filter, text, the @ mark, and an
        // ordinal counted from 1.
        const char16_t *path;
        // The [1] mirrors that a step takes the first match. XPath minds case, hence translate()
        // in the row for kind=b.
        const char16_t *xpath;
    };
    // The @ lets a step try its next match when the rest of the path fails. In item|id=5||@\deep
    // the first item with id 5 has no deep, so the second is taken and deep is found; without @
    // the search stays with the first and finds nothing. A star picks its node before filtering:
    // *|id=5 looks at the first child alone, whose id is 1, and fails.
    const Case cases[] = {
        {u"doc\\items\\item", u"/doc/items/item[1]"},
        {u"doc\\items\\item|id=5", u"/doc/items/item[@id='5'][1]"},
        {u"doc\\items\\item|id=\"5\"", u"/doc/items/item[@id='5'][1]"},
        {u"doc\\items\\item|id=5;kind=c", u"/doc/items/item[@id='5'][@kind='c']"},
        {u"doc\\items\\item|kind=b", u"/doc/items/item[translate(@kind,'B','b')='b'][1]"},
        {u"doc\\items\\item|id=9", u"/doc/items/item[@id='9']"},
        {u"doc\\items\\item|nokey=", u"/doc/items/item[not(@nokey)][1]"},
        {u"doc\\items\\item|item", u"/doc/items/item[1]"},
        {u"doc\\items\\item|other", u"/doc/items/item[self::other]"},
        {u"doc\\items\\item||abc", u"/doc/items/item[text()='abc'][1]"},
        {u"doc\\items\\item||abc||2", u"/doc/items/item[text()='abc'][2]"},
        {u"doc\\items\\item||||3", u"/doc/items/item[3]"},
        {u"doc\\items\\item||||0", u"/doc/items/item[1]"},
        {u"doc\\items\\ITEM|id=5|||2\\sub", u"/doc/items/item[@id='5'][2]/sub"},
        {u"doc\\items\\item|id=5||@\\deep", u"(/doc/items/item[@id='5']/deep)[1]"},
        {u"doc\\items\\item|id=5||@\\none", u"/doc/items/item[@id='5']/none"},
        {u"doc\\items\\item|id=5\\deep", u"/doc/items/item[@id='5'][1]/deep"},
        {u"doc\\items\\other\\..\\*-", u"/doc/items/*[last()]"},
        {u"doc\\last\\..\\*", u"/doc/*[1]"},
        {u"doc\\items\\*\\+", u"/doc/items/*[1]/following-sibling::*[1]"},
        {u"doc\\items\\other\\-", u"/doc/items/other/preceding-sibling::*[1]"},
        {u"doc\\items\\other\\^code", u"/doc/items/other/@code"},
        {u"doc\\items\\other\\^CODE", u"/doc/items/other/@code"},
        {u"doc\\items\\*|id=5", u"/doc/items/*[1][@id='5']"},
        {u"doc\\items\\*-|code=Q", u"/doc/items/*[last()][@code='Q']"},
        {u"doc\\\\items\\\\\\item", u"/doc/items/item[1]"},
        {u"doc\\.\\last", u"/doc/last"},
        {u"doc", u"/doc"},
        {u"DOC", u"/doc"},
        {u"*\\last", u"/doc/last"},
        {u"other\\last", u"/other"},
    };
    Loaded l(kItems);
    ASSERT_TRUE(l.ok);
    const QByteArray bytes = kItems.toUtf8();
    for (const Case &c : cases) {
        const QString path = QString::fromUtf16(c.path);
        // With true the first step has to match the starting node itself, which is why the paths
        // begin with doc.
        const TALXMLNode found = FindNodePath(l.root, path, true);
        // A failed lookup becomes empty bytes, to be compared with what xmllint prints for an
        // expression that selects nothing.
        const QByteArray ours = found ? XMLNodeToText(found).toUtf8() : QByteArray();
        EXPECT_EQ(ours, xmllintXPath(bytes, QString::fromUtf16(c.xpath))) << path.toStdString();
    }
}

TEST(NodePaths, RootMismatchCreatesNothing)
{
    Loaded l(kItems);
    // Creation is switched on, yet a first step that does not match the root stops the walk before
    // anything is added.
    EXPECT_TRUE(FindNodePath(l.root, u"other\\items", true, true).isNull());
    EXPECT_EQ(l.save(), kItems);
    EXPECT_TRUE(FindNodePath({}, u"doc").isNull());
    // The filter of a step that has to be made turns into attributes: new|k=1 is written as an
    // element with k="1".
    const TALXMLNode made = FindNodePath(l.root, u"doc\\new|k=1\\leaf", true, true);
    ASSERT_FALSE(made.isNull());
    EXPECT_TRUE(l.save().endsWith(u"<new k=\"1\"><leaf/></new></doc>"_s));
}

TEST(NodePaths, MadePathsFindTheirNode)
{
    Loaded l(
        u"<clients><client node=\"A 1\"/><client node=\"b&amp;c\"/><client node=\"N2\">x</client></clients>"_s);
    // The value n2 finds the node N2, so filter values are compared without regard to case.
    const TALXMLNode found =
        FindNodePath(l.root, MakeNodePath(u"clients", {}, {}, u"client", u"node", u"n2"), true);
    EXPECT_EQ(found.Text(), u"x"_s);
    // Without the flag the path starts among the children of the given node, so the root's name is
    // left out.
    EXPECT_EQ(FindNodePath(l.root, MakeNodePath(u"client", u"node", u"A 1")).NameIs(u"client"),
              true);
}

TEST(NodePaths, SeparatorsAreSettings)
{
    // The old values are copied into the lambda here, so this has to come before the assignments
    // below; otherwise the changed separators would be put back and leak into later tests.
    const ScopedRestore keep(
        [node = NodePathSeparator, param = NodePathParamSepar, attrib = NodePathParamAttribSepar] {
            NodePathSeparator = node;
            NodePathParamSepar = param;
            NodePathParamAttribSepar = attrib;
        });
    NodePathSeparator = u"/"_s;
    NodePathParamSepar = u"#"_s;
    NodePathParamAttribSepar = u","_s;
    Loaded l(kItems);
    // The comma now joins two conditions. Both must hold, which leads to the second item with id
    // 5, the one with a deep child.
    EXPECT_EQ(FindNodePath(l.root, u"doc/items/item#id=5,kind=c/deep", true).Text(), u"z"_s);
}

TEST(NodePaths, SingleSteps)
{
    // The names differ only in case and match the same step, so the active attribute and the
    // position decide which of the two is found.
    Loaded l(u"<r a=\"1\"><x active=\"0\">1</x><X>2</X></r>"_s);
    const TALXMLNode r = l.root;
    EXPECT_EQ(FindChildNode(r, u"x").Text(), u"1"_s);
    // The third argument skips nodes marked active="0", so the search passes the first x and
    // returns the second.
    EXPECT_EQ(FindChildNode(r, u"x", true).Text(), u"2"_s);
    EXPECT_EQ(FindChildNode(r, u"*-").Text(), u"2"_s);
    EXPECT_EQ(FindChildOrAttr(r, u"A").Text(), u"1"_s);
    EXPECT_EQ(FindAttrNode(r, u"a").NodeType(), ntAttribute);
    // The whole step is a name: no pieces are parsed.
    EXPECT_TRUE(FindChildNode(r, u"x|active=0").isNull());
    EXPECT_TRUE(FindChildNode({}, u"x", false, true).isNull());

    EXPECT_EQ(FindChildNode(r, u"y", false, true).NodeName(), u"y"_s);
    // An attribute cannot hold child elements, so even with creation on the result is null.
    EXPECT_EQ(FindChildNode(r.FindAttributeNode(u"a"), u"y", false, true).isNull(), true);
    Loaded empty(u"<r/>"_s);
    // A star has no name to give a new element, so record is used; the ^ step adds an attribute
    // with an empty value instead.
    EXPECT_EQ(FindChildNode(empty.root, u"*", false, true).NodeName(), u"record"_s);
    EXPECT_EQ(FindChildNode(empty.root, u"^n", false, true).NodeType(), ntAttribute);
    EXPECT_EQ(empty.save(), u"<r n=\"\"><record/></r>"_s);

    TALXMLNode target;
    EXPECT_TRUE(NavigateSpecialStep(r, target, u"."));
    EXPECT_TRUE(target == r);
    // The parent of the root element is the document node, not null.
    EXPECT_TRUE(NavigateSpecialStep(r, target, u".."));
    EXPECT_EQ(target.NodeType(), ntDocument);
    EXPECT_FALSE(NavigateSpecialStep(r, target, u"x"));

    EXPECT_TRUE(StepMatchesNode(r, u"R|a=1"));
    EXPECT_FALSE(StepMatchesNode(r, u"r|a=2"));
    EXPECT_TRUE(AttrFilterMatches(r, {}));
    EXPECT_TRUE(NodeMatchesFilter(r.FirstChild(), u"active=0", u"1"));
    // Both conditions must hold: the attribute matches as before, but the text is 1.
    EXPECT_FALSE(NodeMatchesFilter(r.FirstChild(), u"active=0", u"2"));
    EXPECT_EQ(FindNthChild(r, u"x", {}, {}, 2).Text(), u"2"_s);
    EXPECT_TRUE(FindNthChild(r, u"x", {}, {}, 3).isNull());
    EXPECT_EQ(FindMatchingSibling(r.FirstChild(), u"*", {}, u"2").Text(), u"2"_s);
}

TEST(NodePaths, CreatingPaths)
{
    struct Case
    {
        // Mode 0 reuses steps that exist, 1 adds the whole path anew, and 2 reuses the parents but
        // adds the last step anew. The numbers do not mean the same as in the setting functions
        // below.
        int mode;
        const char16_t *path;
        // The path is applied this many times, as one call could not tell reuse from adding.
        int calls;
        const char16_t *expected;
    };
    // Attributes can come from a filter or from a ^ step, and a name without a value gets an empty
    // one. Repeated separators count as one. The path .. adds nothing but still returns a node.
    const Case cases[] = {
        {0, u"a\\b", 2, u"<r><a><b/></a></r>"},
        {1, u"a\\b", 2, u"<r><a><b/></a><a><b/></a></r>"},
        {2, u"a\\b", 2, u"<r><a><b/><b/></a></r>"},
        {0, u"a|k=\"v\";m\\\\^at", 1, u"<r><a k=\"v\" m=\"\" at=\"\"/></r>"},
        {0, u"*\\*", 1, u"<r><noname><noname/></noname></r>"},
        {1, u"*|k=1", 2, u"<r><noname k=\"1\"/><noname k=\"1\"/></r>"},
        {0, u"..", 1, u"<r/>"},
    };
    for (const Case &c : cases) {
        Loaded l(u"<r/>"_s);
        TALXMLNode last;
        for (int i = 0; i < c.calls; ++i)
            last = CreateNodePath(l.root, QString::fromUtf16(c.path), c.mode);
        EXPECT_FALSE(last.isNull()) << c.mode;
        EXPECT_EQ(l.save(), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.path).toStdString();
    }
    Loaded l(u"<r/>"_s);
    // Inside a quoted value a doubled quote stands for one quote, so the attribute's value is a"b
    // and is escaped when saved.
    EXPECT_EQ(AddPathStep(l.root, u"e", u"x=\"a\"\"b\";y").NodeName(), u"e"_s);
    EXPECT_EQ(l.save(), u"<r><e x=\"a&quot;b\" y=\"\"/></r>"_s);
}

TEST(NodePaths, SettingTextByMode)
{
    struct Case
    {
        // Mode 0 sets a node that is found; 1 and 3 also add missing steps; 2 adds the whole path
        // anew; 4 adds just the last step anew; 5 adds a missing node but leaves the text of an
        // existing one alone; 6 removes the node and returns its next sibling.
        int mode;
        const char16_t *path;
        const char16_t *text;
        bool changed;
        const char16_t *result; // the returned node's XML
        const char16_t *expected;
    };
    const Case cases[] = {
        {0, u"a\\b", u"1", false, u"<b>1</b>", u"<r><a><b>1</b></a><z/></r>"},
        {0, u"a\\b", u"2", true, u"<b>2</b>", u"<r><a><b>2</b></a><z/></r>"},
        {0, u"a\\c", u"2", false, u"", u"<r><a><b>1</b></a><z/></r>"},
        {1, u"a\\c", u"2", true, u"<c>2</c>", u"<r><a><b>1</b><c>2</c></a><z/></r>"},
        {2, u"a\\b", u"2", true, u"<b>2</b>", u"<r><a><b>1</b></a><z/><a><b>2</b></a></r>"},
        {3, u"a\\b", u"1", false, u"<b>1</b>", u"<r><a><b>1</b></a><z/></r>"},
        {3, u"a\\c", u"2", true, u"<c>2</c>", u"<r><a><b>1</b><c>2</c></a><z/></r>"},
        {4, u"a\\b", u"2", true, u"<b>2</b>", u"<r><a><b>1</b><b>2</b></a><z/></r>"},
        {5, u"a\\b", u"2", false, u"<b>1</b>", u"<r><a><b>1</b></a><z/></r>"},
        {5, u"a\\c", u"2", true, u"<c>2</c>", u"<r><a><b>1</b><c>2</c></a><z/></r>"},
        {6, u"a", u"", true, u"<z/>", u"<r><z/></r>"},
        {6, u"q", u"", false, u"", u"<r><a><b>1</b></a><z/></r>"},
    };
    for (const Case &c : cases) {
        Loaded l(u"<r><a><b>1</b></a><z/></r>"_s);
        // Starting from the opposite of the expected value proves that the call sets the flag,
        // also when nothing changes.
        bool changed = !c.changed;
        const TALXMLNode node = SetNodeTextAtPath(l.root, QString::fromUtf16(c.path),
                                                  QString::fromUtf16(c.text), changed, c.mode);
        QString xml;
        // A null node gives the empty default, which matches the rows with an empty result.
        NodeXMLDef(node, {}, xml);
        EXPECT_EQ(changed, c.changed) << c.mode << QString::fromUtf16(c.path).toStdString();
        EXPECT_EQ(xml, QString::fromUtf16(c.result)) << c.mode;
        EXPECT_EQ(l.save(), QString::fromUtf16(c.expected)) << c.mode;
    }
    Loaded l(u"<r><a/></r>"_s);
    bool changed = false;
    // The last argument makes the first step stand for the starting node. As x is not r, nothing
    // is added although mode 1 may create.
    EXPECT_FALSE(SetNodeTextAtPath(l.root, u"x\\a", u"v", changed, 1, true));
    EXPECT_FALSE(changed);
    EXPECT_EQ(SetNodeTextAtPath(l.root, u"r\\a", u"v", changed, 1, true).Text(), u"v"_s);
    EXPECT_EQ(SetNodeTextAtPathMode(l.root, u"n", u"w", 1).Text(), u"w"_s);
    EXPECT_EQ(l.save(), u"<r><a>v</a><n>w</n></r>"_s);
}

TEST(NodePaths, SettingValuesAtOneStep)
{
    Loaded l(u"<r><v>5</v></r>"_s);
    bool changed = true;
    // The number 5 is compared with the stored text 5, so writing an equal value is no change.
    EXPECT_EQ(SetNodeValueAtStep(l.root, u"v", 5, changed, 1).Text(), u"5"_s);
    EXPECT_FALSE(changed);
    // Mode 0 does not create, so the missing w gives null; the next call adds it with mode 1.
    EXPECT_TRUE(SetNodeValueAtStep(l.root, u"w", 1.25, changed, 0).isNull());
    SetNodeValueAtStep(l.root, u"w", 1.25, changed, 1);
    EXPECT_TRUE(changed);
    // A node added for an empty value is a change too.
    EXPECT_FALSE(SetNodeValueAtStep(l.root, u"e", QString(), changed, 1).isNull());
    EXPECT_TRUE(changed);
    SetNodeValueAtStep(l.root, u"e", QString(), changed, 1);
    EXPECT_FALSE(changed);
    // Mode 2 adds a second v at the end even though one exists, and the first keeps its 5.
    SetNodeValueAtStep(l.root, u"v", u"6"_s, changed, 2);
    EXPECT_EQ(l.save(), u"<r><v>5</v><w>1.25</w><e/><v>6</v></r>"_s);
}

TEST(NodePaths, SettingFieldsOfXMLTexts)
{
    QString xml;
    // Mode 0 may not create, so an empty text stays empty and the call fails; mode 1 builds the
    // root from the name given last.
    EXPECT_FALSE(SetXMLTextField(xml, u"I008", u"v", false, 0, u"doc"));
    EXPECT_TRUE(xml.isEmpty());
    EXPECT_TRUE(SetXMLTextField(xml, u"I008", u"v", false, 1, u"Doc"));
    EXPECT_EQ(xml, u"<Doc><I008>v</I008></Doc>"_s);
    // An unchanged value leaves the text as it was written.
    xml = u"<doc>\n  <I008>v</I008>\n</doc>"_s;
    EXPECT_TRUE(SetXMLTextField(xml, u"i008", u"v", true, 1, u"doc"));
    EXPECT_EQ(xml, u"<doc>\n  <I008>v</I008>\n</doc>"_s);
    // A real change replaces the field's text and keeps the line breaks and indentation around it.
    EXPECT_TRUE(SetXMLTextField(xml, u"I008", u"w", true, 1, u"doc"));
    EXPECT_EQ(xml, u"<doc>\n  <I008>w</I008>\n</doc>"_s);
    QString bad = u"<doc>"_s;
    // Text that cannot be parsed is refused and handed back untouched, not replaced by a new
    // document.
    EXPECT_FALSE(SetXMLTextField(bad, u"a", u"1", false, 1, u"doc"));
    EXPECT_EQ(bad, u"<doc>"_s);

    QString out;
    EXPECT_TRUE(SetXMLTextFieldTo(u"<d/>", u"a", u"1", false, 1, u"d", out));
    EXPECT_EQ(out, u"<d><a>1</a></d>"_s);
    bool changed = false;
    xml.clear();
    EXPECT_TRUE(SetXMLTextFieldEx(xml, u"n", 3, changed, false, 1, u"d"));
    EXPECT_TRUE(changed);
    EXPECT_EQ(xml, u"<d><n>3</n></d>"_s);
    xml.clear();
    EXPECT_TRUE(SetXMLTextFieldEx(xml, u"n", QString(), changed, false, 1, u"d"));
    EXPECT_TRUE(changed);
    EXPECT_EQ(xml, u"<d><n/></d>"_s);

    // The codes outlive the test unless they are cleared, so the guard stands before the call that
    // sets them.
    const ScopedRestore clearCodes(ClearCompatibilityCodes);
    SetCompatibilityCodes(u"zf", 0);
    xml.clear();
    // With this code set the new root DOC is written in lower case, whereas Doc kept its case
    // above.
    EXPECT_TRUE(SetXMLTextField(xml, u"a", u"1", false, 1, u"DOC"));
    EXPECT_EQ(xml, u"<doc><a>1</a></doc>"_s);
}

// "@" with ".." climbing back: every (node, step) pair is tried once, so deep backtracking
// paths end at once with the answer a full search gives.
TEST(NodePaths, BacktrackingPathsEnd)
{
    TALXMLDocument doc;
    ASSERT_TRUE(doc.LoadFromXML(u"<r><item/><item/><item>c</item></r>"_s));
    const TALXMLNode root = doc.DocumentElement();
    const TALXMLNode third = root.LastChild();
    // Each round offers three items and climbs back to the root. A search without memory would try
    // 3 to the power of 21, over ten billion walks, before giving up on a missing last step.
    const QString climb = u"item|||@\\..\\"_s.repeated(21);
    struct Case
    {
        QString path;
        TALXMLNode expected;
    };
    // The rows with missing and x have no answer, so they end only when the candidates run out. A
    // path ending in a separator stops at the last real step, here the climb to the root.
    const Case cases[] = {
        {climb + u"missing"_s, {}},
        {climb + u"item||c"_s, third},
        {climb + u"item|||@\\.||c"_s, third},
        {climb, root},
        {u"item|||@\\.||c\\..\\"_s.repeated(20) + u"item||c"_s, third},
        {u"item|||@\\+\\"_s.repeated(42) + u"x"_s, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FindNodePath(root, c.path), c.expected) << c.path.toStdString();
    }
}

// Removing at a path refuses the node the caller started from and its ancestors: the
// caller's node stays alive and in place.
TEST(NodePaths, RemovalSparesTheStartingNode)
{
    TALXMLDocument doc;
    ASSERT_TRUE(doc.LoadFromXML(u"<r><a><b/><c/></a></r>"_s));
    const TALXMLNode a = doc.DocumentElement().FirstChild();
    const TALXMLNode b = a.FirstChild();
    // The first three paths lead to b itself, its parent and the root. As b is empty, the star in
    // the fourth finds no child to climb back from.
    for (const QString &path : {u"."_s, u".."_s, u"..\\.."_s, u"*\\.."_s}) {
        bool changed = true;
        EXPECT_TRUE(SetNodeTextAtPath(b, path, {}, changed, 6).isNull()) << path.toStdString();
        EXPECT_FALSE(changed);
    }
    EXPECT_EQ(doc.SaveToXML(), u"<r><a><b/><c/></a></r>"_s);
    bool changed = false;
    // From a the node b lies below the start, so it may go. The result is its next sibling c,
    // which is the last child both before and after the removal.
    EXPECT_EQ(SetNodeTextAtPath(a, u"b"_s, {}, changed, 6), a.LastChild());
    EXPECT_TRUE(changed);
    EXPECT_EQ(doc.SaveToXML(), u"<r><a><c/></a></r>"_s);
}

// A step or filter that is no XML name cannot become a node: the edit is refused with the node
// error and leaves nothing of the path behind, so the document still loads again.
TEST(NodePaths, StepsThatAreNoXMLNamesAreRefused)
{
    struct Case
    {
        QString path;
        int mode;
        // Decides how the path is read: as a whole step, item|id=5 is one name containing a bar,
        // which XML forbids; as a path it would be a name with a filter.
        bool wholeStep; // SetNodeValueAtStep, else SetNodeTextAtPath
    };
    // Some rows start with a valid step such as n, which would be left behind if names were
    // checked only as nodes are made. Others fail on a blank, a leading digit, or a ^ with no name
    // after it.
    const Case cases[] = {
        {u"item|id=5|||2"_s, 1, true}, {u"item|id=5"_s, 2, true},
        {u"a b"_s, 1, true},           {u"^"_s, 1, true},
        {u"n\\b c"_s, 1, false},       {u"n\\m|x y=1"_s, 2, false},
        {u"n|;k l"_s, 4, false},       {u"n\\^a b"_s, 1, false},
        {u"a\\n\\^"_s, 3, false},      {u"1n"_s, 5, false},
        {u"..\\..\\+"_s, 5, false},
    };
    const QString source = u"<r><a/></r>"_s;
    for (const Case &c : cases) {
        Loaded l(source);
        ASSERT_TRUE(l.ok);
        LoggedCodes log;
        bool changed = true;
        const TALXMLNode node = c.wholeStep
                                    ? SetNodeValueAtStep(l.root, c.path, u"x"_s, changed, c.mode)
                                    : SetNodeTextAtPath(l.root, c.path, u"x"_s, changed, c.mode);
        EXPECT_TRUE(node.isNull()) << c.path.toStdString();
        EXPECT_FALSE(changed) << c.path.toStdString();
        // Exactly one code has to be logged, so a refusal must not be reported again for further
        // steps.
        EXPECT_EQ(log.codes, QList<int32_t>{602}) << c.path.toStdString();
        EXPECT_EQ(l.save(), source) << c.path.toStdString();
    }
    QString xml = source;
    // The field name is taken as a single step too, so the bars make it invalid and the text stays
    // as it was.
    EXPECT_FALSE(SetXMLTextField(xml, u"item|id=5|||2", u"x", false, 1));
    EXPECT_EQ(xml, source);
    // The same steps read as a path are names with filters, and are written.
    Loaded l(source);
    bool changed = false;
    EXPECT_FALSE(SetNodeTextAtPath(l.root, u"item|id=5|||2"_s, u"x"_s, changed, 1).isNull());
    // The ordinal 2 does not make two nodes: one item is added, with the filter as its attribute.
    EXPECT_EQ(l.save(), u"<r><a/><item id=\"5\">x</item></r>"_s);
}

} // namespace
