#include "platform/owntempfile.h"
#include "platform/owntempfile_p.h"

#include "platform/ownedtempfolder.h"
#include "platform/processes.h"
#include "platform/tempfiletable.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace {

constexpr char kStart[] = ".tessmar-";
constexpr int kUniqueLetters = 6;

QByteArray withSlash(const QByteArray &Folder)
{
    if (Folder.isEmpty() || Folder.endsWith('/'))
        return Folder;
    return Folder + '/';
}

QByteArray lastPart(const QByteArray &Path)
{
    return Path.mid(Path.lastIndexOf('/') + 1);
}

// Locks the new file: 0, EAGAIN (the name to be given up) when a run that cleans up took it for a
// dead run's meanwhile, else the errno of the look at it that failed. A file system without
// locks leaves it unlocked: nobody can take it then.
int lockNew(int Fd)
{
    if (::flock(Fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? EAGAIN : 0;
    struct stat st
    {
    };
    if (::fstat(Fd, &st) != 0)
        return errno;
    return st.st_nlink > 0 ? 0 : EAGAIN;
}

} // namespace

QByteArray ownTempFileStart()
{
    return kStart + QByteArray::number(qint64(::getpid())) + '-';
}

QByteArray uniqueNamePart()
{
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray part;
    for (int i = 0; i < kUniqueLetters; ++i)
        part += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
    return part;
}

QByteArray newOwnTempFileName(const QByteArray &Folder, QByteArrayView Kind)
{
    return withSlash(Folder) + ownTempFileStart() + Kind.toByteArray() + '.' + uniqueNamePart();
}

OwnTempFile::OwnTempFile(const QByteArray &Folder, QByteArrayView Kind, mode_t Mode)
{
    collectDeadOwnTempFilesOnce(withSlash(Folder));
    m_dirFd = ::open(Folder.isEmpty() ? "." : Folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd < 0) {
        m_error = errno;
        return;
    }
    make(Folder, Kind, Mode);
}

OwnTempFile::OwnTempFile(int DirFd, const QByteArray &Folder, QByteArrayView Kind, mode_t Mode,
                         FolderFd Fd)
{
    m_dirBorrowed = Fd == FolderFd::Borrowed;
    m_dirFd = m_dirBorrowed ? DirFd : ::fcntl(DirFd, F_DUPFD_CLOEXEC, 0);
    if (m_dirFd < 0) {
        m_error = errno;
        return;
    }
    collectDeadOwnTempFilesOnce(m_dirFd, withSlash(Folder));
    make(Folder, Kind, Mode);
}

void OwnTempFile::make(const QByteArray &Folder, QByteArrayView Kind, mode_t Mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = newOwnTempFileName(Folder, Kind);
        const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        const int fd = ::openat(m_dirFd, lastPart(name).constData(), flags, Mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            m_error = errno;
            return;
        }
        const int locked = lockNew(fd);
        if (locked == EAGAIN) {
            ::close(fd);
            continue;
        }
        const bool known = ::fstat(fd, &m_made) == 0;
        if (locked != 0 || !known) {
            m_error = locked != 0 ? locked : errno;
            // Only the file made goes, while its name holds it; one not known stays for the
            // next run's collection.
            if (known)
                (void)removeEntryHolding(m_dirFd, lastPart(name).constData(), m_made);
            ::close(fd);
            return;
        }
        m_fd = fd;
        m_owned = true;
        m_path = name;
        m_noted = std::make_unique<RegisteredTempFile>(name);
        return;
    }
    m_error = EEXIST;
}

OwnTempFile::~OwnTempFile()
{
    remove();
    if (m_dirFd >= 0 && !m_dirBorrowed)
        ::close(m_dirFd);
}

QByteArray OwnTempFile::folderOf(const QByteArray &Path)
{
    return Path.left(Path.lastIndexOf('/') + 1);
}

QByteArray OwnTempFile::entryName() const
{
    return lastPart(m_path);
}

QString OwnTempFile::fileName() const
{
    return QFile::decodeName(m_path);
}

int OwnTempFile::duplicateHandle() const
{
    if (m_fd < 0) {
        errno = m_error ? m_error : EBADF;
        return -1;
    }
    return ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
}

void OwnTempFile::closeHandle()
{
    if (m_fd < 0)
        return;
    // A copy of the handle the caller keeps (a lock file) must not keep the lock either.
    (void)::flock(m_fd, LOCK_UN);
    // Without the pin the written descriptor holds the inode instead.
    m_pin = readOnlyPin(m_fd);
    if (m_pin >= 0)
        ::close(m_fd);
    else
        m_pin = m_fd;
    m_fd = -1;
}

void OwnTempFile::release()
{
    // The file is in place: a written descriptor still open is closed at its final name either
    // way, so no read-only pin is opened for it first.
    if (m_fd >= 0) {
        (void)::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_pin >= 0)
        ::close(m_pin);
    m_pin = -1;
    m_owned = false;
    // Dropped after the rename, so that no moment leaves the file unnoted.
    m_noted.reset();
}

void OwnTempFile::remove()
{
    if (!m_owned)
        return;
    const int saved = errno;
    // Our open (m_fd or m_pin) keeps the inode until release(): no entry another makes has it.
    (void)removeEntryHolding(m_dirFd, entryName().constData(), m_made);
    release();
    errno = saved;
}

namespace detail {
void (*beforeOwnEntryPut)(int DirFd, const char *Temp) = nullptr;
void (*afterOwnEntryPut)(int DirFd, const char *Temp) = nullptr;
void (*betweenRemovalSteps)(int DirFd, const char *Name, int Step) = nullptr;
} // namespace detail

int readOnlyPin(int Fd)
{
    char self[32] = "/proc/self/fd/";
    char digits[12];
    int n = 0;
    for (unsigned v = unsigned(Fd); n == 0 || v != 0; v /= 10)
        digits[n++] = char('0' + v % 10);
    std::size_t at = std::strlen(self);
    while (n > 0)
        self[at++] = digits[--n];
    self[at] = 0;
    return ::open(self, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

namespace {

// Whether Name in the folder holds the entry Is (not followed); false with errno ENOENT, or 0 for
// another entry, where the name changed, else with the look's own.
bool entryHolds(int DirFd, const char *Name, const struct stat &Is)
{
    struct stat seen
    {
    };
    if (::fstatat(DirFd, Name, &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (sameEntry(seen, Is))
        return true;
    errno = 0;
    return false;
}

// The errno for a name that entryHolds found not holding its entry: Changed where the name
// changed, the look's own where it failed (the system's, which tells nothing of another).
int changedOr(int Changed)
{
    return errno == 0 || errno == ENOENT ? Changed : errno;
}

void closeKeepingErrno(int Fd)
{
    const int saved = errno;
    ::close(Fd);
    errno = saved;
}

bool flagsMissing(int Error)
{
    return Error == EINVAL || Error == ENOSYS;
}

// Whether a user other than root may rename or remove the folder's entries of ours: its owner
// when that is another user, else anyone it lets write unless it is sticky. Root may change
// anything, and is kept out by no folder of ours either: a shared sticky folder of root's (/tmp)
// is one where nobody else changes our entries.
bool othersMayChangeEntries(const struct stat &Dir)
{
    if (Dir.st_uid != ::geteuid() && Dir.st_uid != 0)
        return true;
    return (Dir.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (Dir.st_mode & S_ISVTX) == 0;
}

// The same for the folder's entry Entry: in a sticky folder that others may write, an entry of
// another user's is his to rename or remove too.
bool othersMayMoveEntry(const struct stat &Dir, const struct stat &Entry)
{
    return othersMayChangeEntries(Dir) || (Entry.st_uid != ::geteuid() && Entry.st_uid != 0 &&
                                           (Dir.st_mode & (S_IWGRP | S_IWOTH)) != 0);
}

// Renames From in FromDir to To in ToDir while nothing is at To (EEXIST); without the flag, by a
// look and a plain rename where Look allows it.
bool renameToFreeName(int FromDir, const char *From, int ToDir, const char *To, bool Look)
{
    if (::renameat2(FromDir, From, ToDir, To, RENAME_NOREPLACE) == 0)
        return true;
    if (!Look || !flagsMissing(errno))
        return false;
    struct stat st
    {
    };
    if (::fstatat(ToDir, To, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(FromDir, From, ToDir, To) == 0;
}

// Six random letters or digits at Out, without allocating.
void putRandomLetters(char *Out)
{
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kUniqueLetters] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
        struct timespec now
        {
        };
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const auto mix = uint64_t(now.tv_nsec) * 2654435761u + uint64_t(::getpid());
        std::memcpy(random, &mix, sizeof random);
    }
    for (unsigned char r : random)
        *Out++ = kLetters[r % (sizeof kLetters - 1)];
}

// A name of this process's for a folder of ours, ".tessmar-<pid>-del.XXXXXX", without allocating.
void ownFolderName(char (&Name)[64])
{
    std::size_t at = 0;
    for (const char *c = kStart; *c; ++c)
        Name[at++] = *c;
    char digits[12];
    int n = 0;
    for (auto v = unsigned(::getpid()); n == 0 || v != 0; v /= 10)
        digits[n++] = char('0' + v % 10);
    while (n > 0)
        Name[at++] = digits[--n];
    for (const char *c = "-del."; *c; ++c)
        Name[at++] = *c;
    putRandomLetters(Name + at);
    Name[at + kUniqueLetters] = 0;
}

// Puts an entry that is not ours, moved into a folder of ours (FromDir) to be looked at, back at
// the name To it came from in ToDir. Where another entry took that name meanwhile (it is left
// there), it goes beside it in the same folder as "<To>.XXXXXX": every entry ends in the folder it
// was in, and ours is left empty. Makes no allocation.
void returnEntry(int FromDir, const char *From, int ToDir, const char *To)
{
    if (renameToFreeName(FromDir, From, ToDir, To, true) || errno != EEXIST)
        return;
    char beside[NAME_MAX + 1] = {};
    std::size_t length = std::strlen(To);
    length = std::min(length, std::size_t(NAME_MAX) - 1 - kUniqueLetters);
    std::memcpy(beside, To, length);
    beside[length] = '.';
    for (int attempt = 0; attempt < 3; ++attempt) {
        putRandomLetters(beside + length + 1);
        if (renameToFreeName(FromDir, From, ToDir, beside, true) || errno != EEXIST)
            return;
    }
}

// A new folder of ours in the folder DirFd has open, where others may rename entries: what is
// renamed into it is looked at and removed there, where nobody else can move it meanwhile. Ours
// alone (mkdir's mode bounds a default access list too) and held by its lock while in use, as every
// folder of a run's name; it goes again while its name holds it, so what may go in its place is
// only an empty folder put there in that moment. Makes no allocation.
class OwnFolder
{
public:
    explicit OwnFolder(int DirFd) : m_dirFd(DirFd)
    {
        ownFolderName(m_name);
        if (::mkdirat(DirFd, m_name, 0700) != 0)
            return;
        // Not opened, it is not known to be ours any more: it stays for the next run's
        // collection.
        m_fd = ::openat(DirFd, m_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd < 0)
            return;
        // A failed look or lock says the system's cause; a folder not ours alone is not used.
        if (::fstat(m_fd, &m_made) != 0)
            return;
        if (m_made.st_uid != ::geteuid() || (m_made.st_mode & 077) != 0) {
            errno = EPERM;
            return;
        }
        m_valid = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~OwnFolder()
    {
        if (m_fd < 0)
            return;
        const int saved = errno;
        if (m_valid && entryHolds(m_dirFd, m_name, m_made))
            (void)::unlinkat(m_dirFd, m_name, AT_REMOVEDIR);
        ::close(m_fd);
        errno = saved;
    }
    OwnFolder(const OwnFolder &) = delete;
    OwnFolder &operator=(const OwnFolder &) = delete;

    bool isValid() const { return m_valid; }
    int fd() const { return m_fd; }

private:
    int m_dirFd;
    int m_fd = -1;
    bool m_valid = false;
    char m_name[64] = {};
    struct stat m_made
    {
    };
};

// Where others may rename entries, a look at a name and its removal are two steps between which
// another entry may take its place: the entry is first renamed into a new folder of ours, and
// looked at and removed there (or put back).
bool removeThroughOwnFolder(int DirFd, const char *Name, const struct stat &Held)
{
    const OwnFolder own(DirFd);
    if (!own.isValid())
        return false;
    if (detail::betweenRemovalSteps)
        detail::betweenRemovalSteps(DirFd, Name, 0);
    if (::renameat(DirFd, Name, own.fd(), Name) != 0)
        return false;
    if (entryHolds(own.fd(), Name, Held))
        return ::unlinkat(own.fd(), Name, 0) == 0;
    const int reason = changedOr(ESTALE);
    if (detail::betweenRemovalSteps)
        detail::betweenRemovalSteps(DirFd, Name, 1);
    returnEntry(own.fd(), Name, DirFd, Name);
    errno = reason;
    return false;
}

} // namespace

bool removeEntryHolding(int DirFd, const char *Name, const struct stat &Held)
{
    struct stat dir
    {
    };
    if (::fstat(DirFd, &dir) != 0)
        return false;
    if (!entryHolds(DirFd, Name, Held)) {
        errno = changedOr(ESTALE);
        return false;
    }
    if (othersMayMoveEntry(dir, Held))
        return removeThroughOwnFolder(DirFd, Name, Held);
    // Nobody else moves the entry or changes the folder's entries, and Held's inode is no
    // other's: the look holds until the removal.
    return ::unlinkat(DirFd, Name, 0) == 0;
}

namespace {

enum class Put { Done, Failed, Again, Plain };

// Our file Mine, in a folder of ours (OwnFd) under the name Temp, goes back to Temp for the
// caller (another attempt, a removal); where another's entry took Temp meanwhile, ours goes.
// What is there and is not Mine (another's entry that an undone exchange brought in) is his: it
// goes back to Temp, or beside it.
void backToTemp(int OwnFd, int DirFd, const char *Temp, const struct stat &Mine)
{
    const int saved = errno;
    if (!entryHolds(OwnFd, Temp, Mine))
        returnEntry(OwnFd, Temp, DirFd, Temp);
    else if (!renameToFreeName(OwnFd, Temp, DirFd, Temp, true))
        (void)::unlinkat(OwnFd, Temp, 0);
    errno = saved;
}

// What a failed rename to a free name answers: tried again where the name was taken and may be
// replaced; EAGAIN where the entry to rename went.
Put freeNameRefusal(const PutRules &Rules)
{
    if (errno == EEXIST && Rules.replace)
        return Put::Again;
    if (errno == ENOENT)
        errno = EAGAIN;
    return Put::Failed;
}

// Nothing is at Name: Temp is renamed there without replacing. Where others may rename entries,
// our file goes into a new folder of ours first and is looked at there (an entry another put at
// Temp goes back there), so that what lands at Name is ours for certain; what is at Name after
// that was put there since by another, and stays.
Put putAtFreeName(int DirFd, const char *Temp, const char *Name, const struct stat &Mine,
                  const PutRules &Rules)
{
    struct stat dir
    {
    };
    if (::fstat(DirFd, &dir) != 0)
        return Put::Failed;
    if (!othersMayChangeEntries(dir)) {
        // Nobody else renames the folder's entries: Temp still holds what the caller looked at.
        if (!renameToFreeName(DirFd, Temp, DirFd, Name, Rules.lookWithoutFlags))
            return freeNameRefusal(Rules);
        if (detail::afterOwnEntryPut)
            detail::afterOwnEntryPut(DirFd, Temp);
        return Put::Done;
    }
    const OwnFolder own(DirFd);
    if (!own.isValid())
        return Put::Failed;
    if (::renameat(DirFd, Temp, own.fd(), Temp) != 0) {
        if (errno == ENOENT)
            errno = EAGAIN;
        return Put::Failed;
    }
    if (!entryHolds(own.fd(), Temp, Mine)) {
        returnEntry(own.fd(), Temp, DirFd, Temp);
        errno = EAGAIN;
        return Put::Failed;
    }
    if (!renameToFreeName(own.fd(), Temp, DirFd, Name, Rules.lookWithoutFlags)) {
        backToTemp(own.fd(), DirFd, Temp, Mine);
        return freeNameRefusal(Rules);
    }
    if (detail::afterOwnEntryPut)
        detail::afterOwnEntryPut(DirFd, Temp);
    return Put::Done;
}

// Undoes an exchange of Temp and Name; where Name went meanwhile, what came out of it is renamed
// back while the name is free.
void exchangeBack(int DirFd, const char *Temp, const char *Name, const PutRules &Rules)
{
    if (::renameat2(DirFd, Temp, DirFd, Name, RENAME_EXCHANGE) != 0 && errno == ENOENT)
        (void)renameToFreeName(DirFd, Temp, DirFd, Name, Rules.lookWithoutFlags);
}

// Where others may rename entries, what an exchange brings out of Name must be looked at where
// nobody else can move it: our file goes into a new folder of ours first (an entry another put at
// Temp goes back there), and is exchanged with Name from there. Old is the entry looked at in Name.
// Put::Plain where the file system has no exchange: our file is back at Temp for the plain road.
Put exchangeFromOwnFolder(int DirFd, const char *Temp, const char *Name, const struct stat &Mine,
                          const struct stat &Old, const PutRules &Rules)
{
    const OwnFolder own(DirFd);
    if (!own.isValid())
        return Put::Failed;
    const int ownFd = own.fd();
    if (::renameat(DirFd, Temp, ownFd, Temp) != 0) {
        if (errno == ENOENT)
            errno = EAGAIN;
        return Put::Failed;
    }
    if (!entryHolds(ownFd, Temp, Mine)) {
        returnEntry(ownFd, Temp, DirFd, Temp);
        errno = EAGAIN;
        return Put::Failed;
    }
    if (::renameat2(ownFd, Temp, DirFd, Name, RENAME_EXCHANGE) != 0) {
        const int reason = errno;
        backToTemp(ownFd, DirFd, Temp, Mine);
        errno = reason;
        // Name went since the look: tried again.
        if (reason == ENOENT)
            return Put::Again;
        return flagsMissing(reason) && Rules.lookWithoutFlags ? Put::Plain : Put::Failed;
    }
    if (detail::afterOwnEntryPut)
        detail::afterOwnEntryPut(DirFd, Temp);
    // What came out is in our folder as it came out. With an entry expected, it must be that
    // entry: another one (put at the name since the look) goes back, and so does our file.
    if (Rules.expected && !entryHolds(ownFd, Temp, Old)) {
        if (::renameat2(ownFd, Temp, DirFd, Name, RENAME_EXCHANGE) == 0)
            backToTemp(ownFd, DirFd, Temp, Mine);
        else
            returnEntry(ownFd, Temp, DirFd, Name);
        errno = ESTALE;
        return Put::Failed;
    }
    // The entry looked at goes; another one that came out goes to Temp, its owner's to keep.
    if (entryHolds(ownFd, Temp, Old))
        (void)::unlinkat(ownFd, Temp, 0);
    else
        returnEntry(ownFd, Temp, DirFd, Temp);
    return Put::Done;
}

// Name holds the entry OldPin has open: the two are exchanged, so that what went in is looked at
// while what came out can still go back.
Put exchangeInto(int DirFd, const char *Temp, const char *Name, const struct stat &Mine, int OldPin,
                 const PutRules &Rules)
{
    struct stat old
    {
    };
    struct stat dir
    {
    };
    if (::fstat(OldPin, &old) != 0 || ::fstat(DirFd, &dir) != 0)
        return Put::Failed;
    if (S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        return Put::Failed;
    }
    if (Rules.expected && !sameEntry(old, *Rules.expected)) {
        errno = ESTALE;
        return Put::Failed;
    }
    if (othersMayChangeEntries(dir)) {
        const Put put = exchangeFromOwnFolder(DirFd, Temp, Name, Mine, old, Rules);
        if (put != Put::Plain)
            return put;
    }
    if (::renameat2(DirFd, Temp, DirFd, Name, RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT) {
            // Name went since the look (tried again), or Temp did.
            if (entryHolds(DirFd, Temp, Mine))
                return Put::Again;
            errno = changedOr(EAGAIN);
            return Put::Failed;
        }
        if (!flagsMissing(errno) || !Rules.lookWithoutFlags)
            return Put::Failed;
        // No exchange here: the rename replaces the old file for good, and only the look at Temp
        // before it keeps another's entry out.
        if (!entryHolds(DirFd, Temp, Mine)) {
            errno = EAGAIN;
            return Put::Failed;
        }
        if (::renameat(DirFd, Temp, DirFd, Name) != 0)
            return Put::Failed;
        if (entryHolds(DirFd, Name, Mine))
            return Put::Done;
        errno = changedOr(EAGAIN);
        return Put::Failed;
    }
    if (detail::afterOwnEntryPut)
        detail::afterOwnEntryPut(DirFd, Temp);
    // Nobody else may change the folder's entries. Another's entry that took our file's place at
    // Temp all the same is exchanged back: Name holds the old file again and Temp his entry. With
    // an entry expected, what came out must be it as well.
    const bool mineIn = entryHolds(DirFd, Name, Mine);
    if (!mineIn || (Rules.expected && !entryHolds(DirFd, Temp, old))) {
        const int reason = changedOr(mineIn ? ESTALE : EAGAIN);
        exchangeBack(DirFd, Temp, Name, Rules);
        errno = reason;
        return Put::Failed;
    }
    // What came out goes while it is the entry looked at (kept by the pin); anything else that
    // took Temp since stays.
    (void)removeEntryHolding(DirFd, Temp, old);
    return Put::Done;
}

} // namespace

bool putOwnEntry(int DirFd, const char *Temp, const char *Name, const struct stat &Mine,
                 const PutRules &Rules)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!entryHolds(DirFd, Temp, Mine)) {
            errno = changedOr(EAGAIN);
            return false;
        }
        // The old entry is held open, so that what comes out of the name is known by its inode:
        // by the caller, while the name still holds it, or here.
        const bool borrowed = Rules.replace && Rules.expected && Rules.heldOld >= 0;
        if (borrowed && !entryHolds(DirFd, Name, *Rules.expected)) {
            errno = changedOr(ESTALE);
            return false;
        }
        const int oldPin = borrowed        ? Rules.heldOld
                           : Rules.replace ? ::openat(DirFd, Name, O_PATH | O_NOFOLLOW | O_CLOEXEC)
                                           : -1;
        if (oldPin < 0 && Rules.replace && errno != ENOENT)
            return false;
        if (oldPin < 0 && Rules.expected) {
            errno = ESTALE;
            return false;
        }
        if (detail::beforeOwnEntryPut)
            detail::beforeOwnEntryPut(DirFd, Temp);
        const Put put = oldPin >= 0 ? exchangeInto(DirFd, Temp, Name, Mine, oldPin, Rules)
                                    : putAtFreeName(DirFd, Temp, Name, Mine, Rules);
        if (oldPin >= 0 && !borrowed)
            closeKeepingErrno(oldPin);
        if (put != Put::Again)
            return put == Put::Done;
    }
    errno = EAGAIN;
    return false;
}

bool isOwnTempFileName(QByteArrayView Name, pid_t *Pid)
{
    const qsizetype startSize = qsizetype(sizeof kStart) - 1;
    if (!Name.startsWith(QByteArrayView(kStart, startSize)))
        return false;
    qsizetype at = startSize;
    qint64 pid = 0;
    while (at < Name.size() && Name[at] >= '0' && Name[at] <= '9' && at - startSize < 10)
        pid = pid * 10 + (Name[at++] - '0');
    if (at == startSize || pid <= 0 || at >= Name.size() || Name[at++] != '-')
        return false;
    const qsizetype kind = at;
    while (at < Name.size() && Name[at] >= 'a' && Name[at] <= 'z')
        ++at;
    if (at == kind || at - kind > 8 || at >= Name.size() || Name[at++] != '.')
        return false;
    if (!isOwnedTempFolderName(Name, Name.first(at)))
        return false;
    if (Pid)
        *Pid = pid_t(pid);
    return true;
}

namespace {

// What the program makes under each kind of name: the spreadsheet helper's folders, a removal's
// folders (empty when it ended), links moved across file systems, empty lock files, and regular
// files for every other kind.
enum class EntryKind { File, LockFile, Folder, EmptyFolder, Link };

EntryKind entryKindOf(QByteArrayView Name)
{
    const qsizetype start = Name.indexOf('-', qsizetype(sizeof kStart) - 1) + 1;
    const QByteArrayView kind = Name.sliced(start, Name.indexOf('.', start) - start);
    if (kind == "cal")
        return EntryKind::Folder;
    if (kind == "del")
        return EntryKind::EmptyFolder;
    if (kind == "lnk")
        return EntryKind::Link;
    return kind == "lck" ? EntryKind::LockFile : EntryKind::File;
}

// Whether the entry is what the program makes under a name of that kind.
bool isOfKind(const struct stat &Entry, EntryKind Kind)
{
    switch (Kind) {
    case EntryKind::Folder:
    case EntryKind::EmptyFolder:
        return S_ISDIR(Entry.st_mode);
    case EntryKind::Link:
        return S_ISLNK(Entry.st_mode);
    case EntryKind::LockFile:
        return S_ISREG(Entry.st_mode) && Entry.st_nlink == 1 && Entry.st_size == 0;
    case EntryKind::File:
        break;
    }
    return S_ISREG(Entry.st_mode) && Entry.st_nlink == 1;
}

// Only what a run that is gone made, as the kind of its name says: a regular file or a folder
// (a helper's, with what it holds) is removed under its lock, taken here, so that one still
// held stays; a link holds no lock. Anything else under such a name (a folder where a file
// belongs, a file with a second name) was not made so and stays.
bool removeIfDead(int DirFd, const char *Name, pid_t Pid)
{
    struct stat named
    {
    };
    // A live run's name may hold for a moment what it is not locked for (a file it exchanged
    // with the one it replaces): the run must be gone as well as the lock.
    if (processAlive(Pid) || ::fstatat(DirFd, Name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_uid != ::geteuid() || !isOfKind(named, entryKindOf(Name)))
        return false;
    // A link or file goes only as the entry looked at (removeEntryHolding), held open meanwhile.
    if (S_ISLNK(named.st_mode)) {
        const int link = ::openat(DirFd, Name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat seen
        {
        };
        const bool removed = link >= 0 && ::fstat(link, &seen) == 0 && sameEntry(seen, named) &&
                             removeEntryHolding(DirFd, Name, seen);
        if (link >= 0)
            ::close(link);
        return removed;
    }
    const bool folder = S_ISDIR(named.st_mode);
    // A removal's folder that holds an entry holds one it was looking at: it stays.
    const bool withContents = entryKindOf(Name) == EntryKind::Folder;
    const int fd = ::openat(
        DirFd, Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    struct stat held
    {
    };
    struct stat still
    {
    };
    const bool removed = ::fstat(fd, &held) == 0 && sameEntry(held, named) &&
                         ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                         ::fstatat(DirFd, Name, &still, AT_SYMLINK_NOFOLLOW) == 0 &&
                         sameEntry(held, still) && (!withContents || removeFolderContents(fd)) &&
                         (folder ? ::unlinkat(DirFd, Name, AT_REMOVEDIR) == 0
                                 : removeEntryHolding(DirFd, Name, held));
    ::close(fd);
    return removed;
}

} // namespace

namespace {

// Removes the dead runs' files in the folder open for listing as DirFd, which it closes.
int collectDeadOwnTempFilesIn(int dirFd)
{
    if (dirFd < 0)
        return 0;
    const int listFd = ::dup(dirFd);
    DIR *list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!list && listFd >= 0)
        ::close(listFd);
    int removed = 0;
    while (const dirent *e = list ? ::readdir(list) : nullptr) {
        pid_t pid = 0;
        if (isOwnTempFileName(QByteArrayView(e->d_name), &pid) &&
            removeIfDead(dirFd, e->d_name, pid))
            ++removed;
    }
    if (list)
        ::closedir(list);
    ::close(dirFd);
    return removed;
}

// Whether the folder (its status and name) is met for the first time in this process.
bool firstCollection(const struct stat &st, const QByteArray &Folder)
{
    static std::mutex lock;
    // By the folder and its name as given: a folder removed and made again may get the same
    // inode.
    static std::set<std::tuple<dev_t, ino_t, QByteArray>> seen;
    QByteArray name = Folder;
    while (name.endsWith('/') && name.size() > 1)
        name.chop(1);
    std::lock_guard guard(lock);
    return seen.insert({st.st_dev, st.st_ino, name}).second;
}

} // namespace

int collectDeadOwnTempFiles(const QByteArray &Folder)
{
    return collectDeadOwnTempFilesIn(::open(Folder.isEmpty() ? "." : Folder.constData(),
                                            O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
}

void collectDeadOwnTempFilesOnce(const QByteArray &Folder)
{
    struct stat st
    {
    };
    if (::stat(Folder.isEmpty() ? "." : Folder.constData(), &st) != 0 ||
        !firstCollection(st, Folder))
        return;
    (void)collectDeadOwnTempFiles(Folder);
}

void collectDeadOwnTempFilesOnce(int DirFd, const QByteArray &Folder)
{
    struct stat st
    {
    };
    if (::fstat(DirFd, &st) != 0 || !firstCollection(st, Folder))
        return;
    (void)collectDeadOwnTempFilesIn(
        ::openat(DirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
}
