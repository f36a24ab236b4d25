/*
 * Binds the session's callbacks to the framework's message and progress requests and picks widget
 * or console output at start. DialogsAreWidgets makes that choice, so it needs the application
 * object and the session state to be settled before InstallInteractionRoutines runs.
 */
#include "kelvo/server/interactioninstall.h"

#include "framework/base/errorobject.h"
#include "framework/base/messagerequests.h"
#include "framework/base/progress.h"

#include <QApplication>
#include <QWidget>

TSessionInteraction FrameworkSessionInteraction()
{
    TSessionInteraction ui;
    ui.UserCanAnswer = [] { return MessageHooksInstalled(); };
    ui.ProgressVisible = [] { return qzPBVisible(); };
    ui.ProgressStopped = [] { return qzPBStopped(); };
    // A false StopEnabled leaves the stop button as it is and does not disable it, so a busy text
    // cannot take away a stop that an earlier step allowed.
    ui.ProgressBusy = [](const QString &Text, bool StopEnabled) {
        qzPBBusy(Text, StopEnabled ? paEnabled : paNoChange);
    };
    ui.ProgressSet = [](int32_t Pos, int32_t Max, const QString &Text) {
        qzShowPB(Pos, Max, Text, paNoChange);
    };
    ui.ProgressReset = [] { qzPBReset(); };
    ui.ShowInfo = [](const QString &Msg) { qzMsgInfo(Msg); };
    ui.ShowError = [](int32_t Code, const QString &Msg) { qzMsgError(Code, Msg); };
    ui.AskYesNoErr = [](const QString &Msg, bool Default) { return qzMsgBoxYNErr(Msg, Default); };
    return ui;
}

bool FrameworkPasswordPrompt(const QString &Caption, const QString &Prompt, QString &Value,
                             const QString &Options)
{
    return qzInputQueryEx(Caption, Prompt, Value, Options);
}

bool DialogsAreWidgets()
{
    return WidgetsAvailable() && !SessionIsHeadless();
}

HWND ActiveWidgetWindow()
{
    // Null when no window of this program has the focus, for example while another program is in
    // front; the result is then 0.
    QWidget *active = QApplication::activeWindow();
    return active ? HWND(active->winId()) : 0;
}

void InstallInteractionRoutines()
{
    if (DialogsAreWidgets()) {
        InstallWinMessageHooks();
        ActivateProgressForm();
    } else {
        UseConsoleProgress(0);
    }
    SetGlobalErrCallbacks(ErrMsgErrorDefault, ErrMsgInfoDefault, globalErrMsgLog());
}
