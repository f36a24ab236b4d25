// Application and system routines: program identity, stop flags and waits, objects, keys and
// windows, command-line tokens and console (each in its own header, all included here), and
// the system texts and handles, shared-object procedures, resources and the log-packing
// start switch.
#pragma once

#include "framework/base/appconsole.h"
#include "framework/base/appidentity.h"
#include "framework/base/appkeys.h"
#include "framework/base/appobjects.h"
#include "framework/base/appwait.h"
#include "framework/base/cmdtokens.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>

class TErr;

// The thread's last system error (errno); the given code is cleared and answered as 0.
int GetLastErrorIgnoring(int Code);
// Clears "already exists" (EEXIST).
void ClearLastErrorAlreadyExists();
// The system's message for the code, line breaks as blanks, "Error" when empty, then " [" +
// code + "]".
void SysErrorText(int Code, QString &Text);
QString SysErrorText(int Code);

// Handles are file descriptors; -1 is invalid. Closes a valid handle and sets it to -1 on
// success; answers whether it was closed.
bool CloseHandleVar(int &Handle);
bool CloseValidHandle(int Handle);

// The address of an exported procedure of a loaded shared object (hModule from dlopen).
// A null module: nullptr and ErrText "Nelze načíst %s (%s)" with the file name of DllName
// ("DLL" when empty) and ProcName. A missing procedure: nullptr and "Nelze inicializovat
// proceduru %s v %s" with ProcName and the file name of DllName, else of the module.
void *GetDllProc(void *hModule, QStringView ProcName, bool &Found, QString &ErrText,
                 QStringView DllName);
void *GetDllProcSimple(void *hModule, QStringView ProcName);

// The text of the program's own data resource ResName; Default when it is missing and fRaise
// is not set (with fRaise the text is left empty). Answers whether the resource was found.
bool LoadResText(QStringView ResName, QStringView Default, int MinVersion, bool fRaise,
                 QString &Text);

// The log-packing start switch "savelog". Answers True at once when it is not given; else packs
// the log files of the last four days into the switch's value (or a name chosen in the save
// dialog), reports the outcome and answers False.
bool SaveLogSwitch(TErr *Err);
// SaveLogSwitch; when it ran and fAllowExit, the program ends with exit code 0 and the log
// text "Ukončeno z příkazové řádky"; then the start-up switches of the framework start.
// Answers False when the run is to end.
bool HandleStartupSwitches(TErr *Err, bool fAllowExit);

// What the log-packing switch uses; a service that is not set is the framework's own: the
// message boxes, the progress form (the console progress without a display), the save
// dialog, the message requests; packing by PackLogFolder.
struct TSaveLogServices
{
    std::function<void()> InstallMessageHooks;
    std::function<void()> ActivateProgress;
    // The save dialog: proposed name, extension, folder; false when cancelled.
    std::function<bool(QString &FileName, const QString &Ext, const QString &Dir)> SaveDialog;
    // Packs the log files changed since SinceDate into ArcName: 1 packed, 0 no file found,
    // -1 failed. Unset: PackLogFolder (7zz over the log folder).
    std::function<int(const QString &ArcName, double SinceDate)> PackLogFiles;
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
