#include "platform/ownedtempfolder.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRandomLetters = 6;
// Deeper than anything a run writes there; a deeper tree stays rather than the stack running out.
constexpr int kMaxDepth = 64;

int openFolderNoFollow(int At, const char *Name)
{
    return ::openat(At, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

// Removes every entry of the open folder Fd: files and links unlinked as they are, real
// folders emptied through descriptors and then removed. False when something stayed.
bool removeContents(int Fd, int Depth)
{
    const int listFd = ::dup(Fd);
    if (listFd < 0)
        return false;
    DIR *list = ::fdopendir(listFd);
    if (!list) {
        ::close(listFd);
        return false;
    }
    bool all = true;
    while (const dirent *e = ::readdir(list)) {
        const char *name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (::unlinkat(Fd, name, 0) == 0)
            continue;
        if (errno != EISDIR && errno != EPERM) {
            all = false;
            continue;
        }
        const int sub = Depth < kMaxDepth ? openFolderNoFollow(Fd, name) : -1;
        const bool emptied = sub >= 0 && removeContents(sub, Depth + 1);
        if (sub >= 0)
            ::close(sub);
        all = emptied && ::unlinkat(Fd, name, AT_REMOVEDIR) == 0 && all;
    }
    ::closedir(list);
    return all;
}

} // namespace

bool sameEntry(const struct stat &A, const struct stat &B)
{
    return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

OwnedTempFolder::OwnedTempFolder(const QString &Prefix)
{
    // A run that cleans up may hold a new folder for a moment before this one locks it; it then
    // removes it, and another one is made.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = QFile::encodeName(Prefix) + QByteArray(kRandomLetters, 'X');
        if (!::mkdtemp(name.data())) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        const int fd = openFolderNoFollow(AT_FDCWD, name.constData());
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            continue;
        }
        // Without locks (a file system that has none) the folder is never taken for a dead
        // run's, as its lock cannot be had either.
        struct stat held
        {
        };
        struct stat named
        {
        };
        if (::fstat(fd, &held) != 0 || held.st_nlink == 0 ||
            ::lstat(name.constData(), &named) != 0 || !sameEntry(held, named)) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_path = QFile::decodeName(name);
        return;
    }
    m_error = u"no folder of its own could be made"_s;
}

OwnedTempFolder::OwnedTempFolder(Made Folder)
    : m_path(Folder.fd >= 0 ? Folder.path : QString()), m_error(Folder.error), m_fd(Folder.fd),
      m_baseFd(Folder.baseFd), m_name(Folder.name)
{}

OwnedTempFolder::~OwnedTempFolder()
{
    if (m_fd < 0)
        return;
    (void)removeContents(m_fd, 0);
    if (m_baseFd < 0) {
        (void)::rmdir(QFile::encodeName(m_path).constData());
    } else {
        // Through the folder it was made in, only while the name holds it.
        struct stat held
        {
        };
        struct stat named
        {
        };
        if (::fstat(m_fd, &held) == 0 &&
            ::fstatat(m_baseFd, m_name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameEntry(held, named))
            (void)::unlinkat(m_baseFd, m_name.constData(), AT_REMOVEDIR);
        ::close(m_baseFd);
    }
    if (!m_shared)
        ::close(m_fd);
}

std::shared_ptr<const HeldFolderFd> OwnedTempFolder::sharedHandle()
{
    if (m_fd < 0)
        return nullptr;
    if (!m_shared) {
        auto held = std::make_shared<HeldFolderFd>();
        if (::fstat(m_fd, &held->st) != 0)
            return nullptr;
        held->fd = m_fd;
        m_shared = std::move(held);
    }
    return m_shared;
}

QString OwnedTempFolder::filePath(QStringView Name) const
{
    return m_path + u'/' + Name.toString();
}

bool removeFolderContents(int FolderFd)
{
    return removeContents(FolderFd, 0);
}

bool isOwnedTempFolderName(QByteArrayView Name, QByteArrayView Base)
{
    if (Name.size() != Base.size() + kRandomLetters || !Name.startsWith(Base))
        return false;
    for (const char c : Name.sliced(Base.size())) {
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit)
            return false;
    }
    return true;
}

int removeDeadTempFolders(const QString &Prefix, QByteArrayView Keep,
                          const std::function<void(int FolderFd)> &BeforeRemove)
{
    const QByteArray prefix = QFile::encodeName(Prefix);
    const qsizetype slash = prefix.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : prefix.left(slash + 1);
    const QByteArray base = prefix.mid(slash + 1);
    if (base.isEmpty())
        return 0;
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (dirFd < 0)
        return 0;
    const int listFd = ::dup(dirFd);
    DIR *list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!list) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(dirFd);
        return 0;
    }
    const QByteArray kept = Keep.isEmpty() ? QByteArray() : base + Keep.toByteArray();
    int removed = 0;
    while (const dirent *e = ::readdir(list)) {
        const char *name = e->d_name;
        if (!isOwnedTempFolderName(QByteArrayView(name), base) || (!kept.isEmpty() && kept == name))
            continue;
        const int fd = openFolderNoFollow(dirFd, name);
        if (fd < 0)
            continue;
        struct stat held
        {
        };
        struct stat named
        {
        };
        // Held by this lock the folder is certainly no live run's; it goes before the lock does.
        const bool dead = ::fstat(fd, &held) == 0 && held.st_uid == ::geteuid() &&
                          ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                          ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                          sameEntry(held, named);
        if (dead && BeforeRemove)
            BeforeRemove(fd);
        if (dead && removeContents(fd, 0) && ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(list);
    ::close(dirFd);
    return removed;
}
