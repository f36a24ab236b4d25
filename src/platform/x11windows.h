// Key state and window queries on the X display. libX11 is loaded at run time, so the program
// runs without it; with no display (or no library) keys answer "not pressed" and windows
// "not found". Keys are named by the virtual-key numbers the framework uses (8 = Backspace,
// 13 = Enter, 65..90 = letters, 112..135 = F1..F24, ...). Windows are X window ids.
#pragma once

#include <QString>

#include <cstdint>

using WindowId = uint64_t;

// A display is open (DISPLAY set, libX11 loaded, connection made).
bool x11DisplayAvailable();
// The key with that virtual-key number is down now; false without a display.
bool x11KeyDown(int vkey);
// The window that has the input focus belongs to this process (_NET_WM_PID).
bool x11ForegroundIsOwnProcess();
// The window with the input focus; 0 when none or without a display.
WindowId x11FocusWindow();
// The outermost ancestor below the root; 0 for an unknown window.
WindowId x11TopLevelWindow(WindowId window);
// The window exists and is mapped (X has no "disabled" state).
bool x11WindowViewable(WindowId window);

// The name of a virtual key as the system's keyboard layer shows it ("Enter", "Page Up",
// "Num /", "F12", "A"); empty for a key without a name.
QString virtualKeyDisplayName(int vkey);
