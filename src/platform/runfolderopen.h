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
//   folder's owner. Who may put an entry into a folder is its owner; with its group write bit,
//   the members of its group as the user and group databases list them; the users and groups of
//   its access list likewise; with its other write bit, anyone. An entry in a folder that an
//   untrusted user may write fails, the user's own too, unless the sticky bit keeps a trusted
//   owner's entry his: the other could have moved another entry of its owner's to the name. A
//   group that a process was given outside the databases is root's decision.
int runFolderRefusal(const struct stat &St, const QByteArray &Name, RefusedRunFolder *Refused);

// Opens Folder (its links followed: the run named it) and holds it as a folder of Kind, beside
// those held already; one held under the same name is kept as it is. False with errno when it
// cannot be held: a folder that is not there (ENOENT) is held once it is made, one that fails
// the check is never used (nothing below its name is reached). Refused, when given, names the
// folder or the entry on its way that failed, and why.
[[nodiscard]] bool holdRunFolder(RunFolderKind Kind, QStringView Folder,
                                 RefusedRunFolder *Refused = nullptr);
// Folder is a folder of Kind from now on: the folder at its name is checked and held when a
// name below it is first used. One below another run folder is reached through that one.
void nameRunFolder(RunFolderKind Kind, QStringView Folder);
// Folder, which the run opened and judged by runFolderRefusal itself (a folder it made,
// madefolders.h), is held as a folder of Kind through Held, shared with whoever opened it; one
// below another run folder is reached through that one.
void holdJudgedRunFolder(RunFolderKind Kind, QStringView Folder,
                         std::shared_ptr<const HeldFolderFd> Held);
