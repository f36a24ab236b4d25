// One run of the command-file processor, shared by the main window and the headless run.
#pragma once

#include "app/tessmarproc.h"

#include <QString>

#include <functional>
#include <optional>

struct TTessmarRunHooks
{
    TTessmarCommand OnCommand;
    // False when OnCommand shows no display line (a headless run without a terminal).
    bool ShowsDisplayLines = true;
    // The processor while the run lasts, then nullptr.
    std::function<void(TTessmarProc *Proc)> Attach;
    // The command file's name once InitProcess succeeded (empty for inline commands).
    std::function<void(const QString &FileName)> Loaded;
};

// Creates the processor, InitProcess, DoProcess when that succeeded, DoneProcess always, and
// frees it. True when the run ended without a general error.
bool RunTessmarProcessor(QObject *Owner, const TTessmarRunHooks &Hooks);
// The exit status that the last run asks for, nothing before a run has ended: the stop code
// (104) when it was stopped before its end file was written (the stop button, the system ending
// the session, a signal), else 0. Result files that could not be written change it
// (ResultExitStatus, fatalendfile.h).
std::optional<int> TessmarRunExitStatus();
// The program's exit status from the ended run's (RunStatus) and whether a stop signal came:
// a run that ended keeps its own, as its end file was written before a later signal; without
// one, a stop signal gives the stop code and nothing else 0.
int TessmarExitStatus(std::optional<int> RunStatus, bool StopSignalled);
