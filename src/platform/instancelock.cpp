#include "platform/instancelock.h"

#include "platform/paths.h"
#include "platform/privatefolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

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

} // namespace

int flockRetrying(int fd, int operation)
{
    int rc = -1;
    do
        rc = ::flock(fd, operation);
    while (rc != 0 && errno == EINTR);
    return rc;
}

QString systemLockFolder()
{
    const QByteArray over = qgetenv("TESSMAR_LOCK_DIR");
    if (!over.isEmpty())
        return IncludeTrailingPathDelimiter(QFile::decodeName(over));
    if (::access("/run/lock", W_OK | X_OK) == 0)
        return u"/run/lock/"_s;
    return u"/tmp/"_s;
}

QString userLockFolder()
{
    const QByteArray over = qgetenv("TESSMAR_LOCK_DIR");
    if (!over.isEmpty())
        return IncludeTrailingPathDelimiter(QFile::decodeName(over));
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
    if (flockRetrying(gate, LOCK_EX) == 0) {
        const int fd = openLockFile(fileName, fileMode);
        if (fd >= 0) {
            // Under the gate nobody else holds the file exclusively, so the conversion back to
            // a shared hold cannot be overtaken.
            m_othersAtStart = flockRetrying(fd, LOCK_EX | LOCK_NB) != 0;
            if (flockRetrying(fd, LOCK_SH | LOCK_NB) == 0) {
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
    if (flockRetrying(gate, LOCK_EX) == 0) {
        others = flockRetrying(m_fd, LOCK_EX | LOCK_NB) != 0;
        // A refused upgrade has dropped the shared hold: take it back.
        flockRetrying(m_fd, LOCK_SH | LOCK_NB);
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
