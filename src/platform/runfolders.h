// The run's own folders (the program folder, the result folder, the registry folder, the work
// folder), each held open from the moment it is first opened or made, by its absolute name as
// the run took it. A name below one of them is reached from the held descriptor, never through
// the folder's name alone: each time, the folder at the name is looked at, and
// - the held folder there, or a new folder that passes the check the first one passed (the
//   user removed and made it again), is used and held from then on;
// - another folder there (another user's, exchanged in) is never used, and the notice routine
//   says so once: the program folder is still reached through its held descriptor; below the
//   others nothing is reached (EPERM, EACCES);
// - nothing there is nothing (ENOENT), as the name says.
// The folder's name stays for what is shown.
#pragma once

#include "platform/heldfolderfd.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

enum class RunFolderKind { Program, Result, Registry, Work };

// Whether Folder is a folder of Kind (held or waiting to be made).
bool isRunFolderHeld(RunFolderKind Kind, QStringView Folder);
// Folder (named as the run names it) is a folder of Kind from now on, beside those there
// already; Held is what was opened and checked for it (none while the folder is not there, or
// refused for Refused).
void addRunFolder(RunFolderKind Kind, QStringView Folder, std::shared_ptr<const HeldFolderFd> Held,
                  const QString &Refused = {});
// Lets the folders of Kind go (the result folder before another is held).
void releaseRunFolders(RunFolderKind Kind);
// Whether Name (in the file system's encoding) is a run folder's own name.
bool isRunFolderName(const QByteArray &Name);
// Whether Name is a run folder's own name that leads nowhere while the folder held is still
// there (moved away, not removed): a folder made there on the way to another would be a new
// one in its place.
bool isMovedRunFolderName(const QByteArray &Name);
// The length of the part of Name that names the run folder it lies below (the longest), 0 when
// it lies below none; a name that leaves the folder by ".." lies below none.
qsizetype runFolderPrefixOf(const QByteArray &Name);

// How many folders the run made, removed or moved, and new folders it took at a run folder's
// name, so far: a file kept open below a run folder is looked at again when this changed.
uint64_t runFolderChanges();
// A folder was made, removed or moved by the run.
void noteFolderChange();

// The length of "/proc/self/fd/N" at the start of Name (folderPathOfHandle) for an open N, else
// 0: such a name is reached from descriptor N itself, with or without /proc.
qsizetype descriptorPrefixOf(const QByteArray &Name);

// Why a folder is not taken at a run folder's name: the folder or the entry on its way that
// failed, and in words who else could have put it there and what makes the folder usable
// (empty where the check itself failed).
struct RefusedRunFolder
{
    QByteArray entry;
    QString why;
};
// The check a folder at a run folder's name must pass to be taken, first or in place of one held
// before: 0, or why not (errno). Refused, when given, says what failed. The check is installed by
// runfolderopen.cpp.
using RunFolderCheckFn = int (*)(const struct stat &St, const QByteArray &Name,
                                 RefusedRunFolder *Refused);
void setRunFolderCheck(RunFolderCheckFn Check);
// The installed check of the folder St at Name, the names on its way looked at as they are now
// (not reached through the run folders).
int checkRunFolderAtName(const struct stat &St, const QByteArray &Name, RefusedRunFolder *Refused);
// Why the run folder Name lies below (or is) was refused at its last look, in words; empty
// where it was not.
QString runFolderRefusalText(const QByteArray &Name);
// Said once for each folder found at a run folder's name that was not used.
using RunFolderNoticeFn = void (*)(const QString &Text);
void setRunFolderNotice(RunFolderNoticeFn Notice);

// What a run folder's own name stands for in a call: the folder (opened, looked at, entered:
// reached as the folder held) or its entry in the folder above (made, removed, renamed: by
// the name).
enum class RunFolderEntry { Folder, Entry };

// A name as the file layer reaches it: from the descriptor of the run folder it lies below
// (dir(), rest()), else as it is (AT_FDCWD). When the run folder cannot be reached (nothing at
// its name, another user's folder there and none held), reached() is False with errno.
class ReachedName
{
public:
    explicit ReachedName(const QByteArray &Name, RunFolderEntry Entry = RunFolderEntry::Folder);
    // Sets errno to why the name cannot be reached and answers False, or True.
    bool reached() const;
    int dir() const;
    // Whether the name is reached through a folder the run holds.
    bool throughRunFolder() const { return m_held != nullptr; }
    // That folder, shared (null when the name is reached otherwise).
    const std::shared_ptr<const HeldFolderFd> &heldFolder() const { return m_held; }
    const char *rest() const { return m_rest.constData(); }

private:
    std::shared_ptr<const HeldFolderFd> m_held;
    int m_dir = AT_FDCWD;
    QByteArray m_rest;
    int m_error = 0;
};

// Where Folder is a run folder's own name: the folder held that a name there is reached through
// now, sharing its descriptor, so that nobody needs another of the same folder; else null.
std::shared_ptr<const HeldFolderFd> heldRunFolderAt(const QByteArray &Folder);

// A name reached through another descriptor's folder (folderPathOfHandle, "/proc/self/fd/N/")
// in where that folder is now, for lines and errors; any other name as it is.
QString shownRunFolderName(QStringView Name);

// The calls of the file layer on a name, each made through ReachedName: -1 (or False) with
// errno as the call gives it, or as the name could not be reached.
int reachedStat(const QByteArray &Name, struct stat &St, bool FollowLink = true,
                RunFolderEntry Entry = RunFolderEntry::Folder);
int reachedOpen(const QByteArray &Name, int Flags, mode_t Mode = 0);
int reachedUnlink(const QByteArray &Name, int Flags = 0);
int reachedMkdir(const QByteArray &Name, mode_t Mode);
ssize_t reachedReadlink(const QByteArray &Name, char *Buffer, size_t Size);
int reachedAccess(const QByteArray &Name, int Mode);
int reachedChmod(const QByteArray &Name, mode_t Mode);
