// XML built and read as plain strings: element and attribute builders, tag readers, the
// <doc> envelope and the declaration texts. Requests, replies, settings snippets and printer
// texts go through these without a document.
#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVariantList>

#include <cstdint>

// Element builders. Nothing is produced for an empty name. A non-empty value or attribute
// text gives <name attribs>value</name>; when both are empty: with keepEmpty "<name/>"
// (shortEmpty) or "<name></name>", else an empty text. A variant value goes through
// VarToDataText; encodeMarkup writes the markup characters as numeric references.
QString XMLTagCore(QStringView name, const QVariant &value, QStringView attribs, bool encodeMarkup,
                   bool trim, bool shortEmpty, bool keepEmpty);
QString XMLTagFromVariant(QStringView name, const QVariant &value, QStringView attribs = {});
QString XMLTagEncoded(QStringView name, QStringView value, QStringView attribs = {});
// The same three, giving "<name/>" for an empty value without attributes.
QString XMLTagFromVariantShort(QStringView name, const QVariant &value, QStringView attribs = {});
QString XMLTagEncodedShort(QStringView name, QStringView value, QStringView attribs = {});
QString XMLTagRawShort(QStringView name, QStringView value, QStringView attribs = {});
// XMLTagRawShort appended to out, for loops that build many tags into one buffer; name, value
// and attribs are no views of out.
void appendXMLTagRawShort(QString &out, QStringView name, QStringView value,
                          QStringView attribs = {});

// Attribute values in double quotes, escaped with numeric references (tab, LF and CR too).
QString XMLAttrValueQuoted(QStringView text, bool encodeNonASCII = false);
QString XMLAttrValueQuotedAll(QStringView text);
QString XMLAttrText(QStringView name, QStringView value, bool encodeNonASCII = false);
QString XMLAttrTextAll(QStringView name, QStringView value);
// Appends name="value" (with a blank before it when attribs is not empty); an empty value is
// skipped unless `always`.
void AddXMLAttr(QString &attribs, QStringView name, QStringView value, bool always = false,
                bool encodeNonASCII = false);
void AddXMLAttrAll(QString &attribs, QStringView name, QStringView value);
// Value of name="..." in a blank-separated attribute text (name without regard to case,
// doubled quotes read as one).
bool GetAttrValue(QStringView attribText, QStringView name, QString &out);

// Text of the first element of that name (case ignored), out := default when it is missing.
// A head ending in "/>" is an empty element: true with an empty text; "<tag/>" without
// attributes: true with the default.
bool GetXMLTagTextEx(QStringView xml, QStringView tagName, QString &out, bool trim, bool decodeFull,
                     bool decodeXML, QStringView def = {});
// GetXMLTagTextEx with the five XML names decoded.
bool GetXMLTagText(QStringView xml, QStringView tagName, QStringView def, QString &out,
                   bool trim = false);
long double GetXMLTagFloat(QStringView xml, QStringView tagName, long double def);
int32_t GetXMLTagInt(QStringView xml, QStringView tagName, int32_t def);
bool GetXMLTagBool(QStringView xml, QStringView tagName, bool def);

// The trimmed text is empty or "<doc></doc>" (case ignored), also after an "<?xml ...?>".
bool IsEmptyDocXML(QStringView text);
// CRC-32 of the HTML-decoded text without white space.
uint32_t HTMLDecodedCRC32(QStringView text);
// First piece of the text split at the record separator (code 30); raw skips the escape
// decoding of the piece.
void FirstPieceRS(QStringView text, bool raw, QString &out);

// <doc> with one encoded element per name/value pair; empty when every element is empty.
QString XMLDocFromArrays(const QVariantList &names, const QVariantList &values);
// <?xml version="1.0" encoding="..."?>
QString XMLDeclaration(QStringView encoding);
QString XMLDeclAttrsWin1250();
QString XMLDeclAttrsUTF8();
