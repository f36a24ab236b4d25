// Key state, key names and the windows that own message boxes. Keys are virtual-key numbers;
// windows are window ids of the display (0 = none).
#pragma once

#include <QString>

#include <cstdint>

using HWND = uint64_t;

// The key state: bit 15 set when down now, bit 0 when pressed since the last query. With
// OnlyIfOwnForeground the answer is 0 unless the focus window belongs to this process.
int16_t AsyncKeyState(int VKey, bool OnlyIfOwnForeground);
bool IsKeyPressed(int VKey, bool OnlyIfOwnForeground);
bool WasKeyPressed(int VKey, bool OnlyIfOwnForeground);
// VKey > 0: VKey when it is down, else 0. VKey <= 0: the first key 8..254 that is down, else 0.
int PressedKey(int VKey, bool OnlyIfOwnForeground);
// Polls PressedKey every 100 ms with event processing; the key, or 0 after Timeout ms (0 =
// none) or when the application is terminating. A key equal to the previous call's answer is
// ignored at the first poll.
int WaitForKeyPress(int VKey, int Timeout, bool OnlyIfOwnForeground);
// The key's name (at most 10 characters).
QString VirtualKeyName(int VKey);

// The outermost parent; the window exists, is enabled and is visible.
HWND TopLevelWindow(HWND Wnd);
bool IsWindowUsable(HWND Wnd);
// The outermost parent of the active window when usable, else the active window; owner of
// message boxes and file dialogs.
HWND GetMsgParentWindow();

// Letting a message through an elevated process's message filter: no such filter here, 0.
int ChangeMsgFilter(uint32_t Msg, uint32_t Flag);

// Display auto-rotation preferences: no counterpart; nothing and 0.
class TMetroDisplayRotation
{
public:
    static void SetDisplayAutoRotationPreferences(int ORIENTATION_PREFERENCE);
    static int GetDisplayAutoRotationPreferences();
};
