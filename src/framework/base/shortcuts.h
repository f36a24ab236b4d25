// Keyboard shortcuts as key texts: the virtual-key code, "|", then "C" for Ctrl, "S" for Shift
// and "A" for Alt.
#pragma once

#include <QString>
#include <QStringView>

// "Ctrl+Shift+A" gives "65|CS"; key names as the platform's menus write them ("F5", "Enter",
// "Esc", "Del", "PgUp", "BkSp", ...). A text that is no shortcut gives "0|".
QString ShortCutToKeyText(QStringView ShortCutText);
