// The SVC_ group: installs, removes, starts, stops and queries system services by name.
#pragma once

#include <QVariant>

class TQZCommand;

// Installs the SVC handler into the interpreter's group table.
void InstallSvcCmdGroup();

void QZCmdSvcGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled);
