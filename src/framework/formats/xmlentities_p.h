// The entity table behind the entity decoding, open to its test, and the escaping rule of the
// encoder, shared with the XML writer.
#pragma once

#include <span>

namespace detail {

struct HtmlEntity
{
    const char16_t *name;
    char16_t code;
};
// The HTML 4.01 entity table, sorted by name (ordinal).
std::span<const HtmlEntity> htmlEntityTable();

enum class XmlEscape { Keep, Markup, Numeric };
// How EncodeXMLMode's mode (0-6) writes the character; a code point above U+FFFF as its
// surrogates would be.
XmlEscape xmlEscapeKind(char32_t c, int mode);

} // namespace detail
