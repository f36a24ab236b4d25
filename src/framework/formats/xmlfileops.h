// XML files changed in place: one node's content set, a whole file reformatted, the root
// stamped with a checksum, a value and a time, and the XML declaration kept consistent. Also
// node content replaced or extended from an XML text, a node value that may name a file, and
// values stored scrambled.
//
// Nothing here raises: a text or file that does not parse adds error 601, a file that cannot
// be written error 105, to the error object given (the log when there is none).
#pragma once

#include "framework/formats/xmldocument.h"
#include "platform/datetime.h"

#include <QString>
#include <QStringView>

#include <cstdint>

class TErr;
class TStringList;

// The name of the stamp's value attribute (initially "appver"); set once at start.
extern QString XMLStampValueAttrName;

// Stamp options: bit 0 the checksum, bit 1 a missing declaration names windows-1250.
constexpr uint8_t stampCRC = 0x1;
constexpr uint8_t stampDecl1250 = 0x2;

// Sets the content of the node at nodePath (the root's name first) from value, an XML text,
// creating the file and the node when asked; the file is written only when the value changed.
// True when the node was found or created and the value stored.
bool SetXMLFileNode(const QString &fileName, QStringView nodePath, QStringView value, bool &changed,
                    bool nice, bool createNode, bool createFile, TErr *errLink = nullptr);
bool SetXMLFileNodeEasy(const QString &fileName, QStringView nodePath, QStringView value, bool nice,
                        bool create, TErr *errLink = nullptr);
// Writes the file again in the nice format; false with the error when it cannot be read or
// written (a missing file is left missing).
bool NiceFormatXMLFile(const QString &fileName, int maxNicePos, QStringView noNiceFromTags,
                       TErr *errLink = nullptr);

// The first declaration names the document's encoding (windows-1250 or UTF-8 by default),
// further ones are removed, a missing one is inserted first.
void RepairXMLDeclaration(TALXMLDocument *doc, bool use1250);
// True when an attribute changed.
bool StampXMLNode(const TALXMLNode &node, QStringView value, uint8_t stampOptions,
                  TDateTime dateTime);
bool StampXMLDoc(TALXMLDocument *doc, QStringView value, uint8_t stampOptions, TDateTime dateTime);
// Loads, stamps and saves the file when there is anything to stamp; the stamp result.
bool StampXMLFile(const QString &fileName, TXmlSaveOptions saveOptions, QStringView value,
                  TDateTime dateTime, uint8_t stampOptions, TErr *errLink = nullptr);
// Options (comma list): "2" date and time (now, or dateText as a compact stamp), "3" value
// (the program's version when empty), "4" checksum, "6" windows-1250 declaration, "1" indent,
// "7" every non-ASCII character as a reference.
bool StampXMLFileByOptions(const QString &fileName, QStringView optionList, QStringView dateText,
                           QStringView value, TErr *errLink = nullptr);

// Appends the nodes of the XML text to the node's children. False, with error 601, when the
// text does not parse.
bool AppendXMLChildren(const TALXMLNode &node, QStringView xml, TErr *errLink = nullptr);
// Appends to the element node the nodes AppendXMLChildren appends for the text of the element
// itemName holding one element per name=value line (as StringsToXMLRecords writes it with raw
// values), the values written with their markup characters encoded (markupEncoded) or as they
// are. False, with nothing appended, for a row whose text would not read back as these nodes
// (a name that is no XML name, a line without a name, a value holding CR or a character XML
// does not allow, markup in a value written as it is): such a row takes the text.
bool AppendXMLRecordNodes(const TALXMLNode &node, QStringView itemName, const TStringList &values,
                          bool markupEncoded);
// The node's value, or, when its attribute attrName names a file, that file's text (ANSI).
void NodeValueOrFileText(const TALXMLNode &node, bool &fromFile, QStringView defaultValue,
                         QStringView baseDir, QStringView attrName, QString &out);
// The node's text, resolved as a stored scrambled value when the node (for an attribute, the
// element) carries the attribute "passcard": its number is the key, else the machine's.
void NodeScrambledValue(const TALXMLNode &node, const TALXMLNode &element, QStringView defaultValue,
                        QString &out);
void NodeChildOrAttrScrambled(const TALXMLNode &node, QStringView name, QStringView defaultValue,
                              QString &out);
