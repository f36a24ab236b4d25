#include "platform/x11windows.h"

#include <QList>

#include <algorithm>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

#if __has_include(<X11/Xlib.h>)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#define TESSMAR_HAVE_XLIB_TYPES 1
#endif

namespace {

struct KeyInfo
{
    int vkey;
    unsigned long keysym;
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
    if (vkey >= 'A' && vkey <= 'Z')
        return {static_cast<unsigned long>(vkey - 'A' + 'a')};
    if (vkey >= 96 && vkey <= 105)
        return {0xffb0ul + unsigned(vkey - 96)};
    if (vkey >= 112 && vkey <= 135)
        return {0xffbeul + unsigned(vkey - 112)};
    if (const KeyInfo *key = findKey(vkey)) {
        if (key->keysym2)
            return {key->keysym, key->keysym2};
        return {key->keysym};
    }
    return {};
}

#ifdef TESSMAR_HAVE_XLIB_TYPES

// libX11, loaded on first use; every entry stays null when there is no display.
struct XLib
{
    Display *display = nullptr;
    int (*queryKeymap)(Display *, char *) = nullptr;
    KeyCode (*keysymToKeycode)(Display *, KeySym) = nullptr;
    int (*getInputFocus)(Display *, Window *, int *) = nullptr;
    Status (*queryTree)(Display *, Window, Window *, Window *, Window **, unsigned int *) = nullptr;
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

std::mutex xMutex;

int ignoreXErrors(Display *, XErrorEvent *)
{
    return 0;
}

template <class F> bool resolve(void *library, const char *name, F &target)
{
    target = reinterpret_cast<F>(dlsym(library, name));
    return target != nullptr;
}

XLib &xlib()
{
    static XLib lib = [] {
        XLib x;
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return x;
        void *library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return x;
        Display *(*openDisplay)(const char *) = nullptr;
        XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;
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
        Display *display = ok ? openDisplay(nullptr) : nullptr;
        if (!display) {
            dlclose(library);
            return XLib{};
        }
        x.display = display;
        setErrorHandler(ignoreXErrors);
        return x;
    }();
    return lib;
}

WindowId parentOf(XLib &x, Window window, Window *root)
{
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!x.queryTree(x.display, window, root, &parent, &children, &count))
        return 0;
    if (children)
        x.free(children);
    return parent;
}

bool windowExists(XLib &x, Window window, XWindowAttributes *attributes)
{
    return window != 0 && x.getWindowAttributes(x.display, window, attributes) != 0;
}

Window rootOf(XLib &x)
{
    return RootWindow(x.display, DefaultScreen(x.display));
}

Atom atom(XLib &x, const char *name)
{
    return x.internAtom(x.display, name, False);
}

// The raw bytes of a property; empty when the window lacks it.
QByteArray property(XLib &x, Window window, Atom name, Atom type, int *format = nullptr,
                    unsigned long *count = nullptr)
{
    Atom actual = 0;
    int actualFormat = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    if (x.getWindowProperty(x.display, window, name, 0, 65536, False, type, &actual, &actualFormat,
                            &items, &after, &data) != Success ||
        !data)
        return {};
    // Xlib hands 32-bit items out as longs.
    const int unit = actualFormat == 32 ? int(sizeof(long)) : actualFormat / 8;
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(items) * unit);
    x.free(data);
    if (format)
        *format = actualFormat;
    if (count)
        *count = items;
    return bytes;
}

QList<WindowId> longsOf(const QByteArray &bytes, unsigned long count)
{
    QList<WindowId> list;
    const long *values = reinterpret_cast<const long *>(bytes.constData());
    for (unsigned long i = 0; i < count && (i + 1) * sizeof(long) <= size_t(bytes.size()); ++i)
        list.append(WindowId(static_cast<unsigned long>(values[i])));
    return list;
}

void sendClientMessage(XLib &x, Window window, Atom type, const QList<long> &data)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int i = 0; i < data.size() && i < 5; ++i)
        event.xclient.data.l[i] = data[i];
    x.sendEvent(x.display, rootOf(x), False, SubstructureRedirectMask | SubstructureNotifyMask,
                &event);
}

// Sends the event, then waits for the server (sync) or only pushes the request out.
bool sendThenPush(XLib &x, Window window, Bool propagate, long mask, XEvent &event, bool sync)
{
    if (!x.sendEvent(x.display, window, propagate, mask, &event))
        return false;
    if (sync)
        x.sync(x.display, False);
    else
        x.flush(x.display);
    return true;
}

#endif

} // namespace

bool x11DisplayAvailable()
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    std::lock_guard lock(xMutex);
    return xlib().display != nullptr;
#else
    return false;
#endif
}

bool x11KeyDown(int vkey)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    const QList<unsigned long> syms = keySymsOf(vkey);
    if (syms.isEmpty())
        return false;
    std::lock_guard lock(xMutex);
    XLib &x = xlib();
    if (!x.display)
        return false;
    char keys[32] = {};
    x.queryKeymap(x.display, keys);
    for (unsigned long sym : syms) {
        const KeyCode code = x.keysymToKeycode(x.display, sym);
        if (code != 0 && (keys[code / 8] & (1 << (code % 8))))
            return true;
    }
    return false;
#else
    (void)vkey;
    return false;
#endif
}

WindowId x11FocusWindow()
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    std::lock_guard lock(xMutex);
    XLib &x = xlib();
    if (!x.display)
        return 0;
    Window focus = 0;
    int revert = 0;
    x.getInputFocus(x.display, &focus, &revert);
    // PointerRoot (1) and None (0) are no windows.
    return focus > 1 ? focus : 0;
#else
    return 0;
#endif
}

WindowId x11TopLevelWindow(WindowId window)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    std::lock_guard lock(xMutex);
    XLib &x = xlib();
    XWindowAttributes attributes{};
    if (!x.display || !windowExists(x, window, &attributes))
        return 0;
    Window current = window;
    for (int depth = 0; depth < 64; ++depth) {
        Window root = 0;
        const WindowId parent = parentOf(x, current, &root);
        if (parent == 0 || parent == root)
            return current;
        current = parent;
    }
    return current;
#else
    (void)window;
    return 0;
#endif
}

bool x11WindowViewable(WindowId window)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    std::lock_guard lock(xMutex);
    XLib &x = xlib();
    XWindowAttributes attributes{};
    if (!x.display || !windowExists(x, window, &attributes))
        return false;
    return attributes.map_state == IsViewable;
#else
    (void)window;
    return false;
#endif
}

bool x11ForegroundIsOwnProcess()
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    const WindowId focus = x11FocusWindow();
    if (!focus)
        return false;
    std::lock_guard lock(xMutex);
    XLib &x = xlib();
    const Atom pidAtom = x.internAtom(x.display, "_NET_WM_PID", True);
    if (pidAtom == 0)
        return false;
    // The focus may sit on a child of the window that carries the property.
    Window current = focus;
    for (int depth = 0; depth < 64 && current; ++depth) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        if (x.getWindowProperty(x.display, current, pidAtom, 0, 1, False, AnyPropertyType, &type,
                                &format, &items, &after, &data) == Success &&
            data) {
            const bool own = format == 32 && items == 1 &&
                             *reinterpret_cast<unsigned long *>(data) == unsigned(getpid());
            x.free(data);
            return own;
        }
        Window root = 0;
        const WindowId parent = parentOf(x, current, &root);
        if (parent == root)
            break;
        current = parent;
    }
    return false;
#else
    return false;
#endif
}

#ifdef TESSMAR_HAVE_XLIB_TYPES
#define X_OR(fallback)                                                                             \
    std::lock_guard lock(xMutex);                                                                  \
    XLib &x = xlib();                                                                              \
    if (!x.display)                                                                                \
        return fallback;
#endif

QList<WindowId> x11TopLevelWindows()
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    {
        X_OR({})
        unsigned long count = 0;
        const QByteArray clients = property(x, rootOf(x), atom(x, "_NET_CLIENT_LIST_STACKING"),
                                            XA_WINDOW, nullptr, &count);
        if (!clients.isEmpty())
            return longsOf(clients, count);
    }
    return x11ChildWindows(0);
#else
    return {};
#endif
}

QList<WindowId> x11ChildWindows(WindowId parent)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    X_OR({})
    Window root = 0, up = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!x.queryTree(x.display, parent ? parent : rootOf(x), &root, &up, &children, &count))
        return {};
    QList<WindowId> list;
    for (unsigned int i = 0; i < count; ++i)
        list.append(children[i]);
    if (children)
        x.free(children);
    return list;
#else
    (void)parent;
    return {};
#endif
}

WindowId x11TransientFor(WindowId window)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    X_OR(0)
    unsigned long count = 0;
    const QByteArray owner =
        property(x, window, atom(x, "WM_TRANSIENT_FOR"), XA_WINDOW, nullptr, &count);
    return longsOf(owner, count).value(0);
#else
    (void)window;
    return 0;
#endif
}

bool x11WindowExists(WindowId window)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    X_OR(false)
    XWindowAttributes attributes{};
    return windowExists(x, window, &attributes);
#else
    (void)window;
    return false;
#endif
}

int64_t x11WindowPid(WindowId window)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    X_OR(0)
    unsigned long count = 0;
    const QByteArray pid =
        property(x, window, atom(x, "_NET_WM_PID"), XA_CARDINAL, nullptr, &count);
    return int64_t(longsOf(pid, count).value(0));
#else
    (void)window;
    return 0;
#endif
}

QString x11WindowClass(WindowId window)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    X_OR({})
    // "instance\0class\0"
    const QByteArray value = property(x, window, XA_WM_CLASS, XA_STRING);
    return QString::fromLatin1(value.split('\0').value(1));
#else
    (void)window;
    return {};
#endif
}

QString x11WindowText(WindowId window)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    X_OR({})
    const QByteArray utf8 = property(x, window, atom(x, "_NET_WM_NAME"), atom(x, "UTF8_STRING"));
    if (!utf8.isEmpty())
        return QString::fromUtf8(utf8);
    return QString::fromLatin1(property(x, window, XA_WM_NAME, AnyPropertyType));
#else
    (void)window;
    return {};
#endif
}

bool x11SetWindowText(WindowId window, const QString &text)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    X_OR(false)
    XWindowAttributes attributes{};
    if (!windowExists(x, window, &attributes))
        return false;
    const QByteArray utf8 = text.toUtf8();
    const QByteArray latin = text.toLatin1();
    x.changeProperty(x.display, window, atom(x, "_NET_WM_NAME"), atom(x, "UTF8_STRING"), 8,
                     PropModeReplace, reinterpret_cast<const unsigned char *>(utf8.constData()),
                     int(utf8.size()));
    x.changeProperty(x.display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                     reinterpret_cast<const unsigned char *>(latin.constData()), int(latin.size()));
    x.sync(x.display, False);
    return true;
#else
    (void)window;
    (void)text;
    return false;
#endif
}

bool x11WindowRect(WindowId window, WindowId parent, WindowRect &rect)
{
    rect = {};
#ifdef TESSMAR_HAVE_XLIB_TYPES
    X_OR(false)
    XWindowAttributes attributes{};
    if (!windowExists(x, window, &attributes))
        return false;
    int left = 0, top = 0;
    Window child = 0;
    if (!x.translate(x.display, window, parent ? parent : rootOf(x), 0, 0, &left, &top, &child))
        return false;
    // The origin of the outer edge, as moves take it.
    left -= attributes.border_width;
    top -= attributes.border_width;
    const int width = attributes.width + 2 * attributes.border_width;
    const int height = attributes.height + 2 * attributes.border_width;
    rect = {left, top, left + width, top + height};
    return true;
#else
    (void)window;
    (void)parent;
    return false;
#endif
}

bool x11MoveResizeWindow(WindowId window, bool move, int left, int top, bool size, int width,
                         int height)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    X_OR(false)
    XWindowAttributes attributes{};
    if (!windowExists(x, window, &attributes))
        return false;
    // Sizes are outer sizes; the window's own size is inside its border.
    width -= 2 * attributes.border_width;
    height -= 2 * attributes.border_width;
    if (move && size)
        x.moveResize(x.display, window, left, top, unsigned(std::max(width, 1)),
                     unsigned(std::max(height, 1)));
    else if (move)
        x.move(x.display, window, left, top);
    else if (size)
        x.resize(x.display, window, unsigned(std::max(width, 1)), unsigned(std::max(height, 1)));
    x.sync(x.display, False);
    return true;
#else
    (void)window, (void)move, (void)left, (void)top, (void)size, (void)width, (void)height;
    return false;
#endif
}

bool x11ActivateWindow(WindowId window, bool aboveKick)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    {
        X_OR(false)
        XWindowAttributes attributes{};
        if (!windowExists(x, window, &attributes))
            return false;
        x.mapRaised(x.display, window);
        if (aboveKick) {
            const Atom state = atom(x, "_NET_WM_STATE");
            const Atom above = atom(x, "_NET_WM_STATE_ABOVE");
            sendClientMessage(x, window, state, {1, long(above), 0, 1});
            sendClientMessage(x, window, state, {0, long(above), 0, 1});
        }
        // Source 2: a pager asks, so the window manager does not refuse the request.
        sendClientMessage(x, window, atom(x, "_NET_ACTIVE_WINDOW"), {2, CurrentTime, 0});
        x.sync(x.display, False);
        if (windowExists(x, window, &attributes) && attributes.map_state == IsViewable)
            x.setInputFocus(x.display, window, RevertToParent, CurrentTime);
        x.sync(x.display, False);
    }
    const WindowId focus = x11FocusWindow();
    return focus == window || (focus && x11TopLevelWindow(focus) == x11TopLevelWindow(window));
#else
    (void)window;
    (void)aboveKick;
    return false;
#endif
}

bool x11RequestClose(WindowId window)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    X_OR(false)
    XWindowAttributes attributes{};
    if (!windowExists(x, window, &attributes))
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(x, "WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(atom(x, "WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    x.sendEvent(x.display, window, False, NoEventMask, &event);
    x.sync(x.display, False);
    return true;
#else
    (void)window;
    return false;
#endif
}

bool x11SendKeyEvent(WindowId window, unsigned long keysym, unsigned state, bool press, bool sync)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    X_OR(false)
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
    return sendThenPush(x, window, True, mask, event, sync);
#else
    (void)window, (void)keysym, (void)state, (void)press, (void)sync;
    return false;
#endif
}

unsigned x11KeysymShiftState(unsigned long keysym)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    X_OR(0)
    const KeyCode code = x.keysymToKeycode(x.display, keysym);
    if (code == 0 || x.keycodeToKeysym(x.display, code, 0) == keysym)
        return 0;
    return x.keycodeToKeysym(x.display, code, 1) == keysym ? ShiftMask : 0;
#else
    (void)keysym;
    return 0;
#endif
}

unsigned long x11KeysymOfVirtualKey(int vkey)
{
    return keySymsOf(vkey).value(0);
}

unsigned long x11KeysymOfChar(char16_t c)
{
    if (c < 0x100)
        return c;
    return 0x01000000ul + c;
}

QString virtualKeyDisplayName(int vkey)
{
    if ((vkey >= '0' && vkey <= '9') || (vkey >= 'A' && vkey <= 'Z'))
        return QString(QChar(vkey));
    if (vkey >= 96 && vkey <= 105)
        return QStringLiteral("Num ") + QChar(u'0' + (vkey - 96));
    if (vkey >= 112 && vkey <= 135)
        return QStringLiteral("F") + QString::number(vkey - 111);
    if (const KeyInfo *key = findKey(vkey))
        return QString::fromLatin1(key->name);
    return {};
}

bool x11ShowWindow(WindowId window, X11ShowMode mode)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    X_OR(false)
    XWindowAttributes attributes{};
    if (!windowExists(x, window, &attributes))
        return false;
    const Atom state = atom(x, "_NET_WM_STATE");
    const Atom maxVert = atom(x, "_NET_WM_STATE_MAXIMIZED_VERT");
    const Atom maxHorz = atom(x, "_NET_WM_STATE_MAXIMIZED_HORZ");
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
        sendClientMessage(x, window, state, {1, long(maxVert), long(maxHorz), 1});
        break;
    case X11ShowMode::NoActivate:
        x.mapWindow(x.display, window);
        break;
    case X11ShowMode::Normal:
        x.mapRaised(x.display, window);
        sendClientMessage(x, window, state, {0, long(maxVert), long(maxHorz), 1});
        break;
    }
    x.sync(x.display, False);
    return true;
#else
    (void)window;
    (void)mode;
    return false;
#endif
}

bool x11SetWindowLayer(WindowId window, X11Layer layer)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    X_OR(false)
    XWindowAttributes attributes{};
    if (!windowExists(x, window, &attributes))
        return false;
    const Atom state = atom(x, "_NET_WM_STATE");
    const Atom above = atom(x, "_NET_WM_STATE_ABOVE");
    switch (layer) {
    case X11Layer::KeepAbove:
        sendClientMessage(x, window, state, {1, long(above), 0, 1});
        x.raiseWindow(x.display, window);
        break;
    case X11Layer::NoKeepAbove:
        sendClientMessage(x, window, state, {0, long(above), 0, 1});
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
#else
    (void)window;
    (void)layer;
    return false;
#endif
}

bool x11SendWindowMessage(WindowId window, uint32_t message, int64_t wParam, int64_t lParam,
                          bool sync)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    X_OR(false)
    XWindowAttributes attributes{};
    if (!windowExists(x, window, &attributes))
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(x, "_QZ_WINDOW_MESSAGE");
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(message);
    event.xclient.data.l[1] = long(wParam);
    event.xclient.data.l[2] = long(lParam);
    return sendThenPush(x, window, False, NoEventMask, event, sync);
#else
    (void)window, (void)message, (void)wParam, (void)lParam, (void)sync;
    return false;
#endif
}

bool x11TypeKeysym(unsigned long keysym)
{
#ifdef TESSMAR_HAVE_XLIB_TYPES
    X_OR(false)
    // libXtst, loaded on first use like libX11.
    using FakeKey = int (*)(Display *, unsigned int, Bool, unsigned long);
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
    // Keypad digits need Num Lock (taken to be Mod2, as X servers set it up); it is switched on
    // around the key when it is off. Other keys take Shift when their symbol is its second one.
    KeyCode modifier = 0;
    bool toggle = false;
    if (keysym >= 0xffb0 && keysym <= 0xffb9) {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        x.queryPointer(x.display, rootOf(x), &root, &child, &rx, &ry, &wx, &wy, &mask);
        if (!(mask & Mod2Mask)) {
            modifier = x.keysymToKeycode(x.display, 0xff7f);
            toggle = true;
        }
    } else if (x.keycodeToKeysym(x.display, code, 0) != keysym &&
               x.keycodeToKeysym(x.display, code, 1) == keysym) {
        modifier = x.keysymToKeycode(x.display, 0xffe1);
    }
    const auto tap = [&](KeyCode key) {
        fakeKey(x.display, key, True, CurrentTime);
        fakeKey(x.display, key, False, CurrentTime);
    };
    if (modifier && toggle)
        tap(modifier);
    else if (modifier)
        fakeKey(x.display, modifier, True, CurrentTime);
    tap(code);
    if (modifier && toggle)
        tap(modifier);
    else if (modifier)
        fakeKey(x.display, modifier, False, CurrentTime);
    x.flush(x.display);
    return true;
#else
    (void)keysym;
    return false;
#endif
}
