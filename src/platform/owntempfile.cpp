#include "platform/owntempfile.h"

#include "platform/ownedtempfolder.h"
#include "platform/processes.h"
#include "platform/tempfiletable.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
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

// Locks the new file; false (the name to be given up) when a run that cleans up took it for a
// dead run's meanwhile. A file system without locks leaves it unlocked: nobody can take it then.
bool lockNew(int Fd)
{
    if (::flock(Fd, LOCK_EX | LOCK_NB) != 0)
        return errno != EWOULDBLOCK;
    struct stat st
    {
    };
    return ::fstat(Fd, &st) == 0 && st.st_nlink > 0;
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
    make(Folder, Kind, Mode);
}

OwnTempFile::OwnTempFile(int DirFd, const QByteArray &Folder, QByteArrayView Kind, mode_t Mode)
{
    m_dirFd = ::fcntl(DirFd, F_DUPFD_CLOEXEC, 0);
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
        const int fd = m_dirFd >= 0 ? ::openat(m_dirFd, lastPart(name).constData(), flags, Mode)
                                    : ::open(name.constData(), flags, Mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            m_error = errno;
            return;
        }
        if (!lockNew(fd)) {
            ::close(fd);
            continue;
        }
        struct stat st
        {
        };
        if (::fstat(fd, &st) == 0) {
            m_dev = st.st_dev;
            m_ino = st.st_ino;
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
    if (m_dirFd >= 0)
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
    ::close(m_fd);
    m_fd = -1;
}

void OwnTempFile::release()
{
    closeHandle();
    m_owned = false;
    // Dropped after the rename, so that no moment leaves the file unnoted.
    m_noted.reset();
}

void OwnTempFile::remove()
{
    if (!m_owned)
        return;
    const int saved = errno;
    // Someone may have put another entry at the name: only our file goes.
    struct stat st
    {
    };
    const int dirFd = m_dirFd >= 0 ? m_dirFd : AT_FDCWD;
    const QByteArray name = m_dirFd >= 0 ? entryName() : m_path;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == m_dev &&
        st.st_ino == m_ino)
        (void)::unlinkat(dirFd, name.constData(), 0);
    release();
    errno = saved;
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

// What the program makes under each kind of name: the spreadsheet helper's folders, links moved
// across file systems, empty lock files, and regular files for every other kind.
enum class EntryKind { File, LockFile, Folder, Link };

EntryKind entryKindOf(QByteArrayView Name)
{
    const qsizetype start = Name.indexOf('-', qsizetype(sizeof kStart) - 1) + 1;
    const QByteArrayView kind = Name.sliced(start, Name.indexOf('.', start) - start);
    if (kind == "cal")
        return EntryKind::Folder;
    if (kind == "lnk")
        return EntryKind::Link;
    return kind == "lck" ? EntryKind::LockFile : EntryKind::File;
}

// Whether the entry is what the program makes under a name of that kind.
bool isOfKind(const struct stat &Entry, EntryKind Kind)
{
    switch (Kind) {
    case EntryKind::Folder:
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
    if (S_ISLNK(named.st_mode))
        return ::unlinkat(DirFd, Name, 0) == 0;
    const bool folder = S_ISDIR(named.st_mode);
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
                         sameEntry(held, still) && (!folder || removeFolderContents(fd)) &&
                         ::unlinkat(DirFd, Name, folder ? AT_REMOVEDIR : 0) == 0;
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
