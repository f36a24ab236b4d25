/*
 * Checks the routines that maintain the XML describing the clients and their screens: merging and
 * deleting screen files, finding a client by node, setting a single field and stamping a document.
 * The file-based tests work on a fresh copy of the fixtures, so a run can rewrite files without
 * changing the originals. The remaining tests keep their XML in memory. Documents are mostly
 * compared in canonical form, while tests that expect no change compare the whole file tree.
 */
#include "framework/base/errorobject.h"
#include "framework/formats/xmldocument.h"
#include "framework/formats/xmlfileops.h"
#include "framework/text/compatcodes.h"
#include "kelvo/server/clientscreenxml.h"
#include "support/filetree.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"
#include "support/xmllint.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Gives each test its own scratch copy of the fixture tree. The path in clients is built only
// after the copy, and err collects what the routines under test report.
class ClientScreenXmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        copyTree(testFixtureDir(u"kelvo/server/data/clientxml"_s), work.path());
        clients = work.filePath(u"clients/clients.xml"_s);
    }
    // Canonical XML evens out attribute order and the way empty elements are written, so a
    // comparison sees only differences in content.
    QByteArray canonical() { return xmllintC14N(readFile(clients)); }

    ScratchDir work;
    QString clients;
    TErr err;
};

TEST_F(ClientScreenXmlTest, AddsReplacesAndDeletesInEveryClient)
{
    // A screen file whose name holds "|", ";" and "=" matches its screen exactly.
    QFile::rename(work.filePath(u"add/a_b_c_d.xml"_s), work.filePath(u"add/a|b;c=d.xml"_s));
    ASSERT_TRUE(ProcessClientXMLFiles(&err, work.filePath(u"clients"_s), work.filePath(u"add"_s),
                                      work.filePath(u"del"_s)))
        << err.EStr().toStdString();
    // Both clients must end up with the same single screen, whose filename attribute holds the
    // special characters unchanged.
    const QByteArray expected = xmllintC14N(
        "<kelvo><clients><client node=\"PNA_1\"><screens>"
        "<screen type=\"main\" filename=\"a|b;c=d.xml\"><kelvoscreen><scrparams><xmltype>main"
        "</xmltype></scrparams><button id=\"1\"/></kelvoscreen></screen>"
        "</screens></client><client node=\"PNA_2\"><screens>"
        "<screen type=\"main\" filename=\"a|b;c=d.xml\"><kelvoscreen><scrparams><xmltype>main"
        "</xmltype></scrparams><button id=\"1\"/></kelvoscreen></screen>"
        "</screens></client></clients></kelvo>");
    // a.xml is deleted; new.xml is added and deleted again (the same file in both folders).
    EXPECT_EQ(canonical(), expected);
}

TEST_F(ClientScreenXmlTest, WithoutWorkTheFilesAreNotRewritten)
{
    // The tree is taken before the call and compared after it. With neither an add nor a delete
    // folder given, the call must succeed and leave everything as it was.
    const FileTree before = treeOf(work.path());
    EXPECT_TRUE(ProcessClientXMLFiles(&err, work.filePath(u"clients"_s), {}, {}));
    EXPECT_EQ(treeOf(work.path()), before);
}

TEST_F(ClientScreenXmlTest, AClientWithoutScreensFailsAndKeepsTheFile)
{
    // This client has no screens element to receive the added files, which is the failure wanted
    // here.
    writeFile(clients, "<clients><client node=\"x\"/></clients>");
    const FileTree before = treeOf(work.path());
    EXPECT_FALSE(
        ProcessClientXMLFiles(&err, work.filePath(u"clients"_s), work.filePath(u"add"_s), {}));
    EXPECT_EQ(err.XLastError(), 601);
    EXPECT_TRUE(err.EStr().contains(u"RCC:"_s));
    // The failure must come before anything is written, so the tree still equals the one taken
    // after the broken file was put in place.
    EXPECT_EQ(treeOf(work.path()), before);
}

TEST(FindClientXMLNode, FindsByNodeFromEveryStart)
{
    TALXMLDocument doc;
    ASSERT_TRUE(doc.LoadFromXML(
        u"<kelvo><clients><client node=\"A\"/><other/><client node=\"B\"/></clients></kelvo>"));
    const TALXMLNode root = doc.DocumentElement();
    EXPECT_EQ(FindClientXMLNode(root, u"B").Attribute(u"node"), u"B"_s);
    // An empty name matches the first client found.
    EXPECT_EQ(FindClientXMLNode(root, u"").Attribute(u"node"), u"A"_s);
    const TALXMLNode a = FindClientXMLNode(root, u"A");
    // The search may also begin at a client: from A it goes on to the later sibling B, passing the
    // other element between them.
    EXPECT_EQ(FindClientXMLNode(a, u"B").Attribute(u"node"), u"B"_s);
    EXPECT_TRUE(FindClientXMLNode(root, u"C").isNull());
    // The start is the element between A and B. A lies before it, and the search does not turn
    // back.
    EXPECT_TRUE(FindClientXMLNode(root.FirstChild().FirstChild().NextSibling(), u"A").isNull());
}

TEST(ClientsXMLField, SetsTheNodeAndCreatesTheDocument)
{
    const ScopedRestore clearCodes{ClearCompatibilityCodes};
    struct Case
    {
        QString codes, before, path, value, expected;
    };
    // Without a document a new one is made with the root doc, while an existing root such as kelvo
    // is kept. The value is escaped when written, so a<b is stored as a&lt;b.
    const Case cases[] = {
        {{}, {}, u"MainScreen"_s, u"a<b"_s, u"<doc><MainScreen>a&lt;b</MainScreen></doc>"_s},
        {{}, u"<kelvo><x>1</x></kelvo>"_s, u"x"_s, u"2"_s, u"<kelvo><x>2</x></kelvo>"_s},
        // An empty value still makes the document and its node.
        {{}, {}, u"screens"_s, {}, u"<doc><screens/></doc>"_s},
        {{}, u"<kelvo/>"_s, u"screens"_s, {}, u"<kelvo><screens/></kelvo>"_s},
        // The compatibility code writes the path lower-cased.
        {u"1f"_s, u"<doc><mainscreen>u</mainscreen></doc>"_s, u"MainScreen"_s, u"v"_s,
         u"<doc><mainscreen>v</mainscreen></doc>"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Every round sets its codes, empty ones included, so 1f applies to its own row only.
        SetCompatibilityCodes(c.codes, 0);
        QString xml = c.before;
        EXPECT_TRUE(SetClientsXMLField(xml, c.path, c.value));
        EXPECT_EQ(xmllintC14N(xml.toUtf8()), xmllintC14N(c.expected.toUtf8())) << xml.toStdString();
    }
    // Text that cannot be parsed is refused, and the caller's string must come back exactly as it
    // was given.
    QString broken = u"<doc>"_s;
    EXPECT_FALSE(SetClientsXMLField(broken, u"x", u"1"));
    EXPECT_EQ(broken, u"<doc>"_s);
}

TEST(ClientsXMLStamp, ValueAndTimeWithoutChecksum)
{
    TALXMLDocument doc;
    ASSERT_TRUE(doc.LoadFromXML(u"<clients><client node=\"A\"/></clients>"));
    EXPECT_TRUE(StampClientsXMLDoc(&doc, u"7.1", 45000.5));
    const TALXMLNode root = doc.DocumentElement();
    // The stamp goes onto the root element as attributes: the value given, a date and time, and no
    // crc.
    EXPECT_EQ(root.Attribute(XMLStampValueAttrName), u"7.1"_s);
    EXPECT_FALSE(root.Attribute(u"datetime").isEmpty());
    EXPECT_FALSE(root.HasAttribute(u"crc"));
    // The declaration the stamp repairs names windows-1250.
    EXPECT_TRUE(doc.XML().contains(u"windows-1250"_s, Qt::CaseInsensitive))
        << doc.XML().toStdString();
}

} // namespace
