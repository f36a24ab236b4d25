// The FIL_ group: ini files, XML files, XSLT and template transforms, archives, spreadsheets,
// versioned files, and twelve of the file-processing commands.
#pragma once

#include <QVariant>

class TQZCommand;

// Installs the FIL handler into the interpreter's group table.
void InstallFilCmdGroup();

void QZCmdFilGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled, bool &AbortWanted);
