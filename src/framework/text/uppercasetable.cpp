#include "uppercasetable.h"

#include <QString>

#include <array>

namespace {

const std::array<char16_t, 65536> &buildTable()
{
    static const std::array<char16_t, 65536> table = [] {
        std::array<char16_t, 65536> t{};
        for (int c = 0; c < 65536; ++c) {
            const QChar ch{char16_t(c)};
            // Surrogates have no case of their own.
            if (ch.isSurrogate()) {
                t[c] = char16_t(c);
                continue;
            }
            const QString up = QString(ch).toUpper();
            t[c] = up.isEmpty() ? char16_t(c) : up.at(0).unicode();
        }
        return t;
    }();
    return table;
}

} // namespace

const char16_t *const detail::gUpperCaseTable = buildTable().data();

bool SameTextByTable(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!SameCharIC(a[i].unicode(), b[i].unicode()))
            return false;
    return true;
}
