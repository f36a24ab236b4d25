// The SYS_ group: the program itself (quit, terminate, log settings, progress, message
// requests) and the machine (clock, processes, registry values, folder names, power states,
// process privileges).
#pragma once

#include <QDateTime>
#include <QVariant>

#include <functional>

class TQZCommand;

// Installs the SYS handler into the interpreter's group table.
void InstallSysCmdGroup();

void QZCmdSysGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled);

// The step of the machine's clock that CHTIME makes (the platform's by default); tests put a
// recording one in its place, so that no test moves the clock. An empty routine restores it.
using TSysClockStep = std::function<bool(const QDateTime &When)>;
void SetSysClockStep(TSysClockStep Step);
