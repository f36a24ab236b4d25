// Putting a file written through QSaveFile in place only when every byte reached the disk.
#pragma once

class QSaveFile;

// Commits File after writing out what its buffer still holds. Qt's commit puts the file in
// place even when that last write failed (a full disk), leaving it empty or cut short; here
// such a file is dropped and the old one stays. False when the file is not in place.
bool commitSaveFile(QSaveFile &File);
