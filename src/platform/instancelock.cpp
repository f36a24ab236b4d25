#include "platform/instancelock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

int retryFlock(int fd, int operation)
{
    int rc = -1;
    do
        rc = ::flock(fd, operation);
    while (rc != 0 && errno == EINTR);
    return rc;
}

// An existing file is opened as it is (another user may own it; the sticky folder forbids
// creating over it); a missing one is created with the mode. Symbolic links are refused.
int openLockFile(const QString &fileName, mode_t mode)
{
    const QByteArray path = QFile::encodeName(fileName);
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            ::fchmod(fd, mode); // the umask must not lock other users out
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Our own folder, not open to others.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat st
    {
    };
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

QString withSlash(QString folder)
{
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

} // namespace

QString userRuntimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return withSlash(QFile::decodeName(runtime));
    const QByteArray uid = QByteArray::number(::geteuid());
    const QByteArray runUser = "/run/user/" + uid;
    if (isPrivateFolder(runUser))
        return withSlash(QFile::decodeName(runUser));
    const QByteArray own = "/tmp/tessmar-" + uid;
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateFolder(own) ? withSlash(QFile::decodeName(own)) : QString();
}

QString systemLockFolder()
{
    const QByteArray over = qgetenv("TESSMAR_LOCK_DIR");
    if (!over.isEmpty())
        return withSlash(QFile::decodeName(over));
    if (::access("/run/lock", W_OK | X_OK) == 0)
        return u"/run/lock/"_s;
    return u"/tmp/"_s;
}

QString userLockFolder()
{
    const QByteArray over = qgetenv("TESSMAR_LOCK_DIR");
    if (!over.isEmpty())
        return withSlash(QFile::decodeName(over));
    return userRuntimeFolder();
}

InstanceLock::~InstanceLock()
{
    release();
}

bool InstanceLock::acquire(const QString &fileName, mode_t fileMode)
{
    release();
    m_othersAtStart = true;
    m_gateName = fileName + u".gate"_s;
    const int gate = openLockFile(m_gateName, fileMode);
    if (gate < 0)
        return false;
    bool held = false;
    if (retryFlock(gate, LOCK_EX) == 0) {
        const int fd = openLockFile(fileName, fileMode);
        if (fd >= 0) {
            // Under the gate nobody else holds the file exclusively, so the conversion back to
            // a shared hold cannot be overtaken.
            m_othersAtStart = retryFlock(fd, LOCK_EX | LOCK_NB) != 0;
            if (retryFlock(fd, LOCK_SH | LOCK_NB) == 0) {
                m_fd = fd;
                held = true;
            } else {
                ::close(fd);
            }
        }
    }
    ::close(gate);
    return held;
}

bool InstanceLock::heldByOthersNow() const
{
    if (m_fd < 0)
        return true;
    const int gate = openLockFile(m_gateName, 0644);
    if (gate < 0)
        return true;
    bool others = true;
    if (retryFlock(gate, LOCK_EX) == 0) {
        others = retryFlock(m_fd, LOCK_EX | LOCK_NB) != 0;
        // A refused upgrade has dropped the shared hold: take it back.
        retryFlock(m_fd, LOCK_SH | LOCK_NB);
    }
    ::close(gate);
    return others;
}

void InstanceLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
