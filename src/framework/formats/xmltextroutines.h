// XML texts read through a short-lived document: is it XML, one field of it, its root's
// children as name=value lines, name=value lines as records, a field of an XML file, the
// inner XML. Nothing raises: parse errors give the default or False (some are logged).
#pragma once

#include "framework/formats/xmldocument.h"

#include <QString>
#include <QStringView>

class TStringList;

// Options of XMLChildValuesToList.
enum TXMLChildValuesOption {
    xcvNumbersOnly = 0x001,    // values must pass the number check (which may normalise them)
    xcvLowerNames = 0x002,     // names lower-cased (ASCII letters)
    xcvAppend = 0x004,         // the list is not cleared first
    xcvDecodeHTML = 0x008,     // character references in values decoded (full HTML table)
    xcvInnerXML = 0x010,       // values are the inner XML
    xcvNameFromAttr = 0x020,   // name from the attribute nameAttr; filter on the node name
    xcvValueFromAttr = 0x040,  // the attribute "value" when present
    xcvValuesOnly = 0x080,     // filter on the node name; the lines are the values only
    xcvIndexAttr = 0x100,      // the attribute "index" gives the line
    xcvAddLines = 0x200,       // name=value added as a new line
    xcvKeepEmptyValues = 0x400 // an empty value is added back as "name="
};

// Options of StringsToXMLRecords.
enum TStringsToXMLRecordsOption {
    sxrRawValues = 0x01,    // values not escaped
    sxrNoRoot = 0x02,       // no enclosing root element
    sxrNameAttr = 0x04,     // elements named itemName with the line's name in "name"
    sxrValueAttr = 0x08,    // the value in the attribute "value"
    sxrNoShortEmpty = 0x10, // an empty element is written <x></x>
    sxrWholeLines = 0x20,   // elements itemName with "index" and the whole line
    sxrIndexAttr = 0x40     // the attribute "index" as well
};

bool IsParsableXML(QStringView Text, bool WrapInRec);
bool MakeXMLContentSafe(QString &Text, bool WrapWhenNot);
// Kind: 1 the node's XML, 2 its inner XML, 3 its value (text preferred), other its text.
bool XMLTextField(QStringView Xml, QStringView Step, QString &Out, QStringView Default,
                  int Kind = 0, bool ByPath = false);
bool XMLTextFieldDef(QStringView Xml, QStringView Step, QStringView Default, QString &Out);
void XMLRootChildText(QStringView Xml, QStringView Step, bool AsXML, QString &Out);
[[nodiscard]] bool XMLChildValuesToList(QStringView Xml, TStringList *Strings, int Options = 0,
                                        QStringView Filter = {}, QStringView NameAttr = {});
void StringsToXMLRecords(const TStringList *Strings, QStringView RootName, QStringView RootAttrs,
                         int Options, QStringView ItemName, QString &Out);
int LoadDocRecords(TALXMLDocument *Doc, QStringView RecordsXML, TALXMLNode &Root);
[[nodiscard]] bool ReadXMLFileField(const QString &FileName, QStringView Path, QString &Out);
void InnerXMLOrText(QStringView Text, QString &Out);
