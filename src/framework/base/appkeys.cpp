/*
 * Turns the key state of the X11 display into virtual-key answers and picks the window that owns
 * message boxes. The key queries all end in AsyncKeyState, which remembers the last seen state of
 * each key, so any query affects the "pressed since" bit of the next one. WaitForKeyPress polls
 * through them and keeps its last answer for the following call. keysMutex guards both memories.
 */
#include "framework/base/appkeys.h"

#include "framework/base/appwait.h"
#include "framework/base/basehooks.h"
#include "platform/x11windows.h"

#include <QMutex>
#include <QMutexLocker>

#include <array>

namespace {

QMutex keysMutex;
// Whether each key was down at its last query, for the "pressed since" bit.
std::array<bool, 256> downAtLastQuery{};
int lastWaitKey = 0;

} // namespace

int16_t AsyncKeyState(int VKey, bool OnlyIfOwnForeground)
{
    if (VKey < 0 || VKey > 255)
        return 0;
    if (OnlyIfOwnForeground && !x11ForegroundIsOwnProcess())
        return 0;
    const bool down = x11KeyDown(VKey);
    QMutexLocker lock(&keysMutex);
    const bool pressedSince = down && !downAtLastQuery[size_t(VKey)];
    // The first query that finds a key down gives 0x8001 and the next ones, while it is held,
    // 0x8000. As int16_t both are negative, so test bits, not "> 0".
    downAtLastQuery[size_t(VKey)] = down;
    return int16_t((down ? 0x8000 : 0) | (pressedSince ? 1 : 0));
}

bool IsKeyPressed(int VKey, bool OnlyIfOwnForeground)
{
    return (AsyncKeyState(VKey, OnlyIfOwnForeground) & 0x8000) != 0;
}

bool WasKeyPressed(int VKey, bool OnlyIfOwnForeground)
{
    return AsyncKeyState(VKey, OnlyIfOwnForeground) != 0;
}

int PressedKey(int VKey, bool OnlyIfOwnForeground)
{
    if (VKey > 0)
        return IsKeyPressed(VKey, OnlyIfOwnForeground) ? VKey : 0;
    if (!x11DisplayAvailable())
        return 0;
    for (int key = 8; key <= 254; ++key) {
        if (IsKeyPressed(key, OnlyIfOwnForeground))
            return key;
    }
    return 0;
}

int WaitForKeyPress(int VKey, int Timeout, bool OnlyIfOwnForeground)
{
    const int64_t start = TickCount();
    int previous = 0;
    {
        // The lock is held only for the copy: AsyncKeyState takes the same non-recursive mutex,
        // and the wait below processes events.
        QMutexLocker lock(&keysMutex);
        previous = lastWaitKey;
    }
    int key = 0;
    for (bool firstPoll = true;; firstPoll = false) {
        key = PressedKey(VKey, OnlyIfOwnForeground);
        // A key still held from the previous call is skipped once. If that call answered 13 and 13
        // is still down at the second poll, about 100 ms later, it counts.
        if (key != 0 && firstPoll && key == previous)
            key = 0;
        if (key != 0 || IsAppTerminating())
            break;
        if (Timeout > 0 && TickCount() - start >= Timeout)
            break;
        DelayWithMessages(100, 250);
    }
    QMutexLocker lock(&keysMutex);
    lastWaitKey = key;
    return key;
}

QString VirtualKeyName(int VKey)
{
    return virtualKeyDisplayName(VKey).left(10);
}

HWND TopLevelWindow(HWND Wnd)
{
    return x11TopLevelWindow(Wnd);
}

bool IsWindowUsable(HWND Wnd)
{
    return Wnd != 0 && x11WindowViewable(Wnd);
}

HWND GetMsgParentWindow()
{
    const HWND active = BaseHooks()->ActiveWindow();
    const HWND top = TopLevelWindow(active);
    return IsWindowUsable(top) ? top : active;
}

int ChangeMsgFilter(uint32_t, uint32_t)
{
    return 0;
}

void TMetroDisplayRotation::SetDisplayAutoRotationPreferences(int)
{}

int TMetroDisplayRotation::GetDisplayAutoRotationPreferences()
{
    return 0;
}
