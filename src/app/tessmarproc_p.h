// Values the command-file processor's own files share, and the form of its command tables.
#pragma once

#include <QStringView>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tessmarproc {

inline constexpr QStringView kDefaultPort = u"22706";
inline constexpr QStringView kDefaultResult = u"result.csv";
// Between command lines the window, timers and signals are served no more often than this.
inline constexpr int kPumpEveryMs = 10;

// What a row of the after-command table does besides its local step.
enum AfterCmdFact : uint32_t {
    // Goes on to the server after its local step (a row without a local step always does).
    acfToServer = 1u << 0,
    // Its parameter is a password or a login hash: masked before the line is shown or logged.
    acfSecretParam = 1u << 1,
    // What it takes to the server besides its text (an upload listed is deleted on the server
    // after the reply): P1 as the actual file, uploaded unlisted; the actual file named by P2,
    // nothing uploaded; P1 as the actual file without a default name, uploaded unlisted; the
    // actual file, listed; the file of P2, of P4, of the third "::" piece of the parameters,
    // each listed.
    acfFileToServer = 1u << 2,
    acfFileFromServer = 1u << 3,
    acfRunScriptFile = 1u << 4,
    acfUploadActual = 1u << 5,
    acfBesideParam2 = 1u << 6,
    acfReport = 1u << 7,
    acfReportEx = 1u << 8,
};
// The facts looked up with the command's name as an item of the list of their rows' names
// (trimmed, any case); the others need the whole name (any case).
inline constexpr uint32_t kListedAfterCmdFacts = acfUploadActual | acfBesideParam2;
inline constexpr uint32_t kForwardFileFacts = acfFileToServer | acfFileFromServer |
                                              acfRunScriptFile | acfUploadActual | acfBesideParam2 |
                                              acfReport | acfReportEx;

using ProcCmdSame = bool (*)(QStringView, QStringView);

// A name's length as a bit of a set of lengths (the last one for 63 units and more).
constexpr uint64_t procCmdNameSizeBit(qsizetype Size)
{
    return uint64_t(1) << std::min<qsizetype>(Size, 63);
}

// The lengths of the names of a command table (procCmdNameSizeBit).
template <class Entry, std::size_t N> constexpr uint64_t procCmdNameSizes(const Entry (&Table)[N])
{
    uint64_t sizes = 0;
    for (const Entry &entry : Table)
        sizes |= procCmdNameSizeBit(entry.name.size());
    return sizes;
}

// The row of a command table (entries with a name) whose name is Name as Same compares them;
// nullptr when the table has none. Same ignores case one UTF-16 unit for one: names of another
// length are passed over uncompared. Sizes: procCmdNameSizes of Table, when the caller keeps it;
// a name of a length that no row has is then passed over at once.
template <class Entry, std::size_t N>
const Entry *findProcCmd(const Entry (&Table)[N], QStringView Name, ProcCmdSame Same,
                         uint64_t Sizes = ~uint64_t(0))
{
    if ((Sizes & procCmdNameSizeBit(Name.size())) == 0)
        return nullptr;
    for (const Entry &entry : Table) {
        if (entry.name.size() == Name.size() && Same(Name, entry.name))
            return &entry;
    }
    return nullptr;
}

} // namespace tessmarproc
