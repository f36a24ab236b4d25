// The routines through which kelvo/server reaches the units and layers above it: the family
// folders of the family settings and what the session shows and asks. The program installs the
// table once at start-up; an entry that is not installed keeps its default, which is what the
// layer does on its own.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>

// Upper-case folder key (SRVTSMDIR, SRVCLIDIR, ...) -> folder, empty while unknown.
using TFamilyFolderLookup = QString (*)(QStringView Key);

// What the server session shows and asks while it connects and waits: the running progress
// text with its stop button, server messages, the question whether to end the program, and
// the fatal exit.
struct TSessionInteraction
{
    // Someone can answer a question or press the stop button.
    std::function<bool()> UserCanAnswer;
    // The progress display is visible / its stop button was pressed.
    std::function<bool()> ProgressVisible;
    std::function<bool()> ProgressStopped;
    // A running progress text; StopEnabled: show the stop button, else leave it as it is.
    std::function<void(const QString &Text, bool StopEnabled)> ProgressBusy;
    // Position and maximum of a server's long operation, stop button unchanged.
    std::function<void(int32_t Pos, int32_t Max, const QString &Text)> ProgressSet;
    std::function<void()> ProgressReset;
    std::function<void(const QString &Msg)> ShowInfo;
    std::function<void(int32_t Code, const QString &Msg)> ShowError;
    // A yes/no question in the error form; Default is the automatic answer.
    std::function<bool(const QString &Msg, bool Default)> AskYesNoErr;
    // Ends the program (never returns).
    std::function<void(int32_t ExitCode, const QString &Text)> FatalExit;
};

// Without a display (no DISPLAY and no WAYLAND_DISPLAY, or QT_QPA_PLATFORM=offscreen) nobody
// can answer; the default routines show no progress, write messages to the log, answer
// questions with their default and end the program after logging the text.
TSessionInteraction DefaultSessionInteraction();
// True when the environment has no display for dialogs.
bool SessionIsHeadless();

struct TKelvoServerHooks
{
    // The family folders as the family settings (kelvoenv) know them. Default: none, so no
    // family folder is known and the family path macros stay as written.
    TFamilyFolderLookup FamilyFolder = nullptr;
    // The session's progress, messages and questions; each empty routine gets the one of
    // DefaultSessionInteraction.
    TSessionInteraction Interaction;
};

// Installs the table; each empty entry gets its default. The routines are replaced in place,
// so a reference to them stays valid.
void InstallKelvoServerHooks(const TKelvoServerHooks &Hooks);
// The table in force, every interaction routine callable.
const TKelvoServerHooks &KelvoServerHooks();
