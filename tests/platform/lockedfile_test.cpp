#include "platform/lockedfile.h"

#include "platform/lockwait.h"
#include "platform/profilefile.h"
#include "platform/registrystore.h"
#include "platform/systemevents.h"

#include "support/listedmember.h"
#include "support/lockholder.h"
#include "support/peerwait.h"
#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mman.h>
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

QStringList folderEntries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot);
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

// A user the user database lists without the group, in a process that has the group (as
// setpriv --groups or newgrp give it), holds its turn: in a set-group folder (2775) that only the
// group may write, and in root's sticky set-group folder (3777) beside root's file open to the
// group.
// His lock file shows the group (the set-group bit beside group execute, which the kernel keeps
// for a member alone), so another writer waits for it instead of taking it for a stranger's and
// changing the file under it (which made the holder read it again).
TEST(LockedFile, HolderWithAGroupTheUserDatabaseDoesNotListIsWaitedOn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "holds the turn as another user, which needs root";
    constexpr gid_t kGroup = 4242;
    struct Case
    {
        mode_t folderMode;
        uid_t fileOwner;
        mode_t fileMode;
    } const cases[] = {
        {02775, 0, 0644},
        {03777, 0, 0664},
    };
    ScratchDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::number(c.folderMode, 8).toStdString());
        const QString shared = dir.filePath(QString::number(c.folderMode, 8));
        ASSERT_TRUE(QDir().mkpath(shared));
        ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 0, kGroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), c.folderMode), 0);
        const QString file = shared + u"/s.ini"_s;
        writeFile(file, "0");
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), c.fileOwner, kGroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.fileMode), 0);
        const QByteArray lock = QFile::encodeName(shared + u"/.s.ini.lock"_s);
        int inTurn[2];
        ASSERT_EQ(::pipe(inTurn), 0);
        const pid_t holder = startInChild(
            [&] {
                ::close(inTurn[0]);
                const gid_t groups[] = {kGroup};
                if (::setgroups(1, groups) != 0 || ::setgid(kUnprivilegedUser) != 0 ||
                    ::setuid(kUnprivilegedUser) != 0)
                    return 3;
                const bool ok =
                    updateLockedFile(file, [&](const LockedFileState &current, QByteArray &next) {
                        struct stat held
                        {
                        };
                        const bool shown = ::stat(lock.constData(), &held) == 0 &&
                                           held.st_gid == kGroup && (held.st_mode & 07777) == 02654;
                        (void)!::write(inTurn[1], shown ? "s" : "n", 1);
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                        next = QByteArray::number(current.bytes.toInt() + 1);
                        return LockedFileChange::Write;
                    });
                return ok ? 0 : 1;
            },
            {});
        ::close(inTurn[1]);
        char got[8] = {};
        ASSERT_EQ(::read(inTurn[0], got, 1), 1);
        EXPECT_EQ(got[0], 's') << "the lock file does not show the group";
        EXPECT_TRUE(incrementOnce(file));
        EXPECT_EQ(waitForChild(holder), 0);
        EXPECT_EQ(::read(inTurn[0], got, sizeof got), 0) << "the holder's change was made again";
        ::close(inTurn[0]);
        EXPECT_EQ(readOnce(file), "2");
        EXPECT_EQ(folderEntries(shared), QStringList{u"s.ini"_s});
    }
}

// The file owner's change of his file (0664, of group 4321) in root's sticky folder, while
// another user holds a lock file at its name that the owner may not take out: one of a user the
// user and group databases (the test's own) do not show in the group, nor his lock file, is no
// turn, and the change is made at once; the kernel does not let a stranger give his lock file
// the group's mark (the set-group bit beside group execute), whatever mode he asks for. A lock
// file of a member the databases list, or one whose set-group bit and group execute show it a
// member's, is a turn: the change waits for it, fails when it is not let go, and says so.
TEST(LockedFile, OnlyALockFileOfAUserShownToWriteTheFileIsATurn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "holds lock files as other users, which needs root";
    constexpr uid_t kOwner = 1234;
    constexpr uid_t kStranger = 1235;
    constexpr uid_t kUnlistedMember = 1236;
    constexpr uid_t kListedMember = 1237;
    constexpr gid_t kGroup = 4321;
    struct Case
    {
        const char *name;
        mode_t folderMode; // root's, of the group
        uid_t holder;
        gid_t holderGroup; // its one supplementary group
        const char *mode;  // the mode its lock file is made with
        bool turn;
    } const cases[] = {
        {"a stranger's 0644 in a 1777 folder", 01777, kStranger, gid_t(-1), "644", false},
        {"a stranger's 02644 in a 3777 folder", 03777, kStranger, gid_t(-1), "2644", false},
        {"a stranger's asked for 02654", 03777, kStranger, gid_t(-1), "2654", false},
        {"an unlisted member's 0644", 03777, kUnlistedMember, kGroup, "644", false},
        {"an unlisted member's 02654", 03777, kUnlistedMember, kGroup, "2654", true},
        {"a listed member's 0644", 01777, kListedMember, kGroup, "644", true},
    };
    ScratchDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const ListedMembers databases(dir.filePath(u"db"_s),
                                  {{"tm-owner", kOwner, kOwner},
                                   {"tm-stranger", kStranger, kStranger},
                                   {"tm-unlisted", kUnlistedMember, kUnlistedMember},
                                   {"tm-member", kListedMember, kListedMember}},
                                  {{"tm-shop", kGroup, {"tm-member"}}});
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const QString shared = dir.filePath(QString::number(i));
        ASSERT_TRUE(QDir().mkpath(shared));
        ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 0, kGroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), c.folderMode), 0);
        const QString file = shared + u"/s.ini"_s;
        writeFile(file, "0");
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), kOwner, kGroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0664), 0);
        const QString lock = shared + u"/.s.ini.lock"_s;
        LockHolder holder(lock, {u"made-lock-"_s + QLatin1StringView(c.mode)}, c.holder,
                          c.holderGroup);
        ASSERT_TRUE(holder.holds()) << holder.errors().constData();
        const int result = runInChild(
            [&] {
                if (!databases.enter() || ::setgroups(0, nullptr) != 0 || ::setgid(kOwner) != 0 ||
                    ::setuid(kOwner) != 0)
                    return 8;
                LockNotes notes;
                const bool ok = incrementOnce(file);
                const bool timedOut = lockNotes == std::vector{LockWaitResult::TimedOut};
                return (ok                     ? 0
                        : errno == EWOULDBLOCK ? 1
                                               : 4) |
                       (lockNotes.empty() ? 0
                        : timedOut        ? 2
                                          : 4);
            },
            {});
        EXPECT_EQ(result, c.turn ? 3 : 0)
            << "1: held up, 2: a wait reported, 4: failed otherwise, 8: no namespace";
        EXPECT_EQ(readOnce(file), c.turn ? "0" : "1");
        EXPECT_TRUE(QFileInfo::exists(lock));
    }
}

// A writer whose right to write the file rests on groups of his process that the user and group
// databases (the test's own) do not list him in: his lock file shows one group, where that is
// all the others need to see his turn, and he writes. Where his right needs two such groups
// (root's sticky folder open to one group, root's file there that only another group may
// write), no lock file of his can show it: he does not write beside the others, the line says
// why, and nothing is left.
TEST(LockedFile, WriterWhoseRightNoOtherWriterCanSeeDoesNotWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "writes as another user, which needs root";
    constexpr uid_t kWriter = 1236;
    constexpr gid_t kFolderGroup = 4321;
    constexpr gid_t kFileGroup = 4322;
    struct Case
    {
        const char *name;
        QList<QByteArray> listedIn; // the groups the databases list the writer in
        bool writes;
        gid_t shown; // the group his lock file shows
    } const cases[] = {
        {"both groups unlisted", {}, false, 0},
        {"the folder's group listed", {"tm-folder"}, true, kFileGroup},
        {"the file's group listed", {"tm-file"}, true, kFolderGroup},
    };
    ScratchDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        std::vector<ListedGroup> groups{{"tm-folder", kFolderGroup}, {"tm-file", kFileGroup}};
        for (ListedGroup &group : groups)
            if (c.listedIn.contains(group.name))
                group.members.append("tm-writer");
        const ListedMembers databases(dir.filePath(u"db%1"_s.arg(i)),
                                      {{"tm-writer", kWriter, kWriter}}, groups);
        const QString shared = dir.filePath(QString::number(i));
        ASSERT_TRUE(QDir().mkpath(shared));
        ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 0, kFolderGroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01770), 0);
        const QString file = shared + u"/s.ini"_s;
        writeFile(file, "0");
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 0, kFileGroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0660), 0);
        const QByteArray lock = QFile::encodeName(shared + u"/.s.ini.lock"_s);
        const int result = runInChild(
            [&] {
                const gid_t own[] = {kFolderGroup, kFileGroup};
                if (!databases.enter() || ::setgroups(2, own) != 0 || ::setgid(kWriter) != 0 ||
                    ::setuid(kWriter) != 0)
                    return 8;
                LockNotes notes;
                gid_t shown = 0;
                const bool ok =
                    updateLockedFile(file, [&](const LockedFileState &current, QByteArray &next) {
                        struct stat held
                        {
                        };
                        if (::stat(lock.constData(), &held) == 0 && (held.st_mode & 07777) == 02654)
                            shown = held.st_gid;
                        next = QByteArray::number(current.bytes.toInt() + 1);
                        return LockedFileChange::Write;
                    });
                if (ok)
                    return lockNotes.empty() && shown == c.shown ? 0 : 1;
                return errno == EWOULDBLOCK &&
                               lockNotes == std::vector{LockWaitResult::UnlistedWriter}
                           ? 2
                           : 3;
            },
            {});
        EXPECT_EQ(result, c.writes ? 0 : 2) << "1: written, not as told; 2: refused as unseen; 3: "
                                               "failed otherwise; 8: no namespace";
        EXPECT_EQ(readOnce(file), c.writes ? "1" : "0");
        EXPECT_EQ(folderEntries(shared), QStringList{u"s.ini"_s});
    }
}

// Two writers of a shared file, the owner of the file and a member of its group, while another
// member who only reads it holds shared flocks and read locks over the whole file, taken again
// on each new file: no change that answered true is lost. Where neither may change the folder
// (0555) both rewrite the file in place under its record lock alone: the reader holds them up
// for the limit rather than let them write side by side, and when it lets go they write again.
// In the owner's sticky folder (1777) the member rewrites it in place too, but both take turns on
// lock files the reader cannot hold (the member is one the user and group databases list, those
// of the test's own): all get through at once.
TEST(LockedFile, ReadersLockNeverLetsInPlaceWritersCollide)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "writes and holds as other users, which needs root";
    constexpr uid_t kOwner = kUnprivilegedUser + 1;
    constexpr uid_t member = kUnprivilegedUser + 2;
    constexpr uid_t kReader = kUnprivilegedUser + 3;
    constexpr gid_t group = 4321;
    constexpr int kEach = 50;
    struct Case
    {
        const char *name;
        mode_t folderMode;
        mode_t fileMode;
        bool turns; // the writers take turns on lock files
    } const cases[] = {
        {"neither may change the folder", 0555, 0666, false},
        {"the owner's sticky folder", 01777, 0664, true},
    };
    ScratchDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const ListedMembers databases(dir.filePath(u"db"_s), {{"tm-member", member, group}},
                                  {{"tm-shop", group}});
    void *memory =
        ::mmap(nullptr, 2 * sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    int *answeredTrue = static_cast<int *>(memory);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString sub = dir.filePath(QString::number(c.folderMode, 8));
        ASSERT_TRUE(QDir().mkpath(sub));
        const QString file = sub + u"/s.ini"_s;
        writeFile(file, "0");
        for (const QString &name : {sub, file})
            ASSERT_EQ(::chown(QFile::encodeName(name).constData(), kOwner, group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.fileMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(sub).constData(), c.folderMode), 0);
        const auto writeAsTwoUsers = [&] {
            answeredTrue[0] = answeredTrue[1] = 0;
            std::vector<pid_t> writers;
            for (const uid_t uid : {kOwner, member})
                writers.push_back(startInChild(
                    [&, uid] {
                        const gid_t groups[] = {group};
                        if (!databases.enter() || ::setgroups(1, groups) != 0 ||
                            ::setgid(uid) != 0 || ::setuid(uid) != 0)
                            return 3;
                        for (int n = 0; n < kEach; ++n)
                            answeredTrue[uid == member] += incrementOnce(file);
                        return 0;
                    },
                    {}));
            for (const pid_t writer : writers)
                EXPECT_EQ(waitForChild(writer), 0) << "3: no namespace or user of its own";
            return answeredTrue[0] + answeredTrue[1];
        };
        int written = 0;
        {
            LockHolder reader(QStringList{file}, {u"shared-each"_s}, kReader, group);
            ASSERT_TRUE(reader.holds()) << reader.errors().constData();
            written = writeAsTwoUsers();
            EXPECT_EQ(readOnce(file).toInt(), written);
            if (c.turns) {
                EXPECT_EQ(written, 2 * kEach);
            }
        }
        if (!c.turns)
            written += writeAsTwoUsers();
        EXPECT_EQ(readOnce(file).toInt(), written);
        EXPECT_EQ(written, 2 * kEach);
        EXPECT_EQ(folderEntries(sub), QStringList{u"s.ini"_s});
    }
    ::munmap(memory, 2 * sizeof(int));
}

// Another writer keeps its lock: a change waits for the limit and fails, the file as it was, and
// the wait is reported; reading goes on. One in the middle of a rewrite in place keeps readers
// out. A stop signal ends either wait at once.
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
    // A file whose wait ended without the lock is not waited for again: another one.
    const QString other = dir.filePath(u"HKLM.reg"_s);
    ASSERT_TRUE(writeOnce(other, "a"));
    {
        LockHolder writer(other, {u"write-lock-0"_s, u"write-lock-1"_s});
        ASSERT_TRUE(writer.holds()) << writer.errors().constData();
        TermSignalWatcher watcher({});
        std::thread stopper([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::kill(::getpid(), SIGTERM);
        });
        errno = 0;
        EXPECT_FALSE(writeOnce(other, "b"));
        EXPECT_EQ(errno, EINTR);
        stopper.join();
        bool read = true;
        readOnce(other, &read);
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

namespace {

// A writer of another program that takes turns on the lock file beside the file as this
// program does, one after another without a pause between them, Steps turns of a pause each: a
// new lock file (0644) locked, then put in place over the last one. At the end it removes the
// lock file and lets go.
const QString pythonTurnTaker = uR"(import fcntl, os, struct, sys, time
lock, steps, pause = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
def new_turn():
    fd = os.open(lock + '.next', os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o600)
    os.fchmod(fd, 0o644)
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack('hhqqi', fcntl.F_WRLCK, 0, 0, 1, 0))
    os.rename(lock + '.next', lock)
    return fd
fd = new_turn()
print('held', flush=True)
for _ in range(steps):
    time.sleep(pause)
    last, fd = fd, new_turn()
    os.close(last)
os.unlink(lock)
os.close(fd)
)"_s;

} // namespace

// Writers take turns on a lock file beside the file. A holder that goes on (the lock file at the
// name changes with each turn) keeps a waiter waiting past the limit, and the change is made after
// it; one that keeps the lock without progress makes the change fail after the limit, once: the
// rest of the run tries that file once and fails at once, without a second report. Nothing is left
// beside the file.
TEST(LockedFile, WaitersWaitTheirTurnBehindWritersThatGoOn)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"shared.ini"_s);
    const QString lock = dir.filePath(u".shared.ini.lock"_s);
    ASSERT_TRUE(writeOnce(file, "1"));
    EXPECT_EQ(folderEntries(dir.path()), QStringList{u"shared.ini"_s});
    LockNotes notes;
    {
        QProcess peer;
        const double pause = kSettingsLockWaitMs / 4000.0;
        peer.start(u"python3"_s, {u"-c"_s, pythonTurnTaker, lock, u"6"_s, QString::number(pause)});
        ASSERT_TRUE(peer.waitForReadyRead(kPeerStartLimitMs));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(incrementOnce(file));
        EXPECT_GT(std::chrono::steady_clock::now() - started,
                  std::chrono::milliseconds(kSettingsLockWaitMs));
        peer.waitForFinished();
        EXPECT_EQ(readOnce(file), "2");
        EXPECT_TRUE(lockNotes.empty());
    }
    {
        writeFile(lock, {});
        ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0600), 0);
        LockHolder stuck(lock, {u"write-lock-0"_s});
        ASSERT_TRUE(stuck.holds()) << stuck.errors().constData();
        {
            // A stop ends the wait at once.
            TermSignalWatcher watcher({});
            std::thread stopper([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ::kill(::getpid(), SIGTERM);
            });
            errno = 0;
            EXPECT_FALSE(incrementOnce(file));
            EXPECT_EQ(errno, EINTR);
            stopper.join();
            EXPECT_EQ(lockNotes, std::vector{LockWaitResult::Stopped});
        }
        lockNotes.clear();
        errno = 0;
        EXPECT_FALSE(incrementOnce(file));
        EXPECT_EQ(errno, EWOULDBLOCK);
        EXPECT_EQ(lockNotes, std::vector{LockWaitResult::TimedOut});
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(incrementOnce(file));
        EXPECT_LT(std::chrono::steady_clock::now() - started,
                  std::chrono::milliseconds(kSettingsLockWaitMs));
        EXPECT_EQ(lockNotes.size(), 1u);
        EXPECT_EQ(readOnce(file), "2");
    }
    QFile::remove(lock);
    EXPECT_TRUE(incrementOnce(file)) << "a free lock is taken at the first try";
    EXPECT_EQ(readOnce(file), "3");
    EXPECT_EQ(folderEntries(dir.path()), QStringList{u"shared.ini"_s});
}

// Another user takes turns on the lock file of a file in root's sticky folder one after
// another, without a pause, for a while: each of his lock files is let go just after the next is
// put in its place. The file's owner waits behind him in a few threads, each for one change,
// while a third user holds read locks on the file. A lock file found free that is no longer at
// the name is a turn gone by, never one its holder left: had a writer taken it for a leftover,
// it would go on without a turn (the other user's lock file may not be taken out of the folder),
// and the read locks would hold it up past the limit. Every change answers true.
TEST(LockedFile, LockFileLetGoWhileLookedAtIsATurnGoneBy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "takes turns as other users, which needs root";
    constexpr uid_t kOwner = kUnprivilegedUser + 1;
    constexpr uid_t kReader = kUnprivilegedUser + 2;
    constexpr int kWriters = 4;
    ScratchDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString sticky = dir.filePath(u"shared"_s);
    ASSERT_TRUE(QDir().mkpath(sticky));
    ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    const QString file = sticky + u"/s.ini"_s;
    writeFile(file, "0");
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
    LockHolder reader(file, {u"shared-each"_s}, kReader);
    ASSERT_TRUE(reader.holds()) << reader.errors().constData();
    QProcess peer;
    const UnprivilegedCommand command =
        unprivilegedCommand(pythonProgram(), {u"-c"_s, pythonTurnTaker, sticky + u"/.s.ini.lock"_s,
                                              u"10000"_s, u"0"_s});
    peer.start(command.program, command.args);
    ASSERT_TRUE(peer.waitForReadyRead(kPeerStartLimitMs))
        << peer.readAllStandardError().constData();
    const int failed = runInChild(
        [&] {
            std::atomic<int> failures{0};
            std::vector<std::thread> writers;
            for (int w = 0; w < kWriters; ++w)
                writers.emplace_back([&] { failures += !incrementOnce(file); });
            for (std::thread &t : writers)
                t.join();
            return failures.load();
        },
        {.unprivileged = true, .uid = kOwner});
    EXPECT_TRUE(peer.waitForFinished(kPeerStartLimitMs));
    EXPECT_EQ(failed, 0);
    reader.letGo();
    EXPECT_EQ(readOnce(file), QByteArray::number(kWriters));
}

namespace {

// Threads of one process are writers of their own: each of Writers adds one to the counter in
// File Turns times, holding its turn for HoldMs. Answers the count of failed changes.
int runWriterThreads(const QString &File, int Writers, int Turns, int HoldMs)
{
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < Writers; ++w)
        threads.emplace_back([&] {
            for (int t = 0; t < Turns; ++t) {
                const bool ok =
                    updateLockedFile(File, [&](const LockedFileState &current, QByteArray &next) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(HoldMs));
                        next = QByteArray::number(current.bytes.toInt() + 1);
                        return LockedFileChange::Write;
                    });
                if (!ok)
                    ++failed;
            }
        });
    for (std::thread &t : threads)
        t.join();
    return failed.load();
}

} // namespace

// Many writers at once, each holding its turn for a while, all get through and lose nothing.
TEST(LockedFile, ManyWritersAtOnceAllGetThrough)
{
    ScratchDir dir;
    const QString file = dir.filePath(u"shared.ini"_s);
    EXPECT_EQ(runWriterThreads(file, 6, 4, 100), 0);
    EXPECT_EQ(readOnce(file), "24");
    EXPECT_EQ(folderEntries(dir.path()), QStringList{u"shared.ini"_s});
}

// A leftover lock file that others may read, held with a read lock by another user who may
// only read the folder and who takes one on every lock file that appears there: writers racing
// to replace it all get through without waiting for that user, and no lock file is left.
TEST(LockedFile, LockFileOpenToReadersIsReplacedNotWaitedOn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "holds the lock as another user, which needs root";
    ScratchDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString file = dir.filePath(u"shared.ini"_s);
    const QString lock = dir.filePath(u".shared.ini.lock"_s);
    writeFile(lock, {});
    ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0644), 0);
    LockNotes notes;
    LockHolder reader(lock, {u"read-lock-each"_s}, kUnprivilegedUser);
    ASSERT_TRUE(reader.holds()) << reader.errors().constData();
    EXPECT_EQ(runWriterThreads(file, 6, 10, 1), 0);
    EXPECT_EQ(readOnce(file), "60");
    EXPECT_TRUE(lockNotes.empty());
    EXPECT_EQ(folderEntries(dir.path()), QStringList{u"shared.ini"_s});
}

// A lock file that a user who may not replace the file could hold is not trusted: another
// user's file in a sticky folder (held by that user), or a link at its name. The change of the
// file's owner goes on under the file's own lock, at once, and leaves them as they were: the
// owner may not take them out of the folder, and a link (its own too) is no lock file.
TEST(LockedFile, LockFileOfAUserWhoMayNotReplaceTheFileIsNotWaitedFor)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "plants as another user, which needs root";
    constexpr uid_t fileOwner = kUnprivilegedUser + 1;
    ScratchDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString sticky = dir.filePath(u"shared"_s);
    ASSERT_TRUE(QDir().mkpath(sticky));
    ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    const QString file = sticky + u"/tessmar.ini"_s;
    const QString lock = sticky + u"/.tessmar.ini.lock"_s;
    ASSERT_TRUE(writeOnce(file, "1"));
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), fileOwner, fileOwner), 0);
    writeFile(lock, {});
    ASSERT_EQ(::chown(QFile::encodeName(lock).constData(), kUnprivilegedUser, kUnprivilegedUser),
              0);
    ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0644), 0);
    const auto incrementAsOwner = [&] {
        return runInChild(
            [&] {
                LockNotes notes;
                const auto started = std::chrono::steady_clock::now();
                const bool ok = incrementOnce(file);
                const bool quick = std::chrono::steady_clock::now() - started <
                                   std::chrono::milliseconds(kSettingsLockWaitMs);
                return (ok ? 0 : 1) | (quick ? 0 : 2) | (lockNotes.empty() ? 0 : 4);
            },
            {.unprivileged = true, .uid = fileOwner});
    };
    {
        LockHolder planted(lock, {u"write-lock-0"_s}, kUnprivilegedUser);
        ASSERT_TRUE(planted.holds()) << planted.errors().constData();
        EXPECT_EQ(incrementAsOwner(), 0) << "1: not written, 2: waited, 4: a wait reported";
        EXPECT_TRUE(QFileInfo::exists(lock));
    }
    // A link at the lock name is never followed.
    const QString elsewhere = dir.filePath(u"elsewhere"_s);
    writeFile(elsewhere, "keep");
    ASSERT_TRUE(QFile::remove(lock));
    ASSERT_TRUE(QFile::link(elsewhere, lock));
    ASSERT_EQ(::lchown(QFile::encodeName(lock).constData(), kUnprivilegedUser, kUnprivilegedUser),
              0);
    EXPECT_EQ(incrementAsOwner(), 0);
    EXPECT_EQ(readOnce(file), "3");
    EXPECT_EQ(readFile(elsewhere), "keep");
    EXPECT_TRUE(QFileInfo(lock).isSymLink());
    // The writer's own link stays too: nothing but a lock file is taken from a lock file's name.
    ASSERT_EQ(::lchown(QFile::encodeName(lock).constData(), fileOwner, fileOwner), 0);
    EXPECT_EQ(incrementAsOwner(), 0);
    EXPECT_EQ(readOnce(file), "4");
    EXPECT_EQ(readFile(elsewhere), "keep");
    EXPECT_TRUE(QFileInfo(lock).isSymLink());
    EXPECT_EQ(folderEntries(sticky), (QStringList{u".tessmar.ini.lock"_s, u"tessmar.ini"_s}));
}

std::vector<std::pair<QString, RefusedUse>> refusedFiles;
void keepRefusedFile(const QString &FileName, RefusedUse Use)
{
    refusedFiles.emplace_back(FileName, Use);
}

// In a sticky folder another user's link or file at a settings name is refused, unless the
// folder's owner owns it, at every link step: the file it leads to stays as it was. A file the
// program takes as its own is not read either, counts as missing, and the refusal is told to
// the reporter with the plant's name; other files are still read, and their refusals not told.
TEST(LockedFile, OthersPlantInAStickyFolderIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "plants as other users, which needs root";
    constexpr uid_t owner = kUnprivilegedUser + 1;
    constexpr uid_t other = kUnprivilegedUser + 2;
    ScratchDir dir;
    const QString sticky = dir.filePath(u"shared"_s);
    const QString mine = dir.filePath(u"mine"_s);
    ASSERT_TRUE(QDir().mkpath(sticky) && QDir().mkpath(mine));
    ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    ASSERT_EQ(::chown(QFile::encodeName(sticky).constData(), owner, owner), 0);
    const QString victim = mine + u"/notes.txt"_s;
    writeFile(victim, "notes");
    auto plantLink = [&](const QString &name, const QString &target, uid_t uid) {
        QFile::remove(name);
        EXPECT_TRUE(QFile::link(target, name));
        EXPECT_EQ(::lchown(QFile::encodeName(name).constData(), uid, uid), 0);
    };
    setRefusedFileReporter(keepRefusedFile);
    setOwnFileTest([](const QString &) { return true; });
    refusedFiles.clear();
    const QString reg = sticky + u"/HKCU.reg"_s;
    // Another user's link, straight or as a later step of a chain of the user's own links.
    plantLink(reg, victim, other);
    errno = 0;
    EXPECT_FALSE(writeOnce(reg, "x"));
    EXPECT_EQ(errno, EACCES);
    const QString step = sticky + u"/step"_s;
    plantLink(step, victim, other);
    plantLink(mine + u"/via"_s, step, 0);
    EXPECT_FALSE(writeOnce(mine + u"/via"_s, "x"));
    // Another user's regular file.
    const QString ini = sticky + u"/tessmar.ini"_s;
    writeFile(ini, "theirs");
    ASSERT_EQ(::chown(QFile::encodeName(ini).constData(), other, other), 0);
    EXPECT_FALSE(writeOnce(ini, "x"));
    EXPECT_EQ(readFile(victim), "notes");
    EXPECT_EQ(readFile(ini), "theirs");
    const auto written = [](const QString &Name) { return std::pair{Name, RefusedUse::Write}; };
    EXPECT_EQ(refusedFiles, (std::vector{written(reg), written(step), written(ini)}));
    refusedFiles.clear();
    for (const QString &name : {reg, mine + u"/via"_s, ini}) {
        LockedFileState state;
        EXPECT_FALSE(readLockedFile(name, state));
        EXPECT_FALSE(state.exists);
    }
    const auto read = [](const QString &Name) { return std::pair{Name, RefusedUse::Read}; };
    EXPECT_EQ(refusedFiles, (std::vector{read(reg), read(step), read(ini)}));
    // A file that is not the program's own is read as before.
    refusedFiles.clear();
    setOwnFileTest(nullptr);
    LockedFileState state;
    EXPECT_TRUE(readLockedFile(ini, state));
    EXPECT_EQ(state.bytes, "theirs");
    EXPECT_FALSE(writeOnce(ini, "x"));
    EXPECT_TRUE(refusedFiles.empty());
    // The folder owner's link is taken.
    setOwnFileTest([](const QString &) { return true; });
    plantLink(reg, victim, owner);
    EXPECT_TRUE(readLockedFile(reg, state));
    EXPECT_EQ(state.bytes, "notes");
    EXPECT_TRUE(writeOnce(reg, "x"));
    EXPECT_EQ(readFile(victim), "x");
    setRefusedFileReporter(nullptr);
    setOwnFileTest(nullptr);
}

namespace {

// The users of a folder: its owner, a member of its group (the group is that user's own), two
// other users and the owner of the settings file (another user of the folder too), each
// without supplementary groups.
enum class UserClass { Owner, Member, Other, Another, FileOwner };
constexpr UserClass kUserClasses[] = {UserClass::Owner, UserClass::Member, UserClass::Other};
constexpr gid_t kFolderGroup = kUnprivilegedUser + 2;

uid_t uidOf(UserClass Class)
{
    return kUnprivilegedUser + 1 + uid_t(Class);
}

const char *nameOf(UserClass Class)
{
    static const char *const names[] = {"owner", "member", "other", "another", "file owner"};
    return names[int(Class)];
}

// Whether the class may change the entries of a folder of that mode (all may search it).
bool mayWrite(mode_t FolderMode, UserClass Class)
{
    const mode_t bit = Class == UserClass::Owner    ? S_IWUSR
                       : Class == UserClass::Member ? S_IWGRP
                                                    : S_IWOTH;
    return FolderMode & bit;
}

// The lock file a case starts with.
enum class LeftLock {
    Writers,  // the one a killed run of the writer left
    WideOpen, // one open to all
    Holders,  // the holder's own (0644), as one it left when it could write the folder
};

struct LockCase
{
    mode_t folderMode;
    mode_t fileMode; // of the writer's settings file
    UserClass writer;
    UserClass holder;
    LeftLock left;
    QString file;
    bool lockLeft = false;
    bool holds = false;
    int result = -1; // of the writer: 0 written, 1 held up (EWOULDBLOCK), 2 failed otherwise
};

QString describe(const LockCase &Case)
{
    return u"folder %1, file %2, writer %3, holder %4, %5 lock file"_s
        .arg(QString::number(Case.folderMode, 8), QString::number(Case.fileMode, 8))
        .arg(QLatin1StringView(nameOf(Case.writer)), QLatin1StringView(nameOf(Case.holder)),
             Case.left == LeftLock::Writers    ? u"writer's left"_s
             : Case.left == LeftLock::WideOpen ? u"wide-open"_s
                                               : u"holder's own"_s);
}

// Every folder mode: its owner, its group and the others each with and without write, with and
// without the sticky and the set-group bit.
std::vector<mode_t> everyFolderMode()
{
    std::vector<mode_t> modes;
    for (int bits = 0; bits < 32; ++bits)
        modes.push_back(0555 | (bits & 1 ? S_IWUSR : 0) | (bits & 2 ? S_IWGRP : 0) |
                        (bits & 4 ? S_IWOTH : 0) | (bits & 8 ? S_ISVTX : 0) |
                        (bits & 16 ? S_ISGID : 0));
    return modes;
}

// Whether every writer is shown that the user of the class may write the folder, and so that his
// lock file is a turn: the folder's owner by its bits; anyone else only where the group and the
// others have the same bits, as the user database lists none of the classes and a plain 0644
// lock file shows no group (a process's groups are not known to others as the kernel has them).
// The program's own writers show their group where they need it (the set-group bit beside group
// execute): a member's lock file is a turn, another user's where the two differ is not.
bool shownToWrite(mode_t FolderMode, UserClass Class, bool OwnLockFile)
{
    if (Class == UserClass::Owner)
        return mayWrite(FolderMode, Class);
    if (mayWrite(FolderMode, UserClass::Member) == mayWrite(FolderMode, UserClass::Other))
        return mayWrite(FolderMode, Class);
    return OwnLockFile && Class == UserClass::Member && mayWrite(FolderMode, Class);
}

// A folder of that mode with the writer's settings file of the case's mode, and the lock file
// of the case: the one a run of the writer killed in its change left, one open to all, or the
// holder's own.
void prepareLockCase(LockCase &Case, const QString &Folder)
{
    const QByteArray folder = QFile::encodeName(Folder);
    ASSERT_TRUE(QDir().mkpath(Folder));
    ASSERT_EQ(::chown(folder.constData(), uidOf(UserClass::Owner), kFolderGroup), 0);
    ASSERT_EQ(::chmod(folder.constData(), Case.folderMode), 0);
    Case.file = Folder + u"/s.ini"_s;
    writeFile(Case.file, "0");
    const uid_t writer = uidOf(Case.writer);
    ASSERT_EQ(::chown(QFile::encodeName(Case.file).constData(), writer, writer), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(Case.file).constData(), Case.fileMode), 0);
    const QString lock = Folder + u"/.s.ini.lock"_s;
    if (Case.left == LeftLock::WideOpen) {
        writeFile(lock, {});
        ASSERT_EQ(::chown(QFile::encodeName(lock).constData(), writer, kFolderGroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0666), 0);
    } else if (Case.left == LeftLock::Holders) {
        writeFile(lock, {});
        const uid_t holder = uidOf(Case.holder);
        const gid_t group = Case.holder == UserClass::Member ? kFolderGroup : holder;
        ASSERT_EQ(::chown(QFile::encodeName(lock).constData(), holder, group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0644), 0);
    } else if (mayWrite(Case.folderMode, Case.writer)) {
        const QString file = Case.file;
        (void)runInChild(
            [&] {
                return updateLockedFile(file, [](const LockedFileState &, QByteArray &) {
                    ::raise(SIGKILL);
                    return LockedFileChange::Keep;
                });
            },
            {.unprivileged = true, .uid = writer});
    }
    Case.lockLeft = QFileInfo::exists(lock);
}

} // namespace

// Every folder mode, a settings file open to all, to its owner's group or to its owner alone, and
// every class of writer and holder: a user of a class that may not write the folder never holds
// the writer up, whether on the lock file a killed run of the writer left, on a leftover open to
// all or on a lock file of its own. Only the owner of a lock file can hold it: the writer itself,
// on the one its killed run left (where it shows the writer may write the folder); one open to
// all is replaced, never waited on; the holder's own is waited on only where it shows that the
// holder may write the folder (shownToWrite), and in a sticky folder only where it shows that he
// may write the file: the folder's owner, the file's owner, anyone where the file is open to all
// (the user database lists nobody in the file's group, and a plain lock file shows no group). A
// file open to its owner alone is never held up by another's lock file.
TEST(LockedFile, OnlyUsersWhoMayWriteTheFolderHoldItsWritersUp)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "writes and holds as other users, which needs root";
    ScratchDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    std::vector<LockCase> cases;
    for (const mode_t mode : everyFolderMode())
        for (const mode_t fileMode : {mode_t(0666), mode_t(0664), mode_t(0644)})
            for (const UserClass writer : kUserClasses)
                for (const UserClass holder : kUserClasses)
                    for (const LeftLock left :
                         {LeftLock::Writers, LeftLock::WideOpen, LeftLock::Holders})
                        cases.push_back({mode, fileMode, writer, holder, left, {}});
    for (size_t i = 0; i < cases.size(); ++i)
        ASSERT_NO_FATAL_FAILURE(prepareLockCase(cases[i], dir.filePath(QString::number(i))));
    {
        std::vector<std::unique_ptr<LockHolder>> holders;
        for (const UserClass holder : kUserClasses) {
            QStringList locks;
            for (const LockCase &c : cases)
                if (c.holder == holder && c.lockLeft)
                    locks.append(QFileInfo(c.file).path() + u"/.s.ini.lock"_s);
            holders.push_back(
                std::make_unique<LockHolder>(locks, QStringList{u"write-lock-0"_s}, uidOf(holder)));
            ASSERT_TRUE(holders.back()->holds()) << holders.back()->errors().constData();
            for (LockCase &c : cases)
                c.holds = c.holds || holders.back()->heldFiles().contains(QFileInfo(c.file).path() +
                                                                          u"/.s.ini.lock"_s);
        }
        // All writers at once, a process for each class with a thread for each of its files:
        // those held up wait out the limit together. The processes are started from this
        // thread alone.
        const size_t size = cases.size() * sizeof(int);
        void *shared =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        int *results = static_cast<int *>(shared);
        std::fill(results, results + cases.size(), -1);
        std::vector<pid_t> writers;
        for (const UserClass writer : kUserClasses)
            writers.push_back(startInChild(
                [&] {
                    std::vector<std::thread> threads;
                    for (size_t i = 0; i < cases.size(); ++i)
                        if (cases[i].writer == writer)
                            threads.emplace_back([&, i] {
                                const bool ok = incrementOnce(cases[i].file);
                                results[i] = ok ? 0 : errno == EWOULDBLOCK ? 1 : 2;
                            });
                    for (std::thread &t : threads)
                        t.join();
                    return 0;
                },
                {.unprivileged = true, .uid = uidOf(writer)}));
        for (const pid_t writer : writers)
            (void)waitForChild(writer);
        for (size_t i = 0; i < cases.size(); ++i)
            cases[i].result = results[i];
        ::munmap(shared, size);
    }
    for (const LockCase &c : cases) {
        SCOPED_TRACE(describe(c).toStdString());
        ASSERT_TRUE(c.result == 0 || c.result == 1) << c.result;
        EXPECT_EQ(readFile(c.file), c.result == 0 ? "1" : "0");
        const bool heldUp = c.result == 1;
        EXPECT_TRUE(!heldUp || mayWrite(c.folderMode, c.holder));
        if (c.left == LeftLock::WideOpen) {
            EXPECT_TRUE(c.holds);
            EXPECT_FALSE(heldUp);
            continue;
        }
        if (c.left == LeftLock::Holders) {
            EXPECT_TRUE(c.holds);
            EXPECT_EQ(heldUp, shownToWrite(c.folderMode, c.holder, false) &&
                                  (!(c.folderMode & S_ISVTX) || c.holder == UserClass::Owner ||
                                   c.holder == c.writer || (c.fileMode & S_IWOTH)));
            continue;
        }
        EXPECT_EQ(c.lockLeft, shownToWrite(c.folderMode, c.writer, true));
        EXPECT_TRUE(!c.holds || mayWrite(c.folderMode, c.holder));
        EXPECT_EQ(c.holds, c.lockLeft && c.holder == c.writer);
        EXPECT_EQ(heldUp, c.holds);
    }
}

namespace {

constexpr int kKeysEach = 100;

// Every pair and trio of the classes of writers.
std::vector<std::vector<UserClass>> writerGroups()
{
    constexpr UserClass all[] = {UserClass::Owner, UserClass::Member, UserClass::Other,
                                 UserClass::Another, UserClass::FileOwner};
    std::vector<std::vector<UserClass>> groups;
    for (int bits = 0; bits < 32; ++bits) {
        std::vector<UserClass> group;
        for (int i = 0; i < 5; ++i)
            if (bits & (1 << i))
                group.push_back(all[i]);
        if (group.size() == 2 || group.size() == 3)
            groups.push_back(group);
    }
    return groups;
}

struct TurnCase
{
    mode_t folderMode;
    mode_t fileMode; // of the settings file, which has the folder's group
    std::vector<UserClass> writers;
    QString file;
};

QString describe(const TurnCase &Case)
{
    QStringList writers;
    for (const UserClass w : Case.writers)
        writers.append(QLatin1StringView(nameOf(w)));
    return u"folder %1, file %2, writers %3"_s.arg(QString::number(Case.folderMode, 8),
                                                   QString::number(Case.fileMode, 8),
                                                   writers.join(u", "_s));
}

// Whether the class may change the settings file whoever replaced it before. Another user's
// file in a sticky folder is never written (a plant), so there the file is the folder owner's,
// whom the kernel lets replace it; the others write it in place where it is writable to them.
// Elsewhere it is the file owner's, and a class that may write the folder replaces it. In place
// it stays writable to all (0666), or to the members where every new file gets the group (0664
// in a set-group folder).
bool alwaysMayChange(const TurnCase &Case, UserClass Writer)
{
    const bool sticky = Case.folderMode & S_ISVTX;
    if (sticky ? Writer == UserClass::Owner : mayWrite(Case.folderMode, Writer))
        return true;
    return Case.fileMode == 0666 ||
           (Writer == UserClass::Member && (Case.folderMode & S_ISGID) != 0);
}

// Adds the writer's key number N to the file, as an ini file's writer would; 0 or errno.
int addKey(const QString &File, uid_t Uid, int N)
{
    const QByteArray line = "k" + QByteArray::number(Uid) + "_" + QByteArray::number(N) + "=v\n";
    const bool ok = updateLockedFile(File, [&](const LockedFileState &current, QByteArray &next) {
        next = current.bytes + line;
        return LockedFileChange::Write;
    });
    return ok ? 0 : errno ? errno : -2;
}

} // namespace

// Every folder mode, two modes of the settings file, and every pair and trio of classes of
// writers (the folder's owner, a member of its group, two other users, the file's owner where
// the folder is not sticky), each a process of its user adding its keys at the same time, half
// of the cases behind a lock file a killed holder left: every change that answered true is
// in the file. One that answered false either could not take its turn in time (EWOULDBLOCK,
// counted) or came from a class that may not change the file (as the file is at that moment:
// another's rename may take a class's access away).
TEST(LockedFile, WritersOfEveryClassTakeTurnsInEveryFolderMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "writes as other users, which needs root";
    ScratchDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    std::vector<TurnCase> cases;
    for (const mode_t mode : everyFolderMode())
        for (const mode_t fileMode : {mode_t(0666), mode_t(0664)})
            for (const std::vector<UserClass> &writers : writerGroups())
                cases.push_back({mode, fileMode, writers, {}});
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString folder = dir.filePath(QString::number(i));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(
            ::chown(QFile::encodeName(folder).constData(), uidOf(UserClass::Owner), kFolderGroup),
            0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), cases[i].folderMode), 0);
        cases[i].file = folder + u"/s.ini"_s;
        writeFile(cases[i].file, {});
        const QByteArray file = QFile::encodeName(cases[i].file);
        const UserClass owner =
            (cases[i].folderMode & S_ISVTX) ? UserClass::Owner : UserClass::FileOwner;
        ASSERT_EQ(::chown(file.constData(), uidOf(owner), kFolderGroup), 0);
        ASSERT_EQ(::chmod(file.constData(), cases[i].fileMode), 0);
        // Every other case starts behind a lock file its holder left (the folder owner's, killed):
        // the first writers race to replace it.
        if (i % 2) {
            const QByteArray stale = QFile::encodeName(folder + u"/.s.ini.lock"_s);
            writeFile(QFile::decodeName(stale), {});
            ASSERT_EQ(::chown(stale.constData(), uidOf(UserClass::Owner), kFolderGroup), 0);
            ASSERT_EQ(::chmod(stale.constData(), 0644), 0);
        }
    }
    // The answers of every writer's changes, and a gate for each case that lets its writers
    // start together.
    struct Shared
    {
        std::atomic<int> ready;
        int results[3][kKeysEach];
    };
    const size_t size = cases.size() * sizeof(Shared);
    void *memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    Shared *shared = static_cast<Shared *>(memory);
    for (size_t i = 0; i < cases.size(); ++i)
        std::fill(&shared[i].results[0][0], &shared[i].results[0][0] + 3 * kKeysEach, -3);
    // A few cases at a time, their writers' processes started from this thread alone.
    constexpr size_t kCasesAtOnce = 8;
    for (size_t first = 0; first < cases.size(); first += kCasesAtOnce) {
        std::vector<pid_t> children;
        for (size_t i = first; i < std::min(first + kCasesAtOnce, cases.size()); ++i) {
            const TurnCase &c = cases[i];
            Shared &mine = shared[i];
            for (size_t w = 0; w < c.writers.size(); ++w) {
                const uid_t uid = uidOf(c.writers[w]);
                children.push_back(startInChild(
                    [&c, &mine, w, uid] {
                        ++mine.ready;
                        for (int spin = 0; spin < 2000 && mine.ready < int(c.writers.size());
                             ++spin)
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        for (int n = 0; n < kKeysEach; ++n)
                            mine.results[w][n] = addKey(c.file, uid, n);
                        return 0;
                    },
                    {.unprivileged = true, .uid = uid}));
            }
        }
        for (const pid_t child : children)
            (void)waitForChild(child);
    }
    int turnTimeouts = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const TurnCase &c = cases[i];
        SCOPED_TRACE(describe(c).toStdString());
        const QByteArray text = readFile(c.file);
        int lost = 0;
        int refusedWrongly = 0;
        for (size_t w = 0; w < c.writers.size(); ++w) {
            const uid_t uid = uidOf(c.writers[w]);
            for (int n = 0; n < kKeysEach; ++n) {
                const int result = shared[i].results[w][n];
                const QByteArray line =
                    "k" + QByteArray::number(uid) + "_" + QByteArray::number(n) + "=v\n";
                if (result == 0) {
                    lost += !text.contains(line);
                } else if (result == EWOULDBLOCK) {
                    ++turnTimeouts;
                } else if (alwaysMayChange(c, c.writers[w]) ||
                           (result != EACCES && result != EPERM)) {
                    ++refusedWrongly;
                    if (refusedWrongly == 1)
                        ADD_FAILURE() << nameOf(c.writers[w]) << " change " << n << ": " << result;
                }
            }
        }
        EXPECT_EQ(lost, 0);
        EXPECT_EQ(refusedWrongly, 0);
        // The left lock file stays where no writer may replace it. In a folder others may change
        // without the sticky bit, another writer's lock file that an exchange took from the name
        // is put beside it, never removed: it is his.
        QStringList left = folderEntries(QFileInfo(c.file).path());
        if (i % 2)
            left.removeOne(u".s.ini.lock"_s);
        struct stat folder
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(c.file).path()).constData(), &folder), 0);
        if ((folder.st_mode & (S_IWGRP | S_IWOTH)) && !(folder.st_mode & S_ISVTX)) {
            static const QRegularExpression beside(u"^\\.s\\.ini\\.lock\\.[A-Za-z0-9]{6}$"_s);
            left.removeIf([](const QString &Name) { return beside.match(Name).hasMatch(); });
        }
        EXPECT_EQ(left, QStringList{u"s.ini"_s});
    }
    ::munmap(memory, size);
    RecordProperty("turnTimeouts", turnTimeouts);
    std::printf("changes that did not get their turn in time: %d\n", turnTimeouts);
}

namespace {

constexpr char kSecretMark[] = "secret=only-mine";

// Whether the file (never through a link) holds the private file's line, read as the caller
// may.
bool holdsSecret(const QByteArray &Path)
{
    const int fd = ::open(Path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char bytes[8192];
    const ssize_t n = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    return n > 0 && QByteArrayView(bytes, n).contains(kSecretMark);
}

// Another user who may write the sticky folder Folder watches it: when the lock file of a
// settings file appears it links the settings file's name to Secret, and when a rewrite's
// temporary file appears it takes the link away again. It reads every file that appears, and
// at the end every file there: 1 when one held Secret's line.
int watchAndLink(const QByteArray &Folder, const QByteArray &Secret, std::atomic<int> &Ready,
                 std::atomic<int> &Stop)
{
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, Folder.constData(),
                                         IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
        return 2;
    Ready = 1;
    int found = 0;
    QByteArray linked;
    alignas(inotify_event) char events[16384];
    while (!Stop) {
        pollfd wake{watch, POLLIN, 0};
        (void)::poll(&wake, 1, 20);
        const ssize_t n = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            const QByteArray name(event->name);
            if (name.startsWith('.') && name.endsWith(".ini.lock")) {
                linked = Folder + '/' + name.mid(1, name.size() - 6);
                (void)::symlink(Secret.constData(), linked.constData());
            } else if (name.contains("-set.") && !linked.isEmpty()) {
                (void)::unlink(linked.constData());
                linked.clear();
            }
            found |= holdsSecret(Folder + '/' + name);
        }
    }
    const QDir folder(QFile::decodeName(Folder));
    for (const QString &name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System))
        found |= holdsSecret(Folder + '/' + QFile::encodeName(name));
    return found;
}

} // namespace

// A user watching a sticky folder puts a link to the victim's private file at the name of the
// settings file the victim is rewriting, between the victim's look at the name and its
// rewrite: the rewrite never opens the name again after its walk (it fails, ELOOP, where it
// meets the link), so nothing of the private file reaches a file the watcher may read, and the
// private file stays as it was.
TEST(LockedFile, LinkPutAtTheNameDuringARewriteIsNeverFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "watches as another user, which needs root";
    constexpr uid_t victim = kUnprivilegedUser + 1;
    constexpr uid_t watcher = 1234;
    constexpr int kRewrites = 200;
    ScratchDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString own = dir.filePath(u"own"_s);
    const QString shared = dir.filePath(u"shared"_s);
    ASSERT_TRUE(QDir().mkpath(own) && QDir().mkpath(shared));
    ASSERT_EQ(::chown(QFile::encodeName(own).constData(), victim, victim), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString secret = own + u"/secret.ini"_s;
    const QByteArray secretText = QByteArray("[S]\n") + kSecretMark + "\n";
    writeFile(secret, secretText);
    ASSERT_EQ(::chown(QFile::encodeName(secret).constData(), victim, victim), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0644), 0);

    struct Flags
    {
        std::atomic<int> ready;
        std::atomic<int> stop;
    };
    void *memory =
        ::mmap(nullptr, sizeof(Flags), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    Flags *flags = new (memory) Flags{};
    // The watcher and the victim share one processor, where the watcher, woken, goes first:
    // the race is won as often as the victim's steps allow.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
    const auto onThatProcessor = [&] { (void)::sched_setaffinity(0, sizeof one, &one); };
    const pid_t watching = startInChild(
        [&] {
            onThatProcessor();
            return watchAndLink(QFile::encodeName(shared), QFile::encodeName(secret), flags->ready,
                                flags->stop);
        },
        {.unprivileged = true, .uid = watcher});
    for (int spin = 0; spin < 5000 && !flags->ready; ++spin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int written = runInChild(
        [&] {
            onThatProcessor();
            const sched_param idle{};
            (void)::sched_setscheduler(0, SCHED_IDLE, &idle);
            int ok = 0;
            for (int n = 0; n < kRewrites; ++n)
                ok += updateLockedFile(shared + u"/f%1.ini"_s.arg(n),
                                       [](const LockedFileState &current, QByteArray &next) {
                                           next = current.bytes + "k=v\n";
                                           return LockedFileChange::Write;
                                       });
            return ok;
        },
        {.unprivileged = true, .uid = victim});
    flags->stop = 1;
    const int watcherResult = waitForChild(watching);
    ::munmap(memory, sizeof(Flags));
    EXPECT_EQ(watcherResult, 0) << "1: the private file's line reached the watcher";
    EXPECT_EQ(readFile(secret), secretText);
    // A rewrite that met the link failed; every one that answered true made its file.
    int made = 0;
    for (const QString &name : QDir(shared).entryList(QDir::Files | QDir::Hidden)) {
        struct stat st
        {
        };
        const QByteArray path = QFile::encodeName(shared + u'/' + name);
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const QByteArray text = readFile(shared + u'/' + name);
        EXPECT_FALSE(text.contains(kSecretMark)) << name.toStdString();
        made += text == "k=v\n";
    }
    EXPECT_EQ(made, written);
}

// New settings files get the umask's mode, and so does every file another thread makes
// meanwhile: the umask is read, never set.
TEST(LockedFile, NewFilesOfOtherThreadsKeepTheUmask)
{
    ScratchDir dir;
    const mode_t saved = ::umask(027);
    std::atomic<bool> writing{true};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w)
        writers.emplace_back([&, w] {
            for (int n = 0; n < 300; ++n)
                (void)writeOnce(dir.filePath(u"s%1-%2.ini"_s.arg(w).arg(n)), "x");
        });
    std::vector<int> plainModes;
    std::thread maker([&] {
        for (int n = 0; writing.load() || n < 100; ++n) {
            const QByteArray name = QFile::encodeName(dir.filePath(u"p%1"_s.arg(n)));
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            struct stat st
            {
            };
            plainModes.push_back(fd >= 0 && ::fstat(fd, &st) == 0 ? int(st.st_mode & 07777) : -1);
            if (fd >= 0)
                ::close(fd);
        }
    });
    for (std::thread &t : writers)
        t.join();
    writing = false;
    maker.join();
    ::umask(saved);
    EXPECT_EQ(std::count_if(plainModes.begin(), plainModes.end(), [](int m) { return m != 0640; }),
              0);
    EXPECT_EQ(fileMode(dir.filePath(u"s2-299.ini"_s)), 0640);
}

// A write short of descriptors, from none left to enough for all of it, by each writer of
// settings files: it goes through, or fails with EMFILE at once, which settingsWriteError
// carries; no wait for another process is noted, the file holds its old bytes or its new ones,
// and nothing is left beside it.
TEST(LockedFile, ShortOfDescriptorsAWriteFailsWithThatAndBlamesNoOther)
{
    ScratchDir dir;
    ScopedEnv registry("KELVO_REGISTRY_DIR", QFile::encodeName(dir.filePath(u"reg"_s)));
    struct Writer
    {
        const char *name;
        QString file;
        std::function<bool(const QByteArray &Value)> write;
        // The file's text holds the value.
        std::function<QByteArray(const QByteArray &Value)> line;
    };
    const QString plain = dir.filePath(u"plain/f"_s);
    const QString ini = dir.filePath(u"ini/x.ini"_s);
    const Writer writers[] = {
        {"updateLockedFile", plain, [&](const QByteArray &v) { return writeOnce(plain, v); },
         [](const QByteArray &v) { return v; }},
        {"ProfileFile", ini,
         [&](const QByteArray &v) {
             return ProfileFile::writeString(ini, u"S", u"K", QString::fromLatin1(v));
         },
         [](const QByteArray &v) { return "K=" + v; }},
        {"RegistryStore", dir.filePath(u"reg/HKCU.reg"_s),
         [](const QByteArray &v) {
             RegValue value;
             value.text = QString::fromLatin1(v);
             return RegistryStore::writeValue(HKEY_CURRENT_USER, u"Software\\T", u"N", value);
         },
         [](const QByteArray &v) { return "\"N\"=\"" + v + '"'; }},
    };
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.name);
        const QString folder = QFileInfo(w.file).path();
        ASSERT_TRUE(QDir().mkpath(folder));
        QByteArray last;
        int results[4] = {};
        for (int left = 0; left <= 24; ++left) {
            SCOPED_TRACE(left);
            const QByteArray value = "v" + QByteArray::number(left);
            const int result = runInChild(
                [&] {
                    LockNotes notes;
                    setSettingsWriteError(0);
                    if (w.write(value))
                        return 0;
                    if (errno != EMFILE || settingsWriteError() != EMFILE)
                        return 2;
                    return lockNotes.empty() ? 1 : 3;
                },
                {.descriptorsLeft = left});
            ASSERT_TRUE(result >= 0 && result <= 1)
                << result << ": 2 failed otherwise, 3 noted a wait, 255 no limit";
            ++results[result];
            if (result == 0)
                last = value;
            if (last.isEmpty()) {
                EXPECT_EQ(folderEntries(folder), QStringList());
            } else {
                EXPECT_TRUE(readFile(w.file).contains(w.line(last))) << readFile(w.file).data();
                EXPECT_EQ(folderEntries(folder), QStringList{QFileInfo(w.file).fileName()});
            }
        }
        EXPECT_GT(results[1], 0) << "no write ran short";
        EXPECT_GT(results[0], 0) << "no write had enough";
    }
}
