#include "xsltransform.h"

#include "framework/base/appfolders.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/fileutils.h"
#include "platform/paths.h"

#include <QFile>
#include <QRegularExpression>

#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Documents are read without the network; CDATA sections become text as in any XSLT tool.
constexpr int kXslParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA;
constexpr int kXslShortPathLen = 100;

struct XslDocFree
{
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using XslDocPtr = std::unique_ptr<xmlDoc, XslDocFree>;

struct XslStyleFree
{
    void operator()(xsltStylesheet *style) const { xsltFreeStylesheet(style); }
};
using XslStylePtr = std::unique_ptr<xsltStylesheet, XslStyleFree>;

struct XslContextFree
{
    void operator()(xsltTransformContext *ctxt) const { xsltFreeTransformContext(ctxt); }
};

void xslCollectError(void *ctx, const char *msg, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, msg);
    std::vsnprintf(buffer, sizeof buffer, msg, args);
    va_end(args);
    static_cast<QString *>(ctx)->append(QString::fromUtf8(buffer));
}

// The messages of libxml2 and libxslt go to Text while the guard lives, not to stderr.
class XslErrorCapture
{
public:
    explicit XslErrorCapture(QString &Text)
    {
        xmlSetGenericErrorFunc(&Text, xslCollectError);
        xsltSetGenericErrorFunc(&Text, xslCollectError);
    }
    ~XslErrorCapture()
    {
        xmlSetGenericErrorFunc(nullptr, nullptr);
        xsltSetGenericErrorFunc(nullptr, nullptr);
    }
    XslErrorCapture(const XslErrorCapture &) = delete;
    XslErrorCapture &operator=(const XslErrorCapture &) = delete;
};

// Network reads and writes, file writes and new folders are refused; imports and includes of
// stylesheets are checked with the same preferences.
xsltSecurityPrefsPtr xslSecurityPrefs()
{
    static xsltSecurityPrefsPtr prefs = [] {
        xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
        xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
        xsltSetDefaultSecurityPrefs(p);
        return p;
    }();
    return prefs;
}

XslDocPtr xslReadDoc(const QString &file)
{
    return XslDocPtr(xmlReadFile(QFile::encodeName(file).constData(), nullptr, kXslParseOptions));
}

// The pseudo-attribute of a processing instruction's text (type="..." href='...').
QString xslPseudoAttribute(const QString &text, QStringView name)
{
    static const QRegularExpression pair(uR"((\w+)\s*=\s*(["'])(.*?)\2)"_s);
    for (auto it = pair.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1) == name)
            return m.captured(3);
    }
    return {};
}

// The stylesheet named by the document's first "xml-stylesheet" instruction; empty when it is
// missing or not of type "text/xsl".
QString xslFromInstruction(xmlDoc *doc, const QString &xmlFile)
{
    for (xmlNode *node = doc->children; node; node = node->next) {
        if (node->type != XML_PI_NODE ||
            xmlStrcmp(node->name, reinterpret_cast<const xmlChar *>("xml-stylesheet")) != 0)
            continue;
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(node->content));
        if (xslPseudoAttribute(text, u"type").compare(u"text/xsl"_s, Qt::CaseInsensitive) != 0)
            return {};
        // A file URL keeps its absolute path; the rest is relative to the XML file.
        QString href = xslPseudoAttribute(text, u"href");
        href.replace(u"file://"_s, QString(), Qt::CaseInsensitive);
        href.replace(u'/', u'\\');
        return NormalizeFilePath(href, false, ExtractFilePath(xmlFile));
    }
    return {};
}

void xslAddError(TErr *err, int32_t code, const QString &detail)
{
    if (err)
        err->AddError(nullptr, code, detail, aeoLogError);
}

// An xsl:output setting as serialising takes it: the stylesheet's own, else an import's.
const xmlChar *xslOutputSetting(xsltStylesheet *style, xmlChar *xsltStylesheet::*setting)
{
    for (xsltStylesheet *s = style; s; s = xsltNextImport(s)) {
        if (s->*setting)
            return s->*setting;
    }
    return nullptr;
}

// Serialising names the encoding of an HTML result in a meta element where the result has a
// place for one (its head, or a Content-Type meta of its own). True when it will.
bool xslNamesHtmlCharset(xmlDoc *result)
{
    htmlSetMetaEncoding(result, reinterpret_cast<const xmlChar *>("UTF-8"));
    return htmlGetMetaEncoding(result) != nullptr;
}

// The result as libxslt writes it for its output settings; nothing when serialising failed.
std::optional<QByteArray> xslSave(xmlDoc *result, xsltStylesheet *style)
{
    xmlChar *text = nullptr;
    int size = 0;
    if (xsltSaveResultToString(&text, &size, result, style) != 0)
        return std::nullopt;
    // An empty result is still a result.
    QByteArray bytes = text ? QByteArray(reinterpret_cast<const char *>(text), size) : ""_ba;
    xmlFree(text);
    return bytes;
}

// The result as ASCII, every other character as a character reference: bytes that read the same
// under any charset, for a result that has no place to name one (a fragment meant for embedding
// keeps its structure).
std::optional<QByteArray> xslSaveAscii(xmlDoc *result, xsltStylesheet *style)
{
    xmlOutputBuffer *buf = xmlAllocOutputBuffer(xmlFindCharEncodingHandler("ASCII"));
    if (!buf)
        return std::nullopt;
    std::optional<QByteArray> bytes;
    if (xsltSaveResultTo(buf, result, style) >= 0 && xmlOutputBufferFlush(buf) >= 0) {
        xmlBuf *content = buf->conv ? buf->conv : buf->buffer;
        const auto size = static_cast<qsizetype>(xmlBufUse(content));
        bytes =
            size ? QByteArray(reinterpret_cast<const char *>(xmlBufContent(content)), size) : ""_ba;
    }
    xmlOutputBufferClose(buf);
    return bytes;
}

struct XslOutput
{
    QByteArray bytes; // null when the transform failed
    bool singleByteText = false;
};

// The serialised result, or null bytes with the libxslt messages in Errors. Without a
// declared encoding libxslt writes UTF-8, which XML readers take without a declared name and
// HTML readers from the meta element (an HTML result without a place for one is ASCII); a text
// result is then single-byte text.
XslOutput xslApply(xmlDoc *doc, xsltStylesheet *style, QString &Errors)
{
    std::unique_ptr<xsltTransformContext, XslContextFree> ctxt(xsltNewTransformContext(style, doc));
    if (!ctxt)
        return {};
    xsltSetCtxtSecurityPrefs(xslSecurityPrefs(), ctxt.get());
    xsltSetCtxtParseOptions(ctxt.get(), kXslParseOptions);
    xsltSetTransformErrorFunc(ctxt.get(), &Errors, xslCollectError);
    XslDocPtr result(xsltApplyStylesheetUser(style, doc, nullptr, nullptr, nullptr, ctxt.get()));
    if (!result || ctxt->state != XSLT_STATE_OK)
        return {};
    const bool declared = xslOutputSetting(style, &xsltStylesheet::encoding) != nullptr;
    const xmlChar *method = xslOutputSetting(style, &xsltStylesheet::method);
    const bool ascii =
        !declared && result->type == XML_HTML_DOCUMENT_NODE && !xslNamesHtmlCharset(result.get());
    const std::optional<QByteArray> bytes =
        ascii ? xslSaveAscii(result.get(), style) : xslSave(result.get(), style);
    if (!bytes)
        return {};
    const bool textMethod =
        method && xmlStrEqual(method, reinterpret_cast<const xmlChar *>("text"));
    return {*bytes, !declared && textMethod};
}

QString xslDefaultOutFile(const QString &xmlFile, const QByteArray &output)
{
    const bool html = output.toLower().contains("<html>");
    const QString ext = html ? u"html"_s : ExtractFileExtNoDot(xmlFile);
    return getFreeFileName(ExtractFilePath(xmlFile), ExtractFileNameNoExt(xmlFile), ext);
}

} // namespace

bool TransformXMLWithXSL(TErr *err, QStringView xmlFile, QStringView outFile, QStringView xslFile)
{
    const QString xml = NormalizeFilePath(xmlFile);
    if (!FileExists(xml)) {
        xslAddError(err, cErrCodeFileNotFound, xmlFile.toString());
        return false;
    }
    (void)xslSecurityPrefs();
    QString messages;
    const XslErrorCapture capture(messages);
    XslDocPtr doc = xslReadDoc(xml);
    if (!doc)
        return false;
    const QString xsl =
        xslFile.isEmpty() ? xslFromInstruction(doc.get(), xml) : NormalizeFilePath(xslFile);
    const QString shortXsl = ShortenFilePath(xsl, {}, kXslShortPathLen);
    if (xsl.isEmpty() || !FileExists(xsl)) {
        xslAddError(err, cErrCodeXslNotFound, shortXsl);
        return false;
    }
    XslDocPtr styleDoc = xslReadDoc(xsl);
    XslStylePtr style(styleDoc ? xsltParseStylesheetDoc(styleDoc.get()) : nullptr);
    if (style)
        (void)styleDoc.release(); // the stylesheet owns its document now
    if (!style || style->errors > 0) {
        xslAddError(err, cErrCodeXslBad, shortXsl);
        return false;
    }
    messages.clear();
    const XslOutput output = xslApply(doc.get(), style.get(), messages);
    if (output.bytes.isNull()) {
        xslAddError(err, cErrCodeXslTransform, u"XSL "_s + messages.trimmed());
        return false;
    }
    const QString out =
        outFile.isEmpty() ? xslDefaultOutFile(xml, output.bytes) : NormalizeFilePath(outFile);
    if (output.singleByteText)
        return SaveTextToFileErr(err, QString::fromUtf8(output.bytes), out, false);
    return SaveAnsiToFileErr(err, output.bytes, out, false);
}
