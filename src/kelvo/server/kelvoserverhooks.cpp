/*
 * Keeps one process-wide table of routines through which the session asks questions, shows
 * progress and ends the program. The table starts with defaults that need no display, and an
 * installation overwrites its contents after filling the empty interaction entries. Callers can
 * therefore invoke an interaction routine without testing it, while FamilyFolder may be null.
 * Nothing locks the table, so install it before other threads use it.
 */
#include "kelvo/server/kelvoserverhooks.h"

#include "framework/base/log.h"
#include "platform/sysinfo.h"

#include <cstdlib>

namespace {

// Gaps are filled from the defaults, not from the table in force, so a second installation with an
// empty entry drops the routine installed earlier.
TSessionInteraction withDefaults(const TSessionInteraction &given)
{
    const TSessionInteraction defaults = DefaultSessionInteraction();
    TSessionInteraction out = given;
    auto fill = [](auto &slot, const auto &fallback) {
        if (!slot)
            slot = fallback;
    };
    fill(out.UserCanAnswer, defaults.UserCanAnswer);
    fill(out.ProgressVisible, defaults.ProgressVisible);
    fill(out.ProgressStopped, defaults.ProgressStopped);
    fill(out.ProgressBusy, defaults.ProgressBusy);
    fill(out.ProgressSet, defaults.ProgressSet);
    fill(out.ProgressReset, defaults.ProgressReset);
    fill(out.ShowInfo, defaults.ShowInfo);
    fill(out.ShowError, defaults.ShowError);
    fill(out.AskYesNoErr, defaults.AskYesNoErr);
    fill(out.FatalExit, defaults.FatalExit);
    return out;
}

// One object for the process: the session holds its routines by reference while it waits.
TKelvoServerHooks &current()
{
    static TKelvoServerHooks hooks{nullptr, DefaultSessionInteraction()};
    return hooks;
}

} // namespace

bool SessionIsHeadless()
{
    return !graphicalDisplayAvailable();
}

TSessionInteraction DefaultSessionInteraction()
{
    TSessionInteraction d;
    d.UserCanAnswer = [] { return !SessionIsHeadless(); };
    d.ProgressVisible = [] { return false; };
    d.ProgressStopped = [] { return false; };
    d.ProgressBusy = [](const QString &, bool) {};
    d.ProgressSet = [](int32_t, int32_t, const QString &) {};
    d.ProgressReset = [] {};
    d.ShowInfo = [](const QString &Msg) { Log(nullptr, 0, Msg); };
    d.ShowError = [](int32_t Code, const QString &Msg) { Log(nullptr, Code, Msg); };
    // The question is logged, but the answer taken is not.
    d.AskYesNoErr = [](const QString &Msg, bool Default) {
        Log(nullptr, 0, Msg);
        return Default;
    };
    // _Exit runs no atexit handlers or static destructors, so the log has to be flushed first.
    d.FatalExit = [](int32_t ExitCode, const QString &Text) {
        Log(nullptr, ExitCode, Text);
        LogFlush();
        std::_Exit(ExitCode);
    };
    return d;
}

void InstallKelvoServerHooks(const TKelvoServerHooks &Hooks)
{
    TKelvoServerHooks &hooks = current();
    hooks.FamilyFolder = Hooks.FamilyFolder;
    hooks.Interaction = withDefaults(Hooks.Interaction);
}

const TKelvoServerHooks &KelvoServerHooks()
{
    return current();
}
