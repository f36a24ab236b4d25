#include "platform/lockedfile.h"

#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/lockfile.h"
#include "platform/lockwait.h"
#include "platform/ownedtempfolder.h"
#include "platform/owntempfile.h"
#include "platform/runfolders.h"
#include "platform/systemevents.h"
#include "platform/usergroups.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Record locks on the file itself (open file description locks, which a second open in the same
// process does not share). Readers hold the content byte shared; a writer holds the writers'
// byte exclusively for its read-modify-write, and the content byte too while it rewrites the
// file in place. Only a process that has the file open for writing can hold a write lock, but
// anyone who may read the file can hold a read lock that keeps a write lock from being taken:
// a writer that holds the turn on the lock file never waits for read locks, one without it
// must hold the writers' byte itself and so may be held up by a reader. flock and other users'
// locks on the folder mean nothing here.
constexpr off_t kContentByte = 0;
constexpr off_t kWritersByte = 1;
// Writers that replace the file by a rename take turns on a lock file beside it (the writers'
// byte dies with the file it was taken on); lockfile.h.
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
    if (result == LockWaitResult::TimedOut || result == LockWaitResult::UnlistedWriter ||
        result == LockWaitResult::UnreadDatabases) {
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
// nobody in the middle of a write holds them. A write lock and a read lock never share the byte,
// so a write probe tells which kind is there; one let go between the try and the probe is tried
// again, never taken for a reader's.
LockTry tryByteLock(int fd, short type, off_t byte, bool readersMayPass)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct flock lock = byteLock(type, byte);
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return LockTry::Taken;
        if (errno != EAGAIN && errno != EACCES)
            return LockTry::Failed;
        if (!readersMayPass)
            return LockTry::Busy;
        struct flock probe = byteLock(F_WRLCK, byte);
        if (::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_WRLCK)
            return LockTry::Busy;
        if (probe.l_type == F_RDLCK)
            return LockTry::Taken;
    }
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
bool lockByte(int fd, short type, off_t byte, const QByteArray &path, int64_t deadline,
              bool readersMayPass = true)
{
    const LockWaitResult result =
        waitForLock([&] { return tryByteLock(fd, type, byte, readersMayPass && type == F_WRLCK); },
                    waitLimitMs(path, deadline));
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

// ---- The folder of a rewrite

// The folder the walk reached, opened once: every entry of a rewrite (the file, its lock file,
// the temporary files) is then looked at, opened, made, renamed and removed through it, and
// nothing is resolved by name again.
struct RewriteFolder
{
    int fd = -1;
    struct stat st
    {
    };
    QByteArray path; // the folder's name, for the temporary files' records
    QByteArray name; // the file's name in it
    QByteArray lockName;
    // The program's own file (setOwnFileTest): a file with a second name in a folder others
    // write is a plant too.
    bool own = false;
    // The run folder whose descriptor fd is, when it is one.
    std::shared_ptr<const HeldFolderFd> held;

    RewriteFolder() = default;
    RewriteFolder(const RewriteFolder &) = delete;
    RewriteFolder &operator=(const RewriteFolder &) = delete;
    ~RewriteFolder()
    {
        if (fd >= 0 && !held)
            ::close(fd);
    }

    // Path: a name with no link left in it.
    bool open(const QByteArray &filePath)
    {
        path = OwnTempFile::folderOf(filePath);
        name = filePath.mid(path.size());
        lockName = '.' + name + ".lock";
        const QByteArray folder = folderOfName(filePath);
        // A run folder (the registry folder) is used through the descriptor the run holds, as
        // looked at now, rather than through another of the same folder.
        held = heldRunFolderAt(folder);
        if (!held) {
            fd = openWalkedFolder(folder, st);
            return fd >= 0;
        }
        if (::fstat(held->fd, &st) != 0) {
            held.reset();
            return false;
        }
        fd = held->fd;
        return true;
    }

    bool entryStatus(const QByteArray &entry, struct stat &status) const
    {
        return ::fstatat(fd, entry.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    }
};

// Whether a class of users may change the folder's entries (write and search), by its bits.
bool classMayWrite(const struct stat &folder, mode_t writeBit, mode_t searchBit)
{
    return (folder.st_mode & (writeBit | searchBit)) == (writeBit | searchBit);
}

// How far the facts that every writer sees alike tell that the owner of a lock file may write
// the settings file: the owners, groups and modes of the lock file, the file and the folder, and
// the user and group databases. Another process's groups are not among them: a user may have
// been given groups that no database lists. Only a lock file whose owner they show May is a
// turn: one whose right rests on a group nobody can see holds nobody up.
enum class OwnerRight {
    May,
    Unread,   // the databases could not be read to tell: a held one is waited on
    Unlisted, // only a group the databases do not list him in, nor his lock file shows, would let
              // him: no turn
    MayNot,   // plainly not: no turn
};

// The lesser of two rights (the enumeration runs from the most).
OwnerRight lesserRight(OwnerRight a, OwnerRight b)
{
    return std::max(a, b);
}

// Whose groups a judgement counts: those every writer sees (the databases and what a lock file
// shows), or, to tell what this writer itself may do, those with the rest of this process's
// groups (OwnToo) or without them (OwnListed).
enum class Groups { Shown, OwnListed, OwnToo };

// Whether an entry shows that its owner is a member of Gid: the kernel keeps the set-group bit
// beside group execute only for a member of the file's group (kMemberLockFileMode). Its group
// alone shows nothing: a set-group folder gives its group to anyone's new files, which may then
// be moved elsewhere.
bool showsMember(const struct stat &entry, gid_t gid)
{
    return entry.st_gid == gid && (entry.st_mode & (S_ISGID | S_IXGRP)) == (S_ISGID | S_IXGRP);
}

// Whether the owner of an entry (uid) is a member of Gid: May where the entry or the databases
// show him one, or where he is this process's user and it has the group (Groups::OwnToo).
OwnerRight membership(uid_t uid, const struct stat &entry, gid_t gid, Groups groups)
{
    if (showsMember(entry, gid))
        return OwnerRight::May;
    const GroupMembership listed = userGroupMembership(uid, gid);
    if (listed == GroupMembership::Member ||
        (groups == Groups::OwnToo && uid == ::geteuid() && isProcessInGroup(gid)))
        return OwnerRight::May;
    return listed == GroupMembership::Unknown ? OwnerRight::Unread : OwnerRight::Unlisted;
}

// Whether the owner of a lock file may change the folder's entries, by the kernel's rule: the
// owner's bits for the folder's owner, the group's for the group's members, the others' for the
// rest. Where the group's and the others' bits differ, membership decides; one not shown a member
// may be an unlisted one.
OwnerRight ownerMayWriteFolder(const struct stat &lock, const struct stat &folder, Groups groups)
{
    const auto right = [](bool may) { return may ? OwnerRight::May : OwnerRight::MayNot; };
    const bool group = classMayWrite(folder, S_IWGRP, S_IXGRP);
    const bool others = classMayWrite(folder, S_IWOTH, S_IXOTH);
    if (lock.st_uid == 0)
        return OwnerRight::May;
    if (lock.st_uid == folder.st_uid)
        return right(classMayWrite(folder, S_IWUSR, S_IXUSR));
    if (group == others)
        return right(group);
    const OwnerRight member = membership(lock.st_uid, lock, folder.st_gid, groups);
    if (member == OwnerRight::May)
        return right(group);
    if (groups != Groups::Shown && lock.st_uid == ::geteuid())
        return right(others);
    return member;
}

// Whether this user may take another's entry out of the folder (the sticky rule only; the
// folder's write access decides the rest).
bool mayReplaceEntry(const struct stat &entry, const struct stat &folder)
{
    const uid_t me = ::geteuid();
    return !(folder.st_mode & S_ISVTX) || me == 0 || entry.st_uid == me || folder.st_uid == me;
}

// What the lock file at the name is to a writer.
enum class LockLook {
    Missing, // none: the turn is free to be made
    Live,    // a trusted one that a holder holds (fd): wait
    Replace, // one nobody holds (its holder ended) or that may not be waited on: replace it
    Ignored, // one that may not be waited on nor replaced (another user's in a sticky folder),
             // or what is no lock file
    Raced,   // it changed while it was looked at: look again
    Failed,  // it could not be looked at (errno): the write fails with that
};

// What was looked at stays open (fd) while the look is used: its inode number is not given to
// a new file meanwhile, so an exchange that takes out a file of that number took out this one.
struct LockFileLook
{
    LockLook what = LockLook::Missing;
    int fd = -1;
    struct stat st
    {
    };

    LockFileLook() = default;
    LockFileLook(const LockFileLook &) = delete;
    LockFileLook &operator=(const LockFileLook &) = delete;
    ~LockFileLook() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// Whether the owner of the lock file may write the settings file: root, the folder's owner (who
// may replace the file), the file's owner, anyone where every user may write the file, or a
// member of the file's group where the group may write it.
OwnerRight ownerMayWriteFile(const struct stat &lock, const RewriteFolder &dir, Groups groups)
{
    if (lock.st_uid == 0 || lock.st_uid == dir.st.st_uid)
        return OwnerRight::May;
    struct stat file
    {
    };
    if (!dir.entryStatus(dir.name, file) || !S_ISREG(file.st_mode))
        return OwnerRight::MayNot;
    if (file.st_uid == lock.st_uid || (file.st_mode & S_IWOTH))
        return OwnerRight::May;
    if (!(file.st_mode & S_IWGRP))
        return OwnerRight::MayNot;
    return membership(lock.st_uid, lock, file.st_gid, groups);
}

// A lock file is a turn (May) when nobody but its owner can hold it (a regular file of one name
// that neither the group nor the others may write) and its owner is shown to write the folder
// (a leftover of a user who no longer may is never waited on). In a sticky folder its owner must
// also be shown to write the settings file (a user who may only read it, or whose right no other
// writer can see, is never waited on). Every writer judges a lock file alike, its holder too, so
// that no two writers hold the turn at once.
OwnerRight lockFileRight(const struct stat &lock, const RewriteFolder &dir,
                         Groups groups = Groups::Shown)
{
    if (!S_ISREG(lock.st_mode) || lock.st_nlink != 1 || (lock.st_mode & (S_IWGRP | S_IWOTH)))
        return OwnerRight::MayNot;
    const OwnerRight folder = ownerMayWriteFolder(lock, dir.st, groups);
    if (folder == OwnerRight::MayNot || !(dir.st.st_mode & S_ISVTX))
        return folder;
    return lesserRight(folder, ownerMayWriteFile(lock, dir, groups));
}

// Whether this process holds the turn: its lock file (lockFd) stands at the name and every
// writer takes it for a turn.
bool holdsTrustedTurn(const RewriteFolder &dir, int lockFd)
{
    struct stat lock
    {
    };
    return lockFd >= 0 && isEntryOfHandle(dir.fd, dir.lockName, lockFd) &&
           ::fstat(lockFd, &lock) == 0 && lockFileRight(lock, dir) == OwnerRight::May;
}

// The lock file this writer makes, judged before it is made. Where only a group of this
// process's that the databases do not list its user in lets it write, the lock file shows that
// group (ShownGroup, kMemberLockFileMode) so that the others take it for a turn. Where no one
// group can show it, the others would not see its turn: it does not write beside them (Unseen).
struct OwnLockPlan
{
    gid_t shownGroup = gid_t(-1);
    LockWaitResult unseen = LockWaitResult::Taken; // UnlistedWriter or UnreadDatabases
};

OwnLockPlan planOwnLockFile(const RewriteFolder &dir)
{
    OwnLockPlan plan;
    struct stat lock
    {
    };
    lock.st_mode = S_IFREG | 0644;
    lock.st_nlink = 1;
    lock.st_uid = ::geteuid();
    lock.st_gid = (dir.st.st_mode & S_ISGID) ? dir.st.st_gid : ::getegid();
    if (lockFileRight(lock, dir) == OwnerRight::May ||
        lockFileRight(lock, dir, Groups::OwnToo) != OwnerRight::May)
        return plan;
    struct stat file
    {
    };
    const gid_t fileGroup = dir.entryStatus(dir.name, file) ? file.st_gid : dir.st.st_gid;
    // Its right rests on a group the databases do not show: where it could write without one,
    // it goes on without a turn as any writer whose lock file the others do not trust.
    const bool byUnlistedGroup = lockFileRight(lock, dir, Groups::OwnListed) != OwnerRight::May;
    lock.st_mode = S_IFREG | kMemberLockFileMode;
    for (const gid_t group : {dir.st.st_gid, fileGroup}) {
        if (!isProcessInGroup(group) ||
            userGroupMembership(lock.st_uid, group) == GroupMembership::Member)
            continue;
        lock.st_gid = group;
        if (lockFileRight(lock, dir) == OwnerRight::May) {
            plan.shownGroup = group;
            return plan;
        }
    }
    if (byUnlistedGroup)
        plan.unseen = userGroupMembership(lock.st_uid, fileGroup) == GroupMembership::Unknown
                          ? LockWaitResult::UnreadDatabases
                          : LockWaitResult::UnlistedWriter;
    return plan;
}

// Looks at the lock file through the folder: held by a path-only descriptor first (which never
// opens a device or a pipe), then, when it is a regular file, opened for reading only, never
// through a link and without waiting, and probed; a waiter never locks it.
void lookAtLockFile(const RewriteFolder &dir, LockFileLook &look)
{
    look.close();
    // Replaced unless it is another user's in a sticky folder.
    const auto replaced = [&] {
        look.what = mayReplaceEntry(look.st, dir.st) ? LockLook::Replace : LockLook::Ignored;
    };
    look.fd = ::openat(dir.fd, dir.lockName.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (look.fd < 0) {
        look.what = errno == ENOENT ? LockLook::Missing : LockLook::Failed;
        return;
    }
    if (::fstat(look.fd, &look.st) != 0) {
        look.what = LockLook::Failed;
        return;
    }
    if (look.st.st_nlink == 0) {
        // Removed by its holder meanwhile: a turn went by.
        look.what = LockLook::Raced;
        return;
    }
    // What is no lock file (a folder, a pipe, a link, a file with content or a second name) is
    // not the program's: it stays, never opened, and the record lock is all there is.
    if (!isHeldLockFileKind(look.st)) {
        look.what = LockLook::Ignored;
        return;
    }
    const int fd = ::openat(dir.fd, dir.lockName.constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            look.what = LockLook::Raced;
        else if (systemRanShort(errno))
            look.what = LockLook::Failed;
        else
            replaced();
        return;
    }
    struct stat opened
    {
    };
    if (::fstat(fd, &opened) != 0) {
        closeKeepingErrno(fd, false);
        look.what = LockLook::Failed;
        return;
    }
    if (!sameEntry(opened, look.st)) {
        ::close(fd);
        look.what = LockLook::Raced;
        return;
    }
    look.close();
    look.fd = fd;
    look.st = opened;
    if (look.st.st_nlink == 0) {
        look.what = LockLook::Raced;
        return;
    }
    if (!isHeldLockFileKind(look.st)) {
        look.what = LockLook::Ignored;
        return;
    }
    // One whose owner the databases could not be read for is waited on: he may be a writer.
    const OwnerRight right = lockFileRight(look.st, dir);
    if (right != OwnerRight::May && right != OwnerRight::Unread)
        return replaced();
    // A holder removes its lock file before it lets go: one found free that is no longer at the
    // name was let go meanwhile (a turn went by), and one still there was left by a holder that
    // ended.
    if (isLockFileHeld(fd))
        look.what = LockLook::Live;
    else if (!isEntryOfHandle(dir.fd, dir.lockName, fd))
        look.what = LockLook::Raced;
    else
        replaced();
}

// Waits while a holder holds the lock file open as fd at the name, until endMs (nowMs() time).
// Taken when it is let go or the name has another file or none (moved: a turn went by).
LockWaitResult waitWhileHeld(const RewriteFolder &dir, int fd, int64_t endMs, bool &moved)
{
    moved = false;
    return waitForLock(
        [&] {
            if (!isEntryOfHandle(dir.fd, dir.lockName, fd)) {
                moved = true;
                return LockTry::Taken;
            }
            return isLockFileHeld(fd) ? LockTry::Busy : LockTry::Taken;
        },
        int(std::max<int64_t>(endMs - nowMs(), 0)));
}

enum class WritersLock {
    Held,       // the lock file is held
    NoLockFile, // none can be had: the file's own writers' byte is all there is
    NotTaken,   // another writer kept it without progress (EWOULDBLOCK), a stop (EINTR), or
                // the system ran short or failed on the way (its errno)
};

// limitMs: the limit that ended the wait.
WritersLock turnNotTaken(const QByteArray &path, LockWaitResult result, int limitMs)
{
    noteWaitEnded(path, result, limitMs);
    errno = result == LockWaitResult::Stopped ? EINTR : EWOULDBLOCK;
    return WritersLock::NotTaken;
}

// How long a wait behind the holders of a file (path) goes on.
struct TurnWait
{
    QByteArray path;
    int64_t deadline = 0; // the whole wait, however the holders go on
    int limitMs = 0;      // a holder without progress
    int64_t progressAt = 0;

    TurnWait(const QByteArray &key, int64_t end)
        : path(key), deadline(end), limitMs(waitLimitMs(key)), progressAt(nowMs())
    {}
    int64_t endMs() const { return std::min(progressAt + limitMs, deadline); }

    // Waits while the live lock file (look) is held; false (errno) when the wait ended
    // without a turn going by.
    bool waitFor(const RewriteFolder &dir, LockFileLook &look)
    {
        bool moved = false;
        const LockWaitResult result = waitWhileHeld(dir, look.fd, endMs(), moved);
        look.close();
        if (result == LockWaitResult::Taken) {
            if (moved)
                progressAt = nowMs();
            return true;
        }
        if (result == LockWaitResult::Failed)
            return true;
        (void)turnNotTaken(path, result,
                           nowMs() >= deadline ? kSettingsTurnWaitMs : kSettingsLockWaitMs);
        return false;
    }
};

// Takes the turn on the lock file beside the file. A waiter waits behind holders that go on
// (the lock file at the name changes): the limit starts again with each, until the deadline;
// one that keeps it without progress for the limit makes it give up sooner.
WritersLock takeLockFile(const RewriteFolder &dir, TurnWait &wait, gid_t shownGroup, int &lockFd)
{
    lockFd = -1;
    int races = 0;
    for (;;) {
        if (races > kUpdateRetries || (races > 0 && stopSignalArrived()))
            return turnNotTaken(
                wait.path, stopSignalArrived() ? LockWaitResult::Stopped : LockWaitResult::TimedOut,
                kSettingsLockWaitMs);
        LockFileLook look;
        lookAtLockFile(dir, look);
        switch (look.what) {
        case LockLook::Missing:
            lockFd = placeHeldLockFile(dir.fd, dir.path, dir.lockName, shownGroup);
            if (lockFd >= 0)
                return WritersLock::Held;
            if (systemRanShort(errno))
                return WritersLock::NotTaken;
            if (errno != EEXIST)
                return WritersLock::NoLockFile;
            ++races;
            continue;
        case LockLook::Raced:
            ++races;
            continue;
        case LockLook::Ignored:
            return WritersLock::NoLockFile;
        case LockLook::Failed:
            return WritersLock::NotTaken;
        case LockLook::Replace:
            lockFd = exchangeHeldLockFile(dir.fd, dir.path, dir.lockName, look.st, shownGroup);
            if (lockFd >= 0)
                return WritersLock::Held;
            if (systemRanShort(errno))
                return WritersLock::NotTaken;
            if (errno != EAGAIN)
                return WritersLock::NoLockFile;
            ++races;
            continue;
        case LockLook::Live:
            races = 0;
            if (!wait.waitFor(dir, look))
                return WritersLock::NotTaken;
            continue;
        }
    }
}

// The file opened for a change: for reading and writing when allowed (and then with the
// writers' lock), else for reading only (a file replaced by a rename needs no write access).
struct UpdateTarget
{
    int fd = -1;
    bool writable = false;
    bool retry = false; // the name was replaced meanwhile, or a holder of the turn went by
};

// Opens the file through the folder, never through a link (one put at the name since the walk)
// and without waiting; only a regular file, and in a sticky folder not another user's that
// the walk would have refused. -1 with errno.
int openTargetFile(const RewriteFolder &dir, int access)
{
    struct stat st
    {
    };
    // What is no regular file is not opened at all: opening a device may act on it.
    if (dir.entryStatus(dir.name, st) && !S_ISREG(st.st_mode)) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const int fd = ::openat(dir.fd, dir.name.constData(),
                            access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int refusal = 0;
    if (dir.own)
        refusal = openedOwnFileRefusal(fd, dir.st, st);
    else if (::fstat(fd, &st) != 0)
        refusal = errno;
    else if (isOthersStickyPlant(st, dir.st))
        refusal = EACCES;
    else if (!S_ISREG(st.st_mode))
        refusal = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (refusal != 0) {
        ::close(fd);
        errno = refusal;
        return -1;
    }
    return fd;
}

// Waits until no writer holds the writers' byte of the file open for reading only as fd (only
// a writer of the file can hold it); false (errno) when one kept it past the limit.
bool waitForWritersByte(int fd, const QByteArray &path, int64_t deadline)
{
    const LockWaitResult result = waitForLock(
        [&] {
            struct flock probe = byteLock(F_RDLCK, kWritersByte);
            if (::fcntl(fd, F_OFD_GETLK, &probe) != 0)
                return LockTry::Failed;
            return probe.l_type == F_UNLCK ? LockTry::Taken : LockTry::Busy;
        },
        waitLimitMs(path, deadline));
    if (result == LockWaitResult::Taken || result == LockWaitResult::Failed)
        return true;
    noteWaitEnded(path, result);
    errno = result == LockWaitResult::Stopped ? EINTR : EWOULDBLOCK;
    return false;
}

// Whether a writer without the turn that may not write the file (open as fd) could still
// replace it by a rename. It can hold no write lock on the file, so nothing would keep another
// such writer out: it does not change the file. A file nobody may write, or one the folder does
// not let it replace, fails as it would anyway.
bool mayReplaceWithoutTurn(const RewriteFolder &dir, int fd)
{
    struct stat st
    {
    };
    return ::fstat(fd, &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
           mayReplaceEntry(st, dir.st) && ::faccessat(dir.fd, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

UpdateTarget openForUpdate(const RewriteFolder &dir, LockedFileState &state, bool holdsTurn,
                           TurnWait &wait)
{
    UpdateTarget target;
    state = {};
    target.fd = openTargetFile(dir, O_RDWR);
    target.writable = target.fd >= 0;
    if (target.fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
        target.fd = openTargetFile(dir, O_RDONLY);
    if (target.fd < 0) {
        // Only a missing file counts as missing: one that cannot be read must not be replaced.
        state.exists = errno != ENOENT;
        return target;
    }
    state.exists = true;
    if (!holdsTurn && !target.writable && mayReplaceWithoutTurn(dir, target.fd)) {
        closeKeepingErrno(target.fd, false);
        target.fd = -1;
        errno = EWOULDBLOCK;
        return target;
    }
    // A holder of the turn excludes the writers without one by the writers' byte: it takes the
    // byte when it may write the file, else waits until no writer of the file holds it. A
    // writer without the turn must hold the byte itself, even where only readers' locks stand
    // in the way (another user who may read the file can hold them): a holder's wait for the
    // byte is all that keeps it from rewriting the file under the change.
    const bool byte = target.writable ? lockByte(target.fd, F_WRLCK, kWritersByte, wait.path,
                                                 wait.deadline, holdsTurn)
                                      : waitForWritersByte(target.fd, wait.path, wait.deadline);
    if (!byte) {
        closeKeepingErrno(target.fd, false);
        target.fd = -1;
        return target;
    }
    if (!holdsTurn) {
        // A writer without the turn holds the byte (or found it free), then looks at the lock
        // file: a holder of the turn there goes first, and the byte is let go meanwhile. One
        // that changed while it was looked at may stand for a holder at work (another writer
        // takes it out and puts it back): it is looked at again.
        LockFileLook look;
        lookAtLockFile(dir, look);
        for (int races = 0; look.what == LockLook::Raced && races < kUpdateRetries; ++races)
            lookAtLockFile(dir, look);
        if (look.what == LockLook::Failed) {
            closeKeepingErrno(target.fd, false);
            target.fd = -1;
            return target;
        }
        if (look.what == LockLook::Live || look.what == LockLook::Raced) {
            ::close(target.fd);
            target.fd = -1;
            target.retry = look.what == LockLook::Raced || wait.waitFor(dir, look);
            return target;
        }
    }
    if (!isEntryOfHandle(dir.fd, dir.name, target.fd)) {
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

// Where the new file could not be made or put in place (a folder that takes no new file, an old
// file the folder keeps from being replaced), the old one is rewritten in place while the name
// still holds it; Reason is what the replacement failed with.
bool rewriteInstead(const RewriteFolder &dir, const QByteArray &bytes, const UpdateTarget &target,
                    int Reason)
{
    if (target.fd < 0 || !folderTakesNoNewFile(Reason) ||
        !isEntryOfHandle(dir.fd, dir.name, target.fd)) {
        errno = Reason;
        return false;
    }
    return rewriteOpenFile(target, bytes);
}

// Replaces the file by a new one (FileReplacement, through the folder's descriptor) put in place
// over the old one only while the name still is the file that was read, or where there was none
// only while there is still none (a writer that made it meanwhile wins, and the change is made
// again on its file: Retry). The new file takes the old file's mode and (when allowed) its group.
// When the folder refuses new files, or the replacement of the old one, but the file itself is
// writable (a group-writable file in a folder the writer may not change, another user's in a
// sticky folder), it is rewritten in place, still under the writers' lock, and keeps its old
// content when that write fails.
bool replaceFile(const RewriteFolder &dir, const QByteArray &bytes, const UpdateTarget &target,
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
    if (exists && !haveOld)
        return false;
    WriteTarget at;
    if (!at.resolveIn(dir.fd, dir.path, dir.name))
        return false;
    ReplaceOptions options;
    options.links = EndLink::Replace;
    options.keepOldMode = false;
    options.keepReadOnly = false;
    options.syncFolder = false;
    options.kind = "set";
    FileReplacement temp(std::move(at), options);
    if (!temp.isValid())
        return rewriteInstead(dir, bytes, target, temp.error());
    const int fd = temp.handle();
    bool ok = writeAll(fd, bytes.constData(), bytes.size());
    if (haveOld) {
        ok = ok && ::fchmod(fd, old.st_mode & 07777) == 0;
        if (old.st_gid != ::getegid())
            (void)::fchown(fd, uid_t(-1), old.st_gid); // only members of the group may do it
    } else {
        ok = ok && ::fchmod(fd, newMode & ~fileCreationMask()) == 0;
    }
    if (!ok)
        return false;
    if (temp.commitOver(haveOld ? &old : nullptr, target.fd))
        return true;
    if (errno == ESTALE) {
        retry = true;
        return false;
    }
    if (!target.writable && (errno == EPERM || errno == EACCES)) {
        errno = EACCES;
        return false;
    }
    return rewriteInstead(dir, bytes, target, errno);
}

// A write refused because the other writers would not see this writer's right (how: the
// LockWaitResult that says why): told once for the file in a run, errno EWOULDBLOCK.
bool refuseUnseenWriter(const QByteArray &path, LockWaitResult how)
{
    noteWaitEnded(path, how, 0);
    errno = EWOULDBLOCK;
    return false;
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

namespace {

thread_local int settingsWriteFailure = 0;

// updateLockedFile's work; false with errno (0 when the change answered Fail).
bool updateFile(
    const QString &fileName,
    const std::function<LockedFileChange(const LockedFileState &, QByteArray &)> &change,
    mode_t newFileMode)
{
    // A symbolic link stays in place: the file it points to is the one replaced, or made when
    // it does not exist yet.
    const QByteArray named = QFile::encodeName(fileName);
    QByteArray path = named;
    // Each step is checked before it is followed: another user's plant in a sticky folder is
    // never written through.
    const bool own = isOwnFile(fileName);
    const LinkSteps steps = own ? LinkSteps::RefuseOwnNamePlants : LinkSteps::RefuseStickyPlants;
    bool walked = followLinks(path, steps);
    // A folder that a write makes (makeFolderMadeOnUse) is made where it is missing.
    if (!walked && errno == ENOENT && makeFolderMadeOnUse(folderOfName(named))) {
        path = named;
        walked = followLinks(path, steps);
    }
    if (!walked) {
        if (errno == EACCES && own) {
            reportRefusedOwnFile(QFile::decodeName(path), RefusedUse::Write);
            errno = EACCES;
        }
        return false;
    }
    // After the walk nothing is resolved by name again: the file, its lock file and the
    // temporary files are used through the folder the walk reached.
    RewriteFolder dir;
    dir.own = own;
    if (!dir.open(path))
        return false;
    // The whole wait for the turn is bounded, however the writers before it go on.
    TurnWait wait(path, nowMs() + (isGivenUp(path) ? 0 : kSettingsTurnWaitMs));
    // A writer whose right the others would not see does not write beside them.
    const OwnLockPlan plan = planOwnLockFile(dir);
    if (plan.unseen != LockWaitResult::Taken)
        return refuseUnseenWriter(path, plan.unseen);
    int lockFd = -1;
    if (takeLockFile(dir, wait, plan.shownGroup, lockFd) == WritersLock::NotTaken)
        return false;
    // A lock file that not every writer trusts is no turn (others replace it): it goes at once,
    // and the record lock is all there is. One that the kernel did not let show the group it
    // was to show leaves its writer unseen.
    if (lockFd >= 0 && !holdsTrustedTurn(dir, lockFd)) {
        struct stat held
        {
        };
        const bool unseen = plan.shownGroup != gid_t(-1) && ::fstat(lockFd, &held) == 0 &&
                            lockFileRight(held, dir) != OwnerRight::May;
        releaseHeldLockFile(dir.fd, dir.lockName, lockFd);
        lockFd = -1;
        if (unseen)
            return refuseUnseenWriter(path, LockWaitResult::UnlistedWriter);
    }
    bool ok = false;
    for (int attempt = 0; attempt <= kUpdateRetries; ++attempt) {
        if (attempt > 0 && stopSignalArrived()) {
            errno = EINTR;
            break;
        }
        LockedFileState current;
        // A turn taken over by a writer who did not trust it (the settings file changed
        // meanwhile) is none.
        const UpdateTarget target =
            openForUpdate(dir, current, holdsTrustedTurn(dir, lockFd), wait);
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
                 replaceFile(dir, next, target, newFileMode, retry);
        else if (what == LockedFileChange::Fail)
            errno = 0;
        if (target.fd >= 0)
            closeKeepingErrno(target.fd, ok);
        if (!retry)
            break;
        ok = false;
        errno = EWOULDBLOCK;
    }
    releaseHeldLockFile(dir.fd, dir.lockName, lockFd);
    return ok;
}

} // namespace

bool updateLockedFile(
    const QString &fileName,
    const std::function<LockedFileChange(const LockedFileState &, QByteArray &)> &change,
    mode_t newFileMode)
{
    if (updateFile(fileName, change, newFileMode))
        return true;
    settingsWriteFailure = errno;
    return false;
}

int settingsWriteError()
{
    return settingsWriteFailure;
}

void setSettingsWriteError(int Error)
{
    settingsWriteFailure = Error;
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
        reporter(shownRunFolderName(FileName), Use);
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
