// The end file that a fatal exit leaves behind: the program sets its name at start-up (and
// again when its result folder changes), so that a run ended by a fatal report still tells
// its caller the error code.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

// Empty (the default) writes nothing.
void SetFatalEndFileName(QStringView FileName);
// Replaces the file's content with Code in decimal, no line end. True when written.
bool WriteFatalEndFile(int32_t Code);
