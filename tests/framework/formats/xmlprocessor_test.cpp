/*
 * Runs a processor over small in-memory documents and files and checks which nodes its handler is
 * given, in what order and with which path and namespace prefix. A test sets the handler and
 * options, then starts a walk from a document, a node, a string or a file; the handler reads the
 * walk's state from the data object passed to it. Later tests cover stopping early, very deep
 * nesting, writing changes back and how failures reach the caller and the error object.
 */
#include "framework/formats/xmlprocessor.h"

#include "framework/base/errorobject.h"
#include "framework/formats/xmlnodeaccess.h"
#include "support/loadedxml.h"
#include "support/qtprinters.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// name:path pairs of the nodes the handler saw, in order.
struct Recorder
{
    QStringList seen;
    // The lambda keeps a pointer to this recorder, so the recorder must stay in place until the
    // walk is over.
    TOneNodeProc handler()
    {
        return [this](const TALXMLNode &node, TProcessXMLNode *data) {
            // The prefix comes last and may be empty, which leaves a closing colon: the root r is
            // recorded as "r:r\:".
            seen << node.NodeName() + u':' + data->NodePathActual() + u':' + data->ActNSPrefix();
        };
    }
};

TEST(XMLProcessor, WalksByMode)
{
    const QString xml = u"<r><a><g/></a><b/><c/></r>"_s;
    struct Case
    {
        TXMLProcessorMode mode;
        QStringList expected;
    } cases[] = {
        {xpoAllNodes,
         {u"r:r\\:"_s, u"a:r\\a\\:"_s, u"g:r\\a\\g\\:"_s, u"b:r\\b\\:"_s, u"c:r\\c\\:"_s}},
        {xpoFirstLevelChildNodes, {u"a:a\\:"_s, u"b:b\\:"_s, u"c:c\\:"_s}},
    };
    for (const Case &c : cases) {
        Loaded l(xml);
        TXMLProcessor proc(nullptr);
        Recorder rec;
        proc.OnNodeProc = rec.handler();
        // The mode also decides where paths begin: a walk of all nodes gives a as "r\a\", while
        // the first-level mode leaves the root out and gives "a\".
        proc.XMLProcessorMode = c.mode;
        EXPECT_TRUE(proc.ProcessXMLDoc(l.doc.get()));
        EXPECT_EQ(rec.seen, c.expected);
        EXPECT_EQ(proc.ProcessNodeData()->ProcessCallCounter(), c.expected.size());
    }

    Loaded l(xml);
    TXMLProcessor proc(nullptr);
    Recorder rec;
    proc.OnNodeProc = rec.handler();
    proc.XMLProcessorMode = xpoSameLevelSibblings;
    // Starting at b shows that the sibling mode goes forward from the given node: a, which stands
    // before it, is not visited.
    EXPECT_TRUE(proc.ProcessXMLNode(l.root.FirstChild().NextSibling()));
    EXPECT_EQ(rec.seen, (QStringList{u"b:b\\:"_s, u"c:c\\:"_s}));
}

TEST(XMLProcessor, NamespaceRestrictsTheWalkToTheDeclaringSubtree)
{
    Loaded l(uR"(<r><x/><p:a xmlns:p="urn:Test"><p:b/></p:a><y/><z xmlns="URN:test"/></r>)"_s);
    TXMLProcessor proc(nullptr);
    Recorder rec;
    proc.OnNodeProc = rec.handler();
    // The three spellings of the URI differ in case and still match. p:b declares nothing itself
    // but lies under p:a, so it is handed over, while x and y are skipped.
    proc.ProcessNodeData()->NameSpaceHref = u"urn:test"_s;
    EXPECT_TRUE(proc.ProcessXMLDoc(l.doc.get()));
    EXPECT_EQ(rec.seen,
              (QStringList{u"p:a:r\\p:a\\:p"_s, u"p:b:r\\p:a\\p:b\\:p"_s, u"z:r\\z\\:"_s}));
    EXPECT_TRUE(proc.ProcessNodeData()->ActNSPrefix().isEmpty());
}

TEST(XMLProcessor, StopEndsDescentButFinishesTheEnteredLevels)
{
    Loaded l(u"<r><a><g/></a><b><h/></b></r>"_s);
    TXMLProcessor proc(nullptr);
    QStringList seen;
    proc.OnNodeProc = [&](const TALXMLNode &node, TProcessXMLNode *data) {
        seen << node.NodeName();
        // After the stop at a, its child g is not entered. b is still handed over because its
        // level was already begun, but h below it is not.
        if (node.NodeName() == u"a")
            data->StopProcessingResultFalse();
    };
    EXPECT_FALSE(proc.ProcessXMLDoc(l.doc.get()));
    EXPECT_EQ(seen, (QStringList{u"r"_s, u"a"_s, u"b"_s}));
}

// A document of any depth that loads is walked, handed on and written back.
TEST(XMLProcessor, WalksDeepDocuments)
{
    constexpr int depth = 100000;
    QString xml;
    for (int i = 0; i < depth; ++i)
        xml += u"<a>"_s;
    xml += u"<v>old</v>"_s;
    for (int i = 0; i < depth; ++i)
        xml += u"</a>"_s;

    TXMLProcessor proc(nullptr);
    proc.XMLProcessorOpts = xpoWriteChanges;
    int elements = 0;
    qsizetype deepestPath = 0;
    proc.OnNodeProc = [&](const TALXMLNode &node, TProcessXMLNode *data) {
        if (node.NodeType() == ntElement)
            ++elements;
        if (node.NodeName() == u"v") {
            // The path is measured during the call, since it is empty again once the walk ends.
            deepestPath = data->NodePathActual().size();
            node.SetText(u"new");
        }
    };
    QString data = xml;
    EXPECT_TRUE(proc.ProcessXMLData(data));
    EXPECT_EQ(elements, depth + 1);
    // Each level adds a one-letter name and a backslash: 100001 levels give 200002 characters.
    EXPECT_EQ(deepestPath, 2 * (depth + 1));
    EXPECT_EQ(data, QString(xml).replace(u"old"_s, u"new"_s));
    EXPECT_TRUE(proc.ProcessNodeData()->NodePathActual().isEmpty());
}

TEST(XMLProcessor, WritesChangesBackAndReportsBadInput)
{
    TXMLProcessor proc(nullptr);
    proc.OnNodeProc = [](const TALXMLNode &node, TProcessXMLNode *) {
        if (node.NodeName() == u"v")
            node.SetText(u"new");
    };
    QString data = u"<r><v>old</v></r>"_s;
    EXPECT_TRUE(proc.ProcessXMLData(data));
    // The handler did change the node, but without xpoWriteChanges the caller's string stays as it
    // was and the call still succeeds.
    EXPECT_EQ(data, u"<r><v>old</v></r>");
    proc.XMLProcessorOpts = xpoWriteChanges;
    EXPECT_TRUE(proc.ProcessXMLData(data));
    EXPECT_EQ(data, u"<r><v>new</v></r>");

    TErr err;
    TXMLProcessor bad(&err);
    bad.XMLProcessorOpts = xpoWriteChanges;
    QString broken = u"<r><v>old</r>"_s;
    EXPECT_FALSE(bad.ProcessXMLData(broken));
    EXPECT_EQ(err.XLastError(), 601);
    EXPECT_EQ(broken, u"<r><v>old</r>");

    // A handler that raises: 601 with its message, nothing written.
    ScratchDir dir;
    const QString file = dir.filePath(u"a.xml"_s);
    writeFile(file, "<r><v>old</v></r>");
    // Cleared so that the next 601 can come from the handler's exception and not from the parse
    // failure above.
    err.ClearError();
    bad.OnNodeProc = [](const TALXMLNode &, TProcessXMLNode *) {
        throw std::runtime_error("handler failed");
    };
    EXPECT_FALSE(bad.ProcessXMLFile(file));
    EXPECT_EQ(err.XLastError(), 601);
    EXPECT_TRUE(err.XLastErrorExtraText().contains(u"handler failed"));
    EXPECT_EQ(readFile(file), "<r><v>old</v></r>");

    proc.ProcessNodeData()->Clear();
    // This processor still has xpoWriteChanges set from above, so the file itself is rewritten.
    EXPECT_TRUE(proc.ProcessXMLFile(file));
    EXPECT_EQ(readFile(file), "<r><v>new</v></r>");
    EXPECT_FALSE(proc.ProcessXMLFile(dir.filePath(u"missing.xml"_s)));
}

} // namespace
