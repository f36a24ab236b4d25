/*
 * Keeps one process-wide table of hook routines behind a mutex. An installation swaps in a whole
 * new table; readers take a shared pointer to an immutable one and call its routines without the
 * lock.
 */
#include "framework/base/basehooks.h"

#include "platform/x11windows.h"

#include <mutex>

namespace {

HWND ownFocusWindow()
{
    return x11ForegroundIsOwnProcess() ? x11FocusWindow() : 0;
}

std::shared_ptr<const TBaseHooks> withDefaults(TBaseHooks Hooks)
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (!Hooks.UsrDirsReady)
        Hooks.UsrDirsReady = [] {};
    if (!Hooks.ExpandDirMacrosPre)
        Hooks.ExpandDirMacrosPre = [](QString &) {};
    if (!Hooks.ObjectLogName)
        Hooks.ObjectLogName = [](ObjectRef, TGetObjectNameOpts) { return QString(); };
    if (!Hooks.IniPostRead)
        Hooks.IniPostRead = [](TIniFileQZ &, QStringView, QStringView, QString &) {};
    if (!Hooks.ActiveWindow)
        Hooks.ActiveWindow = ownFocusWindow;
    if (!Hooks.AmountSeparators)
        Hooks.AmountSeparators = [](QChar, QChar) {};
    if (!Hooks.PackLogFiles)
        Hooks.PackLogFiles = [](const QString &, double) { return -1; };
    if (!Hooks.ShownCmdArg)
        Hooks.ShownCmdArg = [](const QString &Arg) { return Arg; };
    return std::make_shared<const TBaseHooks>(std::move(Hooks));
}

// Function-local, as the locale unit's start reads the table during static initialisation.
struct HookTable
{
    std::mutex lock;
    std::shared_ptr<const TBaseHooks> hooks = withDefaults({});
};

HookTable &table()
{
    static HookTable t;
    return t;
}

} // namespace

// Replaces rather than merges: an entry set by an earlier installation but empty in Hooks goes
// back to its default.
void InstallBaseHooks(const TBaseHooks &Hooks)
{
    std::shared_ptr<const TBaseHooks> filled = withDefaults(Hooks);
    HookTable &t = table();
    std::lock_guard guard(t.lock);
    t.hooks = std::move(filled);
}

std::shared_ptr<const TBaseHooks> BaseHooks()
{
    HookTable &t = table();
    std::lock_guard guard(t.lock);
    // The pointer is copied before the guard unlocks; copying it during an installation's
    // assignment would be a data race.
    return t.hooks;
}
