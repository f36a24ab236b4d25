/*
 * Holds an XML document as a pugi tree and gives access to it through small node handles that
 * convert names and texts between UTF-8 and QString. A load turns bytes into UTF-8, checks them
 * for well-formedness, parses them and checks the document type and declaration again; a failure
 * at any step leaves an empty document and an error text. Checked setters refuse names and texts
 * that could not be read back after writing. Extracted nodes stay in the tree under a hidden last
 * element, which counts, indexes and sibling walks must skip. Saving passes the document node to
 * the writer functions.
 */
#include "framework/formats/xmldocument.h"

#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/formats/xmlencoding.h"
#include "framework/formats/xmlwellformed_p.h"
#include "framework/formats/xmlwriter.h"
#include "framework/text/formatbase.h"
#include "framework/text/nodenames.h"
#include "platform/hugepagearena.h"

#include <QIODevice>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Bytes equal, letters A to Z also to a to z.
bool sameAsciiByte(char x, char y)
{
    if (x == y)
        return true;
    // Only A to Z move, by 32 (65 becomes 97), so bytes from 0x80 up, the parts of longer UTF-8
    // sequences, must match exactly.
    if (x >= 'A' && x <= 'Z')
        x = char(x + 32);
    if (y >= 'A' && y <= 'Z')
        y = char(y + 32);
    return x == y;
}

// The installed name compare (A to Z only) on UTF-8 bytes.
inline bool sameAsciiNameUtf8(const char *a, QByteArrayView b)
{
    // The two names end differently: a is zero-terminated, b carries its size. The test for x == 0
    // stops before reading past the end of a, and the last line rejects an a that is longer: "abc"
    // against "ab" passes the loop but has 'c' at a[2].
    const qsizetype n = b.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char x = a[i];
        const char y = b[i];
        if (x == 0 || !sameAsciiByte(x, y))
            return false;
    }
    return a[n] == 0;
}

// Node names compare through SameNodeName; while the installed routine is in place, the UTF-8
// bytes are compared directly.
bool sameNameUtf8(const char *a, QByteArrayView b)
{
    // SameNodeName is a replaceable function pointer. Once another routine is set, its rules
    // decide, so the byte compare may be used only while the pointer still holds
    // SameNodeNameAscii.
    if (SameNodeName != &SameNodeNameAscii)
        return SameNodeName(detail::utf8PieceText(a), detail::utf8PieceText(b));
    return sameAsciiNameUtf8(a, b);
}

// As sameNameUtf8 for a name given in UTF-16; the name is converted only when not ASCII.
bool sameNameView(const char *a, QStringView b)
{
    if (SameNodeName != &SameNodeNameAscii)
        return SameNodeName(detail::utf8PieceText(a), b);
    const qsizetype n = b.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t y16 = b[i].unicode();
        // The first unit outside ASCII ends the unit-by-unit compare, since one UTF-16 unit no
        // longer matches one byte. The whole name is then converted and compared from its start.
        if (y16 >= 0x80)
            return sameNameUtf8(a, b.toUtf8());
        const char x = a[i];
        const char y = char(y16);
        if (x == 0 || !sameAsciiByte(x, y))
            return false;
    }
    return a[n] == 0;
}

// The full set keeps comments, processing instructions, the declaration and the document type as
// nodes. It does not keep text made of white space only; parseUtf8 adds that flag on request.
constexpr unsigned kParseOptions = pugi::parse_full;
// While a large source is parsed or a large tree built, its nodes come from the huge page
// arena; everything else comes from the heap. A block is freed where it came from, whenever the
// tree goes.
thread_local bool tlTreeInArena = false;

void *treeAllocate(size_t size)
{
    // A null block from the arena is no failure: the request falls through to the heap, so one
    // tree may hold blocks of both kinds.
    if (tlTreeInArena)
        if (void *block = hugePageArenaAllocate(size))
            return block;
    return std::malloc(size);
}

void treeFree(void *block)
{
    // hugePageArenaFree tells by its result whether the block was the arena's. The flag
    // tlTreeInArena must not be asked here, as a tree is usually freed after the scope that set it
    // has ended.
    if (block && !hugePageArenaFree(block))
        std::free(block);
}

// The functions are set during static initialization because pugi keeps them globally: a block
// taken before the change would be released by a routine that did not hand it out. The constant
// exists only to run the lambda.
const bool treeAllocatorSet = [] {
    pugi::set_memory_management_functions(&treeAllocate, &treeFree);
    return true;
}();

// The first character of a name, given as a whole code point. Surrogate pairs must be joined
// before the call, as IsXMLName does, because the ranges from 0x10000 up can't be seen in single
// UTF-16 units.
bool isNameStartChar(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

// Characters after the first: digits, "-" and "." are allowed here but not at the start, so "a1"
// is a name and "1a" is not.
bool isNameChar(char32_t c)
{
    return isNameStartChar(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// A name the writer cannot write is refused with the node error, as a bad path is.
bool refused(QStringView What, QStringView Value)
{
    // The fixed false result lets callers log and refuse in one expression, as nameAccepted does
    // after "||".
    Log(cErrCodeXmlNode, u"%1: %2"_s.arg(What, Value));
    return false;
}

bool nameAccepted(QStringView Name)
{
    return IsXMLName(Name) || refused(u"Not an XML name"_s, Name);
}

// A processing instruction's target: a name other than "xml" in any case, which is the
// declaration's.
bool piNameAccepted(QStringView Name)
{
    if (Name.compare(u"xml", Qt::CaseInsensitive) == 0)
        return refused(u"Reserved processing instruction name"_s, Name);
    return nameAccepted(Name);
}

// Text that a comment or processing instruction can hold and a parser reads back: nothing ends
// it early ("--" or a final "-" for a comment, "?>" for a processing instruction), no CR (read
// as LF), and no white space first in a processing instruction (read as the separator).
bool contentAccepted(pugi::xml_node_type Type, QStringView Text)
{
    switch (Type) {
    case pugi::node_comment:
        if (Text.contains(u"--") || Text.endsWith(u'-') || Text.contains(u'\r'))
            return refused(u"Comment text cannot be written"_s, Text);
        return true;
    case pugi::node_pi:
        // White space at the start would be taken as the gap after the target, so " x" would come
        // back as "x". The declaration skips this test because its text is split into attributes
        // anyway.
        if (!Text.isEmpty() && (Text[0] == u' ' || Text[0] == u'\t' || Text[0] == u'\n'))
            return refused(u"Processing instruction text cannot be written"_s, Text);
        [[fallthrough]];
    case pugi::node_declaration:
        if (Text.contains(u"?>") || Text.contains(u'\r'))
            return refused(u"Processing instruction text cannot be written"_s, Text);
        return true;
    default:
        return true;
    }
}

// Units of the character at i that XML allows (2 for a surrogate pair), 0 for one it does not.
qsizetype xmlCharAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    // A high surrogate counts only together with the low one after it; at the end of the text or
    // before any other unit it gives 0 and is dropped by xmlCharsOnly.
    if (c.isHighSurrogate())
        return i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 0;
    return detail::isXmlChar(c.unicode()) ? 1 : 0;
}

// The text without the characters XML does not allow: no writing keeps them.
QString xmlCharsOnly(QStringView text)
{
    QString out;
    // copied is the start of the run not yet taken over. For "a", U+0001, "b" the bad unit at 1
    // appends "a" and sets copied to 2, and the tail adds "b". Any removal leaves copied at 1 or
    // more, so 0 at the end means the text was unchanged.
    qsizetype copied = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (const qsizetype n = xmlCharAt(text, i)) {
            i += n;
            continue;
        }
        out += text.sliced(copied, i - copied);
        copied = ++i;
    }
    if (copied == 0)
        return text.toString();
    out += text.sliced(copied);
    return out;
}

// The declaration's attributes as a text: name="value" joined by blanks.
QString declarationText(pugi::xml_node decl)
{
    QString text;
    for (pugi::xml_attribute a : decl.attributes()) {
        if (!text.isEmpty())
            text += u' ';
        const QString value = QString::fromUtf8(a.value());
        // A value holding a double quote is put between apostrophes, so that setDeclarationText
        // can split the text at the same places again.
        const QChar quote = value.contains(u'"') ? u'\'' : u'"';
        text += QString::fromUtf8(a.name()) + u'=' + quote + value + quote;
    }
    return text;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "1." and one or more digits.
bool isVersionNum(std::string_view v)
{
    // The size test comes first and asks for at least one digit after the dot: "1.0" and "1.10"
    // pass, "1." and "2.0" do not.
    return v.size() > 2 && v.substr(0, 2) == "1." &&
           std::all_of(v.begin() + 2, v.end(), isAsciiDigit);
}

// A letter, then letters, digits, ".", "_" and "-".
bool isEncName(std::string_view v)
{
    return !v.empty() && isAsciiLetter(v.front()) &&
           std::all_of(v.begin() + 1, v.end(), [](char c) {
               return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '_' || c == '-';
           });
}

// The declaration's items as XML has them: version first, then an optional encoding, then an
// optional standalone, each with a value of its form.
bool declarationItemsValid(const std::vector<std::pair<std::string_view, std::string_view>> &items)
{
    // i moves on only when an item matches its place, so any item out of order, repeated or
    // unknown is left over and fails the last test. For version, standalone, encoding it stops at
    // 2 of 3 items.
    std::size_t i = 0;
    if (i >= items.size() || items[i].first != "version" || !isVersionNum(items[i].second))
        return false;
    ++i;
    if (i < items.size() && items[i].first == "encoding") {
        if (!isEncName(items[i].second))
            return false;
        ++i;
    }
    if (i < items.size() && items[i].first == "standalone") {
        if (items[i].second != "yes" && items[i].second != "no")
            return false;
        ++i;
    }
    return i == items.size();
}

// Replaces the declaration's attributes by the name="value" pairs of the text, read up to the
// first piece that is no such pair. A name other than version, encoding and standalone
// refuses the whole text: the loader would not read it.
bool setDeclarationText(pugi::xml_node decl, QStringView text)
{
    // The pairs own their bytes. The views in items point into them, so pairs must not grow or
    // change while items is in use.
    std::vector<std::pair<QByteArray, QByteArray>> pairs;
    const QByteArray bytes = text.toUtf8();
    const char *s = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && uchar(s[i]) <= ' ')
            ++i;
        const qsizetype nameStart = i;
        while (i < n && s[i] != '=' && uchar(s[i]) > ' ')
            ++i;
        const QByteArray name(s + nameStart, i - nameStart);
        while (i < n && uchar(s[i]) <= ' ')
            ++i;
        // A missing name or "=" ends the reading without an error. What was read so far is still
        // judged below, so an empty text gives no items and is refused for lack of a version.
        if (name.isEmpty() || i >= n || s[i] != '=')
            break;
        ++i;
        while (i < n && uchar(s[i]) <= ' ')
            ++i;
        if (i >= n || (s[i] != '"' && s[i] != '\''))
            break;
        // The value ends at the same kind of quote that opened it, so an apostrophe inside double
        // quotes belongs to the value.
        const char quote = s[i++];
        const qsizetype valueStart = i;
        while (i < n && s[i] != quote)
            ++i;
        pairs.emplace_back(name, QByteArray(s + valueStart, i - valueStart));
        ++i;
    }
    std::vector<std::pair<std::string_view, std::string_view>> items;
    for (const auto &[name, value] : pairs)
        items.emplace_back(std::string_view(name.constData(), name.size()),
                           std::string_view(value.constData(), value.size()));
    // The check runs before remove_attributes, so a refused text leaves the old declaration as it
    // was.
    if (!declarationItemsValid(items))
        return refused(u"Not a valid declaration"_s, text);
    decl.remove_attributes();
    for (const auto &[name, value] : pairs)
        decl.append_attribute(name.constData()).set_value(value.constData());
    return true;
}

// Line and column (1-based) of a byte offset.
QString positionText(QByteArrayView utf8, qsizetype offset)
{
    qsizetype line = 1;
    qsizetype lineStart = 0;
    // The offset may lie at or behind the end, for instance when the parser reports an unexpected
    // end, so it is limited to the text size before slicing.
    offset = std::min(offset, utf8.size());
    for (qsizetype i = 0; i < offset; ++i) {
        if (utf8[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    const qsizetype column =
        QString::fromUtf8(utf8.sliced(lineStart, offset - lineStart)).size() + 1;
    return u" (line %1, column %2)"_s.arg(line).arg(column);
}

} // namespace

bool IsXMLName(QStringView Name)
{
    if (Name.isEmpty())
        return false;
    bool first = true;
    for (auto it = Name.begin(); it != Name.end(); ++it) {
        char32_t c = it->unicode();
        if (QChar::isSurrogate(c)) {
            // A high surrogate must be followed by a low one; then both are joined into one code
            // point and the iterator passes the second unit. A lone or reversed surrogate makes
            // the name invalid.
            if (!QChar::isHighSurrogate(c) || it + 1 == Name.end() || !(it + 1)->isLowSurrogate())
                return false;
            ++it;
            c = QChar::surrogateToUcs4(char16_t(c), it->unicode());
        }
        if (!(first ? isNameStartChar(c) : isNameChar(c)))
            return false;
        first = false;
    }
    return true;
}

// Sets the allocation flag for the lifetime of the object and on this thread only. The earlier
// value is kept in m_was, so scopes may be nested as long as they end in reverse order.
XMLTreeInArena::XMLTreeInArena(bool On) : m_was(tlTreeInArena)
{
    tlTreeInArena = On;
}

XMLTreeInArena::~XMLTreeInArena()
{
    tlTreeInArena = m_was;
}

// ---- TALXMLNode ----

QString TALXMLNode::NodeName() const
{
    if (!hasNode())
        return {};
    // hasAttr must be asked before the node type: an attribute handle also carries its element in
    // m_node, and the switch would give the element's name.
    if (hasAttr())
        return detail::utf8PieceText(m_attr.name());
    switch (m_node.type()) {
    case pugi::node_element:
    case pugi::node_pi:
        return detail::utf8PieceText(m_node.name());
    case pugi::node_declaration:
        return u"xml"_s;
    case pugi::node_pcdata:
        return u"#text"_s;
    case pugi::node_cdata:
        return u"#cdata-section"_s;
    case pugi::node_comment:
        return u"#comment"_s;
    case pugi::node_document:
        return u"#document"_s;
    case pugi::node_doctype:
        return u"#doctype"_s;
    default:
        return {};
    }
}

// Only attributes, elements and processing instructions have a name of their own; for the others,
// whose names such as "#text" are fixed by NodeName, the result is false. The name is checked
// first, so a refused one changes nothing.
bool TALXMLNode::SetNodeName(QStringView Name) const
{
    if (hasAttr())
        return nameAccepted(Name) && m_attr.set_name(Name.toUtf8().constData());
    if (m_node.type() == pugi::node_element)
        return nameAccepted(Name) && m_node.set_name(Name.toUtf8().constData());
    if (m_node.type() == pugi::node_pi)
        return piNameAccepted(Name) && m_node.set_name(Name.toUtf8().constData());
    return false;
}

QString TALXMLNode::Text() const
{
    if (!hasNode())
        return {};
    if (hasAttr())
        return detail::utf8PieceText(m_attr.value());
    switch (m_node.type()) {
    case pugi::node_element: {
        pugi::xml_node c = m_node.first_child();
        // A single child is the usual shape of a text element and needs no joined buffer. If that
        // child is no text, for instance an element, the result is empty.
        if (c && !c.next_sibling())
            return c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata
                       ? detail::utf8PieceText(c.value())
                       : QString();
        // Only direct text and CDATA children are joined, not the text of nested elements: "x", a
        // child element holding "y", then "z" give "xz".
        QByteArray text;
        for (; c; c = c.next_sibling()) {
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
                text += c.value();
        }
        return detail::utf8PieceText(text);
    }
    case pugi::node_declaration:
        return declarationText(m_node);
    case pugi::node_document:
        return {};
    default:
        return detail::utf8PieceText(m_node.value());
    }
}

// Calls f(const char *) for each UTF-8 piece of Text() in order; false for a node whose text
// is built otherwise (the declaration).
template <class F> bool TALXMLNode::forEachTextPiece(F &&f) const
{
    // Must yield the same pieces as Text() does, since TextEquals and TextLength rely on it. A
    // null node counts as walked with no pieces, which is an empty text.
    if (!hasNode())
        return true;
    if (hasAttr()) {
        f(m_attr.value());
        return true;
    }
    switch (m_node.type()) {
    case pugi::node_element: {
        pugi::xml_node c = m_node.first_child();
        if (c && !c.next_sibling()) {
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
                f(c.value());
            return true;
        }
        for (; c; c = c.next_sibling()) {
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
                f(c.value());
        }
        return true;
    }
    case pugi::node_declaration:
        return false;
    case pugi::node_document:
        return true;
    default:
        f(m_node.value());
        return true;
    }
}

// The text as Text() reads it. Text that is no strict UTF-8 (which loading does not let in) is
// compared through Text().
bool TALXMLNode::TextEquals(QStringView Value) const
{
    const char16_t *v = Value.utf16();
    const qsizetype vn = Value.size();
    // at is the position in Value and runs on across the pieces, so a text split over several
    // nodes is compared without joining it. Once same or strict is false, the remaining pieces are
    // skipped.
    qsizetype at = 0;
    bool same = true;
    bool strict = true;
    const bool walked = forEachTextPiece([&](const char *piece) {
        if (!same || !strict)
            return;
        const qsizetype n = qsizetype(std::strlen(piece));
        qsizetype i = 0;
        while (i < n && same) {
            const auto b = uchar(piece[i]);
            if (b < 0x80) {
                same = at < vn && v[at++] == b;
                ++i;
                continue;
            }
            const qsizetype start = i;
            const char32_t c = detail::nextUtf8Strict(piece, n, i);
            // A decoding error consumes one byte and gives U+FFFD, while a real U+FFFD in the text
            // takes three bytes. The number of bytes used tells them apart.
            if (c == 0xFFFD && i - start == 1) {
                strict = false;
                return;
            }
            if (c < 0x10000) {
                same = at < vn && v[at++] == c;
            } else {
                // A code point from 0x10000 up takes two UTF-16 units in Value, so both must be
                // present and at moves by 2.
                same = at + 1 < vn && v[at] == QChar::highSurrogate(c) &&
                       v[at + 1] == QChar::lowSurrogate(c);
                at += 2;
            }
        }
    });
    if (!walked || !strict)
        return Text() == Value;
    // Value may be longer than the node's text; only at == vn proves that all of it was matched.
    return same && at == vn;
}

namespace {

// UTF-16 units of the zero-terminated strict UTF-8 at s: one per byte that is no continuation
// byte, one more per first byte of a four-byte sequence. Walks call this for every text, so
// the length and the units come from one pass over aligned blocks, which never cross into
// another page (bytes after the terminator are looked at and left out, as strlen does).
#if defined(__SSE2__)
// Set bits of a 16-bit mask (no popcnt instruction in the base instruction set).
inline int bitCount16(unsigned m)
{
    // Adds neighbouring bits in pairs, then fours, then bytes. For 0x00F1 the steps give 0x00A1,
    // 0x0041 and 0x0005, so 5. The final mask 0x1F is wide enough for the largest count, 16.
    m -= (m >> 1) & 0x5555u;
    m = (m & 0x3333u) + ((m >> 2) & 0x3333u);
    m = (m + (m >> 4)) & 0x0F0Fu;
    return int((m + (m >> 8)) & 0x1Fu);
}

// The address check is switched off because the aligned loads read bytes before the text and after
// its terminator on purpose.
__attribute__((no_sanitize("address"))) qsizetype utf16Units(const char *s)
{
    // The first block starts at the aligned address at or before s. With s 5 bytes into a block, p
    // is s - 5 and take is 0xFFE0, which leaves out the 5 bytes in front of the text, zeros among
    // them included.
    const auto misaligned = unsigned(reinterpret_cast<uintptr_t>(s) & 15);
    const char *p = s - misaligned;
    unsigned take = (0xFFFFu << misaligned) & 0xFFFFu;
    qsizetype adjust = 0;
    for (;; p += 16, take = 0xFFFFu) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(p));
        const auto zero =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) & take;
        // zero & (0u - zero) is the lowest set bit, and one less gives the bits below it: 0x0108
        // becomes 0x0008, then 0x0007. Only the bytes before the first terminator are then
        // counted.
        if (zero)
            take &= (zero & (0u - zero)) - 1;
        // Blocks of pure ASCII have no high bit set and need no adjustment, as each byte is one
        // unit.
        if (unsigned(_mm_movemask_epi8(v)) & take) {
            // Continuation bytes 0x80-0xBF are below -64 as signed bytes; 0xF0 and up by the
            // unsigned maximum.
            const auto follow =
                unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64)))) & take;
            const auto four = unsigned(_mm_movemask_epi8(
                                  _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(char(0xF0))), v))) &
                              take;
            // Starting from the byte count, continuation bytes are taken off and four-byte starts
            // add one. A text of one, two and four-byte characters has 7 bytes, 4 continuation
            // bytes and 1 such start: 7 - 4 + 1 = 4 units.
            adjust += bitCount16(four) - bitCount16(follow);
        }
        // p - s is negative in the first block when s is not aligned: 5 bytes off with the
        // terminator at bit 8 gives -5 + 8 = 3 bytes of text.
        if (zero)
            return (p - s) + std::countr_zero(zero) + adjust;
    }
}
#else
// The same count byte by byte for targets without SSE2. Both versions must agree, as TextLength
// uses whichever is built.
qsizetype utf16Units(const char *s)
{
    qsizetype length = 0;
    for (; *s; ++s) {
        const auto b = uchar(*s);
        length += (b & 0xC0) != 0x80;
        length += b >= 0xF0;
    }
    return length;
}
#endif

} // namespace

// Texts are strict UTF-8 (loading checks them, setters take them from QString).
qsizetype TALXMLNode::TextLength() const
{
    // Attributes and nodes with a single value go straight to the counter. Elements are summed
    // over their pieces, and the declaration, which has no pieces, is built as text and measured.
    if (hasAttr())
        return utf16Units(m_attr.value());
    switch (m_node.type()) {
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_pi:
    case pugi::node_doctype:
        return utf16Units(m_node.value());
    default:
        break;
    }
    qsizetype length = 0;
    const bool walked = forEachTextPiece([&](const char *piece) { length += utf16Units(piece); });
    return walked ? length : Text().size();
}

bool TALXMLNode::SetText(QStringView Value) const
{
    if (!hasNode())
        return false;
    // Cleaning comes before the content check. Otherwise "-", U+0001, "-" would pass as a comment
    // and turn into the forbidden "--" when the middle character is dropped.
    const QString text = xmlCharsOnly(Value);
    const QByteArray utf8 = text.toUtf8();
    if (hasAttr())
        return m_attr.set_value(utf8.constData());
    if (!contentAccepted(m_node.type(), text))
        return false;
    switch (m_node.type()) {
    case pugi::node_element:
        // Setting the text of an element drops all its children, child elements included, and
        // handles to them must not be used afterwards. An empty text leaves no text node at all
        // rather than an empty one.
        m_node.remove_children();
        if (!utf8.isEmpty())
            m_node.append_child(pugi::node_pcdata).set_value(utf8.constData());
        return true;
    case pugi::node_declaration:
        return setDeclarationText(m_node, text);
    case pugi::node_document:
        return false;
    default:
        return m_node.set_value(utf8.constData());
    }
}

QVariant TALXMLNode::NodeValue() const
{
    // A null node gives an invalid QVariant, while an existing node without text gives an empty
    // string, so the two can be told apart.
    if (!hasNode())
        return {};
    return Text();
}

bool TALXMLNode::SetNodeValue(const QVariant &Value) const
{
    return SetText(VarToDataText(Value));
}

// True also for an element without children; comments or processing instructions among the
// children don't matter. Only direct children need looking at, as a deeper element would lie
// inside one of them.
bool TALXMLNode::IsTextElement() const
{
    if (hasAttr() || m_node.type() != pugi::node_element)
        return false;
    for (pugi::xml_node c = m_node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element)
            return false;
    }
    return true;
}

bool TALXMLNode::HasChildNodes() const
{
    return !FirstChild().isNull();
}

TALXMLNode TALXMLNode::LastChild() const
{
    if (hasAttr() || !hasNode())
        return {};
    pugi::xml_node c = m_node.last_child();
    // The hidden holder is passed over, so a document whose only other child is its element gives
    // that element as the last one.
    while (isDocLevelHidden(c))
        c = c.previous_sibling();
    return FromPugi(m_doc, c);
}

TALXMLNode TALXMLNode::PreviousSibling() const
{
    if (hasAttr()) {
        // For an attribute handle the siblings are the attributes of the same element, so the new
        // handle keeps m_node.
        pugi::xml_attribute a = m_attr.previous_attribute();
        return a ? TALXMLNode(m_doc, m_node, a) : TALXMLNode();
    }
    if (!hasNode())
        return {};
    pugi::xml_node s = m_node.previous_sibling();
    while (isDocLevelHidden(s))
        s = s.previous_sibling();
    return FromPugi(m_doc, s);
}

TALXMLNodeList TALXMLNode::ChildNodes() const
{
    if (hasAttr() || !hasNode())
        return {};
    return TALXMLNodeList(*this, false);
}

// A declaration goes first among the document's children, and only once.
bool TALXMLNode::declarationFits(int Index) const
{
    // A negative Index means append, so it fits only while the document has no visible child. For
    // an element as parent the test always fails, as a declaration belongs to the document alone.
    const pugi::xml_node first = childAt(0);
    if (m_node.type() == pugi::node_document && (Index == 0 || !first) &&
        (!first || first.type() != pugi::node_declaration))
        return true;
    return refused(u"The declaration must come first in the document"_s, {});
}

// A document holds one element, no text, and nothing before its declaration.
bool TALXMLNode::fitsInDocument(pugi::xml_node_type Type, int Index) const
{
    if (Type == pugi::node_pcdata || Type == pugi::node_cdata)
        return refused(u"No text outside the document element"_s, {});
    // DocumentElement leaves out the hidden holder, so a document whose element was extracted can
    // take a new one.
    if (Type == pugi::node_element && m_doc && m_doc->DocumentElement())
        return refused(u"The document has an element"_s, {});
    if (Index == 0 && childAt(0).type() == pugi::node_declaration)
        return refused(u"The declaration must come first in the document"_s, {});
    return true;
}

// Counts visible children only. A negative Index or one past the end gives a null node, which
// insertionPoint takes as a wish to append.
pugi::xml_node TALXMLNode::childAt(int Index) const
{
    if (Index < 0)
        return {};
    int i = 0;
    for (pugi::xml_node c = m_node.first_child(); c; c = c.next_sibling()) {
        if (isDocLevelHidden(c))
            continue;
        if (i++ == Index)
            return c;
    }
    return {};
}

// The child to insert before: the one at Index, else the hidden holder that stays last among
// the document's children, else none (append).
pugi::xml_node TALXMLNode::insertionPoint(int Index) const
{
    if (const pugi::xml_node c = childAt(Index))
        return c;
    // Appending behind the holder would break the rule that it stays last, so a plain append
    // becomes an insert before it once it exists.
    const pugi::xml_node last = m_node.last_child();
    return isDocLevelHidden(last) ? last : pugi::xml_node();
}

TALXMLNode TALXMLNode::AddChild(QStringView Name, int Index) const
{
    return AddChildNode(ntElement, Name, {}, Index);
}

TALXMLNode TALXMLNode::AddChildNode(TALXMLNodeType Kind, QStringView Name, QStringView Value,
                                    int Index) const
{
    if (hasAttr() || !hasNode())
        return {};
    const pugi::xml_node_type type = m_node.type();
    if (type != pugi::node_element && type != pugi::node_document)
        return {};
    pugi::xml_node_type newType = pugi::node_element;
    switch (Kind) {
    case ntElement:
        break;
    case ntText:
        newType = pugi::node_pcdata;
        break;
    case ntCData:
        newType = pugi::node_cdata;
        break;
    case ntComment:
        newType = pugi::node_comment;
        break;
    case ntProcessingInstr:
        // Only the exact name "xml" makes a declaration. "XML" or "Xml" stays a processing
        // instruction and is then refused by piNameAccepted.
        newType = Name == u"xml" ? pugi::node_declaration : pugi::node_pi;
        break;
    default:
        return {};
    }
    // All tests run before anything is inserted, so a refused call leaves the tree as it was.
    if (newType == pugi::node_element && !nameAccepted(Name))
        return {};
    if (newType == pugi::node_pi && !piNameAccepted(Name))
        return {};
    if (newType == pugi::node_declaration
            ? !declarationFits(Index)
            : type == pugi::node_document && !fitsInDocument(newType, Index))
        return {};
    const pugi::xml_node before = insertionPoint(Index);
    pugi::xml_node created =
        before ? m_node.insert_child_before(newType, before) : m_node.append_child(newType);
    if (!created)
        return {};
    TALXMLNode node(m_doc, created, {});
    // Only elements and processing instructions carry a name; for the other kinds Name is not
    // used.
    if (newType == pugi::node_element || newType == pugi::node_pi)
        created.set_name(Name.toUtf8().constData());
    // Text needs an existing node, so it is set after the insert and the node is taken out again
    // if it is refused. A declaration with an empty Value ends here too, as it has no version. For
    // an element Value is not used.
    if (newType != pugi::node_element && !node.SetText(Value)) {
        m_node.remove_child(created);
        return {};
    }
    if (type == pugi::node_document && m_doc)
        m_doc->SetActive(true);
    return node;
}

TALXMLNode TALXMLNode::InsertNode(const TALXMLNode &Node, int Index) const
{
    if (hasAttr() || !hasNode() || Node.isNull() || Node.m_attr)
        return {};
    // A node of another document can't be moved, as its memory belongs to that tree, so it is
    // copied and the source stays. An extracted node still has this document as its root and is
    // therefore moved back.
    if (Node.m_node.root() != m_node.root())
        return AppendCopy(Node, Index);
    // Index counts the children as they stand before the move, the moved node included. With a, b,
    // c, moving a to 2 puts it before c and gives b, a, c, so it ends at index 1.
    const pugi::xml_node before = insertionPoint(Index);
    if (before == Node.m_node)
        return Node;
    const pugi::xml_node moved =
        before ? m_node.insert_move_before(Node.m_node, before) : m_node.append_move(Node.m_node);
    return FromPugi(m_doc, moved);
}

TALXMLNode TALXMLNode::AppendCopy(const TALXMLNode &Node, int Index) const
{
    if (hasAttr() || !hasNode() || Node.isNull())
        return {};
    // An attribute can be copied only into an element and goes to the end of its attributes; Index
    // has no effect on it.
    if (Node.m_attr) {
        if (m_node.type() != pugi::node_element)
            return {};
        pugi::xml_attribute a = m_node.append_copy(Node.m_attr);
        return a ? TALXMLNode(m_doc, m_node, a) : TALXMLNode();
    }
    if (Node.m_node.type() == pugi::node_document)
        return {};
    const pugi::xml_node before = insertionPoint(Index);
    const pugi::xml_node copy =
        before ? m_node.insert_copy_before(Node.m_node, before) : m_node.append_copy(Node.m_node);
    return FromPugi(m_doc, copy);
}

// Destroys the node with its whole subtree, so handles to any part of it must not be used
// afterwards. Extract is the way to take a node out and keep it.
bool TALXMLNode::Remove() const
{
    if (!hasNode())
        return false;
    if (hasAttr())
        return m_node.remove_attribute(m_attr);
    if (m_node.type() == pugi::node_document)
        return false;
    pugi::xml_node parent = m_node.parent();
    return parent && parent.remove_child(m_node);
}

bool TALXMLNode::Extract() const
{
    if (!m_node || m_attr || m_node.type() == pugi::node_document || !m_doc)
        return false;
    if (!m_node.parent())
        return false;
    // A second call succeeds without moving the node again, which would change the order in the
    // holder.
    if (IsExtracted())
        return true;
    // The node moves under the holder inside the same tree, so it keeps its memory and existing
    // handles stay valid until the document is cleared.
    return bool(m_doc->Limbo().append_move(m_node));
}

bool TALXMLNode::IsExtracted() const
{
    // True only for the top node of an extracted subtree; nodes below it have an ordinary parent
    // and give false.
    return m_node && !m_attr && isDocLevelHidden(m_node.parent());
}

void TALXMLNode::ClearChildNodes() const
{
    if (!m_node || m_attr)
        return;
    if (m_node.type() != pugi::node_document) {
        m_node.remove_children();
        return;
    }
    // The document can't simply drop all children: the holder with the extracted nodes must
    // survive. The next sibling is read before the removal, because the removed node can no longer
    // be asked for it.
    for (pugi::xml_node c = m_node.first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        if (!isDocLevelHidden(c))
            m_node.remove_child(c);
        c = next;
    }
}

bool TALXMLNode::HasAttribute(QStringView Name) const
{
    return !FindAttributeNode(Name).isNull();
}

QString TALXMLNode::Attribute(QStringView Name, QStringView Default) const
{
    const TALXMLNode a = FindAttributeNode(Name);
    // Default stands in only for a missing attribute; one that is present with an empty value
    // gives the empty text.
    return a ? a.Text() : Default.toString();
}

TALXMLNode TALXMLNode::FindAttributeNode(QStringView Name) const
{
    if (hasAttr() || m_node.type() != pugi::node_element)
        return {};
    // The first match in document order wins, which matters when names differ only in case, since
    // the installed compare treats "ID" and "id" as the same.
    for (pugi::xml_attribute a = m_node.first_attribute(); a; a = a.next_attribute()) {
        if (sameNameView(a.name(), Name))
            return TALXMLNode(m_doc, m_node, a);
    }
    return {};
}

TALXMLNode TALXMLNode::SetAttribute(QStringView Name, QStringView Value) const
{
    const TALXMLNode a = FindAttributeNode(Name);
    if (!a)
        return AppendAttribute(Name, Value);
    // The attribute keeps its existing spelling: setting "id" where "ID" is present changes only
    // the value.
    a.SetText(Value);
    return a;
}

TALXMLNode TALXMLNode::AppendAttribute(QStringView Name, QStringView Value) const
{
    // Doesn't look for an attribute of the same name, so a second call adds a second one.
    // SetAttribute searches first and should be used where the name may exist.
    if (hasAttr() || m_node.type() != pugi::node_element || !nameAccepted(Name))
        return {};
    pugi::xml_attribute a = m_node.append_attribute(Name.toUtf8().constData());
    a.set_value(Value.toUtf8().constData());
    return TALXMLNode(m_doc, m_node, a);
}

int TALXMLNode::AttributeCount() const
{
    if (hasAttr() || m_node.type() != pugi::node_element)
        return 0;
    int n = 0;
    for (pugi::xml_attribute a = m_node.first_attribute(); a; a = a.next_attribute())
        ++n;
    return n;
}

int TALXMLNode::ChildCount() const
{
    if (hasAttr() || !hasNode())
        return 0;
    int n = 0;
    for (pugi::xml_node c = m_node.first_child(); c; c = c.next_sibling()) {
        if (!isDocLevelHidden(c))
            ++n;
    }
    return n;
}

int TALXMLNode::IndexInParent() const
{
    if (!hasNode())
        return -1;
    if (hasAttr()) {
        int i = 0;
        for (pugi::xml_attribute a = m_node.first_attribute(); a; a = a.next_attribute(), ++i) {
            if (a == m_attr)
                return i;
        }
        return -1;
    }
    if (!m_node.parent())
        return -1;
    int i = 0;
    // Walks back to the first sibling and counts the visible ones, so the result fits the Index
    // that childAt takes. The cost grows with the position.
    for (pugi::xml_node s = m_node.previous_sibling(); s; s = s.previous_sibling()) {
        if (!isDocLevelHidden(s))
            ++i;
    }
    return i;
}

bool TALXMLNode::NameIs(QStringView Name) const
{
    return NameIsUtf8(Name.toUtf8());
}

bool TALXMLNode::NameIsUtf8(QByteArrayView Name) const
{
    if (!hasNode())
        return false;
    if (hasAttr())
        return sameNameUtf8(m_attr.name(), Name);
    switch (m_node.type()) {
    case pugi::node_element:
    case pugi::node_pi:
        return sameNameUtf8(m_node.name(), Name);
    default:
        // The fixed names such as "#text" and "#comment" are compared exactly, case included. The
        // declaration doesn't match "xml" here, although NodeName gives that text for it.
        return Name.startsWith('#') && NodeName().toUtf8() == Name;
    }
}

TALXMLNode TALXMLNode::FirstChildNamedUtf8(QByteArrayView Name) const
{
    if (hasAttr() || !hasNode())
        return {};
    return FromPugi(m_doc, namedFrom(m_node.first_child(), Name));
}

TALXMLNode TALXMLNode::NextSiblingNamedUtf8(QByteArrayView Name) const
{
    if (hasAttr() || !hasNode())
        return {};
    // The search starts behind this node, so FirstChildNamedUtf8 followed by repeated calls visits
    // each match once.
    return FromPugi(m_doc, namedFrom(m_node.next_sibling(), Name));
}

TALXMLNode TALXMLNode::AppendElementUtf8(const QByteArray &Name) const
{
    if (hasAttr() || !hasNode())
        return {};
    // Unlike AddChild this makes no name check and takes no index, so the caller must pass a valid
    // XML name. It is meant for an element as parent, where the end of the children is the right
    // place.
    return FromPugi(m_doc, m_node.append_child(Name.constData()));
}

bool TALXMLNode::SetOnlyTextUtf8(QByteArrayView Value) const
{
    if (hasAttr() || !hasNode() || m_node.type() != pugi::node_element)
        return false;
    pugi::xml_node text = m_node.first_child();
    // Works only on an element that is empty or holds exactly one text node. Anything else gives
    // false with nothing changed, so the caller can turn to SetText, which replaces all children.
    if (objectOf(text) && (text.type() != pugi::node_pcdata || text.next_sibling()))
        return false;
    if (Value.isEmpty()) {
        if (objectOf(text))
            m_node.remove_child(text);
        return true;
    }
    if (!objectOf(text))
        text = m_node.append_child(pugi::node_pcdata);
    // The size is passed because a view need not be zero-terminated. Value goes in as given,
    // without the character filter of SetText, so it must be strict UTF-8 with allowed characters
    // only.
    return text.set_value(Value.data(), size_t(Value.size()));
}

bool TALXMLNode::HasAttributes() const
{
    return !hasAttr() && hasNode() && objectOf(m_node.first_attribute());
}

pugi::xml_node TALXMLNode::namedFrom(pugi::xml_node n, QByteArrayView Name) const
{
    // Another compare routine, an empty name or a "#" name needs the full test in NameIsUtf8. The
    // loop below compares bytes only and knows none of these cases.
    if (SameNodeName != &SameNodeNameAscii || Name.isEmpty() || Name.front() == '#') {
        for (; n; n = n.next_sibling())
            if (!isDocLevelHidden(n) && FromPugi(m_doc, n).NameIsUtf8(Name))
                return n;
        return {};
    }
    // Only element and processing-instruction names can match a name without "#".
    for (; objectOf(n); n = n.next_sibling()) {
        // The name is compared first because it rules out nearly every sibling; type and
        // visibility are looked at only for a match.
        if (!sameAsciiNameUtf8(n.name(), Name))
            continue;
        const pugi::xml_node_type type = n.type();
        if ((type == pugi::node_element || type == pugi::node_pi) && !isDocLevelHidden(n))
            return n;
    }
    return {};
}

// ---- TALXMLChildNames ----

namespace {

// A name's hash with letters A to Z as a to z, as sameAsciiByte compares.
template <class C> quint32 foldedNameHash(const C *name, qsizetype n)
{
    // The hash works on units of either width, so an ASCII name gives the same value from UTF-8
    // bytes and from UTF-16. It only preselects: different names may share a hash, and Find
    // compares the names as well.
    quint32 h = 2166136261u;
    for (qsizetype i = 0; i < n; ++i) {
        unsigned c = unsigned(name[i]) & 0xFFFFu;
        if (c >= 'A' && c <= 'Z')
            c += 32;
        h = (h ^ c) * 16777619u;
    }
    return h;
}

} // namespace

void TALXMLChildNames::read(const TALXMLNode &Parent)
{
    // Collects the visible named children in document order, so that the first match found later
    // is the same as in a sibling walk.
    m_entries.clear();
    m_parent = Parent;
    for (pugi::xml_node n = Parent.m_node.first_child(); TALXMLNode::objectOf(n);
         n = n.next_sibling()) {
        const pugi::xml_node_type type = n.type();
        if ((type != pugi::node_element && type != pugi::node_pi) || Parent.isDocLevelHidden(n))
            continue;
        const char *name = n.name();
        const qsizetype size = qsizetype(std::strlen(name));
        m_entries.push_back(
            {foldedNameHash(reinterpret_cast<const unsigned char *>(name), size), n});
    }
}

// The result tells whether this lookup could answer, not whether a child was found. False means
// the caller must search another way; true with a null Child means that no child has the name.
bool TALXMLChildNames::Find(const TALXMLNode &Parent, QStringView Name, TALXMLNode &Child)
{
    Child = TALXMLNode();
    if (SameNodeName != &SameNodeNameAscii || Name.isEmpty() || Name.front() == u'#' ||
        Parent.hasAttr() || !Parent.hasNode())
        return false;
    // Hashes of bytes and of UTF-16 units agree only for ASCII, so other names are left to the
    // ordinary search.
    for (const QChar c : Name)
        if (c.unicode() >= 0x80)
            return false;
    // The list is read again only when another parent is asked. Children added, renamed or removed
    // under the same parent since then are not noticed, and an entry of a destroyed child must not
    // be used.
    if (Parent.m_doc != m_parent.m_doc || Parent.m_node != m_parent.m_node)
        read(Parent);
    const quint32 hash = foldedNameHash(Name.utf16(), Name.size());
    for (const Entry &e : m_entries) {
        if (e.hash == hash && sameNameView(e.node.name(), Name)) {
            Child = TALXMLNode::FromPugi(Parent.m_doc, e.node);
            return true;
        }
    }
    return true;
}

// ---- TALXMLNodeList ----

int TALXMLNodeList::Count() const
{
    return m_attributes ? m_owner.AttributeCount() : m_owner.ChildCount();
}

TALXMLNode TALXMLNodeList::Item(int Index) const
{
    if (Index < 0 || m_owner.isNull())
        return {};
    // Each call walks from the first item, so a loop over all indexes takes quadratic time; going
    // on with NextSibling from First() does not. An Index past the end gives a null node.
    TALXMLNode n = First();
    for (int i = 0; n && i < Index; ++i)
        n = n.NextSibling();
    return n;
}

TALXMLNode TALXMLNodeList::Last() const
{
    if (m_owner.isNull())
        return {};
    if (!m_attributes)
        return m_owner.LastChild();
    const pugi::xml_attribute a = m_owner.PugiNode().last_attribute();
    return a ? TALXMLNode::FromPugi(m_owner.OwnerDocument(), m_owner.PugiNode(), a) : TALXMLNode();
}

int TALXMLNodeList::IndexOf(const TALXMLNode &Node) const
{
    int i = 0;
    for (TALXMLNode n = First(); n; n = n.NextSibling(), ++i) {
        if (n == Node)
            return i;
    }
    return -1;
}

// ---- TALXMLDocument ----

TALXMLDocument::TALXMLDocument() = default;
TALXMLDocument::~TALXMLDocument() = default;

TALXMLNode TALXMLDocument::Node()
{
    return TALXMLNode::FromPugi(this, m_doc);
}

TALXMLNode TALXMLDocument::DocumentElement()
{
    for (pugi::xml_node c = m_doc.first_child(); c; c = c.next_sibling()) {
        // The holder is an element too and must be left out, or a document with only extracted
        // nodes would appear to have a document element.
        if (c.type() == pugi::node_element && c != m_limbo)
            return TALXMLNode::FromPugi(this, c);
    }
    return {};
}

void TALXMLDocument::SetActive(bool Value)
{
    m_active = Value;
}

void TALXMLDocument::Clear()
{
    // The tree goes first, since after parsing in place its names and values point into m_source.
    // The holder was a node of that tree, so both references to it are reset as well. m_lastError
    // is left alone, which lets parseUtf8 set it before calling this.
    m_doc.reset();
    m_source.clear();
    m_limbo = {};
    m_limboObject = nullptr;
    m_active = false;
    m_utf8Bom = false;
}

pugi::xml_node TALXMLDocument::Limbo()
{
    // Created on first use, so documents that never extract a node don't carry it. m_limbo and
    // m_limboObject refer to the same node and must be set and reset together.
    if (!m_limbo) {
        m_limbo = m_doc.append_child(pugi::node_element);
        m_limboObject = m_limbo.internal_object();
    }
    return m_limbo;
}

// The document parses its UTF-8 source in place and keeps it: no second copy of a large file.
// Utf8 is taken over when it is parsed in place. BadUtf8 tells that the check failed on bytes
// that are no UTF-8. A byte-order mark at the start is the document's; a second one is text.
bool TALXMLDocument::parseUtf8(QByteArray &Utf8, TXmlLoadOptions Options, bool *BadUtf8)
{
    Clear();
    m_lastError.clear();
    const QByteArrayView text(Utf8);
    // Checked before parsing, which changes the buffer.
    if (const auto bad = detail::checkWellFormed(text.data(), text.size())) {
        m_lastError = QString::fromUtf8(bad->message) + positionText(text, bad->offset);
        // Set only here, while Utf8 has not been moved away, so a caller that sees it true still
        // owns its bytes and can decode them anew, as loadBytes does.
        if (BadUtf8)
            *BadUtf8 = bad->badUtf8;
        return false;
    }
    unsigned flags = kParseOptions;
    if (Options.testFlag(xloPreserveWhiteSpace))
        flags |= pugi::parse_ws_pcdata;
    // A large source is parsed in place; a failure then names the byte offset only, since
    // parsing has changed the buffer.
    const bool inPlace = text.size() > XMLLargeSourceBytes;
    // The buffer is moved, not copied, and must live as long as the tree. From here on the view
    // text must not be read, as parsing writes into the same bytes.
    if (inPlace)
        m_source = std::move(Utf8);
    // The scope lasts to the end of the function and covers the parser's allocations; smaller
    // sources pass false and use the heap.
    const XMLTreeInArena treeInArena(inPlace);
    const pugi::xml_parse_result result =
        inPlace ? m_doc.load_buffer_inplace(m_source.data(), size_t(m_source.size()), flags,
                                            pugi::encoding_utf8)
                : m_doc.load_buffer(text.data(), size_t(text.size()), flags, pugi::encoding_utf8);
    if (!result) {
        m_lastError =
            QString::fromUtf8(result.description()) +
            (inPlace ? u" (byte %1)"_s.arg(result.offset) : positionText(text, result.offset));
        Clear();
        return false;
    }
    // The parser must read the document type as the check did: its text is what gets written.
    if (!docTypesValid()) {
        m_lastError = u"Document type is not valid"_s;
        Clear();
        return false;
    }
    // The encoding was taken from a declaration read as XML reads it; one with other names
    // was read otherwise and would be saved in an encoding the text was not read in.
    if (!declarationValid()) {
        m_lastError = u"XML declaration is not valid"_s;
        Clear();
        return false;
    }
    m_active = true;
    return true;
}

bool TALXMLDocument::declarationValid() const
{
    const pugi::xml_node decl = m_doc.first_child();
    // A missing declaration is valid. A null first child, as in an empty document, has another
    // type and also ends here.
    if (decl.type() != pugi::node_declaration)
        return true;
    std::vector<std::pair<std::string_view, std::string_view>> items;
    for (pugi::xml_attribute a = decl.first_attribute(); a; a = a.next_attribute())
        items.emplace_back(a.name(), a.value());
    return declarationItemsValid(items);
}

bool TALXMLDocument::docTypesValid() const
{
    for (pugi::xml_node c = m_doc.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_doctype && !detail::isDocTypeBody(c.value()))
            return false;
        // A document type can stand only before the document element, so the search ends there and
        // does not run through the rest of the children.
        if (c.type() == pugi::node_element)
            break;
    }
    return true;
}

bool TALXMLDocument::LoadFromXML(QStringView Text, TXmlLoadOptions Options)
{
    QByteArray utf8 = Text.toUtf8();
    // The text is already decoded, so an encoding named in its declaration has no effect on
    // reading; it is parsed as UTF-8.
    return parseUtf8(utf8, Options);
}

bool TALXMLDocument::LoadFromBytes(QByteArrayView Bytes, TXmlLoadOptions Options)
{
    return loadBytes(Bytes.toByteArray(), Options);
}

// One pass checks UTF-8 and well-formedness together; bytes that are no UTF-8 in a file that
// names no encoding are read again through the ANSI code page.
bool TALXMLDocument::loadBytes(QByteArray Bytes, TXmlLoadOptions Options)
{
    detail::XmlUtf8Source source = detail::xmlSourceForParser(std::move(Bytes));
    bool badUtf8 = false;
    bool ok = parseUtf8(source.utf8, Options, &badUtf8);
    // Both conditions are needed: a file that names its encoding must fail instead of being
    // guessed at, and other errors would only show up again. The second parse clears the error of
    // the first.
    if (!ok && badUtf8 && source.mayBeAnsi) {
        source = detail::ansiSource(source);
        ok = parseUtf8(source.utf8, Options);
    }
    // Set after parsing because parseUtf8 calls Clear, which resets the flag. A failed load leaves
    // it false.
    m_utf8Bom = ok && source.utf8Bom;
    return ok;
}

bool TALXMLDocument::LoadFromStream(QIODevice *Stream, TXmlLoadOptions Options)
{
    if (!Stream) {
        // A failed call also drops the document loaded before, as the other load failures do, so
        // old content can't be mistaken for the new.
        Clear();
        m_lastError = u"No stream"_s;
        return false;
    }
    return loadBytes(Stream->readAll(), Options);
}

bool TALXMLDocument::LoadFromFile(const QString &FileName, TXmlLoadOptions Options)
{
    TBytesStreamFileAL stream(FileName);
    if (stream.LoadResult() != 0) {
        Clear();
        m_lastError = u"Cannot read the file %1"_s.arg(FileName);
        return false;
    }
    // The buffer is moved out of the stream, so a large file is not held twice and can be handed
    // on to be parsed in place.
    QByteArray bytes = std::move(stream.buffer());
    stream.close();
    return loadBytes(std::move(bytes), Options);
}

QString TALXMLDocument::DeclaredEncoding()
{
    for (pugi::xml_node c = m_doc.first_child(); c; c = c.next_sibling()) {
        // A declaration without an encoding gives an empty text, the same result as no declaration
        // at all.
        if (c.type() == pugi::node_declaration)
            return QString::fromUtf8(c.attribute("encoding").value());
        if (c.type() == pugi::node_element)
            break;
    }
    return {};
}

QString TALXMLDocument::SaveToXML()
{
    return XMLNodeToText(Node());
}

QByteArray TALXMLDocument::SaveToBytes(const TEncoding *Encoding)
{
    return XMLNodeToBytes(Node(), Encoding);
}

QString TALXMLDocument::XML()
{
    return SaveToXML();
}

bool TALXMLDocument::SaveToStream(QIODevice *Stream, const TEncoding *Encoding)
{
    return XMLNodeToStream(Node(), Stream, Encoding);
}

bool TALXMLDocument::SaveToFile(const QString &FileName, const TEncoding *Encoding)
{
    return XMLNodeToFile(Node(), FileName, Encoding);
}

// ---- TALXMLDocumentQZ ----

TALXMLDocumentQZ::TALXMLDocumentQZ() = default;

void TALXMLDocumentQZ::SetNoNiceFromTags(QStringView Value)
{
    // "*" is stored as an empty text, so it reaches the nice writer just as an unset list does.
    m_noNiceFromTags = Value == u"*" ? QString() : Value.toString();
}

QString TALXMLDocumentQZ::XML()
{
    // The flags, the position limit and the tag list are read at each call, so changing them
    // affects the next output and not the tree. SaveToStream and SaveToFile must pass the same
    // settings to give the same layout.
    return NiceNodeToText(Node(), AlXMLNodeQZFlags, MaxNodeNicePos, m_noNiceFromTags);
}

bool TALXMLDocumentQZ::SaveToStream(QIODevice *Stream, const TEncoding *Encoding)
{
    return NiceSaveNodeToStream(Node(), Stream, AlXMLNodeQZFlags, MaxNodeNicePos, m_noNiceFromTags,
                                Encoding);
}

bool TALXMLDocumentQZ::SaveToFile(const QString &FileName, const TEncoding *Encoding)
{
    return NiceSaveNodeToFile(Node(), FileName, AlXMLNodeQZFlags, MaxNodeNicePos, m_noNiceFromTags,
                              Encoding);
}

// ---- factory routines ----

std::unique_ptr<TALXMLDocument> CreateXMLDocument()
{
    return std::make_unique<TALXMLDocument>();
}

void FreeXMLDocument(std::unique_ptr<TALXMLDocument> &Doc)
{
    Doc.reset();
}

bool LoadXMLDocumentText(TALXMLDocument *Doc, QStringView Text, TXmlLoadOptions Options)
{
    // A null Doc gives false like a failed load, but then there is no document to ask for an error
    // text.
    return Doc && Doc->LoadFromXML(Text, Options);
}

bool LoadXMLDocumentFile(TALXMLDocument *Doc, const QString &FileName, TXmlLoadOptions Options)
{
    return Doc && Doc->LoadFromFile(FileName, Options);
}

QString SaveXMLDocumentText(TALXMLDocument *Doc)
{
    return Doc ? Doc->SaveToXML() : QString();
}

bool SaveXMLDocumentFile(TALXMLDocument *Doc, const QString &FileName)
{
    if (!Doc)
        return false;
    // The qualified call runs the base class save even for a TALXMLDocumentQZ, so the file gets
    // the plain form and not the nice layout, in line with SaveXMLDocumentText, which uses
    // SaveToXML and not XML.
    return Doc->TALXMLDocument::SaveToFile(FileName);
}
