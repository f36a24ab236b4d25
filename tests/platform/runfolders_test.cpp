#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/paths.h"
#include "platform/runfolderopen.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Writes "x" into the file Fd has open and closes it.
bool closeAfterWrite(int Fd)
{
    const bool written = ::write(Fd, "x", 1) == 1;
    return closeWrittenFile(Fd) && written;
}

// The scratch folder's "held" folder, held as the program folder while the test runs.
class RunFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(held));
        ASSERT_TRUE(QDir().mkpath(other));
        ASSERT_TRUE(holdRunFolder(RunFolderKind::Program, held, RunFolderCheck::Own));
    }
    void TearDown() override { releaseRunFolders(RunFolderKind::Program); }
    // The held folder and the other one change places.
    void exchange() const
    {
        ASSERT_EQ(::syscall(SYS_renameat2, AT_FDCWD, QFile::encodeName(held).constData(), AT_FDCWD,
                            QFile::encodeName(other).constData(), RENAME_EXCHANGE),
                  0);
    }

    ScratchDir dir;
    QString held = dir.filePath(u"held"_s);
    QString other = dir.filePath(u"other"_s);
};

} // namespace

// Once the folder is held, every road of the file layer that takes a name in it reaches the
// folder that was opened, after the folder at that name was exchanged for another.
TEST_F(RunFolders, EveryRoadReachesTheHeldFolderAfterAnExchange)
{
    exchange();
    // The held folder now lies at "other"; its name leads to the one that was there.
    const QString now = other;
    struct Case
    {
        const char *road;
        std::function<bool(const QString &)> write; // writes "x" at the name
    };
    const Case cases[] = {
        {"openOwnFile",
         [](const QString &Name) {
             int fd = openOwnFile(Name, OwnFileWrite::Truncate);
             return fd >= 0 && closeAfterWrite(fd);
         }},
        {"replaceFileByRename",
         [](const QString &Name) { return replaceFileByRename(Name, {"x"}); }},
        {"replaceFileContents",
         [](const QString &Name) { return replaceFileContents(Name, {"x"}); }},
        {"createFile",
         [](const QString &Name) {
             int fd = createFile(Name, false);
             return fd >= 0 && closeAfterWrite(fd);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.road);
        const QString name = held + u"/f.txt"_s;
        ASSERT_TRUE(c.write(name));
        EXPECT_EQ(readFile(now + u"/f.txt"_s), "x");
        EXPECT_FALSE(QFile::exists(held + u"/f.txt"_s));
        EXPECT_TRUE(FileExists(name));
        EXPECT_TRUE(removeOwnFileName(name));
        EXPECT_FALSE(QFile::exists(now + u"/f.txt"_s));
    }
    // A folder made in it, and a walk of a name in it, stay there too.
    EXPECT_TRUE(createFolderPath(held + u"/sub/deeper"_s));
    EXPECT_TRUE(QFileInfo(now + u"/sub/deeper"_s).isDir());
    EXPECT_FALSE(QFileInfo::exists(held + u"/sub"_s));
    QByteArray walked = QFile::encodeName(held + u"/sub/deeper"_s);
    ASSERT_TRUE(followLinks(walked));
    // What is shown names the folder by the path it was held under.
    EXPECT_EQ(shownRunFolderName(QFile::decodeName(walked)), held + u"/sub/deeper"_s);
}

// What may be held: the user's own folder; a folder of the program's own naming only when it is
// no link; no file, nothing missing. The name held first stays held.
TEST(RunFolderHold, RefusesWhatIsNoOwnFolder)
{
    ScratchDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"real"_s)));
    ASSERT_TRUE(QFile::link(dir.filePath(u"real"_s), dir.filePath(u"link"_s)));
    writeFile(dir.filePath(u"file"_s), "x");
    struct Case
    {
        QString name;
        RunFolderCheck check;
        int error; // 0: held
    };
    const Case cases[] = {
        {dir.filePath(u"real"_s), RunFolderCheck::OwnName, 0},
        {dir.filePath(u"link"_s), RunFolderCheck::Usable, 0},
        {dir.filePath(u"link"_s), RunFolderCheck::OwnName, ELOOP},
        {dir.filePath(u"file"_s), RunFolderCheck::Usable, ENOTDIR},
        {dir.filePath(u"none"_s), RunFolderCheck::Own, ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        errno = 0;
        const bool held = holdRunFolder(RunFolderKind::Data, c.name, c.check);
        EXPECT_EQ(held, c.error == 0);
        if (!held) {
            EXPECT_EQ(errno, c.error);
        }
        EXPECT_EQ(heldRunFolderOf(c.name + u"/x"_s).fd >= 0, held);
        releaseRunFolders(RunFolderKind::Data);
    }
}
