// The XML processor on documents of any depth. Input: one control byte, then the bytes of a
// document. The control byte picks the mode and the node at which the handler asks to stop.
// The handler must see exactly the nodes the mode names, in document order; after a stop no
// walk goes deeper, and only the following siblings on the levels entered are still handed on.
#include "fuzzsupport.h"

#include "framework/formats/xmldocument.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/formats/xmlprocessor.h"

#include <vector>

namespace {

using Nodes = std::vector<TALXMLNode>;

void appendSiblingsAfter(const TALXMLNode &node, Nodes &out)
{
    for (TALXMLNode n = node.NextSibling(); n; n = n.NextSibling())
        out.push_back(n);
}

// The start node and its subtree in document order, without recursion; with a stop at index
// stopAt, the walk's sure rest: the following siblings of the stopping node and its ancestors
// below the start.
Nodes expectedAllNodes(const TALXMLNode &start, int stopAt)
{
    Nodes out;
    std::vector<TALXMLNode> pending{start};
    while (!pending.empty()) {
        const TALXMLNode node = pending.back();
        pending.pop_back();
        out.push_back(node);
        if (int(out.size()) - 1 == stopAt) {
            for (TALXMLNode n = node; n && !(n == start); n = n.ParentNode())
                appendSiblingsAfter(n, out);
            return out;
        }
        if (node.NodeType() != ntElement)
            continue;
        Nodes children;
        for (TALXMLNode c = node.FirstChild(); c; c = c.NextSibling())
            children.push_back(c);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return out;
}

Nodes expected(TXMLProcessorMode mode, const TALXMLNode &root, int stopAt)
{
    Nodes out;
    switch (mode) {
    case xpoAllNodes:
        return expectedAllNodes(root, stopAt);
    case xpoFirstLevelChildNodes:
        for (TALXMLNode c = root.FirstChild(); c; c = c.NextSibling())
            out.push_back(c);
        return out;
    case xpoSameLevelSibblings:
        out.push_back(root);
        appendSiblingsAfter(root, out);
        return out;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const auto mode = TXMLProcessorMode(data[0] % 3);
    const int stopAt = mode == xpoAllNodes ? int(data[0] / 3) - 1 : -1;
    TALXMLDocument doc;
    if (!doc.LoadFromBytes(fuzz::bytesOf(data + 1, size - 1)))
        return 0;
    TALXMLNode root;
    if (!GetDocRootNode(&doc, root))
        return 0;

    TXMLProcessor proc(nullptr);
    proc.XMLProcessorMode = mode;
    Nodes seen;
    proc.OnNodeProc = [&](const TALXMLNode &node, TProcessXMLNode *state) {
        seen.push_back(node);
        if (int(seen.size()) - 1 == stopAt)
            state->StopProcessingResultFalse();
    };
    const bool result = proc.ProcessXMLNode(root);
    const Nodes want = expected(mode, root, stopAt);
    fuzz::require(seen.size() == want.size(), "the handler sees as many nodes as the mode names");
    for (size_t i = 0; i < seen.size(); ++i)
        fuzz::require(seen[i] == want[i], "the handler sees the nodes in document order");
    fuzz::require(proc.ProcessNodeData()->ProcessCallCounter() == int(seen.size()),
                  "every node handed on is counted");
    fuzz::require(proc.ProcessNodeData()->NodePathActual().isEmpty(),
                  "the level path is empty after the walk");
    fuzz::require(result == (stopAt < 0 || int(seen.size()) <= stopAt),
                  "the result is false after a stop");
    return 0;
}
