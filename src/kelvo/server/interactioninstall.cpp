#include "kelvo/server/interactioninstall.h"

#include "framework/base/appkeys.h"
#include "framework/base/errorobject.h"
#include "framework/base/messagerequests.h"
#include "framework/base/progress.h"
#include "framework/text/scrambler.h"
#include "kelvo/server/sessioninteraction.h"

#include <QApplication>
#include <QWidget>

void InstallInteractionRoutines()
{
    const bool widgets = WidgetsAvailable() && !SessionIsHeadless();
    if (widgets) {
        InstallWinMessageHooks();
        ActivateProgressForm();
        SetActiveWindowHook([]() -> HWND {
            QWidget *active = QApplication::activeWindow();
            return active ? HWND(active->winId()) : 0;
        });
    } else {
        UseConsoleProgress(0);
    }
    SetGlobalErrCallbacks(ErrMsgErrorDefault, ErrMsgInfoDefault, globalErrMsgLog());

    TSessionInteraction ui;
    ui.UserCanAnswer = [] { return MessageHooksInstalled(); };
    ui.ProgressVisible = [] { return qzPBVisible(); };
    ui.ProgressStopped = [] { return qzPBStopped(); };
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
    SetSessionInteraction(ui);

    setPasswordPromptRoutine(
        [](const QString &caption, const QString &prompt, QString &value, const QString &options) {
            return qzInputQueryEx(caption, prompt, value, options);
        });
}
