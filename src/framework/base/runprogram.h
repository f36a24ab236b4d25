// Starting a program and waiting for it to end with a progress display.
#pragma once

#include <QStringView>

class TErr;

// Starts Exe with Params (StartProcess: split by the Windows rules, no shell). TimeoutMs 0
// answers 1 at once; otherwise waits for the end, showing "Čekáme na ukončení " and the time
// left. Options is a comma list: "1" no progress display, "2" no errors reported. 1 ended,
// 0 not started, timed out (error 117) or stopped by the progress call (error 104), -1 when
// the progress display's stop button was pressed.
int RunProgramWait(TErr *aErr, QStringView Exe, QStringView Params, int ShowWindow, int TimeoutMs,
                   QStringView Options);
// The same for a program named in a command: enclosing double quotes are removed (doubled
// inner ones become single), the name is cut at the first NUL, and a name without a folder is
// looked up on the search path.
int RunProgramCmd(TErr *aErr, QStringView Exe, QStringView Params, QStringView Options,
                  int TimeoutMs, int ShowWindow);
