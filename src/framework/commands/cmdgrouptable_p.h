// A command group's name table: the handler looks the command up by name, in table order and
// without regard to case, and leaves an unknown name unhandled.
#pragma once

#include "framework/base/errorobject.h"
#include "framework/commands/cmdname_p.h"
#include "framework/commands/qzcommand.h"

#include <QStringView>
#include <QVariant>

#include <span>

namespace detail {

using CmdGroupEntryRun = void (*)(TQZCommand *QZCommand, QVariant &CmdResult);

struct CmdGroupEntry
{
    QStringView name;
    CmdGroupEntryRun run;
};

// The command's error (logged) on its error object, when it has one.
inline void addCmdError(TQZCommand *QZCommand, int32_t Code, const QString &Detail)
{
    if (TErr *err = QZCommand->ErrLink())
        err->AddError(QZCommand, Code, Detail, aeoLogError);
}

inline void runCmdGroupTable(std::span<const CmdGroupEntry> table, TQZCommand *QZCommand,
                             QVariant &CmdResult, bool &CmdHandled)
{
    // Read before the command runs.
    const QString &name = QZCommand->CmdPars()->CmdCmd();
    for (const CmdGroupEntry &entry : table) {
        if (sameCmdName(name, entry.name)) {
            entry.run(QZCommand, CmdResult);
            return;
        }
    }
    CmdHandled = false;
}

} // namespace detail
