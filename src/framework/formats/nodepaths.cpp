/*
 * Finds, creates and edits XML nodes by textual paths. Each step of a path is first tried as a
 * navigation step and otherwise matched against the children by name, attribute filter and text;
 * walkPath does this for whole paths and goes back to "@" steps when the rest fails. Where a
 * missing path may be created, CreateNodePath repeats the search step by step and adds what is
 * absent through AddPathStep. The setters for a node's text build on both, and the XML text
 * functions load a string, set one value and write the string back when something changed. All
 * splitting reads the process-wide separators, so a path must use those in force when it is read.
 */
#include "framework/formats/nodepaths.h"

#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/compatcodes.h"
#include "framework/text/formatbase.h"
#include "framework/text/nodenames.h"
#include "framework/text/textconcat.h"
#include "framework/text/textpadding.h"
#include "framework/text/textquoting.h"
#include "platform/rtlstrings.h"

#include <unordered_set>
#include <vector>

using namespace Qt::StringLiterals;

QString NodePathParamAttribSepar = u";"_s;
QString XMLOptions;

namespace {

QList<QStringView> splitSteps(QStringView path)
{
    // With no separator set, the whole path counts as one step. The returned views point into the
    // caller's text, which must outlive them.
    if (NodePathSeparator.isEmpty())
        return {path};
    return path.split(NodePathSeparator);
}

bool hasPieces(QStringView step)
{
    // Lets parseSteps leave a plain name alone instead of cutting out four more pieces for it.
    return !NodePathParamSepar.isEmpty() && step.contains(NodePathParamSepar);
}

// The name of a filter item and its value (up to a second "="), unquoted.
void splitFilterItem(QStringView item, QStringView &name, QString &value)
{
    // The item must contain "=": otherwise eq is -1 and the cuts below are out of range. Both
    // callers test for it first. For id="7"=x the name is id and the value is 7.
    const qsizetype eq = item.indexOf(u'=');
    name = item.first(eq);
    QStringView rest = item.sliced(eq + 1);
    const qsizetype second = rest.indexOf(u'=');
    if (second >= 0)
        rest = rest.first(second);
    value = Unquote(rest, u"\"");
}

QList<QStringView> filterItems(QStringView filter)
{
    if (NodePathParamAttribSepar.isEmpty())
        return {filter};
    // Empty parts are dropped so that a doubled or trailing separator does not yield an empty
    // item, which would be compared as a bare node name.
    return filter.split(NodePathParamAttribSepar, Qt::SkipEmptyParts);
}

// The node's text (empty unless it is textual) equals the text.
bool textIs(const TALXMLNode &node, QStringView text)
{
    return XMLNodeIsTextual(node) ? node.TextEquals(text) : text.isEmpty();
}

bool nameMatches(const TALXMLNode &node, QStringView name)
{
    // The wildcard stands for elements alone, so text and comment nodes do not satisfy it.
    if (name == u"*")
        return node.NodeType() == ntElement;
    return NodeNameIs(node, name);
}

// The path relative to the node when it begins with the node's own step; False when that
// step does not describe the node.
bool relativePath(const TALXMLNode &node, QStringView path, bool pathStartsWithNodeName,
                  QStringView &rest, bool &isNode)
{
    // For a node named a, the path "a\b\c" leaves "b\c" in rest, while the path "a" alone sets
    // isNode.
    rest = path;
    isNode = false;
    if (!pathStartsWithNodeName)
        return true;
    const qsizetype sep = NodePathSeparator.isEmpty() ? -1 : path.indexOf(NodePathSeparator);
    const QStringView first = sep < 0 ? path : path.first(sep);
    const bool passes = StepMatchesNode(node, first);
    // A bare "*" is let through even for a node that is not an element, such as a document.
    if (!passes && first != u"*")
        return false;
    if (passes && SameNodeName(path, first)) {
        isNode = true;
        return true;
    }
    // When "*" was the whole path, rest is empty here, and walking an empty path gives back the
    // starting node.
    rest = sep < 0 ? QStringView() : path.sliced(sep + NodePathSeparator.size());
    return true;
}

// One step of a path with its pieces read once.
struct PathStep
{
    QString name;
    QString filter;
    QString text;
    // Stays false for a step that is a name alone, which lets the walk skip the filter test after
    // a navigation step.
    bool pieces = false;
    bool each = false; // "@": the rest under every matching node in turn
    // Which match to take. Together with "@" it is the match to start from: "item|||@|2" tries the
    // second item first and then the ones after it.
    int n = 1;
};

std::vector<PathStep> parseSteps(QStringView path)
{
    std::vector<PathStep> steps;
    for (const QStringView step : splitSteps(path)) {
        PathStep s;
        s.name = NodePathPiece1(step);
        // An empty name, as from a doubled or trailing separator, keeps an entry with default
        // values that the walk passes over.
        if (!s.name.isEmpty() && hasPieces(step)) {
            s.pieces = true;
            s.filter = NodePathPiece2(step);
            s.text = NodePathPiece3(step);
            s.each = NodePathPiece4(step) == u"@";
            s.n = NodePathPiece5Int(step);
        }
        steps.push_back(std::move(s));
    }
    return steps;
}

// A node (or attribute) at a step of the walk.
struct WalkState
{
    // Both handles take part in the comparison because a TALXMLNode can stand for a node or for an
    // attribute.
    const void *node;
    const void *attr;
    size_t step;
    bool operator==(const WalkState &) const = default;
};

struct WalkStateHash
{
    size_t operator()(const WalkState &s) const
    {
        // The shift keeps equal node and attribute hashes from cancelling out in the XOR, and the
        // multiplication spreads the small step numbers over the whole word.
        return std::hash<const void *>()(s.node) ^ (std::hash<const void *>()(s.attr) << 1) ^
               (s.step * 0x9E3779B97F4A7C15ULL);
    }
};

// Depth first, without recursion: an "@" step tries the rest of the path under each matching
// sibling in turn and the first success ends the search. The walk from a node at a step always
// ends alike, so a (node, step) pair met again has failed before and is not tried again; that
// keeps "@" with ".." from exploring the same nodes over and over.
TALXMLNode walkPath(const TALXMLNode &node, QStringView path)
{
    const std::vector<PathStep> steps = parseSteps(path);
    std::unordered_set<WalkState, WalkStateHash> tried;
    struct Branch
    {
        size_t step; // the "@" step
        TALXMLNode candidate;
    };
    // A stack of the "@" steps passed so far, the innermost last. With the path "a|||@\b" and two
    // a children of which only the second has a b, the first a is pushed, b fails under it, the
    // candidate moves on to the second a, and the walk resumes at step 1 and finds b.
    std::vector<Branch> branches;
    TALXMLNode current = node;
    size_t i = 0;
    while (true) {
        for (; i < steps.size() && current; ++i) {
            const PathStep &step = steps[i];
            if (step.name.isEmpty())
                continue;
            const WalkState state{current.PugiNode().internal_object(),
                                  current.PugiAttribute().internal_object(), i};
            // An empty current leads to the backtracking below, so a repeated state is handled
            // just like a step without a match.
            if (!tried.insert(state).second) {
                current = {};
                break;
            }
            TALXMLNode target;
            // A navigation step can be recognised and still lead nowhere; current is then empty
            // and the loop condition ends this attempt.
            if (NavigateSpecialStep(current, target, step.name)) {
                current = target;
                // The filter only accepts or rejects the node reached; it does not search on.
                // "+|id=5" fails when the next sibling has another id, even if a later one would
                // fit.
                if (current && step.pieces && !NodeMatchesFilter(current, step.filter, step.text))
                    current = {};
                continue;
            }
            current = FindNthChild(current, step.name, step.filter, step.text, step.n);
            if (!step.each)
                continue;
            // "@" needs a rest to try under each match, so as the very last entry of the path it
            // finds nothing.
            if (i + 1 >= steps.size())
                current = {};
            if (!current)
                break;
            branches.push_back({i, current});
        }
        if (current)
            return current;
        // Back to the innermost "@" step with a further matching sibling.
        while (!branches.empty()) {
            Branch &b = branches.back();
            const PathStep &step = steps[b.step];
            // The search goes on behind the previous candidate with the same conditions. The
            // occurrence number is not applied again, as it only chose the first candidate.
            b.candidate =
                FindMatchingSibling(b.candidate.NextSibling(), step.name, step.filter, step.text);
            if (b.candidate)
                break;
            // This "@" step has no sibling left, so the next outer one gets its turn.
            branches.pop_back();
        }
        if (branches.empty())
            return {};
        current = branches.back().candidate;
        // The candidate is already the result of the "@" step itself, so the walk goes on with the
        // step after it.
        i = branches.back().step + 1;
    }
}

} // namespace

TALXMLNode FindNodePath(const TALXMLNode &Node, QStringView Path, bool PathStartsWithNodeName,
                        bool CreateIfMissing)
{
    if (Node.isNull())
        return {};
    QStringView rest;
    bool isNode = false;
    // When the first step does not describe Node, the search ends here and nothing is created,
    // whatever CreateIfMissing says.
    if (!relativePath(Node, Path, PathStartsWithNodeName, rest, isNode))
        return {};
    if (isNode)
        return Node;
    TALXMLNode result = walkPath(Node, rest);
    // Creation gets the relative rest, so the step that names Node itself is not created again
    // below it. Mode 0 reuses those leading steps that do exist.
    if (!result && CreateIfMissing)
        result = CreateNodePath(Node, rest, 0);
    return result;
}

// Takes one step as a bare name or navigation step; filter pieces are not split off here.
// ActiveOnly applies to named children alone, not to the target of a navigation step. With
// creation allowed, a new child is added even when inactive ones of that name exist.
TALXMLNode FindChildNode(const TALXMLNode &Node, QStringView Step, bool ActiveOnly,
                         bool CreateIfMissing)
{
    if (Node.isNull())
        return {};
    TALXMLNode found;
    if (!NavigateSpecialStep(Node, found, Step)) {
        const QByteArray utf8 = Step.toUtf8();
        for (TALXMLNode c = Node.FirstChildNamedUtf8(utf8); c; c = c.NextSiblingNamedUtf8(utf8)) {
            if (!ActiveOnly || IsNodeActive(c, true)) {
                found = c;
                break;
            }
        }
    }
    if (found || !CreateIfMissing)
        return found;
    // Only an element or a document gets a new child or attribute; other node types end with an
    // empty result.
    const TALXMLNodeType type = Node.NodeType();
    if (type != ntElement && type != ntDocument)
        return {};
    // A navigation step that led nowhere, such as "+", creates a child named "record", while
    // "^name" keeps its form and becomes an attribute.
    return AddPathStep(Node, NormalizeRecordName(Step), {});
}

TALXMLNode FindChildOrAttr(const TALXMLNode &Node, QStringView Name)
{
    // The child is tried first, so it hides an attribute of the same name.
    if (const TALXMLNode child = FindChildNode(Node, Name))
        return child;
    return FindAttrNode(Node, Name);
}

TALXMLNode FindAttrNode(const TALXMLNode &Node, QStringView Name)
{
    return FindChildNode(Node, detail::concat({u"^", Name}));
}

TALXMLNode FindChildNodeIn(TALXMLChildNames *Names, const TALXMLNode &Node, QStringView Step)
{
    TALXMLNode found;
    // A navigation step is known by its text alone: tried on no node.
    if (!Names || Node.isNull() || NavigateSpecialStep(TALXMLNode(), found, Step) ||
        !Names->Find(Node, Step, found))
        return FindChildNode(Node, Step);
    // An answer from Names is final, even when found is empty.
    return found;
}

// The result tells whether StepName is a navigation step, not whether it led to a node: Target may
// be empty after True. After False, Target is untouched and the caller has to treat the text as a
// name.
bool NavigateSpecialStep(const TALXMLNode &Node, TALXMLNode &Target, QStringView StepName)
{
    if (StepName == u"*")
        Target = Node.FirstChild();
    else if (StepName == u"*-")
        Target = Node.LastChild();
    else if (StepName == u"+")
        Target = Node.NextSibling();
    else if (StepName == u"-")
        Target = Node.PreviousSibling();
    else if (StepName == u"..")
        Target = Node.ParentNode();
    else if (StepName == u".")
        Target = Node;
    else if (StepName.startsWith(u'^'))
        Target = Node.FindAttributeNode(StepName.sliced(1));
    else
        return false;
    return true;
}

// Checks the name, filter and text pieces against one node. "@" and the occurrence number say how
// to search among siblings and play no part here.
bool StepMatchesNode(const TALXMLNode &Node, QStringView Step)
{
    if (!nameMatches(Node, NodePathPiece1(Step)))
        return false;
    if (!AttrFilterMatches(Node, NodePathPiece2(Step)))
        return false;
    const QString text = NodePathPiece3(Step);
    return text.isEmpty() || textIs(Node, text);
}

bool NodeMatchesFilter(const TALXMLNode &Node, QStringView Filter, QStringView Text)
{
    // Takes the pieces already cut out, so that a search over many siblings does not split the
    // step again for each one. An empty piece sets no condition.
    return AttrFilterMatches(Node, Filter) && (Text.isEmpty() || textIs(Node, Text));
}

bool AttrFilterMatches(const TALXMLNode &Node, QStringView Filter)
{
    if (Filter.isEmpty())
        return true;
    // All items must hold. With "type=a;id=7" a node that has the type but another id is rejected.
    for (const QStringView item : filterItems(Filter)) {
        if (!item.contains(u'=')) {
            if (!NodeNameIs(Node, Unquote(item, u"\"")))
                return false;
            continue;
        }
        QStringView name;
        QString value;
        splitFilterItem(item, name, value);
        if (!AnsiSameText(Node.Attribute(name), value))
            return false;
    }
    return true;
}

TALXMLNode FindMatchingSibling(const TALXMLNode &Node, QStringView Name, QStringView Filter,
                               QStringView Text)
{
    const bool any = Name == u"*";
    const QByteArray utf8 = Name.toUtf8();
    // The search includes Node itself, so to go on after a hit a caller must pass the hit's next
    // sibling.
    for (TALXMLNode n = Node; n; n = n.NextSibling()) {
        const bool named = any ? n.NodeType() == ntElement : n.NameIsUtf8(utf8);
        if (named && NodeMatchesFilter(n, Filter, Text))
            return n;
    }
    return {};
}

TALXMLNode FindNthChild(const TALXMLNode &Node, QStringView Name, QStringView Filter,
                        QStringView Text, int N)
{
    if (Node.isNull() || !Node.OwnerDocument())
        return {};
    TALXMLNode hit = FindMatchingSibling(Node.FirstChild(), Name, Filter, Text);
    // The first hit is already occurrence 1. For N = 3 the loop runs twice, and it stops early
    // with an empty result when there are fewer matches.
    for (int i = 1; hit && i < N; ++i)
        hit = FindMatchingSibling(hit.NextSibling(), Name, Filter, Text);
    return hit;
}

// Adds one node for a step and turns its filter into attributes: name item with filter id="7"
// gives an element item whose id is 7. For "^name" the filter is ignored.
TALXMLNode AddPathStep(const TALXMLNode &Node, QStringView Name, QStringView Filter)
{
    if (Name.startsWith(u'^')) {
        const QStringView attrName = Name.sliced(1);
        // An attribute already there is returned with its value unchanged, so the name does not
        // occur twice on the node.
        if (const TALXMLNode attr = Node.FindAttributeNode(attrName))
            return attr;
        return Node.AppendAttribute(attrName, {});
    }
    const TALXMLNode child = Node.AddChild(Name);
    if (!child || Filter.isEmpty())
        return child;
    // A filter naming an attribute that cannot be written refuses the whole step.
    for (const QStringView item : filterItems(Filter)) {
        QStringView name = item;
        QString value;
        if (item.contains(u'='))
            splitFilterItem(item, name, value);
        if (!child.SetAttribute(name, value)) {
            child.Remove();
            return {};
        }
    }
    return child;
}

TALXMLNode CreateNodePath(const TALXMLNode &Node, QStringView Path, int Mode)
{
    const QList<QStringView> steps = splitSteps(Path);
    // Trailing empty steps must not count as the last one: for "a\b\" it is b at index 1, which
    // mode 2 then adds anew. A path of empty steps leaves -1, and the result is Node itself.
    qsizetype lastStep = -1;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (!NodePathPiece1(steps[i]).isEmpty())
            lastStep = i;
    }
    TALXMLNode current = Node;
    // A path that cannot be made to the end leaves nothing of it behind.
    TALXMLNode firstAdded;
    const auto add = [&](QStringView name, QStringView filter) {
        // Tested before AddPathStep, which returns an existing attribute just like a new one.
        // Without this, a later failure would remove an attribute that was there before the call.
        const bool existed = name.startsWith(u'^') && current.FindAttributeNode(name.sliced(1));
        current = AddPathStep(current, name, filter);
        // Only the first created node is kept, since removing it takes everything below it along.
        if (!firstAdded && !existed)
            firstAdded = current;
    };
    for (qsizetype i = 0; i <= lastStep && current; ++i) {
        const QStringView step = steps[i];
        const QString name = NodePathPiece1(step);
        if (name.isEmpty())
            continue;
        const QString filter = NodePathPiece2(step);
        if (name == u"*") {
            // Outside mode 1 the first child is taken as it is, without testing the filter. If
            // there is none, an element called "noname" is made with the filter's attributes.
            const TALXMLNode first = Mode == 1 ? TALXMLNode() : current.FirstChild();
            if (first)
                current = first;
            else
                add(u"noname", filter);
            continue;
        }
        // A navigation step that found nothing creates a "record" element.
        const QString newName = name.startsWith(u'^') ? name : NormalizeRecordName(name);
        if (Mode == 1 || (Mode == 2 && i == lastStep)) {
            add(newName, filter);
            continue;
        }
        // Only this step is searched, so the rest of the path has no influence on which of several
        // matches is taken.
        const TALXMLNode found = FindNodePath(current, step);
        if (found)
            current = found;
        else
            add(newName, filter);
    }
    if (!current && firstAdded)
        firstAdded.Remove();
    return current;
}

bool CanRemovePathNode(const TALXMLNode &From, const TALXMLNode &Found, QStringView Path)
{
    // Starts at From itself, so the path "." is refused as well as "..".
    for (TALXMLNode n = From; n; n = n.ParentNode()) {
        if (n == Found) {
            Log(cErrCodeXmlNode,
                detail::concat({u"The node to remove holds the starting node: ", Path}));
            return false;
        }
    }
    return true;
}

TALXMLNode SetNodeTextAtPath(const TALXMLNode &Node, QStringView Path, QStringView Text,
                             bool &Changed, int Mode, bool PathStartsWithNodeName)
{
    Changed = false;
    QStringView rest;
    bool isNode = false;
    // Kept for create: when the path's first step does not describe Node, a missing target stays
    // missing instead of being built in the wrong place.
    const bool canCreate = relativePath(Node, Path, PathStartsWithNodeName, rest, isNode);
    const auto find = [&] { return FindNodePath(Node, Path, PathStartsWithNodeName, false); };
    const auto create = [&](int createMode) {
        if (!canCreate || Node.isNull())
            return TALXMLNode();
        const TALXMLNode made = CreateNodePath(Node, rest, createMode);
        // Adding nodes is a change in itself, even if the text set later is empty and equals what
        // the new node holds.
        Changed = !made.isNull();
        return made;
    };
    TALXMLNode target;
    switch (Mode) {
    case 0:
        target = find();
        break;
    case 1:
        target = find();
        if (!target)
            target = create(0);
        break;
    case 2:
        target = create(1);
        break;
    case 3:
        target = find();
        if (!target)
            target = create(2);
        break;
    case 4:
        target = create(2);
        break;
    case 5:
        target = find();
        // Returns before the text is compared or set, with Changed still False.
        if (target)
            return target;
        target = create(0);
        break;
    case 6:
        target = find();
        if (!target || !CanRemovePathNode(Node, target, Path))
            return {};
        Changed = true;
        // The result is also empty when the removed node had no next sibling, so Changed is what
        // tells a removal from a path that was not found.
        return RemoveNodeAndNext(target);
    default:
        return {};
    }
    if (!target)
        return {};
    if (target.Text() != Text)
        Changed = true;
    // A text the node cannot hold (a comment's "--") is refused; the node stays as it was.
    if (!target.SetText(Text)) {
        Changed = false;
        return {};
    }
    return target;
}

TALXMLNode SetNodeTextAtPathMode(const TALXMLNode &Node, QStringView Path, QStringView Text,
                                 int Mode)
{
    bool changed = false;
    return SetNodeTextAtPath(Node, Path, Text, changed, Mode, false);
}

TALXMLNode SetNodeValueAtStep(const TALXMLNode &Node, QStringView Step, const QVariant &Value,
                              bool &Changed, int Mode)
{
    Changed = false;
    const bool alwaysAdd = Mode == 2 || Mode == 4;
    TALXMLNode target = alwaysAdd ? TALXMLNode() : FindChildNode(Node, Step, false, false);
    // A node added for the value changes the document even when the value is empty.
    if (!target && Mode != 0) {
        target = alwaysAdd ? AddPathStep(Node, Step, {}) : FindChildNode(Node, Step, false, true);
        Changed = !target.isNull();
    }
    if (!target)
        return {};
    // Compared as the node would hold the value.
    const QString text = VarToDataText(Value);
    // An equal text is not written again, so Changed stays False for a node that was found and
    // already holds the value.
    if (target.Text() != text) {
        if (!target.SetText(text))
            return {};
        Changed = true;
    }
    return target;
}

bool SetXMLTextFieldEx(QString &Xml, QStringView Step, const QVariant &Value, bool &Changed,
                       bool PreserveWhiteSpace, int Mode, QStringView RootName)
{
    Changed = false;
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    const QString rootName = CompatSwitch(cc_zf) ? LowerNodeName(RootName) : RootName.toString();
    const TXmlLoadOptions options =
        PreserveWhiteSpace ? TXmlLoadOptions(xloPreserveWhiteSpace) : TXmlLoadOptions();
    // An empty text has no node to find, and mode 0 may not add one, so no document is built for
    // it.
    if (Xml.isEmpty() && Mode == 0)
        return false;
    // An empty text is replaced by a lone root element, which gives the step a place to be created
    // in.
    const QString source = Xml.isEmpty() ? XMLTagRawShort(rootName, {}) : Xml;
    if (!XMLDocLoadText(doc.get(), source, options)) {
        Log(cErrCodeXmlLoad, ExceptionText(u"SF", EALXMLDocError(doc->LastError().toStdString())));
        return false;
    }
    const TALXMLNode root = doc->DocumentElement();
    if (!root)
        return false;
    // On this and the earlier failures Xml keeps its old content, because it is written only at
    // the end.
    if (!SetNodeValueAtStep(root, Step, Value, Changed, Mode))
        return false;
    // A text that was empty now holds the document made for it.
    Changed = Changed || Xml.isEmpty();
    // Without a change the caller's text keeps its exact formatting, which saving the parsed
    // document might alter.
    if (Changed)
        XMLDocSaveText(doc.get(), Xml);
    return true;
}

bool SetXMLTextField(QString &Xml, QStringView Step, QStringView Value, bool PreserveWhiteSpace,
                     int Mode, QStringView RootName)
{
    bool changed = false;
    return SetXMLTextFieldEx(Xml, Step, Value.toString(), changed, PreserveWhiteSpace, Mode,
                             RootName);
}

bool SetXMLTextFieldTo(QStringView XmlIn, QStringView Step, QStringView Value,
                       bool PreserveWhiteSpace, int Mode, QStringView RootName, QString &XmlOut)
{
    // Copied before the attempt, so after a failure XmlOut holds the input text.
    XmlOut = XmlIn.toString();
    return SetXMLTextField(XmlOut, Step, Value, PreserveWhiteSpace, Mode, RootName);
}
