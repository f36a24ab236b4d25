// The fatal exits of the program.
#pragma once

#include <QStringView>

// Never return: the run state with Text, the log line, the log flushed, then the end.
// FatalAppExitQZ shows Text (a box where a display exists, else standard error) and exits
// with code 3; FatalExitWithLog exits with ExitCode.
[[noreturn]] void FatalAppExitQZ(int Action, QStringView Text, int StateIndex);
[[noreturn]] void FatalExitWithLog(int ExitCode, QStringView Text, int StateIndex);
