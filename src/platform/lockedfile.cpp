#include "platform/lockedfile.h"

#include "platform/fileops.h"
#include "platform/lockfile.h"
#include "platform/lockwait.h"
#include "platform/owntempfile.h"
#include "platform/systemevents.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
void noteWaitEnded(const QByteArray &path, LockWaitResult result, int limitMs = kSettingsLockWaitMs)
{
    if (result == LockWaitResult::TimedOut) {
        std::lock_guard guard(givenUpMutex);
        if (givenUpFiles().contains(path))
            return;
        givenUpFiles().insert(path);
    }
    reportLockWait(QFile::decodeName(path), result, limitMs);
}

int waitLimitMs(const QByteArray &path)
{
    return isGivenUp(path) ? 0 : kSettingsLockWaitMs;
}

std::atomic<RefusedFileReporter> refusedFileReporter{nullptr};
std::atomic<OwnFileTest> ownFileTest{nullptr};

bool isOwnFile(const QString &fileName)
{
    const OwnFileTest test = ownFileTest.load();
    return test && test(fileName);
}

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

// The time left of a wait for the file (path) that must end by deadline (nowMs() time).
int waitLimitMs(const QByteArray &path, int64_t deadline)
{
    return int(std::clamp<int64_t>(deadline - nowMs(), 0, waitLimitMs(path)));
}

// Waits for the byte lock within the limit of the file (path), and by deadline. False (errno
// EWOULDBLOCK, or EINTR for a stop) when another holder kept it; a file system without record
// locks is used without them.
bool lockByte(int fd, short type, off_t byte, const QByteArray &path, int64_t deadline)
{
    const LockWaitResult result = waitForLock(
        [&] { return tryByteLock(fd, type, byte, type == F_WRLCK); }, waitLimitMs(path, deadline));
    if (result == LockWaitResult::Taken || result == LockWaitResult::Failed)
        return true;
    noteWaitEnded(path, result);
    errno = result == LockWaitResult::Stopped ? EINTR : EWOULDBLOCK;
    return false;
}

bool closeKeepingErrno(int fd, bool ok)
{
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

// ---- The writers' lock file

QByteArray lockFileName(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return path.left(slash + 1) + '.' + path.mid(slash + 1) + ".lock";
}

// Whether a class of users may change the folder's entries (write and search), by its bits.
bool classMayWrite(const struct stat &folder, mode_t writeBit, mode_t searchBit)
{
    return (folder.st_mode & (writeBit | searchBit)) == (writeBit | searchBit);
}

bool isMemberOf(gid_t gid)
{
    if (::getegid() == gid)
        return true;
    gid_t groups[NGROUPS_MAX];
    const int count = ::getgroups(NGROUPS_MAX, groups);
    return std::find(groups, groups + std::max(count, 0), gid) != groups + std::max(count, 0);
}

// Another user's membership of the group by the user database: 1, 0, or -1 for a user it does
// not know.
int databaseMembership(uid_t uid, gid_t gid)
{
    struct passwd entry
    {
    };
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return -1;
    if (entry.pw_gid == gid)
        return 1;
    std::vector<gid_t> groups(64);
    int count = int(groups.size());
    if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
        groups.resize(size_t(std::max(count, 0)));
        if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0)
            return -1;
    }
    return std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

// Whether the owner of a file of that group may change the folder's entries, by the kernel's
// rule: the owner's bits for the folder's owner, the group's for the group's members, the
// others' for the rest. Another user's groups are not known as the kernel has them: a file of
// the folder's group counts as a member's (a user gives its files only groups of its own, and
// where only the group may write, nobody else could have made it there); else the user
// database tells, and a user it does not know may where the group and the others both may.
bool ownerMayWriteFolder(uid_t uid, gid_t fileGroup, const struct stat &folder)
{
    const bool group = classMayWrite(folder, S_IWGRP, S_IXGRP);
    const bool others = classMayWrite(folder, S_IWOTH, S_IXOTH);
    if (uid == 0)
        return true;
    if (uid == folder.st_uid)
        return classMayWrite(folder, S_IWUSR, S_IXUSR);
    if (uid == ::geteuid())
        return isMemberOf(folder.st_gid) ? group : others;
    if (group == others)
        return group;
    const int member = fileGroup == folder.st_gid ? 1 : databaseMembership(uid, folder.st_gid);
    return member > 0 ? group : member == 0 && others;
}

// The access a lock file of that owner and group gets, read and write for a class or nothing:
// only those who may change the folder may hold it (a read lock holds writers up as well). Its
// owner always; the lock file's group where each of its members other than the owner may write
// the folder, and the others where each of the rest may. A group that is not the folder's may
// hold members of the folder's group and others alike, and the folder's owner falls in one of
// them unless it owns the lock file. In a sticky folder only its owner: nobody else there may
// replace the settings file.
mode_t lockFileAccess(uid_t uid, gid_t gid, const struct stat &folder)
{
    mode_t mode = S_IRUSR | S_IWUSR;
    if (folder.st_mode & S_ISVTX)
        return mode;
    const bool owner = uid == folder.st_uid || classMayWrite(folder, S_IWUSR, S_IXUSR);
    const bool group = classMayWrite(folder, S_IWGRP, S_IXGRP);
    const bool others = classMayWrite(folder, S_IWOTH, S_IXOTH);
    const bool folderGroup = gid == folder.st_gid;
    if (owner && group && (folderGroup || others))
        mode |= S_IRGRP | S_IWGRP;
    if (owner && others && (folderGroup || group))
        mode |= S_IROTH | S_IWOTH;
    return mode;
}

// A lock file is trusted when it gives no more than that access and its owner may write the
// folder (its owner could give itself the access): a link or anything but a regular file of one
// name is none, nor another user's plant in a sticky folder.
bool isTrustedLockFile(const struct stat &st, const struct stat &folder)
{
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || isOthersStickyPlant(st, folder))
        return false;
    if (!ownerMayWriteFolder(st.st_uid, st.st_gid, folder))
        return false;
    if (((st.st_mode & (S_IRGRP | S_IROTH)) >> 1) & ~st.st_mode)
        return false;
    const mode_t readWrite = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    return (st.st_mode & readWrite & ~lockFileAccess(st.st_uid, st.st_gid, folder)) == 0;
}

// A new lock file is its owner's, gets the folder's group where it may (a set-group folder
// gives it), and the access above.
void setLockFileAccess(int fd, const struct stat &folder)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        (void)::fchmod(fd, S_IRUSR | S_IWUSR);
        return;
    }
    if (st.st_gid != folder.st_gid && !(folder.st_mode & S_ISVTX) &&
        ::fchown(fd, uid_t(-1), folder.st_gid) == 0)
        st.st_gid = folder.st_gid;
    (void)::fchmod(fd, lockFileAccess(st.st_uid, st.st_gid, folder));
}

LockFileRules lockFileRules(const struct stat &folder)
{
    LockFileRules rules;
    rules.access = O_RDWR;
    rules.setAccess = [folder](int fd) { setLockFileAccess(fd, folder); };
    rules.trusted = [folder](const struct stat &st) { return isTrustedLockFile(st, folder); };
    return rules;
}

// Puts a new lock file, held, in the place of one that does not meet the rule (refused), which
// is never waited on. The exchange leaves the new file in place only when it took the refused
// one out; where another writer's new one stood there meanwhile, that is put back at once (the
// new file is held throughout, so nobody takes a turn on it). -1 with EAGAIN to look again, or
// with the reason none can be put there.
int replaceLockFile(const QByteArray &lockPath, const struct stat &refused,
                    const LockFileRules &rules)
{
    std::optional<OwnTempFile> made;
    const int fd = makeLockFileBeside(lockPath, rules, made);
    if (fd < 0)
        return -1;
    // Each way out below removes what it must by itself.
    const QByteArray temp = made->path();
    const auto done = qScopeGuard([&made] { made->release(); });
    struct flock lock = byteLock(F_WRLCK, kTurnsByte);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0 ||
        ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, lockPath.constData(), RENAME_EXCHANGE) !=
            0) {
        const int err = errno;
        ::unlink(temp.constData());
        ::close(fd);
        errno = err == ENOENT ? EAGAIN : err;
        return -1;
    }
    struct stat out
    {
    };
    if (::lstat(temp.constData(), &out) == 0 && out.st_dev == refused.st_dev &&
        out.st_ino == refused.st_ino) {
        ::unlink(temp.constData());
        return fd;
    }
    // Put back, what the temporary name holds now is no longer found by anyone (with three
    // writers at once, another one's new file): it goes too.
    const bool putBack = ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, lockPath.constData(),
                                     RENAME_EXCHANGE) == 0;
    if (putBack || isFileOfHandle(temp, fd, LinkAtName::AsLink))
        ::unlink(temp.constData());
    ::close(fd);
    errno = EAGAIN;
    return -1;
}

enum class TurnFile {
    Open,  // the lock file, to take the turn on
    Held,  // a new lock file put in place of one that did not meet the rule, its turn held
    Raced, // made or removed by another writer between two looks: look again
    None,  // none can be used (errno)
};

TurnFile openTurnFile(const QByteArray &lockPath, const LockFileRules &rules, int &fd)
{
    const LockFileResult opened = openLockFile(lockPath, rules);
    fd = opened.fd;
    if (fd >= 0)
        return TurnFile::Open;
    if (opened.how == LockFileOpen::Failed)
        return errno == EAGAIN ? TurnFile::Raced : TurnFile::None;
    // Another user's in a sticky folder cannot be replaced: the record lock is all there is.
    if (isOthersEntryInStickyFolder(lockPath)) {
        errno = EACCES;
        return TurnFile::None;
    }
    fd = replaceLockFile(lockPath, opened.refused, rules);
    if (fd >= 0)
        return TurnFile::Held;
    return errno == EAGAIN ? TurnFile::Raced : TurnFile::None;
}

// A writer that did not get its turn removes the lock file when nobody holds it any longer (its
// holder ended), under its lock as a holder does, so that none is left behind.
void removeIfFree(const QByteArray &lockPath, int fd)
{
    if (tryByteLock(fd, F_WRLCK, kTurnsByte, false) == LockTry::Taken &&
        isFileOfHandle(lockPath, fd, LinkAtName::AsLink))
        ::unlink(lockPath.constData());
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

// limitMs: the limit that ended the wait.
WritersLock turnNotTaken(const QByteArray &path, LockWaitResult result, int limitMs)
{
    noteWaitEnded(path, result, limitMs);
    errno = result == LockWaitResult::Stopped ? EINTR : EWOULDBLOCK;
    return WritersLock::NotTaken;
}

// Takes the lock file of path. A waiter waits its turn behind writers that go on: the limit
// starts again whenever a holder finished (the count of turns moved, or the holder removed the
// lock file), until deadline; a holder that keeps it without progress for the limit makes it
// give up sooner.
WritersLock takeLockFile(const QByteArray &path, int64_t deadline, int &lockFd)
{
    lockFd = -1;
    struct stat folder
    {
    };
    if (::stat(folderOfName(path).constData(), &folder) != 0)
        return WritersLock::NoLockFile;
    const QByteArray lockPath = lockFileName(path);
    const LockFileRules rules = lockFileRules(folder);
    const int limitMs = waitLimitMs(path);
    int64_t progressAt = nowMs();
    int races = 0;
    for (;;) {
        int fd = -1;
        const TurnFile got = openTurnFile(lockPath, rules, fd);
        if (got == TurnFile::None)
            return WritersLock::NoLockFile;
        if (got == TurnFile::Held) {
            lockFd = fd;
            return WritersLock::Held;
        }
        if (got == TurnFile::Raced) {
            if (++races < kUpdateRetries && !stopSignalArrived())
                continue;
            return turnNotTaken(
                path, stopSignalArrived() ? LockWaitResult::Stopped : LockWaitResult::TimedOut,
                kSettingsLockWaitMs);
        }
        races = 0;
        uint64_t turns = turnsTaken(fd);
        bool replaced = false;
        LockWaitResult result = LockWaitResult::TimedOut;
        const auto endMs = [&] { return std::min(progressAt + limitMs, deadline); };
        for (;;) {
            result = waitForLock(
                [&] {
                    const LockTry taken = tryByteLock(fd, F_WRLCK, kTurnsByte, false);
                    if (taken != LockTry::Busy)
                        return taken;
                    if (!isFileOfHandle(lockPath, fd, LinkAtName::AsLink)) {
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
                int(std::max<int64_t>(endMs() - nowMs(), 0)));
            if (result != LockWaitResult::TimedOut || nowMs() >= endMs())
                break;
        }
        if (result == LockWaitResult::Taken && isFileOfHandle(lockPath, fd, LinkAtName::AsLink)) {
            lockFd = fd;
            return WritersLock::Held;
        }
        if (result == LockWaitResult::Taken || replaced) {
            // The holder removed it on its way out: a turn was taken.
            ::close(fd);
            progressAt = nowMs();
            continue;
        }
        if (result == LockWaitResult::Failed) {
            closeKeepingErrno(fd, false);
            return WritersLock::NoLockFile;
        }
        removeIfFree(lockPath, fd);
        ::close(fd);
        return turnNotTaken(path, result,
                            nowMs() >= deadline ? kSettingsTurnWaitMs : kSettingsLockWaitMs);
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
    if (isFileOfHandle(lockPath, lockFd, LinkAtName::AsLink))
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

UpdateTarget openForUpdate(const QByteArray &path, LockedFileState &state, int64_t deadline)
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
    if (target.writable && !lockByte(target.fd, F_WRLCK, kWritersByte, path, deadline)) {
        closeKeepingErrno(target.fd, false);
        target.fd = -1;
        return target;
    }
    if (!isFileOfHandle(path, target.fd, LinkAtName::Follow)) {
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
    OwnTempFile temp(OwnTempFile::folderOf(path), "set");
    const int fd = temp.duplicateHandle();
    if (fd < 0) {
        if (!haveOld)
            return false;
        return rewriteOpenFile(target, bytes);
    }
    const QByteArray &tmpl = temp.path();
    bool ok = writeAll(fd, bytes.constData(), bytes.size());
    if (haveOld) {
        ok = ok && ::fchmod(fd, old.st_mode & 07777) == 0;
        if (old.st_gid != ::getegid())
            (void)::fchown(fd, uid_t(-1), old.st_gid); // only members of the group may do it
    } else {
        ok = ok && ::fchmod(fd, newMode & ~fileCreationMask()) == 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && renameIntoPlace(tmpl, path, exists, retry);
    if (ok)
        temp.release();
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
    QByteArray path = QFile::encodeName(fileName);
    // The program's own file: another user's plant in a sticky folder, there or on the way,
    // counts as missing.
    const bool own = isOwnFile(fileName);
    const int fd = own ? openOwnFileForReading(path) : openRegularFile(path, O_RDONLY);
    if (fd < 0) {
        if (own && errno == EACCES) {
            if (const QString plant = othersEntryOnTheWay(fileName); !plant.isEmpty()) {
                reportRefusedOwnFile(plant, RefusedUse::Read);
                errno = ENOENT;
            }
        }
        // Only a missing file counts as missing: one that cannot be read must not be replaced.
        state.exists = errno != ENOENT;
        return false;
    }
    state.exists = true;
    if (!lockByte(fd, F_RDLCK, kContentByte, own ? path : waitKey(path),
                  nowMs() + kSettingsLockWaitMs))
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
        if (errno == EACCES && isOwnFile(fileName)) {
            reportRefusedOwnFile(QFile::decodeName(path), RefusedUse::Write);
            errno = EACCES;
        }
        return false;
    }
    // The whole wait for the turn is bounded, however the writers before it go on.
    const int64_t deadline = nowMs() + (isGivenUp(path) ? 0 : kSettingsTurnWaitMs);
    int lockFd = -1;
    if (takeLockFile(path, deadline, lockFd) == WritersLock::NotTaken)
        return false;
    bool ok = false;
    for (int attempt = 0; attempt <= kUpdateRetries; ++attempt) {
        if (attempt > 0 && stopSignalArrived()) {
            errno = EINTR;
            break;
        }
        LockedFileState current;
        const UpdateTarget target = openForUpdate(path, current, deadline);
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

void setOwnFileTest(OwnFileTest Test)
{
    ownFileTest.store(Test);
}

void reportRefusedOwnFile(const QString &FileName, RefusedUse Use)
{
    if (const RefusedFileReporter reporter = refusedFileReporter.load())
        reporter(FileName, Use);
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
