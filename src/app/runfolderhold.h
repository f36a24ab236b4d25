// The run's own folders, held from the start (the program folder, the registry folder) and
// when the result folder is set: every own file of the run is made, read, removed and replaced
// from the held folder's descriptor, or from a new folder at its name that passes the same check
// (platform/runfolders.h); the folders' names are kept for what is shown.
#pragma once

#include <QString>
#include <QStringView>

// Holds the program folder. False, after one line on standard error that fails the run, when
// it fails the check: nothing of the run may be written there. A folder that is not there yet
// is no refusal: it is checked and held once it is made.
[[nodiscard]] bool HoldProgramFolder();
// Why the folder beside the program was not taken as the program folder (HoldProgramFolder took
// the user's own in its place), once: for the program log; empty where it was taken.
[[nodiscard]] QString TakeProgramFolderNotice();
// The registry folder, checked as the program folder is (none there: once it is made).
void HoldRegistryFolder();
// The result folder, in place of the one held before, checked as the program folder is.
void HoldResultFolder(QStringView Dir);
