// Start-up switches of the command line: "-name", "-name=value", "-name:value" (and "/" for
// known switch names, see IsCmdSwitchText). Names are compared without regard to case; values
// keep their case.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

// The command line without the program: parameters 1..n, each in double quotes (inner quotes
// doubled) when it holds a blank or a double quote or is blank, joined by single blanks.
void GetCmdLineArgsText(QString &Text);

// FindCmdSwitch options.
enum : int {
    fcsCaseSensitive = 0x1,
    fcsContinue = 0x8,   // from the parameter of the previous hit (that one included)
    fcsWithValue = 0x40, // only the switch followed by "=" or ":" and a value
    fcsPrefix = 0x80,    // switches that begin with Switch
};
// An empty Switch finds the first parameter that is no switch. The scan position stays at
// the matching parameter.
bool FindCmdSwitch(QStringView Switch, int Options);
// The 1-based parameter of the last FindCmdSwitch hit (0 before any).
int CmdSwitchScanPos();
bool HasCmdSwitch(QStringView Switch);
bool CmdSwitchOrValue(QStringView Switch);

// GetCmdSwitchText flags.
enum : int {
    gcsUpperCase = 0x2,
    gcsLowerCase = 0x4,
    gcsKeepCase = 0x10,    // neither 2 nor 4 applies
    gcsNoEnvMacros = 0x20, // environment macros in the value are not expanded
};
// The first switch that begins with Prefix: Value is the rest of that parameter after its
// "-" or "/" and the prefix.
bool GetCmdSwitchText(QStringView Prefix, int Flags, QString &Value);
// The value of Name= or Name: (environment macros expanded, case kept).
bool GetCmdSwitchValue(QStringView Name, QString &Value);
void GetCmdSwitchValueDef(QStringView Name, QStringView Default, QString &Value);
QString GetCmdSwitchValueDef(QStringView Name, QStringView Default);
int32_t GetCmdSwitchInt(QStringView Name, int32_t Default);

// The switches before "--" whose name the program does not read (IsKnownCmdSwitchName), as
// given; they are ignored.
QStringList UnknownCmdSwitches();
