#include "platform/instancelock.h"

#include "platform/lockfile.h"
#include "platform/lockwait.h"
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
// creating over it); a missing one is made with the mode, whatever the umask says, so that it
// does not lock other users out.
int openInstanceLockFile(const QString &fileName, mode_t mode)
{
    LockFileRules rules;
    rules.access = O_RDONLY;
    rules.setAccess = [mode](int fd) { (void)::fchmod(fd, mode); };
    return openLockFile(QFile::encodeName(fileName), rules).fd;
}

// The gate, held exclusively; -1 when it could not be opened or taken in time (another user
// may hold it as long as it likes). A stop ends the wait at once.
int takeGate(const QString &gateName, mode_t mode)
{
    const int gate = openInstanceLockFile(gateName, mode);
    if (gate < 0)
        return -1;
    const LockWaitResult taken = flockWithin(gate, LOCK_EX, kInstanceGateWaitMs);
    if (taken == LockWaitResult::Taken)
        return gate;
    ::close(gate);
    if (taken != LockWaitResult::Failed)
        reportLockWait(gateName, taken, kInstanceGateWaitMs);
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

QString namedLockFolder()
{
    const QByteArray over = qgetenv("TESSMAR_LOCK_DIR");
    return over.isEmpty() ? QString() : IncludeTrailingPathDelimiter(QFile::decodeName(over));
}

QString systemLockFolder()
{
    if (const QString named = namedLockFolder(); !named.isEmpty())
        return named;
    if (::access("/run/lock", W_OK | X_OK) == 0)
        return u"/run/lock/"_s;
    return u"/tmp/"_s;
}

QString userLockFile(QStringView Name)
{
    const QString named = namedLockFolder();
    if (!named.isEmpty())
        return named + u"tessmar-"_s + QString::number(::getuid()) + u'-' + Name.toString();
    const QString runtime = userRuntimeFolder();
    return runtime.isEmpty() ? QString() : runtime + Name.toString();
}

InstanceLock::~InstanceLock()
{
    release();
}

bool InstanceLock::acquire(const QString &fileName, mode_t fileMode)
{
    release();
    m_othersAtStart = true;
    m_testedAtStart = false;
    m_gateName = fileName + u".gate"_s;
    m_mode = fileMode;
    const int fd = openInstanceLockFile(fileName, fileMode);
    if (fd < 0)
        return false;
    const int gate = takeGate(m_gateName, fileMode);
    // Under the gate nobody else holds the file exclusively, so the conversion back to a shared
    // hold cannot be overtaken. Without the gate nobody can tell: another copy may run, and this
    // one still holds the file for the copies after it.
    if (gate >= 0) {
        m_othersAtStart = flockRetrying(fd, LOCK_EX | LOCK_NB) != 0;
        m_testedAtStart = true;
    }
    const bool held = flockRetrying(fd, LOCK_SH | LOCK_NB) == 0;
    if (gate >= 0)
        ::close(gate);
    if (!held) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool InstanceLock::heldByOthersNow() const
{
    if (m_fd < 0)
        return true;
    const int gate = takeGate(m_gateName, m_mode);
    if (gate < 0)
        return true;
    const bool others = flockRetrying(m_fd, LOCK_EX | LOCK_NB) != 0;
    // A refused upgrade has dropped the shared hold: take it back.
    flockRetrying(m_fd, LOCK_SH | LOCK_NB);
    ::close(gate);
    return others;
}

void InstanceLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
