/*
 * Writes bytes to a named device, FIFO or regular file within a time limit, and asks a parallel
 * port for its status. Each operation opens its own descriptor through one helper and closes it
 * before returning, so no descriptor outlives a call. Path overrides and the replaceable status
 * reader sit in one shared state, and its mutex is held only while they are read or changed, not
 * during device access.
 */
#include "devicefile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct DeviceFileState
{
    QMutex mutex;
    QMap<int, QString> lptPaths;
    LptStatusReader statusReader;
};

DeviceFileState &deviceFileState()
{
    // Built on first use; C++ makes that initialisation thread-safe, so the mutex inside exists
    // before a caller locks it.
    static DeviceFileState state;
    return state;
}

// O_NONBLOCK: a FIFO without a reader or a port without a device fails at once.
int deviceFileOpen(const QString &path, int extraFlags)
{
    if (path.isEmpty())
        return -1;
    int fd = -1;
    do {
        fd = ::open(QFile::encodeName(path).constData(),
                    O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool deviceFileIsRegular(int fd)
{
    struct stat info
    {
    };
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool deviceFileIoctlStatus(int fd, int &status)
{
    return ::ioctl(fd, LPGETSTATUS, &status) == 0;
}

} // namespace

bool deviceFileOpens(const QString &path)
{
    const int fd = deviceFileOpen(path, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

qint64 writeDeviceFile(const QString &path, const QByteArray &data, int timeoutMs,
                       DeviceFileMode mode)
{
    int fd = deviceFileOpen(path, 0);
    if (fd < 0)
        return -1;
    // Only a regular file is appended to or truncated; devices and FIFOs take a stream.
    if (deviceFileIsRegular(fd)) {
        ::close(fd);
        // The first open carried neither flag, so the kind of file was learned without changing
        // it. With Truncate, empty data still empties the file and returns 0.
        fd = deviceFileOpen(path, mode == DeviceFileMode::Truncate ? O_TRUNC : O_APPEND);
        if (fd < 0)
            return -1;
    }
    QElapsedTimer clock;
    clock.start();
    qint64 written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        // The limit covers the whole call, not each wait: with 500 ms and 200 gone, poll gets 300.
        // Even a limit of 0 allows one write attempt first.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            break;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, int(left)) < 0 && errno != EINTR)
            break;
        // After a timeout or EINTR revents is still 0, so the loop tries the write again and then
        // rechecks the time.
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
            break;
    }
    ::close(fd);
    // A timeout or an error midway gives a count below data.size(), not -1.
    return written;
}

QString lptDevicePath(int nr)
{
    DeviceFileState &state = deviceFileState();
    QMutexLocker lock(&state.mutex);
    const QString set = state.lptPaths.value(nr);
    return set.isEmpty() ? u"/dev/lp"_s + QString::number(nr - 1) : set;
}

void setLptDevicePath(int nr, const QString &path)
{
    DeviceFileState &state = deviceFileState();
    QMutexLocker lock(&state.mutex);
    if (path.isEmpty())
        state.lptPaths.remove(nr);
    else
        state.lptPaths.insert(nr, path);
}

void clearLptDevicePaths()
{
    DeviceFileState &state = deviceFileState();
    QMutexLocker lock(&state.mutex);
    state.lptPaths.clear();
}

void setLptStatusReader(LptStatusReader reader)
{
    DeviceFileState &state = deviceFileState();
    QMutexLocker lock(&state.mutex);
    state.statusReader = std::move(reader);
}

LptStatus lptDeviceStatus(const QString &path)
{
    const int fd = deviceFileOpen(path, 0);
    if (fd < 0)
        return LptStatus::NotOpened;
    LptStatusReader reader;
    {
        DeviceFileState &state = deviceFileState();
        QMutexLocker lock(&state.mutex);
        // Copied so that the reader runs unlocked: one that calls a setter here would otherwise
        // deadlock on the non-recursive mutex.
        reader = state.statusReader;
    }
    int status = 0;
    const bool known = reader ? reader(fd, status) : deviceFileIoctlStatus(fd, status);
    ::close(fd);
    if (!known)
        return LptStatus::NoStatus;
    return lptStatusReady(uint8_t(status)) ? LptStatus::Ready : LptStatus::NotReady;
}

// The other bits are ignored: 0x18 (selected, no error) is ready, 0x38 adds paper out and is not.
bool lptStatusReady(uint8_t status)
{
    // LP_PERRORP and LP_PSELECD are set when all is well; LP_POUTPA when the paper is out.
    return (status & LP_PERRORP) && (status & LP_PSELECD) && !(status & LP_POUTPA);
}
