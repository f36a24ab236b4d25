#include "platform/lockwait.h"

#include "platform/fileops.h"
#include "platform/systemevents.h"

#include "support/scratchdir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Long enough that a wait which missed the stop answers TimedOut, never Stopped.
constexpr int kNeverEndingMs = 120000;

struct Note
{
    QString fileName;
    LockWaitResult result;
};
std::vector<Note> notes;
void keepNote(const QString &FileName, LockWaitResult Result, int)
{
    notes.push_back({FileName, Result});
}

int openForLock(const QString &fileName)
{
    return ::open(QFile::encodeName(fileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

} // namespace

// Another holder keeps the wait for its limit only; once it lets go the lock is taken, and a
// lock nobody holds is taken at the first try.
TEST(LockWait, HolderKeepsTheWaitForItsLimitOnly)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"gate"_s);
    const int holder = openForLock(file);
    const int waiter = openForLock(file);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(flockWithin(waiter, LOCK_SH, 50), LockWaitResult::TimedOut);
    EXPECT_EQ(flockWithin(waiter, LOCK_EX, 0), LockWaitResult::TimedOut);
    ::close(holder);
    EXPECT_EQ(flockWithin(waiter, LOCK_EX, 0), LockWaitResult::Taken);
    ::close(waiter);
    EXPECT_EQ(flockWithin(-1, LOCK_EX, kNeverEndingMs), LockWaitResult::Failed);
}

// A stop signal ends a wait at once, one that comes during the wait and one that came before it.
TEST(LockWait, StopSignalEndsTheWait)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"gate"_s);
    const int holder = openForLock(file);
    const int waiter = openForLock(file);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    {
        TermSignalWatcher watcher({});
        ASSERT_TRUE(watcher.isActive());
        EXPECT_FALSE(stopSignalArrived());
        std::thread stopper([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::kill(::getpid(), SIGTERM);
        });
        EXPECT_EQ(flockWithin(waiter, LOCK_EX, kNeverEndingMs), LockWaitResult::Stopped);
        stopper.join();
        EXPECT_TRUE(stopSignalArrived());
        EXPECT_EQ(flockWithin(waiter, LOCK_EX, kNeverEndingMs), LockWaitResult::Stopped);
        // A free lock is still taken after the stop: work that ends the run may need it.
        ::close(holder);
        EXPECT_EQ(flockWithin(waiter, LOCK_EX, kNeverEndingMs), LockWaitResult::Taken);
    }
    EXPECT_FALSE(stopSignalArrived()) << "the stop belongs to the watcher that saw it";
    ::close(waiter);
}

// Only a regular file is opened, and never with a wait: a pipe nobody writes, a folder and a
// link (with O_NOFOLLOW) are refused at once.
TEST(LockWait, OpensOnlyRegularFilesWithoutWaiting)
{
    ScratchDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(u"fifo"_s));
    const QByteArray file = QFile::encodeName(dir.filePath(u"file"_s));
    const QByteArray link = QFile::encodeName(dir.filePath(u"link"_s));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0666), 0);
    ASSERT_EQ(::symlink(file.constData(), link.constData()), 0);
    struct Case
    {
        QByteArray name;
        int flags;
        int error; // 0: opened
    };
    const Case cases[] = {
        {fifo, O_RDONLY, EINVAL},
        {fifo, O_RDWR, EINVAL},
        {QFile::encodeName(dir.path()), O_RDONLY, EISDIR},
        {file, O_RDWR | O_CREAT, 0},
        {file, O_RDONLY | O_NOFOLLOW, 0},
        {link, O_RDONLY | O_NOFOLLOW, ELOOP},
        {link, O_RDONLY, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.constData() + (" flags " + std::to_string(c.flags)));
        errno = 0;
        const int fd = openRegularFile(c.name, c.flags, 0600);
        EXPECT_EQ(fd >= 0 ? 0 : errno, c.error);
        if (fd >= 0)
            ::close(fd);
    }
}

// Waits that ended without their lock before a reporter existed reach it when it comes; later
// ones reach it at once.
TEST(LockWait, ReporterHearsOfEarlierWaits)
{
    // Whatever earlier tests left waiting goes first.
    setLockWaitReporter(keepNote);
    setLockWaitReporter(nullptr);
    notes.clear();
    reportLockWait(u"/run/lock/a.gate"_s, LockWaitResult::TimedOut, 10);
    reportLockWait(u"/etc/b.ini"_s, LockWaitResult::Stopped, 10);
    EXPECT_TRUE(notes.empty());
    setLockWaitReporter(keepNote);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].fileName, u"/run/lock/a.gate"_s);
    EXPECT_EQ(notes[1].result, LockWaitResult::Stopped);
    reportLockWait(u"/etc/c.ini"_s, LockWaitResult::TimedOut, 10);
    EXPECT_EQ(notes.size(), 3u);
    setLockWaitReporter(nullptr);
    notes.clear();
}
