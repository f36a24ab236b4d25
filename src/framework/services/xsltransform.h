// XSLT 1.0 transforms of XML files (libxslt). Stylesheets may read local files through
// document() but never the network, and write nothing besides the output file.
#pragma once

#include <QStringView>

class TErr;

// Transforms xmlFile with xslFile into outFile. An empty xslFile is taken from the document's
// "xml-stylesheet" instruction of type "text/xsl" (relative to the XML file's folder); an empty
// outFile is the XML file's name with "html" (when the output holds "<html>") or its own
// extension, numbered ".001" ... when that exists. The output keeps the declared encoding; without
// one, XML and HTML are UTF-8 (an HTML result names it in a meta element of its head; one with no
// place for it is ASCII with character references) and text is single-byte. Errors 103, 114, 614,
// 615, 616; a document that does not parse answers False without one.
bool TransformXMLWithXSL(TErr *err, QStringView xmlFile, QStringView outFile, QStringView xslFile);
