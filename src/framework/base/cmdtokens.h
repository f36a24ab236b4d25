// The process's command line as one text, and its tokens. On this system the arguments come
// split (argv), and each argument is one token whatever it holds. The command-line text is
// rebuilt from them, for showing: an argument that is empty or holds a character up to code 32
// or a double quote is wrapped whole in double quotes, inner quotes doubled
// ("-tsc=/a b/x.tsc"). NextCmdToken reads each back as one token, but one that begins with a
// quote as no switch: the switch routines and tokens are taken from the arguments instead.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The process's arguments, the program first, as SetCmdLineArgs set them; none before.
QStringList CmdLineArgs();
// Sets the arguments: the program's main hands over its argv first thing, tests their own.
void SetCmdLineArgs(const QStringList &Args);
// The rebuilt command-line text, the program first.
QString CmdLineText();
// One argument in the command-line form (quoted when needed, as above).
QString QuoteCmdArg(QStringView Arg);
// Shown (Arg with its secrets masked) in the quotes that Arg takes on the command line.
QString QuoteCmdArgAs(QStringView Arg, QStringView Shown);

// Switch names. A text that begins with "-" is a switch. One that begins with "/" is a switch
// only when its name is a known switch name, as "/" also begins every absolute path.
bool IsCmdSwitchText(QStringView Text);
// The name of a switch text: after its "-" or "/", up to the first "=" or ":" (or the end).
QStringView CmdSwitchName(QStringView Text);
// The name is one of the switches the program reads (compared without regard to case).
bool IsKnownCmdSwitchName(QStringView Name);
// "--" ends the switches: the arguments after it are parameters even when they begin with
// "-" or "/"; "--" itself is skipped with the switches and matches no switch name.
bool IsCmdSwitchesEnd(QStringView Text);
// The 1-based argument that ends the switches (CmdLineArgs), 0 when there is none.
int CmdSwitchesEndIndex();
// Adds names to the known switch names (compared without regard to case).
void RegisterCmdSwitchNames(const QStringList &Names);

// 1-based: skips characters up to code 32 from Pos; the token runs to the next character of
// code 32 or less; a double quote opens a quoted part (blanks kept) that ends at the next
// single double quote, two double quotes inside give one; quotes are not part of the token.
// IsSwitch tells whether the token begins with a switch (before any quote). Answers the
// position after the token.
int NextCmdToken(QStringView CmdLine, int Pos, QString &Token, bool &HasToken, bool &IsSwitch);
// The tokens are the arguments (CmdLineArgs), which the command-line text reads back as.
// The number of tokens after the program, switches (and "--") not counted with fSkipSwitches.
int CmdParamCount(bool fSkipSwitches);
// Index 0 the program file (AppExeName); else the Index-th token after the program (switches
// skipped with fSkipSwitches); empty when there are fewer.
void CmdParamStr(int Index, bool fSkipSwitches, QString &Param);
QString CmdParamStr(int Index, bool fSkipSwitches = false);
