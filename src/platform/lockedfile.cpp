#include "platform/lockedfile.h"

#include "platform/fileops.h"
#include "platform/lockwait.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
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
constexpr int kUpdateAttempts = 5;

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

// Waits for the byte lock within the settings limit. False (errno EWOULDBLOCK, or EINTR for a
// stop) when another holder kept it, which is reported; a file system without record locks is
// used without them.
bool lockByte(int fd, short type, off_t byte, const QByteArray &path, int &limitMs)
{
    const auto started = std::chrono::steady_clock::now();
    const LockWaitResult result = waitForLock(
        [&] { return tryByteLock(fd, type, byte, type == F_WRLCK); }, std::max(limitMs, 0));
    limitMs -= int(std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - started)
                       .count());
    if (result == LockWaitResult::Taken || result == LockWaitResult::Failed)
        return true;
    reportLockWait(QFile::decodeName(path), result, kSettingsLockWaitMs);
    errno = result == LockWaitResult::Stopped ? EINTR : EWOULDBLOCK;
    return false;
}

bool readAll(int fd, QByteArray &bytes)
{
    bytes.clear();
    char buffer[65536];
    int64_t n = 0;
    int64_t offset = 0;
    while ((n = readUpToAt(fd, buffer, sizeof buffer, offset)) > 0) {
        bytes.append(buffer, n);
        offset += n;
    }
    return n == 0;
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

// The file opened for a change: for reading and writing when allowed (and then with the
// writers' lock), else for reading only (a file replaced by a rename needs no write access).
struct UpdateTarget
{
    int fd = -1;
    bool writable = false;
    bool retry = false; // the name was replaced meanwhile
};

UpdateTarget openForUpdate(const QByteArray &path, LockedFileState &state, int &limitMs)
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
    if (target.writable && !lockByte(target.fd, F_WRLCK, kWritersByte, path, limitMs)) {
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
    if (!readAll(target.fd, state.bytes)) {
        closeKeepingErrno(target.fd, false);
        target.fd = -1;
    }
    return target;
}

// The file rewritten through its open descriptor, under the content lock when it can be had:
// readers are not waited for (any reader could hold them off), so one may see the rewrite half
// done. Keeps its old content when the write fails.
bool rewriteOpenFile(const UpdateTarget &target, const QByteArray &bytes)
{
    if (!target.writable) {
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
    int limitMs = kSettingsLockWaitMs;
    if (!lockByte(fd, F_RDLCK, kContentByte, path, limitMs))
        return closeKeepingErrno(fd, false);
    const bool ok = readAll(fd, state.bytes);
    if (!ok)
        state.bytes.clear();
    return closeKeepingErrno(fd, ok);
}

bool updateLockedFile(
    const QString &fileName,
    const std::function<LockedFileChange(const LockedFileState &, QByteArray &)> &change,
    mode_t newFileMode)
{
    // A symbolic link stays in place: the file it points to is the one replaced, or made when
    // it does not exist yet.
    QByteArray path = QFile::encodeName(fileName);
    if (!followLinks(path))
        return false;
    int limitMs = kSettingsLockWaitMs;
    for (int attempt = 0; attempt < kUpdateAttempts; ++attempt) {
        LockedFileState current;
        const UpdateTarget target = openForUpdate(path, current, limitMs);
        if (target.retry)
            continue;
        if (target.fd < 0 && current.exists)
            return false;
        QByteArray next;
        const LockedFileChange what = change(current, next);
        bool ok = what == LockedFileChange::Keep;
        bool retry = false;
        if (what == LockedFileChange::Write)
            ok = (current.exists && next == current.bytes) ||
                 replaceFile(path, next, target, newFileMode, retry);
        if (target.fd >= 0)
            closeKeepingErrno(target.fd, ok);
        if (!retry)
            return ok;
    }
    errno = EWOULDBLOCK;
    return false;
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
