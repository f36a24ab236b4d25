// Creating a folder with its parents, logging failures.
#pragma once

#include <QString>

// Creates a missing folder with all its parents. Flags bit 0 logs a failure; bit 1 lets the
// creation raise so that the exception's text is logged. Nothing is reported to the caller.
void CreateDirIfNotExists(const QString &Dir, int Flags = 0);
