#include "fileops.h"
#include "fileops_p.h"

#include "lockwait.h"
#include "ownedtempfolder.h"
#include "owntempfile.h"
#include "paths.h"
#include "runfolders.h"
#include "systemevents.h"
#include "tempfiletable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

QByteArray lastPartOfName(const QByteArray &Name)
{
    return Name.mid(Name.lastIndexOf('/') + 1);
}

QByteArray folderOfName(const QByteArray &Name)
{
    const qsizetype slash = Name.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : Name.left(slash);
}

namespace {

// A name in the file system's encoding; the calls on it reach a run folder's names from the
// folder's descriptor (runfolders.h).
QByteArray encoded(QStringView FileName)
{
    return QFile::encodeName(nativePath(FileName));
}

// Milliseconds of a timespec or of a statx timestamp.
template <typename Time> int64_t toMs(const Time &ts)
{
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct timespec fromMs(int64_t ms)
{
    struct timespec ts;
    int64_t sec = ms / 1000;
    int64_t rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        --sec;
    }
    ts.tv_sec = time_t(sec);
    ts.tv_nsec = long(rest * 1000000);
    return ts;
}

bool existsReadOnly(const QByteArray &name)
{
    struct stat st;
    return reachedStat(name, st) == 0 && !S_ISDIR(st.st_mode) && isReadOnlyMode(st.st_mode);
}

// The entry of Name in its folder on the disk (after a rename into the folder).
bool syncFolderOf(const QByteArray &Name)
{
    const ReachedName folder(folderOfName(Name));
    return folder.reached() && syncFolderEntries(folder.dir(), folder.rest());
}

bool matchMask(QStringView name, QStringView mask)
{
    qsizetype n = 0, m = 0, starM = -1, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == u'*') {
            starM = m++;
            starN = n;
        } else if (m < mask.size() &&
                   (mask[m] == u'?' || mask[m].toCaseFolded() == name[n].toCaseFolded())) {
            ++m;
            ++n;
        } else if (starM >= 0) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

DriveKind blockDeviceKind(dev_t dev)
{
    const QString sysPath = u"/sys/dev/block/%1:%2"_s.arg(major(dev)).arg(minor(dev));
    QString dir = QFileInfo(sysPath).canonicalFilePath();
    if (dir.isEmpty())
        return DriveKind::Unknown;
    // A partition's own folder has no "removable"; its disk is the parent.
    for (int depth = 0; depth < 3 && !dir.isEmpty(); ++depth) {
        QFile removable(dir + u"/removable"_s);
        if (removable.open(QIODevice::ReadOnly)) {
            const QString name = QFileInfo(dir).fileName();
            if (name.startsWith(u"sr"_s))
                return DriveKind::CdRom;
            if (name.startsWith(u"ram"_s) || name.startsWith(u"zram"_s))
                return DriveKind::Ram;
            return removable.readAll().trimmed() == "1" ? DriveKind::Removable : DriveKind::Fixed;
        }
        dir = QFileInfo(dir).path();
    }
    return DriveKind::Unknown;
}

} // namespace

bool syncFolderEntries(int DirFd, const char *Folder)
{
    const int fd = ::openat(DirFd, Folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int rc = -1;
    do
        rc = ::fsync(fd);
    while (rc < 0 && errno == EINTR);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    // Some file systems cannot sync a folder; their entries are no less there.
    return rc == 0 || errno == EINVAL || errno == EROFS;
}

bool isReadOnlyMode(mode_t Mode)
{
    return (Mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

namespace {

// A copy's source that is no regular file: a folder gives EISDIR, a pipe, device or socket
// EINVAL (as copy_file_range has it).
int refuseCopySource(mode_t Mode)
{
    errno = S_ISDIR(Mode) ? EISDIR : EINVAL;
    return -1;
}

} // namespace

int openCopySource(const QByteArray &Name, SourceLinks Links)
{
    const bool follow = Links == SourceLinks::Follow;
    struct stat st;
    if (reachedStat(Name, st, follow) != 0)
        return -1;
    if (S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    if (!S_ISREG(st.st_mode))
        return refuseCopySource(st.st_mode);
    return openRegularFile(Name, O_RDONLY | (follow ? 0 : O_NOFOLLOW));
}

int openFile(QStringView FileName, int Mode)
{
    const QByteArray name = encoded(FileName);
    int flags = O_CLOEXEC;
    switch (Mode & 3) {
    case fmOpenWrite:
        flags |= O_WRONLY;
        break;
    case fmOpenReadWrite:
        flags |= O_RDWR;
        break;
    default:
        flags |= O_RDONLY;
        break;
    }
    if ((Mode & 3) != fmOpenRead && existsReadOnly(name)) {
        errno = EACCES;
        return -1;
    }
    // A reader never waits in the open itself: a pipe without a writer (or a terminal without
    // its carrier) would keep it there for good, where no stop reaches it. Reads then block as
    // usual.
    const bool reading = (Mode & 3) == fmOpenRead;
    const int fd = reachedOpen(name, reading ? flags | O_NONBLOCK : flags);
    if (fd < 0)
        return -1;
    if (reading && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    if (!takeShareLock(fd, Mode)) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool takeShareLock(int Fd, int Mode)
{
    // Readers that only deny writing may share with each other; everything else that denies
    // sharing needs the file alone.
    const int share = Mode & 0xF0;
    int lock = 0;
    if (share == fmShareExclusive || share == fmShareDenyRead)
        lock = LOCK_EX;
    else if (share == fmShareDenyWrite)
        lock = (Mode & 3) == fmOpenRead ? LOCK_SH : LOCK_EX;
    if (lock == 0 || ::flock(Fd, lock | LOCK_NB) == 0)
        return true;
    if (errno == EWOULDBLOCK)
        errno = EBUSY;
    return false;
}

int createFile(QStringView FileName, bool Append)
{
    const QByteArray name = encoded(FileName);
    if (existsReadOnly(name)) {
        errno = EACCES;
        return -1;
    }
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (Append ? O_APPEND : O_TRUNC);
    return reachedOpen(name, flags, 0666);
}

namespace {

// Without trailing slashes, which would have a link followed.
QByteArray folderName(QStringView Dir)
{
    QByteArray name = encoded(Dir);
    while (name.size() > 1 && name.endsWith('/'))
        name.chop(1);
    return name;
}

// Entry is what Name is (not followed): a plant in Name's folder as Steps refuses them
// (isOthersStickyPlant, with RefuseOwnNamePlants isOwnNamePlant). Euid is the running user.
bool isPlantAtName(const struct stat &Entry, const QByteArray &Name, LinkSteps Steps, uid_t Euid)
{
    const bool ownNames = Steps == LinkSteps::RefuseOwnNamePlants;
    const bool mayBe =
        Entry.st_uid != Euid || (ownNames && S_ISREG(Entry.st_mode) && Entry.st_nlink > 1);
    struct stat dir;
    if (Steps == LinkSteps::FollowAll || !mayBe || reachedStat(folderOfName(Name), dir) != 0)
        return false;
    return ownNames ? isOwnNamePlant(Entry, dir) : isOthersStickyPlant(Entry, dir);
}

// Fd when Refusal is 0; else Fd closed, -1 with errno Refusal.
int keptOrClosed(int Fd, int Refusal)
{
    if (Refusal == 0)
        return Fd;
    ::close(Fd);
    errno = Refusal;
    return -1;
}

} // namespace

int openCheckedFolderOf(const QByteArray &Name, struct stat &Folder)
{
    const QByteArray named = folderOfName(Name);
    QByteArray walked = named;
    if (!followLinks(walked, LinkSteps::RefuseStickyPlants))
        return -1;
    const int fd = reachedOpen(named, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Not followed: a link put at the walked name since (where nothing was) is no folder walked.
    struct stat seen;
    int refusal = 0;
    if (::fstat(fd, &Folder) != 0 || reachedStat(walked, seen, false) != 0)
        refusal = errno;
    else if (seen.st_dev != Folder.st_dev || seen.st_ino != Folder.st_ino)
        refusal = EAGAIN;
    return keptOrClosed(fd, refusal);
}

int openWalkedFolder(const QByteArray &Folder, struct stat &Stat)
{
    const int fd = reachedOpen(Folder, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    return keptOrClosed(fd, ::fstat(fd, &Stat) == 0 ? 0 : errno);
}

int openedOwnFileRefusal(int Fd, const struct stat &Dir, struct stat &St)
{
    if (::fstat(Fd, &St) != 0)
        return errno;
    if (isOwnNamePlant(St, Dir))
        return EACCES;
    if (!S_ISREG(St.st_mode))
        return S_ISDIR(St.st_mode) ? EISDIR : EINVAL;
    return 0;
}

int openOwnFileAt(int DirFd, const struct stat &Dir, const QByteArray &Name, OwnFileWrite Mode)
{
    // What is there already and no regular file is not opened at all: opening a device may
    // act on it.
    struct stat st;
    if (::fstatat(DirFd, Name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        int refusal = 0;
        if (isOwnNamePlant(st, Dir))
            refusal = EACCES;
        else if (!S_ISREG(st.st_mode))
            refusal = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        if (refusal != 0) {
            errno = refusal;
            return -1;
        }
    }
    const int append = Mode == OwnFileWrite::Append ? O_APPEND : 0;
    const int fd =
        ::openat(DirFd, Name.constData(),
                 O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | append, 0666);
    if (fd < 0)
        return -1;
    // The name may have changed since it was looked at: the open file decides. F_SETFL changes
    // only the status flags, so the open's own less O_NONBLOCK need not be read first.
    int refusal = openedOwnFileRefusal(fd, Dir, st);
    if (refusal == 0 && isReadOnlyMode(st.st_mode))
        refusal = EACCES;
    else if (refusal == 0 && (::fcntl(fd, F_SETFL, append) != 0 ||
                              (Mode == OwnFileWrite::Truncate && !setFileSize(fd, 0))))
        refusal = errno;
    return keptOrClosed(fd, refusal);
}

int openOwnFile(QStringView FileName, OwnFileWrite Mode)
{
    const QByteArray name = encoded(FileName);
    // The entry is looked at and opened through its folder's descriptor, so that what was
    // looked at is what is used. Another user's entry in a sticky folder, on the way or at the
    // name, is theirs whatever its kind and whoever may write it.
    struct stat dir;
    int dirFd = openCheckedFolderOf(name, dir);
    if (dirFd < 0)
        return -1;
    const int fd = openOwnFileAt(dirFd, dir, lastPartOfName(name), Mode);
    closeFile(dirFd);
    return fd;
}

bool isOthersEntryInStickyFolder(const QByteArray &Name)
{
    QByteArray walked = Name;
    return !followLinks(walked, LinkSteps::RefuseStickyPlants) && errno == EACCES;
}

QString othersEntryOnTheWay(QStringView FileName)
{
    QByteArray walked = encoded(FileName);
    if (followLinks(walked, LinkSteps::RefuseOwnNamePlants) || errno != EACCES)
        return {};
    return shownRunFolderName(decodedFileName(walked));
}

QString othersEntryInStickyFolderText(QStringView Name)
{
    struct stat st;
    QString kind = u"file"_s;
    const QByteArray name = Name.isEmpty() ? QByteArray() : folderName(Name);
    if (!name.isEmpty() && reachedStat(name, st, false, RunFolderEntry::Entry) == 0) {
        struct stat dir;
        if (S_ISREG(st.st_mode) && st.st_nlink > 1 && reachedStat(folderOfName(name), dir) == 0 &&
            !isOthersStickyPlant(st, dir) && isLinkedFilePlant(st, dir))
            return u"a file with more than one name in a folder others write, never used"_s;
        if (S_ISLNK(st.st_mode))
            kind = u"link"_s;
        else if (S_ISDIR(st.st_mode))
            kind = u"folder"_s;
        else if (S_ISFIFO(st.st_mode))
            kind = u"pipe"_s;
        else if (S_ISSOCK(st.st_mode))
            kind = u"socket"_s;
        else if (!S_ISREG(st.st_mode))
            kind = u"device"_s;
    }
    return u"another user's "_s + kind + u" in a sticky folder, never used"_s;
}

QString ownFileRefusalText(QStringView FileName)
{
    if (const QString plant = othersEntryOnTheWay(FileName); !plant.isEmpty())
        return othersEntryInStickyFolderText(plant);
    if (QString refused = runFolderRefusalText(encoded(FileName)); !refused.isEmpty())
        return refused;
    return notRegularFileText(FileName);
}

int openRegularFile(const QByteArray &FileName, int Flags, mode_t Mode)
{
    const int fd = reachedOpen(FileName, Flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, Mode);
    if (fd < 0)
        return -1;
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return fd;
    const int reason = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = reason;
    return -1;
}

int openRegularFileForReading(QStringView FileName)
{
    return openCopySource(encoded(FileName));
}

bool openFileForReading(QFile &File, QStringView FileName, QIODevice::OpenMode Mode)
{
    File.close();
    int fd = openRegularFileForReading(FileName);
    if (fd < 0)
        return false;
    if (File.open(fd, Mode, QFileDevice::AutoCloseHandle))
        return true;
    closeFile(fd);
    errno = EIO;
    return false;
}

int openOwnFileForReading(QByteArray &Name)
{
    bool missing = false;
    if (!followLinks(Name, LinkSteps::RefuseOwnNamePlants, &missing))
        return -1;
    // The walk found no such file (a settings file that was never written): there is nothing to
    // open, as an open a moment earlier would have found.
    if (missing) {
        errno = ENOENT;
        return -1;
    }
    // The name has no link left on the way: one there now was put there since. The file is
    // opened through its folder's descriptor and checked against that folder.
    struct stat dir;
    int dirFd = openWalkedFolder(folderOfName(Name), dir);
    if (dirFd < 0)
        return -1;
    const int fd = ::openat(dirFd, lastPartOfName(Name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    closeFile(dirFd);
    if (fd < 0)
        return -1;
    struct stat st;
    return keptOrClosed(fd, openedOwnFileRefusal(fd, dir, st));
}

QString notRegularFileText(QStringView FileName)
{
    struct stat st;
    if (reachedStat(encoded(FileName), st, false) != 0 || S_ISREG(st.st_mode))
        return {};
    if (S_ISLNK(st.st_mode))
        return u"a symbolic link, never followed"_s;
    if (S_ISDIR(st.st_mode))
        return u"a folder, not a file (a folder is named with a trailing /)"_s;
    if (S_ISFIFO(st.st_mode))
        return u"a pipe, not a regular file"_s;
    if (S_ISSOCK(st.st_mode))
        return u"a socket, not a regular file"_s;
    return u"a device, not a regular file"_s;
}

namespace {

// Why Name, an entry of the folder that FolderFd has open (what Folder says of it), is no own
// folder when openat refused it with Reason: another user's plant (EACCES), a link (ELOOP) or
// no folder.
int notOwnFolderReason(int FolderFd, const struct stat &Folder, const QByteArray &Name, int Reason)
{
    struct stat st;
    if (Reason != ENOTDIR || ::fstatat(FolderFd, Name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Reason;
    return isOthersStickyPlant(st, Folder) ? EACCES : S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
}

// Opens the folder Name in the folder that FolderFd has open, as an own folder: never through a
// link (ELOOP), no other user's in a sticky folder (EACCES), what is no folder refused
// (ENOTDIR); a missing one is made first with Missing. Stat is what it is.
int openOwnFolderAt(int FolderFd, const struct stat &Folder, const QByteArray &Name,
                    OwnFolderMissing Missing, struct stat &Stat)
{
    constexpr int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(FolderFd, Name.constData(), flags);
    if (fd < 0 && errno == ENOENT && Missing == OwnFolderMissing::Make) {
        const bool made = ::mkdirat(FolderFd, Name.constData(), 0777) == 0;
        if (made)
            noteFolderChange();
        if (made || errno == EEXIST)
            fd = ::openat(FolderFd, Name.constData(), flags);
    }
    if (fd < 0) {
        errno = notOwnFolderReason(FolderFd, Folder, Name, errno);
        return -1;
    }
    int refusal = 0;
    if (::fstat(fd, &Stat) != 0)
        refusal = errno;
    else if (isOthersStickyPlant(Stat, Folder))
        refusal = EACCES;
    return keptOrClosed(fd, refusal);
}

} // namespace

int openOwnFolder(QStringView Dir)
{
    const QByteArray name = folderName(Dir);
    const QByteArray base = lastPartOfName(name);
    struct stat dir;
    int dirFd = openCheckedFolderOf(name, dir);
    if (dirFd < 0)
        return -1;
    struct stat st;
    const int fd = base.isEmpty() ? reachedOpen(name, O_PATH | O_DIRECTORY | O_CLOEXEC)
                                  : openOwnFolderAt(dirFd, dir, base, OwnFolderMissing::Fail, st);
    closeFile(dirFd);
    return fd;
}

int openOwnFolderBelow(QStringView Base, QStringView Below, QString *Refused,
                       OwnFolderMissing Missing, struct stat *Reached)
{
    QString reached = IncludeTrailingPathDelimiter(nativePath(Base));
    // Base's links are followed (the user named it), but nothing of another user's in a sticky
    // folder on the way; the parts below are reached from the folder opened before.
    QByteArray base = folderName(Base);
    struct stat folder;
    int fd = -1;
    const auto failed = [&](int Error) {
        if (Refused)
            *Refused = ExcludeTrailingPathDelimiter(reached);
        closeFile(fd);
        errno = Error;
        return -1;
    };
    if (!followLinks(base, LinkSteps::RefuseStickyPlants)) {
        if (errno == EACCES)
            reached = shownRunFolderName(decodedFileName(base));
        return failed(errno);
    }
    fd = openWalkedFolder(base, folder);
    if (fd < 0)
        return failed(errno);
    for (const QStringView part : Below.split(u'/', Qt::SkipEmptyParts)) {
        reached += part.toString() + u'/';
        struct stat st;
        const int next = openOwnFolderAt(fd, folder, encoded(part), Missing, st);
        if (next < 0)
            return failed(errno);
        ::close(fd);
        fd = next;
        folder = st;
    }
    if (Reached)
        *Reached = folder;
    return fd;
}

QString folderPathOfHandle(int Fd)
{
    return u"/proc/self/fd/%1/"_s.arg(Fd);
}

int openFolderOfEntryBelow(int DirFd, const QByteArray &Below, QByteArray &Last)
{
    const QList<QByteArray> parts = Below.split('/');
    Last = parts.last();
    if (Below.startsWith('/') || Last.isEmpty() || Last == "." || Last == "..") {
        errno = EINVAL;
        return -1;
    }
    int fd = ::openat(DirFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (qsizetype i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
        const QByteArray &part = parts[i];
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        const int next =
            ::openat(fd, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int reason = errno;
        ::close(fd);
        errno = reason;
        fd = next;
    }
    return fd;
}

bool entryBelow(int DirFd, const QByteArray &Below, struct stat &St)
{
    QByteArray last;
    const int folder = openFolderOfEntryBelow(DirFd, Below, last);
    if (folder < 0)
        return false;
    const bool found = ::fstatat(folder, last.constData(), &St, AT_SYMLINK_NOFOLLOW) == 0;
    const int reason = errno;
    ::close(folder);
    errno = reason;
    return found;
}

QString notOwnFolderText(QStringView Dir)
{
    if (const QString plant = othersEntryOnTheWay(Dir); !plant.isEmpty())
        return othersEntryInStickyFolderText(plant);
    struct stat st;
    if (reachedStat(folderName(Dir), st, false) != 0)
        return {};
    if (S_ISLNK(st.st_mode))
        return u"a symbolic link, never followed"_s;
    if (!S_ISDIR(st.st_mode))
        return u"not a folder"_s;
    return {};
}

void closeFile(int &Fd)
{
    if (Fd >= 0) {
        const int saved = errno;
        ::close(Fd);
        errno = saved;
    }
    Fd = -1;
}

bool closeWrittenFile(int &Fd)
{
    if (Fd < 0)
        return true;
    // After EINTR the descriptor is gone all the same, and nothing was said about the data.
    const bool ok = ::close(Fd) == 0 || errno == EINTR;
    Fd = -1;
    return ok;
}

namespace {

// The appenders' byte, beyond any file's end: an append to a regular file holds a read lock on it
// while it writes, and one that failed takes its bytes back only under the write lock, while no
// other append of the program's is under way.
constexpr off_t kAppendersByte = std::numeric_limits<off_t>::max() - 1;
// A take-back holds the byte for a look at the size and a cut.
constexpr int kAppendersWaitMs = 1000;

LockTry lockAppendersByte(int Fd, short Type)
{
    struct flock lock
    {
    };
    lock.l_type = Type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kAppendersByte;
    lock.l_len = 1;
    if (::fcntl(Fd, F_OFD_SETLK, &lock) == 0)
        return LockTry::Taken;
    return errno == EAGAIN || errno == EACCES ? LockTry::Busy : LockTry::Failed;
}

// Our bytes, [Start, End) in one piece, cut off again while they are still the file's last ones:
// never a byte that another writer appended after them. Another append of the program's under way
// may still put its bytes after ours, so they stay then.
void takeBackOwnBytes(int Fd, int64_t Start, int64_t End)
{
    struct stat st;
    if (lockAppendersByte(Fd, F_WRLCK) == LockTry::Taken && ::fstat(Fd, &st) == 0 &&
        st.st_size == End)
        (void)setFileSize(Fd, Start);
}

} // namespace

namespace detail {
void (*beforeAppendTakeBack)(int Fd) = nullptr;
} // namespace detail

bool appendAll(int Fd, const char *Data, int64_t Size)
{
    struct stat st;
    const bool regular = ::fstat(Fd, &st) == 0 && S_ISREG(st.st_mode);
    // Without the byte (a lock another program holds on the whole file, none on this file system)
    // the append goes on, and only a take-back needs it.
    if (regular)
        (void)waitForLock([Fd] { return lockAppendersByte(Fd, F_RDLCK); }, kAppendersWaitMs);
    int64_t done = 0;
    // Where our bytes lie: in one piece from Start to End, unless Whole says otherwise.
    int64_t start = -1, end = -1;
    bool whole = true;
    int failure = 0;
    while (done < Size) {
        const ssize_t n = ::write(Fd, Data + done, size_t(std::min<int64_t>(Size - done, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0) {
            done += n;
            // Appended, the descriptor stands at the end of what it wrote.
            const int64_t at = filePosition(Fd);
            whole = whole && at >= n && (start < 0 || at - n == end);
            start = start < 0 ? at - n : start;
            end = at;
            continue;
        }
        failure = n == 0 ? EIO : errno;
        if (detail::beforeAppendTakeBack && done > 0)
            detail::beforeAppendTakeBack(Fd);
        if (regular && done > 0 && whole)
            takeBackOwnBytes(Fd, start, end);
        break;
    }
    if (regular)
        (void)lockAppendersByte(Fd, F_UNLCK);
    if (failure == 0)
        return true;
    errno = failure;
    return false;
}

bool syncFileData(int Fd)
{
    int rc = -1;
    do
        rc = ::fdatasync(Fd);
    while (rc < 0 && errno == EINTR);
    return rc == 0;
}

bool fileMayGrow(int Fd)
{
    struct stat st;
    struct statvfs fs;
    if (::fstat(Fd, &st) != 0 || ::fstatvfs(Fd, &fs) != 0)
        return false;
    // Root may use the blocks kept back for it.
    if ((::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) == 0) {
        errno = ENOSPC;
        return false;
    }
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        rlim_t(st.st_size) >= limit.rlim_cur) {
        errno = EFBIG;
        return false;
    }
    return true;
}

int64_t readUpTo(int Fd, char *Data, int64_t Size)
{
    int64_t done = 0;
    while (done < Size) {
        const ssize_t n = ::read(Fd, Data + done, size_t(std::min<int64_t>(Size - done, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

int64_t readUpToAt(int Fd, char *Data, int64_t Size, int64_t Offset)
{
    int64_t done = 0;
    while (done < Size) {
        const ssize_t n = ::pread(Fd, Data + done, size_t(std::min<int64_t>(Size - done, 1 << 30)),
                                  off_t(Offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

bool readWholeFile(int Fd, QByteArray &Bytes)
{
    Bytes.clear();
    char buffer[65536];
    int64_t n = 0;
    while ((n = readUpToAt(Fd, buffer, sizeof buffer, Bytes.size())) > 0)
        Bytes.append(buffer, qsizetype(n));
    if (n == 0)
        return true;
    Bytes.clear();
    return false;
}

int64_t filePosition(int Fd)
{
    return int64_t(::lseek(Fd, 0, SEEK_CUR));
}

bool setFilePosition(int Fd, int64_t Position)
{
    return ::lseek(Fd, off_t(Position), SEEK_SET) >= 0;
}

int64_t fileSizeOfHandle(int Fd)
{
    struct stat st;
    if (Fd < 0 || ::fstat(Fd, &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

bool isFileOfHandle(const QByteArray &Name, int Fd, LinkAtName Link)
{
    struct stat open, named;
    if (Fd < 0 || ::fstat(Fd, &open) != 0)
        return false;
    const int looked = reachedStat(Name, named, Link == LinkAtName::Follow);
    return looked == 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool isFileOfHandle(QStringView FileName, int Fd)
{
    return isFileOfHandle(encoded(FileName), Fd, LinkAtName::Follow);
}

bool readFileTimes(int Fd, FileTimesUtc &Times)
{
    struct statx stx;
    if (::statx(Fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx) == 0) {
        Times.lastAccess = toMs(stx.stx_atime);
        Times.lastWrite = toMs(stx.stx_mtime);
        // Some file systems answer a birth time of 0 for "not recorded".
        Times.hasCreated = (stx.stx_mask & STATX_BTIME) != 0 &&
                           (stx.stx_btime.tv_sec != 0 || stx.stx_btime.tv_nsec != 0);
        if (Times.hasCreated)
            Times.created = toMs(stx.stx_btime);
        return true;
    }
    struct stat st;
    if (::fstat(Fd, &st) != 0)
        return false;
    Times.lastAccess = toMs(st.st_atim);
    Times.lastWrite = toMs(st.st_mtim);
    Times.hasCreated = false;
    return true;
}

bool writeFileTimes(int Fd, int64_t LastAccessMs, int64_t LastWriteMs)
{
    struct timespec times[2];
    times[0] = fromMs(LastAccessMs);
    times[1] = fromMs(LastWriteMs);
    if (LastAccessMs < 0)
        times[0].tv_nsec = UTIME_OMIT;
    if (LastWriteMs < 0)
        times[1].tv_nsec = UTIME_OMIT;
    return ::futimens(Fd, times) == 0;
}

bool fileLastWriteMs(QStringView FileName, int64_t &Ms)
{
    struct stat st;
    if (reachedStat(encoded(FileName), st) != 0)
        return false;
    Ms = toMs(st.st_mtim);
    return true;
}

bool fileSizeOfName(QStringView FileName, int64_t &Size)
{
    struct stat st;
    if (reachedStat(encoded(FileName), st) != 0)
        return false;
    Size = int64_t(st.st_size);
    return true;
}

bool canReadFolder(QStringView Dir)
{
    return reachedAccess(encoded(Dir), R_OK | X_OK) == 0;
}

namespace {

// The attributes of the entry Path (system bytes) whose own name is hidden or not.
// The attributes of the entry Name of the folder DirFd has open, whose own name is hidden or
// not.
int attributesAt(int DirFd, const char *Name, bool Hidden)
{
    struct stat st;
    if (::fstatat(DirFd, Name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    int attr = 0;
    if (S_ISLNK(st.st_mode)) {
        attr |= faSymLink;
        if (::fstatat(DirFd, Name, &st, 0) != 0)
            return attr;
    }
    if (S_ISDIR(st.st_mode))
        attr |= faDirectory;
    else if (!S_ISREG(st.st_mode))
        attr |= faSysFile;
    if (isReadOnlyMode(st.st_mode))
        attr |= faReadOnly;
    if (Hidden)
        attr |= faHidden;
    return attr == 0 ? faNormal : attr;
}

bool isHiddenName(QByteArrayView Name)
{
    return Name.startsWith('.') && Name != "." && Name != "..";
}

} // namespace

int fileAttributes(QStringView FileName)
{
    const QString fileName = ExtractFileName(ExcludeTrailingPathDelimiter(nativePath(FileName)));
    const ReachedName name(encoded(FileName));
    return name.reached()
               ? attributesAt(name.dir(), name.rest(), isHiddenName(QFile::encodeName(fileName)))
               : -1;
}

bool isReadOnlyFile(QStringView FileName)
{
    return existsReadOnly(encoded(FileName));
}

bool setReadOnlyFile(QStringView FileName, bool ReadOnly)
{
    const QByteArray name = encoded(FileName);
    struct stat st;
    if (reachedStat(name, st) != 0)
        return false;
    const mode_t mode =
        ReadOnly ? (st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (st.st_mode | S_IWUSR);
    return reachedChmod(name, mode & 07777) == 0;
}

namespace {

// Removes Name in the folder DirFd has open as the entry looked at, held open from the look to
// its removal and removed only while the name holds it (removeEntryHolding): a folder answers
// EISDIR, another user's entry in a sticky folder is his and stays (EACCES), as does a read-only
// file with KeepReadOnly. False with errno (ENOENT: nothing there).
bool removeLookedAtEntry(int DirFd, const QByteArray &Name, OwnRemoval ReadOnly)
{
    struct stat dir;
    struct stat st;
    if (Name.isEmpty() || Name == "." || Name == "..") {
        errno = EISDIR;
        return false;
    }
    int held = ::openat(DirFd, Name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    int refusal = 0;
    if (held < 0 || ::fstat(held, &st) != 0 || ::fstat(DirFd, &dir) != 0)
        refusal = errno;
    else if (S_ISDIR(st.st_mode))
        refusal = EISDIR;
    else if (isOthersStickyPlant(st, dir))
        refusal = EACCES;
    else if (ReadOnly == OwnRemoval::KeepReadOnly && !S_ISLNK(st.st_mode) &&
             isReadOnlyMode(st.st_mode))
        refusal = EACCES;
    else if (!removeEntryHolding(DirFd, Name.constData(), st))
        refusal = errno;
    closeFile(held);
    errno = refusal;
    return refusal == 0;
}

} // namespace

bool deleteFile(QStringView FileName)
{
    const QByteArray name = encoded(FileName);
    const ReachedName reached(name, RunFolderEntry::Entry);
    if (!reached.reached())
        return false;
    const QByteArray rest = reached.rest();
    int dirFd =
        ::openat(reached.dir(), folderOfName(rest).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    const bool removed = removeLookedAtEntry(dirFd, lastPartOfName(rest), OwnRemoval::KeepReadOnly);
    closeFile(dirFd);
    return removed;
}

bool removeFileName(QStringView FileName)
{
    return reachedUnlink(encoded(FileName)) == 0 || errno == ENOENT;
}

bool removeOwnFileName(QStringView FileName, OwnRemoval ReadOnly)
{
    const QByteArray name = encoded(FileName);
    const QByteArray base = lastPartOfName(name);
    struct stat dir;
    int dirFd = openCheckedFolderOf(name, dir);
    // A name whose folder is no folder cannot be there, nor one this user can never reach in
    // a folder he may not search.
    if (dirFd < 0 && errno == EACCES && !isOthersEntryInStickyFolder(folderOfName(name)) &&
        reachedAccess(folderOfName(name), X_OK) != 0)
        return true;
    if (dirFd < 0)
        return errno == ENOENT || errno == ENOTDIR;
    const bool removed = removeLookedAtEntry(dirFd, base, ReadOnly) || errno == ENOENT;
    closeFile(dirFd);
    return removed;
}

bool removeFolder(QStringView Dir)
{
    return reachedUnlink(folderName(Dir), AT_REMOVEDIR) == 0;
}

bool createFolderPath(QStringView Dir, MovedRunFolder Moved)
{
    const QByteArray path = folderName(Dir);
    if (path.isEmpty())
        return false;
    struct stat st;
    if (reachedStat(path, st) == 0)
        return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    // Each missing part is made as its own name leads; a run folder made there is checked and
    // held at its next use. Where the folder held was moved away, the name leads nowhere.
    for (qsizetype end = path.indexOf('/', 1);; end = path.indexOf('/', end + 1)) {
        const QByteArray part = end < 0 ? path : path.left(end);
        // Run folders are held by their whole names.
        const auto moved = [&part] {
            return isMovedRunFolderName(
                part.startsWith('/') ? part
                                     : QFile::encodeName(ExpandFileName(QFile::decodeName(part))));
        };
        if ((end >= 0 || Moved == MovedRunFolder::LeadsNowhere) && moved())
            return errno = ENOENT, false;
        if (reachedMkdir(part, 0777) != 0 && errno != EEXIST)
            return false;
        if (end < 0)
            break;
    }
    if (reachedStat(path, st) != 0)
        return false;
    return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
}

namespace {

struct FolderMadeOnUse
{
    std::mutex lock;
    QString base;
    QString below;
    // The last part of the folder's name, in the file system's encoding.
    QByteArray last;
};

FolderMadeOnUse &folderMadeOnUse()
{
    static FolderMadeOnUse f;
    return f;
}

} // namespace

void setFolderMadeOnUse(QStringView Base, QStringView Below)
{
    FolderMadeOnUse &f = folderMadeOnUse();
    std::lock_guard guard(f.lock);
    const bool none = Base.isEmpty() || Below.isEmpty();
    f.base = none ? QString() : IncludeTrailingPathDelimiter(nativePath(Base));
    f.below = none ? QString() : IncludeTrailingPathDelimiter(nativePath(Below));
    f.last = none ? QByteArray() : lastPartOfName(folderName(f.below));
}

bool makeFolderMadeOnUse(const QByteArray &Dir)
{
    QByteArray dir = Dir;
    // A way through the folder and back (".../Data/..") needs it as a name in it does.
    for (bool stepBack = true; stepBack;) {
        while (dir.size() > 1 && dir.endsWith('/'))
            dir.chop(1);
        stepBack = dir.endsWith("/..") || dir.endsWith("/.");
        if (stepBack)
            dir.chop(dir.endsWith("/..") ? 3 : 2);
    }
    QString base;
    QString below;
    {
        FolderMadeOnUse &f = folderMadeOnUse();
        std::lock_guard guard(f.lock);
        if (f.last.isEmpty() || lastPartOfName(dir) != f.last)
            return false;
        base = f.base;
        below = f.below;
    }
    const int saved = errno;
    // The folder above Dir, its links followed, is the one above the folder.
    const QByteArray folder = folderName(base + below);
    struct stat above;
    struct stat dirAbove;
    bool there = reachedStat(folderOfName(folder), above) == 0 &&
                 reachedStat(folderOfName(dir), dirAbove) == 0 && sameEntry(above, dirAbove);
    if (there) {
        int fd = openOwnFolderBelow(base, below, nullptr, OwnFolderMissing::Make);
        there = fd >= 0;
        closeFile(fd);
    }
    errno = saved;
    return there;
}

bool syncFileAndEntry(QStringView FileName)
{
    const QByteArray name = encoded(FileName);
    const int fd = reachedOpen(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = syncFileData(fd);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return synced && syncFolderOf(name);
}

namespace {

// Writes Size bytes at Offset and moves Offset past each byte written; False when one fails.
bool writeAllAt(int Fd, const char *Data, int64_t Size, int64_t &Offset)
{
    int64_t done = 0;
    while (done < Size) {
        const ssize_t n = ::pwrite(Fd, Data + done, size_t(std::min<int64_t>(Size - done, 1 << 30)),
                                   off_t(Offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
        Offset += n;
    }
    return true;
}

} // namespace

bool followLinks(QByteArray &Name, LinkSteps Steps, bool *LastMissing)
{
    if (LastMissing)
        *LastMissing = false;
    // Walked holds no link; Left is what is still to walk, its next part last. A folder the
    // run holds is walked from its descriptor, never from its name.
    qsizetype held = runFolderPrefixOf(Name);
    if (held == 0)
        held = descriptorPrefixOf(Name);
    QByteArray walked = held > 0               ? Name.left(held)
                        : Name.startsWith('/') ? QByteArray("/")
                                               : QByteArray();
    QList<QByteArray> left = Name.mid(held).split('/');
    std::reverse(left.begin(), left.end());
    int hops = 0;
    // Asked once a walk, not at every entry.
    const uid_t euid = Steps == LinkSteps::FollowAll ? 0 : ::geteuid();
    // A run folder's name is walked as the folder held; where none is reached through it, its
    // entry is looked at for plants. Every road then meets the same folder at the name.
    const auto runFolderPlant = [&](const QByteArray &Folder) {
        struct stat st;
        return Steps != LinkSteps::FollowAll && isRunFolderName(Folder) &&
               !ReachedName(Folder).throughRunFolder() &&
               reachedStat(Folder, st, false, RunFolderEntry::Entry) == 0 &&
               isPlantAtName(st, Folder, Steps, euid);
    };
    if (held > 0 && runFolderPlant(walked)) {
        Name = walked;
        errno = EACCES;
        return false;
    }
    while (!left.isEmpty()) {
        const QByteArray part = left.takeLast();
        if (part.isEmpty() || part == ".")
            continue;
        // Walked has no link in it, so its parent is its text less the last part.
        const bool up = walked.isEmpty() || walked == ".." || walked.endsWith("/..");
        if (part == ".." && !up) {
            if (walked != "/")
                walked = walked.contains('/') ? folderOfName(walked) : QByteArray();
            continue;
        }
        const QByteArray next =
            walked.isEmpty() ? part : walked + (walked.endsWith('/') ? "" : "/") + part;
        struct stat st;
        if (runFolderPlant(next)) {
            Name = next;
            errno = EACCES;
            return false;
        }
        if (reachedStat(next, st, false) != 0) {
            // A folder that may not be searched: the rest is left to the open, which fails the
            // same way (EACCES answers only a plant here).
            if (errno == EACCES) {
                walked = next;
                while (!left.isEmpty())
                    walked += '/' + left.takeLast();
                break;
            }
            // A missing last part is a file still to be made.
            if (errno != ENOENT || !left.isEmpty())
                return false;
            if (LastMissing)
                *LastMissing = true;
            walked = next;
            break;
        }
        if (isPlantAtName(st, next, Steps, euid)) {
            Name = next;
            errno = EACCES;
            return false;
        }
        if (!S_ISLNK(st.st_mode)) {
            walked = next;
            continue;
        }
        if (++hops > 40) {
            errno = ELOOP;
            return false;
        }
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = reachedReadlink(next, target.data(), size_t(target.size()));
        if (n < 0)
            return false;
        if (n >= target.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        target.truncate(n);
        // A relative link is read from the link's folder, which is what is walked; an absolute
        // one into a held folder goes on from its descriptor.
        if (target.startsWith('/')) {
            QByteArray rest = target;
            for (qsizetype i = left.size() - 1; i >= 0; --i)
                rest += '/' + left.at(i);
            left.clear();
            const qsizetype prefix = runFolderPrefixOf(rest);
            walked = prefix > 0 ? rest.left(prefix) : QByteArray("/");
            target = rest.mid(prefix);
        }
        QList<QByteArray> parts = target.split('/');
        std::reverse(parts.begin(), parts.end());
        left += parts;
    }
    Name = walked.isEmpty() ? QByteArray(".") : walked;
    return true;
}

bool setFileSize(int Fd, int64_t Size)
{
    int rc = -1;
    do
        rc = ::ftruncate(Fd, off_t(Size));
    while (rc < 0 && errno == EINTR);
    return rc == 0;
}

bool rewriteInPlace(int Fd, std::initializer_list<QByteArrayView> Parts)
{
    const int64_t oldSize = fileSizeOfHandle(Fd);
    if (oldSize < 0)
        return false;
    int64_t newSize = 0;
    for (QByteArrayView part : Parts)
        newSize += part.size();
    // Only the bytes that the parts overwrite; the rest goes by the last step, the cut.
    QByteArray kept(qsizetype(std::min(oldSize, newSize)), Qt::Uninitialized);
    const int64_t got = readUpToAt(Fd, kept.data(), kept.size(), 0);
    if (got != kept.size()) {
        if (got >= 0)
            errno = EIO;
        return false;
    }
    int64_t written = 0;
    bool ok = std::all_of(Parts.begin(), Parts.end(), [Fd, &written](QByteArrayView part) {
        return writeAllAt(Fd, part.data(), part.size(), written);
    });
    ok = ok && syncFileData(Fd) && (newSize >= oldSize || setFileSize(Fd, newSize));
    if (ok)
        return true;
    // Only offsets that were just written are written again, so the limits that let them be
    // written let them be put back.
    const int saved = errno;
    int64_t back = 0;
    (void)writeAllAt(Fd, kept.constData(), std::min<int64_t>(written, kept.size()), back);
    if (written > oldSize)
        (void)setFileSize(Fd, oldSize);
    errno = saved;
    return false;
}

namespace {

// Read while the program is loaded, before any thread runs.
const mode_t startMask = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}();

} // namespace

mode_t fileCreationMask()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    QByteArray status;
    const bool read = fd >= 0 && readWholeFile(fd, status);
    if (fd >= 0)
        ::close(fd);
    const qsizetype at = status.indexOf("\nUmask:");
    if (!read || at < 0)
        return startMask;
    const qsizetype end = status.indexOf('\n', at + 1);
    bool ok = false;
    const uint mask = status.mid(at + 8, end < 0 ? -1 : end - at - 8).trimmed().toUInt(&ok, 8);
    return ok ? mode_t(mask & 0777) : startMask;
}

QString createTempFile(QStringView Dir, QStringView Prefix)
{
    QString pattern = nativePath(Dir);
    if (!pattern.isEmpty() && !pattern.endsWith(u'/'))
        pattern += u'/';
    pattern += Prefix.left(3).toString() + u"XXXXXX.tmp"_s;
    QByteArray name = QFile::encodeName(pattern);
    const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0)
        return {};
    ::close(fd);
    return decodedFileName(name);
}

bool diskFree(QStringView Path, int64_t &AvailableToCaller, int64_t &TotalFree)
{
    struct statvfs sv;
    const int fd = reachedOpen(encoded(Path), O_PATH | O_CLOEXEC);
    const int rc = fd < 0 ? -1 : ::fstatvfs(fd, &sv);
    if (fd >= 0)
        ::close(fd);
    if (rc != 0)
        return false;
    AvailableToCaller = int64_t(sv.f_bavail) * int64_t(sv.f_frsize);
    TotalFree = int64_t(sv.f_bfree) * int64_t(sv.f_frsize);
    return true;
}

QString mountPointOfPath(QStringView Path)
{
    QString path = ExpandFileName(Path);
    struct stat st;
    while (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (path.isEmpty() || path == u"/")
            return {};
        path = ExtractFileDir(ExcludeTrailingPathDelimiter(path));
    }
    path = ExcludeTrailingPathDelimiter(path);
    while (path != u"/") {
        const QString parent = ExtractFileDir(path);
        struct stat up;
        if (::stat(QFile::encodeName(parent).constData(), &up) != 0 || up.st_dev != st.st_dev)
            break;
        path = parent;
    }
    return IncludeTrailingPathDelimiter(path);
}

DriveKind driveKindOfPath(QStringView Path)
{
    const QByteArray name = encoded(ExpandFileName(Path));
    struct statfs fs;
    if (::statfs(name.constData(), &fs) != 0)
        return DriveKind::Unknown;
    switch (fs.f_type) {
    case 0x6969:     // NFS
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x517B:     // SMB
        return DriveKind::Network;
    case 0x01021994: // tmpfs
    case 0x858458f6: // ramfs
        return DriveKind::Ram;
    default:
        break;
    }
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return DriveKind::Unknown;
    const DriveKind kind = blockDeviceKind(st.st_dev);
    // Overlay and similar file systems sit on no block device of their own.
    return kind == DriveKind::Unknown && major(st.st_dev) == 0 ? DriveKind::Fixed : kind;
}

bool fileNameMatchesMask(QStringView Name, QStringView Mask)
{
    if (Mask.isEmpty() || Mask == u"*" || Mask == u"*.*")
        return true;
    if (Mask.endsWith(u'.') && !Mask.endsWith(u"*.")) {
        // "name." names a file without an extension.
        return matchMask(Name, Mask.chopped(1));
    }
    if (Mask.endsWith(u"*.")) {
        return !Name.contains(u'.') && matchMask(Name, Mask.chopped(1));
    }
    if (Mask.endsWith(u".*")) {
        // "name.*" also matches "name" itself.
        if (matchMask(Name, Mask.chopped(2)))
            return true;
    }
    return matchMask(Name, Mask);
}

QString LeftOutName::shown() const
{
    QString text;
    for (qsizetype i = 0; i < bytes.size();) {
        // The shortest piece from here that is UTF-8 of its own, else the byte alone.
        qsizetype length = 1;
        while (length <= 4 && i + length <= bytes.size()) {
            const QByteArray piece = bytes.mid(i, length);
            if (decodedFileName(piece).toUtf8() == piece)
                break;
            ++length;
        }
        if (length <= 4 && i + length <= bytes.size()) {
            text += decodedFileName(bytes.mid(i, length));
            i += length;
        } else {
            text +=
                u"\\x"_s + QString::number(uchar(bytes[i]), 16).toUpper().rightJustified(2, u'0');
            ++i;
        }
    }
    return text;
}

QList<FolderEntry> listFolder(QStringView Dir, QStringView Mask, int Attr,
                              QList<LeftOutName> *LeftOut, int *Error)
{
    QList<FolderEntry> result;
    int failure = 0;
    // Nothing there is no failure: an entry that went meanwhile neither.
    const auto fail = [&failure] {
        if (errno != ENOENT && errno != ENOTDIR && failure == 0)
            failure = errno;
    };
    const QString dir = nativePath(Dir);
    const int fd = dir.isEmpty() ? ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                 : reachedOpen(folderName(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!d) {
        fail();
        if (fd >= 0)
            ::close(fd);
        if (Error)
            *Error = failure;
        return result;
    }
    const int exclude = ~Attr & (faHidden | faSysFile | faDirectory);
    QList<LeftOutName> leftOut;
    for (;;) {
        errno = 0;
        const dirent *e = ::readdir(d);
        if (!e) {
            if (errno != 0)
                fail();
            break;
        }
        const QByteArrayView bytes(e->d_name);
        if (bytes == "." || bytes == "..")
            continue;
        QString name;
        const bool carried = carriedFileName(bytes, name);
        if (!carried && !LeftOut)
            continue;
        // A name that cannot be carried is matched as it reads, bytes that are not text aside.
        if (!fileNameMatchesMask(carried ? name : QString::fromUtf8(bytes), Mask))
            continue;
        const int attr = attributesAt(::dirfd(d), e->d_name, isHiddenName(bytes));
        if (attr < 0)
            fail();
        if (attr < 0 || (attr & exclude) != 0)
            continue;
        if (carried)
            result.append({name, attr});
        else
            leftOut.append({bytes.toByteArray(), attr});
    }
    ::closedir(d);
    if (Error)
        *Error = failure;
    std::sort(result.begin(), result.end(),
              [](const FolderEntry &a, const FolderEntry &b) { return a.name < b.name; });
    if (LeftOut) {
        std::sort(leftOut.begin(), leftOut.end(),
                  [](const LeftOutName &a, const LeftOutName &b) { return a.bytes < b.bytes; });
        *LeftOut = leftOut;
    }
    return result;
}
