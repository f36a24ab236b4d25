#include "framework/formats/xmlwriter.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errortexts.h"
#include "framework/base/log.h"
#include "framework/formats/xmlencoding.h"
#include "framework/formats/xmlentities_p.h"
#include "framework/formats/xmlwellformed_p.h"
#include "framework/text/encodings.h"
#include "framework/text/seplists.h"
#include "framework/text/streams.h"
#include "platform/codepage.h"
#include "platform/filereplace.h"

#include <QBuffer>
#include <QFileDevice>
#include <QHash>
#include <QIODevice>
#include <QStringEncoder>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using detail::appendUtf8;
using detail::isXmlChar;
using detail::nextUtf8;
using detail::nextUtf8Strict;
using detail::utf8PieceText;

constexpr qsizetype kChunkBytes = 1 << 20;
// DEL is ASCII but not always itself in a code page (the IBM PC pages read 0x7F as U+001A):
// the writers' ASCII shortcuts stop below it, so that it is checked against the limit.
constexpr uchar kDel = 0x7F;

// What the target encoding can hold: a code page's table, or a check through Qt's converter
// (remembered per character) for the encodings Qt knows by name. No limit for Unicode.
class EncodingLimit
{
public:
    EncodingLimit() = default;
    explicit EncodingLimit(const detail::XmlEncodingTarget &target)
    {
        if (target.kind == detail::XmlCharset::CodePage)
            m_page = target.page;
        else if (target.kind == detail::XmlCharset::Other)
            m_other = target.name;
    }
    explicit EncodingLimit(const CodePage *page) : m_page(page) {}

    bool active() const { return m_page || !m_other.isEmpty(); }
    bool fits(char32_t c) const
    {
        if (m_page)
            return c < 0x10000 && m_page->canEncode(char16_t(c));
        if (m_other.isEmpty())
            return true;
        auto it = m_otherFits.constFind(c);
        if (it == m_otherFits.constEnd()) {
            QStringEncoder encoder(m_other.constData());
            const char32_t one[] = {c};
            // A converter may leave out a character it cannot write (ICU does so with the
            // default-ignorable ones, U+FEFF among them) without telling of an error.
            const QByteArray bytes = encoder.encode(QString::fromUcs4(one, 1));
            it = m_otherFits.insert(c, !encoder.hasError() && !bytes.isEmpty());
        }
        return it.value();
    }
    QString name() const
    {
        return m_page ? u"code page %1"_s.arg(m_page->number())
                      : u"encoding %1"_s.arg(QString::fromLatin1(m_other));
    }

private:
    const CodePage *m_page = nullptr;
    QByteArray m_other;
    mutable QHash<char32_t, bool> m_otherFits;
};

// UTF-8 output. With an encoding as limit, characters it lacks are written as references;
// where no reference can stand (names, comments, processing instructions, document types)
// the output is refused, with the reason kept. With a sink, the output goes there in the
// target encoding in chunks, so that a large document is not held twice; a dry run keeps
// nothing and only finds whether the output would be refused.
struct XmlOut
{
    std::string buf;
    EncodingLimit limit;
    QIODevice *sink = nullptr;
    detail::XmlEncodingTarget target;
    bool failed = false;
    bool dryRun = false;
    QString refusal;

    qsizetype size() const { return qsizetype(buf.size()); }
    bool refused() const { return !refusal.isEmpty(); }
    // A dry run ends at the first refusal; the text forms write on.
    bool done() const { return dryRun && refused(); }
    void maybeFlush()
    {
        if (dryRun && size() >= kChunkBytes)
            buf.clear();
        else if (sink && size() >= kChunkBytes)
            flush(false);
    }
    // Everything, or everything up to the last whole character.
    void flush(bool all)
    {
        if (!sink)
            return;
        qsizetype cut = size();
        if (!all) {
            while (cut > 0 && (uchar(buf[cut - 1]) & 0xC0) == 0x80)
                --cut;
            if (cut > 0 && uchar(buf[cut - 1]) >= 0xC0)
                --cut;
        }
        const QByteArray bytes = detail::encodeUtf8To(target, QByteArrayView(buf.data(), cut));
        if (sink->write(bytes) != bytes.size())
            failed = true;
        buf.erase(0, size_t(cut));
    }

    bool encodable(char32_t c) const { return limit.fits(c); }
    void ref(char32_t c)
    {
        buf += "&#";
        buf += std::to_string(uint(c));
        buf += ';';
    }
    void add(const char *s) { buf.append(s); }
    void add(const QByteArray &s) { buf.append(s.constData(), size_t(s.size())); }
    void refuse(char32_t c, const char *where)
    {
        if (refused())
            return;
        const QString code = QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
        refusal = u"%1: U+%2 is not in %3"_s.arg(QLatin1StringView(where), code, limit.name());
    }
    // Markup written as it is: a name or a document type.
    void addRaw(const char *s, const char *where)
    {
        const qsizetype n = qsizetype(std::strlen(s));
        if (limit.active()) {
            for (qsizetype i = 0; i < n;) {
                if (uchar(s[i]) < 0x80) {
                    ++i;
                    continue;
                }
                const char32_t c = nextUtf8(s, n, i);
                if (!encodable(c))
                    refuse(c, where);
            }
        }
        buf.append(s, size_t(n));
    }
};

const char *nameOf(pugi::xml_node n)
{
    return n.type() == pugi::node_declaration ? "xml" : n.name();
}

// Text or attribute value with the writer's own escaping.
void escapeOwn(XmlOut &o, const char *s, bool attr)
{
    const qsizetype n = qsizetype(std::strlen(s));
    qsizetype run = 0;
    qsizetype i = 0;
    while (i < n) {
        const auto b = uchar(s[i]);
        if (b >= 0x20 && b < kDel && b != '&' && b != '<' && b != '>' && !(attr && b == '"')) {
            ++i;
            continue;
        }
        o.buf.append(s + run, size_t(i - run));
        if (b < kDel) {
            switch (b) {
            case '&':
                o.add("&amp;");
                break;
            case '<':
                o.add("&lt;");
                break;
            case '>':
                o.add("&gt;");
                break;
            case '"':
                o.add("&quot;");
                break;
            case '\t':
                o.add(attr ? "&#9;" : "\t");
                break;
            case '\n':
                o.add(attr ? "&#10;" : "\n");
                break;
            case '\r':
                o.add("&#13;");
                break;
            default:
                break; // not allowed in XML
            }
            ++i;
        } else {
            const char32_t c = nextUtf8(s, n, i);
            if (!isXmlChar(c))
                ;
            else if (!o.encodable(c))
                o.ref(c);
            else
                appendUtf8(o.buf, c);
        }
        run = i;
    }
    o.buf.append(s + run, size_t(n - run));
}

// Text or attribute value by the serializer's flags: raw, markup only (mode 0) or markup and
// everything outside tab, LF, CR and 32-126 (mode 4), always numeric references. Read as
// EncodeXMLMode reads the text, straight from the UTF-8.
void escapeNice(XmlOut &o, const char *s, bool attr, TAlXMLNodeQZFlags flags)
{
    const qsizetype n = qsizetype(std::strlen(s));
    const bool raw = flags.testFlag(alnfIgnoreXmlReferences);
    bool plain = true;
    for (qsizetype i = 0; i < n && plain; ++i) {
        const auto b = uchar(s[i]);
        if (b >= kDel)
            plain = raw ? !o.limit.active() : false;
        else if (raw)
            continue;
        else if (b < 0x20)
            plain = !attr && (b == '\t' || b == '\n');
        else
            plain = b != '&' && b != '<' && b != '>' && b != '"' && b != '\'';
    }
    if (plain) {
        o.buf.append(s, size_t(n));
        return;
    }
    const int mode = flags.testFlag(alnfUseXMLReferencesOnly) ? 0 : 4;
    qsizetype i = 0;
    while (i < n) {
        const char32_t c = uchar(s[i]) < 0x80 ? char32_t(uchar(s[i++])) : nextUtf8Strict(s, n, i);
        if (raw) {
            if (o.encodable(c))
                appendUtf8(o.buf, c);
            else
                o.ref(c);
            continue;
        }
        if (!isXmlChar(c))
            continue;
        if (detail::xmlEscapeKind(c, mode) != detail::XmlEscape::Keep || c == '\r' ||
            (attr && (c == '\t' || c == '\n')) || !o.encodable(c))
            o.ref(c);
        else
            appendUtf8(o.buf, c);
    }
}

// A CDATA section; "]]>", CR and characters outside the limit split it, so that the content
// reads back as the same text (CR and those characters as references between sections). No
// empty section is written around a reference.
void writeCData(XmlOut &o, const char *s)
{
    const qsizetype n = qsizetype(std::strlen(s));
    constexpr qsizetype kOpenLength = 9;
    o.add("<![CDATA[");
    qsizetype opened = o.size();
    const auto reference = [&](char32_t c) {
        if (opened == o.size())
            o.buf.resize(o.buf.size() - size_t(kOpenLength));
        else if (opened >= 0)
            o.add("]]>");
        o.ref(c);
        opened = -1;
    };
    const auto reopen = [&] {
        if (opened >= 0)
            return;
        o.add("<![CDATA[");
        opened = o.size();
    };
    for (qsizetype i = 0; i < n;) {
        const auto b = uchar(s[i]);
        if (b == ']' && i + 2 < n && s[i + 1] == ']' && s[i + 2] == '>') {
            reopen();
            o.add("]]]]><![CDATA[>");
            i += 3;
            continue;
        }
        if (b < kDel) {
            if (b == '\r') {
                reference(b);
            } else if (b >= 0x20 || b == '\t' || b == '\n') {
                reopen();
                o.buf.push_back(char(b));
            }
            ++i;
            continue;
        }
        const char32_t c = nextUtf8(s, n, i);
        if (!isXmlChar(c))
            continue;
        if (o.encodable(c)) {
            reopen();
            appendUtf8(o.buf, c);
        } else {
            reference(c);
        }
    }
    if (opened >= 0)
        o.add("]]>");
}

// Content that no reference can stand in: a character outside the limit refuses the output,
// those XML does not allow are left out, and the pair first-second ("--", "?>") is broken by
// a blank.
void writeUnescaped(XmlOut &o, const char *s, char first, char second, const char *where)
{
    const qsizetype n = qsizetype(std::strlen(s));
    const qsizetype start = o.size();
    for (qsizetype i = 0; i < n;) {
        const auto b = uchar(s[i]);
        if (b < kDel) {
            if (b == uchar(second) && o.size() > start && o.buf.back() == first)
                o.buf.push_back(' ');
            if (b >= 0x20 || b == '\t' || b == '\n' || b == '\r')
                o.buf.push_back(char(b));
            ++i;
            continue;
        }
        const char32_t c = nextUtf8(s, n, i);
        if (!isXmlChar(c))
            continue;
        if (!o.encodable(c))
            o.refuse(c, where);
        appendUtf8(o.buf, c);
    }
}

void writeComment(XmlOut &o, const char *s)
{
    o.add("<!--");
    const qsizetype start = o.size();
    writeUnescaped(o, s, '-', '-', "comment");
    if (o.size() > start && o.buf.back() == '-')
        o.buf.push_back(' ');
    o.add("-->");
}

void writePI(XmlOut &o, const TALXMLNode &node)
{
    const pugi::xml_node n = node.PugiNode();
    o.add("<?");
    o.addRaw(nameOf(n), "processing instruction");
    const QByteArray text =
        n.type() == pugi::node_declaration ? node.Text().toUtf8() : QByteArray(n.value());
    if (!text.isEmpty()) {
        o.buf.push_back(' ');
        writeUnescaped(o, text.constData(), '?', '>', "processing instruction");
    }
    o.add("?>");
}

// An element whose only children are empty texts is written as an empty element, as it loads
// again.
bool hasContent(pugi::xml_node n)
{
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_pcdata || *c.value())
            return true;
    }
    return false;
}

// A document type whose text the loader would not read back is left out.
bool writableDocType(pugi::xml_node n)
{
    return detail::isDocTypeBody(n.value());
}

void writeDocType(XmlOut &o, pugi::xml_node n)
{
    if (!writableDocType(n))
        return;
    o.add("<!DOCTYPE ");
    o.addRaw(n.value(), "document type");
    o.buf.push_back('>');
}

// ---- the document's own writer ----

void ownLeaf(XmlOut &o, TALXMLDocument *doc, pugi::xml_node n)
{
    switch (n.type()) {
    case pugi::node_pcdata:
        escapeOwn(o, n.value(), false);
        break;
    case pugi::node_cdata:
        writeCData(o, n.value());
        break;
    case pugi::node_comment:
        writeComment(o, n.value());
        break;
    case pugi::node_pi:
    case pugi::node_declaration:
        writePI(o, TALXMLNode::FromPugi(doc, n));
        break;
    case pugi::node_doctype:
        writeDocType(o, n);
        break;
    default:
        break;
    }
}

void ownStartTag(XmlOut &o, pugi::xml_node n)
{
    o.buf.push_back('<');
    o.addRaw(n.name(), "name");
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        o.buf.push_back(' ');
        o.addRaw(a.name(), "name");
        o.add("=\"");
        escapeOwn(o, a.value(), true);
        o.buf.push_back('"');
    }
    o.add(hasContent(n) ? ">" : "/>");
}

void ownEndTag(XmlOut &o, pugi::xml_node n)
{
    o.add("</");
    o.addRaw(n.name(), "name");
    o.buf.push_back('>');
}

// One node and its subtree, without recursion.
void ownSubtree(XmlOut &o, TALXMLDocument *doc, pugi::xml_node start)
{
    if (start.type() != pugi::node_element) {
        ownLeaf(o, doc, start);
        return;
    }
    pugi::xml_node n = start;
    while (!o.done()) {
        o.maybeFlush();
        if (n.type() == pugi::node_element) {
            ownStartTag(o, n);
            if (hasContent(n)) {
                n = n.first_child();
                continue;
            }
        } else {
            ownLeaf(o, doc, n);
        }
        while (n != start && !n.next_sibling()) {
            n = n.parent();
            ownEndTag(o, n);
        }
        if (n == start)
            return;
        n = n.next_sibling();
    }
}

void ownWrite(XmlOut &o, const TALXMLNode &node, bool childrenOnly)
{
    if (node.isNull())
        return;
    if (node.NodeType() == ntAttribute) {
        if (childrenOnly)
            return;
        const pugi::xml_attribute a = node.PugiAttribute();
        o.addRaw(a.name(), "name");
        o.add("=\"");
        escapeOwn(o, a.value(), true);
        o.buf.push_back('"');
        return;
    }
    TALXMLDocument *doc = node.OwnerDocument();
    const pugi::xml_node n = node.PugiNode();
    if (n.type() == pugi::node_document || childrenOnly) {
        const bool docLevel = n.type() == pugi::node_document;
        bool first = true;
        for (pugi::xml_node c = n.first_child(); c && !o.done(); c = c.next_sibling()) {
            if ((doc && doc->IsHiddenNode(c)) ||
                (c.type() == pugi::node_doctype && !writableDocType(c)))
                continue;
            if (docLevel && !first)
                o.add("\r\n");
            first = false;
            ownSubtree(o, doc, c);
        }
        return;
    }
    ownSubtree(o, doc, n);
}

// ---- the nice-format serializer ----

class NiceWriter
{
public:
    NiceWriter(XmlOut &out, TAlXMLNodeQZFlags flags, int maxNicePos, QStringView noNiceFromTags)
        : o(out), m_flags(flags), m_maxNicePos(maxNicePos), m_noNice(noNiceFromTags.toString())
    {}

    void write(const TALXMLNode &node)
    {
        const TALXMLNodeType type = node.NodeType();
        if (type != ntElement && type != ntDocument)
            return;
        m_doc = node.OwnerDocument();
        m_prefix = " ";
        if (auto *qz = dynamic_cast<TALXMLDocumentQZ *>(m_doc))
            m_prefix = qz->NicePrefix.toUtf8();
        const pugi::xml_node n = node.PugiNode();
        if (type == ntDocument || m_flags.testFlag(alnfSaveOnlyChildNodes))
            pushChildren(n, type == ntDocument && m_flags.testFlag(alnfDontSaveDocElement));
        else
            m_stack.push_back({n, false});
        while (!m_stack.empty() && !o.done()) {
            const Entry e = m_stack.back();
            m_stack.pop_back();
            writeNode(e);
            o.maybeFlush();
        }
    }

private:
    struct Entry
    {
        pugi::xml_node node;
        bool closing;
    };

    void pushChildren(pugi::xml_node n, bool skipElements)
    {
        for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling()) {
            if (m_doc && m_doc->IsHiddenNode(c))
                continue;
            if (skipElements && c.type() == pugi::node_element)
                continue;
            m_stack.push_back({c, false});
        }
    }

    void writeNode(const Entry &e)
    {
        const pugi::xml_node n = e.node;
        switch (n.type()) {
        case pugi::node_element:
            if (e.closing)
                endTag(n);
            else
                startTag(n);
            break;
        case pugi::node_pcdata:
            escapeNice(o, n.value(), false, m_flags);
            break;
        case pugi::node_cdata:
            breakIndent(0);
            writeCData(o, n.value());
            break;
        case pugi::node_pi:
        case pugi::node_declaration:
            if (!m_flags.testFlag(alnfDontSaveStartTag)) {
                breakIndent(0);
                writePI(o, TALXMLNode::FromPugi(m_doc, n));
            }
            break;
        case pugi::node_comment:
            breakIndent(0);
            writeComment(o, n.value());
            break;
        case pugi::node_doctype:
            if (!writableDocType(n))
                break;
            breakIndent(0);
            writeDocType(o, n);
            break;
        default:
            break;
        }
        m_lastNotText = n.type() != pugi::node_pcdata;
        if (n.parent().type() == pugi::node_document && n.type() == pugi::node_pcdata)
            o.add("\r\n");
    }

    void startTag(pugi::xml_node n)
    {
        breakIndent(0);
        const bool tags = !m_flags.testFlag(alnfDontSaveStartTag);
        if (tags) {
            o.buf.push_back('<');
            o.addRaw(n.name(), "name");
            for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
                o.buf.push_back(' ');
                o.addRaw(a.name(), "name");
                o.add("=\"");
                escapeNice(o, a.value(), true, m_flags);
                o.buf.push_back('"');
            }
        }
        if (!hasContent(n)) {
            o.add("/>");
            return;
        }
        if (tags)
            o.buf.push_back('>');
        m_level += step(n);
        m_stack.push_back({n, true});
        if (!m_flags.testFlag(alnfDontSaveChildNodes))
            pushChildren(n, false);
    }

    void endTag(pugi::xml_node n)
    {
        if (!m_flags.testFlag(alnfDontSaveEndTag)) {
            breakIndent(1);
            o.add("</");
            o.addRaw(n.name(), "name");
            o.buf.push_back('>');
        }
        if (m_level > 0)
            m_level = std::max(0, m_level - step(n));
    }

    int step(pugi::xml_node n)
    {
        if (m_noNice.isEmpty())
            return 1;
        const char *name = n.name();
        // An end tag asks right after its element's content, mostly with the same name text.
        if (name == m_lastStepName)
            return m_lastStep;
        // A document has few names: most are found in a small table before the hash.
        uint32_t hash = 2166136261u;
        const char *end = name;
        for (; *end; ++end)
            hash = (hash ^ uchar(*end)) * 16777619u;
        const size_t length = size_t(end - name);
        // Two places a name may be kept, so that two names sharing one both stay.
        const auto matches = [&](const StepSlot &slot) {
            return slot.step != 0 && slot.name.size() == length &&
                   std::memcmp(slot.name.data(), name, length) == 0;
        };
        StepSlot *slot = &m_stepSlots[hash % m_stepSlots.size()];
        if (!matches(*slot)) {
            StepSlot *other = &m_stepSlots[(hash >> 16) % m_stepSlots.size()];
            if (matches(*other) || slot->step != 0)
                slot = other;
        }
        if (!matches(*slot)) {
            const QByteArray key = QByteArray::fromRawData(name, qsizetype(length));
            auto it = m_noNiceCache.constFind(key);
            if (it == m_noNiceCache.constEnd()) {
                const bool listed = ItemInSepList(utf8PieceText(key), m_noNice, u",");
                it = m_noNiceCache.insert(QByteArray(name), listed);
            }
            slot->name.assign(name, length);
            slot->step = it.value() ? m_maxNicePos : 1;
        }
        m_lastStepName = name;
        m_lastStep = slot->step;
        return m_lastStep;
    }

    void breakIndent(int k)
    {
        if (!m_flags.testFlag(alnfNiceFormat) || !m_lastNotText || m_level >= m_maxNicePos - k)
            return;
        // The line break and the prefixes of a depth, made once.
        const size_t depth = size_t(std::max(0, m_level - k));
        while (m_indents.size() <= depth) {
            std::string indent = m_indents.empty() ? std::string("\r\n") : m_indents.back();
            if (!m_indents.empty())
                indent.append(m_prefix.constData(), size_t(m_prefix.size()));
            m_indents.push_back(std::move(indent));
        }
        o.buf += m_indents[depth];
    }

    XmlOut &o;
    TAlXMLNodeQZFlags m_flags;
    int m_maxNicePos;
    QString m_noNice;
    QHash<QByteArray, bool> m_noNiceCache;
    struct StepSlot
    {
        std::string name;
        int step = 0; // 0: empty
    };
    std::array<StepSlot, 64> m_stepSlots;
    // The name text step last read (nodes are not renamed while they are written) and its step.
    const char *m_lastStepName = nullptr;
    int m_lastStep = 1;
    TALXMLDocument *m_doc = nullptr;
    QByteArray m_prefix;
    std::vector<std::string> m_indents;
    std::vector<Entry> m_stack;
    int m_level = 0;
    bool m_lastNotText = false;
};

// Where bytes go: the given encoding (its preamble unless it is the ANSI one), else the
// declared one (UTF-16 with its mark, UTF-8 with a mark only when the loaded file had one).
struct ByteTarget
{
    detail::XmlEncodingTarget encoding;
    QByteArray preamble;
};

ByteTarget byteTarget(const TALXMLNode &node, const TEncoding *encoding)
{
    ByteTarget t;
    if (encoding) {
        t.encoding = detail::xmlEncodingOf(encoding);
        if (encoding->CodePage() != ansiCodePage().number())
            t.preamble = encoding->GetPreamble();
        return t;
    }
    TALXMLDocument *doc = node.OwnerDocument();
    if (!doc)
        return t;
    t.encoding = detail::xmlEncodingByName(doc->DeclaredEncoding());
    if (t.encoding.kind == detail::XmlCharset::Utf16LE ||
        t.encoding.kind == detail::XmlCharset::Utf16BE ||
        (t.encoding.kind == detail::XmlCharset::Utf8 && doc->HadUtf8Bom()))
        t.preamble = detail::preambleOf(t.encoding);
    return t;
}

// The file is replaced only when everything was written, keeping the old file's mode. False
// with errno of the step that failed (0 where the writer refused what it was to write).
bool writeFile(const QString &fileName, const std::function<bool(QIODevice *)> &write)
{
    int error = 0;
    {
        FileReplacement file(fileName, {.kind = "xml"});
        errno = 0;
        if (!file.isValid())
            error = file.error();
        else if (!write(&file.device())) {
            const auto *device = qobject_cast<const QFileDevice *>(&file.device());
            error = device && device->error() != QFileDevice::NoError ? errno : 0;
        } else if (file.commit())
            return true;
        else
            error = errno;
    }
    errno = error;
    return false;
}

QString niceText(const TALXMLNode &node, TAlXMLNodeQZFlags flags)
{
    return NiceNodeToText(node, flags, 10, u"record");
}

// Writes the target's preamble, then what body writes, to the stream in the node's encoding.
// Output that a code page cannot hold without loss is refused before anything is written
// (error 601 in the log).
template <typename Body>
bool writeNodeToStream(const TALXMLNode &node, QIODevice *stream, const TEncoding *encoding,
                       Body body)
{
    if (!stream)
        return false;
    const ByteTarget target = byteTarget(node, encoding);
    XmlOut out;
    out.limit = EncodingLimit(target.encoding);
    if (out.limit.active()) {
        XmlOut dry;
        dry.limit = out.limit;
        dry.dryRun = true;
        body(dry);
        if (dry.refused()) {
            Log(cErrCodeXmlLoad, ComposeErrorText(cErrCodeXmlLoad, dry.refusal));
            return false;
        }
    }
    out.sink = stream;
    out.target = target.encoding;
    if (stream->write(target.preamble) != target.preamble.size())
        return false;
    body(out);
    out.flush(true);
    return !out.failed;
}

} // namespace

bool NiceSaveNodeToStream(const TALXMLNode &Node, QIODevice *Stream, TAlXMLNodeQZFlags Flags,
                          int MaxNicePos, QStringView NoNiceFromTags, const TEncoding *Encoding)
{
    return writeNodeToStream(Node, Stream, Encoding, [&](XmlOut &out) {
        NiceWriter(out, Flags, MaxNicePos, NoNiceFromTags).write(Node);
    });
}

QByteArray NiceSaveNodeToBytes(const TALXMLNode &Node, TAlXMLNodeQZFlags Flags, int MaxNicePos,
                               QStringView NoNiceFromTags, const TEncoding *Encoding)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // A node that cannot be written gives no bytes.
    static_cast<void>(
        NiceSaveNodeToStream(Node, &buffer, Flags, MaxNicePos, NoNiceFromTags, Encoding));
    return buffer.data();
}

bool NiceSaveNodeToFile(const TALXMLNode &Node, const QString &FileName, TAlXMLNodeQZFlags Flags,
                        int MaxNicePos, QStringView NoNiceFromTags, const TEncoding *Encoding)
{
    return writeFile(FileName, [&](QIODevice *file) {
        return NiceSaveNodeToStream(Node, file, Flags, MaxNicePos, NoNiceFromTags, Encoding);
    });
}

QString NiceNodeToText(const TALXMLNode &Node, TAlXMLNodeQZFlags Flags, int MaxNicePos,
                       QStringView NoNiceFromTags)
{
    XmlOut out;
    out.limit = EncodingLimit(&ansiCodePage());
    NiceWriter(out, Flags, MaxNicePos, NoNiceFromTags).write(Node);
    return utf8PieceText(QByteArrayView(out.buf.data(), out.size()));
}

QString NodeStartTagText(const TALXMLNode &Node)
{
    return niceText(Node, alnfDontSaveChildNodes | alnfDontSaveEndTag);
}

QString NodeEndTagText(const TALXMLNode &Node)
{
    return niceText(Node, alnfDontSaveChildNodes | alnfDontSaveStartTag);
}

QString NodeXMLText(const TALXMLNode &Node)
{
    return niceText(Node, alnfDontSaveDocElement);
}

QString NodeChildrenXMLText(const TALXMLNode &Node)
{
    return niceText(Node, alnfSaveOnlyChildNodes);
}

void RenameXMLNode(const TALXMLNode &Node, QStringView NewName)
{
    Node.SetNodeName(NewName);
}

void SkipStreamBOM(QIODevice *Stream)
{
    SkipStreamPreamble(Stream, nullptr);
}

QString XMLNodeToText(const TALXMLNode &Node)
{
    XmlOut out;
    ownWrite(out, Node, false);
    return utf8PieceText(QByteArrayView(out.buf.data(), out.size()));
}

QString XMLNodeChildrenToText(const TALXMLNode &Node)
{
    XmlOut out;
    ownWrite(out, Node, true);
    return utf8PieceText(QByteArrayView(out.buf.data(), out.size()));
}

bool XMLNodeToStream(const TALXMLNode &Node, QIODevice *Stream, const TEncoding *Encoding)
{
    return writeNodeToStream(Node, Stream, Encoding,
                             [&](XmlOut &out) { ownWrite(out, Node, false); });
}

QByteArray XMLNodeToBytes(const TALXMLNode &Node, const TEncoding *Encoding)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // A node that cannot be written gives no bytes.
    static_cast<void>(XMLNodeToStream(Node, &buffer, Encoding));
    return buffer.data();
}

bool XMLNodeToFile(const TALXMLNode &Node, const QString &FileName, const TEncoding *Encoding)
{
    return writeFile(FileName,
                     [&](QIODevice *file) { return XMLNodeToStream(Node, file, Encoding); });
}
