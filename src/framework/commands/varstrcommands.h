// The VAR_ group (variables from the user, from placeholder joins and XML texts; version
// numbers) and the STR_ group (text functions whose value is the command result).
#pragma once

#include <QVariant>

class TQZCommand;

// Installs the VAR and STR handlers into the interpreter's group table.
void InstallVarStrCmdGroups();

void QZCmdVarGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled);
void QZCmdStrGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled);
