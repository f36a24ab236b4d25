// The log-packing start switch "savelog" and the start-up switches that follow it.
#pragma once

#include <QString>

#include <functional>

class TErr;

// The log-packing start switch "savelog". Answers True at once when it is not given; else packs
// the log files of the last four days into the switch's value (or a name chosen in the save
// dialog), reports the outcome and answers False. A name that gets no archive (no log files,
// a failed packing), and no name where no dialog can ask for one, is also said on standard
// error as a result file not written (ReportResultFileFailure); a cancelled dialog is no
// failure.
bool SaveLogSwitch(TErr *Err);
// SaveLogSwitch; when it ran and fAllowExit, the program ends with exit code 0 (or
// cExitResultNotWritten when no archive was made) and the log text "Ukončeno z příkazové
// řádky"; then the start-up switches of the framework start.
// Answers False when the run is to end.
bool HandleStartupSwitches(TErr *Err, bool fAllowExit);

// What the log-packing switch uses; a service that is not set is the framework's own: the
// message boxes, the progress form (the console progress without a display), the save
// dialog, the message requests. Packing is the base hooks' PackLogFiles.
struct TSaveLogServices
{
    std::function<void()> InstallMessageHooks;
    std::function<void()> ActivateProgress;
    // Whether the save dialog can be shown (unset: WidgetsAvailable).
    std::function<bool()> CanAskForName;
    // The save dialog: proposed name, extension, folder; false when cancelled.
    std::function<bool(QString &FileName, const QString &Ext, const QString &Dir)> SaveDialog;
    std::function<void(const QString &Text)> InfoMessage;
    std::function<void(int Code, const QString &Text)> ErrorMessage;
    // The start-up switches after "savelog"; false ends the run. Unset: StartupSwitches
    // (changesyspw, startwait).
    std::function<bool(TErr *Err, bool fAllowExit)> StartupSwitches;
    // Ends the program with the exit code after logging the text. Unset: FatalExitWithLog with
    // run state CLOSED.
    std::function<void(int ExitCode, const QString &Text)> ExitProgram;
};
void SetSaveLogServices(const TSaveLogServices &Services);
