// The general command group (the commands without a group prefix): the syntax switch, results
// and errors, keys, display and messages, files, folders and programs, and the
// file-processing commands.
#pragma once

#include <QVariant>

class TQZCommand;

// Installs the handler of the commands without a group into the interpreter's group table.
void InstallGeneralCmdGroup();

void QZCmdGeneralGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled,
                       bool &AbortWanted);

// The files, folders and programs part of the group (generalfilecommands.cpp); False for a
// name it does not know.
bool QZCmdGeneralFileCommand(TQZCommand *QZCommand, QVariant &CmdResult);
