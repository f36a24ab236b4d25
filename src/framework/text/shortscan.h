// A character looked for in the short texts of a command line, inline: the library's search is
// vectorised and out of line, which costs more than it saves on a text of a few words.
#pragma once

#include <QStringView>

#include <algorithm>

// C occurs in Text. A long text goes to the library's search.
inline bool ShortHasChar(QStringView Text, char16_t C)
{
    if (Text.size() > 32)
        return Text.contains(QChar(C));
    return std::any_of(Text.begin(), Text.end(), [C](QChar c) { return c.unicode() == C; });
}

// A equals B unit by unit: the same text (one buffer) at once, a short one compared inline.
inline bool ShortEqual(QStringView A, QStringView B)
{
    if (A.size() != B.size())
        return false;
    if (A.data() == B.data())
        return true;
    if (A.size() > 32)
        return A == B;
    return std::equal(A.begin(), A.end(), B.begin());
}
