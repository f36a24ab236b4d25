/*
 * Exercises named shared memory blocks kept as files, through opening, reading, writing and
 * closing. openSharedBlock reports whether it created the block, found it or failed, and hands
 * back a descriptor for the read, write and close calls. closeSharedBlock takes the name as well,
 * because the last user's close also removes the file. Names carry the process id, or
 * TESSMAR_LOCK_DIR points at a scratch folder, which keeps runs apart.
 */
#include "platform/sharedmemblock.h"

#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/unluckyrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString blockName()
{
    return u"Global\\SHAREDMEM_QZAPP_GLOBAL_blocktest%1"_s.arg(::getpid());
}

} // namespace

TEST(SharedMemBlock, FirstOpenerCreatesAndTheLastRemovesTheBlock)
{
    int first = -1;
    // The third argument asks for write access, the fourth allows the block to be created.
    ASSERT_EQ(openSharedBlock(blockName(), 1024, true, true, first), SharedBlockOpen::Created);
    ASSERT_TRUE(writeSharedBlock(first, 1024, "FirstRunUser=someone\r\n"));
    {
        int second = -1;
        ASSERT_EQ(openSharedBlock(blockName(), 1024, false, true, second),
                  SharedBlockOpen::Existed);
        QByteArray data;
        ASSERT_TRUE(readSharedBlock(second, 1024, data));
        EXPECT_EQ(data.size(), 1024);
        // The length 23 covers 22 bytes of text and the zero after them; without it the literal
        // would end before that zero, and the padding would go unchecked.
        EXPECT_TRUE(data.startsWith(QByteArray("FirstRunUser=someone\r\n\0", 23)));
        // A read-only handle cannot write.
        EXPECT_FALSE(writeSharedBlock(second, 1024, "x"));
        // The first descriptor is still open, so this close may only reset its own to -1. The file
        // has to survive it, or the permission check below would find nothing.
        closeSharedBlock(second, blockName());
        EXPECT_EQ(second, -1);
    }
    // The machine-wide block others may read, but not change.
    const QString path = sharedMemFilePath(blockName());
    EXPECT_EQ(path, sharedMemFolder() +
                        u"tessmar-all-SHAREDMEM_QZAPP_GLOBAL_blocktest%1"_s.arg(::getpid()));
    // Both bits for others are masked out and only the read bit may remain, so a block that others
    // can write fails here too.
    EXPECT_EQ(QFile::permissions(path) & (QFile::WriteOther | QFile::ReadOther), QFile::ReadOther);
    closeSharedBlock(first, blockName());
    EXPECT_FALSE(QFile::exists(path));

    int again = -1;
    // The file is gone by now, so an open that may not create has nothing to find and fails, while
    // the next one, which may create, succeeds.
    EXPECT_EQ(openSharedBlock(blockName(), 1024, true, false, again), SharedBlockOpen::Failed);
    EXPECT_EQ(openSharedBlock(blockName(), 1024, true, true, again), SharedBlockOpen::Created);
    QByteArray data;
    ASSERT_TRUE(readSharedBlock(again, 1024, data));
    EXPECT_EQ(data, QByteArray(1024, '\0'));
    closeSharedBlock(again, blockName());
}

TEST(SharedMemBlock, BlockShrunkByAnotherProgramReadsAsZerosAndIsWrittenWhole)
{
    int fd = -1;
    ASSERT_EQ(openSharedBlock(u"Local\\blockshrink%1"_s.arg(::getpid()), 1024, true, true, fd),
              SharedBlockOpen::Created);
    // Leaves 10 bytes of file behind a block that callers still take for 1024; the read has to
    // fill up the missing part with zeros.
    ASSERT_EQ(::ftruncate(fd, 10), 0);
    QByteArray data;
    ASSERT_TRUE(readSharedBlock(fd, 1024, data));
    EXPECT_EQ(data, QByteArray(1024, '\0'));
    // Of the 2000 bytes offered only the first 1024 fit. The rest is dropped without an error, and
    // the file grows back to the full block.
    EXPECT_TRUE(writeSharedBlock(fd, 1024, QByteArray(2000, 'x')));
    ASSERT_TRUE(readSharedBlock(fd, 1024, data));
    EXPECT_EQ(data, QByteArray(1024, 'x'));
    closeSharedBlock(fd, u"Local\\blockshrink%1"_s.arg(::getpid()));
}

TEST(SharedMemBlock, BlockLeftByAnEndedProcessStartsAfresh)
{
    const QString name = u"Local\\blockorphan%1"_s.arg(::getpid());
    int fd = -1;
    ASSERT_EQ(openSharedBlock(name, 1024, true, true, fd), SharedBlockOpen::Created);
    ASSERT_TRUE(writeSharedBlock(fd, 1024, "old=1"));
    // Closed without the last-user check, as when the process is killed.
    ::close(fd);
    // The file still holds old=1, but no open descriptor uses it any more. The open must therefore
    // report Created and clear the old text, not hand it on as Existed.
    ASSERT_EQ(openSharedBlock(name, 1024, true, true, fd), SharedBlockOpen::Created);
    QByteArray data;
    ASSERT_TRUE(readSharedBlock(fd, 1024, data));
    EXPECT_EQ(data, QByteArray(1024, '\0'));
    closeSharedBlock(fd, name);
}

TEST(SharedMemBlock, BlocksLieInTheLockFolderWhenOneIsNamed)
{
    {
        const ScopedEnv unset("TESSMAR_LOCK_DIR", std::nullopt);
        // A slash in the name becomes an underscore, so a/b cannot lead into a subfolder. Global
        // names share one prefix for all users, while Local names carry the user id.
        EXPECT_EQ(sharedMemFilePath(u"Global\\a/b"_s), u"/dev/shm/tessmar-all-a_b"_s);
        EXPECT_EQ(sharedMemFilePath(u"Local\\a"_s), u"/dev/shm/tessmar-%1-a"_s.arg(::getuid()));
    }
    ScratchDir scratch;
    const ScopedEnv locks("TESSMAR_LOCK_DIR", QFile::encodeName(scratch.path()));
    const QString name = u"Global\\blockinlocks"_s;
    EXPECT_EQ(sharedMemFilePath(name), scratch.path() + u"/tessmar-all-blockinlocks"_s);
    int fd = -1;
    ASSERT_EQ(openSharedBlock(name, 1024, true, true, fd), SharedBlockOpen::Created);
    EXPECT_TRUE(QFileInfo(sharedMemFilePath(name)).isFile());
    closeSharedBlock(fd, name);
    EXPECT_FALSE(QFileInfo::exists(sharedMemFilePath(name)));
}

// Another user may make the block's name anything: a pipe that nobody writes, a folder, a link.
// No open waits on it and none takes it for a block; it is left as it was.
TEST(SharedMemBlock, WhatIsNoRegularFileAtTheNameIsNoBlock)
{
    ScratchDir scratch;
    const ScopedEnv locks("TESSMAR_LOCK_DIR", QFile::encodeName(scratch.path()));
    // With mode 01777 the unprivileged child may create files here, so a refusal cannot come from
    // the folder's rights; the sticky bit keeps it from removing what others own.
    ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 01777), 0);
    const QString name = u"Global\\planted"_s;
    const QByteArray file = QFile::encodeName(sharedMemFilePath(name));
    // The link's target exists as a regular file, so the open has to fail because of the link
    // itself and not because it leads nowhere.
    ASSERT_TRUE(QFile(scratch.filePath(u"target"_s)).open(QIODevice::WriteOnly));
    struct Case
    {
        const char *what;
        std::function<bool()> plant;
    };
    const Case cases[] = {
        {"pipe", [&] { return ::mkfifo(file.constData(), 0644) == 0; }},
        {"folder", [&] { return ::mkdir(file.constData(), 0755) == 0; }},
        {"link", [&] { return ::symlink("target", file.constData()) == 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.plant());
        struct stat before
        {
        };
        // lstat looks at the link and not at its target, so the comparison of inode and mode
        // afterwards also notices a link that was replaced.
        ASSERT_EQ(::lstat(file.constData(), &before), 0);
        QElapsedTimer clock;
        clock.start();
        // As the victim (no write right to the pipe, which makes a read-only open the last
        // resort) and as root.
        const int asUser = runInChild(
            [&] {
                int fd = -1;
                const bool none =
                    openSharedBlock(name, 1024, true, true, fd) == SharedBlockOpen::Failed &&
                    openSharedBlock(name, 1024, false, true, fd) == SharedBlockOpen::Failed;
                return none && fd < 0 ? 0 : 1;
            },
            {.unprivileged = true});
        EXPECT_EQ(asUser, 0);
        for (const bool writable : {true, false}) {
            int fd = -1;
            EXPECT_EQ(openSharedBlock(name, 1024, writable, true, fd), SharedBlockOpen::Failed);
            EXPECT_EQ(fd, -1);
        }
        // Opening a pipe can block until its other end is opened; the limit of 20 seconds covers
        // the four opens of one case.
        EXPECT_LT(clock.elapsed(), 20000);
        struct stat after
        {
        };
        ASSERT_EQ(::lstat(file.constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // The C library's remove deletes folders as well as files, pipes and links, so one call
        // frees the name for the next case.
        ASSERT_TRUE(::remove(file.constData()) == 0);
    }
}
