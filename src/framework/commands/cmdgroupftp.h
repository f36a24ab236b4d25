// The FTP_ group: uploads of one file or of a folder to an FTP server.
#pragma once

#include <QVariant>

class TQZCommand;

// Installs the FTP handler into the interpreter's group table.
void InstallFtpCmdGroup();

void QZCmdFtpGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled);
