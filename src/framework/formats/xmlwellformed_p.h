// The well-formedness check the parser leaves out.
#pragma once

#include <QtGlobal>

#include <optional>

namespace detail {

struct WellFormedError
{
    qsizetype offset;
    const char *message;
};

// What pugixml lets through but XML forbids: a bare "&" or an undeclared entity, "<" in an
// attribute value, "]]>" in text, "--" in a comment, text or a second element outside the
// document element. Run before pugixml parses the text, which finds the rest.
std::optional<WellFormedError> checkWellFormed(const char *s, qsizetype n);

} // namespace detail
