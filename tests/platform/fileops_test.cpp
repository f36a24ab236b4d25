#include "platform/fileops.h"
#include "platform/fileops_p.h"
#include "platform/filereplace.h"
#include "platform/owntempfile_p.h"
#include "platform/targetremoval.h"

#include "platform/paths.h"

#include "support/filetree.h"
#include "support/qtprinters.h"
#include "support/scratchdir.h"
#include "support/tempfileswap.h"
#include "support/testfiles.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

TEST(FileOps, MaskFollowsThePlatformsFileSearch)
{
    struct Case
    {
        QString name, mask;
        bool match;
    };
    const Case cases[] = {
        {u"report.csv"_s, u"*.*"_s, true},
        {u"README"_s, u"*.*"_s, true},
        {u"README"_s, u"*."_s, true},
        {u"a.b"_s, u"*."_s, false},
        {u"Report.CSV"_s, u"*.csv"_s, true},
        {u"report.csv"_s, u"rep?rt.*"_s, true},
        {u"report"_s, u"report.*"_s, true},
        {u"x.log"_s, u"*.log"_s, true},
        {u"x.err.log"_s, u"x*.log"_s, true},
        {u"x.logs"_s, u"*.log"_s, false},
        {u"ŽLUŤ.txt"_s, u"žluť.*"_s, true},
        {u"ab"_s, u"a?c"_s, false},
        {u"[x].txt"_s, u"[x].txt"_s, true},
        {u"x.txt"_s, u"[x].txt"_s, false},
        {u"abc"_s, u""_s, true},
        {u"abc"_s, u"*b*"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.name + u" ~ "_s + c.mask).toStdString());
        EXPECT_EQ(fileNameMatchesMask(c.name, c.mask), c.match);
    }
}

TEST(FileOps, ReadOnlyFilesResistDeletionAndOverwritingEvenForRoot)
{
    ScratchDir scratch;
    const QString name = scratch.filePath(u"ro.txt"_s);
    writeFile(name, "keep");
    ASSERT_TRUE(setReadOnlyFile(name, true));
    EXPECT_TRUE(isReadOnlyFile(name));
    EXPECT_NE(fileAttributes(name) & faReadOnly, 0);

    EXPECT_FALSE(deleteFile(name));
    EXPECT_EQ(errno, EACCES);
    EXPECT_LT(createFile(name, false), 0);
    EXPECT_LT(openFile(name, fmOpenReadWrite), 0);
    const QString other = scratch.filePath(u"other.txt"_s);
    writeFile(other, "new");
    EXPECT_FALSE(copyFile(other, name, false));
    EXPECT_FALSE(moveFile(other, name, false));
    EXPECT_EQ(readFile(name), QByteArray("keep"));

    ASSERT_TRUE(setReadOnlyFile(name, false));
    EXPECT_TRUE(deleteFile(name));
}

TEST(FileOps, ExclusiveOpenFailsWhileAnotherHolderHasTheFile)
{
    ScratchDir scratch;
    const QString name = scratch.filePath(u"x.txt"_s);
    writeFile(name, "x");
    int first = openFile(name, fmOpenReadWrite | fmShareExclusive);
    ASSERT_GE(first, 0);
    EXPECT_LT(openFile(name, fmOpenRead | fmShareExclusive), 0);
    int shared = openFile(name, fmOpenRead | fmShareDenyNone);
    EXPECT_GE(shared, 0);
    closeFile(shared);
    closeFile(first);
    int again = openFile(name, fmOpenRead | fmShareExclusive);
    EXPECT_GE(again, 0);
    closeFile(again);
    EXPECT_EQ(again, -1);

    // Readers that deny writing share with each other, not with a writer or an exclusive one.
    int reader1 = openFile(name, fmOpenRead | fmShareDenyWrite);
    int reader2 = openFile(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_GE(reader1, 0);
    EXPECT_GE(reader2, 0);
    EXPECT_LT(openFile(name, fmOpenReadWrite | fmShareDenyWrite), 0);
    EXPECT_LT(openFile(name, fmOpenRead | fmShareExclusive), 0);
    closeFile(reader1);
    closeFile(reader2);
}

TEST(FileOps, MoveReplacesInOneStepAndKeepsTargetWhenSourceIsMissing)
{
    ScratchDir scratch;
    const QString src = scratch.filePath(u"src.txt"_s), dst = scratch.filePath(u"dst.txt"_s);
    writeFile(dst, "old");
    EXPECT_FALSE(moveFile(src, dst, false));
    EXPECT_EQ(readFile(dst), QByteArray("old"));

    writeFile(src, "new");
    EXPECT_FALSE(moveFile(src, dst, true));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(moveFile(src, dst, false));
    EXPECT_EQ(readFile(dst), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(src));
}

TEST(FileOps, MoveAcrossFileSystemsCopiesBesideTheTarget)
{
    ScratchDir scratch;
    const QString otherRoot = otherFileSystemFolder(scratch.path());
    if (otherRoot.isEmpty())
        GTEST_SKIP() << "no second writable file system";
    QTemporaryDir other(otherRoot + u"/tessmar-move-XXXXXX"_s);
    ASSERT_TRUE(other.isValid());
    const QString src = scratch.filePath(u"src.bin"_s);
    const QString dst = other.filePath(u"dst.bin"_s);
    writeFile(src, QByteArray(200000, 'z'));
    writeFile(dst, "old");
    struct stat before;
    ::stat(QFile::encodeName(src).constData(), &before);

    EXPECT_TRUE(moveFile(src, dst, false));
    EXPECT_EQ(readFile(dst), QByteArray(200000, 'z'));
    EXPECT_FALSE(QFile::exists(src));
    int64_t ms = 0;
    ASSERT_TRUE(fileLastWriteMs(dst, ms));
    EXPECT_EQ(ms / 1000, int64_t(before.st_mtim.tv_sec));
    // Nothing is left over beside the target.
    EXPECT_EQ(QDir(other.path()).entryList(QDir::Files), QStringList{u"dst.bin"_s});
}

TEST(FileOps, CopyKeepsTimesAndHonoursFailIfExists)
{
    ScratchDir scratch;
    const QString src = scratch.filePath(u"a"_s), dst = scratch.filePath(u"b"_s);
    writeFile(src, "data");
    int fd = openFile(src, fmOpenWrite);
    ASSERT_TRUE(writeFileTimes(fd, -1, 1000000000000LL));
    closeFile(fd);
    EXPECT_TRUE(copyFile(src, dst, true));
    int64_t ms = 0;
    ASSERT_TRUE(fileLastWriteMs(dst, ms));
    EXPECT_EQ(ms, 1000000000000LL);
    EXPECT_FALSE(copyFile(src, dst, true));
    writeFile(src, "other");
    EXPECT_TRUE(copyFile(src, dst, false));
    EXPECT_EQ(readFile(dst), QByteArray("other"));
}

// A copy that fails half-way (a file-size limit of 10 bytes) leaves no new target behind, so
// that no part of a copy is ever taken for a whole one; a move that cannot copy keeps its source.
TEST(FileOps, ACopyThatFailsHalfWayLeavesNoNewTarget)
{
    ScratchDir scratch;
    const QString src = scratch.filePath(u"a.log"_s), dst = scratch.filePath(u"b.log"_s);
    writeFile(src, "0123456789abcdef");
    const int failed = runInChild(
        [&] {
            const bool copied = copyFile(src, dst, true);
            return copied || errno != EFBIG ? 1 : 0;
        },
        {.fileSizeLimit = 10});
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{u"a.log"_s});
    const QString otherRoot = otherFileSystemFolder(scratch.path());
    if (otherRoot.isEmpty())
        return;
    QTemporaryDir other(otherRoot + u"/tessmar-move-XXXXXX"_s);
    ASSERT_TRUE(other.isValid());
    const QString away = other.filePath(u"b.log"_s);
    EXPECT_EQ(runInChild([&] { return moveFile(src, away, true) ? 1 : 0; }, {.fileSizeLimit = 10}),
              0);
    EXPECT_EQ(readFile(src), "0123456789abcdef");
    EXPECT_TRUE(QDir(other.path()).isEmpty(QDir::Files | QDir::Hidden | QDir::System));
}

// A copy reads only a regular file (a link to one counts): a pipe, a device or a folder is
// refused before anything waits on it, and no target is made.
TEST(FileOps, CopiesTakeOnlyRegularFiles)
{
    ScratchDir scratch;
    const QString fifo = scratch.filePath(u"held.fifo"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A writer that sends nothing: a read would wait for good.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR);
    ASSERT_GE(writer, 0);
    const QString text = scratch.filePath(u"text.txt"_s);
    writeFile(text, "content");
    ASSERT_TRUE(QFile::link(fifo, scratch.filePath(u"fifo.lnk"_s)));
    ASSERT_TRUE(QFile::link(text, scratch.filePath(u"text.lnk"_s)));
    ASSERT_TRUE(QDir().mkpath(scratch.filePath(u"folder"_s)));
    const std::unique_ptr<QTemporaryDir> other = otherFileSystemTempDir(scratch.path());
    struct Case
    {
        QString source;
        int error;
    };
    const Case cases[] = {
        {fifo, EINVAL},
        {scratch.filePath(u"fifo.lnk"_s), EINVAL},
        {u"/dev/null"_s, EINVAL},
        {scratch.filePath(u"folder"_s), EISDIR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        const QString dest = scratch.filePath(u"copy"_s);
        EXPECT_FALSE(copyFile(c.source, dest, false));
        EXPECT_EQ(errno, c.error);
        EXPECT_FALSE(QFileInfo::exists(dest));
        if (!other || c.source.startsWith(u"/dev/"_s))
            continue;
        const QString moved = other->filePath(u"moved"_s);
        if (QFileInfo(c.source).isSymLink()) {
            // A link is moved as the link, never read: the pipe it leads to stays as it was.
            EXPECT_TRUE(moveFile(c.source, moved, false));
            EXPECT_EQ(QFile::symLinkTarget(moved), fifo);
            EXPECT_FALSE(QFileInfo(c.source).isSymLink());
            EXPECT_TRUE(QFileInfo(fifo).exists());
            EXPECT_TRUE(QFile::remove(moved));
            continue;
        }
        // Across file systems a move copies: the source stays, nothing is left at the target.
        EXPECT_FALSE(moveFile(c.source, moved, false));
        EXPECT_EQ(errno, c.error);
        EXPECT_TRUE(QFileInfo(c.source).exists());
        EXPECT_EQ(
            QDir(other->path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList());
    }
    ::close(writer);
    EXPECT_TRUE(copyFile(scratch.filePath(u"text.lnk"_s), scratch.filePath(u"copy"_s), false));
    EXPECT_EQ(readFile(scratch.filePath(u"copy"_s)), "content");
    EXPECT_FALSE(QFileInfo(scratch.filePath(u"copy"_s)).isSymLink());
}

// A file the program names itself, in a folder where another user may have planted the name:
// only a regular file is opened, never what a link names, and no open waits for a pipe's
// reader; what is refused is left exactly as it was.
TEST(FileOps, OwnFileOpensOnlyARegularFileAndNeverWaits)
{
    ScratchDir scratch;
    const QString target = scratch.filePath(u"notes.txt"_s);
    writeFile(target, "notes");
    const QString fifo = scratch.filePath(u"pipe.log"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(target, scratch.filePath(u"link.log"_s)));
    ASSERT_TRUE(QFile::link(scratch.filePath(u"none.txt"_s), scratch.filePath(u"dangling.log"_s)));
    ASSERT_TRUE(QDir().mkpath(scratch.filePath(u"folder.log"_s)));
    writeFile(scratch.filePath(u"ro.log"_s), "kept");
    ASSERT_TRUE(setReadOnlyFile(scratch.filePath(u"ro.log"_s), true));
    struct Case
    {
        QString name;
        int error;
        QString text; // notRegularFileText
    };
    const Case cases[] = {
        {u"link.log"_s, ELOOP, u"a symbolic link, never followed"_s},
        {u"dangling.log"_s, ELOOP, u"a symbolic link, never followed"_s},
        {u"folder.log"_s, EISDIR, u"a folder, not a file (a folder is named with a trailing /)"_s},
        {u"pipe.log"_s, EINVAL, u"a pipe, not a regular file"_s},
        {u"ro.log"_s, EACCES, {}},
    };
    // A reader on the pipe: the open itself would succeed, the descriptor is refused.
    for (const bool reader : {false, true}) {
        const int held =
            reader ? ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK) : -1;
        for (const Case &c : cases) {
            for (const OwnFileWrite mode : {OwnFileWrite::Append, OwnFileWrite::Truncate}) {
                SCOPED_TRACE(c.name.toStdString() + (reader ? " reader" : ""));
                const QString name = scratch.filePath(c.name);
                errno = 0;
                EXPECT_LT(openOwnFile(name, mode), 0);
                EXPECT_EQ(errno, c.error);
                EXPECT_EQ(notRegularFileText(name), c.text);
            }
        }
        if (held >= 0)
            ::close(held);
    }
    EXPECT_EQ(readFile(target), "notes");
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath(u"none.txt"_s)));
    EXPECT_EQ(readFile(scratch.filePath(u"ro.log"_s)), "kept");
    EXPECT_EQ(notRegularFileText(u"/dev/null"), u"a device, not a regular file"_s);

    // A regular file: made, appended to, emptied.
    const QString own = scratch.filePath(u"own.log"_s);
    for (const auto &[mode, after] :
         {std::pair{OwnFileWrite::Append, "ab"}, std::pair{OwnFileWrite::Append, "abab"},
          std::pair{OwnFileWrite::Truncate, "ab"}}) {
        int fd = openOwnFile(own, mode);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(writeAll(fd, "ab", 2));
        closeFile(fd);
        EXPECT_EQ(readFile(own), after);
    }
    EXPECT_TRUE(notRegularFileText(own).isEmpty());
}

// In a sticky folder, another user's file is theirs whoever may write it, whatever the machine's
// protected_regular says: openOwnFile and the in-place road of replaceFileByRename refuse it,
// while the user's own file, a file of the folder's owner and any file of a folder without the
// sticky bit (a group's) are taken. Run as an unprivileged user; the files belong to others.
TEST(FileOps, AnotherUsersFileInAStickyFolderIsNeverWrittenAsOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "plants files of other users, which needs root";
    constexpr uid_t kFolderOwner = 4321;
    constexpr uid_t kOtherUser = 1234;
    ScratchDir scratch;
    ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 0755), 0);
    struct Case
    {
        const char *name;
        mode_t folderMode;
        uid_t owner;
        bool refused;
    };
    const Case cases[] = {
        {"other", 01777, kOtherUser, true},
        {"folder owner", 01777, kFolderOwner, false},
        {"own", 01777, kUnprivilegedUser, false},
        {"other, no sticky bit", 0777, kOtherUser, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = scratch.filePath(u"shared"_s);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kFolderOwner, kFolderOwner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);
        const QString log = folder + u"/run.log"_s;
        const QString end = folder + u"/Tessmar.end"_s;
        for (const QString &file : {log, end}) {
            writeFile(file, "theirs");
            ASSERT_EQ(::chown(QFile::encodeName(file).constData(), c.owner, c.owner), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
        }
        // Bit 0: the open refused with EACCES, 1: the end file refused, 2: the refusal's words,
        // 3: a write that failed.
        const int outcome = runInChild(
            [&] {
                int result = 0;
                errno = 0;
                int fd = openOwnFile(log, OwnFileWrite::Append);
                if (fd < 0 && errno == EACCES)
                    result |= 1;
                if (fd >= 0 && !writeAll(fd, "+mine", 5))
                    result |= 8;
                closeFile(fd);
                errno = 0;
                if (!replaceFileByRename(end, {"0"}) && errno == EACCES)
                    result |= 2;
                if (ownFileRefusalText(log) == othersEntryInStickyFolderText(log))
                    result |= 4;
                return result;
            },
            {.unprivileged = true});
        EXPECT_EQ(outcome, c.refused ? 7 : 0);
        EXPECT_EQ(readFile(log), c.refused ? "theirs" : "theirs+mine");
        EXPECT_EQ(readFile(end), c.refused ? "theirs" : "0");
    }
}

// In a sticky folder of the user's, another user's file is his: deleteFile and removeOwnFileName
// leave it (EACCES), while the user's own file goes. Run as the folder's owner, whom the kernel
// would let remove it.
TEST(FileOps, ARemovalInAStickyFolderLeavesAnotherUsersFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "plants files of other users, which needs root";
    ScratchDir scratch;
    ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 0755), 0);
    const QString folder = scratch.filePath(u"sticky"_s);
    struct Case
    {
        const char *what;
        bool own; // removeOwnFileName, else deleteFile
        uid_t owner;
        bool removed;
    };
    const Case cases[] = {
        {"deleted, his", false, 1234, false},
        {"deleted, mine", false, kUnprivilegedUser, true},
        {"own name, his", true, 1234, false},
        {"own name, mine", true, kUnprivilegedUser, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(
            ::chown(QFile::encodeName(folder).constData(), kUnprivilegedUser, kUnprivilegedUser),
            0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
        const QString file = folder + u"/f"_s;
        writeFile(file, "theirs");
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), c.owner, c.owner), 0);
        const int outcome = runInChild(
            [&] {
                errno = 0;
                const bool removed = c.own ? removeOwnFileName(file) : deleteFile(file);
                return removed ? 0 : errno == EACCES ? 1 : 2;
            },
            {.unprivileged = true});
        EXPECT_EQ(outcome, c.removed ? 0 : 1);
        EXPECT_EQ(QFileInfo::exists(file), !c.removed);
    }
}

namespace {

NameTaker *removalTaker = nullptr;

} // namespace

// Where another user may change the folder, a removal takes only the entry it looked at: he
// moves it away after the look and puts a file of his at the name, which stays (ESTALE), and
// so does the one moved. deleteFile, removeOwnFileName and the removal of a write's target alike.
TEST(FileOps, ARemovalWhereOthersChangeTheFolderTakesOnlyTheEntryLookedAt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changes the folder as another user, which needs root";
    ScratchDir scratch;
    const QString folder = scratch.filePath(u"open"_s);
    NameTaker taker(folder, 1234);
    const auto unhook = qScopeGuard([] {
        detail::betweenRemovalSteps = nullptr;
        removalTaker = nullptr;
    });
    detail::betweenRemovalSteps = [](int, const char *Name, int Step) {
        if (removalTaker && Step == 0) {
            EXPECT_TRUE(removalTaker->take(Name));
        }
    };
    const QString file = folder + u"/n"_s;
    const std::function<bool()> removals[] = {
        [&] { return deleteFile(file); },
        [&] { return removeOwnFileName(file); },
        [&] {
            WriteTarget target;
            struct stat st
            {
            };
            return target.resolve(QStringView(file), EndLink::Replace) && target.entry(st) &&
                   removeTargetEntry(target, st);
        },
    };
    int n = 0;
    for (const auto &remove : removals) {
        SCOPED_TRACE(n++);
        ASSERT_TRUE(makeFolderOthersMayChange(scratch.path(), folder));
        writeFile(file, "ours");
        removalTaker = &taker;
        errno = 0;
        EXPECT_FALSE(remove());
        EXPECT_EQ(errno, ESTALE);
        removalTaker = nullptr;
        EXPECT_EQ(readFile(file), "theirs");
        QStringList left =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        ASSERT_EQ(left.size(), 2) << left.join(u' ').toStdString();
        left.removeOne(u"n"_s);
        EXPECT_EQ(readFile(folder + u'/' + left.first()), "ours");
    }
}

// A name is walked part by part: a link in a folder's name or at the end is replaced by where it
// leads (a relative one read from its own folder, ".." after a link going up from where it led);
// the last part may be missing, a folder on the way may not, and links that never end fail.
TEST(FileOps, FollowedNameHasNoLinkLeft)
{
    ScratchDir scratch;
    const QString root = QFileInfo(scratch.path()).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(root + u"/deep/real"_s));
    writeFile(root + u"/deep/real/f"_s, "f");
    writeFile(root + u"/plain"_s, "plain");
    const struct
    {
        const char *link;
        QString target;
    } links[] = {
        {"/a", u"deep/real"_s}, {"/l2", root + u"/a/f"_s}, {"/l1", u"l2"_s}, {"/loop", u"loop"_s}};
    for (const auto &l : links)
        ASSERT_TRUE(QFile::link(l.target, root + QLatin1StringView(l.link)));
    struct Case
    {
        QString name;
        QString reached;
        int error;
    };
    const Case cases[] = {
        {root + u"/a/f"_s, root + u"/deep/real/f"_s, 0},
        {root + u"/l1"_s, root + u"/deep/real/f"_s, 0},
        {root + u"/a/../g"_s, root + u"/deep/g"_s, 0},
        {root + u"//a/./missing"_s, root + u"/deep/real/missing"_s, 0},
        {root + u"/deep/real/f"_s, root + u"/deep/real/f"_s, 0},
        {root + u"/nofolder/f"_s, {}, ENOENT},
        {root + u"/plain/f"_s, {}, ENOTDIR},
        {root + u"/loop"_s, {}, ELOOP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.name));
        QByteArray name = QFile::encodeName(c.name);
        errno = 0;
        const bool walked = followLinks(name);
        EXPECT_EQ(walked, c.error == 0);
        EXPECT_EQ(walked ? QFile::decodeName(name) : QString(), c.reached);
        if (!walked) {
            EXPECT_EQ(errno, c.error);
        }
    }
}

// A file the program reads as its own, where another user planted a file or a link in a sticky
// folder, at the name or on the way to it (a folder's link, or a link of the user's own that
// leads there): it is never read, and the plant is named. The folder owner's plants and those
// of a folder without the sticky bit are taken.
TEST(FileOps, OwnFileIsNeverReadThroughAnotherUsersPlant)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "plants files of other users, which needs root";
    constexpr uid_t kFolderOwner = 4321;
    constexpr uid_t kOtherUser = 1234;
    ScratchDir scratch;
    const QString root = QFileInfo(scratch.path()).canonicalFilePath();
    const QString sticky = root + u"/sticky"_s;
    const QString mine = root + u"/mine"_s;
    ASSERT_TRUE(QDir().mkpath(mine));
    writeFile(mine + u"/f"_s, "mine");
    enum class Make { File, LinkToMine, FolderLinkToMine, OwnLinkToFile };
    struct Case
    {
        const char *what;
        mode_t folderMode;
        Make make;
        uid_t owner;
        QString read;    // below root
        QString refused; // the plant named, below root; empty when read
        QByteArray bytes;
    };
    const Case cases[] = {
        {"other's file", 01777, Make::File, kOtherUser, u"/sticky/f"_s, u"/sticky/f"_s, {}},
        {"owner's file", 01777, Make::File, kFolderOwner, u"/sticky/f"_s, {}, "theirs"},
        {"own file", 01777, Make::File, 0, u"/sticky/f"_s, {}, "theirs"},
        {"other's link", 01777, Make::LinkToMine, kOtherUser, u"/sticky/f"_s, u"/sticky/f"_s, {}},
        {"other's folder link",
         01777,
         Make::FolderLinkToMine,
         kOtherUser,
         u"/sticky/d/f"_s,
         u"/sticky/d"_s,
         {}},
        {"owner's folder link",
         01777,
         Make::FolderLinkToMine,
         kFolderOwner,
         u"/sticky/d/f"_s,
         {},
         "mine"},
        {"other's folder link, no sticky bit",
         0777,
         Make::FolderLinkToMine,
         kOtherUser,
         u"/sticky/d/f"_s,
         {},
         "mine"},
        {"own link to other's file",
         01777,
         Make::OwnLinkToFile,
         kOtherUser,
         u"/mine/l"_s,
         u"/sticky/f"_s,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(sticky).removeRecursively();
        QFile::remove(mine + u"/l"_s);
        ASSERT_TRUE(QDir().mkpath(sticky));
        ASSERT_EQ(::chown(QFile::encodeName(sticky).constData(), kFolderOwner, kFolderOwner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), c.folderMode), 0);
        QString plant = sticky + u"/f"_s;
        if (c.make == Make::FolderLinkToMine)
            plant = sticky + u"/d"_s;
        if (c.make == Make::File || c.make == Make::OwnLinkToFile)
            writeFile(plant, "theirs");
        else
            ASSERT_TRUE(QFile::link(c.make == Make::LinkToMine ? mine + u"/f"_s : mine, plant));
        ASSERT_EQ(::lchown(QFile::encodeName(plant).constData(), c.owner, c.owner), 0);
        if (c.make == Make::OwnLinkToFile) {
            ASSERT_TRUE(QFile::link(plant, mine + u"/l"_s));
        }

        QByteArray name = QFile::encodeName(root + c.read);
        errno = 0;
        int fd = openOwnFileForReading(name);
        const int error = errno;
        QByteArray bytes;
        EXPECT_EQ(fd >= 0 && readWholeFile(fd, bytes), c.refused.isEmpty());
        closeFile(fd);
        EXPECT_EQ(othersEntryOnTheWay(root + c.read),
                  c.refused.isEmpty() ? QString() : root + c.refused);
        EXPECT_EQ(bytes, c.bytes);
        if (!c.refused.isEmpty()) {
            EXPECT_EQ(error, EACCES);
        }
    }
}

// The folders below a named one are reached one by one without following a link; the named one
// is taken as it is, a link followed.
TEST(FileOps, OwnFolderBelowANamedOneIsReachedWithoutLinks)
{
    ScratchDir scratch;
    const QString real = scratch.filePath(u"real"_s);
    ASSERT_TRUE(QDir().mkpath(real + u"/Data/Log"_s));
    writeFile(real + u"/Data/Log/old.sql"_s, "sql");
    ASSERT_TRUE(QFile::link(real, scratch.filePath(u"named"_s)));
    const QString elsewhere = scratch.filePath(u"elsewhere"_s);
    ASSERT_TRUE(QDir().mkpath(elsewhere + u"/Log"_s));
    const QString planted = scratch.filePath(u"planted"_s);
    ASSERT_TRUE(QDir().mkpath(planted));
    ASSERT_TRUE(QFile::link(elsewhere, planted + u"/Data"_s));
    const QString fileInWay = scratch.filePath(u"file"_s);
    ASSERT_TRUE(QDir().mkpath(fileInWay + u"/Data"_s));
    writeFile(fileInWay + u"/Data/Log"_s, "");

    const QString named = scratch.filePath(u"named"_s);
    int fd = openOwnFolderBelow(named, u"Data/Log/");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(readFile(folderPathOfHandle(fd) + u"old.sql"_s), "sql");
    closeFile(fd);
    struct Case
    {
        QString base;
        int error;
        QString refused;
    };
    const Case cases[] = {
        {planted, ELOOP, planted + u"/Data"_s},
        {fileInWay, ENOTDIR, fileInWay + u"/Data/Log"_s},
        {scratch.filePath(u"none"_s), ENOENT, scratch.filePath(u"none"_s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base.toStdString());
        QString refused;
        errno = 0;
        EXPECT_LT(openOwnFolderBelow(c.base + u'/', u"Data/Log/", &refused), 0);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(refused, c.refused);
    }
}

// A copy or move that refuses links takes only the regular file of that name: a link is never
// read through (a move moves it as the link, on every file system), and deleting a link removes
// the link, however read-only the file it names.
TEST(FileOps, RefusedSourceLinksAreNeverReadThrough)
{
    ScratchDir scratch;
    const QString target = scratch.filePath(u"notes.txt"_s);
    writeFile(target, "notes");
    const QString link = scratch.filePath(u"own.log"_s);
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(copyFile(link, scratch.filePath(u"copy.log"_s), true, SourceLinks::Refuse));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath(u"copy.log"_s)));
    if (const std::unique_ptr<QTemporaryDir> other = otherFileSystemTempDir(scratch.path())) {
        // Across file systems the link goes as the link too, never as a copy of what it names.
        const QString second = scratch.filePath(u"second.log"_s);
        ASSERT_TRUE(QFile::link(target, second));
        const QString moved = other->filePath(u"moved.log"_s);
        EXPECT_TRUE(moveFile(second, moved, true, SourceLinks::Refuse));
        EXPECT_TRUE(QFileInfo(moved).isSymLink());
        EXPECT_EQ(QFileInfo(moved).symLinkTarget(), target);
        EXPECT_FALSE(QFileInfo(second).isSymLink());
        EXPECT_EQ(readFile(target), "notes");
    }
    ASSERT_TRUE(moveFile(link, scratch.filePath(u"moved.log"_s), true, SourceLinks::Refuse));
    EXPECT_TRUE(QFileInfo(scratch.filePath(u"moved.log"_s)).isSymLink());
    writeFile(scratch.filePath(u"real.log"_s), "lines");
    EXPECT_TRUE(copyFile(scratch.filePath(u"real.log"_s), scratch.filePath(u"copy.log"_s), true,
                         SourceLinks::Refuse));
    EXPECT_EQ(readFile(scratch.filePath(u"copy.log"_s)), "lines");

    ASSERT_TRUE(setReadOnlyFile(target, true));
    EXPECT_TRUE(deleteFile(scratch.filePath(u"moved.log"_s)));
    EXPECT_FALSE(QFileInfo(scratch.filePath(u"moved.log"_s)).isSymLink());
    EXPECT_EQ(readFile(target), "notes");
}

TEST(FileOps, ReplacedContentKeepsModeAndLinkAndRefusesReadOnly)
{
    ScratchDir scratch;
    const QString name = scratch.filePath(u"f.txt"_s), link = scratch.filePath(u"l.txt"_s);
    writeFile(name, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(name, link));
    ASSERT_TRUE(replaceFileContents(link, {"ne", "w"}));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(name), "new");
    EXPECT_EQ(QFile::permissions(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                            QFile::WriteUser | QFile::ReadGroup);
    const QString fresh = scratch.filePath(u"n.txt"_s);
    ASSERT_TRUE(replaceFileContents(fresh, {"n"}));
    EXPECT_EQ(readFile(fresh), "n");
    // A link to a file that does not exist yet makes that file and stays a link.
    const QString dangling = scratch.filePath(u"d.txt"_s);
    ASSERT_TRUE(QFile::link(u"made.txt"_s, dangling));
    ASSERT_TRUE(replaceFileContents(dangling, {"m"}));
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
    EXPECT_EQ(readFile(scratch.filePath(u"made.txt"_s)), "m");
    ASSERT_TRUE(setReadOnlyFile(name, true));
    EXPECT_FALSE(replaceFileContents(name, {"x"}));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(readFile(name), "new");
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{u"d.txt"_s, u"f.txt"_s, u"l.txt"_s, u"made.txt"_s, u"n.txt"_s}));
}

// Under a file-size limit (in a child, SIGXFSZ ignored) writes past it fail with EFBIG: an
// append is cut back to where it began, a replaced file keeps its old content and a new one is
// not left behind, also where a link names it, and so on the rename road.
TEST(FileOps, WritesThatFailHalfWayLeaveTheOldContent)
{
    ScratchDir scratch;
    const QString log = scratch.filePath(u"a.log"_s), kept = scratch.filePath(u"k.txt"_s);
    const QString fresh = scratch.filePath(u"n.txt"_s), link = scratch.filePath(u"l.txt"_s);
    writeFile(log, "12345678");
    writeFile(kept, "old");
    ASSERT_TRUE(QFile::link(u"gone.txt"_s, link));
    const int failed = runInChild(
        [&] {
            int fd = createFile(log, true);
            const bool appended = appendAll(fd, "abcdef", 6);
            const int appendErr = errno;
            closeFile(fd);
            return (appended || appendErr != EFBIG ? 1 : 0) |
                   (replaceFileContents(kept, {"0123456789", "abc"}) ? 2 : 0) |
                   (replaceFileContents(fresh, {"0123456789abc"}) ? 4 : 0) |
                   (replaceFileContents(link, {"0123456789abc"}) ? 8 : 0) |
                   (replaceFileByRename(kept, {"0123456789abc"}) ? 16 : 0) |
                   (replaceFileByRename(fresh, {"0123456789abc"}) ? 32 : 0);
        },
        {.fileSizeLimit = 10});
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(readFile(log), "12345678");
    EXPECT_EQ(readFile(kept), "old");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{u"a.log"_s, u"k.txt"_s, u"l.txt"_s}));
}

// An append under a file-size limit (in a child, SIGXFSZ ignored) that fails half-way takes back
// only its own bytes: alone, the file is as it was; where another writer appended a line after
// them before the take-back, that line stays, and so do they. The append answers EFBIG either way.
TEST(FileOps, AFailedAppendTakesBackOnlyItsOwnBytes)
{
    struct Case
    {
        const char *name;
        bool otherWriter;
        QByteArray left;
    };
    const Case cases[] = {
        {"alone", false, "12345678"},
        {"another writer meanwhile", true, "12345678abtheirs\n"},
    };
    // The child says that its write failed on one pipe and waits on the other for the other writer.
    static int failed[2], appended[2];
    const auto unhook = qScopeGuard([] { detail::beforeAppendTakeBack = nullptr; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const QString log = scratch.filePath(u"a.log"_s);
        writeFile(log, "12345678");
        ASSERT_EQ(::pipe2(failed, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(appended, O_CLOEXEC), 0);
        // The other writer's turn comes when the child's write has failed.
        const auto otherWritersTurn = [](int) {
            char x = 1;
            if (::write(failed[1], &x, 1) == 1)
                (void)::read(appended[0], &x, 1);
        };
        detail::beforeAppendTakeBack = c.otherWriter ? +otherWritersTurn : nullptr;
        const pid_t child = startInChild(
            [&] {
                int fd = createFile(log, true);
                const bool done = appendAll(fd, "abcdef", 6);
                const int error = errno;
                closeFile(fd);
                return done || error != EFBIG ? 1 : 0;
            },
            {.fileSizeLimit = 10});
        detail::beforeAppendTakeBack = nullptr;
        ::close(failed[1]);
        ::close(appended[0]);
        char x = 0;
        // The child says that its write failed (none where it ended without a word).
        if (::read(failed[0], &x, 1) == 1) {
            int fd = openNamedForWriting(log, WriteOpen::Append);
            EXPECT_TRUE(fd >= 0 && appendAll(fd, "theirs\n", 7));
            closeFile(fd);
            EXPECT_EQ(::write(appended[1], &x, 1), 1);
        }
        ::close(failed[0]);
        ::close(appended[1]);
        EXPECT_EQ(waitForChild(child), 0);
        EXPECT_EQ(readFile(log), c.left);
    }
}

// A writable file in a folder that takes no new files (0555, written by an unprivileged user) is
// rewritten in place; a write that fails there (a file-size limit of 10 bytes) puts the old bytes
// back and the old length, and a file the user may write but not read is not touched.
TEST(FileOps, FolderWithoutRoomForNewFilesKeepsTheOldContentOfAFailedRewrite)
{
    ScratchDir scratch;
    ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 0755), 0);
    const QString folder = scratch.filePath(u"ro"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case
    {
        QByteArray old;
        QByteArray next;
        mode_t mode;
        bool written;
    };
    const Case cases[] = {
        {"old", "new", 0666, true},
        {"old and longer", "short", 0666, true},
        {"old", "0123456789abc", 0666, false},
        // Longer than the limit already: only what was overwritten goes back.
        {"0123456789ABCDEF", "0123456789abc", 0666, false},
        {"0123456789ABCDEF", "short", 0666, true},
        {"old", "new", 0222, false},
    };
    const qsizetype count = qsizetype(std::size(cases));
    const auto name = [&](qsizetype i) { return folder + u"/f"_s + QString::number(i); };
    for (qsizetype i = 0; i < count; ++i) {
        writeFile(name(i), cases[i].old);
        ASSERT_EQ(::chmod(QFile::encodeName(name(i)).constData(), cases[i].mode), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QList<ino_t> inodes;
    for (qsizetype i = 0; i < count; ++i)
        inodes.append(inodeOf(name(i)));

    const int failed = runInChild(
        [&] {
            int mismatches = 0;
            for (qsizetype i = 0; i < count; ++i) {
                if (replaceFileContents(name(i), {cases[i].next}) != cases[i].written)
                    mismatches |= 1 << i;
            }
            return (replaceFileContents(folder + u"/new"_s, {"n"}) ? 0x80 : 0) | mismatches;
        },
        {.unprivileged = true, .fileSizeLimit = 10});
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(failed, 0);
    for (qsizetype i = 0; i < count; ++i) {
        SCOPED_TRACE((cases[i].old + " -> " + cases[i].next).toStdString());
        ::chmod(QFile::encodeName(name(i)).constData(), 0644);
        EXPECT_EQ(readFile(name(i)), cases[i].written ? cases[i].next : cases[i].old);
        EXPECT_EQ(inodeOf(name(i)), inodes[i]);
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), before);
}

// Replacing by a rename: a link of the name is replaced, never followed, and the new file has a
// new file's mode under the umask, whatever the old one had. The name itself is never created
// or written (inotify): it only appears whole, by the rename, and nothing else stays behind.
TEST(FileOps, RenamedReplacementReplacesALinkAndTakesANewFilesMode)
{
    ScratchDir scratch;
    const QString victim = scratch.filePath(u"notes.txt"_s);
    const QString name = scratch.filePath(u"Tessmar.end"_s);
    writeFile(victim, "notes");
    ASSERT_TRUE(QFile::link(victim, name));
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(scratch.path()).constData(),
                                  IN_CREATE | IN_MODIFY | IN_MOVED_TO),
              0);
    struct Case
    {
        mode_t umask;
        mode_t oldMode; // 0: the link stands there
        mode_t mode;
    };
    const Case cases[] = {{027, 0, 0640}, {002, 0600, 0664}, {022, 0444, 0644}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.umask);
        if (c.oldMode != 0) {
            ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), c.oldMode), 0);
        }
        const int failed = runInChild(
            [&] {
                ::umask(c.umask);
                return replaceFileByRename(name, {"10", "4"}) ? 0 : 1;
            },
            {});
        EXPECT_EQ(failed, 0);
        EXPECT_FALSE(QFileInfo(name).isSymLink());
        EXPECT_EQ(readFile(name), "104");
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
    EXPECT_EQ(readFile(victim), "notes");
    QStringList events;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char *p = buffer; p < buffer + n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(p);
            const QString file = QFile::decodeName(event->len > 0 ? event->name : "");
            if (file == u"Tessmar.end"_s)
                events << ((event->mask & IN_MOVED_TO) ? u"moved"_s : u"written"_s);
            else if (!file.startsWith(u".tessmar-"_s))
                events << file;
            p += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_EQ(events, (QStringList{u"moved"_s, u"moved"_s, u"moved"_s}));
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{u"notes.txt"_s, u"Tessmar.end"_s}));
}

// Where the folder takes no new file (0555, an unprivileged user), only a writable regular file
// with one name is rewritten in place; a link there, and a file with a second name, are left
// alone, and so is what they name.
TEST(FileOps, RenamedReplacementInAClosedFolderWritesOnlyASingleRegularFile)
{
    ScratchDir scratch;
    ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 0755), 0);
    const QString folder = scratch.filePath(u"ro"_s);
    const QString victim = scratch.filePath(u"notes.txt"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(victim, "notes");
    writeFile(folder + u"/plain"_s, "0");
    ASSERT_TRUE(QFile::link(victim, folder + u"/link"_s));
    ASSERT_EQ(::link(QFile::encodeName(victim).constData(),
                     QFile::encodeName(folder + u"/second"_s).constData()),
              0);
    for (const QString &file : {victim, folder + u"/plain"_s})
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const int failed = runInChild(
        [&] {
            return (replaceFileByRename(folder + u"/plain"_s, {"104"}) ? 0 : 1) |
                   (replaceFileByRename(folder + u"/link"_s, {"104"}) ? 2 : 0) |
                   (replaceFileByRename(folder + u"/second"_s, {"104"}) ? 4 : 0) |
                   (replaceFileByRename(folder + u"/missing"_s, {"104"}) ? 8 : 0);
        },
        {.unprivileged = true});
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(readFile(folder + u"/plain"_s), "104");
    EXPECT_EQ(readFile(victim), "notes");
    EXPECT_TRUE(QFileInfo(folder + u"/link"_s).isSymLink());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{u"link"_s, u"plain"_s, u"second"_s}));
}

namespace {

// Whether an open answered EACCES (a descriptor it gave is closed).
bool refusedNow(int Fd)
{
    const bool is = Fd < 0 && errno == EACCES;
    if (Fd >= 0)
        ::close(Fd);
    return is;
}

// The swapper of the test below: when the temporary file of a replacement appears in one of the
// Folders, it moves that folder to Away + its number and puts its link to Plant at its name.
int swapFolderAtTempFile(const QList<QByteArray> &Folders, const QByteArray &Away,
                         const QByteArray &Plant, std::atomic<int> &Ready, std::atomic<int> &Stop)
{
    const auto swap = [&](int Folder, const QByteArray &Name) {
        if (!Name.startsWith(".tessmar-"))
            return true;
        const QByteArray &folder = Folders[Folder];
        const QByteArray away = Away + QByteArray::number(Folder);
        if (::rename(folder.constData(), away.constData()) == 0)
            (void)::symlink(Plant.constData(), folder.constData());
        return false;
    };
    return watchNewEntries(Folders, swap, Ready, Stop);
}

} // namespace

// A user who may rename entries of a folder on the way (one that others write, not sticky)
// swaps the end file's folder for a link to a folder of his in a sticky folder, which the walk
// refuses, while the replacement is under way: the replacement makes, renames and rewrites only
// through the folder the walk checked, so every end file lands there (moved away with it) and
// nothing of it reaches the other user's folder or file.
TEST(FileOps, RenamedReplacementStaysInTheFolderCheckedWhenItsNameIsSwapped)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "swaps as another user, which needs root";
    constexpr uid_t victim = kUnprivilegedUser + 1;
    constexpr uid_t swapper = 1234;
    constexpr int kFolders = 40;
    ScratchDir scratch;
    ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 0755), 0);
    const QString open = scratch.filePath(u"open"_s);
    const QString shared = scratch.filePath(u"shared"_s);
    const QString theirs = shared + u"/theirs"_s;
    ASSERT_TRUE(QDir().mkpath(open) && QDir().mkpath(theirs));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    // The other user's folder holds a file the victim may write, as a plant would.
    writeFile(theirs + u"/Tessmar.end"_s, "theirs");
    for (const QString &entry : {theirs, theirs + u"/Tessmar.end"_s}) {
        ASSERT_EQ(::chown(QFile::encodeName(entry).constData(), swapper, swapper), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(entry).constData(), 0777), 0);
    }
    QList<QByteArray> folders;
    for (int n = 0; n < kFolders; ++n) {
        const QString folder = open + u"/res%1"_s.arg(n);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), victim, victim), 0);
        folders.append(QFile::encodeName(folder));
    }

    struct Flags
    {
        std::atomic<int> ready;
        std::atomic<int> stop;
    };
    void *memory =
        ::mmap(nullptr, sizeof(Flags), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    Flags *flags = new (memory) Flags{};
    // One processor, where the swapper, woken, goes first.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
    const auto onThatProcessor = [&] { (void)::sched_setaffinity(0, sizeof one, &one); };
    const pid_t swapping = startInChild(
        [&] {
            onThatProcessor();
            return swapFolderAtTempFile(folders, QFile::encodeName(open + u"/away"_s),
                                        QFile::encodeName(theirs), flags->ready, flags->stop);
        },
        {.unprivileged = true, .uid = swapper});
    for (int spin = 0; spin < 5000 && !flags->ready; ++spin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int written = runInChild(
        [&] {
            onThatProcessor();
            const sched_param idle{};
            (void)::sched_setscheduler(0, SCHED_IDLE, &idle);
            int ok = 0;
            for (const QByteArray &folder : folders)
                ok += replaceFileByRename(QFile::decodeName(folder) + u"/Tessmar.end"_s, {"-1"});
            return ok;
        },
        {.unprivileged = true, .uid = victim});
    flags->stop = 1;
    EXPECT_EQ(waitForChild(swapping), 0);
    ::munmap(memory, sizeof(Flags));
    EXPECT_EQ(readFile(theirs + u"/Tessmar.end"_s), "theirs");
    EXPECT_EQ(QDir(theirs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"Tessmar.end"_s});
    // Each end file written is in its own folder, wherever the swap moved it.
    int landed = 0;
    for (int n = 0; n < kFolders; ++n) {
        const QString away = open + u"/away%1/Tessmar.end"_s.arg(n);
        const QString stayed = open + u"/res%1/Tessmar.end"_s.arg(n);
        landed += readFile(away) == "-1";
        landed += !QFileInfo(open + u"/res%1"_s.arg(n)).isSymLink() && readFile(stayed) == "-1";
    }
    EXPECT_EQ(landed, written);
    EXPECT_GT(written, 0);
}

TEST(FileOps, ListingLeavesOutHiddenAndFoldersUnlessAsked)
{
    ScratchDir scratch;
    writeFile(scratch.filePath(u"b.txt"_s), "");
    writeFile(scratch.filePath(u".hidden.txt"_s), "");
    writeFile(scratch.filePath(u"a.TXT"_s), "");
    QDir(scratch.path()).mkdir(u"sub.txt"_s);
    const auto names = [&](int attr) {
        QStringList list;
        for (const FolderEntry &e : listFolder(scratch.path(), u"*.txt", attr))
            list.append(e.name);
        return list;
    };
    EXPECT_EQ(names(0), (QStringList{u"a.TXT"_s, u"b.txt"_s}));
    EXPECT_EQ(names(faAnyFile),
              (QStringList{u".hidden.txt"_s, u"a.TXT"_s, u"b.txt"_s, u"sub.txt"_s}));
    EXPECT_EQ(names(faDirectory), (QStringList{u"a.TXT"_s, u"b.txt"_s, u"sub.txt"_s}));
}

// A name is taken as the folder holds it: "..\\x.txt" is not the "x.txt" beside the folder, and
// a name that is not UTF-8 is not lost. Neither can be carried as a file name, so both go to the
// left-out names, with the attributes of the entry itself.
TEST(FileOps, ListingTakesNamesAsTheFolderHoldsThem)
{
    ScratchDir scratch;
    const QByteArray root = QFile::encodeName(scratch.path()) + '/';
    makeFolderBytes(root + "x.txt");
    makeFolderBytes(root + "tree");
    makeFileBytes(root + "tree/..\\x.txt", "odd");
    makeFileBytes(root + "tree/\xff.txt", "odd");
    makeFileBytes(root + "tree/ok.txt", "ok");
    const QString tree = scratch.filePath(u"tree"_s);

    QList<LeftOutName> leftOut;
    const QList<FolderEntry> entries = listFolder(tree, u"*.txt", faAnyFile, &leftOut);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].name, u"ok.txt"_s);
    ASSERT_EQ(leftOut.size(), 2);
    EXPECT_EQ(leftOut[0].bytes, QByteArray("..\\x.txt"));
    EXPECT_EQ(leftOut[0].attributes, faHidden); // a file, not the folder "x.txt"
    EXPECT_EQ(leftOut[0].shown(), u"..\\x.txt"_s);
    EXPECT_EQ(leftOut[1].bytes, QByteArray("\xff.txt"));
    EXPECT_EQ(leftOut[1].shown(), u"\\xFF.txt"_s);
    EXPECT_EQ(listFolder(tree, u"*.txt", faAnyFile).size(), 1);
    EXPECT_TRUE(listFolder(tree, u"*.csv", faAnyFile, &leftOut).isEmpty());
    EXPECT_TRUE(leftOut.isEmpty());

    struct Case
    {
        QByteArray bytes;
        bool carried;
        QString shown;
    };
    const Case cases[] = {
        {"a.txt", true, u"a.txt"_s},
        {"\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd k\xc5\xaf\xc5\x88", true, u"žluťoučký kůň"_s},
        {"a\\b", false, u"a\\b"_s},
        {"\xc5\xbe\xff\xc5", false, u"ž\\xFF\\xC5"_s},
        {"\xed\xa0\x80", false, u"\\xED\\xA0\\x80"_s}, // a UTF-16 surrogate
        // A byte-order mark is text like any other, at the start of a name too.
        {"\xef\xbb\xbfx.txt", true, u"\uFEFFx.txt"_s},
        {"\xef\xbb\xbf", true, u"\uFEFF"_s},
        {"\xef\xbb\xbf\xef\xbb\xbf\\", false, u"\uFEFF\uFEFF\\"_s},
    };
    for (const Case &c : cases) {
        QString name;
        EXPECT_EQ(carriedFileName(c.bytes, name), c.carried) << c.bytes.toHex().constData();
        EXPECT_EQ(LeftOutName{c.bytes}.shown(), c.shown) << c.bytes.toHex().constData();
        if (c.carried) {
            EXPECT_EQ(name, c.shown);
        }
    }
    removeTreeBytes(QFile::encodeName(scratch.path()));
}

TEST(FileOps, TempFilesAreNewAndCarryThePrefix)
{
    ScratchDir scratch;
    const QString a = createTempFile(scratch.path(), u"prefix");
    const QString b = createTempFile(scratch.path() + u'/', u"prefix");
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(ExtractFileName(a).startsWith(u"pre"_s));
    EXPECT_TRUE(a.endsWith(u".tmp"_s));
    EXPECT_EQ(QFileInfo(a).size(), 0);
    EXPECT_TRUE(createTempFile(scratch.filePath(u"missing"_s), u"x").isEmpty());
}

TEST(FileOps, DiskFreeAndMountPoint)
{
    ScratchDir scratch;
    int64_t available = -1, total = -1;
    ASSERT_TRUE(diskFree(scratch.path(), available, total));
    EXPECT_GT(total, 0);
    EXPECT_LE(available, total);
    const QString mount = mountPointOfPath(scratch.filePath(u"not/yet/there"_s));
    EXPECT_TRUE(mount.endsWith(u'/'));
    EXPECT_TRUE((scratch.path() + u'/').startsWith(mount));
    EXPECT_EQ(mountPointOfPath(u"/"), u"/"_s);
}

// Every kind of entry another user puts in a sticky folder at a name the program takes as its
// own (a file, a link, a pipe, a folder) is refused alike, at the name and on the way: the
// openers of own files and folders answer EACCES, and the words name its kind. The same entries
// of the folder's owner are taken as before (a pipe or link then refused for being one). Run as
// an unprivileged user.
TEST(FileOps, EveryKindOfAnotherUsersEntryInAStickyFolderIsAPlant)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "plants entries of other users, which needs root";
    constexpr uid_t kFolderOwner = 4321;
    constexpr uid_t kOtherUser = 1234;
    ScratchDir scratch;
    ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 0755), 0);
    const QString mine = scratch.filePath(u"mine"_s);
    ASSERT_TRUE(QDir().mkpath(mine + u"/Log"_s));
    writeFile(mine + u"/own.txt"_s, "mine");
    for (const QString &name : {mine, mine + u"/Log"_s, mine + u"/own.txt"_s})
        ASSERT_EQ(
            ::chown(QFile::encodeName(name).constData(), kUnprivilegedUser, kUnprivilegedUser), 0);
    const QString folder = scratch.filePath(u"shared"_s);
    const char *kinds[] = {"file", "link", "pipe", "folder"};
    for (const uid_t owner : {kOtherUser, kFolderOwner}) {
        for (const char *kind : kinds) {
            SCOPED_TRACE(std::string(kind) + " of " + std::to_string(owner));
            QDir(folder).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(folder));
            const QByteArray shared = QFile::encodeName(folder);
            ASSERT_EQ(::chown(shared.constData(), kFolderOwner, kFolderOwner), 0);
            ASSERT_EQ(::chmod(shared.constData(), 01777), 0);
            const QString name = folder + u"/own"_s;
            const QByteArray bytes = QFile::encodeName(name);
            if (qstrcmp(kind, "file") == 0)
                writeFile(name, "theirs");
            else if (qstrcmp(kind, "link") == 0)
                ASSERT_TRUE(QFile::link(mine, name));
            else if (qstrcmp(kind, "pipe") == 0)
                ASSERT_EQ(::mkfifo(bytes.constData(), 0666), 0);
            else
                ASSERT_TRUE(QDir().mkpath(name + u"/Log"_s));
            if (qstrcmp(kind, "folder") == 0) {
                for (const QString &sub : {name, name + u"/Log"_s}) {
                    ASSERT_EQ(::chown(QFile::encodeName(sub).constData(), owner, owner), 0);
                    ASSERT_EQ(::chmod(QFile::encodeName(sub).constData(), 0777), 0);
                }
            } else {
                ASSERT_EQ(::lchown(bytes.constData(), owner, owner), 0);
                if (qstrcmp(kind, "link") != 0) {
                    ASSERT_EQ(::chmod(bytes.constData(), 0666), 0);
                }
            }
            const QString words = u"another user's "_s + QLatin1StringView(kind) +
                                  u" in a sticky folder, never used"_s;
            // Bits: 0 the own file write, 1 its read, 2 a file below it, 3 the own folder,
            // 4 the folder below, 5 the words, 6 the write through the folder's descriptor,
            // each refused with EACCES.
            const int refused = runInChild(
                [&] {
                    int result = 0;
                    if (refusedNow(openOwnFile(name, OwnFileWrite::Append)))
                        result |= 1;
                    QByteArray read = bytes;
                    if (refusedNow(openOwnFileForReading(read)))
                        result |= 2;
                    QByteArray below = bytes + "/Log/run.log";
                    if (refusedNow(openOwnFileForReading(below)))
                        result |= 4;
                    if (refusedNow(openOwnFolder(name)))
                        result |= 8;
                    if (refusedNow(openOwnFolderBelow(folder, u"own/Log/")))
                        result |= 16;
                    if (ownFileRefusalText(name) == words && notOwnFolderText(name) == words)
                        result |= 32;
                    struct stat reached;
                    int dirFd =
                        openOwnFolderBelow(folder, u"", nullptr, OwnFolderMissing::Fail, &reached);
                    if (dirFd >= 0 &&
                        refusedNow(openOwnFileAt(dirFd, reached, "own", OwnFileWrite::Append)))
                        result |= 64;
                    closeFile(dirFd);
                    return result;
                },
                {.unprivileged = true});
            EXPECT_EQ(refused, owner == kOtherUser ? 127 : 0);
            EXPECT_EQ(readFile(mine + u"/own.txt"_s), "mine");
            EXPECT_TRUE(QDir(mine + u"/Log"_s).isEmpty());
        }
    }
}

// The program never gives a file of its own a second name, while anyone who may write a folder
// may link there a file that he may write: a file with more than one name in a folder others
// write (its group or everyone by its mode, sticky or not, or another user than root owns it)
// is a plant whoever owns it, neither written nor read as an own file and named in the words
// for it. The same link in the user's own or root's folder, or a file of one name, is taken.
TEST(FileOps, AFileWithASecondNameInAFolderOthersWriteIsAPlant)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "makes folders of other users, which needs root";
    constexpr uid_t kOtherUser = 1234;
    ScratchDir scratch;
    ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 0755), 0);
    const QString mine = scratch.filePath(u"notes.txt"_s);
    const QByteArray mineName = QFile::encodeName(mine);
    struct Case
    {
        const char *what;
        uid_t folderOwner;
        mode_t folderMode;
        bool secondName;
        bool refused;
    };
    const Case cases[] = {
        {"everyone's sticky folder", 0, 01777, true, true},
        {"own folder the group writes", kUnprivilegedUser, 0775, true, true},
        {"own folder everyone writes", kUnprivilegedUser, 0757, true, true},
        {"another user's folder", kOtherUser, 0755, true, true},
        {"own folder", kUnprivilegedUser, 0755, true, false},
        {"root's folder", 0, 0755, true, false},
        {"one name in a folder the group writes", kUnprivilegedUser, 0775, false, false},
    };
    const QString words = u"a file with more than one name in a folder others write, never used"_s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = scratch.filePath(u"folder"_s);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);
        const QString name = folder + u"/run.log"_s;
        const QByteArray bytes = QFile::encodeName(name);
        writeFile(c.secondName ? mine : name, "mine");
        const QByteArray file = c.secondName ? mineName : bytes;
        ASSERT_EQ(::chown(file.constData(), kUnprivilegedUser, kUnprivilegedUser), 0);
        ASSERT_EQ(::chmod(file.constData(), 0666), 0);
        if (c.secondName) {
            ASSERT_EQ(::link(mineName.constData(), bytes.constData()), 0);
        }
        // Bits: 0 the write, 1 the read, each refused with EACCES; 2 the plant named with its
        // words.
        const int refused = runInChild(
            [&] {
                int result = 0;
                if (refusedNow(openOwnFile(name, OwnFileWrite::Append)))
                    result |= 1;
                QByteArray read = bytes;
                if (refusedNow(openOwnFileForReading(read)) && read == bytes)
                    result |= 2;
                if (othersEntryOnTheWay(name) == name && ownFileRefusalText(name) == words &&
                    othersEntryInStickyFolderText(name) == words)
                    result |= 4;
                return result;
            },
            {.unprivileged = true});
        EXPECT_EQ(refused, c.refused ? 7 : 0);
        QFile::remove(mine);
    }
}

// A file may grow while its file system has a free block and the file-size limit lies past its
// end; at the limit it may not (EFBIG), before anything is written.
TEST(FileOps, FileMayGrowOnlyBelowTheFileSizeLimit)
{
    ScratchDir scratch;
    const QString name = scratch.filePath(u"result.csv"_s);
    writeFile(name, "1234");
    for (const int64_t limit : {int64_t(4), int64_t(5)}) {
        SCOPED_TRACE(limit);
        const int outcome = runInChild(
            [&] {
                int fd = openOwnFile(name, OwnFileWrite::Append);
                errno = 0;
                const bool may = fd >= 0 && fileMayGrow(fd);
                const int reason = errno;
                closeFile(fd);
                return may ? 1 : reason == EFBIG ? 2 : 3;
            },
            {.fileSizeLimit = limit});
        EXPECT_EQ(outcome, limit > 4 ? 1 : 2);
    }
    EXPECT_EQ(readFile(name), "1234");
}
