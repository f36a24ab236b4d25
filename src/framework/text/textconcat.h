// Joins string views with one allocation (Qt 6.4 has no operator+ for most view pairs).
#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>

namespace detail {
inline QString concat(std::initializer_list<QStringView> parts)
{
    qsizetype n = 0;
    for (QStringView p : parts)
        n += p.size();
    QString out;
    out.reserve(n);
    for (QStringView p : parts)
        out += p;
    return out;
}
} // namespace detail
