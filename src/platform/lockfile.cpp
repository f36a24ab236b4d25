#include "platform/lockfile.h"

#include "platform/fileops.h"

#include "platform/ownedtempfolder.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Opens and makes that lose to another process making or removing the file are tried again
// this many times.
constexpr int kLockFileRaces = 3;

void closeKeepingErrno(int fd)
{
    const int err = errno;
    ::close(fd);
    errno = err;
}

// Renames the new file made (open as Fd) to To in its folder while there is none and hands Fd
// on; else removes and closes it: -1 with errno (EEXIST when another process put one there,
// EAGAIN when another's entry took the made file's name, EINVAL without the exclusive rename).
int renameMadeIntoPlace(const QByteArray &To, OwnTempFile &Made, int Fd)
{
    PutRules rules;
    rules.replace = false;
    rules.lookWithoutFlags = false;
    struct stat mine
    {
    };
    if (::fstat(Fd, &mine) == 0 &&
        putOwnEntry(Made.dirFd(), Made.entryName().constData(), To.constData(), mine, rules)) {
        Made.release();
        return Fd;
    }
    Made.remove();
    closeKeepingErrno(Fd);
    return -1;
}

// Puts a new lock file in place while there is none; -1 with EEXIST when another process made
// one meanwhile.
int makeLockFile(const QByteArray &path, const LockFileRules &rules)
{
    std::optional<OwnTempFile> made;
    made.emplace(OwnTempFile::folderOf(path), "lck");
    const int fd = made->duplicateHandle();
    if (fd < 0) {
        made->remove();
        return -1;
    }
    if (rules.setAccess)
        rules.setAccess(fd);
    if (renameMadeIntoPlace(lastPartOfName(path), *made, fd) >= 0)
        return fd;
    const int err = errno;
    // A file system without the exclusive rename: made in place (briefly its owner's only).
    if (err == EINVAL || err == ENOSYS) {
        const int made = openRegularFile(path, O_RDWR | O_NOFOLLOW | O_CREAT | O_EXCL, 0600);
        if (made >= 0 && rules.setAccess)
            rules.setAccess(made);
        return made;
    }
    errno = err;
    return -1;
}

} // namespace

LockFileResult openLockFile(const QByteArray &Path, const LockFileRules &Rules)
{
    for (int attempt = 0; attempt < kLockFileRaces; ++attempt) {
        LockFileResult result;
        result.how = LockFileOpen::Opened;
        result.fd = openRegularFile(Path, Rules.access | O_NOFOLLOW);
        if (result.fd < 0 && errno == ENOENT) {
            result.how = LockFileOpen::Made;
            result.fd = makeLockFile(Path, Rules);
            if (result.fd >= 0)
                return result;
            if (errno == EEXIST)
                continue;
        }
        struct stat st
        {
        };
        if (result.fd < 0) {
            // One that may not be opened is judged by its name.
            const int err = errno;
            if ((err == EACCES || err == EPERM) && Rules.trusted &&
                ::lstat(Path.constData(), &st) == 0 && S_ISREG(st.st_mode) && !Rules.trusted(st))
                return {LockFileOpen::Untrusted, -1, st};
            errno = err;
            return {};
        }
        if (::fstat(result.fd, &st) != 0) {
            closeKeepingErrno(result.fd);
            return {};
        }
        if (st.st_nlink == 0) {
            // Removed by its holder since the open: a turn went by.
            ::close(result.fd);
            continue;
        }
        if (!Rules.trusted || Rules.trusted(st))
            return result;
        ::close(result.fd);
        return {LockFileOpen::Untrusted, -1, st};
    }
    errno = EAGAIN;
    return {};
}

namespace {

constexpr mode_t kHeldLockFileMode = 0644;

struct flock lockOfByteZero(short Type)
{
    struct flock lock
    {
    };
    lock.l_type = Type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return lock;
}

// Gives a new lock file its access: kMemberLockFileMode and the group shown where the kernel
// keeps them, else kHeldLockFileMode.
bool setHeldLockFileAccess(int fd, gid_t shownGroup)
{
    struct stat st
    {
    };
    if (shownGroup != gid_t(-1) && ::fstat(fd, &st) == 0 &&
        (st.st_gid == shownGroup || ::fchown(fd, uid_t(-1), shownGroup) == 0) &&
        ::fchmod(fd, kMemberLockFileMode) == 0 && ::fstat(fd, &st) == 0 &&
        (st.st_mode & 07777) == kMemberLockFileMode)
        return true;
    return ::fchmod(fd, kHeldLockFileMode) == 0;
}

// A new lock file under a temporary name in the folder (Temp), held by this call: its
// descriptor, or -1 with errno (Temp then removed).
int makeHeldLockFile(int dirFd, const QByteArray &folder, std::optional<OwnTempFile> &temp,
                     gid_t shownGroup)
{
    // The caller keeps the folder open for as long as the call lasts.
    temp.emplace(dirFd, folder, "lck", 0600, OwnTempFile::FolderFd::Borrowed);
    const int fd = temp->duplicateHandle();
    struct flock lock = lockOfByteZero(F_WRLCK);
    // Held while it is still its maker's alone: nobody opens it and takes a lock before it.
    if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 && setHeldLockFileAccess(fd, shownGroup))
        return fd;
    if (fd >= 0)
        closeKeepingErrno(fd);
    temp->remove();
    return -1;
}

} // namespace

bool isHeldLockFileKind(const struct stat &Entry)
{
    return S_ISREG(Entry.st_mode) && Entry.st_nlink == 1 && Entry.st_size == 0 &&
           (Entry.st_mode & 07777 & ~(S_ISGID | S_IXGRP | 0666)) == 0;
}

int placeHeldLockFile(int DirFd, const QByteArray &Folder, const QByteArray &Name, gid_t ShownGroup)
{
    std::optional<OwnTempFile> made;
    const int fd = makeHeldLockFile(DirFd, Folder, made, ShownGroup);
    if (fd < 0)
        return -1;
    if (renameMadeIntoPlace(Name, *made, fd) >= 0)
        return fd;
    errno = errno == ENOSYS ? EINVAL : errno;
    return -1;
}

int exchangeHeldLockFile(int DirFd, const QByteArray &Folder, const QByteArray &Name,
                         const struct stat &Judged, gid_t ShownGroup)
{
    if (!isHeldLockFileKind(Judged)) {
        errno = EPERM;
        return -1;
    }
    std::optional<OwnTempFile> made;
    const int fd = makeHeldLockFile(DirFd, Folder, made, ShownGroup);
    if (fd < 0)
        return -1;
    // The old lock file goes only when it is still the one judged, and the new one is then in its
    // place (putOwnEntry).
    const QByteArray temp = made->entryName();
    PutRules rules;
    rules.expected = &Judged;
    rules.lookWithoutFlags = false;
    struct stat mine
    {
    };
    if (::fstat(fd, &mine) == 0 &&
        putOwnEntry(DirFd, temp.constData(), Name.constData(), mine, rules)) {
        made->release();
        return fd;
    }
    const int err = errno;
    made->remove();
    // What the temporary name holds then is no longer found by anyone (with three writers at once,
    // another one's new file): it goes too, when it is a lock file.
    const int left = ::openat(DirFd, temp.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat out
    {
    };
    if (left >= 0 && ::fstat(left, &out) == 0 && isHeldLockFileKind(out))
        (void)removeEntryHolding(DirFd, temp.constData(), out);
    if (left >= 0)
        ::close(left);
    ::close(fd);
    errno = err == ESTALE || err == ENOENT ? EAGAIN : err;
    return -1;
}

bool isLockFileHeld(int Fd)
{
    struct flock probe = lockOfByteZero(F_RDLCK);
    return ::fcntl(Fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

bool isEntryOfHandle(int DirFd, const QByteArray &Name, int Fd)
{
    struct stat named
    {
    };
    struct stat opened
    {
    };
    return ::fstatat(DirFd, Name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(Fd, &opened) == 0 && sameEntry(named, opened);
}

void releaseHeldLockFile(int DirFd, const QByteArray &Name, int Fd)
{
    if (Fd < 0)
        return;
    const int err = errno;
    struct stat held
    {
    };
    if (::fstat(Fd, &held) == 0)
        (void)removeEntryHolding(DirFd, Name.constData(), held);
    ::close(Fd);
    errno = err;
}
