// Option lists of the record tables: comma items matched whole, ignoring case and the blanks
// around them.
#pragma once

#include "kelvo/tables/wobjectxml.h"
#include "platform/rtlstrings.h"

#include <QStringView>

namespace detail {

inline bool optionListHas(QStringView list, QStringView opt)
{
    const QStringView wanted = TrimView(opt);
    if (wanted.isEmpty())
        return false;
    for (QStringView item : list.split(u','))
        if (SameText(TrimView(item), wanted))
            return true;
    return false;
}

// The id of the first row whose options hold every item of with and no item of without.
inline QString firstIdWithOptions(const TWObjectXML &table, QStringView optField, QStringView with,
                                  QStringView without)
{
    for (int i = 0; i < table.XCount(); ++i) {
        const QString opts = table.XGetFieldByIndex(i, optField, {});
        bool fits = true;
        for (QStringView item : with.split(u',', Qt::SkipEmptyParts))
            fits = fits && optionListHas(opts, item);
        for (QStringView item : without.split(u',', Qt::SkipEmptyParts))
            fits = fits && !optionListHas(opts, item);
        if (fits)
            return table.XGet_ID_FromIndex(i);
    }
    return {};
}

} // namespace detail
