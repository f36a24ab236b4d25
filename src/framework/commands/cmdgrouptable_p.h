// A command group's name table: the handler looks the command up by name, in table order and
// without regard to case, and leaves an unknown name unhandled.
#pragma once

#include "framework/base/errorobject.h"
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

// Name equals the table's name Entry but for case: ASCII letters are folded in place, a text
// with any other character goes to the full comparison.
inline bool sameCmdName(QStringView Name, QStringView Entry)
{
    if (Name.size() != Entry.size())
        return false;
    for (qsizetype i = 0; i < Name.size(); ++i) {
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

inline void runCmdGroupTable(std::span<const CmdGroupEntry> table, TQZCommand *QZCommand,
                             QVariant &CmdResult, bool &CmdHandled)
{
    const QString name = QZCommand->CmdPars()->CmdCmd();
    for (const CmdGroupEntry &entry : table) {
        if (sameCmdName(name, entry.name)) {
            entry.run(QZCommand, CmdResult);
            return;
        }
    }
    CmdHandled = false;
}

} // namespace detail
