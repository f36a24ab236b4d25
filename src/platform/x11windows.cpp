#include "platform/x11windows.h"

#include <QList>

#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

#if __has_include(<X11/Xlib.h>)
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
