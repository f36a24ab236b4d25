#include "platform/sharedmemblock.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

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
    ASSERT_EQ(openSharedBlock(blockName(), 1024, true, true, first), SharedBlockOpen::Created);
    ASSERT_TRUE(writeSharedBlock(first, 1024, "FirstRunUser=someone\r\n"));
    {
        int second = -1;
        ASSERT_EQ(openSharedBlock(blockName(), 1024, false, true, second),
                  SharedBlockOpen::Existed);
        QByteArray data;
        ASSERT_TRUE(readSharedBlock(second, 1024, data));
        EXPECT_EQ(data.size(), 1024);
        EXPECT_TRUE(data.startsWith(QByteArray("FirstRunUser=someone\r\n\0", 23)));
        // A read-only handle cannot write.
        EXPECT_FALSE(writeSharedBlock(second, 1024, "x"));
        closeSharedBlock(second, blockName());
        EXPECT_EQ(second, -1);
    }
    // The machine-wide block others may read, but not change.
    const QString path = u"/dev/shm"_s + QString::fromUtf8(sharedMemObjectName(blockName()));
    EXPECT_EQ(path, u"/dev/shm/tessmar-all-SHAREDMEM_QZAPP_GLOBAL_blocktest%1"_s.arg(::getpid()));
    EXPECT_EQ(QFile::permissions(path) & (QFile::WriteOther | QFile::ReadOther), QFile::ReadOther);
    closeSharedBlock(first, blockName());
    EXPECT_FALSE(QFile::exists(path));

    int again = -1;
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
    ASSERT_EQ(::ftruncate(fd, 10), 0);
    QByteArray data;
    ASSERT_TRUE(readSharedBlock(fd, 1024, data));
    EXPECT_EQ(data, QByteArray(1024, '\0'));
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
    ASSERT_EQ(openSharedBlock(name, 1024, true, true, fd), SharedBlockOpen::Created);
    QByteArray data;
    ASSERT_TRUE(readSharedBlock(fd, 1024, data));
    EXPECT_EQ(data, QByteArray(1024, '\0'));
    closeSharedBlock(fd, name);
}
