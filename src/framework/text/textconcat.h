// Joins string views with one allocation (Qt 6.4 has no operator+ for most view pairs).
#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <initializer_list>

namespace detail {
inline QString concat(std::initializer_list<QStringView> parts)
{
    qsizetype n = 0;
    for (QStringView p : parts)
        n += p.size();
    if (n == 0) {
        QString out;
        out.reserve(0);
        return out;
    }
    // Copied into place: appends would each check and grow the text.
    QString out(n, Qt::Uninitialized);
    QChar *d = out.data();
    for (QStringView p : parts)
        d = std::copy(p.begin(), p.end(), d);
    return out;
}

// Whether text is the parts joined.
inline bool concatEquals(QStringView text, std::initializer_list<QStringView> parts)
{
    qsizetype n = 0;
    for (QStringView p : parts)
        n += p.size();
    if (text.size() != n)
        return false;
    const char16_t *at = text.utf16();
    for (QStringView p : parts) {
        if (!std::equal(p.utf16(), p.utf16() + p.size(), at))
            return false;
        at += p.size();
    }
    return true;
}

// Joins the parts into out, in out's own storage when no other text shares it.
inline void concatInto(QString &out, std::initializer_list<QStringView> parts)
{
    if (!out.isDetached()) {
        out = concat(parts);
        return;
    }
    qsizetype n = 0;
    for (QStringView p : parts)
        n += p.size();
    out.resize(n);
    QChar *d = out.data();
    for (QStringView p : parts)
        d = std::copy(p.begin(), p.end(), d);
}
} // namespace detail
