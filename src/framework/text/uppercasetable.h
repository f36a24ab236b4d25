// The upper-case table: entry c is the locale's upper-casing of c when that is one character,
// else c itself.
// Built once before main and only read afterwards, so that case-insensitive searches cost one
// lookup per character.
#pragma once

#include <QChar>
#include <QStringView>

namespace detail {
// Written only by the start-up initializer of its unit.
extern char16_t gUpperCaseTable[65536];
// ASCII characters that upper-case to another character or that another one upper-cases to.
extern bool gAsciiCaseLinked[128];
} // namespace detail

inline char16_t UpCaseChar(char16_t c)
{
    return detail::gUpperCaseTable[c];
}

inline bool SameCharIC(char16_t a, char16_t b)
{
    return a == b || UpCaseChar(a) == UpCaseChar(b);
}

// Equality of two texts through the table.
bool SameTextByTable(QStringView a, QStringView b);
