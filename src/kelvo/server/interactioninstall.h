// The framework's forms as the routines that lower layers call (the session's progress and
// questions, the password prompt, the window that owns message boxes) for the program's layer
// tables, and, after the framework start, the message boxes and the progress switched on: with
// a widget application the boxes and the progress form, without one the automatic answers and
// the console progress.
#pragma once

#include "framework/base/appkeys.h"
#include "kelvo/server/kelvoserverhooks.h"

// The session's progress, messages and questions through the framework's progress and message
// requests (automatic answers while no message boxes are installed).
TSessionInteraction FrameworkSessionInteraction();
// The framework's input dialog as the text layer's password prompt.
bool FrameworkPasswordPrompt(const QString &Caption, const QString &Prompt, QString &Value,
                             const QString &Options);
// True when the dialogs are widgets: a widget application with a display.
bool DialogsAreWidgets();
// The application's active widget window, 0 when none; the owner of message boxes when the
// dialogs are widgets.
HWND ActiveWidgetWindow();
// Once, after the framework start: with widget dialogs the message boxes and the progress form,
// else the console progress; the error object's message routines.
void InstallInteractionRoutines();
