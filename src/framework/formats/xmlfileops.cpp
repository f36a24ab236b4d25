/*
 * Loads an XML document, changes it in memory and writes it back, or works directly on a node that
 * the caller holds. The file functions share one path: loading goes through loadXMLFileReported,
 * which reports a parse failure, and a failed save goes to reportNotWritten, which still needs the
 * errno of that save. Stamping is layered: StampXMLFileByOptions turns option codes into flags,
 * StampXMLFile loads and saves, StampXMLDoc adds the declaration repair, and StampXMLNode sets the
 * attributes. The node helpers append parsed or ready-made children and read values that may come
 * from a file or be stored scrambled.
 */
#include "framework/formats/xmlfileops.h"
#include "framework/formats/xmlfileops_p.h"

#include "framework/base/appidentity.h"
#include "framework/base/errorobject.h"
#include "framework/base/filecontents.h"
#include "framework/base/fileutils.h"
#include "framework/base/fileversion.h"
#include "framework/base/textmacros.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/formats/xmlnodeaccess_p.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/compatcodes.h"
#include "framework/text/formatbase.h"
#include "framework/text/scrambler.h"
#include "framework/text/seplists.h"
#include "framework/text/stringlist.h"
#include "framework/text/textconcat.h"
#include "platform/paths.h"

#include <QFileInfo>
#include <QVarLengthArray>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

QString XMLStampValueAttrName = u"appver"_s;

namespace {

constexpr qsizetype maxCRCText = 1000000;

void reportNotParsed(TErr *errLink, QStringView detail)
{
    ReportErrorTo(cErrCodeXmlLoad, detail, errLink, false);
}

// The XML writers answer a file they could not write with the code of the XML documents, and
// the cause the write failed with (errno) before its name.
void reportNotWritten(TErr *errLink, QStringView fileName)
{
    // errno is read before anything else here, so callers must come straight from the failed
    // write; a call in between could replace the cause. An empty cause leaves just the file name
    // as the detail.
    const QString why = WriteFailureText(errno, fileName);
    ReportErrorTo(cErrCodeXmlLoad,
                  why.isEmpty() ? fileName.toString() : why + u' ' + fileName.toString(), errLink,
                  false);
}

// The root's name from the path's first step ("*" or empty: "doc"), and the steps after it.
QString splitRootStep(QStringView nodePath, QStringView &rest)
{
    // An empty separator is handled apart because indexOf finds an empty string at 0, which would
    // cut off an empty root step. With "/" as the separator, "config/db/host" gives the root
    // "config" and the rest "db/host"; a path of one step gives an empty rest.
    const qsizetype sep = NodePathSeparator.isEmpty() ? -1 : nodePath.indexOf(NodePathSeparator);
    rest = sep < 0 ? QStringView() : nodePath.mid(sep + NodePathSeparator.size());
    const QString name = NodePathPiece1(sep < 0 ? nodePath : nodePath.left(sep)).trimmed();
    return name.isEmpty() || name == u"*" ? u"doc"_s : name;
}

// Any top-level "xml" instruction is a declaration: one left without encoding beside a new
// one would make the file unreadable.
bool isDeclaration(const TALXMLNode &node)
{
    return node.NodeType() == ntProcessingInstr &&
           node.NodeName().compare(u"xml", Qt::CaseInsensitive) == 0 &&
           node.Text().contains(u"version", Qt::CaseInsensitive);
}

// The value reads back from a record's text as it is: characters XML allows but CR (read as
// LF), and markup only when it is encoded.
bool recordValueReadsBack(QStringView value, bool markupEncoded)
{
    const qsizetype n = value.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = value[i].unicode();
        if (c >= 0x20 && c < 0xD800) {
            if (!markupEncoded && (c == u'<' || c == u'&' || c == u'>'))
                return false;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && value[i + 1].isLowSurrogate()) {
            // A valid pair is accepted as a whole. Its low half has to be skipped, since on its
            // own it would fail the range test below.
            ++i;
        } else if (c != u'\t' && c != u'\n' && (c < 0xE000 || c > 0xFFFD)) {
            // What reaches this test is a control character, a lone surrogate or a code from
            // U+E000 up. Tab, LF and U+E000 to U+FFFD pass; CR, NUL, U+FFFE and U+FFFF do not.
            return false;
        }
    }
    return true;
}

// Blanks alone between two tags give no text node.
bool isBlankText(QStringView text)
{
    // An empty value counts as blank too, because all_of is true for an empty range. CR need not
    // be listed, as recordValueReadsBack has already turned it down.
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; });
}

} // namespace

bool detail::loadXMLFileReported(TALXMLDocument *doc, const QString &fileName, TErr *errLink)
{
    if (XMLDocLoadFile(doc, fileName))
        return true;
    reportNotParsed(errLink, detail::concat({fileName, u" - ", doc->LastError()}));
    return false;
}

// ---- node content

bool AppendXMLChildren(const TALXMLNode &node, QStringView xml, TErr *errLink)
{
    if (node.isNull())
        return true;
    TALXMLNode root;
    // The wrapper element lets the text hold several top-level nodes, bare text or nothing at all
    // and still parse as one document. The parsed document must outlive the loop, because root and
    // its children belong to it; the target receives copies.
    const auto doc =
        detail::parseXMLText(detail::concat({u"<doc>", xml, u"</doc>"}), errLink, root);
    if (!doc)
        return false;
    for (TALXMLNode c = root.FirstChild(); c; c = c.NextSibling())
        node.AppendCopy(c);
    return true;
}

bool AppendXMLRecordNodes(const TALXMLNode &node, QStringView itemName, const TStringList &values,
                          bool markupEncoded)
{
    if (node.NodeType() != ntElement || !IsXMLName(itemName))
        return false;
    // Names and values, each ended by a NUL, made UTF-8 in one go.
    QVarLengthArray<QString, 32> lines;
    // Holds the position of the separator in each line, or -position - 1 when the value is blank
    // and gets no text node. Position 4 with a blank value is stored as -5 and read back as 4; the
    // extra 1 keeps even position 0 negative.
    QVarLengthArray<qsizetype, 32> separators;
    qsizetype length = 0;
    const QChar separator = values.NameValueSeparator();
    // Every line is checked before the node is touched, so a refusal at the last line still leaves
    // nothing appended.
    for (int i = 0; i < values.Count(); ++i) {
        const QString line = values.Get(i);
        const qsizetype eq = line.indexOf(separator);
        if (eq < 0)
            return false;
        const QStringView name = QStringView(line).first(eq);
        const QStringView value = QStringView(line).sliced(eq + 1);
        if (!IsXMLName(name) || !recordValueReadsBack(value, markupEncoded))
            return false;
        lines.append(line);
        separators.append(isBlankText(value) ? -eq - 1 : eq);
        // The separator's place is taken by the NUL after the name, and the added 1 is the NUL
        // after the value. "id=42" needs 5 + 1 = 6 places: "id" and "42" with a NUL each.
        length += line.size() + 1;
    }
    QString pieces(length, Qt::Uninitialized);
    QChar *p = pieces.data();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const qsizetype eq = separators[i] < 0 ? -separators[i] - 1 : separators[i];
        p = std::copy(line.begin(), line.begin() + eq, p);
        *p++ = QChar(0);
        if (separators[i] >= 0)
            p = std::copy(line.begin() + eq + 1, line.end(), p);
        *p++ = QChar(0);
    }
    // Blank values were left out in the copy, so the text can be shorter than the length reserved;
    // the uninitialized rest must not reach the conversion.
    pieces.truncate(p - pieces.constData());
    const QByteArray utf8 = pieces.toUtf8();
    const QByteArray item = itemName.toUtf8();
    pugi::xml_node record = node.PugiNode().append_child(item.constData());
    // Walks the buffer as name, NUL, value, NUL. This relies on no value containing a NUL, which
    // recordValueReadsBack guarantees, and on the loops above writing both NULs even for a blank
    // value.
    for (const char *p = utf8.constData(), *end = p + utf8.size(); p < end;) {
        pugi::xml_node element = record.append_child(p);
        p += std::strlen(p) + 1;
        const size_t length = std::strlen(p);
        // The value is stored unescaped, as a parser would hold it after decoding. A blank value
        // has length 0 here and gets no text node, just as parsing would give none.
        if (length > 0)
            element.append_child(pugi::node_pcdata).set_value(p, length);
        p += length + 1;
    }
    return true;
}

void NodeValueOrFileText(const TALXMLNode &node, bool &fromFile, QStringView defaultValue,
                         QStringView baseDir, QStringView attrName, QString &out)
{
    // The default is set first, so it stands for a null node, a missing file and a failed read
    // alike. For a null node fromFile is left as the caller set it.
    out = defaultValue.toString();
    if (node.isNull())
        return;
    const QString fileAttr = node.Attribute(attrName).trimmed();
    if (fileAttr.isEmpty()) {
        fromFile = false;
        NodeValueDef(node, defaultValue, true, out);
        return;
    }
    // Says that the attribute names a file, not that the file was read: it stays true when out
    // falls back to the default.
    fromFile = true;
    QString fileName;
    ResolveFileName(fileAttr, baseDir, true, fileName);
    if (!FileExistsErr(fileName, true, nullptr, false))
        return;
    QString text;
    if (LoadFileToString(fileName, text) >= 0)
        out = text;
}

void NodeScrambledValue(const TALXMLNode &node, const TALXMLNode &element, QStringView defaultValue,
                        QString &out)
{
    NodeTextDef(node, defaultValue, out);
    // An attribute cannot carry attributes itself, so its mark is looked up on the element.
    // Without the mark the text is returned as it stands.
    const TALXMLNode marked = node.NodeType() == ntAttribute ? element : node;
    if (marked.isNull() || !marked.HasAttribute(u"passcard"))
        return;
    const QString passcard = marked.Attribute(u"passcard").trimmed();
    bool isNumber = false;
    const int32_t given = passcard.toInt(&isNumber);
    // The number is read as a signed 32-bit value and reinterpreted, so "-1" gives the key
    // 4294967295. Whatever toInt refuses, such as "*", an empty text or "4000000000", takes the
    // volume serial instead.
    const uint32_t key =
        isNumber && passcard != u"*" ? uint32_t(given) : uint32_t(GetVolumeSerialC());
    out = ResolvePasswordValue(out, key);
}

void NodeChildOrAttrScrambled(const TALXMLNode &node, QStringView name, QStringView defaultValue,
                              QString &out)
{
    // For a child found by name the mark is looked for on the child; for an attribute it is looked
    // for on the node itself.
    NodeScrambledValue(FindChildOrAttr(node, name), node, defaultValue, out);
}

// ---- files

bool SetXMLFileNode(const QString &fileName, QStringView nodePath, QStringView value, bool &changed,
                    bool nice, bool createNode, bool createFile, TErr *errLink)
{
    changed = false;
    QStringView pathBelowRoot;
    const QString rootName = splitRootStep(nodePath, pathBelowRoot);
    // A new file is written with just its root element and then loaded like an existing one. It
    // therefore stays on disk even when a later step fails.
    if (createFile && !FileOrDirectoryExists(fileName) &&
        SaveStringToFile(detail::concat({u"<", rootName, u"/>"}), fileName) != 0) {
        reportNotWritten(errLink, fileName);
        return false;
    }
    // A missing file that may not be created gives false without an error being reported.
    if (!FileOrDirectoryExists(fileName))
        return false;
    TALXMLDocumentQZ doc;
    if (!detail::loadXMLFileReported(&doc, fileName, errLink))
        return false;
    TALXMLNode node = FindNodePath(doc.DocumentElement(), nodePath, true);
    if (node.isNull() && createNode) {
        if (doc.DocumentElement().isNull())
            doc.Node().AddChild(rootName);
        // The document element already stands for the path's first step, so only the steps below
        // it are created. That is why a document without a root gets one just before.
        node = CreateNodePath(doc.DocumentElement(), pathBelowRoot, 0);
    }
    if (node.isNull())
        return false;
    // The old value has to be read before SetNodeInnerXML replaces it; the comparison below
    // decides whether the file is written.
    QString oldValue;
    NodeValueDef(node, {}, true, oldValue);
    if (!SetNodeInnerXML(node, value, false, true, errLink))
        return false;
    // Set before the save, so after a failed save changed is true beside a false result; callers
    // should look at the result first.
    changed = oldValue != value;
    if (nice)
        doc.AlXMLNodeQZFlags = alnfNiceFormat;
    // With an unchanged value the file is not written, not even to apply the nice format.
    if (changed && !doc.SaveToFile(fileName)) {
        reportNotWritten(errLink, fileName);
        return false;
    }
    return true;
}

bool SetXMLFileNodeEasy(const QString &fileName, QStringView nodePath, QStringView value, bool nice,
                        bool create, TErr *errLink)
{
    bool changed = false;
    return SetXMLFileNode(fileName, nodePath, value, changed, nice, create, create, errLink);
}

bool NiceFormatXMLFile(const QString &fileName, int maxNicePos, QStringView noNiceFromTags,
                       TErr *errLink)
{
    if (!FileOrDirectoryExists(fileName)) {
        ReportErrorTo(cErrCodeFileNotFound, fileName, errLink, false);
        return false;
    }
    TALXMLDocumentQZ doc;
    if (!detail::loadXMLFileReported(&doc, fileName, errLink))
        return false;
    doc.AlXMLNodeQZFlags = alnfNiceFormat;
    // Clamped before the cast, which would otherwise wrap: 300 becomes 255 instead of 44, and -1
    // becomes 0.
    doc.MaxNodeNicePos = uint8_t(std::clamp(maxNicePos, 0, 255));
    doc.SetNoNiceFromTags(noNiceFromTags);
    if (!doc.SaveToFile(fileName)) {
        reportNotWritten(errLink, fileName);
        return false;
    }
    return true;
}

// ---- declaration and stamps

void RepairXMLDeclaration(TALXMLDocument *doc, bool use1250)
{
    if (!doc || doc->Node().isNull())
        return;
    const QString encoding = doc->DeclaredEncoding();
    QString text;
    // An encoding already declared wins over use1250, which counts only when none is declared.
    // "ISO-8859-2" gives version="1.0" encoding="ISO-8859-2"; other attributes of the old
    // declaration are not carried over.
    if (!encoding.isEmpty())
        text = encoding.compare(u"windows-1250", Qt::CaseInsensitive) == 0
                   ? XMLDeclAttrsWin1250()
                   : u"version=\"1.0\" encoding=\"%1\""_s.arg(encoding);
    else
        text = use1250 || CompatSwitch(cc_3i) ? XMLDeclAttrsWin1250() : XMLDeclAttrsUTF8();
    bool found = false;
    for (TALXMLNode n = doc->Node().FirstChild(); n;) {
        // The next sibling is fetched first, because n may be removed in this pass.
        const TALXMLNode next = n.NextSibling();
        if (isDeclaration(n)) {
            if (found)
                n.Remove();
            else
                n.SetText(text);
            found = true;
        }
        n = next;
    }
    // Inserted at index 0, since XML allows a declaration only at the very start of the document.
    if (!found)
        doc->Node().AddChildNode(ntProcessingInstr, u"xml", text, 0);
}

bool StampXMLNode(const TALXMLNode &node, QStringView value, uint8_t stampOptions,
                  TDateTime dateTime)
{
    if (node.isNull())
        return false;
    bool changed = false;
    if (stampOptions & stampCRC) {
        QString inner;
        NodeInnerXMLDef(node, {}, inner);
        // For a text above maxCRCText, or a checksum of 0, no attribute is written, and a crc
        // attribute from an earlier stamp stays as it is.
        const uint32_t crc = inner.size() > maxCRCText ? 0 : HTMLDecodedCRC32(inner);
        if (crc != 0)
            changed |= SetUniqueAttr(node, u"crc", QString::number(crc));
    }
    if (!value.isEmpty())
        changed |= SetUniqueAttr(node, XMLStampValueAttrName, value);
    if (dateTime != 0)
        changed |= SetUniqueAttr(node, u"datetime", DateTimeToISOText(dateTime));
    return changed;
}

bool StampXMLDoc(TALXMLDocument *doc, QStringView value, uint8_t stampOptions, TDateTime dateTime)
{
    if (!doc)
        return false;
    // The result covers the root's attributes alone; a repaired declaration does not make it true.
    // Code "4" in XMLOptions switches the repair off.
    const bool result = StampXMLNode(doc->DocumentElement(), value, stampOptions, dateTime);
    if (!ItemInSepList(u"4", XMLOptions))
        RepairXMLDeclaration(doc, stampOptions & stampDecl1250);
    return result;
}

bool StampXMLFile(const QString &fileName, TXmlSaveOptions saveOptions, QStringView value,
                  TDateTime dateTime, uint8_t stampOptions, TErr *errLink)
{
    // Nothing to stamp means that the file is not even opened. False therefore does not have to be
    // a failure: it is also the answer when the attributes already had these values. stampDecl1250
    // alone is enough to go on.
    if (stampOptions == 0 && value.isEmpty() && dateTime == 0)
        return false;
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    if (!detail::loadXMLFileReported(doc.get(), fileName, errLink))
        return false;
    const bool result = StampXMLDoc(doc.get(), value, stampOptions, dateTime);
    // The writer encodes by the declaration, so the bytes match what it names.
    if (!XMLDocSaveFileEx(doc.get(), fileName, saveOptions)) {
        reportNotWritten(errLink, fileName);
        return false;
    }
    return result;
}

bool StampXMLFileByOptions(const QString &fileName, QStringView optionList, QStringView dateText,
                           QStringView value, TErr *errLink)
{
    const auto has = [&](QStringView code) { return ItemInSepList(code, optionList); };
    TDateTime stamp = 0;
    // The current time is used both when no date is given and when dateText cannot be read.
    // Without code "2" the stamp stays 0, which StampXMLNode takes as no time stamp.
    if (has(u"2"))
        stamp = dateText.isEmpty() ? Now() : CompactToDateTimeDef(dateText, false, Now());
    QString valueStamp;
    // Without code "3" a value passed in is ignored. With the list "3,4" and an empty value the
    // root gets the program's version and the checksum, but no time.
    if (has(u"3"))
        valueStamp = value.isEmpty() ? GetAppVersionText() : value.toString();
    uint8_t stampOptions = 0;
    if (has(u"4"))
        stampOptions |= stampCRC;
    if (has(u"6"))
        stampOptions |= stampDecl1250;
    TXmlSaveOptions saveOptions;
    if (has(u"1"))
        saveOptions |= xsoIndent;
    if (has(u"7"))
        saveOptions |= xsoEncodeEntAll;
    return StampXMLFile(fileName, saveOptions, valueStamp, stamp, stampOptions, errLink);
}
