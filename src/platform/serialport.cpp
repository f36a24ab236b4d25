/*
 * Maps port numbers to device paths and drives an opened terminal through termios settings and
 * ioctl calls. serialDevicePath gives the path, openSerialDevice passes it to the replaceable
 * opener or to openSystemSerialDevice, and the PosixSerialDevice made there owns the descriptor
 * until it is destroyed. Because that descriptor is non-blocking, read and write answer 0 when the
 * driver has nothing to give or take just now and keep -1 for errors. The path table and the
 * opener are shared by the whole process.
 */
#include "platform/serialport.h"

#include <QFile>
#include <QMap>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// The kernel's termios with free baud rates (glibc has no declaration of it); TCGETS2 and
// TCSETS2 name the struct by this name.
struct termios2
{
    // Field order and sizes must match the kernel's: TCGETS2 and TCSETS2 carry the struct's size
    // in the request number, and the kernel copies it byte for byte.
    tcflag_t c_iflag;
    tcflag_t c_oflag;
    tcflag_t c_cflag;
    tcflag_t c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed;
    speed_t c_ospeed;
};

#ifndef BOTHER
#define BOTHER 0010000
#endif

namespace {

// Held for every access to serialPaths.
std::mutex serialPathMutex;
QMap<int, QString> serialPaths;
SerialDeviceOpener serialOpener;

QString serialErrnoText()
{
    // Reads errno, so it has to run before any other call that could change it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

tcflag_t serialSizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

// Takes over an open descriptor and closes it exactly once, in the destructor.
class PosixSerialDevice : public SerialDevice
{
public:
    explicit PosixSerialDevice(int fd) : m_fd(fd) {}
    ~PosixSerialDevice() override { ::close(m_fd); }

    bool check() override
    {
        termios t{};
        return ::tcgetattr(m_fd, &t) == 0;
    }

    bool readConfig(SerialConfig &config) override
    {
        termios2 t{};
        if (::ioctl(m_fd, TCGETS2, &t) != 0)
            return false;
        // Only the output speed is reported; writeConfig sets both directions alike.
        config.baud = int(t.c_ospeed);
        switch (t.c_cflag & CSIZE) {
        case CS5:
            config.dataBits = 5;
            break;
        case CS6:
            config.dataBits = 6;
            break;
        case CS7:
            config.dataBits = 7;
            break;
        default:
            config.dataBits = 8;
        }
        // One flag covers both long forms, so 5 data bits with CSTOPB also read back as 2.
        config.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
        if (!(t.c_cflag & PARENB))
            config.parity = SerialParity::None;
        else if (t.c_cflag & CMSPAR)
            config.parity = (t.c_cflag & PARODD) ? SerialParity::Mark : SerialParity::Space;
        else
            config.parity = (t.c_cflag & PARODD) ? SerialParity::Odd : SerialParity::Even;
        config.rtsCts = (t.c_cflag & CRTSCTS) != 0;
        // Software flow control counts as on only when both directions have it; IXON alone reads
        // as false.
        config.xonXoff = (t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF);
        return true;
    }

    bool writeConfig(const SerialConfig &config, QString &error) override
    {
        // Starts from the current settings so that the control characters not set below, such as
        // those for XON and XOFF, keep their values.
        termios2 t{};
        if (::ioctl(m_fd, TCGETS2, &t) != 0) {
            error = serialErrnoText();
            return false;
        }
        // Raw bytes both ways; reads never wait in the driver.
        t.c_iflag = config.xonXoff ? (IXON | IXOFF) : 0;
        t.c_oflag = 0;
        t.c_lflag = 0;
        // Built from nothing, so old parity, stop and flow bits cannot linger. BOTHER makes the
        // kernel take the rate from c_ispeed and c_ospeed as a plain number, and CLOCAL ignores
        // the carrier line. Seven data bits with even parity give CS7 | PARENB on top of the fixed
        // flags.
        t.c_cflag = CREAD | CLOCAL | BOTHER | serialSizeFlag(config.dataBits);
        if (config.stopBits == 2)
            t.c_cflag |= CSTOPB;
        switch (config.parity) {
        case SerialParity::None:
            break;
        case SerialParity::Odd:
            t.c_cflag |= PARENB | PARODD;
            break;
        case SerialParity::Even:
            t.c_cflag |= PARENB;
            break;
        case SerialParity::Mark:
            // With CMSPAR the parity bit is constant, and PARODD picks 1 (mark) over 0 (space).
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case SerialParity::Space:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        }
        if (config.rtsCts)
            t.c_cflag |= CRTSCTS;
        t.c_ispeed = t.c_ospeed = speed_t(config.baud);
        // With both at zero, a read returns at once with what is queued, possibly nothing.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        // Takes effect immediately, without waiting for queued output to drain.
        if (::ioctl(m_fd, TCSETS2, &t) != 0) {
            error = serialErrnoText();
            return false;
        }
        return true;
    }

    qint64 queued() override
    {
        int count = 0;
        return ::ioctl(m_fd, FIONREAD, &count) == 0 ? count : -1;
    }

    qint64 read(char *data, qint64 max) override
    {
        const ssize_t n = ::read(m_fd, data, size_t(max));
        if (n >= 0)
            return n;
        // An empty queue or an interrupting signal is no failure; the caller may simply ask again.
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    }

    qint64 write(const char *data, qint64 size, int waitMs) override
    {
        pollfd p{m_fd, POLLOUT, 0};
        // The whole wait happens here, as the write below does not block. It may take fewer than
        // size bytes, and the caller has to send the rest.
        const int ready = ::poll(&p, 1, waitMs);
        if (ready < 0)
            return errno == EINTR ? 0 : -1;
        if (ready == 0)
            return 0;
        if (p.revents & (POLLERR | POLLNVAL))
            return -1;
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n >= 0)
            return n;
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    }

    bool waitReadable(int ms) override
    {
        pollfd p{m_fd, POLLIN, 0};
        // A timeout, a signal and a poll error all answer false, and so does an event without
        // input.
        return ::poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
    }

    bool lines(int &state) override
    {
        int bits = 0;
        if (::ioctl(m_fd, TIOCMGET, &bits) != 0)
            return false;
        // Translates the kernel's bits to SerialLine: DSR and CTS raised alone give 1 | 2 = 3.
        state = ((bits & TIOCM_DSR) ? SerialDsr : 0) | ((bits & TIOCM_CTS) ? SerialCts : 0) |
                ((bits & TIOCM_RTS) ? SerialRts : 0) | ((bits & TIOCM_DTR) ? SerialDtr : 0) |
                ((bits & TIOCM_RI) ? SerialRing : 0) | ((bits & TIOCM_CD) ? SerialDcd : 0);
        return true;
    }

    bool setLine(SerialLine line, bool on) override
    {
        // Only RTS and DTR are outputs of this side; the other lines are refused.
        int bit = 0;
        if (line == SerialRts)
            bit = TIOCM_RTS;
        else if (line == SerialDtr)
            bit = TIOCM_DTR;
        else
            return false;
        // TIOCMBIS and TIOCMBIC touch only the bits given, so the other output line keeps its
        // state.
        return ::ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
    }

private:
    int m_fd;
};

} // namespace

std::unique_ptr<SerialDevice> openSystemSerialDevice(const QString &path, QString &error)
{
    // O_NONBLOCK also keeps the open itself from waiting for a carrier.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = serialErrnoText();
        return nullptr;
    }
    termios t{};
    // tcgetattr turns away files that are no terminal; TIOCEXCL then makes later opens fail with
    // EBUSY, except for privileged processes.
    if (::tcgetattr(fd, &t) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        // Taken before close, which may overwrite errno.
        error = serialErrnoText();
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixSerialDevice>(fd);
}

QString serialDevicePath(int nr)
{
    {
        const std::lock_guard lock(serialPathMutex);
        // A number without an entry gives an empty string, which selects the default below.
        const QString path = serialPaths.value(nr);
        if (!path.isEmpty())
            return path;
    }
    // Ports count from 1 and the device files from 0: port 1 is /dev/ttyS0.
    return QStringLiteral("/dev/ttyS") + QString::number(nr - 1);
}

void setSerialDevicePath(int nr, const QString &path)
{
    const std::lock_guard lock(serialPathMutex);
    if (path.isEmpty())
        serialPaths.remove(nr);
    else
        serialPaths.insert(nr, path);
}

void clearSerialDevicePaths()
{
    const std::lock_guard lock(serialPathMutex);
    serialPaths.clear();
}

std::unique_ptr<SerialDevice> openSerialDevice(const QString &path, QString &error)
{
    if (serialOpener)
        return serialOpener(path, error);
    return openSystemSerialDevice(path, error);
}

void setSerialDeviceOpener(SerialDeviceOpener opener)
{
    serialOpener = std::move(opener);
}
