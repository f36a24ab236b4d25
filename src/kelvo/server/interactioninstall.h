// Installs the framework's forms into the routines that lower layers call: the session's
// progress and questions, the password prompt, the message boxes of the error object and the
// window that owns message boxes. Called once at program start, after the application object
// exists: with a widget application the boxes and the progress form, without one the
// automatic answers and the console progress.
#pragma once

void InstallInteractionRoutines();
