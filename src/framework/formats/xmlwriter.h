// Writing XML nodes: the nice-format serializer (indentation, one-line subtrees, partial tags,
// escaping modes) with its fixed-setting node-to-text routines, and the document's own writer.
//
// Both write UTF-8 internally. In an 8-bit target encoding, characters the code page lacks are
// written as numeric character references in text and attribute values and in CDATA sections
// (which are split around them, the reference standing between two sections). Where no
// reference can stand (names, comments, processing instructions, document types) such a
// character makes the save fail before anything is written, with error 601 in the log; the
// text forms keep the character itself there. TAB, LF
// and CR in attribute values and CR in text are written as references, so that a re-parse
// keeps them; "]]>" inside CDATA splits the section; "--" inside a comment becomes "- -".
// Characters that XML 1.0 does not allow are left out of escaped text.
#pragma once

#include "framework/formats/xmldocument.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

class QIODevice;
class TEncoding;

// The nice-format serializer. Only an element or a document node is written; a document type
// is written like a processing instruction. Encoding: its
// preamble is written first unless it is the ANSI one; without an encoding the encoding of the
// node's document declaration is used, UTF-8 when it declares none.
[[nodiscard]] bool NiceSaveNodeToStream(const TALXMLNode &Node, QIODevice *Stream,
                                        TAlXMLNodeQZFlags Flags, int MaxNicePos,
                                        QStringView NoNiceFromTags,
                                        const TEncoding *Encoding = nullptr);
[[nodiscard]] bool NiceSaveNodeToFile(const TALXMLNode &Node, const QString &FileName,
                                      TAlXMLNodeQZFlags Flags, int MaxNicePos,
                                      QStringView NoNiceFromTags,
                                      const TEncoding *Encoding = nullptr);
// The bytes NiceSaveNodeToStream writes.
QByteArray NiceSaveNodeToBytes(const TALXMLNode &Node, TAlXMLNodeQZFlags Flags, int MaxNicePos,
                               QStringView NoNiceFromTags, const TEncoding *Encoding = nullptr);
// The text through the ANSI code page: characters it lacks come back as references.
QString NiceNodeToText(const TALXMLNode &Node, TAlXMLNodeQZFlags Flags, int MaxNicePos,
                       QStringView NoNiceFromTags);

// Fixed settings (depth 10, list "record", every non-ASCII character as a reference):
// the start tag ("/>" for an element without children), the end tag, the whole node without
// its document element, and the node's children.
QString NodeStartTagText(const TALXMLNode &Node);
QString NodeEndTagText(const TALXMLNode &Node);
QString NodeXMLText(const TALXMLNode &Node);
QString NodeChildrenXMLText(const TALXMLNode &Node);

// A new name for an element, attribute or processing instruction; nothing for other nodes.
void RenameXMLNode(const TALXMLNode &Node, QStringView NewName);
// Skips a byte-order mark at the stream's position.
void SkipStreamBOM(QIODevice *Stream);

// The document's own writer: nodes in document order with nothing added inside elements;
// nodes directly under the document are separated by CR LF. Markup characters are written as
// &amp; &lt; &gt; (and &quot; in attribute values); an element without children is "<name/>".
QString XMLNodeToText(const TALXMLNode &Node);
// The node's children only.
QString XMLNodeChildrenToText(const TALXMLNode &Node);
// The node in bytes: a given encoding (with its preamble unless it is the ANSI one), else the
// document's declared encoding, else UTF-8, with a preamble only for UTF-16, or for UTF-8 when
// the loaded file had one.
QByteArray XMLNodeToBytes(const TALXMLNode &Node, const TEncoding *Encoding = nullptr);
[[nodiscard]] bool XMLNodeToStream(const TALXMLNode &Node, QIODevice *Stream,
                                   const TEncoding *Encoding = nullptr);
// The file is replaced only when all was written.
[[nodiscard]] bool XMLNodeToFile(const TALXMLNode &Node, const QString &FileName,
                                 const TEncoding *Encoding = nullptr);
