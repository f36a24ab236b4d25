// The entity table behind the entity decoding, open to its test.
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

} // namespace detail
