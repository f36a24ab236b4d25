// Windows of other programs on the display (X11): finding them by class, text and process,
// their texts, moving, bringing to front, closing, keystrokes; and disabling this program's own
// windows while another program works. Without a display the routines find nothing and
// answer False.
#pragma once

#include "framework/base/appkeys.h"
#include "framework/text/textmatch.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <cstdint>

enum TEnumWinOption { ewoSearchSubWindows, ewoSearchOnlyVisible, ewoSearchReady };
using TEnumWinOptions = uint32_t; // bits 1 << TEnumWinOption
constexpr TEnumWinOptions EnumWinOpt(TEnumWinOption o)
{
    return TEnumWinOptions(1u << o);
}

using THWndList = QList<HWND>;

// The state of one window enumeration.
struct Twpdata
{
    int64_t pID = 0;
    HWND Wnd = 0;
    QString ClassName;
    TTextSearchType ClassSearchType = tstSameTextRawNC;
    QString WindowText;
    TTextSearchType WindowTextSearchType = tstSameTextRawNC;
    THWndList *PHWndList = nullptr;
    TEnumWinOptions EnumWinOptions = 0;
    bool Found = false;
};

// Visits every top-level window and accepts those of pID that pass the options and match the
// class and text (each only when given). Stops at the first unless a list is filled.
bool EnumProcessWindows(Twpdata &Data);

// A top-level window by class and text (case ignored). Flag 1: an empty name matches only an
// empty text (otherwise any); flag 2: only a visible window.
HWND FindWindowByNames(QStringView ClassName, QStringView Caption, int Flags);
// Depth-first among the children of Parent (the top-level windows for 0), after After; Skip is
// passed over; flag 1 searches no deeper than Parent's own children.
HWND FindChildWindow(QStringView ClassPattern, TTextSearchType ClassMode,
                     QStringView CaptionPattern, TTextSearchType CaptionMode, int Flags,
                     HWND Parent, HWND After, HWND Skip);
// The first accepted window of the first other process whose name matches.
HWND FindProcessWindow(QStringView ExeName, int MatchMode, TEnumWinOptions Options,
                       QStringView ClassName = {});
// All accepted windows of that process (Wnds cleared first).
bool FindProcessWindows(QStringView ExeName, THWndList &Wnds, QStringView ClassName, int MatchMode,
                        TEnumWinOptions Options);
// The accepted windows of every other matching process, appended.
bool FindAllProcessWindows(QStringView ExeName, THWndList &Wnds, QStringView ClassName,
                           int MatchMode, TEnumWinOptions Options);

// The window's class (at most 260 characters).
void WindowClassName(HWND Wnd, QString &Name);
// The window's text (at most 260 characters); the display answers at once, so Timeout is kept
// only for the interface.
void WindowTextTimeout(HWND Wnd, int Timeout, QString &Text);
// Sets the text unless fOnlyIfEmpty and it has one, or fOnlyIfDifferent and it already reads
// Text (case ignored with fIgnoreCase); True when it reads back as Text.
bool SetWindowTextChecked(HWND Wnd, QStringView Text, bool fOnlyIfDifferent, bool fIgnoreCase,
                          bool fOnlyIfEmpty);
// Maps, raises and activates it (fZOrderKick: "above" and back); True when it has the focus.
bool BringWindowToFront(HWND Wnd, bool fZOrderKick);
// Moves by (dX, dY) and resizes by (dWidth, dHeight) from its rectangle (in Parent's
// coordinates) with fRelative, else from zero; zero pairs are left unchanged.
bool MoveWindowBy(HWND Wnd, HWND Parent, bool fRelative, int dX, int dY, int dWidth, int dHeight);
// Keystrokes to the window: "%" Alt, "+" Shift, "^" Ctrl for the next key; "{name}" for tab,
// enter, down, up, right, left, home, capslock, esc, f1 .. f16; other characters as they are.
// fSend waits until the display has taken each event. False for a modifier at the end or an
// unclosed "{".
bool SendKeysToWindow(HWND Wnd, QStringView Keys, bool fSend);
// With fSendClose asks the window to close, else asks its program to end; waits up to Timeout
// ms while that program runs or its window stays; a window still there has its program ended.
// Answers whether the window still existed. This program itself is never ended.
bool CloseWindowAndWait(HWND Wnd, int Timeout, bool fSendClose);

using TDisabledWindows = QList<QPointer<QWidget>>;
// Disables this program's visible top-level windows once, keeping the list.
void LockTaskWindows();
// Re-enables them and forgets the list.
void UnlockTaskWindows();
// Re-enables each window of the list, drops the input events still queued for it, and empties
// the list.
void EnableWindowsAndFlush(TDisabledWindows &List);
