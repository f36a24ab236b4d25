#include "platform/privatefolder.h"

#include "platform/paths.h"

#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

void setMode(const QString &Dir, mode_t Mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(Dir).constData(), Mode), 0);
}

} // namespace

TEST(PrivateFolder, RuntimeFolderWhenSetAndPrivate)
{
    ScratchDir scratch;
    const QString runtime = scratch.filePath(u"run"_s);
    QDir().mkpath(runtime);
    setMode(runtime, 0700);
    const ScopedEnv env("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    EXPECT_EQ(privateTempFolder(), runtime + u'/');
    // The user's runtime folder outlives the process: its files are kept as any.
    EXPECT_FALSE(isInProcessTempFolder(QFile::encodeName(runtime) + "/tmp.tmp"));
}

TEST(PrivateFolder, WithoutRuntimeFolderAFreshPrivateOne)
{
    ScratchDir scratch;
    // A shared temporary folder, as /tmp is: open to everyone, with the sticky bit.
    ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 01777), 0);
    const ScopedEnv tmp("TMPDIR", QFile::encodeName(scratch.path()));
    const ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
    // The process's folder, made once, may lie in an earlier test's temporary folder: taken
    // away, it is made anew in this one.
    if (const QString earlier = privateTempFolder(); !earlier.isEmpty())
        QDir(earlier).removeRecursively();
    const QString dir = privateTempFolder();
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_TRUE(dir.startsWith(tempFolder() + u"tessmar-"_s)) << dir.toStdString();
    EXPECT_NE(dir, tempFolder());
    EXPECT_TRUE(isPrivateFolder(dir));
    struct stat st
    {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(privateTempFolder(), dir);
    // Only what lies in the process's own folder goes with it, not a sibling's.
    const QByteArray made = QFile::encodeName(dir);
    EXPECT_TRUE(isInProcessTempFolder(made + "Temp_QZ/tessmar/tmp.tmp"));
    EXPECT_FALSE(isInProcessTempFolder(made.chopped(1) + "x/tmp.tmp"));
    EXPECT_FALSE(isInProcessTempFolder(QFile::encodeName(tempFolder()) + "tmp.tmp"));

    // Taken away, it is made anew rather than trusted by name.
    QDir(dir).removeRecursively();
    const QString again = privateTempFolder();
    ASSERT_TRUE(isPrivateFolder(again));
    QDir(again).removeRecursively();

    // Where anyone could exchange it (no sticky bit), none is made, and nothing is left.
    ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 0777), 0);
    EXPECT_EQ(privateTempFolder(), QString());
    EXPECT_EQ(
        QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
}

TEST(PrivateFolder, ForeignOrOpenRuntimeFolderIsNotUsed)
{
    ScratchDir scratch;
    const QString runtime = scratch.filePath(u"run"_s);
    const QString target = scratch.filePath(u"target"_s);
    QDir().mkpath(runtime);
    QDir().mkpath(target);
    setMode(target, 0700);
    const QString link = scratch.filePath(u"link"_s);
    ASSERT_TRUE(QFile::link(target, link));

    struct Case
    {
        const char *what;
        QString dir;
        mode_t mode;
        uid_t owner;
    };
    const Case cases[] = {
        {"group access", runtime, 0750, ::geteuid()},
        {"other access", runtime, 0701, ::geteuid()},
        {"link to a private folder", link, 0700, ::geteuid()},
        {"another owner", runtime, 0700, ::geteuid() == 0 ? uid_t(65534) : ::geteuid()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner != ::geteuid()) {
            if (::geteuid() != 0)
                continue; // only root can give a folder away
            ASSERT_EQ(::chown(QFile::encodeName(c.dir).constData(), c.owner, gid_t(-1)), 0);
        }
        if (c.dir == runtime)
            setMode(runtime, c.mode);
        const ScopedEnv env("XDG_RUNTIME_DIR", QFile::encodeName(c.dir));
        EXPECT_FALSE(isPrivateFolder(c.dir));
        const QString dir = privateTempFolder();
        EXPECT_FALSE(dir.startsWith(c.dir)) << dir.toStdString();
        EXPECT_TRUE(isPrivateFolder(dir));
    }
}
