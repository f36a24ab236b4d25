// Text on the system clipboard.
#pragma once

#include <QStringView>

// Puts the text on the clipboard (replacing what was there). False when there is no clipboard
// (no display, or no GUI application object); never raises.
bool SetClipboardText(QStringView Text);
