/*
 * Finds, reads and drives windows through the x11 helpers, and switches this program's own
 * top-level widgets off and on. Process searches run in two stages: matchingProcesses turns a name
 * into process ids, then EnumProcessWindows walks the top-level windows for one id and lets
 * accepts judge each. The searches by class and caption skip the process stage and compare names
 * directly. Keystrokes go through KeySender, which carries the modifiers held so far from one
 * event to the next. LockTaskWindows and UnlockTaskWindows work as a pair over the shared list
 * gTaskWindows.
 */
#include "framework/base/otherwindows.h"

#include "framework/base/appwait.h"
#include "framework/base/processes.h"
#include "platform/x11windows.h"

#include <QApplication>
#include <QEvent>

namespace {

constexpr qsizetype maxNameLength = 260;

// Tests run from the process id to the texts, and the first failure ends them, so the window text
// is read only for a window that has passed everything else.
bool accepts(const Twpdata &Data, HWND window)
{
    if (x11WindowPid(window) != Data.pID)
        return false;
    // A window that is transient for another, such as a dialog of a main window, counts as a
    // sub-window and needs ewoSearchSubWindows.
    const TEnumWinOptions o = Data.EnumWinOptions;
    if (!(o & EnumWinOpt(ewoSearchSubWindows)) && x11TransientFor(window) != 0)
        return false;
    // Either option asks for the same thing here: the window must be viewable.
    if ((o & (EnumWinOpt(ewoSearchOnlyVisible) | EnumWinOpt(ewoSearchReady))) &&
        !x11WindowViewable(window))
        return false;
    // Tooltip windows are refused before the caller's pattern is looked at, so even a search for
    // that very class does not return them.
    const QString cls = x11WindowClass(window);
    if (cls == u"tooltips_class32")
        return false;
    if (!Data.ClassName.isEmpty() && !TextSearchMatch(Data.ClassName, cls, Data.ClassSearchType))
        return false;
    return Data.WindowText.isEmpty() ||
           TextSearchMatch(Data.WindowText, x11WindowText(window), Data.WindowTextSearchType);
}

// An empty pattern matches any text unless bit 1 of Flags is set; then it goes on to the
// comparison, which only an empty text passes.
bool nameMatches(QStringView pattern, const QString &text, int Flags)
{
    if (pattern.isEmpty() && !(Flags & 1))
        return true;
    return pattern.compare(text, Qt::CaseInsensitive) == 0;
}

bool childMatches(HWND window, QStringView ClassPattern, TTextSearchType ClassMode,
                  QStringView CaptionPattern, TTextSearchType CaptionMode)
{
    if (!ClassPattern.isEmpty() &&
        !TextSearchMatch(ClassPattern, x11WindowClass(window), ClassMode))
        return false;
    return CaptionPattern.isEmpty() ||
           TextSearchMatch(CaptionPattern, x11WindowText(window), CaptionMode);
}

// A pre-order walk: a window is tested before its children, and its whole subtree is finished
// before its next sibling. The first match ends the walk through all levels.
HWND searchChildren(const QList<WindowId> &children, QStringView ClassPattern,
                    TTextSearchType ClassMode, QStringView CaptionPattern,
                    TTextSearchType CaptionMode, int Flags, HWND Skip, int depth)
{
    for (WindowId child : children) {
        // Passing over Skip leaves out its descendants too, since the recursion below is not
        // reached for it.
        if (child == Skip)
            continue;
        if (childMatches(child, ClassPattern, ClassMode, CaptionPattern, CaptionMode))
            return child;
        // Bit 1 keeps the search to the list it was given. The depth limit bounds the recursion:
        // the first list has depth 0, and windows at depth 65 are still tested but not entered.
        if ((Flags & 1) || depth > 64)
            continue;
        if (HWND found = searchChildren(x11ChildWindows(child), ClassPattern, ClassMode,
                                        CaptionPattern, CaptionMode, Flags, Skip, depth + 1))
            return found;
    }
    return 0;
}

// Each other process whose name matches, in id order; only the first unless all.
QList<int64_t> matchingProcesses(QStringView ExeName, int MatchMode, bool all)
{
    QList<int64_t> pids;
    const int64_t own = currentProcessId();
    for (const ProcessEntry &entry : processSnapshot()) {
        if (entry.pid == own || !processMatches(entry, ExeName, MatchMode))
            continue;
        pids.append(entry.pid);
        if (!all)
            break;
    }
    return pids;
}

// Appends to Wnds without clearing it; a caller that wants a fresh list clears it first, as
// FindProcessWindows does.
bool collectWindows(QStringView ExeName, THWndList &Wnds, QStringView ClassName, int MatchMode,
                    TEnumWinOptions Options, bool allProcesses)
{
    bool found = false;
    for (int64_t pid : matchingProcesses(ExeName, MatchMode, allProcesses)) {
        Twpdata data;
        data.pID = pid;
        data.ClassName = ClassName.toString();
        data.PHWndList = &Wnds;
        data.EnumWinOptions = Options;
        // The call stands left of the ||, because on the right a first success would short-circuit
        // it and the remaining processes would not be enumerated.
        found = EnumProcessWindows(data) || found;
    }
    return found;
}

// Key events with a modifier state; Alt, Shift and Ctrl as their own keys too.
struct KeySender
{
    // Sync is handed to x11SendKeyEvent with each event. The bits of held are 8 for Alt, 1 for
    // Shift and 4 for Ctrl.
    HWND window;
    bool sync;
    unsigned held = 0;

    static unsigned long modifierSym(unsigned mask)
    {
        return mask == 8 ? 0xffe9ul : mask == 1 ? 0xffe1ul : 0xffe3ul;
    }
    // The event carries the state from before the press, as X key events do, so the mask joins
    // held only afterwards.
    void press(unsigned mask)
    {
        x11SendKeyEvent(window, modifierSym(mask), held, true, sync);
        held |= mask;
    }
    // Extra goes into the state of this one key without a modifier key event of its own and
    // without staying in held. A zero sym sends nothing.
    void key(unsigned long sym, unsigned extra)
    {
        if (!sym)
            return;
        x11SendKeyEvent(window, sym, held | extra, true, sync);
        x11SendKeyEvent(window, sym, held | extra, false, sync);
    }
    // The mask leaves held first but is put back into the event's state, because a release is
    // reported with the modifier still down. With Alt and Shift held (9), Alt goes up with state
    // 9, then Shift with state 1.
    void releaseAll()
    {
        for (unsigned mask : {8u, 1u, 4u}) {
            if (!(held & mask))
                continue;
            held &= ~mask;
            x11SendKeyEvent(window, modifierSym(mask), held | mask, false, sync);
        }
    }
};

// Expects the name in lower case, as SendKeysToWindow passes it. 0 means the name is unknown.
int namedKey(const QString &name)
{
    struct Named
    {
        const char16_t *name;
        int vkey;
    };
    static constexpr Named names[] = {
        {u"tab", 9},   {u"enter", 13}, {u"down", 40},     {u"up", 38},  {u"right", 39},
        {u"left", 37}, {u"home", 36},  {u"capslock", 20}, {u"esc", 27},
    };
    for (const Named &n : names) {
        if (name == QStringView(n.name))
            return n.vkey;
    }
    // Function keys are numbered in a row from 112, so "f5" gives 116 and "f16" gives 127; "f0"
    // and "f17" fall through to 0.
    if (name.size() >= 2 && name.startsWith(u'f')) {
        bool ok = false;
        const int number = name.mid(1).toInt(&ok);
        if (ok && number >= 1 && number <= 16)
            return 111 + number;
    }
    return 0;
}

// The windows LockTaskWindows disabled. QPointer turns null when a widget is destroyed in the
// meantime, which the unlocking checks for.
TDisabledWindows gTaskWindows;

} // namespace

// Found and Wnd are reset on entry, so one Twpdata can serve several calls. Wnd keeps the first
// accepted window even when a list collects them all; the list is only appended to.
bool EnumProcessWindows(Twpdata &Data)
{
    Data.Found = false;
    Data.Wnd = 0;
    for (WindowId window : x11TopLevelWindows()) {
        if (!accepts(Data, window))
            continue;
        if (!Data.Found)
            Data.Wnd = window;
        Data.Found = true;
        if (!Data.PHWndList)
            break;
        Data.PHWndList->append(window);
    }
    return Data.Found;
}

HWND FindWindowByNames(QStringView ClassName, QStringView Caption, int Flags)
{
    for (WindowId window : x11TopLevelWindows()) {
        if (!nameMatches(ClassName, x11WindowClass(window), Flags) ||
            !nameMatches(Caption, x11WindowText(window), Flags))
            continue;
        // The first window with matching names decides: if it is not viewable the answer is 0, and
        // later windows are not tried.
        if ((Flags & 2) && !x11WindowViewable(window))
            return 0;
        return window;
    }
    return 0;
}

HWND FindChildWindow(QStringView ClassPattern, TTextSearchType ClassMode,
                     QStringView CaptionPattern, TTextSearchType CaptionMode, int Flags,
                     HWND Parent, HWND After, HWND Skip)
{
    QList<WindowId> children = Parent ? x11ChildWindows(Parent) : x11TopLevelWindows();
    // The search resumes behind After: with children A, B, C and After = A it covers B and C. An
    // After that is not among them leaves an empty list and so the answer 0.
    if (After) {
        const qsizetype at = children.indexOf(After);
        children = at < 0 ? QList<WindowId>() : children.mid(at + 1);
    }
    return searchChildren(children, ClassPattern, ClassMode, CaptionPattern, CaptionMode, Flags,
                          Skip, 0);
}

HWND FindProcessWindow(QStringView ExeName, int MatchMode, TEnumWinOptions Options,
                       QStringView ClassName)
{
    const QList<int64_t> pids = matchingProcesses(ExeName, MatchMode, false);
    if (pids.isEmpty())
        return 0;
    Twpdata data;
    data.pID = pids.first();
    data.ClassName = ClassName.toString();
    data.EnumWinOptions = Options;
    EnumProcessWindows(data);
    return data.Wnd;
}

bool FindProcessWindows(QStringView ExeName, THWndList &Wnds, QStringView ClassName, int MatchMode,
                        TEnumWinOptions Options)
{
    Wnds.clear();
    return collectWindows(ExeName, Wnds, ClassName, MatchMode, Options, false);
}

bool FindAllProcessWindows(QStringView ExeName, THWndList &Wnds, QStringView ClassName,
                           int MatchMode, TEnumWinOptions Options)
{
    return collectWindows(ExeName, Wnds, ClassName, MatchMode, Options, true);
}

void WindowClassName(HWND Wnd, QString &Name)
{
    Name = x11WindowClass(Wnd).left(maxNameLength);
}

void WindowTextTimeout(HWND Wnd, int Timeout, QString &Text)
{
    (void)Timeout;
    Text = x11WindowText(Wnd).left(maxNameLength);
}

// Leaving the text alone because of one of the two conditions counts as success. After a write the
// text is read back and compared with case, whatever fIgnoreCase says.
bool SetWindowTextChecked(HWND Wnd, QStringView Text, bool fOnlyIfDifferent, bool fIgnoreCase,
                          bool fOnlyIfEmpty)
{
    const QString current = x11WindowText(Wnd);
    if (fOnlyIfEmpty && !current.isEmpty())
        return true;
    const Qt::CaseSensitivity cs = fIgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (fOnlyIfDifferent && QStringView(current).compare(Text, cs) == 0)
        return true;
    if (!x11SetWindowText(Wnd, Text.toString()))
        return false;
    return x11WindowText(Wnd) == Text;
}

bool BringWindowToFront(HWND Wnd, bool fZOrderKick)
{
    return x11ActivateWindow(Wnd, fZOrderKick);
}

// Four zeros mean nothing to do and answer True before the window is asked for anything.
bool MoveWindowBy(HWND Wnd, HWND Parent, bool fRelative, int dX, int dY, int dWidth, int dHeight)
{
    if (dX == 0 && dY == 0 && dWidth == 0 && dHeight == 0)
        return true;
    WindowRect base;
    if (fRelative && !x11WindowRect(Wnd, Parent, base))
        return false;
    // For a relative call on a window from 100 to 300 across, dX = 10 and dWidth = -50 give left
    // 110 and width 150. A pair is flagged as a change when either of its numbers is not zero, so
    // the other one then counts as well.
    const bool move = dX != 0 || dY != 0;
    const bool size = dWidth != 0 || dHeight != 0;
    return x11MoveResizeWindow(Wnd, move, base.left + dX, base.top + dY, size,
                               base.right - base.left + dWidth, base.bottom - base.top + dHeight);
}

// Modifiers pile up until the next key and are released right after it. "^a" sends Ctrl down, a
// down and up with state 4, then Ctrl up.
bool SendKeysToWindow(HWND Wnd, QStringView Keys, bool fSend)
{
    KeySender sender{Wnd, fSend};
    qsizetype pos = 0;
    while (pos < Keys.size()) {
        const QChar c = Keys[pos];
        const unsigned modifier = c == u'%' ? 8u : c == u'+' ? 1u : c == u'^' ? 4u : 0u;
        if (modifier) {
            sender.press(modifier);
            if (++pos >= Keys.size())
                return false;
            continue;
        }
        if (c == u'{') {
            const qsizetype end = Keys.indexOf(u'}', pos + 1);
            if (end < 0)
                return false;
            // An unknown name sends no key, but it is still consumed and ends the modifiers held
            // for it.
            const int vkey = namedKey(Keys.mid(pos + 1, end - pos - 1).toString().toLower());
            if (vkey)
                sender.key(x11KeysymOfVirtualKey(vkey), 0);
            pos = end + 1;
        } else {
            const unsigned long sym = x11KeysymOfChar(c.unicode());
            sender.key(sym, x11KeysymShiftState(sym));
            ++pos;
        }
        sender.releaseAll();
    }
    return true;
}

bool CloseWindowAndWait(HWND Wnd, int Timeout, bool fSendClose)
{
    // The process id is read before anything is closed, since a window that is gone can no longer
    // name its process. Without an id, or for this program's own window, there is neither a wait
    // nor a kill.
    const int64_t pid = x11WindowPid(Wnd);
    const bool foreign = pid > 0 && pid != currentProcessId();
    if (fSendClose)
        x11RequestClose(Wnd);
    else if (foreign)
        terminateProcess(pid);
    const int64_t start = TickCount();
    // The X server drops an ended program's window in its own time: that is waited for too.
    while (foreign && (processAlive(pid) || x11WindowExists(Wnd)) &&
           TickCount() - start < Timeout && !IsAppTerminating())
        DelayWithMessages(100, 100);
    // Asked once after the wait, so the kill and the answer rest on the same observation.
    const bool exists = x11WindowExists(Wnd);
    if (exists && foreign)
        killProcess(pid);
    return exists;
}

void LockTaskWindows()
{
    // A list that is already filled means the lock is held. Widgets exist only under a
    // QApplication, so a console program has nothing to disable.
    if (!gTaskWindows.isEmpty() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // Windows already disabled stay off the list; otherwise unlocking would enable one that
        // was disabled for another reason.
        if (!window->isVisible() || !window->isEnabled())
            continue;
        window->setEnabled(false);
        gTaskWindows.append(window);
    }
}

void UnlockTaskWindows()
{
    for (const QPointer<QWidget> &window : std::as_const(gTaskWindows)) {
        if (window)
            window->setEnabled(true);
    }
    gTaskWindows.clear();
}

void EnableWindowsAndFlush(TDisabledWindows &List)
{
    static constexpr QEvent::Type inputEvents[] = {
        QEvent::MouseButtonPress,
        QEvent::MouseButtonRelease,
        QEvent::MouseButtonDblClick,
        QEvent::MouseMove,
        QEvent::Wheel,
        QEvent::KeyPress,
        QEvent::KeyRelease,
    };
    for (const QPointer<QWidget> &window : std::as_const(List)) {
        if (!window)
            continue;
        window->setEnabled(true);
        // Input posted while the window was disabled would otherwise be delivered now that it is
        // enabled.
        for (QEvent::Type type : inputEvents)
            QCoreApplication::removePostedEvents(window, type);
    }
    List.clear();
}
