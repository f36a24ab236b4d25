// One command interpreter driven as the script runner drives it: each line prepared, parsed
// and run; the texts it shows and the last command's result are kept.
#pragma once

#include "framework/base/errorobject.h"
#include "framework/commands/qzcommand.h"
#include "framework/text/formatbase.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class CmdInterpreter
{
public:
    CmdInterpreter() : cmd(&err)
    {
        cmd.OnDisplayLog = [this](const QString &text) { shown.append(text); };
    }
    CmdInterpreter(const CmdInterpreter &) = delete;
    CmdInterpreter &operator=(const CmdInterpreter &) = delete;

    // True when some group handled the line.
    bool run(const QString &line)
    {
        cmd.CmdPars()->FillFromData(cmd.PrepareAndReplaceCustomString(line, true, true));
        result = QVariant();
        bool handled = false;
        bool abort = false;
        cmd.DoCommand(nullptr, result, handled, abort, true, false, false, false);
        return handled;
    }

    // The result of the line as text (empty for none).
    QString runText(const QString &line)
    {
        run(line);
        return VarToTextDef(result, u"");
    }

    TErr err;
    TQZCommand cmd;
    QStringList shown;
    QVariant result;
};
