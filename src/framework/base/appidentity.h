// The program's own identity and the facts about the machine and the session it runs in:
// program path and names, start time, system version, service and shutdown state, computer
// and user names, the machine serial number.
#pragma once

#include "platform/datetime.h"

#include <QString>
#include <QStringView>

#include <cstdint>

// The program folder with a trailing "/" (programFolder): the folder that the environment
// variable TESSMAR_APPDIR names, the executable's folder when it is its user's own, else the
// user's own folder of an installed copy, which reads what it lacks beside the executable.
QString AppDir();
// The program file's full path, its file name with extension, and the file name with the
// extension text removed (nothing removed when the name has no extension).
QString AppExeName();
QString AppFileName();
QString AppNameNoExt();
// When the program started (set by the first call, which the framework start makes).
TDateTime AppStartTime();

// The system version "major.minor" and the version tests of the original platform; on Linux
// the kernel's version is reported, so each test answers True.
QString WindowsVersionText();
bool IsWindowsVistaOrLater();
bool IsWindows7OrLater();
bool IsWindows8OrLater();
// The program file carries an application manifest: never on Linux.
bool HasManifest(bool fRefresh = false);

// The process runs as a system service: started by the service manager (INVOCATION_ID set
// and the parent is PID 1). An undetermined answer is not cached.
bool IsRunningAsService(bool fRefresh = false);
// The first service of the process runs under the system account (root).
bool FirstServiceRunsAsLocalSystem();
// The service runs under an account other than the system account.
bool ServiceRunsAsNonSystem();
// The session or the system is ending: set by the handler of the session-end signal (the
// system's shutdown report); logs "Systém Windows se vypíná" and answers True when set.
bool WindowsShuttingDown();
void SetWindowsShuttingDownFlag(bool Value);

// The computer name, trimmed; empty when unreadable or holding control characters.
void GetComputerNameText(QString &Name);
// The same, read once and kept until fRefresh.
void GetComputerNameCached(bool fRefresh, QString &Name);
// The user name (at most 256 characters); answers the last system error.
int GetUserNameText(QString &Name);

// The machine-bound number (derived from /etc/machine-id), read once and kept until fRefresh.
int32_t GetVolumeSerialC(bool fRefresh = false);
int32_t SystemVolumeSerial();
