// Putting a file written through QSaveFile in place only when every byte reached the disk.
#pragma once

#include "platform/tempfiletable.h"

#include <memory>

class QSaveFile;

// Commits File after writing out what its buffer still holds. Qt's commit puts the file in
// place even when that last write failed (a full disk), leaving it empty or cut short; here
// such a file is dropped and the old one stays. False when the file is not in place.
bool commitSaveFile(QSaveFile &File);
// Notes the temporary file that File (open for writing) fills for the stop's net, for the life
// of the answer: drop it once File is committed or cancelled. Empty where Qt writes in place.
[[nodiscard]] std::unique_ptr<RegisteredTempFile> noteSaveFileTemp(const QSaveFile &File);
