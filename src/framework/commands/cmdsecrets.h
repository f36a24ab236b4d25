// Command parameters that hold secrets (the text ENCODETXT scrambles is a password). They are
// registered with the log's secrets before the line is written anywhere and stay registered
// for the rest of the run, since the line still goes to the command log and the display after
// the command has ended.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

class TQZCmdPars;

// The parameter numbers (from 1) of a command that hold secrets; empty for most commands.
QList<int> QZCmdSecretParams(QStringView Group, QStringView Cmd);

// Registers the secret parameters of the parsed command as the line holds them (written and
// prepared), the password of the user-info part of a parameter that takes an address
// ("ftp://user:password@host/"), and what the marks of MarkQZCmdSecretParams hide in the line
// as written, so that a later line holding the same text shows the mask. Runs no value form, so
// the dispatcher calls it before the line is written.
void AddQZCmdLineSecrets(const TQZCmdPars &Pars);

// The address an FTP command's address parameter gives: one pair of enclosing double quotes
// taken off (inner pairs made single), as the call form keeps them.
QString FtpCmdAddressText(QStringView Text);

// Registers a resolved secret value.
void AddQZCmdSecretValue(const QString &Value);

// Commands of the program above the interpreter whose parameters are one secret (its logins).
using TQZCmdSecretCommandTest = bool (*)(QStringView Group, QStringView Cmd);
void SetQZCmdWholeSecretCommands(TQZCmdSecretCommandTest Test);

// Marks the parameters of the parsed command that hold secrets, so that every text made of
// the command shows them as the log's mask: the secret parameters of the command (counted as
// the fill cut them, and with a text in double quotes that it cut counted as one), the
// password of an address parameter, a device's password from its piece to the end of the
// parameter, every parameter of a login, a parameter (or a quoted text cut in pieces) that is a
// registered secret, and the parameters that a registered secret cut at their separators meets
// in the line as written. Call after AddQZCmdLineSecrets.
void MarkQZCmdSecretParams(TQZCmdPars &Pars);

// AddQZCmdLineSecrets with MarkQZCmdSecretParams: what the dispatcher does before the line is
// written anywhere, the command's name read once and the line marked once.
void MarkQZCmdLineSecrets(TQZCmdPars &Pars);

// Line as written, with the secret parameters of its command (parsed with the settings of
// Pars) shown as the log's mask.
QString ShownQZCmdLine(TQZCmdPars Pars, QStringView Line);
