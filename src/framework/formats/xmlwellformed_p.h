// The well-formedness check the parser leaves out.
#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

namespace detail {

struct WellFormedError
{
    qsizetype offset;
    const char *message;
    bool badUtf8 = false; // the bytes are no UTF-8 (as opposed to ill-formed XML)
};

// What pugixml lets through but XML forbids: bytes that are no UTF-8 (broken sequences,
// overlong forms, surrogates, codes above U+10FFFF), characters XML does not allow, a bare "&"
// or an undeclared entity, "<" in an attribute value, "]]>" in text, "--" in a comment, text or
// a second element outside the document element, and a document type that is not one. Run
// before pugixml parses the text, which finds the rest; a large text is checked in parts at
// once.
std::optional<WellFormedError> checkWellFormed(const char *s, qsizetype n);
// The same check in at most the given number of parts, whatever the size.
std::optional<WellFormedError> checkWellFormedInParts(const char *s, qsizetype n, int parts);

// The text between "<!DOCTYPE " and the closing ">" is a whole document type declaration as
// the check reads it: a name, an optional external identifier and internal subset.
bool isDocTypeBody(QByteArrayView body);

} // namespace detail
