// The LOG_ group (what the interpreter shows and logs, the log's date formats and time base)
// and the INT_ group (the interpreter's common options, the parser's options and separators,
// the accumulated error text, texts scrambled for command files).
#pragma once

#include <QString>
#include <QVariant>

class TQZCommand;
class TQZCmdPars;

// Installs the LOG and INT handlers into the interpreter's group table.
void InstallLogIntCmdGroups();

void QZCmdLogGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled);
void QZCmdIntGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled);

// The parser's two separators of the assignment form (name and parameters, between parameters).
void QZCmdParsSeparators(const TQZCmdPars &Pars, QString &CmdParamsSeparator,
                         QString &ParamsSeparator);
