/*
 * Checks writing to device files and asking a printer port for its state, with regular files and
 * FIFOs in a scratch folder standing in for devices. Port status comes from a replaceable reader
 * function, so the tests can feed in status bits without a printer. The port paths and that reader
 * outlive a single call, so the tests that change them set up a restore first.
 */
#include "platform/devicefile.h"

#include "support/scopedsetting.h"
#include "support/scratchdir.h"

#include <QFile>

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The marker text keeps a file that cannot be opened distinct from an empty one, which the status
// test relies on.
QByteArray deviceFileContents(const QString &Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Creates or empties the file. The data is flushed when the local QFile is destroyed, so it is in
// place once this returns.
void deviceFilePut(const QString &Path, const QByteArray &Data)
{
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(Data);
}

// The read end of a FIFO, opened without waiting for a writer.
struct DeviceFileFifo
{
    // The result of mkfifo is ignored, so an existing FIFO can be wrapped too, as the test below
    // does.
    explicit DeviceFileFifo(const QString &Path) : path(Path)
    {
        ::mkfifo(QFile::encodeName(Path).constData(), 0600);
        fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_NONBLOCK);
    }
    ~DeviceFileFifo()
    {
        if (fd >= 0)
            ::close(fd);
    }
    QByteArray readAll() const
    {
        QByteArray got;
        char buf[4096];
        // Stops at 0, when no writer has the pipe open, or at -1, when one does but the pipe is
        // empty; O_NONBLOCK keeps the latter from waiting.
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
            got.append(buf, n);
        return got;
    }
    QString path;
    int fd = -1;
};

} // namespace

TEST(DeviceFile, RegularFilesAreAppendedToOrTruncatedAndNeverCreated)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"out.prn"_s);
    deviceFilePut(file, "old|");
    // Without a mode the data is appended, and the result counts only the bytes of this call: 3,
    // not 7.
    EXPECT_EQ(writeDeviceFile(file, "new", 1000), 3);
    EXPECT_EQ(deviceFileContents(file), QByteArray("old|new"));
    EXPECT_EQ(writeDeviceFile(file, "x", 1000, DeviceFileMode::Truncate), 1);
    EXPECT_EQ(deviceFileContents(file), QByteArray("x"));

    const QString missing = dir.filePath(u"missing"_s);
    EXPECT_EQ(writeDeviceFile(missing, "x", 1000), -1);
    EXPECT_FALSE(deviceFileOpens(missing));
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_FALSE(deviceFileOpens({}));
}

TEST(DeviceFile, FifoNeedsAReaderAndAFullOneStopsAtTheTimeout)
{
    ScratchDir dir;
    const QString path = dir.filePath(u"fifo"_s);
    ::mkfifo(QFile::encodeName(path).constData(), 0600);
    EXPECT_FALSE(deviceFileOpens(path)) << "no reader: no device";
    EXPECT_EQ(writeDeviceFile(path, "x", 1000), -1);

    DeviceFileFifo reader(path);
    ASSERT_GE(reader.fd, 0);
    EXPECT_TRUE(deviceFileOpens(path));
    // The count is in bytes, not characters: the four letters take 5 bytes in UTF-8.
    EXPECT_EQ(writeDeviceFile(path, "Účet", 1000), qint64(QByteArray("Účet").size()));
    EXPECT_EQ(reader.readAll(), QByteArray("Účet"));

    // A reader that takes nothing: the pipe fills, the rest is not written.
    const QByteArray big(1 << 20, 'a');
    // One MiB is more than a pipe holds by default, so the write ends at the timeout with a
    // partial count, which must equal what the reader then finds.
    const qint64 written = writeDeviceFile(path, big, 200);
    EXPECT_GT(written, 0);
    EXPECT_LT(written, big.size());
    EXPECT_EQ(reader.readAll().size(), written);
}

TEST(DeviceFile, LptPortsMapToTheirDeviceFiles)
{
    const ScopedRestore restore([] { clearLptDevicePaths(); });
    EXPECT_EQ(lptDevicePath(1), u"/dev/lp0"_s);
    EXPECT_EQ(lptDevicePath(3), u"/dev/lp2"_s);
    setLptDevicePath(1, u"/dev/usb/lp0"_s);
    EXPECT_EQ(lptDevicePath(1), u"/dev/usb/lp0"_s);
    // An empty path removes the override, and port 1 falls back to its default, numbered one below
    // the port.
    setLptDevicePath(1, {});
    EXPECT_EQ(lptDevicePath(1), u"/dev/lp0"_s);
}

TEST(DeviceFile, LptStatusByteDecidesReadiness)
{
    ScratchDir dir;
    const QString port = dir.filePath(u"lp"_s);
    deviceFilePut(port, {});
    int status = 0;
    // Declared after status, so it is destroyed first: the reader holds a reference to status and
    // must be gone before that variable is.
    const ScopedRestore restore([] { setLptStatusReader({}); });
    setLptStatusReader([&](int, int &Status) {
        Status = status;
        return status >= 0;
    });
    // Ready needs LP_PERRORP and LP_PSELECD set and LP_POUTPA clear, whatever LP_PBUSY says.
    // LP_PERRORP is active low, so a clear bit means an error. A status of -1 makes the reader
    // return false, which gives NoStatus.
    struct Case
    {
        int status;
        LptStatus expected;
    } cases[] = {
        {LP_PERRORP | LP_PSELECD | LP_PBUSY, LptStatus::Ready},
        {LP_PERRORP | LP_PSELECD, LptStatus::Ready},
        {LP_PERRORP | LP_PSELECD | LP_POUTPA, LptStatus::NotReady}, // paper out
        {LP_PSELECD, LptStatus::NotReady},                          // error line
        {LP_PERRORP, LptStatus::NotReady},                          // off line
        {0, LptStatus::NotReady},
        {-1, LptStatus::NoStatus},
    };
    for (const Case &c : cases) {
        status = c.status;
        EXPECT_EQ(lptDeviceStatus(port), c.expected) << "status " << c.status;
    }
    // The reader would still fail here, so NotOpened shows that a port that cannot be opened is
    // reported ahead of a missing status.
    EXPECT_EQ(lptDeviceStatus(dir.filePath(u"none"_s)), LptStatus::NotOpened);
    EXPECT_EQ(deviceFileContents(port), QByteArray()) << "asking writes nothing";
    setLptStatusReader({});
    EXPECT_EQ(lptDeviceStatus(port), LptStatus::NoStatus) << "a file has no port status";
}
