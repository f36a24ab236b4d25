// Opens a folder of the run and holds it (runfolders.h), once its check passes.
#pragma once

#include "platform/runfolders.h"

#include <QString>
#include <QStringView>

// The one check a folder at a run folder's name passes, when it is first opened and whenever a
// new folder is found at its name:
// - nothing of another user's in a sticky folder on the way (EACCES), a folder (ENOTDIR);
// - walking from the root, its links followed as entries of their own, each entry on the way
//   and the folder itself was put at its name only by root, the user or an owner trusted so far
//   (EPERM): an owner of another user's entry that passes is trusted as the kernel trusts a
//   folder's owner. A link or folder of another user in a folder that anyone but its owner may
//   write (sticky or not; a group, an access list) fails, and so does one of a trusted owner,
//   the user's own too, in such a folder without the sticky bit: any of them could have moved
//   another entry of its owner's to the name.
int runFolderRefusal(const struct stat &St, const QByteArray &Name, QByteArray *Refused);

// Opens Folder (its links followed: the run named it) and holds it as a folder of Kind, beside
// those held already; one held under the same name is kept as it is. False with errno when it
// cannot be held: a folder that is not there (ENOENT) is held once it is made, one that fails
// the check is never used (nothing below its name is reached). Refused, when given, names the
// folder or the entry on its way that failed.
[[nodiscard]] bool holdRunFolder(RunFolderKind Kind, QStringView Folder,
                                 QString *Refused = nullptr);
// Folder is a folder of Kind from now on: the folder at its name is checked and held when a
// name below it is first used. One below another run folder is reached through that one.
void nameRunFolder(RunFolderKind Kind, QStringView Folder);
// Folder, which the run opened and judged by runFolderRefusal itself (a folder it made,
// madefolders.h), is held as a folder of Kind through a copy of Fd; one below another run folder
// is reached through that one.
void holdJudgedRunFolder(RunFolderKind Kind, QStringView Folder, int Fd, const struct stat &St);
