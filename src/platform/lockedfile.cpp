#include "platform/lockedfile.h"

#include "platform/fileops.h"
#include "platform/lockwait.h"
#include "platform/systemevents.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Record locks on the file itself (open file description locks, which a second open in the same
// process does not share). Readers hold the content byte shared; a writer holds the writers'
// byte exclusively for its read-modify-write, and the content byte too while it rewrites the
// file in place. Only a process that has the file open for writing can hold a write lock, so
// nobody who cannot write the file makes the program wait; read locks (which any reader could
// hold) are never waited for by a writer. flock and other users' locks on the folder mean
// nothing here.
constexpr off_t kContentByte = 0;
constexpr off_t kWritersByte = 1;
// Writers that replace the file by a rename take turns on a lock file beside it (the writers'
// byte dies with the file it was taken on). Only those who may change the folder make it or
// write it; its first bytes count the turns taken on it, so that a waiter sees the writers
// before it go on.
constexpr off_t kTurnsByte = 0;
// A name replaced again and again by writers of another kind (without the lock file) is
// tried again this many times at most.
constexpr int kUpdateRetries = 1000;

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- Files whose lock was not had in time: not waited for again in this run.

std::mutex givenUpMutex;
QSet<QByteArray> &givenUpFiles()
{
    static QSet<QByteArray> files;
    return files;
}

bool isGivenUp(const QByteArray &path)
{
    std::lock_guard guard(givenUpMutex);
    return givenUpFiles().contains(path);
}

// The first wait of a file that ended without its lock is reported; later ones are single
// tries and say nothing.
void noteWaitEnded(const QByteArray &path, LockWaitResult result)
{
    if (result == LockWaitResult::TimedOut) {
        std::lock_guard guard(givenUpMutex);
        if (givenUpFiles().contains(path))
            return;
        givenUpFiles().insert(path);
    }
    reportLockWait(QFile::decodeName(path), result, kSettingsLockWaitMs);
}

int waitLimitMs(const QByteArray &path)
{
    return isGivenUp(path) ? 0 : kSettingsLockWaitMs;
}

std::atomic<RefusedFileReporter> refusedFileReporter{nullptr};

struct flock byteLock(short type, off_t byte)
{
    struct flock lock
    {
    };
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return lock;
}

// One try; a lock that only read locks stand in the way of counts as taken when readersMayPass:
// nobody in the middle of a write holds them.
LockTry tryByteLock(int fd, short type, off_t byte, bool readersMayPass)
{
    struct flock lock = byteLock(type, byte);
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return LockTry::Taken;
    if (errno != EAGAIN && errno != EACCES)
        return LockTry::Failed;
    if (!readersMayPass)
        return LockTry::Busy;
    struct flock probe = byteLock(F_RDLCK, byte);
    if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK)
        return LockTry::Taken;
    return LockTry::Busy;
}

// Waits for the byte lock within the limit of the file (path). False (errno EWOULDBLOCK, or
// EINTR for a stop) when another holder kept it; a file system without record locks is used
// without them.
bool lockByte(int fd, short type, off_t byte, const QByteArray &path)
{
    const LockWaitResult result = waitForLock(
        [&] { return tryByteLock(fd, type, byte, type == F_WRLCK); }, waitLimitMs(path));
    if (result == LockWaitResult::Taken || result == LockWaitResult::Failed)
        return true;
    noteWaitEnded(path, result);
    errno = result == LockWaitResult::Stopped ? EINTR : EWOULDBLOCK;
    return false;
}

bool writeAllBytes(int fd, const QByteArray &bytes)
{
    return writeAll(fd, bytes.constData(), bytes.size());
}

bool closeKeepingErrno(int fd, bool ok)
{
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

// The name still stands for the open file (a writer may have renamed another over it).
bool nameRefersTo(const QByteArray &path, int fd)
{
    struct stat named
    {
    };
    struct stat open
    {
    };
    return ::stat(path.constData(), &named) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

// ---- The writers' lock file

QByteArray lockFileName(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return path.left(slash + 1) + '.' + path.mid(slash + 1) + ".lock";
}

// Only those who may change the folder may hold the lock file: a link or anything but a
// regular file of one name is none; in a sticky folder only the running user's or the folder
// owner's file, writable by its owner alone, counts (others there may not replace the settings
// file); elsewhere the group and others may write it only where they may write the folder.
bool isTrustedLockFile(int fd, const struct stat &folder)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        return false;
    if (folder.st_mode & S_ISVTX)
        return (st.st_uid == ::geteuid() || st.st_uid == folder.st_uid) &&
               (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if ((st.st_mode & S_IWOTH) && !(folder.st_mode & S_IWOTH))
        return false;
    return !(st.st_mode & S_IWGRP) || (folder.st_mode & S_IWOTH) ||
           ((folder.st_mode & S_IWGRP) && st.st_gid == folder.st_gid);
}

// A new lock file gets the folder's group and write permission for the classes that may write
// the folder (only its owner in a sticky folder).
void setLockFileAccess(int fd, const struct stat &folder)
{
    mode_t mode = 0644;
    if (!(folder.st_mode & S_ISVTX)) {
        struct stat st
        {
        };
        const bool folderGroup =
            ::fstat(fd, &st) == 0 &&
            (st.st_gid == folder.st_gid || ::fchown(fd, uid_t(-1), folder.st_gid) == 0);
        if ((folder.st_mode & S_IWGRP) && folderGroup)
            mode |= S_IWGRP;
        if (folder.st_mode & S_IWOTH)
            mode |= S_IWGRP | S_IWOTH;
    }
    (void)::fchmod(fd, mode);
}

// Makes the lock file whole under a name of its own and puts it in place only while there is
// none, so that nobody finds it before it has its group and mode. -1 with EEXIST when another
// writer made one meanwhile.
int makeLockFile(const QByteArray &lockPath, const struct stat &folder)
{
    QByteArray tmpl = lockPath + ".XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    setLockFileAccess(fd, folder);
    if (::renameat2(AT_FDCWD, tmpl.constData(), AT_FDCWD, lockPath.constData(), RENAME_NOREPLACE) ==
        0)
        return fd;
    const int err = errno;
    ::unlink(tmpl.constData());
    ::close(fd);
    // A file system without the exclusive rename: made in place (briefly its owner's only).
    if (err == EINVAL || err == ENOSYS) {
        const int made = openRegularFile(lockPath, O_RDWR | O_NOFOLLOW | O_CREAT | O_EXCL, 0600);
        if (made >= 0)
            setLockFileAccess(made, folder);
        return made;
    }
    errno = err;
    return -1;
}

// The lock file opened for writing, made when missing. -1 with EAGAIN when another writer
// removed or made it meanwhile (to be tried again), else with the reason it cannot be used (a
// folder the writer may not change, a lock file not to be trusted).
int openLockFile(const QByteArray &lockPath, const struct stat &folder)
{
    int fd = openRegularFile(lockPath, O_RDWR | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        fd = makeLockFile(lockPath, folder);
        if (fd < 0 && errno == EEXIST)
            errno = EAGAIN;
    }
    if (fd < 0)
        return -1;
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
        ::close(fd);
        errno = EAGAIN;
        return -1;
    }
    if (isTrustedLockFile(fd, folder))
        return fd;
    // Removed by its holder since the look above: a turn went by, and the next lock file
    // decides. Going on without one would write beside the next holder.
    const bool removed = ::fstat(fd, &st) == 0 && st.st_nlink == 0;
    ::close(fd);
    errno = removed ? EAGAIN : EACCES;
    return -1;
}

uint64_t turnsTaken(int fd)
{
    uint64_t turns = 0;
    return ::pread(fd, &turns, sizeof turns, 0) == sizeof turns ? turns : 0;
}

enum class WritersLock {
    Held,       // the lock file is held
    NoLockFile, // none can be used: the file's own writers' byte is all there is
    NotTaken,   // another writer kept it without progress (EWOULDBLOCK) or a stop (EINTR)
};

// Takes the lock file of path. A waiter waits its turn behind writers that go on: the limit
// starts again whenever a holder finished (the count of turns moved, or the holder removed the
// lock file); only a holder that keeps it without progress for the limit makes it give up.
WritersLock takeLockFile(const QByteArray &path, int &lockFd)
{
    lockFd = -1;
    struct stat folder
    {
    };
    if (::stat(folderOf(path).constData(), &folder) != 0)
        return WritersLock::NoLockFile;
    const QByteArray lockPath = lockFileName(path);
    const int limitMs = waitLimitMs(path);
    int64_t progressAt = nowMs();
    int races = 0;
    for (;;) {
        const int fd = openLockFile(lockPath, folder);
        if (fd < 0 && errno == EAGAIN) {
            // Made or removed by another writer between two looks: a turn goes on.
            if (++races < kUpdateRetries && !stopSignalArrived())
                continue;
            const LockWaitResult ended =
                stopSignalArrived() ? LockWaitResult::Stopped : LockWaitResult::TimedOut;
            noteWaitEnded(path, ended);
            errno = ended == LockWaitResult::Stopped ? EINTR : EWOULDBLOCK;
            return WritersLock::NotTaken;
        }
        if (fd < 0)
            return WritersLock::NoLockFile;
        races = 0;
        uint64_t turns = turnsTaken(fd);
        bool replaced = false;
        LockWaitResult result = LockWaitResult::TimedOut;
        for (;;) {
            result = waitForLock(
                [&] {
                    const LockTry taken = tryByteLock(fd, F_WRLCK, kTurnsByte, false);
                    if (taken != LockTry::Busy)
                        return taken;
                    if (!nameRefersTo(lockPath, fd)) {
                        replaced = true;
                        errno = ESTALE;
                        return LockTry::Failed;
                    }
                    if (const uint64_t now = turnsTaken(fd); now != turns) {
                        turns = now;
                        progressAt = nowMs();
                    }
                    return LockTry::Busy;
                },
                int(std::max<int64_t>(progressAt + limitMs - nowMs(), 0)));
            if (result != LockWaitResult::TimedOut || nowMs() >= progressAt + limitMs)
                break;
        }
        if (result == LockWaitResult::Taken && nameRefersTo(lockPath, fd)) {
            lockFd = fd;
            return WritersLock::Held;
        }
        if (result == LockWaitResult::Taken || replaced) {
            // The holder removed it on its way out: a turn was taken.
            ::close(fd);
            progressAt = nowMs();
            continue;
        }
        closeKeepingErrno(fd, false);
        if (result == LockWaitResult::Failed)
            return WritersLock::NoLockFile;
        noteWaitEnded(path, result);
        errno = result == LockWaitResult::Stopped ? EINTR : EWOULDBLOCK;
        return WritersLock::NotTaken;
    }
}

// Counts the turn, removes the lock file (a waiter on it then opens a new one; in a sticky
// folder another user's stays) and lets go.
void releaseLockFile(const QByteArray &path, int lockFd)
{
    if (lockFd < 0)
        return;
    const int err = errno;
    const uint64_t turns = turnsTaken(lockFd) + 1;
    (void)!::pwrite(lockFd, &turns, sizeof turns, 0);
    const QByteArray lockPath = lockFileName(path);
    if (nameRefersTo(lockPath, lockFd))
        ::unlink(lockPath.constData());
    ::close(lockFd);
    errno = err;
}

// The file opened for a change: for reading and writing when allowed (and then with the
// writers' lock), else for reading only (a file replaced by a rename needs no write access).
struct UpdateTarget
{
    int fd = -1;
    bool writable = false;
    bool retry = false; // the name was replaced meanwhile
};

UpdateTarget openForUpdate(const QByteArray &path, LockedFileState &state)
{
    UpdateTarget target;
    state = {};
    target.fd = openRegularFile(path, O_RDWR);
    target.writable = target.fd >= 0;
    if (target.fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
        target.fd = openRegularFile(path, O_RDONLY);
    if (target.fd < 0) {
        // Only a missing file counts as missing: one that cannot be read must not be replaced.
        state.exists = errno != ENOENT;
        return target;
    }
    state.exists = true;
    if (target.writable && !lockByte(target.fd, F_WRLCK, kWritersByte, path)) {
        closeKeepingErrno(target.fd, false);
        target.fd = -1;
        return target;
    }
    if (!nameRefersTo(path, target.fd)) {
        ::close(target.fd);
        target.fd = -1;
        target.retry = true;
        return target;
    }
    if (!readWholeFile(target.fd, state.bytes)) {
        closeKeepingErrno(target.fd, false);
        target.fd = -1;
    }
    return target;
}

// A file its owner made read-only (no write bit at all) is not changed, by any road and
// whoever could.
bool isReadOnlyTarget(const UpdateTarget &target)
{
    struct stat st
    {
    };
    return target.fd >= 0 && ::fstat(target.fd, &st) == 0 &&
           (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The file rewritten through its open descriptor, under the content lock when it can be had:
// readers are not waited for (any reader could hold them off), so one may see the rewrite half
// done. Keeps its old content when the write fails.
bool rewriteOpenFile(const UpdateTarget &target, const QByteArray &bytes)
{
    if (!target.writable || isReadOnlyTarget(target)) {
        errno = EACCES;
        return false;
    }
    (void)tryByteLock(target.fd, F_WRLCK, kContentByte, false);
    return rewriteInPlace(target.fd, {bytes});
}

// Puts a new file in place: over the old one, or where there was none only while there is
// still none (a writer that made it meanwhile wins, and the change is made again on its file).
bool renameIntoPlace(const QByteArray &from, const QByteArray &to, bool exists, bool &retry)
{
    if (exists)
        return ::rename(from.constData(), to.constData()) == 0;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST) {
        retry = true;
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    return ::rename(from.constData(), to.constData()) == 0;
}

// Replaces the file by a temporary one renamed over it. The temporary file takes the old file's
// mode and (when allowed) its group. When the folder refuses new files but the file itself is
// writable (a group-writable file in a folder the writer may not change), it is rewritten in
// place, still under the writers' lock, and keeps its old content when that write fails.
bool replaceFile(const QByteArray &path, const QByteArray &bytes, const UpdateTarget &target,
                 mode_t newMode, bool &retry)
{
    const bool exists = target.fd >= 0;
    if (isReadOnlyTarget(target)) {
        errno = EACCES;
        return false;
    }
    struct stat old
    {
    };
    const bool haveOld = exists && ::fstat(target.fd, &old) == 0;
    QByteArray tmpl = path + ".tmpXXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        if (!haveOld)
            return false;
        return rewriteOpenFile(target, bytes);
    }
    bool ok = writeAllBytes(fd, bytes);
    if (haveOld) {
        ok = ok && ::fchmod(fd, old.st_mode & 07777) == 0;
        if (old.st_gid != ::getegid())
            (void)::fchown(fd, uid_t(-1), old.st_gid); // only members of the group may do it
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ok = ok && ::fchmod(fd, newMode & ~mask) == 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && renameIntoPlace(tmpl, path, exists, retry);
    if (!ok) {
        const int err = errno;
        ::unlink(tmpl.constData());
        errno = err;
    }
    return ok;
}

// The name a file's waits are known by: where its links lead.
QByteArray waitKey(const QByteArray &path)
{
    QByteArray followed = path;
    return followLinks(followed) ? followed : path;
}

} // namespace

bool readLockedFile(const QString &fileName, LockedFileState &state)
{
    state = {};
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) {
        // Only a missing file counts as missing: one that cannot be read must not be replaced.
        state.exists = errno != ENOENT;
        return false;
    }
    state.exists = true;
    if (!lockByte(fd, F_RDLCK, kContentByte, waitKey(path)))
        return closeKeepingErrno(fd, false);
    return closeKeepingErrno(fd, readWholeFile(fd, state.bytes));
}

bool updateLockedFile(
    const QString &fileName,
    const std::function<LockedFileChange(const LockedFileState &, QByteArray &)> &change,
    mode_t newFileMode)
{
    // A symbolic link stays in place: the file it points to is the one replaced, or made when
    // it does not exist yet.
    QByteArray path = QFile::encodeName(fileName);
    // Each step is checked before it is followed: another user's plant in a sticky folder is
    // never written through.
    if (!followLinks(path, LinkSteps::RefuseStickyPlants)) {
        if (errno == EACCES) {
            if (const RefusedFileReporter reporter = refusedFileReporter.load())
                reporter(fileName);
            errno = EACCES;
        }
        return false;
    }
    int lockFd = -1;
    if (takeLockFile(path, lockFd) == WritersLock::NotTaken)
        return false;
    bool ok = false;
    for (int attempt = 0; attempt <= kUpdateRetries; ++attempt) {
        if (attempt > 0 && stopSignalArrived()) {
            errno = EINTR;
            break;
        }
        LockedFileState current;
        const UpdateTarget target = openForUpdate(path, current);
        // Another writer replaced the file meanwhile: it went on, so the change is made again.
        if (target.retry) {
            errno = EWOULDBLOCK;
            continue;
        }
        if (target.fd < 0 && current.exists)
            break;
        QByteArray next;
        const LockedFileChange what = change(current, next);
        ok = what == LockedFileChange::Keep;
        bool retry = false;
        if (what == LockedFileChange::Write)
            ok = (current.exists && next == current.bytes) ||
                 replaceFile(path, next, target, newFileMode, retry);
        if (target.fd >= 0)
            closeKeepingErrno(target.fd, ok);
        if (!retry)
            break;
        ok = false;
        errno = EWOULDBLOCK;
    }
    releaseLockFile(path, lockFd);
    return ok;
}

void setRefusedFileReporter(RefusedFileReporter Reporter)
{
    refusedFileReporter.store(Reporter);
}

QByteArray fileChangeStamp(const QString &fileName)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return {};
    QByteArray stamp;
    for (const int64_t part :
         {int64_t(st.st_dev), int64_t(st.st_ino), int64_t(st.st_size), int64_t(st.st_mtim.tv_sec),
          int64_t(st.st_mtim.tv_nsec), int64_t(st.st_ctim.tv_sec), int64_t(st.st_ctim.tv_nsec)})
        stamp.append(reinterpret_cast<const char *>(&part), sizeof part);
    return stamp;
}
