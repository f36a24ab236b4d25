// Node access through steps and paths: value readers that find their node by a step or a path
// first, and editing that finds its nodes the same way. A missing node is never an error:
// every reader gives its default.
#pragma once

#include "framework/formats/xmldocument.h"

#include <QString>
#include <QStringView>

#include <cstdint>

class TStringListObj;

// Readers of the node at a step (a child name or a navigation step), at a path, or at a child
// or else an attribute of that name; as the node readers of the node access.
void NodeChildTextDef(const TALXMLNode &Node, QStringView Step, QStringView Default,
                      bool PreferText, QString &Out);
void NodeChildValueDef(const TALXMLNode &Node, QStringView Step, QStringView Default, QString &Out);
void NodeChildXMLDef(const TALXMLNode &Node, QStringView Step, QStringView Default, QString &Out);
int32_t NodeIntDef(const TALXMLNode &Node, QStringView Step, int32_t Default);
long double NodeChildFloatDef(const TALXMLNode &Node, QStringView Step, long double Default);
[[nodiscard]] bool NodeChildTextIfFound(const TALXMLNode &Node, QStringView Step, QString &Out,
                                        TALXMLChildNames *Names = nullptr);
void NodePathTextDef(const TALXMLNode &Node, QStringView Path, QStringView Default, QString &Out);
int32_t NodePathIntDef(const TALXMLNode &Node, QStringView Path, int32_t Default);
bool NodePathBoolDef(const TALXMLNode &Node, QStringView Path, bool Default);
void NodePathAttrDef(const TALXMLNode &Node, QStringView Path, QStringView AttrName,
                     QStringView Default, QString &Out);
void NodeChildOrAttrDef(const TALXMLNode &Node, QStringView Name, QStringView Default,
                        QString &Out);
void NodeChildOrAttrValueDef(const TALXMLNode &Node, QStringView Name, QStringView Default,
                             QString &Out);
int32_t NodeChildOrAttrIntDef(const TALXMLNode &Node, QStringView Name, int32_t Default);
bool NodeChildOrAttrBoolDef(const TALXMLNode &Node, QStringView Name, bool Default);
bool NodeHasAttrStep(const TALXMLNode &Node, QStringView Name);

// Editing.
// Returns the target attribute (none when nothing was moved and it does not exist).
TALXMLNode MoveValueToAttr(const TALXMLNode &Node, QStringView Name, QStringView NewName = {});
TALXMLNode RemoveNodeAtPath(const TALXMLNode &Node, QStringView Path);
TALXMLNode MoveNodeTo(const TALXMLNode &Node, const TALXMLNode &NewParent, bool ReplaceSameName,
                      int Index = -1);
int XMLKeyedChildrenToList(const TALXMLNode &Node, QStringView Path, QStringView ChildName,
                           QStringView KeyPath, TStringListObj *List, QStringView ValueStep = {});
int XMLFileKeyedChildrenToList(const QString &FileName, QStringView Path, QStringView ChildName,
                               QStringView KeyPath, TStringListObj *List,
                               QStringView ValueStep = {});
