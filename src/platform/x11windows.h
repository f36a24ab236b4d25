// Key state and window queries on the X display. libX11 is loaded at run time, so the program
// runs without it; with no display (or no library) keys answer "not pressed" and windows
// "not found". Keys are named by the virtual-key numbers the framework uses (8 = Backspace,
// 13 = Enter, 65..90 = letters, 112..135 = F1..F24, ...). Windows are X window ids.
#pragma once

#include <QList>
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

// ---- Windows of any program

struct WindowRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The top-level windows in stacking order (the window manager's client list when it keeps one,
// else the root's children).
QList<WindowId> x11TopLevelWindows();
// The direct children of a window (the root's for 0), bottom first.
QList<WindowId> x11ChildWindows(WindowId parent);
// The window it is a transient for (WM_TRANSIENT_FOR), 0 when none.
WindowId x11TransientFor(WindowId window);
bool x11WindowExists(WindowId window);
// _NET_WM_PID; 0 when the window does not carry it.
int64_t x11WindowPid(WindowId window);
// The class part of WM_CLASS.
QString x11WindowClass(WindowId window);
// _NET_WM_NAME, else WM_NAME.
QString x11WindowText(WindowId window);
// Sets _NET_WM_NAME and WM_NAME; false without a display or for an unknown window.
bool x11SetWindowText(WindowId window, const QString &text);
// The outer rectangle (border included) in the coordinates of parent (the root for 0).
bool x11WindowRect(WindowId window, WindowId parent, WindowRect &rect);
// Moves and/or resizes to an outer rectangle (parent coordinates); a part that is not asked for
// stays.
bool x11MoveResizeWindow(WindowId window, bool move, int x, int y, bool size, int width,
                         int height);
// Maps, raises, asks the window manager to activate, and gives the input focus; with
// aboveKick the window is made "above" and then normal again. True when it has the focus.
bool x11ActivateWindow(WindowId window, bool aboveKick);
// Asks the window to close (WM_DELETE_WINDOW).
bool x11RequestClose(WindowId window);
// How a window is shown; minimising and maximising are requests to the window manager.
enum class X11ShowMode { Normal, Maximized, Minimized, NoActivate, Hidden };
bool x11ShowWindow(WindowId window, X11ShowMode mode);
// The stacking layer: "above" kept by the window manager, or a one-time raise or lower.
enum class X11Layer { Raise, KeepAbove, NoKeepAbove, Lower };
bool x11SetWindowLayer(WindowId window, X11Layer layer);
// A window message of another system as a client message "_QZ_WINDOW_MESSAGE" (32-bit data:
// message, wParam, lParam). With sync the call waits until the server has delivered it.
bool x11SendWindowMessage(WindowId window, uint32_t message, int64_t wParam, int64_t lParam,
                          bool sync);
// A key event sent to the window: keysym with the modifier state (1 Shift, 4 Ctrl, 8 Alt);
// a keysym without a key in the keyboard map sends nothing and answers false. With sync the
// call waits until the server has handled it.
bool x11SendKeyEvent(WindowId window, unsigned long keysym, unsigned state, bool press, bool sync);
// The key symbol of a virtual key (the first one for a key with a right-hand twin); 0 for none.
unsigned long x11KeysymOfVirtualKey(int vkey);
// The key symbol of a character (Latin-1 by code, others in the Unicode range).
unsigned long x11KeysymOfChar(char16_t c);
// Types one key into the window that has the input focus through the XTest extension: down and
// up, with Shift held around it when the keysym needs it (Num Lock for keypad digits). False
// without a display or XTest, and for a keysym that has no key in the keyboard map.
bool x11TypeKeysym(unsigned long keysym);
// The modifier state a keysym needs on top of its key (Shift for upper-case letters).
unsigned x11KeysymShiftState(unsigned long keysym);

// The name of a virtual key as the system's keyboard layer shows it ("Enter", "Page Up",
// "Num /", "F12", "A"); empty for a key without a name.
QString virtualKeyDisplayName(int vkey);
