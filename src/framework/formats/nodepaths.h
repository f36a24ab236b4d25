// Node paths over documents: finding a node by a path or by one step, creating the missing
// part of a path, and setting a value at a path in a document or in an XML text.
//
// A path is steps joined by NodePathSeparator; a step is up to five pieces joined by
// NodePathParamSepar: name (or "*", or a navigation step), attribute filter (items joined by
// NodePathParamAttribSepar: name=value, or a bare name the node's name must match), exact
// text, "@" (search the rest under every match), occurrence n (1-based).
// Navigation steps: "*" first child, "*-" last child, "+" next sibling, "-" previous sibling,
// ".." parent, "." the node itself, "^name" the attribute.
#pragma once

#include "framework/formats/nodepathtext.h"
#include "framework/formats/xmldocument.h"

#include <QString>
#include <QStringView>
#include <QVariant>

// Separator between the items of an attribute filter (initially ";"); like NodePathSeparator
// and NodePathParamSepar set once at start from the XML settings.
extern QString NodePathParamAttribSepar;
// The XML options of the same settings: a comma list of codes ("4": no declaration repair
// after stamping). Initially empty.
extern QString XMLOptions;

TALXMLNode FindNodePath(const TALXMLNode &Node, QStringView Path,
                        bool PathStartsWithNodeName = false, bool CreateIfMissing = false);
TALXMLNode FindChildNode(const TALXMLNode &Node, QStringView Step, bool ActiveOnly = false,
                         bool CreateIfMissing = false);
// FindChildNode(Node, Step) through the names of Node's children read once, when they can
// answer (Names may be null).
TALXMLNode FindChildNodeIn(TALXMLChildNames *Names, const TALXMLNode &Node, QStringView Step);
TALXMLNode FindChildOrAttr(const TALXMLNode &Node, QStringView Name);
TALXMLNode FindAttrNode(const TALXMLNode &Node, QStringView Name);
bool NavigateSpecialStep(const TALXMLNode &Node, TALXMLNode &Target, QStringView StepName);
bool StepMatchesNode(const TALXMLNode &Node, QStringView Step);
bool NodeMatchesFilter(const TALXMLNode &Node, QStringView Filter, QStringView Text);
bool AttrFilterMatches(const TALXMLNode &Node, QStringView Filter);
TALXMLNode FindMatchingSibling(const TALXMLNode &Node, QStringView Name, QStringView Filter,
                               QStringView Text);
// N is 1-based; below 1 counts as 1.
TALXMLNode FindNthChild(const TALXMLNode &Node, QStringView Name, QStringView Filter,
                        QStringView Text, int N);
TALXMLNode AddPathStep(const TALXMLNode &Node, QStringView Name, QStringView Filter);
// Mode 0 finds or creates every step, 1 creates every step anew, 2 finds or creates every
// step but always adds the last.
TALXMLNode CreateNodePath(const TALXMLNode &Node, QStringView Path, int Mode = 0);
// Found, reached by Path from From, may be removed: it is neither From nor one of its
// ancestors, whose removal would free the caller's node. Refused with error 602 in the log.
bool CanRemovePathNode(const TALXMLNode &From, const TALXMLNode &Found, QStringView Path);
// Modes: 0 find; 1 find or create; 2 create anew; 3 find or create with the last step added;
// 4 create with the last step added; 5 create only when missing (a found node is untouched);
// 6 remove the found node (the result is its former next sibling; nothing is removed when
// the path leads to Node itself or one of its ancestors).
TALXMLNode SetNodeTextAtPath(const TALXMLNode &Node, QStringView Path, QStringView Text,
                             bool &Changed, int Mode = 1, bool PathStartsWithNodeName = false);
TALXMLNode SetNodeTextAtPathMode(const TALXMLNode &Node, QStringView Path, QStringView Text,
                                 int Mode = 1);
// Modes 0 find, 1 and 3 find or create, 2 and 4 always add; 5 and 6 as 1. Changed also when
// the node was added.
TALXMLNode SetNodeValueAtStep(const TALXMLNode &Node, QStringView Step, const QVariant &Value,
                              bool &Changed, int Mode = 1);
[[nodiscard]] bool SetXMLTextFieldEx(QString &Xml, QStringView Step, const QVariant &Value,
                                     bool &Changed, bool PreserveWhiteSpace = false, int Mode = 1,
                                     QStringView RootName = {});
[[nodiscard]] bool SetXMLTextField(QString &Xml, QStringView Step, QStringView Value,
                                   bool PreserveWhiteSpace = false, int Mode = 1,
                                   QStringView RootName = {});
[[nodiscard]] bool SetXMLTextFieldTo(QStringView XmlIn, QStringView Step, QStringView Value,
                                     bool PreserveWhiteSpace, int Mode, QStringView RootName,
                                     QString &XmlOut);
