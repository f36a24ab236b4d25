#include "framework/base/sharedmem.h"
#include "platform/sharedmemblock.h"

#include "support/python.h"
#include "support/scopedsetting.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString blockName()
{
    return u"Local\\TsmTest%1"_s.arg(getpid());
}

// The block's bytes as another program sees them: Python's mmap over the POSIX name.
QByteArray bytesSeenByPython()
{
    const QString path = sharedMemFilePath(blockName());
    return pythonOutput(u"import mmap,sys\n"
                        u"f=open(sys.argv[1],'rb')\n"
                        u"m=mmap.mmap(f.fileno(),0,access=mmap.ACCESS_READ)\n"
                        u"sys.stdout.buffer.write(m[:])\n"_s,
                        {path});
}

} // namespace

TEST(SharedMem, NameValueLinesSeenByAnotherProgram)
{
    // Setting a value needs the block to exist: nothing is created for it.
    EXPECT_FALSE(SetSharedMemValue(blockName(), u"Stav"_s, u"běží"_s));
    int handle = -1;
    ASSERT_EQ(OpenSharedMem(blockName(), handle, true), 1);
    int second = -1;
    EXPECT_EQ(OpenSharedMem(blockName(), second, false), 2);
    CloseSharedMem(second, blockName());

    EXPECT_TRUE(WriteSharedMemValue(handle, u"PID"_s, u"123"_s));
    EXPECT_TRUE(SetSharedMemValue(blockName(), u"Stav"_s, u"běží"_s));
    EXPECT_TRUE(WriteSharedMemValue(handle, u"pid"_s, u"456"_s));
    const QByteArray bytes = bytesSeenByPython();
    ASSERT_EQ(bytes.size(), SharedMemSize);
    // ANSI text, CR LF after each line, zero bytes after the text.
    // The name of a replaced line is written as given.
    const QByteArray text = "pid=456\r\nStav=b\xEC\x9E\xED\r\n";
    EXPECT_EQ(bytes.left(text.size()), text);
    EXPECT_EQ(bytes.mid(text.size()), QByteArray(SharedMemSize - text.size(), '\0'));
    CloseSharedMem(handle, blockName());
    EXPECT_EQ(handle, -1);
    EXPECT_FALSE(SetSharedMemValue(blockName(), u"Stav"_s, u"konec"_s));
}

TEST(SharedMem, LongTextIsCutAtTheBlockSize)
{
    int handle = CreateSharedMem(blockName(), true);
    ASSERT_GE(handle, 0);
    EXPECT_TRUE(WriteSharedMemValue(handle, u"A"_s, QString(2000, u'x')));
    QString text;
    ASSERT_TRUE(ReadSharedMemText(handle, text));
    EXPECT_EQ(text.size(), SharedMemSize);
    EXPECT_EQ(text.left(3), u"A=x"_s);
    CloseSharedMem(handle, blockName());
}
