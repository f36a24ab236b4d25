// A file replaced or written by a name: the name is walked once and everything after goes
// through the folder's descriptor; what another user puts at a name on the way is never
// written, and no replacement answers success for a name that does not hold what it wrote.
#include "platform/filereplace.h"

#include "platform/owntempfile.h"
#include "platform/owntempfile_p.h"
#include "platform/tempfiletable.h"

#include "support/scratchdir.h"
#include "support/tempfileswap.h"
#include "support/testfiles.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray enc(const QString &Name)
{
    return QFile::encodeName(Name);
}

// A sticky folder of Owner's that everyone writes.
QString stickyFolder(const ScratchDir &Scratch, uid_t Owner)
{
    const QString folder = Scratch.filePath(u"shared"_s);
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(::chown(enc(folder).constData(), Owner, Owner), 0);
    EXPECT_EQ(::chmod(enc(folder).constData(), 01777), 0);
    return folder;
}

mode_t modeOf(const QString &Name)
{
    struct stat st
    {
    };
    return ::stat(enc(Name).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The one entry of Folder whose name begins with the program's temporary prefix.
QString tempEntryIn(const QString &Folder)
{
    const QStringList names =
        QDir(Folder).entryList({u".tessmar-*"_s}, QDir::AllEntries | QDir::Hidden | QDir::System);
    return names.size() == 1 ? Folder + u'/' + names.first() : QString();
}

} // namespace

// Another user's link in a sticky folder is never followed by a writer of a name the user gives,
// however it writes; the refusal names the link. The user's own link there is followed.
TEST(FileReplace, AnotherUsersLinkInAStickyFolderIsNeverWrittenThrough)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "plants another user's link, which needs root";
    ScratchDir scratch;
    const QString shared = stickyFolder(scratch, kUnprivilegedUser);
    const QString secret = scratch.filePath(u"secret.ini"_s);
    writeFile(secret, "private");
    const QString link = shared + u"/t.txt"_s;
    ASSERT_EQ(::symlink(enc(secret).constData(), enc(link).constData()), 0);
    ASSERT_EQ(::lchown(enc(link).constData(), 1234, 1234), 0);
    const QString own = shared + u"/own.txt"_s;
    ASSERT_EQ(::symlink(enc(secret).constData(), enc(own).constData()), 0);

    const QString source = scratch.filePath(u"source.txt"_s);
    writeFile(source, "copied");
    const auto opened = [](int Fd) { return Fd >= 0 && ::close(Fd) == 0; };
    struct Case
    {
        const char *name;
        std::function<bool(const QString &, QString &)> write;
    } const cases[] = {
        {"append",
         [&](const QString &Name, QString &Refused) {
             return opened(openNamedForWriting(Name, WriteOpen::Append, &Refused));
         }},
        {"truncate",
         [&](const QString &Name, QString &Refused) {
             return opened(openNamedForWriting(Name, WriteOpen::Truncate, &Refused));
         }},
        {"in place",
         [&](const QString &Name, QString &Refused) {
             return opened(openNamedForWriting(Name, WriteOpen::Existing, &Refused));
         }},
        {"whole content",
         [](const QString &Name, QString &Refused) {
             return replaceFileContents(Name, {"new"}, &Refused);
         }},
        {"replacement",
         [](const QString &Name, QString &Refused) {
             FileReplacement r(Name);
             Refused = QFile::decodeName(r.target().refused());
             return r.isValid() && r.commit();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        QString refused;
        EXPECT_FALSE(c.write(link, refused));
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(refused, link);
        EXPECT_EQ(readFile(secret), "private");
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
    // A refusal for another reason names no entry.
    const QString readOnly = shared + u"/ro.txt"_s;
    writeFile(readOnly, "kept");
    ASSERT_EQ(::chmod(enc(readOnly).constData(), 0444), 0);
    QString refused;
    EXPECT_LT(openNamedForWriting(readOnly, WriteOpen::Append, &refused), 0);
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(refused.isEmpty()) << qPrintable(refused);
    // Root owns neither the folder nor the link: as its owner's would, the link is followed.
    ASSERT_EQ(::lchown(enc(own).constData(), kUnprivilegedUser, kUnprivilegedUser), 0);
    EXPECT_TRUE(replaceFileContents(own, {"mine"}));
    EXPECT_EQ(readFile(secret), "mine");
    // A copy replaces the name, never what a link there leads to; the folder decides whether it
    // may (root may replace any entry).
    QString copyRefused;
    EXPECT_TRUE(copyFile(source, link, false, SourceLinks::Follow, &copyRefused));
    EXPECT_EQ(readFile(secret), "mine");
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(link), "copied");
}

// Someone who may change the folder renames the new file away and puts a link to another file at
// its name before it is put in place: the replacement fails, nothing is written through the link,
// and the target keeps its old file.
TEST(FileReplace, ANewFileMovedAwayBeforeItsRenameFailsTheReplacement)
{
    ScratchDir scratch;
    const QString target = scratch.filePath(u"target.txt"_s);
    const QString victim = scratch.filePath(u"victim.txt"_s);
    writeFile(target, "old");
    writeFile(victim, "private");
    enum class Plant { Link, HardLink, Fifo, Folder, Nothing };
    for (Plant plant : {Plant::Link, Plant::HardLink, Plant::Fifo, Plant::Folder, Plant::Nothing}) {
        SCOPED_TRACE(int(plant));
        FileReplacement r(target);
        ASSERT_TRUE(r.isValid());
        ASSERT_TRUE(writeAll(r.handle(), "new", 3));
        const QString temp = tempEntryIn(scratch.path());
        ASSERT_FALSE(temp.isEmpty());
        const QString away = scratch.filePath(u"away"_s);
        ASSERT_EQ(::rename(enc(temp).constData(), enc(away).constData()), 0);
        const QByteArray at = enc(temp);
        switch (plant) {
        case Plant::Link:
            ASSERT_EQ(::symlink(enc(victim).constData(), at.constData()), 0);
            break;
        case Plant::HardLink:
            ASSERT_EQ(::link(enc(victim).constData(), at.constData()), 0);
            break;
        case Plant::Fifo:
            ASSERT_EQ(::mkfifo(at.constData(), 0666), 0);
            break;
        case Plant::Folder:
            ASSERT_EQ(::mkdir(at.constData(), 0777), 0);
            break;
        case Plant::Nothing:
            break;
        }
        errno = 0;
        EXPECT_FALSE(r.commit());
        EXPECT_EQ(errno, EAGAIN);
        EXPECT_EQ(readFile(target), "old");
        EXPECT_EQ(readFile(victim), "private");
        EXPECT_FALSE(QFileInfo(target).isSymLink());
        // What was planted stays: it is not the replacement's to remove.
        EXPECT_EQ(QFileInfo::exists(temp) || QFileInfo(temp).isSymLink(), plant != Plant::Nothing);
        r.cancel();
        ::unlink(at.constData());
        ::rmdir(at.constData());
        ::unlink(enc(away).constData());
    }
}

// Another user who may change the folder (not sticky) takes the new file's name in the moment
// between the replacement's last look at it and the rename, putting a file of his there: the
// target ends holding its old file (or nothing, as before) or the new one, never his, and his
// file stays at the name he put it, also once the replacement is dropped.
TEST(FileReplace, ASwapJustBeforeTheRenameNeverPutsAnothersFileInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "swaps as another user, which needs root";
    ScratchDir scratch;
    const QString folder = scratch.filePath(u"open"_s);
    const QString target = folder + u"/target.txt"_s;
    NameTaker taker(folder, 1234);
    static NameTaker *swapper = nullptr;
    static QByteArray taken;
    const auto unhook = qScopeGuard([] {
        detail::beforeOwnEntryPut = nullptr;
        swapper = nullptr;
    });
    detail::beforeOwnEntryPut = [](int, const char *Temp) {
        if (swapper && taken.isEmpty() && swapper->take(Temp))
            taken = Temp;
    };
    // How the new file is put in place: commit(), commit() with failIfExists, commitOver() the
    // file that was there.
    enum class Put { Commit, Exclusive, Over };
    struct Case
    {
        bool exists;
        bool swap;
        Put put;
    } const cases[] = {
        {true, false, Put::Commit}, {true, true, Put::Commit},      {false, false, Put::Commit},
        {false, true, Put::Commit}, {false, false, Put::Exclusive}, {false, true, Put::Exclusive},
        {true, false, Put::Over},   {true, true, Put::Over},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "exists " << c.exists << ", swap " << c.swap << ", put " << int(c.put));
        ASSERT_TRUE(makeFolderOthersMayChange(scratch.path(), folder));
        struct stat old
        {
        };
        if (c.exists) {
            writeFile(target, "old");
            ASSERT_EQ(::lstat(enc(target).constData(), &old), 0);
        }
        taken.clear();
        swapper = c.swap ? &taker : nullptr;
        {
            ReplaceOptions options;
            options.failIfExists = c.put == Put::Exclusive;
            FileReplacement r(target, options);
            ASSERT_TRUE(r.isValid());
            ASSERT_TRUE(writeAll(r.handle(), "new", 3));
            errno = 0;
            EXPECT_EQ(c.put == Put::Over ? r.commitOver(c.exists ? &old : nullptr) : r.commit(),
                      !c.swap);
            EXPECT_TRUE(!c.swap || errno == EAGAIN) << errno;
        }
        swapper = nullptr;
        EXPECT_EQ(taken.isEmpty(), !c.swap);
        const QByteArray held = !c.swap ? "new" : c.exists ? "old" : "<missing>";
        EXPECT_EQ(readFile(target), held);
        struct stat st
        {
        };
        EXPECT_TRUE(::lstat(enc(target).constData(), &st) != 0 || st.st_uid == 0);
        QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                  QDir::NoDotAndDotDot);
        if (c.swap) {
            // His file where he put it; the new file where he moved it.
            const QString his = QFile::decodeName(taken);
            EXPECT_EQ(readFile(folder + u'/' + his), "theirs");
            EXPECT_TRUE(left.removeOne(his));
            const QStringList away = left.filter(QRegularExpression(u"^away-\\d+$"_s));
            ASSERT_EQ(away.size(), 1);
            EXPECT_EQ(readFile(folder + u'/' + away.first()), "new");
            left.removeOne(away.first());
        }
        left.removeOne(u"target.txt"_s);
        EXPECT_EQ(left, QStringList());
    }
}

// Another user who may change the folder takes the temporary name right after the new file went
// in, moving away (or removing) what the name holds and putting a file of his there: the target
// holds the new file and the commit answers so, whatever it was to replace (the file there, the
// file it was made from, the empty file that took the name, nothing); his file stays where he put
// it. An entry of the user's own that took the target's place just before the exchange is no file
// the commit was to replace: it goes back there and the commit says ESTALE.
TEST(FileReplace, ASwapOfTheTemporaryNameAfterTheRenameLeavesTheNewFileInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "swaps as another user, which needs root";
    ScratchDir scratch;
    const QString folder = scratch.filePath(u"open"_s);
    const QString target = folder + u"/target.txt"_s;
    NameTaker taker(folder, 1234);
    static NameTaker *swapper = nullptr;
    static NameTaker::Moved moved = NameTaker::Moved::Keep;
    static QByteArray replacing;
    const auto unhook = qScopeGuard([] {
        detail::beforeOwnEntryPut = nullptr;
        detail::afterOwnEntryPut = nullptr;
        swapper = nullptr;
        replacing.clear();
    });
    detail::afterOwnEntryPut = [](int, const char *Temp) {
        if (swapper)
            (void)swapper->take(Temp, moved);
    };
    // The user's own file renamed over the target after the replacement's look at it.
    detail::beforeOwnEntryPut = [](int DirFd, const char *) {
        if (!replacing.isEmpty())
            (void)::renameat(DirFd, replacing.constData(), DirFd, "target.txt");
    };
    // commit(), commitOver() the file that was there, a replacement that took the name put by
    // commit() or commitOrKeep().
    enum class Put { Commit, Over, TakeName, TakeNameOrKeep };
    using Moved = NameTaker::Moved;
    struct Case
    {
        bool exists;
        Put put;
        Moved moved;
        bool ownBefore; // the user's file takes the target's place before the exchange
        bool committed;
        QByteArray held;
    } const cases[] = {
        {true, Put::Commit, Moved::Keep, false, true, "new"},
        {false, Put::Commit, Moved::Keep, false, true, "new"},
        {true, Put::Over, Moved::Keep, false, true, "new"},
        {true, Put::Over, Moved::Drop, false, true, "new"},
        {false, Put::TakeName, Moved::Keep, false, true, "new"},
        {false, Put::TakeNameOrKeep, Moved::Drop, false, true, "new"},
        {true, Put::Over, Moved::Keep, true, false, "own"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "exists " << c.exists << ", put " << int(c.put)
                                        << ", moved " << int(c.moved) << ", own " << c.ownBefore);
        ASSERT_TRUE(makeFolderOthersMayChange(scratch.path(), folder));
        struct stat old
        {
        };
        if (c.exists) {
            writeFile(target, "old");
            ASSERT_EQ(::lstat(enc(target).constData(), &old), 0);
        }
        if (c.ownBefore) {
            writeFile(folder + u"/own.txt"_s, "own");
            replacing = "own.txt";
        }
        moved = c.moved;
        swapper = c.ownBefore ? nullptr : &taker;
        QString tempName;
        {
            const bool takeName = c.put == Put::TakeName || c.put == Put::TakeNameOrKeep;
            FileReplacement r(target, ReplaceOptions{.takeName = takeName});
            ASSERT_TRUE(r.isValid());
            ASSERT_TRUE(writeAll(r.handle(), "new", 3));
            tempName = QFileInfo(r.tempFileName()).fileName();
            QString kept;
            errno = 0;
            const bool committed = c.put == Put::Over             ? r.commitOver(&old)
                                   : c.put == Put::TakeNameOrKeep ? r.commitOrKeep(kept)
                                                                  : r.commit();
            EXPECT_EQ(committed, c.committed);
            EXPECT_TRUE(c.committed || errno == ESTALE) << errno;
            EXPECT_TRUE(kept.isEmpty()) << qPrintable(kept);
        }
        swapper = nullptr;
        replacing.clear();
        EXPECT_EQ(readFile(target), c.held);
        struct stat st
        {
        };
        EXPECT_TRUE(::lstat(enc(target).constData(), &st) == 0 && st.st_uid == 0);
        // His file where he put it; nothing else of the program's is left.
        if (!c.ownBefore) {
            const QByteArray his = enc(folder + u'/' + tempName);
            EXPECT_TRUE(::lstat(his.constData(), &st) == 0 && st.st_uid == 1234);
        }
        for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                          QDir::System | QDir::NoDotAndDotDot)) {
            EXPECT_TRUE(!name.startsWith(u".tessmar-"_s) || name == tempName) << qPrintable(name);
        }
    }
}

// A replacement that takes its name makes an empty file there at once, puts the new file only
// over that one and removes it when dropped. Where another entry took the name since, commit
// fails and leaves it; commitOrKeep keeps the new file beside it under a name nothing held.
TEST(FileReplace, ATakenNameIsReplacedOnlyWhileItHoldsWhatWasTaken)
{
    ScratchDir scratch;
    const QString target = scratch.filePath(u"out.csv"_s);
    const QString victim = scratch.filePath(u"victim.txt"_s);
    const QString earlier = target + u".received"_s;
    writeFile(victim, "private");
    writeFile(earlier, "earlier");
    const ReplaceOptions take{.kind = "rcv", .takeName = true};
    {
        FileReplacement dropped(target, take);
        ASSERT_TRUE(dropped.isValid());
        EXPECT_TRUE(QFileInfo(target).isFile());
        EXPECT_EQ(QFileInfo(target).size(), 0);
    }
    EXPECT_FALSE(QFileInfo::exists(target));
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "committed");
        FileReplacement r(target, take);
        ASSERT_TRUE(r.isValid());
        ASSERT_TRUE(writeAll(r.handle(), "new", 3));
        ASSERT_EQ(::unlink(enc(target).constData()), 0);
        ASSERT_EQ(::symlink(enc(victim).constData(), enc(target).constData()), 0);
        QString kept;
        errno = 0;
        EXPECT_FALSE(keep ? r.commitOrKeep(kept) : r.commit());
        EXPECT_EQ(errno, ESTALE);
        r.cancel();
        EXPECT_TRUE(QFileInfo(target).isSymLink());
        EXPECT_EQ(readFile(victim), "private");
        EXPECT_EQ(readFile(earlier), "earlier");
        EXPECT_EQ(kept.startsWith(earlier + u'-'), keep) << qPrintable(kept);
        if (keep) {
            EXPECT_EQ(readFile(kept), "new");
        }
        EXPECT_TRUE(tempEntryIn(scratch.path()).isEmpty());
        ASSERT_EQ(::unlink(enc(target).constData()), 0);
    }
    FileReplacement r(target, take);
    ASSERT_TRUE(writeAll(r.handle(), "new", 3));
    EXPECT_TRUE(r.commit());
    r.cancel();
    EXPECT_EQ(readFile(target), "new");
}

// A copy and a move into a name go through the folder checked when the name was walked: the
// target is replaced as a name (a link there is replaced, never written through), with the
// source's mode, and FailIfExists keeps an existing target.
TEST(FileReplace, CopiesAndMovesReplaceTheNameNeverWhatALinkThereLeadsTo)
{
    ScratchDir scratch;
    const QString source = scratch.filePath(u"source.txt"_s);
    const QString victim = scratch.filePath(u"victim.txt"_s);
    const QString target = scratch.filePath(u"target.txt"_s);
    writeFile(victim, "private");
    for (bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        writeFile(source, "copied");
        ASSERT_EQ(::chmod(enc(source).constData(), 0640), 0);
        ::unlink(enc(target).constData());
        ASSERT_EQ(::symlink(enc(victim).constData(), enc(target).constData()), 0);
        EXPECT_FALSE(move ? moveFile(source, target, true) : copyFile(source, target, true));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_TRUE(move ? moveFile(source, target, false) : copyFile(source, target, false));
        EXPECT_EQ(readFile(victim), "private");
        EXPECT_FALSE(QFileInfo(target).isSymLink());
        EXPECT_EQ(readFile(target), "copied");
        struct stat st
        {
        };
        ASSERT_EQ(::stat(enc(target).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(QFileInfo::exists(source), !move);
        EXPECT_TRUE(tempEntryIn(scratch.path()).isEmpty());
    }
}

// A link that appears at the name after it was walked is not followed: the write fails.
TEST(FileReplace, ALinkPutAtTheNameAfterTheWalkIsNotFollowed)
{
    ScratchDir scratch;
    const QString name = scratch.filePath(u"out.txt"_s);
    const QString victim = scratch.filePath(u"victim.txt"_s);
    writeFile(victim, "private");
    WriteTarget target;
    ASSERT_TRUE(target.resolve(QStringView(name), EndLink::Follow));
    ASSERT_EQ(::symlink(enc(victim).constData(), enc(name).constData()), 0);
    errno = 0;
    EXPECT_LT(openForWriting(target, WriteOpen::Append), 0);
    EXPECT_EQ(errno, ELOOP);
    FileReplacement r(std::move(target));
    EXPECT_FALSE(r.isValid());
    EXPECT_EQ(r.error(), ELOOP);
    EXPECT_EQ(readFile(victim), "private");
}

// A new file whose bytes do not all reach the disk (the file-size limit stands for a full disk)
// is not put in place: the old file keeps its content and no temporary file is left; one that
// fits replaces it with the old file's mode. Written through the device, as Qt's writers do.
TEST(FileReplace, ANewFileNotWrittenWholeLeavesTheOldOne)
{
    struct Case
    {
        qsizetype size;
        bool committed;
    };
    for (const Case c : {Case{100, false}, Case{10, true}}) {
        SCOPED_TRACE(c.size);
        ScratchDir dir;
        const QString name = dir.filePath(u"kept.txt"_s);
        writeFile(name, "old");
        ASSERT_EQ(::chmod(enc(name).constData(), 0640), 0);
        const int rc = runInChild(
            [&] {
                FileReplacement file(name);
                if (!file.isValid() || file.device().write(QByteArray(c.size, 'x')) < 0)
                    return 2;
                return file.commit() ? 1 : 0;
            },
            {.fileSizeLimit = 50});
        EXPECT_EQ(rc, c.committed ? 1 : 0);
        EXPECT_EQ(readFile(name), c.committed ? QByteArray(c.size, 'x') : QByteArray("old"));
        struct stat st
        {
        };
        ASSERT_EQ(::stat(enc(name).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{u"kept.txt"_s});
    }
}

// A new file being filled is the stop net's to remove; the target is never noted, and the old
// file stays.
TEST(FileReplace, TheStopsNetRemovesTheNewFileBeingFilledAndKeepsTheOld)
{
    ScratchDir dir;
    const QString target = dir.filePath(u"data.txt"_s);
    writeFile(target, "old");
    FileReplacement file(target);
    ASSERT_TRUE(file.isValid());
    ASSERT_TRUE(writeAll(file.handle(), "new, half", 9));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    removeRegisteredTempFiles();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"data.txt"_s});
    EXPECT_EQ(readFile(target), "old");
}

// An open in place takes only a regular file that is there, read and written from its start: a
// missing one is not made, a pipe is not opened at all.
TEST(FileReplace, AnInPlaceOpenTakesOnlyAnExistingRegularFile)
{
    ScratchDir scratch;
    const QString file = scratch.filePath(u"f.bin"_s);
    writeFile(file, "abc");
    const int fd = openNamedForWriting(file, WriteOpen::Existing);
    ASSERT_GE(fd, 0);
    char first = 0;
    EXPECT_EQ(::read(fd, &first, 1), 1);
    EXPECT_EQ(first, 'a');
    EXPECT_EQ(::pwrite(fd, "X", 1, 2), 1);
    ::close(fd);
    EXPECT_EQ(readFile(file), "abX");
    const QString missing = scratch.filePath(u"none.bin"_s);
    errno = 0;
    EXPECT_LT(openNamedForWriting(missing, WriteOpen::Existing), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(QFileInfo::exists(missing));
    const QString pipe = scratch.filePath(u"p"_s);
    ASSERT_EQ(::mkfifo(enc(pipe).constData(), 0666), 0);
    errno = 0;
    EXPECT_LT(openNamedForWriting(pipe, WriteOpen::Existing), 0);
    EXPECT_EQ(errno, EINVAL);
}

// An append to a missing file puts a new one whole at a free name only: a file there before, or
// one that another writer put there while the new one was written, keeps what it holds and is
// appended to; no temporary file is left either way. A link that leads nowhere yet makes its
// file. So for bytes and for a file built from several sources (which keeps its mode when it is
// put there).
TEST(FileReplace, ANewFileTakesOnlyAFreeName)
{
    static QString putMeanwhile;
    const auto unhook = qScopeGuard([] {
        detail::beforeOwnEntryPut = nullptr;
        putMeanwhile.clear();
    });
    detail::beforeOwnEntryPut = [](int, const char *) {
        if (!putMeanwhile.isEmpty())
            writeFile(std::exchange(putMeanwhile, QString()), "theirs");
    };
    enum class At { Nothing, File, FileMeanwhile, LinkToNothing, Folder };
    struct Case
    {
        const char *name;
        At at;
        int error; // 0: made
        QByteArray held;
    } const cases[] = {
        {"nothing", At::Nothing, 0, "new"},
        {"a file", At::File, 0, "theirsnew"},
        {"a file put there meanwhile", At::FileMeanwhile, 0, "theirsnew"},
        {"a link to nothing yet", At::LinkToNothing, 0, "new"},
        {"a folder", At::Folder, EISDIR, {}},
    };
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const bool built : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (built ? ", built" : ", bytes"));
            ScratchDir scratch;
            const QString name = scratch.filePath(u"log.txt"_s);
            QString file = name;
            if (c.at == At::File)
                writeFile(name, "theirs");
            if (c.at == At::FileMeanwhile)
                putMeanwhile = name;
            if (c.at == At::LinkToNothing) {
                file = scratch.filePath(u"lead.txt"_s);
                ASSERT_EQ(::symlink("lead.txt", enc(name).constData()), 0);
            }
            if (c.at == At::Folder) {
                ASSERT_TRUE(QDir().mkdir(name));
            }
            bool made = false;
            int error = 0;
            if (built) {
                FileReplacement parts(name, ReplaceOptions{.kind = "mrg"});
                if (parts.isValid()) {
                    ASSERT_TRUE(writeAll(parts.handle(), "new", 3));
                    ASSERT_EQ(::fchmod(parts.handle(), 0640), 0);
                }
                made = appendFileContents(parts);
                error = errno;
            } else {
                made = appendFileContents(name, {}, "new");
                error = errno;
            }
            EXPECT_EQ(made, c.error == 0);
            if (c.error != 0) {
                EXPECT_EQ(error, c.error);
            }
            if (c.at != At::Folder) {
                EXPECT_EQ(readFile(file), c.held);
            }
            if (made && c.held == "new") {
                EXPECT_EQ(modeOf(file), built ? 0640 : 0666 & ~mask);
            }
            EXPECT_EQ(QFileInfo(name).isSymLink(), c.at == At::LinkToNothing);
            EXPECT_TRUE(tempEntryIn(scratch.path()).isEmpty());
        }
    }
}
