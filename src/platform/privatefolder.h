// The per-user private folder for temporary work: never a predictable name in a shared
// temporary folder that another user could have made or can write to.
#pragma once

#include "platform/heldfolderfd.h"

#include <QString>
#include <QStringView>

#include <memory>

// $XDG_RUNTIME_DIR when it is a folder (not a link) of the effective user with no group or
// other access; else a folder made once per process with mkdtemp in tempFolder(), checked the
// same way and removed when the process ends. Trailing "/"; empty when neither can be had.
QString privateTempFolder();
// The descriptor of the folder privateTempFolder made for this process, shared, where Folder
// names it (with or without the trailing "/"); null for any other folder or $XDG_RUNTIME_DIR.
std::shared_ptr<const HeldFolderFd> privateTempFolderHandle(QStringView Folder);
// Whether Name (a name in the file system's encoding with no link left in it) lies in the folder
// that privateTempFolder made for this process: it goes with the process, so nothing written
// there has to reach the disk before the process goes on.
bool isInProcessTempFolder(const QByteArray &Name);
// The user's own runtime folder, the same for every process of the user: $XDG_RUNTIME_DIR as
// above, else /run/user/<uid>, else /tmp/tessmar-<uid> (made with mode 0700), each only when
// private. Trailing "/"; empty when none can be used.
QString userRuntimeFolder();
// A real folder (not a link) owned by the effective user, without group or other access.
bool isPrivateFolder(QStringView Dir);
