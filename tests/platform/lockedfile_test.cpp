#include "platform/lockedfile.h"

#include "platform/lockwait.h"
#include "platform/systemevents.h"

#include "support/lockholder.h"
#include "support/peerwait.h"
#include "support/qtprinters.h"
#include "support/scratchdir.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Another program that follows the same protocol: the writers' byte of the file locked, the
// name checked to still stand for the locked file, read, a temporary file written and renamed
// over the old one. It makes a missing file empty; an empty file counts as 0.
const QString pythonIncrementer = uR"(import fcntl, os, sys
path, count = sys.argv[1], int(sys.argv[2])
print('ready', flush=True)
sys.stdin.readline()
done = 0
while done < count:
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
    fcntl.lockf(fd, fcntl.LOCK_EX, 1, 1)
    named, opened = os.stat(path), os.fstat(fd)
    if (named.st_dev, named.st_ino) != (opened.st_dev, opened.st_ino):
        os.close(fd)
        continue
    data = os.pread(fd, 100, 0) or b'0'
    tmp = path + '.py'
    with open(tmp, 'wb') as f:
        f.write(str(int(data) + 1).encode())
    os.replace(tmp, path)
    os.close(fd)
    done += 1
)"_s;

int fileMode(const QString &fileName)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(fileName).constData(), &st);
    return int(st.st_mode & 07777);
}

bool incrementOnce(const QString &file)
{
    return updateLockedFile(file, [](const LockedFileState &current, QByteArray &next) {
        next = QByteArray::number(current.bytes.toInt() + 1);
        return LockedFileChange::Write;
    });
}

std::vector<LockWaitResult> lockNotes;
void keepLockNote(const QString &, LockWaitResult Result, int)
{
    lockNotes.push_back(Result);
}

// The notes of the waits a test made, for as long as it runs.
struct LockNotes
{
    LockNotes()
    {
        setLockWaitReporter(keepLockNote);
        lockNotes.clear();
    }
    ~LockNotes() { setLockWaitReporter(nullptr); }
};

bool writeOnce(const QString &file, const QByteArray &bytes)
{
    return updateLockedFile(file, [&](const LockedFileState &, QByteArray &next) {
        next = bytes;
        return LockedFileChange::Write;
    });
}

QByteArray readOnce(const QString &file, bool *read = nullptr)
{
    LockedFileState state;
    const bool ok = readLockedFile(file, state);
    if (read)
        *read = ok;
    return state.bytes;
}

} // namespace

// Two processes incrementing one counter at the same time lose no update.
TEST(LockedFile, ConcurrentWritersLoseNoUpdate)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"counter"_s);
    constexpr int perProcess = 300;
    QProcess peer;
    peer.start(u"python3"_s, {u"-c"_s, pythonIncrementer, file, QString::number(perProcess)});
    ASSERT_TRUE(peer.waitForReadyRead(kPeerStartLimitMs));
    peer.write("go\n");
    for (int i = 0; i < perProcess; ++i)
        ASSERT_TRUE(incrementOnce(file));
    ASSERT_TRUE(peer.waitForFinished(kPeerStartLimitMs));
    EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    LockedFileState state;
    ASSERT_TRUE(readLockedFile(file, state));
    EXPECT_EQ(state.bytes.toInt(), 2 * perProcess);
}

TEST(LockedFile, KeepsModeWritesOnlyChangesAndReportsRefusals)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"f"_s);
    EXPECT_TRUE(updateLockedFile(
        file, [](const LockedFileState &, QByteArray &) { return LockedFileChange::Keep; }));
    EXPECT_FALSE(QFile::exists(file)) << "Keep leaves a missing file missing";
    EXPECT_FALSE(updateLockedFile(
        file, [](const LockedFileState &, QByteArray &) { return LockedFileChange::Fail; }));

    ASSERT_TRUE(incrementOnce(file));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    ASSERT_TRUE(incrementOnce(file));
    EXPECT_EQ(fileMode(file), 0640);
    EXPECT_FALSE(QFile::exists(file + u".tmp"_s));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"f"_s}) << "no temporary left";

    EXPECT_FALSE(incrementOnce(dir.filePath(u"missing/f"_s)));
}

// A link keeps pointing at the file it names, also one that does not exist yet; something that
// cannot be read is not replaced.
TEST(LockedFile, FollowsLinksAndLeavesUnreadableFilesAlone)
{
    ScratchDir dir;
    const QString target = dir.filePath(u"target"_s);
    const QString link = dir.filePath(u"link"_s);
    ASSERT_TRUE(incrementOnce(target));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(incrementOnce(link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    LockedFileState state;
    ASSERT_TRUE(readLockedFile(target, state));
    EXPECT_EQ(state.bytes, QByteArray("2"));

    // A link (through another, relative) to a file that does not exist yet makes that file.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"made"_s)));
    ASSERT_TRUE(QFile::link(u"made/new"_s, dir.filePath(u"relative"_s)));
    ASSERT_TRUE(QFile::link(dir.filePath(u"relative"_s), dir.filePath(u"chain"_s)));
    ASSERT_TRUE(incrementOnce(dir.filePath(u"chain"_s)));
    EXPECT_TRUE(QFileInfo(dir.filePath(u"chain"_s)).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.filePath(u"relative"_s)).isSymLink());
    ASSERT_TRUE(readLockedFile(dir.filePath(u"made/new"_s), state));
    EXPECT_EQ(state.bytes, QByteArray("1"));
    ASSERT_TRUE(QFile::link(dir.filePath(u"chain"_s), dir.filePath(u"loop"_s)));
    ASSERT_TRUE(QFile::remove(dir.filePath(u"relative"_s)));
    ASSERT_TRUE(QFile::link(dir.filePath(u"loop"_s), dir.filePath(u"relative"_s)));
    EXPECT_FALSE(incrementOnce(dir.filePath(u"loop"_s)));
    EXPECT_TRUE(QFileInfo(dir.filePath(u"loop"_s)).isSymLink());

    const QString folder = dir.filePath(u"folder"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(incrementOnce(folder));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(readLockedFile(folder, state));
    EXPECT_TRUE(state.exists);
}

// A writable file in a folder the writer may not change (a file opened to its group) is
// rewritten in place by an unprivileged user; a rewrite that fails there (a file-size limit)
// leaves the old content.
TEST(LockedFile, RewritesInPlaceWhenTheFolderRefusesNewFiles)
{
    ScratchDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString sub = dir.filePath(u"ro"_s);
    ASSERT_TRUE(QDir().mkpath(sub));
    const QString file = sub + u"/f"_s;
    ASSERT_TRUE(incrementOnce(file));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(sub).constData(), 0555), 0);
    const int failed = runInChild(
        [&] {
            const bool tooLong =
                updateLockedFile(file, [](const LockedFileState &, QByteArray &next) {
                    next = QByteArray(20, '9');
                    return LockedFileChange::Write;
                });
            return (incrementOnce(file) ? 0 : 1) | (tooLong ? 2 : 0) |
                   (incrementOnce(sub + u"/new"_s) ? 4 : 0);
        },
        {.unprivileged = true, .fileSizeLimit = 10});
    ::chmod(QFile::encodeName(sub).constData(), 0755);
    EXPECT_EQ(failed, 0) << "1: no rewrite, 2: a rewrite past the limit, 4: a new file";
    LockedFileState state;
    EXPECT_TRUE(readLockedFile(file, state));
    EXPECT_EQ(state.bytes, QByteArray("2"));
    EXPECT_EQ(QDir(sub).entryList(QDir::Files | QDir::Hidden), QStringList{u"f"_s});
}

// Another user who may read a settings file but not write it holds the folder and the file with
// flock and a read lock over the whole file: the file is read and written as if nobody held it.
TEST(LockedFile, NoLockOfAUserWhoCannotWriteHoldsItUp)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "holds the locks as another user, which needs root";
    ScratchDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString file = dir.filePath(u"tessmar.ini"_s);
    ASSERT_TRUE(writeOnce(file, "a"));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    LockNotes notes;
    LockHolder holder(file, {u"flock-folder"_s, u"flock-file"_s, u"read-lock"_s},
                      kUnprivilegedUser);
    ASSERT_TRUE(holder.holds()) << holder.errors().constData();
    EXPECT_EQ(readOnce(file), "a");
    EXPECT_TRUE(writeOnce(file, "b"));
    EXPECT_TRUE(incrementOnce(dir.filePath(u"new.ini"_s)));
    EXPECT_EQ(readOnce(file), "b");
    EXPECT_TRUE(lockNotes.empty());
}

// Another writer keeps its lock: a change waits for the limit and fails, the file as it was, and
// the wait is reported; reading goes on. One in the middle of a rewrite in place keeps readers
// out for the limit. A stop signal ends either wait at once.
TEST(LockedFile, AnotherWriterHoldsUpForTheLimitOnly)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"HKCU.reg"_s);
    ASSERT_TRUE(writeOnce(file, "a"));
    LockNotes notes;
    {
        LockHolder writer(file, {u"write-lock-1"_s});
        ASSERT_TRUE(writer.holds()) << writer.errors().constData();
        errno = 0;
        EXPECT_FALSE(writeOnce(file, "b"));
        EXPECT_EQ(errno, EWOULDBLOCK);
        EXPECT_EQ(readOnce(file), "a");
        EXPECT_EQ(lockNotes, std::vector{LockWaitResult::TimedOut});
    }
    {
        LockHolder rewriter(file, {u"write-lock-0"_s});
        ASSERT_TRUE(rewriter.holds()) << rewriter.errors().constData();
        bool read = true;
        EXPECT_EQ(readOnce(file, &read), "");
        EXPECT_FALSE(read);
        LockedFileState state;
        EXPECT_FALSE(readLockedFile(file, state));
        EXPECT_TRUE(state.exists) << "a file held by a writer is not a missing one";
    }
    lockNotes.clear();
    {
        LockHolder writer(file, {u"write-lock-0"_s, u"write-lock-1"_s});
        ASSERT_TRUE(writer.holds()) << writer.errors().constData();
        TermSignalWatcher watcher({});
        std::thread stopper([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::kill(::getpid(), SIGTERM);
        });
        errno = 0;
        EXPECT_FALSE(writeOnce(file, "b"));
        EXPECT_EQ(errno, EINTR);
        stopper.join();
        bool read = true;
        readOnce(file, &read);
        EXPECT_FALSE(read);
        EXPECT_EQ(lockNotes, std::vector(2, LockWaitResult::Stopped));
    }
    EXPECT_TRUE(writeOnce(file, "b"));
    EXPECT_EQ(readOnce(file), "b");
}

// A pipe planted at a settings file's name is no settings file: it is neither read nor
// replaced, and nothing waits for its other end.
TEST(LockedFile, PipeAtTheNameIsAFileThatCannotBeRead)
{
    ScratchDir dir;
    const QString fifo = dir.filePath(u"tessmar.ini"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    LockedFileState state;
    EXPECT_FALSE(readLockedFile(fifo, state));
    EXPECT_TRUE(state.exists);
    EXPECT_FALSE(writeOnce(fifo, "x"));
    EXPECT_FALSE(incrementOnce(fifo));
    struct stat st
    {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
