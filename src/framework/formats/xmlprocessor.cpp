/*
 * Walks an XML tree depth first and hands its nodes, with a shared state object, to the virtual
 * DoProcessNode and then to OnNodeProc. Text and file input is loaded into a fresh document and
 * passes through processLoaded and ProcessXMLDoc to ProcessXMLNode, which picks the start nodes by
 * the mode for processOne. The state carries the path, the call counter and the namespace found so
 * far. A call of enterNode changes it and has to be matched by leaveNode, or path and namespace
 * scope run out of step.
 */
#include "framework/formats/xmlprocessor.h"

#include "framework/base/errorobject.h"
#include "framework/formats/nodepathtext.h"
#include "framework/formats/xmlnodeaccess.h"
#include "platform/rtlstrings.h"

#include <exception>
#include <vector>

using namespace Qt::StringLiterals;

// ---- TProcessXMLNode

TProcessXMLNode::TProcessXMLNode(TErr *aErrLink) : TProcessBaseSub(aErrLink)
{}

// The namespace restriction goes too, so a caller that reuses the state sets NameSpaceHref again
// after this call.
void TProcessXMLNode::Clear()
{
    TProcessBaseSub::Clear();
    SourceFileName.clear();
    ResetLevelPath();
    UserNode1 = {};
    NameSpaceHref.clear();
    fNameSpaceNode = {};
    fActNSPrefix.clear();
    UserFieldID.clear();
}

QString TProcessXMLNode::NodePathActual() const
{
    return GetCurrentLevelPath(NodePathSeparator, true);
}

// ---- TXMLProcessor

TXMLProcessor::TXMLProcessor(TErr *aErrLink)
    : TObjectErrLink(aErrLink), m_processNodeData(std::make_unique<TProcessXMLNode>(aErrLink))
{}

TXMLProcessor::~TXMLProcessor() = default;

void TXMLProcessor::DoProcessNode(const TALXMLNode &)
{}

namespace {

// The attribute that declares Href as a namespace ("xmlns" or "xmlns:prefix"), with the
// declared prefix; none otherwise.
TALXMLNode namespaceDeclaration(const TALXMLNode &Node, QStringView Href, QString &Prefix)
{
    for (TALXMLNode a = Node.AttributeNodes().First(); a; a = a.NextSibling()) {
        if (!AnsiSameText(a.Text(), Href))
            continue;
        const QString name = a.NodeName();
        const qsizetype colon = name.indexOf(u':');
        // For xmlns:a the part before the colon is compared and a becomes the prefix; a plain
        // xmlns gives an empty prefix. A name such as xmlnsa has no colon, is compared whole and
        // fails.
        if ((colon < 0 ? name : name.left(colon)) != u"xmlns")
            continue;
        Prefix = colon < 0 ? QString() : name.mid(colon + 1);
        return a;
    }
    return {};
}

} // namespace

bool TXMLProcessor::enterNode(const TALXMLNode &xNode, bool &Declares)
{
    TProcessXMLNode *data = m_processNodeData.get();
    Declares = false;
    // The search is on only while no declaration is in force, so a nested one inside the subtree
    // changes nothing. Declares marks the node that opened the scope for the matching leaveNode.
    if (!data->NameSpaceHref.isEmpty() && data->fNameSpaceNode.isNull()) {
        data->fNameSpaceNode = namespaceDeclaration(xNode, data->NameSpaceHref, data->fActNSPrefix);
        Declares = !data->fNameSpaceNode.isNull();
    }
    // The path grows before the handlers run, so they see the current node as its last step.
    data->AddLevelPath(xNode.NodeName());
    // The declaring node itself passes this test, and the counter leaves out nodes outside the
    // namespace.
    if (data->NameSpaceHref.isEmpty() || data->fNameSpaceNode) {
        data->SetProcessCallCounter(data->ProcessCallCounter() + 1);
        DoProcessNode(xNode);
        if (OnNodeProc)
            OnNodeProc(xNode, data);
    }
    // Without a handler hit the walk still descends in search of the namespace.
    return !data->ProcessingStopped() && XMLProcessorMode == xpoAllNodes &&
           xNode.NodeType() == ntElement;
}

// Undoes enterNode and is due even when that gave false, since the path has grown by then. Ending
// the scope here lets a later sibling declare the namespace anew.
void TXMLProcessor::leaveNode(bool Declares)
{
    TProcessXMLNode *data = m_processNodeData.get();
    data->DeleteLastLevelPath();
    if (Declares) {
        data->fNameSpaceNode = {};
        data->fActNSPrefix.clear();
    }
}

void TXMLProcessor::processOne(const TALXMLNode &xNode)
{
    if (xNode.isNull())
        return;
    // Depth first with a stack of the entered elements, so that any depth that loads is walked.
    // Each level keeps its next child, taken before the handler sees the child it follows.
    struct Level
    {
        TALXMLNode next;
        bool declares;
    };
    std::vector<Level> levels;
    bool declares = false;
    if (!enterNode(xNode, declares)) {
        leaveNode(declares);
        return;
    }
    // The first child is read after the handler has run, so children that the handler adds to the
    // node are walked too.
    levels.push_back({xNode.FirstChild(), declares});
    while (!levels.empty()) {
        if (!levels.back().next) {
            const bool declared = levels.back().declares;
            levels.pop_back();
            leaveNode(declared);
            continue;
        }
        const TALXMLNode child = levels.back().next;
        levels.back().next = child.NextSibling();
        if (enterNode(child, declares))
            levels.push_back({child.FirstChild(), declares});
        else
            leaveNode(declares);
    }
}

bool TXMLProcessor::ProcessXMLNode(const TALXMLNode &xNode)
{
    switch (XMLProcessorMode) {
    case xpoAllNodes:
        processOne(xNode);
        break;
    case xpoFirstLevelChildNodes:
        for (TALXMLNode child = xNode.FirstChild(); child;) {
            const TALXMLNode next = child.NextSibling();
            processOne(child);
            child = next;
        }
        break;
    case xpoSameLevelSibblings:
        for (TALXMLNode node = xNode; node;) {
            const TALXMLNode next = node.NextSibling();
            processOne(node);
            node = next;
        }
        break;
    }
    // The result comes from the shared state, so what a handler sets there decides it, not the
    // number of nodes walked.
    return m_processNodeData->ProcessingResultAndNotStopped();
}

bool TXMLProcessor::ProcessXMLDoc(TALXMLDocument *xDoc)
{
    TALXMLNode root;
    if (!GetDocRootNode(xDoc, root))
        return false;
    return ProcessXMLNode(root);
}

void TXMLProcessor::reportError(QStringView Detail)
{
    ReportErrorTo(cErrCodeXmlLoad, Detail, fErrLink, false);
}

bool TXMLProcessor::processLoaded(TALXMLDocument *Doc, bool Loaded,
                                  const std::function<bool()> &WriteBack)
{
    if (!Loaded) {
        reportError(Doc->LastError());
        return false;
    }
    // The write-back runs inside the try as well: an exception from a handler or from saving
    // becomes an error entry and a false result.
    try {
        if (!ProcessXMLDoc(Doc))
            return false;
        if (XMLProcessorOpts.testFlag(xpoWriteChanges) && !WriteBack())
            return false;
        return true;
    } catch (const std::exception &e) {
        reportError(QString::fromUtf8(e.what()));
    } catch (...) {
        reportError(u"unknown exception");
    }
    return false;
}

bool TXMLProcessor::ProcessXMLData(QString &XMLData)
{
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    const bool loaded = XMLDocLoadText(doc.get(), XMLData, XmlLoadOptions);
    // XMLData is source and target: the lambda holds it by reference and overwrites it only after
    // a successful walk.
    return processLoaded(doc.get(), loaded, [&] {
        XMLDocSaveTextEx(doc.get(), XMLData, XmlSaveOptions);
        return true;
    });
}

bool TXMLProcessor::ProcessXMLFile(const QString &XMLFileName)
{
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    const bool loaded = XMLDocLoadFile(doc.get(), XMLFileName, XmlLoadOptions);
    return processLoaded(doc.get(), loaded, [&] {
        if (XMLDocSaveFileEx(doc.get(), XMLFileName, XmlSaveOptions))
            return true;
        reportError(XMLFileName);
        return false;
    });
}
