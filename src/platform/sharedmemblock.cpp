#include "platform/sharedmemblock.h"

#include "platform/fileops.h"
#include "platform/instancelock.h"
#include "platform/lockedfile.h"
#include "platform/lockwait.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

bool isGlobalName(QStringView Name)
{
    return Name.startsWith(u"Global\\", Qt::CaseInsensitive);
}

// The block's file; opened as shm_open does (never through a link), but without waiting and only
// as a regular file: a pipe, device or folder that another user made of the name is no block.
int openBlockFile(const QByteArray &path, int flags, mode_t mode = 0)
{
    return openRegularFile(path, flags | O_NOFOLLOW, mode);
}

// A new zero-filled block; -1 when it exists already (errno EEXIST) or cannot be made.
int createBlock(const QByteArray &path, qsizetype size, mode_t mode)
{
    const int fd = openBlockFile(path, O_RDWR | O_CREAT | O_EXCL, mode);
    if (fd < 0)
        return -1;
    ::fchmod(fd, mode); // past the umask
    if (::ftruncate(fd, size) != 0) {
        ::close(fd);
        ::unlink(path.constData());
        return -1;
    }
    return fd;
}

// A block file with a second name in a folder others write (isLinkedFilePlant) is a plant: the
// file it names is never cut or written.
bool isPlantedBlock(int fd, const QByteArray &path)
{
    struct stat st;
    struct stat dir;
    return ::fstat(fd, &st) == 0 && ::stat(folderOfName(path).constData(), &dir) == 0 &&
           isLinkedFilePlant(st, dir);
}

// The shared hold that tells closers the block is in use. Anybody who may read a block may hold
// it exclusively, so it is waited for a short time only; without it the block still works, and
// a closer may take its name away early.
void holdShared(int fd, const QByteArray &path)
{
    const LockWaitResult held = flockWithin(fd, LOCK_SH, kInstanceGateWaitMs);
    if (held == LockWaitResult::TimedOut || held == LockWaitResult::Stopped)
        reportLockWait(QFile::decodeName(path), held, kInstanceGateWaitMs);
}

} // namespace

QByteArray sharedMemObjectName(QStringView Name)
{
    QString base = Name.toString();
    QByteArray scope = QByteArray::number(::getuid());
    if (isGlobalName(base)) {
        base = base.mid(7);
        scope = "all";
    } else if (base.startsWith(u"Local\\", Qt::CaseInsensitive)) {
        base = base.mid(6);
    }
    base.replace(u'/', u'_').replace(u'\\', u'_');
    return "/tessmar-" + scope + '-' + base.toUtf8();
}

QString sharedMemFolder()
{
    const QString named = namedLockFolder();
    return named.isEmpty() ? u"/dev/shm/"_s : named;
}

QString sharedMemFilePath(QStringView Name)
{
    return sharedMemFolder() + QString::fromUtf8(sharedMemObjectName(Name).mid(1));
}

SharedBlockOpen openSharedBlock(QStringView Name, qsizetype size, bool writable, bool mayCreate,
                                int &fd)
{
    fd = -1;
    const QByteArray path = QFile::encodeName(sharedMemFilePath(Name));
    const mode_t mode = isGlobalName(Name) ? 0644 : 0600;
    const int access = writable ? O_RDWR : O_RDONLY;
    for (int attempt = 0; attempt < 5; ++attempt) {
        SharedBlockOpen result = SharedBlockOpen::Existed;
        int handle = openBlockFile(path, access);
        if (handle < 0) {
            if (errno != ENOENT || !mayCreate)
                return SharedBlockOpen::Failed;
            handle = createBlock(path, size, mode);
            if (handle < 0) {
                if (errno == EEXIST)
                    continue;
                return SharedBlockOpen::Failed;
            }
            result = SharedBlockOpen::Created;
            if (!writable) {
                // Held while the read-only descriptor is opened, so the block cannot go.
                holdShared(handle, path);
                const int readOnly = openBlockFile(path, O_RDONLY);
                ::close(handle);
                handle = readOnly;
                if (handle < 0)
                    continue;
            }
        }
        if (isPlantedBlock(handle, path)) {
            ::close(handle);
            reportRefusedOwnFile(QFile::decodeName(path), RefusedUse::Write);
            errno = EACCES;
            return SharedBlockOpen::Failed;
        }
        // Nobody holds an existing block: a process ended without closing it. It starts afresh.
        if (result == SharedBlockOpen::Existed && writable &&
            flockRetrying(handle, LOCK_EX | LOCK_NB) == 0 && ::ftruncate(handle, 0) == 0 &&
            ::ftruncate(handle, size) == 0)
            result = SharedBlockOpen::Created;
        holdShared(handle, path);
        if (!isFileOfHandle(path, handle, LinkAtName::AsLink)) {
            ::close(handle);
            continue;
        }
        fd = handle;
        return result;
    }
    return SharedBlockOpen::Failed;
}

bool readSharedBlock(int fd, qsizetype size, QByteArray &bytes)
{
    bytes.clear();
    if (fd < 0)
        return false;
    bytes = QByteArray(size, '\0');
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(size - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            bytes.clear();
            return false;
        }
        if (n == 0)
            break;
        done += n;
    }
    return true;
}

bool writeSharedBlock(int fd, qsizetype size, const QByteArray &data)
{
    if (fd < 0)
        return false;
    QByteArray block = data.left(size);
    block.append(QByteArray(size - block.size(), '\0'));
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, block.constData() + done, size_t(size - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void closeSharedBlock(int &fd, QStringView Name)
{
    if (fd < 0)
        return;
    // An exclusive hold succeeds only when no other process has the block open.
    const QByteArray path = QFile::encodeName(sharedMemFilePath(Name));
    if (flockRetrying(fd, LOCK_EX | LOCK_NB) == 0 && isFileOfHandle(path, fd, LinkAtName::AsLink))
        ::unlink(path.constData());
    ::close(fd);
    fd = -1;
}
