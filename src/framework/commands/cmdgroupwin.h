// The WIN_ group: windows of this or other programs found by class and caption, by patterns or
// by program, and shown, closed, moved, sent messages or keystrokes; and the framework's
// application command to other framework programs. Windows are X11 windows: without a display
// the window commands answer False with error 141.
#pragma once

#include <QVariant>

class TQZCommand;

// Installs the WIN handler into the interpreter's group table.
void InstallWinCmdGroup();

void QZCmdWinGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled);
