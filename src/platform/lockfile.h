// Lock files: small regular files beside what they guard, on which processes hold locks. A lock
// file is opened never through a symbolic link and without waiting (a pipe planted at the name is
// no lock file). openLockFile (the instance guard's) makes a missing one whole under a name of
// its own and puts it in place only while there is none, so that nobody finds it before it has
// its access; what counts as a lock file to trust is the caller's rule. The held lock files
// below (the settings writers' turns) are never found unheld either.
#pragma once

#include "platform/owntempfile.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <sys/stat.h>

struct LockFileRules
{
    // O_RDONLY or O_RDWR: how an existing file is opened (a new one is open for both).
    int access = 0;
    // Gives a new file its mode (and group) before it is put in place; the umask does not apply.
    std::function<void(int Fd)> setAccess;
    // Whether an existing file may be used, by its status (that of the name when the file cannot
    // be opened); empty: every regular file.
    std::function<bool(const struct stat &)> trusted;
};

enum class LockFileOpen {
    Opened,    // an existing file (fd)
    Made,      // made by this call (fd)
    Untrusted, // the file at the name does not meet the rule (refused: its status)
    Failed,    // errno; EAGAIN when others made or removed it meanwhile again and again
};

struct LockFileResult
{
    LockFileOpen how = LockFileOpen::Failed;
    int fd = -1;
    struct stat refused
    {
    };
};

// The lock file at Path, made when missing. A file removed by its holder between the open and
// the look counts as missing.
LockFileResult openLockFile(const QByteArray &Path, const LockFileRules &Rules);

// Lock files held as a turn: whoever holds a write record lock (open file description lock,
// byte 0) on the file that stands at the name holds the turn. Such a file is made under a
// temporary name of its own in the folder, empty, mode 0644 (only its owner can open it for
// writing, so nobody else can hold a write lock on it; anyone may read it), write-locked before
// it is put anywhere, and put in place only while there is none, or by an exchange with a file
// of its kind that it replaces: it is never found unheld. One made to show its owner a member
// of a group (ShownGroup, not gid_t(-1)) has that group and kMemberLockFileMode: the kernel
// keeps the set-group bit beside group execute only for a member of the file's group (it takes
// it away at a chmod by anyone else, and from a new file a set-group folder gives its group),
// so every process sees what no database may list; where the bit is not kept the file is
// 0644 of the group it got. Everything goes through the descriptor of the folder (DirFd, an
// O_PATH one will do; Folder its name for the temporary file's records).
inline constexpr mode_t kMemberLockFileMode = S_ISGID | 0654;

// Whether an entry (its status, not followed) is of the kind of a held lock file: a regular file
// of one name, empty, with no bits beyond read, write, set-group and group execute (which any
// user may give a file of his own: such a one is judged by its owner and replaced where it may
// be, as any other). Anything else at a lock file's name (a folder, a pipe, a link, a file with
// content or a second name) is not one and is never replaced nor removed.
bool isHeldLockFileKind(const struct stat &Entry);

// A new lock file held by this call, put in place as Name while there is none; its descriptor,
// or -1 with errno (EEXIST when another one stands there, EAGAIN when another's entry took the
// new file's name, EINVAL on a file system without the exclusive rename).
int placeHeldLockFile(int DirFd, const QByteArray &Folder, const QByteArray &Name,
                      gid_t ShownGroup = gid_t(-1));

// A new lock file held by this call put in the place of Judged, the lock file at Name judged
// free or not to be trusted (isHeldLockFileKind): the exchange leaves it in place only when it
// took Judged out, else what it took out is put back at once (the new file is held throughout,
// so nobody takes a turn on it) and the new one removed. Its descriptor, or -1 with EAGAIN to
// look again, or with the reason none can be put there.
int exchangeHeldLockFile(int DirFd, const QByteArray &Folder, const QByteArray &Name,
                         const struct stat &Judged, gid_t ShownGroup = gid_t(-1));

// Whether another open file holds a write lock on byte 0 of the lock file open as Fd (any
// access): a read probe meets only write locks, which only the file's owner can have.
bool isLockFileHeld(int Fd);

// Whether Name in the folder DirFd still is the file Fd has open (not followed).
bool isEntryOfHandle(int DirFd, const QByteArray &Name, int Fd);

// Lets go of a held lock file: removes Name when it still is that file, then closes it.
void releaseHeldLockFile(int DirFd, const QByteArray &Name, int Fd);
