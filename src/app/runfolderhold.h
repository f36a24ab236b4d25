// The run's own folders, opened once at the start (the program folder, its Data/ and the
// folders in it, the registry folder) and when the result folder is set: every own file of the
// run is made, read, removed and replaced through the held descriptors from then on
// (platform/runfolders.h), the folders' names kept for what is shown.
#pragma once

#include <QStringView>

// Holds the program folder. False, after one line on standard error that fails the run, when
// it is another user's: nothing of the run may be written there. A folder that cannot be
// opened (none, no folder) is no refusal: the files the run cannot write there are said when
// they are written.
[[nodiscard]] bool HoldProgramFolder();
// Data/ of the program folder when it is the user-data folder (made when it is missing, in
// the held program folder) and the folders of it that are there; the registry folder.
void HoldDataFolders();
// The result folder, in place of the one held before; one that cannot be opened is not held.
void HoldResultFolder(QStringView Dir);
