/*
 * Translates virtual key codes into X key symbols and display names, and queries and drives X11
 * windows and the keyboard through a libX11 loaded at run time. The key translation needs no
 * display. The window and keyboard functions go through withDisplay, or withWindow on top of it,
 * which takes one mutex, gets the single connection from xlib() and answers a fallback value when
 * there is none. Requests aimed at the window manager are sent as client messages to the root
 * window, so it carries them out in its own time. Where Xlib's headers are missing at build time,
 * a set of constant answers takes the place of the display part.
 */
#include "platform/x11windows.h"

#include <QList>

#include <algorithm>
#include <dlfcn.h>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <unistd.h>

#if __has_include(<X11/Xlib.h>)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// The headers supply types, constants and macros only; the functions are looked up by name in
// xlib(), so a program built with them still starts on a machine without libX11.
#define TESSMAR_HAVE_XLIB_TYPES 1
#endif

namespace {

// A row of keyTable. Digits, letters, keypad digits and function keys have no row, because
// keySymsOf and virtualKeyDisplayName compute them before they look here.
struct KeyInfo
{
    // A modifier has separate rows for its general and its sided codes: 16 stands for either
    // Shift, 160 for the left one and 161 for the right one.
    int vkey;
    // The symbol x11KeysymOfVirtualKey answers, as it comes first in the list from keySymsOf.
    unsigned long keysym;
    // Enter, Num 5 and Num Del use it as well, for the second key that counts as the same virtual
    // key: x11KeyDown(13) is true for 0xff0d or 0xff8d.
    unsigned long keysym2; // the right-hand twin of a modifier, or 0
    const char *name;
};

// Virtual keys with their X key symbols and the names the keyboard layer shows.
constexpr KeyInfo keyTable[] = {
    {8, 0xff08, 0, "Backspace"},
    {9, 0xff09, 0, "Tab"},
    {12, 0xff0b, 0xff9d, "Num 5"},
    {13, 0xff0d, 0xff8d, "Enter"},
    {16, 0xffe1, 0xffe2, "Shift"},
    {17, 0xffe3, 0xffe4, "Ctrl"},
    {18, 0xffe9, 0xffea, "Alt"},
    {19, 0xff13, 0, "Pause"},
    {20, 0xffe5, 0, "Caps Lock"},
    {27, 0xff1b, 0, "Esc"},
    {32, 0x20, 0, "Space"},
    {33, 0xff55, 0, "Page Up"},
    {34, 0xff56, 0, "Page Down"},
    {35, 0xff57, 0, "End"},
    {36, 0xff50, 0, "Home"},
    {37, 0xff51, 0, "Left"},
    {38, 0xff52, 0, "Up"},
    {39, 0xff53, 0, "Right"},
    {40, 0xff54, 0, "Down"},
    {44, 0xff61, 0, "Prnt Scrn"},
    {45, 0xff63, 0, "Insert"},
    {46, 0xffff, 0, "Delete"},
    {91, 0xffeb, 0, "Left Windows"},
    {92, 0xffec, 0, "Right Windows"},
    {93, 0xff67, 0, "Application"},
    {106, 0xffaa, 0, "Num *"},
    {107, 0xffab, 0, "Num +"},
    {109, 0xffad, 0, "Num -"},
    {110, 0xffae, 0xff9f, "Num Del"},
    {111, 0xffaf, 0, "Num /"},
    {144, 0xff7f, 0, "Num Lock"},
    {145, 0xff14, 0, "Scroll Lock"},
    {160, 0xffe1, 0, "Shift"},
    {161, 0xffe2, 0, "Right Shift"},
    {162, 0xffe3, 0, "Ctrl"},
    {163, 0xffe4, 0, "Right Ctrl"},
    {164, 0xffe9, 0, "Alt"},
    {165, 0xffea, 0, "Right Alt"},
    {186, 0x3b, 0, ";"},
    {187, 0x3d, 0, "="},
    {188, 0x2c, 0, ","},
    {189, 0x2d, 0, "-"},
    {190, 0x2e, 0, "."},
    {191, 0x2f, 0, "/"},
    {192, 0x60, 0, "`"},
    {219, 0x5b, 0, "["},
    {220, 0x5c, 0, "\\"},
    {221, 0x5d, 0, "]"},
    {222, 0x27, 0, "'"},
};

// Linear search; the answer points into the constant table, so it stays valid and is not to be
// freed. Null when no row has the code.
const KeyInfo *findKey(int vkey)
{
    for (const KeyInfo &key : keyTable) {
        if (key.vkey == vkey)
            return &key;
    }
    return nullptr;
}

// The key symbols of a virtual key (digits, letters, keypad and function keys by rule).
QList<unsigned long> keySymsOf(int vkey)
{
    if (vkey >= '0' && vkey <= '9')
        return {static_cast<unsigned long>(vkey)};
    // Letters give the lower-case symbol, the one a key carries without Shift: 65 ('A') becomes
    // 0x61.
    if (vkey >= 'A' && vkey <= 'Z')
        return {static_cast<unsigned long>(vkey - 'A' + 'a')};
    // The keypad digits are consecutive in both numberings: 96 gives 0xffb0 and 105 gives 0xffb9,
    // the range x11TypeKeysym tests for Num Lock.
    if (vkey >= 96 && vkey <= 105)
        return {0xffb0ul + unsigned(vkey - 96)};
    // F1 to F24 are consecutive too: 112 gives 0xffbe and 135 gives 0xffbe + 23 = 0xffd5.
    if (vkey >= 112 && vkey <= 135)
        return {0xffbeul + unsigned(vkey - 112)};
    if (const KeyInfo *key = findKey(vkey)) {
        if (key->keysym2)
            return {key->keysym, key->keysym2};
        return {key->keysym};
    }
    // An empty list marks an unknown code: x11KeysymOfVirtualKey turns it into 0 and x11KeyDown
    // into "not pressed".
    return {};
}

} // namespace

// Picks the first symbol where a key has two, so 17 (Ctrl) gives the left one, 0xffe3. The answer
// is 0 for a code without a symbol.
unsigned long x11KeysymOfVirtualKey(int vkey)
{
    return keySymsOf(vkey).value(0);
}

// X key symbols equal the character code in Latin-1; other Unicode characters are the code point
// plus 0x01000000. So U+00E9 stays 0xe9 and U+20AC becomes 0x010020ac.
unsigned long x11KeysymOfChar(char16_t c)
{
    if (c < 0x100)
        return c;
    return 0x01000000ul + c;
}

// Follows the same ranges as keySymsOf, so a range changed in one has to be changed in the other.
// An unknown code gives an empty string.
QString virtualKeyDisplayName(int vkey)
{
    if ((vkey >= '0' && vkey <= '9') || (vkey >= 'A' && vkey <= 'Z'))
        return QString(QChar(vkey));
    if (vkey >= 96 && vkey <= 105)
        return QStringLiteral("Num ") + QChar(u'0' + (vkey - 96));
    // 111 is one below the code of F1, so 112 shows as F1 and 135 as F24.
    if (vkey >= 112 && vkey <= 135)
        return QStringLiteral("F") + QString::number(vkey - 111);
    if (const KeyInfo *key = findKey(vkey))
        return QString::fromLatin1(key->name);
    return {};
}

#ifdef TESSMAR_HAVE_XLIB_TYPES

namespace {

// libX11, loaded on first use; every entry stays null when there is no display.
struct XLib
{
    // The one connection of the process, kept open once made. withDisplay tests this pointer
    // alone, so it may be set only when the function pointers below are all resolved.
    Display *display = nullptr;
    int (*queryKeymap)(Display *, char *) = nullptr;
    KeyCode (*keysymToKeycode)(Display *, KeySym) = nullptr;
    int (*getInputFocus)(Display *, Window *, int *) = nullptr;
    Status (*queryTree)(Display *, Window, Window *, Window *, Window **, unsigned int *) = nullptr;
    // Xlib allocates the lists and property data it hands out; they go back through this function,
    // not through the C library's free.
    int (*free)(void *) = nullptr;
    Status (*getWindowAttributes)(Display *, Window, XWindowAttributes *) = nullptr;
    Atom (*internAtom)(Display *, const char *, Bool) = nullptr;
    int (*getWindowProperty)(Display *, Window, Atom, long, long, Bool, Atom, Atom *, int *,
                             unsigned long *, unsigned long *, unsigned char **) = nullptr;
    int (*changeProperty)(Display *, Window, Atom, Atom, int, int, const unsigned char *,
                          int) = nullptr;
    Status (*sendEvent)(Display *, Window, Bool, long, XEvent *) = nullptr;
    int (*flush)(Display *) = nullptr;
    int (*sync)(Display *, Bool) = nullptr;
    int (*moveResize)(Display *, Window, int, int, unsigned, unsigned) = nullptr;
    int (*move)(Display *, Window, int, int) = nullptr;
    int (*resize)(Display *, Window, unsigned, unsigned) = nullptr;
    Bool (*translate)(Display *, Window, Window, int, int, int *, int *, Window *) = nullptr;
    int (*mapRaised)(Display *, Window) = nullptr;
    int (*setInputFocus)(Display *, Window, int, Time) = nullptr;
    KeySym (*keycodeToKeysym)(Display *, KeyCode, int) = nullptr;
    int (*mapWindow)(Display *, Window) = nullptr;
    int (*unmapWindow)(Display *, Window) = nullptr;
    int (*raiseWindow)(Display *, Window) = nullptr;
    int (*lowerWindow)(Display *, Window) = nullptr;
    Bool (*queryPointer)(Display *, Window, Window *, Window *, int *, int *, int *, int *,
                         unsigned int *) = nullptr;
};

// Serialises the use of the connection and of the XLib entries. It is not recursive: a function
// run by withDisplay or withWindow must not call one of the x11 functions that lock again, or the
// thread blocks on itself. Functions that combine several of them do so between locks.
std::mutex xMutex;

// Replaces Xlib's default handler, which ends the process on a protocol error. Another program can
// destroy a window at any moment, so a request for a window that is gone has to be survivable;
// failure then shows in the return value of the calls that wait for a reply.
int ignoreXErrors(Display *, XErrorEvent *)
{
    return 0;
}

// Takes the function type from the target, so the pointer's declaration alone decides how the
// symbol is called; it must match Xlib's signature exactly, as dlsym cannot check it.
template <class F> bool resolve(void *library, const char *name, F &target)
{
    target = reinterpret_cast<F>(dlsym(library, name));
    return target != nullptr;
}

// The static's initialiser runs once, on the first call, and its outcome holds for the rest of the
// run. A failed start is not tried again, even if DISPLAY is set later.
XLib &xlib()
{
    static XLib lib = [] {
        XLib x;
        // Without DISPLAY there is nothing to connect to, so the library is not even loaded.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return x;
        void *library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return x;
        Display *(*openDisplay)(const char *) = nullptr;
        XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;
        // The chain stops at the first name that is missing, and then no display is opened. A
        // partly filled XLib is thus never used.
        const bool ok = resolve(library, "XOpenDisplay", openDisplay) &&
                        resolve(library, "XQueryKeymap", x.queryKeymap) &&
                        resolve(library, "XKeysymToKeycode", x.keysymToKeycode) &&
                        resolve(library, "XGetInputFocus", x.getInputFocus) &&
                        resolve(library, "XQueryTree", x.queryTree) &&
                        resolve(library, "XFree", x.free) &&
                        resolve(library, "XGetWindowAttributes", x.getWindowAttributes) &&
                        resolve(library, "XInternAtom", x.internAtom) &&
                        resolve(library, "XGetWindowProperty", x.getWindowProperty) &&
                        resolve(library, "XChangeProperty", x.changeProperty) &&
                        resolve(library, "XSendEvent", x.sendEvent) &&
                        resolve(library, "XFlush", x.flush) && resolve(library, "XSync", x.sync) &&
                        resolve(library, "XMoveResizeWindow", x.moveResize) &&
                        resolve(library, "XMoveWindow", x.move) &&
                        resolve(library, "XResizeWindow", x.resize) &&
                        resolve(library, "XTranslateCoordinates", x.translate) &&
                        resolve(library, "XMapRaised", x.mapRaised) &&
                        resolve(library, "XSetInputFocus", x.setInputFocus) &&
                        resolve(library, "XKeycodeToKeysym", x.keycodeToKeysym) &&
                        resolve(library, "XMapWindow", x.mapWindow) &&
                        resolve(library, "XUnmapWindow", x.unmapWindow) &&
                        resolve(library, "XRaiseWindow", x.raiseWindow) &&
                        resolve(library, "XLowerWindow", x.lowerWindow) &&
                        resolve(library, "XQueryPointer", x.queryPointer) &&
                        resolve(library, "XSetErrorHandler", setErrorHandler);
        // A null name makes Xlib take the display from DISPLAY.
        Display *display = ok ? openDisplay(nullptr) : nullptr;
        if (!display) {
            dlclose(library);
            // Answers a fresh, empty XLib rather than x, whose pointers lead into the library just
            // closed.
            return XLib{};
        }
        x.display = display;
        // The handler belongs to the whole loaded libX11, not to this display alone. It is in
        // place before xlib() first hands the connection out.
        setErrorHandler(ignoreXErrors);
        return x;
    }();
    return lib;
}

// Runs fn(x) with the display locked; fallback without a display.
template <class R, class F> R withDisplay(R fallback, F &&fn)
{
    // Locked before xlib() is called and held until fn returns. The result type R comes from the
    // fallback, which is why callers write WindowId(0) or 0u instead of a plain 0.
    std::lock_guard lock(xMutex);
    XLib &x = xlib();
    if (!x.display)
        return fallback;
    return fn(x);
}

// Runs fn(x, attributes) for an existing window; fallback without a display or for an unknown
// window.
template <class R, class F> R withWindow(WindowId window, R fallback, F &&fn)
{
    return withDisplay(fallback, [&](XLib &x) -> R {
        XWindowAttributes attributes{};
        // The reply doubles as the existence test: zero means the server does not know the window.
        // The answer holds for this moment only; the window can still vanish before fn's own
        // requests arrive.
        if (window == 0 || x.getWindowAttributes(x.display, window, &attributes) == 0)
            return fallback;
        return fn(x, attributes);
    });
}

// Also stores the root of the window's screen in *root, which lets climb see when it has arrived.
// Answers 0 on failure and for the root itself, which has no parent.
WindowId parentOf(XLib &x, Window window, Window *root)
{
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!x.queryTree(x.display, window, root, &parent, &children, &count))
        return 0;
    // The server sends the children along with the parent; the list is not wanted here but still
    // has to be released.
    if (children)
        x.free(children);
    return parent;
}

// Visits the window and its ancestors below the root (at most 64) until visit answers true;
// answers the last one visited.
Window climb(XLib &x, Window window, const std::function<bool(Window)> &visit)
{
    Window current = window;
    for (int depth = 0; depth < 64; ++depth) {
        // An empty visit is allowed and means "go all the way up", as x11TopLevelWindow uses it.
        if (visit && visit(current))
            return current;
        Window root = 0;
        const WindowId parent = parentOf(x, current, &root);
        // The window directly below the root is the top one, so the climb ends before the root is
        // visited. A failed query (0) ends it as well, with the window reached so far.
        if (parent == 0 || parent == root)
            return current;
        current = parent;
    }
    return current;
}

Window rootOf(XLib &x)
{
    // These Xlib macros read the display structure directly, so no library function has to be
    // resolved for them.
    return RootWindow(x.display, DefaultScreen(x.display));
}

// False creates the atom when no program has named it yet, so a valid name always yields an atom
// usable in requests. Code that only wants to know whether an atom exists passes True itself.
Atom atom(XLib &x, const char *name)
{
    return x.internAtom(x.display, name, False);
}

// The raw bytes of a property (at most length 32-bit units); empty when the window lacks it,
// and then *format stays 0.
QByteArray property(XLib &x, Window window, Atom name, Atom type, int *format = nullptr,
                    unsigned long *count = nullptr, long length = 65536)
{
    Atom actual = 0;
    int actualFormat = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    // A missing property is reported as Success with null data, so both have to be tested. On this
    // path *format and *count are left untouched; callers start them at 0. What lies beyond length
    // units is cut off without notice.
    if (x.getWindowProperty(x.display, window, name, 0, length, False, type, &actual, &actualFormat,
                            &items, &after, &data) != Success ||
        !data)
        return {};
    // Xlib hands 32-bit items out as longs.
    const int unit = actualFormat == 32 ? int(sizeof(long)) : actualFormat / 8;
    // Copies the bytes, since the buffer goes back to Xlib on the next line. Three 32-bit items
    // take 3 * 8 = 24 bytes where long has eight, though the server sent only 12.
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(items) * unit);
    x.free(data);
    if (format)
        *format = actualFormat;
    if (count)
        *count = items;
    return bytes;
}

// Reads the bytes as the longs that property stores for 32-bit items. The size test guards against
// properties of another format: five 8-bit items make 5 bytes, less than one long, so the list
// stays empty instead of reading past the end.
QList<WindowId> longsOf(const QByteArray &bytes, unsigned long count)
{
    QList<WindowId> list;
    const long *values = reinterpret_cast<const long *>(bytes.constData());
    for (unsigned long i = 0; i < count && (i + 1) * sizeof(long) <= size_t(bytes.size()); ++i)
        list.append(WindowId(static_cast<unsigned long>(values[i])));
    return list;
}

// The first item of a 32-bit property; 0 when the window lacks it.
WindowId firstLongOf(XLib &x, Window window, const char *name, Atom type)
{
    unsigned long count = 0;
    const QByteArray bytes = property(x, window, atom(x, name), type, nullptr, &count);
    return longsOf(bytes, count).value(0);
}

// The event starts zeroed, so items not given are sent as 0.
XEvent clientMessage(Window window, Atom type, std::initializer_list<long> data)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    int i = 0;
    for (long value : data) {
        // A 32-bit client message has room for five longs; further values are dropped rather than
        // written past the array.
        if (i == 5)
            break;
        event.xclient.data.l[i++] = value;
    }
    return event;
}

// A request about the window to the window manager (through the root).
void sendClientMessage(XLib &x, Window window, Atom type, std::initializer_list<long> data)
{
    XEvent event = clientMessage(window, type, data);
    // The event goes to the root but names the window it is about. The two substructure masks
    // select the clients that watch the root's children, the window manager among them.
    x.sendEvent(x.display, rootOf(x), False, SubstructureRedirectMask | SubstructureNotifyMask,
                &event);
}

// Adds or removes states of _NET_WM_STATE (source 1: an application asks).
void changeWmState(XLib &x, Window window, bool add, const char *first,
                   const char *second = nullptr)
{
    // The items are the action (1 adds, 0 removes), one or two state atoms and the source. Two
    // states in one message let the window manager change both directions of a maximised window
    // together.
    sendClientMessage(x, window, atom(x, "_NET_WM_STATE"),
                      {add ? 1 : 0, long(atom(x, first)), second ? long(atom(x, second)) : 0, 1});
}

// Sends the event, then waits for the server (sync) or only pushes the request out.
bool sendThenPush(XLib &x, Window window, Bool propagate, long mask, XEvent &event, bool sync)
{
    // Zero means only that the event could not be encoded. A true answer therefore says that it
    // was sent, not that the window received or handled it.
    if (!x.sendEvent(x.display, window, propagate, mask, &event))
        return false;
    if (sync)
        x.sync(x.display, False);
    else
        x.flush(x.display);
    return true;
}

} // namespace

// The first call does the real work, loading the library and connecting; later ones read the kept
// result.
bool x11DisplayAvailable()
{
    return withDisplay(false, [](XLib &) { return true; });
}

// Asks the server for the state of the whole keyboard, whichever window has the focus. A key with
// two symbols counts as down when either is.
bool x11KeyDown(int vkey)
{
    const QList<unsigned long> syms = keySymsOf(vkey);
    if (syms.isEmpty())
        return false;
    return withDisplay(false, [&](XLib &x) {
        char keys[32] = {};
        x.queryKeymap(x.display, keys);
        for (unsigned long sym : syms) {
            const KeyCode code = x.keysymToKeycode(x.display, sym);
            // The map has 256 bits, one per key code: code 50 is bit 2 of byte 6. Code 0 means
            // that the keyboard has no key for the symbol.
            if (code != 0 && (keys[code / 8] & (1 << (code % 8))))
                return true;
        }
        return false;
    });
}

// The focus often sits on an inner child; x11TopLevelWindow leads from there to the outermost
// window.
WindowId x11FocusWindow()
{
    return withDisplay(WindowId(0), [](XLib &x) {
        Window focus = 0;
        int revert = 0;
        x.getInputFocus(x.display, &focus, &revert);
        // PointerRoot (1) and None (0) are no windows.
        return WindowId(focus > 1 ? focus : 0);
    });
}

// Under a window manager that puts frames around windows, the answer is the frame and not the
// client's own window, so compare two results of this function rather than a result with a client
// window.
WindowId x11TopLevelWindow(WindowId window)
{
    return withWindow(window, WindowId(0),
                      [&](XLib &x, XWindowAttributes &) { return WindowId(climb(x, window, {})); });
}

// Viewable means that the window and its ancestors are mapped. It can still be covered by others
// or lie off the screen.
bool x11WindowViewable(WindowId window)
{
    return withWindow(window, false, [](XLib &, XWindowAttributes &attributes) {
        return attributes.map_state == IsViewable;
    });
}

bool x11ForegroundIsOwnProcess()
{
    // Fetched before the lock below is taken, because x11FocusWindow takes the same lock.
    const WindowId focus = x11FocusWindow();
    if (!focus)
        return false;
    return withDisplay(false, [&](XLib &x) {
        // True looks the atom up without creating it; if it does not exist, no window can carry
        // the property.
        const Atom pidAtom = x.internAtom(x.display, "_NET_WM_PID", True);
        if (pidAtom == 0)
            return false;
        // The focus may sit on a child of the window that carries the property.
        bool own = false;
        // Starts at the focus window and stops at the first one that has the property, whatever
        // its value, so the nearest owner decides.
        climb(x, focus, [&](Window window) {
            int format = 0;
            unsigned long count = 0;
            const QByteArray pid =
                property(x, window, pidAtom, AnyPropertyType, &format, &count, 1);
            // Format 0 is how property reports that the window lacks it; the climb then goes on to
            // the parent.
            if (format == 0)
                return false;
            own = format == 32 && count == 1 && longsOf(pid, 1).value(0) == unsigned(getpid());
            return true;
        });
        return own;
    });
}

// Prefers the window manager's own list, which holds client windows and not their frames. It runs
// from the bottom of the stack to the top, as the root's children do.
QList<WindowId> x11TopLevelWindows()
{
    const QList<WindowId> clients = withDisplay(QList<WindowId>{}, [](XLib &x) {
        unsigned long count = 0;
        const QByteArray list = property(x, rootOf(x), atom(x, "_NET_CLIENT_LIST_STACKING"),
                                         XA_WINDOW, nullptr, &count);
        return longsOf(list, count);
    });
    // Without such a list the root's children serve instead. The call has to stay outside the
    // function above, as x11ChildWindows locks the display itself.
    return clients.isEmpty() ? x11ChildWindows(0) : clients;
}

// A parent of 0 stands for the root. The server lists direct children only, the lowest in the
// stack first; an unknown parent gives an empty list.
QList<WindowId> x11ChildWindows(WindowId parent)
{
    return withDisplay(QList<WindowId>{}, [&](XLib &x) {
        Window root = 0, up = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        QList<WindowId> list;
        if (!x.queryTree(x.display, parent ? parent : rootOf(x), &root, &up, &children, &count))
            return list;
        for (unsigned int i = 0; i < count; ++i)
            list.append(children[i]);
        if (children)
            x.free(children);
        return list;
    });
}

// Needs no check that the window exists: reading a property of an unknown window fails and ends as
// 0, the same answer as for a window without an owner.
WindowId x11TransientFor(WindowId window)
{
    return withDisplay(WindowId(0), [&](XLib &x) {
        return firstLongOf(x, window, "WM_TRANSIENT_FOR", XA_WINDOW);
    });
}

bool x11WindowExists(WindowId window)
{
    return withWindow(window, false, [](XLib &, XWindowAttributes &) { return true; });
}

// The property is set by the client itself and is read from this window alone, without the climb
// of x11ForegroundIsOwnProcess; a child of the window that carries it answers 0.
int64_t x11WindowPid(WindowId window)
{
    return withDisplay(int64_t(0), [&](XLib &x) {
        return int64_t(firstLongOf(x, window, "_NET_WM_PID", XA_CARDINAL));
    });
}

QString x11WindowClass(WindowId window)
{
    return withDisplay(QString(), [&](XLib &x) {
        // "instance\0class\0"
        const QByteArray value = property(x, window, XA_WM_CLASS, XA_STRING);
        // The second part is the class: "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty
        // rest, giving "XTerm". With fewer parts value(1) is empty.
        return QString::fromLatin1(value.split('\0').value(1));
    });
}

QString x11WindowText(WindowId window)
{
    return withDisplay(QString(), [&](XLib &x) {
        const QByteArray utf8 =
            property(x, window, atom(x, "_NET_WM_NAME"), atom(x, "UTF8_STRING"));
        if (!utf8.isEmpty())
            return QString::fromUtf8(utf8);
        // The older name is the fallback when the UTF-8 one is missing or empty. It may be stored
        // under several types, hence AnyPropertyType; its bytes are read as Latin-1 whatever the
        // type.
        return QString::fromLatin1(property(x, window, XA_WM_NAME, AnyPropertyType));
    });
}

bool x11SetWindowText(WindowId window, const QString &text)
{
    return withWindow(window, false, [&](XLib &x, XWindowAttributes &) {
        // Both names are written so that programs reading only the older one see the change too.
        // Characters outside Latin-1 become question marks there, while the UTF-8 name keeps them.
        const QByteArray utf8 = text.toUtf8();
        const QByteArray latin = text.toLatin1();
        x.changeProperty(x.display, window, atom(x, "_NET_WM_NAME"), atom(x, "UTF8_STRING"), 8,
                         PropModeReplace, reinterpret_cast<const unsigned char *>(utf8.constData()),
                         int(utf8.size()));
        x.changeProperty(x.display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char *>(latin.constData()),
                         int(latin.size()));
        x.sync(x.display, False);
        return true;
    });
}

bool x11WindowRect(WindowId window, WindowId parent, WindowRect &rect)
{
    // Cleared first, so that after a false answer the caller finds zeros and not an earlier
    // rectangle.
    rect = {};
    return withWindow(window, false, [&](XLib &x, XWindowAttributes &attributes) {
        int left = 0, top = 0;
        Window child = 0;
        // Translates the window's inner corner (0, 0) into the parent's coordinates, or the root's
        // for parent 0. This also works for a window nested several levels deep.
        if (!x.translate(x.display, window, parent ? parent : rootOf(x), 0, 0, &left, &top, &child))
            return false;
        // The origin of the outer edge, as moves take it.
        left -= attributes.border_width;
        top -= attributes.border_width;
        // Attributes give the inner size, so the border is added on both sides. With border 2,
        // inner corner (102, 52) and inner size 300 by 200, the rectangle is 100, 50, 404, 254;
        // right and bottom lie just outside.
        const int width = attributes.width + 2 * attributes.border_width;
        const int height = attributes.height + 2 * attributes.border_width;
        rect = {left, top, left + width, top + height};
        return true;
    });
}

// The position is relative to the window's actual parent and is used only with move; width and
// height count only with size. True means that the window was found and asked, as a window manager
// may settle on other values.
bool x11MoveResizeWindow(WindowId window, bool move, int left, int top, bool size, int width,
                         int height)
{
    return withWindow(window, false, [&](XLib &x, XWindowAttributes &attributes) {
        // Sizes are outer sizes; the window's own size is inside its border.
        const unsigned innerWidth = unsigned(std::max(width - 2 * attributes.border_width, 1));
        // With border 2 an outer height of 204 gives 200. The floor of 1 matters because X refuses
        // a size of 0 and a negative one would turn into a huge unsigned number.
        const unsigned innerHeight = unsigned(std::max(height - 2 * attributes.border_width, 1));
        if (move && size)
            x.moveResize(x.display, window, left, top, innerWidth, innerHeight);
        else if (move)
            x.move(x.display, window, left, top);
        else if (size)
            x.resize(x.display, window, innerWidth, innerHeight);
        x.sync(x.display, False);
        return true;
    });
}

// Maps and raises the window, asks the window manager to activate it, sets the focus directly as
// well and finally checks where the focus went. False can also mean that the window manager has
// not acted yet.
bool x11ActivateWindow(WindowId window, bool aboveKick)
{
    const bool found = withWindow(window, false, [&](XLib &x, XWindowAttributes &attributes) {
        x.mapRaised(x.display, window);
        if (aboveKick) {
            // Adding the state and removing it at once leaves the window without it, so a window
            // that was kept above before is not afterwards.
            changeWmState(x, window, true, "_NET_WM_STATE_ABOVE");
            changeWmState(x, window, false, "_NET_WM_STATE_ABOVE");
        }
        // Source 2: a pager asks, so the window manager does not refuse the request.
        sendClientMessage(x, window, atom(x, "_NET_ACTIVE_WINDOW"), {2, CurrentTime, 0});
        // Waits until the server has handled the mapping, so that the attributes read next are up
        // to date.
        x.sync(x.display, False);
        // Setting the focus to a window that is not viewable is a protocol error in X, hence the
        // fresh look.
        if (x.getWindowAttributes(x.display, window, &attributes) != 0 &&
            attributes.map_state == IsViewable)
            x.setInputFocus(x.display, window, RevertToParent, CurrentTime);
        x.sync(x.display, False);
        return true;
    });
    if (!found)
        return false;
    // Done after the lock is released, since both functions used here take it again.
    const WindowId focus = x11FocusWindow();
    // The focus may be on a child of the window or elsewhere under the same frame, so equal
    // top-level windows count as success too.
    return focus == window || (focus && x11TopLevelWindow(focus) == x11TopLevelWindow(window));
}

// Asks the program to close the window, as a click on the close button does. The program may ask
// the user or refuse, so true does not mean that the window is gone.
bool x11RequestClose(WindowId window)
{
    return withWindow(window, false, [&](XLib &x, XWindowAttributes &) {
        XEvent event = clientMessage(window, atom(x, "WM_PROTOCOLS"),
                                     {long(atom(x, "WM_DELETE_WINDOW")), CurrentTime});
        // With an empty mask the event goes to the client that created the window, not through the
        // window manager.
        x.sendEvent(x.display, window, False, NoEventMask, &event);
        x.sync(x.display, False);
        return true;
    });
}

// The event goes to the given window and does not change the keyboard's state, so x11KeyDown does
// not see it. The receiver can tell it from real input, as the server marks sent events.
bool x11SendKeyEvent(WindowId window, unsigned long keysym, unsigned state, bool press, bool sync)
{
    return withDisplay(false, [&](XLib &x) {
        const KeyCode code = x.keysymToKeycode(x.display, keysym);
        if (code == 0)
            return false;
        XEvent event{};
        event.xkey.type = press ? KeyPress : KeyRelease;
        event.xkey.display = x.display;
        event.xkey.window = window;
        event.xkey.root = rootOf(x);
        event.xkey.subwindow = None;
        event.xkey.time = CurrentTime;
        event.xkey.same_screen = True;
        event.xkey.keycode = code;
        event.xkey.state = state;
        const long mask = press ? KeyPressMask : KeyReleaseMask;
        // Propagation is on: if the window does not listen for keys, the server offers the event
        // to its ancestors.
        return sendThenPush(x, window, True, mask, event, sync);
    });
}

// The state to pass to x11SendKeyEvent with this symbol. On a US layout 'A' is the second symbol
// of its key and gives ShiftMask, while 'a' is the first and gives 0. A symbol found at neither
// place gives 0 as well.
unsigned x11KeysymShiftState(unsigned long keysym)
{
    return withDisplay(0u, [&](XLib &x) -> unsigned {
        const KeyCode code = x.keysymToKeycode(x.display, keysym);
        if (code == 0 || x.keycodeToKeysym(x.display, code, 0) == keysym)
            return 0;
        return x.keycodeToKeysym(x.display, code, 1) == keysym ? ShiftMask : 0;
    });
}

// The window is mapped before its state is changed, because the client messages are meant for a
// window the window manager already handles.
bool x11ShowWindow(WindowId window, X11ShowMode mode)
{
    return withWindow(window, false, [&](XLib &x, XWindowAttributes &) {
        const char *maxVert = "_NET_WM_STATE_MAXIMIZED_VERT";
        const char *maxHorz = "_NET_WM_STATE_MAXIMIZED_HORZ";
        switch (mode) {
        case X11ShowMode::Hidden:
            x.unmapWindow(x.display, window);
            break;
        case X11ShowMode::Minimized:
            // ICCCM: the window manager iconifies on WM_CHANGE_STATE with IconicState (3).
            x.mapWindow(x.display, window);
            sendClientMessage(x, window, atom(x, "WM_CHANGE_STATE"), {3});
            break;
        case X11ShowMode::Maximized:
            x.mapRaised(x.display, window);
            changeWmState(x, window, true, maxVert, maxHorz);
            break;
        case X11ShowMode::NoActivate:
            // Mapped without being raised, unlike Normal and Maximized.
            x.mapWindow(x.display, window);
            break;
        case X11ShowMode::Normal:
            x.mapRaised(x.display, window);
            // Both directions have to be removed, or the window would stay maximised in one of
            // them.
            changeWmState(x, window, false, maxVert, maxHorz);
            break;
        }
        x.sync(x.display, False);
        return true;
    });
}

// KeepAbove and NoKeepAbove change the lasting state and also raise the window once. Raise and
// Lower change only the present stacking order and leave that state as it is.
bool x11SetWindowLayer(WindowId window, X11Layer layer)
{
    return withWindow(window, false, [&](XLib &x, XWindowAttributes &) {
        switch (layer) {
        case X11Layer::KeepAbove:
        case X11Layer::NoKeepAbove:
            changeWmState(x, window, layer == X11Layer::KeepAbove, "_NET_WM_STATE_ABOVE");
            x.raiseWindow(x.display, window);
            break;
        case X11Layer::Lower:
            x.lowerWindow(x.display, window);
            break;
        case X11Layer::Raise:
            x.raiseWindow(x.display, window);
            break;
        }
        x.sync(x.display, False);
        return true;
    });
}

// Packs the message into the first three items of a client message for the window's own client. X
// carries 32 bits per item, so only the low halves of wParam and lParam arrive.
bool x11SendWindowMessage(WindowId window, uint32_t message, int64_t wParam, int64_t lParam,
                          bool sync)
{
    return withWindow(window, false, [&](XLib &x, XWindowAttributes &) {
        XEvent event = clientMessage(window, atom(x, "_QZ_WINDOW_MESSAGE"),
                                     {long(message), long(wParam), long(lParam)});
        return sendThenPush(x, window, False, NoEventMask, event, sync);
    });
}

// Types through the server's XTEST extension: the key acts like one pressed on the keyboard and
// goes to wherever the focus is, in contrast to x11SendKeyEvent, which names a window.
bool x11TypeKeysym(unsigned long keysym)
{
    // libXtst, loaded on first use like libX11.
    using FakeKey = int (*)(Display *, unsigned int, Bool, unsigned long);
    return withDisplay(false, [&](XLib &x) {
        // Initialised under the display lock on the first call that has a display. A missing
        // library leaves it null for the rest of the run, and each call then answers false.
        static const FakeKey fakeKey = [] {
            FakeKey f = nullptr;
            if (void *library = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL))
                resolve(library, "XTestFakeKeyEvent", f);
            return f;
        }();
        if (!fakeKey)
            return false;
        const KeyCode code = x.keysymToKeycode(x.display, keysym);
        if (code == 0)
            return false;
        // Keypad digits need Num Lock (taken to be Mod2, as X servers set it up); it is
        // switched on around the key when it is off. Other keys take Shift when their symbol is
        // its second one.
        KeyCode modifier = 0;
        bool toggle = false;
        if (keysym >= 0xffb0 && keysym <= 0xffb9) {
            Window root = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            x.queryPointer(x.display, rootOf(x), &root, &child, &rx, &ry, &wx, &wy, &mask);
            // The pointer query is used for its mask alone, which tells the modifiers now in
            // force. With Num Lock already on, nothing is switched.
            if (!(mask & Mod2Mask)) {
                modifier = x.keysymToKeycode(x.display, 0xff7f);
                toggle = true;
            }
        } else if (x.keycodeToKeysym(x.display, code, 0) != keysym &&
                   x.keycodeToKeysym(x.display, code, 1) == keysym) {
            // The left Shift serves. A symbol that is neither the first nor the second of its key
            // is typed without a modifier.
            modifier = x.keysymToKeycode(x.display, 0xffe1);
        }
        // The last argument of the XTEST call is a delay, and CurrentTime is 0, so press and
        // release follow at once.
        const auto tap = [&](KeyCode key) {
            fakeKey(x.display, key, True, CurrentTime);
            fakeKey(x.display, key, False, CurrentTime);
        };
        // Num Lock is tapped on and off again; Shift is held around the key.
        const auto modify = [&](bool down) {
            // A modifier the keyboard lacks has code 0 and is skipped, leaving the plain key
            // press.
            if (modifier && toggle)
                tap(modifier);
            else if (modifier)
                fakeKey(x.display, modifier, down ? True : False, CurrentTime);
        };
        // For 'A' on a US layout this gives Shift down, key down, key up, Shift up. For a keypad
        // digit with Num Lock off it gives a Num Lock tap, the digit and a second tap that
        // restores the lock.
        modify(true);
        tap(code);
        modify(false);
        // Pushes the events out without waiting for the server, so the key may take effect only
        // after the return.
        x.flush(x.display);
        return true;
    });
}

#else

// Without Xlib's headers there is no display: keys answer "not pressed", windows "not found".
// clang-format off
bool x11DisplayAvailable() { return false; }
// The key translation functions are missing from this list because they stand outside the
// conditional part and work in both builds. A function added to the part above needs its
// counterpart here, or a build without the headers does not link.
bool x11KeyDown(int) { return false; }
WindowId x11FocusWindow() { return 0; }
WindowId x11TopLevelWindow(WindowId) { return 0; }
bool x11WindowViewable(WindowId) { return false; }
bool x11ForegroundIsOwnProcess() { return false; }
QList<WindowId> x11TopLevelWindows() { return {}; }
QList<WindowId> x11ChildWindows(WindowId) { return {}; }
WindowId x11TransientFor(WindowId) { return 0; }
bool x11WindowExists(WindowId) { return false; }
int64_t x11WindowPid(WindowId) { return 0; }
QString x11WindowClass(WindowId) { return {}; }
QString x11WindowText(WindowId) { return {}; }
bool x11SetWindowText(WindowId, const QString &) { return false; }
// Clears the rectangle like the real function, so callers see the same result on failure in either
// build.
bool x11WindowRect(WindowId, WindowId, WindowRect &rect) { rect = {}; return false; }
bool x11MoveResizeWindow(WindowId, bool, int, int, bool, int, int) { return false; }
bool x11ActivateWindow(WindowId, bool) { return false; }
bool x11RequestClose(WindowId) { return false; }
bool x11SendKeyEvent(WindowId, unsigned long, unsigned, bool, bool) { return false; }
unsigned x11KeysymShiftState(unsigned long) { return 0; }
bool x11ShowWindow(WindowId, X11ShowMode) { return false; }
bool x11SetWindowLayer(WindowId, X11Layer) { return false; }
bool x11SendWindowMessage(WindowId, uint32_t, int64_t, int64_t, bool) { return false; }
bool x11TypeKeysym(unsigned long) { return false; }
// clang-format on

#endif
