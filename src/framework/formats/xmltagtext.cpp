/*
 * Builds XML elements, attributes and declarations as plain strings and reads single elements back
 * by text search, without parsing. The element builders meet in buildTag, which settles trimming,
 * encoding and the empty case and leaves the layout to appendXMLTagRawShort. The typed readers go
 * through GetXMLTagText to GetXMLTagTextEx and turn its text into a number or a truth value, with
 * the caller's default as fallback. Nothing is kept between calls.
 */
#include "framework/formats/xmltagtext.h"

#include "framework/formats/xmlentities.h"
#include "framework/text/formatbase.h"
#include "framework/text/hashing.h"
#include "framework/text/hextext.h"
#include "framework/text/seplists.h"
#include "framework/text/textconcat.h"
#include "framework/text/textquoting.h"
#include "framework/text/textsearch.h"
#include "platform/rtlstrings.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString buildTag(QStringView name, QString value, QStringView attribs, bool encodeMarkup, bool trim,
                 bool shortEmpty, bool keepEmpty)
{
    if (name.isEmpty())
        return {};
    if (trim)
        value = Trim(value);
    if (encodeMarkup)
        value = EncodeXMLMarkup(value);
    // Emptiness is judged after trimming and encoding: a value of two blanks with trim set and no
    // attributes counts as empty and yields nothing unless keepEmpty is set.
    if (value.isEmpty() && attribs.isEmpty()) {
        if (!keepEmpty)
            return {};
        return shortEmpty ? detail::concat({u"<", name, u"/>"})
                          : detail::concat({u"<", name, u"></", name, u">"});
    }
    QString out;
    // Six covers the five bracket and slash characters and the blank before the attributes. Name
    // a, value v and five characters of attributes need 2 + 5 + 1 + 6 = 14.
    out.reserve(2 * name.size() + attribs.size() + value.size() + 6);
    appendXMLTagRawShort(out, name, value, attribs);
    return out;
}

} // namespace

void appendXMLTagRawShort(QString &out, QStringView name, QStringView value, QStringView attribs)
{
    if (name.isEmpty())
        return;
    // Sized once and copied into place: a tag is seven pieces.
    const bool empty = value.isEmpty() && attribs.isEmpty();
    const qsizetype at = out.size();
    // The size must match the pieces written below exactly, as they go through a bare pointer. An
    // empty tag a takes 1 + 3 = 4 characters; name a with value v takes 2 + 1 + 5 = 8, and
    // attributes add their length and one blank.
    out.resize(at + (empty ? name.size() + 3
                           : 2 * name.size() + value.size() + 5 +
                                 (attribs.isEmpty() ? 0 : attribs.size() + 1)));
    QChar *p = out.data() + at;
    const auto put = [&p](QStringView text) { p = std::copy(text.begin(), text.end(), p); };
    *p++ = u'<';
    put(name);
    if (empty) {
        put(u"/>");
        return;
    }
    if (!attribs.isEmpty()) {
        *p++ = u' ';
        put(attribs);
    }
    *p++ = u'>';
    put(value);
    put(u"</");
    put(name);
    *p = u'>';
}

QString XMLTagCore(QStringView name, const QVariant &value, QStringView attribs, bool encodeMarkup,
                   bool trim, bool shortEmpty, bool keepEmpty)
{
    return buildTag(name, VarToDataText(value), attribs, encodeMarkup, trim, shortEmpty, keepEmpty);
}

QString XMLTagFromVariant(QStringView name, const QVariant &value, QStringView attribs)
{
    return XMLTagCore(name, value, attribs, false, false, false, false);
}

QString XMLTagEncoded(QStringView name, QStringView value, QStringView attribs)
{
    // With both empty flags off, an empty value without attributes gives no tag at all, which
    // XMLDocFromArrays uses to leave out empty pairs.
    return buildTag(name, value.toString(), attribs, true, false, false, false);
}

QString XMLTagFromVariantShort(QStringView name, const QVariant &value, QStringView attribs)
{
    return XMLTagCore(name, value, attribs, false, false, true, true);
}

QString XMLTagEncodedShort(QStringView name, QStringView value, QStringView attribs)
{
    return buildTag(name, value.toString(), attribs, true, false, true, true);
}

QString XMLTagRawShort(QStringView name, QStringView value, QStringView attribs)
{
    // The value goes out as it stands, so nested elements survive; plain text has to be encoded by
    // the caller.
    return buildTag(name, value.toString(), attribs, false, false, true, true);
}

QString XMLAttrValueQuoted(QStringView text, bool encodeNonASCII)
{
    return QuoteWithQualifier(EncodeXMLAttrValue(text, encodeNonASCII), u"\"");
}

QString XMLAttrValueQuotedAll(QStringView text)
{
    return QuoteWithQualifier(EncodeXMLAttrValue(text, true), u"\"");
}

QString XMLAttrText(QStringView name, QStringView value, bool encodeNonASCII)
{
    return detail::concat({name, u"=", XMLAttrValueQuoted(value, encodeNonASCII)});
}

QString XMLAttrTextAll(QStringView name, QStringView value)
{
    return detail::concat({name, u"=", XMLAttrValueQuotedAll(value)});
}

void AddXMLAttr(QString &attribs, QStringView name, QStringView value, bool always,
                bool encodeNonASCII)
{
    if (value.isEmpty() && !always)
        return;
    if (!attribs.isEmpty())
        attribs += u' ';
    attribs += XMLAttrText(name, value, encodeNonASCII);
}

void AddXMLAttrAll(QString &attribs, QStringView name, QStringView value)
{
    if (!attribs.isEmpty())
        attribs += u' ';
    attribs += XMLAttrTextAll(name, value);
}

bool GetAttrValue(QStringView attribText, QStringView name, QString &out)
{
    return GetQuotedAttrValue(attribText, name, out, u"=", u'"', u" ");
}

bool GetXMLTagTextEx(QStringView xml, QStringView tagName, QString &out, bool trim, bool decodeFull,
                     bool decodeXML, QStringView def)
{
    out = def.toString();
    qsizetype contentStart = 0; // 0-based
    // PosExText counts from 1 and gives 0 for no match. With tag a found at position 4, the
    // content starts at 4 - 1 + 1 + 2 = 6, counted from 0; the 2 stands for the two angle
    // brackets.
    if (const qsizetype p = PosExText(detail::concat({u"<", tagName, u">"}), xml); p > 0) {
        contentStart = p - 1 + tagName.size() + 2;
    } else if (const qsizetype b = PosExText(detail::concat({u"<", tagName, u" "}), xml); b > 0) {
        // The search for the closing bracket starts behind the blank, so close - 1 below is at
        // least the blank and stays inside the text.
        const qsizetype close = xml.indexOf(u'>', b - 1 + tagName.size() + 2);
        if (close < 0)
            return false;
        // Only a head that ends the element is empty; a "/" elsewhere belongs to a value.
        if (xml[close - 1] == u'/') {
            out.clear();
            return true;
        }
        contentStart = close + 1;
    } else {
        return PosExText(detail::concat({u"<", tagName, u"/>"}), xml) > 0;
    }

    // The start is turned back to counting from 1. Without a closing tag out keeps the default.
    const qsizetype end = PosExText(detail::concat({u"</", tagName, u">"}), xml, contentStart + 1);
    if (end == 0)
        return false;
    out = xml.mid(contentStart, end - 1 - contentStart).toString();
    if (decodeFull)
        DecodeHTMLTextVar(out);
    else if (decodeXML)
        DecodeXMLTextVar(out);
    // Trimming comes last so that blanks brought out by the decoding go as well.
    if (trim)
        out = Trim(out);
    return true;
}

bool GetXMLTagText(QStringView xml, QStringView tagName, QStringView def, QString &out, bool trim)
{
    return GetXMLTagTextEx(xml, tagName, out, trim, false, true, def);
}

long double GetXMLTagFloat(QStringView xml, QStringView tagName, long double def)
{
    // The text default stays empty, so for a short tag without attributes the conversion sees an
    // empty text; def serves for a missing element and is handed on to the conversion.
    QString text;
    if (!GetXMLTagText(xml, tagName, {}, text, true))
        return def;
    return StrToFloatLooseDef(text, def);
}

int32_t GetXMLTagInt(QStringView xml, QStringView tagName, int32_t def)
{
    QString text;
    if (!GetXMLTagText(xml, tagName, {}, text, true))
        return def;
    return StrToIntDef(text, def);
}

bool GetXMLTagBool(QStringView xml, QStringView tagName, bool def)
{
    QString text;
    if (!GetXMLTagText(xml, tagName, {}, text, true))
        return def;
    return TextToBoolDef(text, def);
}

bool IsEmptyDocXML(QStringView text)
{
    QStringView t = TrimView(text);
    if (t.startsWith(u"<?xml ", Qt::CaseInsensitive)) {
        const qsizetype end = t.indexOf(u"?>");
        if (end < 0)
            return false;
        t = TrimView(t.mid(end + 2));
    }
    return t.isEmpty() || t.compare(u"<doc></doc>", Qt::CaseInsensitive) == 0;
}

uint32_t HTMLDecodedCRC32(QStringView text)
{
    return CRC32OfTextNoSpace(DecodeHTMLText(text));
}

void FirstPieceRS(QStringView text, bool raw, QString &out)
{
    out = EscSeqParts(text, 1, raw, u"\x1E");
}

QString XMLDocFromArrays(const QVariantList &names, const QVariantList &values)
{
    QString inner;
    // The longer list's surplus is ignored: three names and two values give at most two elements.
    // The joined elements are then wrapped unencoded, as their values are encoded already.
    const qsizetype n = qMin(names.size(), values.size());
    for (qsizetype i = 0; i < n; ++i)
        inner += XMLTagEncoded(VarToDataText(names[i]), VarToDataText(values[i]));
    return XMLTagFromVariant(u"doc", inner);
}

QString XMLDeclaration(QStringView encoding)
{
    return detail::concat({u"<?xml version=\"1.0\" encoding=\"", encoding, u"\"?>"});
}

QString XMLDeclAttrsWin1250()
{
    return u"version=\"1.0\" encoding=\"windows-1250\""_s;
}

QString XMLDeclAttrsUTF8()
{
    return u"version=\"1.0\" encoding=\"utf-8\""_s;
}
