// Helpers of the node access that the path access shares.
#pragma once

#include "framework/formats/xmldocument.h"

#include <QString>
#include <QStringView>

#include <memory>

class TErr;

namespace detail {

// The default that tells a reader's missing node from an empty text.
const QString &absentMarker();
// An empty name and "*" match any node.
bool nameMatchesOrAny(const TALXMLNode &Node, QStringView Name);
// A fresh document holding the text, and its root; nothing (error 601) when it does not parse.
std::unique_ptr<TALXMLDocument> parseXMLText(QStringView Text, TErr *ErrLink, TALXMLNode &Root);

} // namespace detail
