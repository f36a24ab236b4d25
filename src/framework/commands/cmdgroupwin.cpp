/*
 * Answers the commands of the WIN group, which find windows by names or by owning program and then
 * show, close, move, message or type into them through the X11 layer. A handler finds its window
 * or list of windows first, narrows a list by window text where the command allows it, and turns
 * the delivery into CmdResult. The application command is different: it walks the running
 * processes and talks to their log-control sockets. QZCmdWinGroup therefore checks for a display
 * before it runs a known command, except that one.
 */
#include "cmdgroupwin.h"

#include "framework/base/errorcodes.h"
#include "framework/base/otherwindows.h"
#include "framework/base/processes.h"
#include "framework/commands/cmdgrouptable_p.h"
#include "framework/commands/qzcommand.h"
#include "framework/text/matchoptions.h"
#include "framework/text/pieces.h"
#include "platform/logcontrol.h"
#include "platform/processes.h"
#include "platform/x11windows.h"

using namespace Qt::StringLiterals;

namespace {

using detail::CmdGroupEntry;

// Given to CloseWindowAndWait by the KILL command.
constexpr int kWinKillWaitMs = 5000;
// Applies to each socket separately, so an application command with several peers can take a
// multiple of it.
constexpr int kWinSocketWaitMs = 2000;
// The message that closes a window on the original platform (WM_CLOSE).
constexpr uint32_t kWinCloseMessage = 16;
// APPCMD matches program names by mask or contained text unless told otherwise.
constexpr int kWinAppCmdMatchMode = 4;

// ---- Parameters

bool winItem(TQZCommand *c, QStringView item, int par)
{
    return c->CheckOptionPar(item, par);
}

// Words are compared exactly; an empty or unknown one, such as "max" in lower case, gives Normal.
X11ShowMode winShowMode(const QString &word)
{
    if (word == u"MAX")
        return X11ShowMode::Maximized;
    if (word == u"MIN" || word == u"MINNOA")
        return X11ShowMode::Minimized;
    if (word == u"NOA")
        return X11ShowMode::NoActivate;
    return X11ShowMode::Normal;
}

// "VIS" and "SUB" of a process-window search.
TEnumWinOptions winSearchOptions(TQZCommand *c, int par)
{
    // The two options are independent bits; with neither word the search runs with no option set.
    TEnumWinOptions options = 0;
    if (winItem(c, u"VIS", par))
        options |= EnumWinOpt(ewoSearchOnlyVisible);
    if (winItem(c, u"SUB", par))
        options |= EnumWinOpt(ewoSearchSubWindows);
    return options;
}

// By class (par) and caption (par + 1), or by patterns when one of the two mode parameters
// is given.
HWND winFindByNames(TQZCommand *c, int classModePar = 0)
{
    // 0 switches the pattern search off. Otherwise this is the number of the class mode, and the
    // caption mode is the parameter after it: 3 and 4 for CLOSE, 6 and 7 for the message commands,
    // 5 and 6 for SENDKEYSWIN.
    if (classModePar > 0) {
        const QString classMode = c->GetPar(classModePar);
        const QString captionMode = c->GetPar(classModePar + 1);
        // One mode is enough to choose the pattern search; the other is then converted from its
        // empty text. With both empty the plain search by names is used.
        if (!classMode.isEmpty() || !captionMode.isEmpty())
            return FindChildWindow(c->GetPar(1), TextSearchTypeFromOptions(classMode), c->GetPar(2),
                                   TextSearchTypeFromOptions(captionMode), 0, 0, 0, 0);
    }
    return FindWindowByNames(c->GetPar(1), c->GetPar(2), 0);
}

// The windows whose text is the filter (any case); all without one.
void winFilterByText(THWndList &windows, const QString &filter)
{
    if (filter.isEmpty())
        return;
    // The list is changed in place. The whole text must match, not a part of it, and a window that
    // yields no text is removed, as the filter is not empty here.
    windows.removeIf([&](HWND w) {
        QString text;
        WindowTextTimeout(w, 0, text);
        return text.compare(filter, Qt::CaseInsensitive) != 0;
    });
}

// A message of the original platform: a close is the close request, others client messages.
bool winDeliverMessage(HWND w, uint32_t message, int64_t wParam, int64_t lParam, bool send)
{
    // A close request carries no parameters, so wParam, lParam and send are not used for it.
    if (message == kWinCloseMessage)
        return x11RequestClose(w);
    return x11SendWindowMessage(w, message, wParam, lParam, send);
}

// Posted: True when posted; sent: the window's answer, which no window gives here (0).
QVariant winMessageResult(bool delivered, bool send)
{
    // The results differ in type: a delivered send gives the number 0, a failed send gives False,
    // and a post gives True or False.
    if (send && delivered)
        return 0;
    return delivered;
}

// ---- Commands on one window

void winShow(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = false;
    if (const HWND w = winFindByNames(c))
        (void)x11ShowWindow(w, winShowMode(c->GetPar(3)));
}

void winClose(TQZCommand *c, QVariant &CmdResult)
{
    const HWND w = winFindByNames(c, 3);
    // The window is tested first, so no request is made for a missing one. True tells of the
    // request, not that the window has gone; winKill is the command that checks this.
    CmdResult = w != 0 && x11RequestClose(w);
}

void winCloseExe(TQZCommand *c, QVariant &CmdResult)
{
    const HWND w = FindProcessWindow(c->GetPar(1), c->GetParIntDef(3, 0), winSearchOptions(c, 2));
    CmdResult = w != 0 && x11RequestClose(w);
}

// Works on one window, found by names or by the patterns in 6 and 7. The result is set to False
// first and stays so when no window is found.
void winMessage(TQZCommand *c, QVariant &CmdResult, bool send)
{
    CmdResult = false;
    const HWND w = winFindByNames(c, 6);
    if (!w)
        return;
    const bool delivered = winDeliverMessage(w, uint32_t(c->GetParIntDef(3, 0)),
                                             c->GetParIntDef(4, 0), c->GetParIntDef(5, 0), send);
    CmdResult = winMessageResult(delivered, send);
}

void winSendMessage(TQZCommand *c, QVariant &CmdResult)
{
    winMessage(c, CmdResult, true);
}

void winPostMessage(TQZCommand *c, QVariant &CmdResult)
{
    winMessage(c, CmdResult, false);
}

// Messages every window of the program that passes the text filter, or just one with "FIRST".
// CmdResult holds the answer for the last window reached, and is left alone when the list is
// empty.
void winMessageExe(TQZCommand *c, QVariant &CmdResult, bool send)
{
    THWndList windows;
    (void)FindAllProcessWindows(c->GetPar(1), windows, {}, c->GetParIntDef(7, 0),
                                winSearchOptions(c, 5));
    // The filter runs before "FIRST" is applied, so the first window is the first one with the
    // wanted text.
    winFilterByText(windows, c->GetPar(6));
    const uint32_t message = uint32_t(c->GetParIntDef(2, 0));
    const int64_t wParam = c->GetParIntDef(3, 0);
    const int64_t lParam = c->GetParIntDef(4, 0);
    const bool first = winItem(c, u"FIRST", 5);
    // as_const keeps the loop from detaching the shared Qt list, which would copy it.
    for (HWND w : std::as_const(windows)) {
        CmdResult = winMessageResult(winDeliverMessage(w, message, wParam, lParam, send), send);
        if (first)
            break;
    }
}

void winSendMessageExe(TQZCommand *c, QVariant &CmdResult)
{
    winMessageExe(c, CmdResult, true);
}

void winPostMessageExe(TQZCommand *c, QVariant &CmdResult)
{
    winMessageExe(c, CmdResult, false);
}

void winKill(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = false;
    const HWND w = winFindByNames(c);
    if (!w)
        return;
    (void)CloseWindowAndWait(w, kWinKillWaitMs, true);
    // The answer comes from looking for the window again, not from the return value of the wait,
    // so it is True only if the window no longer exists.
    CmdResult = !x11WindowExists(w);
}

// The first word found wins, so "TOPMOST" beats "BOTTOM" when both are given. With none of the
// three the window is raised.
X11Layer winLayer(TQZCommand *c)
{
    if (winItem(c, u"TOPMOST", 3))
        return X11Layer::KeepAbove;
    if (winItem(c, u"NOTOPMOST", 3))
        return X11Layer::NoKeepAbove;
    if (winItem(c, u"BOTTOM", 3))
        return X11Layer::Lower;
    return X11Layer::Raise;
}

// Works in three steps, visibility, then place and size, then stacking order. A step that fails
// stops the later ones and makes the result False, but what was done before it stays.
void winShowPos(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = false;
    const HWND w = winFindByNames(c);
    if (!w)
        return;
    const QString rect = c->GetPar(4);
    // Pieces are counted from 1: "10, 20, 300, 200" gives position 10, 20 and size 300, 200. A
    // missing or non-numeric piece becomes 0, so "NOMOVE" or "NOSIZE" is needed to leave that part
    // of the window as it is.
    auto number = [&](int i) { return PieceGet(rect, u",", i).trimmed().toInt(); };
    const bool move = !winItem(c, u"NOMOVE", 3);
    const bool size = !winItem(c, u"NOSIZE", 3);
    bool ok = true;
    // "HIDE" wins over "SHOW"; with neither word the visibility is not touched. "NOACTIVATE" is
    // read only together with "SHOW".
    if (winItem(c, u"HIDE", 3))
        ok = x11ShowWindow(w, X11ShowMode::Hidden);
    else if (winItem(c, u"SHOW", 3))
        ok = x11ShowWindow(w, winItem(c, u"NOACTIVATE", 3) ? X11ShowMode::NoActivate
                                                           : X11ShowMode::Normal);
    // One call does both changes, and the flags tell it which pair of numbers counts.
    if (ok && (move || size))
        ok = x11MoveResizeWindow(w, move, number(1), number(2), size, number(3), number(4));
    if (ok && !winItem(c, u"NOZORDER", 3))
        ok = x11SetWindowLayer(w, winLayer(c));
    CmdResult = ok;
}

void winSendKeysExe(TQZCommand *c, QVariant &CmdResult)
{
    const QString program = c->GetPar(1);
    const QString keys = c->GetPar(2);
    const bool send = c->GetParBoolDef(3, false);
    const int mode = c->GetParIntDef(5, 0);
    // The defaults are the reverse of winSearchOptions: subwindows are searched unless "NOSUB" is
    // given, and only ready windows are taken unless "ALL" is.
    TEnumWinOptions options = 0;
    if (winItem(c, u"VIS", 4))
        options |= EnumWinOpt(ewoSearchOnlyVisible);
    if (!winItem(c, u"NOSUB", 4))
        options |= EnumWinOpt(ewoSearchSubWindows);
    if (!winItem(c, u"ALL", 4))
        options |= EnumWinOpt(ewoSearchReady);
    THWndList windows;
    // Unlike in winMessageExe, "FIRST" picks the window before the text filter runs. If that one
    // window has another text, the list ends up empty and no keys are sent.
    if (winItem(c, u"FIRST", 4)) {
        if (const HWND w = FindProcessWindow(program, mode, options))
            windows.append(w);
    } else {
        (void)FindProcessWindows(program, windows, {}, mode, options);
    }
    winFilterByText(windows, c->GetPar(6));
    // With several windows the result is that of the last one; with none CmdResult is left as it
    // was.
    for (HWND w : std::as_const(windows))
        CmdResult = SendKeysToWindow(w, keys, send);
}

void winSendKeysWin(TQZCommand *c, QVariant &CmdResult)
{
    const HWND w = winFindByNames(c, 5);
    CmdResult = w != 0 && SendKeysToWindow(w, c->GetPar(3), winItem(c, u"1", 4));
}

void winActivateWindowExe(TQZCommand *c, QVariant &CmdResult)
{
    // "VIS", "SUB" and "TOP" are all read from parameter 2; the first two steer the search, the
    // last goes to BringWindowToFront.
    const HWND w = FindProcessWindow(c->GetPar(1), c->GetParIntDef(3, 0), winSearchOptions(c, 2));
    CmdResult = w != 0 && BringWindowToFront(w, winItem(c, u"TOP", 2));
}

// ---- The application command

void winAppCmd(TQZCommand *c, QVariant &CmdResult)
{
    const QString program = c->GetPar(1);
    const int mode = c->GetParIntDef(5, kWinAppCmdMatchMode);
    const int wParam = c->GetParIntDef(2, 0);
    const int lParam = c->GetParIntDef(3, 0);
    const bool post = winItem(c, u"POST", 4);
    const bool first = winItem(c, u"FIRST", 4);
    // The program may match its own name pattern, so its process is left out by id and does not
    // message itself.
    const int64_t self = currentProcessId();
    for (const ProcessEntry &entry : processSnapshot()) {
        if (entry.pid == self || !processMatches(entry, program, mode))
            continue;
        // The system-event objects of other framework programs take the message on their
        // log-control sockets.
        for (const QString &socket : logControlSockets(entry.pid)) {
            CmdResult =
                winMessageResult(sendLogControl(socket, wParam, lParam, kWinSocketWaitMs), !post);
            // Returning leaves both loops at once; a break would only go on to the next process.
            // "FIRST" means the first socket tried, whether or not the delivery worked.
            if (first)
                return;
        }
    }
}

// Used twice for each command: QZCmdWinGroup looks a name up to decide on the display check, and
// runCmdGroupTable looks it up again to run it.
constexpr CmdGroupEntry kWinTable[] = {
    {u"SHOW", winShow},
    {u"CLOSE", winClose},
    {u"CLOSEEXE", winCloseExe},
    {u"SENDMESSAGE", winSendMessage},
    {u"POSTMESSAGE", winPostMessage},
    {u"SENDMESSAGEEXE", winSendMessageExe},
    {u"POSTMESSAGEEXE", winPostMessageExe},
    {u"KILL", winKill},
    {u"SHOWPOS", winShowPos},
    {u"SENDKEYSEXE", winSendKeysExe},
    {u"SENDKEYSWIN", winSendKeysWin},
    {u"ACTIVATEWINDOWEXE", winActivateWindowExe},
    {u"APPCMD", winAppCmd},
};

// The application command reaches its peers through sockets, not windows.
bool winNeedsDisplay(const QString &name)
{
    return name.compare(u"APPCMD"_s, Qt::CaseInsensitive) != 0;
}

} // namespace

void QZCmdWinGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled)
{
    const QString name = QZCommand->CmdPars()->CmdCmd();
    // Known names are told apart first so that an unknown one still reaches runCmdGroupTable and
    // is marked unhandled, instead of failing for want of a display.
    const bool known =
        std::any_of(std::begin(kWinTable), std::end(kWinTable), [&](const CmdGroupEntry &e) {
            return name.compare(e.name, Qt::CaseInsensitive) == 0;
        });
    // The display is asked for last, so neither an unknown name nor APPCMD touches it.
    if (known && winNeedsDisplay(name) && !x11DisplayAvailable()) {
        // CmdHandled is not cleared: the command exists but cannot run here. The error detail is
        // the full name, "WIN_CLOSE" for CLOSE.
        CmdResult = false;
        detail::addCmdError(QZCommand, cErrCodeNotSupported, u"WIN_"_s + name);
        return;
    }
    detail::runCmdGroupTable(kWinTable, QZCommand, CmdResult, CmdHandled);
}

// The object reference and the abort flag are not passed on, as the group function takes neither.
void InstallWinCmdGroup()
{
    SetQZCmdGroupHandler(u"WIN", [](TQZCommand *c, ObjectRef, QVariant &res, bool &handled,
                                    bool &) { QZCmdWinGroup(c, res, handled); });
}
