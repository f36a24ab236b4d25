// Opens a folder of the run and holds it (runfolders.h), once its checks pass.
#pragma once

#include "platform/runfolders.h"

#include <QString>
#include <QStringView>

// What a folder must be to be held: the user's own (Own: the running user or root owns it, or
// it is a shared folder with the sticky bit, else EPERM), or one he may use (Usable: reached
// without another user's entry in a sticky folder on the way, EACCES), or a folder of the program's
// own naming in its folder (OwnName: taken as openOwnFolderBelow takes it from its folder, never
// through a link, ELOOP). Either way it is a folder (ENOTDIR) that is there (ENOENT).
enum class RunFolderCheck { Own, Usable, OwnName };

// Opens Folder (its links followed: the run named it) and holds it as a folder of Kind, beside
// those held already; one held under the same name is kept as it is. False with errno on
// failure, nothing then held; Refused, when given, names the folder or the plant on its way.
[[nodiscard]] bool holdRunFolder(RunFolderKind Kind, QStringView Folder, RunFolderCheck Check,
                                 QString *Refused = nullptr);
