// A character looked for in the short texts of a command line, inline: the library's search is
// vectorised and out of line, which costs more than it saves on a text of a few words.
#pragma once

#include <QStringView>

#include <algorithm>
#include <cstring>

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
    // Four units a word, the last word taken where it ends (overlapping the one before).
    const auto *a = reinterpret_cast<const char *>(A.data());
    const auto *b = reinterpret_cast<const char *>(B.data());
    const size_t bytes = size_t(A.size()) * sizeof(char16_t);
    if (bytes < 8)
        return std::equal(A.begin(), A.end(), B.begin());
    const auto word = [](const char *p) {
        quint64 w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    for (size_t i = 0; i + 8 < bytes; i += 8) {
        if (word(a + i) != word(b + i))
            return false;
    }
    return word(a + bytes - 8) == word(b + bytes - 8);
}
