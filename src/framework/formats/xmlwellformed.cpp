#include "framework/formats/xmlwellformed_p.h"

#include "framework/formats/xmlencoding.h"

#include <QByteArrayView>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool isNameByte(uchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-' || c == '.' || c >= 0x80;
}

// A reference at s[i] == '&': "&#digits;", "&#xhex;", or "&name;" (one of the five predefined
// names unless the document has a document type, which may declare others).
bool validReference(const char *s, qsizetype n, qsizetype &i, bool anyName)
{
    qsizetype j = i + 1;
    if (j < n && s[j] == '#') {
        ++j;
        const bool hex = j < n && s[j] == 'x';
        if (hex)
            ++j;
        const qsizetype start = j;
        char32_t code = 0;
        while (j < n && (std::isdigit(uchar(s[j])) || (hex && std::isxdigit(uchar(s[j]))))) {
            const int digit = std::isdigit(uchar(s[j])) ? s[j] - '0' : (s[j] | 0x20) - 'a' + 10;
            code = std::min<char32_t>(code * (hex ? 16 : 10) + char32_t(digit), 0x110000);
            ++j;
        }
        // A reference to a character XML does not allow would cut or corrupt the text.
        if (j == start || j >= n || s[j] != ';' || !detail::isXmlChar(code))
            return false;
        i = j + 1;
        return true;
    }
    const qsizetype start = j;
    while (j < n && isNameByte(uchar(s[j])))
        ++j;
    if (j == start || j >= n || s[j] != ';')
        return false;
    const QByteArrayView name(s + start, j - start);
    if (!anyName && name != "lt" && name != "gt" && name != "amp" && name != "quot" &&
        name != "apos")
        return false;
    i = j + 1;
    return true;
}

qsizetype findBytes(const char *s, qsizetype n, qsizetype from, const char *what)
{
    const qsizetype len = qsizetype(std::strlen(what));
    for (qsizetype i = from; i + len <= n; ++i) {
        const void *hit = std::memchr(s + i, what[0], size_t(n - i));
        if (!hit)
            return -1;
        i = static_cast<const char *>(hit) - s;
        if (i + len <= n && std::memcmp(s + i, what, size_t(len)) == 0)
            return i;
    }
    return -1;
}

} // namespace

namespace detail {

std::optional<WellFormedError> checkWellFormed(const char *s, qsizetype n)
{
    qsizetype i = 0;
    int depth = 0;
    int roots = 0;
    bool doctype = false;
    while (i < n) {
        if (depth > 0) {
            // Plain text: nothing to check up to the next markup, reference or "]".
            while (i < n && s[i] != '<' && s[i] != '&' && s[i] != ']')
                ++i;
            if (i >= n)
                break;
        }
        const char c = s[i];
        if (c == '<') {
            if (i + 3 < n && std::memcmp(s + i, "<!--", 4) == 0) {
                const qsizetype e = findBytes(s, n, i + 4, "--");
                if (e < 0)
                    return WellFormedError{i, "Comment is not closed"};
                if (e + 2 >= n || s[e + 2] != '>')
                    return WellFormedError{e, "\"--\" inside a comment"};
                i = e + 3;
                continue;
            }
            if (i + 8 < n && std::memcmp(s + i, "<![CDATA[", 9) == 0) {
                const qsizetype e = findBytes(s, n, i + 9, "]]>");
                if (e < 0)
                    return WellFormedError{i, "CDATA section is not closed"};
                i = e + 3;
                continue;
            }
            if (i + 1 < n && s[i + 1] == '!') {
                doctype = true;
                int bracket = 0;
                char quote = 0;
                for (i += 2; i < n; ++i) {
                    if (quote) {
                        if (s[i] == quote)
                            quote = 0;
                    } else if (s[i] == '"' || s[i] == '\'') {
                        quote = s[i];
                    } else if (s[i] == '[') {
                        ++bracket;
                    } else if (s[i] == ']') {
                        --bracket;
                    } else if (s[i] == '>' && bracket <= 0) {
                        break;
                    }
                }
                ++i;
                continue;
            }
            if (i + 1 < n && s[i + 1] == '?') {
                const qsizetype e = findBytes(s, n, i + 2, "?>");
                i = e < 0 ? n : e + 2;
                continue;
            }
            if (i + 1 < n && s[i + 1] == '/') {
                --depth;
                const void *gt = std::memchr(s + i, '>', size_t(n - i));
                i = gt ? static_cast<const char *>(gt) - s + 1 : n;
                continue;
            }
            if (depth == 0 && ++roots > 1)
                return WellFormedError{i, "More than one document element"};
            const qsizetype tagStart = i;
            ++i;
            char quote = 0;
            while (i < n) {
                const char t = s[i];
                if (quote) {
                    if (t == quote) {
                        quote = 0;
                    } else if (t == '<') {
                        return WellFormedError{i, "\"<\" inside an attribute value"};
                    } else if (t == '&') {
                        if (!validReference(s, n, i, doctype))
                            return WellFormedError{i, "Bare \"&\" or unknown entity"};
                        continue;
                    }
                } else if (t == '"' || t == '\'') {
                    quote = t;
                } else if (t == '>') {
                    break;
                }
                ++i;
            }
            if (i >= n)
                return WellFormedError{tagStart, "Tag is not closed"};
            if (s[i - 1] != '/')
                ++depth;
            ++i;
            continue;
        }
        if (depth <= 0) {
            if (uchar(c) > ' ' && !(i == 0 && n >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0))
                return WellFormedError{i, "Text outside the document element"};
            i += (i == 0 && uchar(c) == 0xEF) ? 3 : 1;
            continue;
        }
        if (c == '&') {
            if (!validReference(s, n, i, doctype))
                return WellFormedError{i, "Bare \"&\" or unknown entity"};
            continue;
        }
        if (c == ']' && i + 2 < n && s[i + 1] == ']' && s[i + 2] == '>')
            return WellFormedError{i, "\"]]>\" in text"};
        ++i;
    }
    return std::nullopt;
}

} // namespace detail
