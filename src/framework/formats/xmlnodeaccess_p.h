// Helpers of the node access that the path access shares.
#pragma once

#include "framework/formats/xmldocument.h"

#include <QString>
#include <QStringView>

namespace detail {

// The default that tells a reader's missing node from an empty text.
const QString &absentMarker();
// An empty name and "*" match any node.
bool nameMatchesOrAny(const TALXMLNode &Node, QStringView Name);

} // namespace detail
