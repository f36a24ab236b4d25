// Helpers shared by the search, match and replace routines.
#pragma once

#include "uppercasetable.h"

#include "platform/rtlstrings.h"

#include <QStringView>

namespace detail {

// How two characters compare: exactly, through the upper-case table, or folding ASCII letters.
enum class CaseFold { Exact, Table, Ascii };

// Piece compared with text at pos (0-based), "?" in piece taking any one character; piece must
// fit into text from pos.
inline bool wildPieceAt(QStringView piece, QStringView text, qsizetype pos, CaseFold fold)
{
    for (qsizetype k = 0; k < piece.size(); ++k) {
        const char16_t m = piece[k].unicode();
        const char16_t t = text[pos + k].unicode();
        if (m == u'?' || m == t)
            continue;
        if (fold == CaseFold::Exact)
            return false;
        if (fold == CaseFold::Table ? UpCaseChar(m) != UpCaseChar(t)
                                    : asciiUpper(m) != asciiUpper(t))
            return false;
    }
    return true;
}

// Calls fn with every non-empty Sep-piece of list until fn returns true.
template <typename Fn> bool anyPiece(QStringView list, QStringView sep, Fn fn)
{
    if (sep.isEmpty())
        return !list.isEmpty() && fn(list);
    qsizetype pos = 0;
    while (pos <= list.size()) {
        qsizetype p = list.indexOf(sep, pos);
        if (p < 0)
            p = list.size();
        const QStringView piece = list.sliced(pos, p - pos);
        if (!piece.isEmpty() && fn(piece))
            return true;
        pos = p + sep.size();
    }
    return false;
}

} // namespace detail
