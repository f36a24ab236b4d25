// "--help" and "--version" (and -h, -help, -?, -version): answered on standard output before
// anything of the program starts (no settings, no log, no instance lock, no Tessmar.end).
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

enum class ProgramInfoRequest { None, Help, Version };

// The first "--help" or "--version" among Args (the program first) before a "--"; the
// switches -h, -help and -? ask for the help and -version for the version as well.
ProgramInfoRequest programInfoRequest(const QStringList &Args);
QString programHelpText(QStringView Program);
QString programVersionText(QStringView Program);

// When the arguments ask for the help or the version: the text on standard output and true;
// the program then ends with exit code 0.
bool AnswerProgramInfo(int argc, char *argv[], QStringView Program);

// One line on standard error for each switch the program does not read, shown as Shown renders
// an argument (the passwords of the commands it holds as the mask) and masked as a log line is
// (a batch job's standard error is a file too); the run goes on without it.
void WarnUnknownSwitches(QStringView Program, QString (*Shown)(const QString &Arg));
