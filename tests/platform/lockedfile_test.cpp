#include "platform/lockedfile.h"

#include "support/peerwait.h"
#include "support/qtprinters.h"
#include "support/scratchdir.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Another program that follows the same protocol: flock of the folder, read, write a temporary
// file, rename it over the old one.
const QString pythonIncrementer = uR"(import fcntl, os, re, sys
path, count = sys.argv[1], int(sys.argv[2])
print('ready', flush=True)
sys.stdin.readline()
for _ in range(count):
    d = os.open(os.path.dirname(path), os.O_RDONLY)
    fcntl.flock(d, fcntl.LOCK_EX)
    data = open(path, 'rb').read() if os.path.exists(path) else b'0'
    tmp = path + '.py'
    with open(tmp, 'wb') as f:
        f.write(str(int(data) + 1).encode())
    os.replace(tmp, path)
    os.close(d)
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
        next = QByteArray::number((current.exists ? current.bytes.toInt() : 0) + 1);
        return LockedFileChange::Write;
    });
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
