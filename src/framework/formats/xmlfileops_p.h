// Helpers of the XML file operations that the merge shares.
#pragma once

#include "framework/formats/xmldocument.h"

#include <QString>

class TErr;

namespace detail {

// Loads the file into the document; false, with error 601 (the file name and the reason) on
// errLink, when it does not load.
bool loadXMLFileReported(TALXMLDocument *doc, const QString &fileName, TErr *errLink);

} // namespace detail
