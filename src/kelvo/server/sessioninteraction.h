// What the server session shows and asks while it connects and waits: the running progress
// text with its stop button, server messages, the question whether to end the program, and
// the fatal exit. One process-wide set of routines; the program start (or a test) installs
// its own, the defaults are those of a run without a display.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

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
// Installs the routines; an empty one falls back to its default.
void SetSessionInteraction(const TSessionInteraction &Interaction);
const TSessionInteraction &SessionInteraction();

// True when the environment has no display for dialogs.
bool SessionIsHeadless();
