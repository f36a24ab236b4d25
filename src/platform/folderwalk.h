// The one walk through a folder tree that every command working on many files uses, and its
// rule for symbolic links: a link is never followed. A link to a folder is not descended, and a
// link of any kind (to a file, to a folder, to nothing) reaches the entry step as the link
// itself (faSymLink set), never as what it points to; the step decides what to do with it. The
// folder the caller names is taken as it is, also when it is a link.
// Names are taken as the folders hold them. A name that cannot be carried as a file name
// (LeftOutName, platform/fileops.h) never reaches the entry step and is never descended; it goes
// to the leftOut step, so that the caller can name it.
#pragma once

#include "fileops.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>

// The steps of a walk; each one is optional.
struct FolderWalkSteps
{
    // Before a folder's entries, the root first; false passes the folder over.
    std::function<bool(const QString &Dir)> enter;
    // Each entry of the folder that matches the mask, in name order: files, links and real
    // folders, with listFolder's attributes. False stops the whole walk.
    std::function<bool(const QString &Dir, const FolderEntry &Entry)> entry;
    // Each name of the folder that cannot be carried, once: when it matches the mask as the
    // entries do, or, with SubFolders, when it is a real folder, which is then not walked, or a
    // link to a folder and a linkedFolder step is given. False stops the whole walk.
    std::function<bool(const QString &Dir, const LeftOutName &Name)> leftOut;
    // After the folder's entries and left-out names, before its sub-folders.
    std::function<void(const QString &Dir)> entriesDone;
    // With SubFolders, each link to a folder of the folder, which is never walked. False stops
    // the whole walk.
    std::function<bool(const QString &Dir, const FolderEntry &Entry)> linkedFolder;
    // After the folder and its sub-folders.
    std::function<void(const QString &Dir)> leave;
    // A folder of the walk that is there but could not be read whole, with the system's errno
    // (listFolder's Error), once: what was read of it is handed on, a sub-folder not read is
    // not walked. False stops the whole walk. Without it such a folder is taken as it was read.
    std::function<bool(const QString &Dir, int Error)> unread;
};

// Walks Dir: its entries that match Mask (listFolder's Mask and Attr), then, with SubFolders,
// each real sub-folder (hidden ones too, never a link) in name order the same way. Folders are
// handed on with a trailing "/". False when a step stopped the walk; then no leave step follows.
bool walkFolderTree(QStringView Dir, QStringView Mask, int Attr, bool SubFolders,
                    const FolderWalkSteps &Steps);

// Attributes of a folder that the walk descends into: a folder, not a link to one.
bool isRealFolder(int Attributes);
// True when Path itself is a symbolic link (a trailing "/" is ignored).
bool isSymbolicLink(QStringView Path);
// True when Path is a symbolic link whose chain ends in a regular file.
bool isLinkToRegularFile(QStringView Path);
// The last-write time of the link itself, not of what it points to; False when Path is no link.
bool linkLastWriteMs(QStringView Path, int64_t &Ms);
// Removes Path as a link; what it points to stays untouched. False when it is no link or
// cannot be removed.
bool removeSymbolicLink(QStringView Path);
