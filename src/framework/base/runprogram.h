// Starting a program and waiting for it to end with a progress display.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QStringView>

#include <functional>

class TErr;

// Called on every pass of the wait with the program's name; setting Stop ends the wait.
using TRunIdleProc = std::function<void(QStringView Exe, bool &Stop)>;

// What a run may add to the text form of the parameters: the arguments one by one (used in
// place of Params when UseArgs is set) and "NAME=value" items for the child's environment.
struct TRunProgramArgs
{
    bool UseArgs = false;
    QStringList Args;
    QStringList Environment;
};

inline constexpr int cRunNoTimeLimit = -1;

// Starts Exe with Params (StartProcess: split by the Windows rules, no shell) and waits for it.
// TimeoutMs 0 answers 1 at once and leaves the program to itself; otherwise waits for the end
// (cRunNoTimeLimit or any negative value: without a time limit), showing "Čekáme na ukončení "
// and the time left, and ExitCode gets the program's exit code. A wait that ends before the
// program does first ends the program and every process of its group, then reports. Output,
// when given, receives what the program wrote to its standard output (captured in a file of
// the temporary work folder). Options is a comma list: "1" no progress display, "2" no errors
// reported. 1 ended, 0 not started, timed out (error 117), stopped by the idle procedure
// (error 2), by the progress call or by the application ending (error 104), -1 when the
// progress display's stop button was pressed; error 115 besides when the program could not be
// ended.
int RunProgramWaitEx(TErr *aErr, QStringView Exe, int &ExitCode, QStringView Params, int ShowWindow,
                     int TimeoutMs, QByteArray *Output, const TRunIdleProc &IdleFn,
                     QStringView Options, const TRunProgramArgs &Extra = {});
// RunProgramWaitEx without exit code, output and idle procedure.
int RunProgramWait(TErr *aErr, QStringView Exe, QStringView Params, int ShowWindow, int TimeoutMs,
                   QStringView Options);
// The same for a program named in a command: enclosing double quotes are removed (doubled
// inner ones become single), the name is cut at the first NUL, and a name without a folder is
// looked up on the search path.
int RunProgramCmd(TErr *aErr, QStringView Exe, QStringView Params, QStringView Options,
                  int TimeoutMs, int ShowWindow);
