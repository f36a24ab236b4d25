// Text macros between "%" signs: the program, dates and times, system folders, the
// application ini and the computer name; environment variables; command-line parameters; and
// the expansion of all of them with the folder macros, and file names resolved from them.
// Values put into a text are not scanned again by the later stages.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The text macros (APPNAME, DATEDB, TIMEDB2, DATEWOY, TMPDIR, APPINIPATH, LOCALCOMPUTERNAME,
// ...), each without regard to case, one moment for all date and time macros.
void ExpandAppMacros(QString &Text);
void ExpandMacrosOf(QStringView Text, QString &Result);
// Every "%NAME%" of the environment list, without regard to case, in the list's order.
void ExpandEnvMacros(QString &Text);
// %PARAMSTR1% .. %PARAMSTRn% (n the parameter count, at least 9): the parameters as
// CmdParamStr gives them, empty when missing.
void ExpandParamStrMacros(QString &Text);
// The text macros, the folder macros, the environment and the parameters, in one pass: a
// value put in by one stage is not expanded by a later one.
void ExpandAllMacros(QString &Text);
// ExpandAllMacros; a name without a folder gets BaseDir; then normalised relative to BaseDir.
void ResolveFileName(QStringView FileName, QStringView BaseDir, bool aEmptyIsCurrent,
                     QString &Result);
// ResolveFileName of Dir (with a trailing separator) + SubPath.
void ResolveFileNameIn(QStringView Dir, QStringView SubPath, QStringView BaseDir,
                       bool aEmptyIsCurrent, QString &Result);

// The environment list (name=value lines, filled once at start; entries beginning with "="
// skipped).
const QStringList &EnvironmentList();
// Rebuilds the list from the process environment (tests, after a change of the environment).
void ReloadEnvironmentList();

// The values of WINDIR and SYSDIR, which have no counterpart on this system (empty unless
// configured).
void SetWindowsFolderMacros(const QString &WinDir, const QString &SysDir);
