// Values the command-file processor's own files share, and the form of its command tables.
#pragma once

#include <QStringView>

#include <cstddef>

namespace tessmarproc {

inline constexpr QStringView kDefaultPort = u"22706";
inline constexpr QStringView kDefaultResult = u"result.csv";
// Between command lines the window, timers and signals are served no more often than this.
inline constexpr int kPumpEveryMs = 10;

using ProcCmdSame = bool (*)(QStringView, QStringView);

// The row of a command table (entries with a name) whose name is Name as Same compares them;
// nullptr when the table has none. Same ignores case one UTF-16 unit for one: names of another
// length are passed over uncompared.
template <class Entry, std::size_t N>
const Entry *findProcCmd(const Entry (&Table)[N], QStringView Name, ProcCmdSame Same)
{
    for (const Entry &entry : Table) {
        if (entry.name.size() == Name.size() && Same(Name, entry.name))
            return &entry;
    }
    return nullptr;
}

} // namespace tessmarproc
