// The thread's last system error and the system's text for an error code.
#pragma once

#include <QString>

// The thread's last system error (errno); the given code is cleared and answered as 0.
int GetLastErrorIgnoring(int Code);
// Clears "already exists" (EEXIST).
void ClearLastErrorAlreadyExists();
// The system's message for the code, line breaks as blanks, "Error" when empty, then " [" +
// code + "]".
void SysErrorText(int Code, QString &Text);
QString SysErrorText(int Code);
