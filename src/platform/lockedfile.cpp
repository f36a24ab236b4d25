#include "platform/lockedfile.h"

#include "platform/fileops.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An flock on the file's folder: it covers a file that does not exist yet and survives the
// rename that replaces the file. A folder that cannot be opened is used without a lock.
class FolderLock
{
public:
    FolderLock(const QString &fileName, int operation)
    {
        const QByteArray dir = QFile::encodeName(QFileInfo(fileName).absolutePath());
        m_fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        while (::flock(m_fd, operation) != 0 && errno == EINTR) {
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing releases the lock
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int m_fd = -1;
};

bool readAll(int fd, QByteArray &bytes)
{
    bytes.clear();
    char buffer[65536];
    int64_t n = 0;
    while ((n = readUpTo(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    return n == 0;
}

bool writeAllBytes(int fd, const QByteArray &bytes)
{
    return writeAll(fd, bytes.constData(), bytes.size());
}

bool readUnlocked(const QByteArray &path, LockedFileState &state)
{
    state = {};
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file counts as missing: one that cannot be read must not be replaced.
        state.exists = errno != ENOENT;
        return false;
    }
    state.exists = true;
    const bool ok = readAll(fd, state.bytes);
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

// Replaces the file by a temporary one renamed over it. The temporary file takes the old file's
// mode and (when allowed) its group. When the folder refuses new files but the file itself is
// writable (a group-writable file in a folder the writer may not change), it is rewritten in
// place, still under the lock, and keeps its old content when that write fails.
bool replaceFile(const QByteArray &path, const QByteArray &bytes, bool exists, mode_t newMode)
{
    struct stat old
    {
    };
    const bool haveOld = exists && ::stat(path.constData(), &old) == 0;
    QByteArray tmpl = path + ".tmpXXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (!haveOld) {
            errno = err;
            return false;
        }
        const int inPlace = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        if (inPlace < 0)
            return false;
        const bool ok = rewriteInPlace(inPlace, {bytes});
        const int failure = errno;
        if (::close(inPlace) != 0)
            return false;
        errno = failure;
        return ok;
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
    ok = ok && ::rename(tmpl.constData(), path.constData()) == 0;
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
    FolderLock lock(fileName, LOCK_SH);
    return readUnlocked(QFile::encodeName(fileName), state);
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
    FolderLock lock(QFile::decodeName(path), LOCK_EX);
    LockedFileState current;
    if (!readUnlocked(path, current) && current.exists)
        return false;
    QByteArray next;
    const LockedFileChange what = change(current, next);
    if (what != LockedFileChange::Write)
        return what == LockedFileChange::Keep;
    if (current.exists && next == current.bytes)
        return true;
    return replaceFile(path, next, current.exists, newFileMode);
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
