// A command's name compared with a table's name, as the command groups and the secret
// parameters' table look names up.
#pragma once

#include <QStringView>

namespace detail {

// Name equals the table's name Entry but for case: ASCII letters are folded in place, a text
// with any other character goes to the full comparison.
inline bool sameCmdName(QStringView Name, QStringView Entry)
{
    if (Name.size() != Entry.size())
        return false;
    // Mostly written as the table writes it: the units are folded from the first that differs.
    qsizetype same = 0;
    while (same < Name.size() && Name[same] == Entry[same])
        ++same;
    for (qsizetype i = same; i < Name.size(); ++i) {
        char16_t c = Name[i].unicode();
        char16_t e = Entry[i].unicode();
        if (c >= 0x80 || e >= 0x80)
            return Name.compare(Entry, Qt::CaseInsensitive) == 0;
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - (u'a' - u'A'));
        if (e >= u'a' && e <= u'z')
            e = char16_t(e - (u'a' - u'A'));
        if (c != e)
            return false;
    }
    return true;
}

} // namespace detail
