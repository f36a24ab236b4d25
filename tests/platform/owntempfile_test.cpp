#include "platform/owntempfile.h"
#include "platform/owntempfile_p.h"

#include "support/scratchdir.h"
#include "support/tempfileswap.h"
#include "support/testfiles.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QStringList entries(const QString &Dir)
{
    return QDir(Dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray ownName(pid_t Pid, const char *Kind, const char *Unique)
{
    return ".tessmar-" + QByteArray::number(qint64(Pid)) + '-' + Kind + '.' + Unique;
}

int lockedOpen(const QByteArray &Name, int Flags)
{
    const int fd = ::open(Name.constData(), Flags | O_CLOEXEC);
    EXPECT_GE(fd, 0) << Name.constData();
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
}

} // namespace

TEST(OwnTempFile, NamesTheProgramAndTheProcessAndHoldsItsLockUntilReleased)
{
    ScratchDir scratch;
    const QByteArray folder = QFile::encodeName(scratch.path());
    QByteArray made;
    {
        OwnTempFile temp(folder, "cpy", 0640);
        ASSERT_TRUE(temp.isValid()) << temp.error();
        made = temp.path();
        const QByteArray name = made.mid(made.lastIndexOf('/') + 1);
        pid_t pid = 0;
        EXPECT_TRUE(isOwnTempFileName(name, &pid)) << name.constData();
        EXPECT_EQ(pid, ::getpid());
        EXPECT_TRUE(name.startsWith(ownTempFileStart() + "cpy."));
        struct stat st
        {
        };
        ASSERT_EQ(::stat(made.constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0077 & ~mode_t(0640), 0u);
        // Another open of it cannot take the lock: a live run's file.
        const int other = ::open(made.constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
        EXPECT_EQ(collectDeadOwnTempFiles(folder), 0);
        EXPECT_TRUE(QFile::exists(QFile::decodeName(made)));
    }
    // Not released: removed at its end.
    EXPECT_EQ(entries(scratch.path()), QStringList());

    OwnTempFile kept(folder, "mrg");
    ASSERT_TRUE(kept.isValid());
    const QByteArray target = folder + "/target";
    ASSERT_EQ(::rename(kept.path().constData(), target.constData()), 0);
    kept.release();
    const int fd = ::open(target.constData(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock went with the release";
    ::close(fd);
    EXPECT_EQ(entries(scratch.path()), QStringList{u"target"_s});
}

// Once handed on for its rename (its handle closed), the file's name is taken by another user
// who may change the folder: he moves the file away (or removes it, which frees its inode number)
// and puts a file of his at the name. remove() leaves his file; without a swap it removes its own
// and leaves nothing else behind.
TEST(OwnTempFile, RemovesOnlyItsOwnFileAtItsName)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "swaps as another user, which needs root";
    ScratchDir scratch;
    const QString folder = scratch.filePath(u"open"_s);
    NameTaker taker(folder, 1234);
    enum class Swap { None, MovedAway, Removed };
    for (Swap swap : {Swap::None, Swap::MovedAway, Swap::Removed}) {
        SCOPED_TRACE(int(swap));
        ASSERT_TRUE(makeFolderOthersMayChange(scratch.path(), folder));
        OwnTempFile temp(QFile::encodeName(folder), "cpy");
        ASSERT_TRUE(temp.isValid());
        ASSERT_EQ(::write(temp.handle(), "ours", 4), 4);
        temp.closeHandle();
        const QString name = QFile::decodeName(temp.entryName());
        if (swap != Swap::None) {
            ASSERT_TRUE(taker.take(temp.entryName(), swap == Swap::Removed
                                                         ? NameTaker::Moved::Drop
                                                         : NameTaker::Moved::Keep));
        }
        temp.remove();
        QStringList left = entries(folder);
        if (swap != Swap::None) {
            EXPECT_EQ(readFile(folder + u'/' + name), "theirs");
            EXPECT_TRUE(left.removeOne(name));
        }
        if (swap == Swap::MovedAway) {
            ASSERT_EQ(left.size(), 1);
            EXPECT_EQ(readFile(folder + u'/' + left.first()), "ours");
            left.clear();
        }
        EXPECT_EQ(left, QStringList());
    }
}

TEST(OwnTempFile, TellsItsNamesFromOthers)
{
    struct Case
    {
        const char *name;
        bool ours;
    };
    const Case cases[] = {
        {".tessmar-123-cpy.Ab12Cd", true},  {".tessmar-1-settings.zzzzzz", true},
        {".tessmar-123-cpy.Ab12C", false},  {".tessmar-123-cpy.Ab12Cde", false},
        {".tessmar-123-cpy.Ab_2Cd", false}, {".tessmar--cpy.Ab12Cd", false},
        {".tessmar-0-cpy.Ab12Cd", false},   {".tessmar-12a-cpy.Ab12Cd", false},
        {".tessmar-123-.Ab12Cd", false},    {".tessmar-123-CPY.Ab12Cd", false},
        {"tessmar-123-cpy.Ab12Cd", false},  {".Tessmar.end.Ab12Cd", false},
        {"cpyAb12Cd.tmp", false},           {".tessmar-123-toolongkind.Ab12Cd", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isOwnTempFileName(QByteArrayView(c.name)), c.ours) << c.name;
}

// A run killed while it held its temporary file leaves it unlocked: the next one that works in
// the folder removes it, and nothing else: a live run's (held), another user's, a file with a
// second name, a link whose run lives, a pipe, names of another form, and what the program does
// not make under the name's kind (a folder with the user's notes under a lock file's name or a
// copy's, a lock file's name with content, a file where the helper's folder belongs, a link
// where a file belongs) stay.
TEST(OwnTempFile, TheNextRunCollectsOnlyWhatDeadRunsLeft)
{
    ScratchDir scratch;
    const QByteArray folder = QFile::encodeName(scratch.path()) + '/';
    const bool root = ::geteuid() == 0;

    // A child that makes its temporary file and is killed holding it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t killed = ::fork();
    if (killed == 0) {
        OwnTempFile temp(folder, "set");
        const char made = temp.isValid() ? 'y' : 'n';
        (void)::write(ready[1], &made, 1);
        for (;;)
            ::pause();
    }
    char made = 0;
    ASSERT_EQ(::read(ready[0], &made, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(made, 'y');
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    int status = 0;
    ::waitpid(killed, &status, 0);
    ASSERT_EQ(entries(scratch.path()).size(), 1);
    const QByteArray killedName = QFile::encodeName(entries(scratch.path()).first());

    const pid_t gone = goneProcessId();
    const QByteArray dead = ownName(gone, "cpy", "dead01");
    const QByteArray deadLink = ownName(gone, "lnk", "dead02");
    const QByteArray deadFolder = ownName(gone, "cal", "dead03");
    const QByteArray live = ownName(gone, "mrg", "live01");
    const QByteArray liveFolder = ownName(gone, "cal", "live02");
    const QByteArray liveLink = ownName(::getpid(), "lnk", "live03");
    const QByteArray others = ownName(gone, "cpy", "other1");
    const QByteArray twoNames = ownName(gone, "cpy", "twice1");
    const QByteArray pipe = ownName(gone, "cpy", "fifo01");
    const QByteArray notOurs = ownName(gone, "cpy", "short");
    const QByteArray deadLock = ownName(gone, "lck", "dead04");
    const QByteArray lockFolder = ownName(gone, "lck", "fold01");
    const QByteArray copyFolder = ownName(gone, "cpy", "fold02");
    const QByteArray fullLock = ownName(gone, "lck", "full01");
    const QByteArray helperFile = ownName(gone, "cal", "file01");
    const QByteArray copyLink = ownName(gone, "cpy", "link01");
    for (const QByteArray &name : {dead, live, others, twoNames, notOurs, deadLock, helperFile})
        ASSERT_TRUE(QFile(QFile::decodeName(folder + name)).open(QIODevice::WriteOnly));
    writeFile(QFile::decodeName(folder + fullLock), "my notes");
    for (const QByteArray &name : {lockFolder, copyFolder}) {
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName(folder + name)));
        writeFile(QFile::decodeName(folder + name + "/notes.txt"), "my notes");
    }
    ASSERT_EQ(::link((folder + twoNames).constData(), (folder + "second").constData()), 0);
    ASSERT_EQ(::mkfifo((folder + pipe).constData(), 0600), 0);
    for (const QByteArray &name : {deadFolder, liveFolder}) {
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName(folder + name + "/sub")));
        ASSERT_TRUE(QFile(QFile::decodeName(folder + name + "/sub/f")).open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile(QFile::decodeName(folder + "outside")).open(QIODevice::WriteOnly));
    ASSERT_EQ(::symlink("outside", (folder + deadLink).constData()), 0);
    ASSERT_EQ(::symlink("outside", (folder + liveLink).constData()), 0);
    ASSERT_EQ(::symlink("outside", (folder + copyLink).constData()), 0);
    if (root) {
        ASSERT_EQ(::chown((folder + others).constData(), 12345, 12345), 0);
    }
    const int heldFile = lockedOpen(folder + live, O_RDONLY);
    const int heldFolder = lockedOpen(folder + liveFolder, O_RDONLY | O_DIRECTORY);

    // A new temporary file in the folder collects first, once.
    {
        OwnTempFile temp(folder, "cpy");
        ASSERT_TRUE(temp.isValid());
        EXPECT_EQ(collectDeadOwnTempFiles(folder), 0);
    }
    ::close(heldFile);
    ::close(heldFolder);

    QStringList left = entries(scratch.path());
    for (const QByteArray &name : {killedName, dead, deadLink, deadFolder, deadLock})
        EXPECT_FALSE(left.contains(QFile::decodeName(name))) << name.constData();
    QList<QByteArray> kept = {live,       liveFolder, liveLink, twoNames,   pipe,    notOurs,
                              lockFolder, copyFolder, fullLock, helperFile, copyLink};
    if (root)
        kept << others;
    for (const QByteArray &name : kept)
        EXPECT_TRUE(left.contains(QFile::decodeName(name))) << name.constData();
    EXPECT_TRUE(left.contains(u"outside"_s));
    EXPECT_TRUE(left.contains(u"second"_s));
    for (const QByteArray &name : {lockFolder, copyFolder})
        EXPECT_EQ(readFile(QFile::decodeName(folder + name + "/notes.txt")), "my notes");
}

// A look at a name that fails (the folder no longer lets its user search it) tells nothing of
// another process: the put of the file and its removal fail with the look's own error, where
// a name that changed answers EAGAIN or ESTALE, and the file stays at its temporary name.
TEST(OwnTempFile, ALookThatFailsIsNoNameTakenByAnother)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs as another user, which needs root";
    ScratchDir scratch;
    ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 0755), 0);
    const QByteArray folder = QFile::encodeName(scratch.filePath(u"mine"_s));
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    ASSERT_EQ(::chown(folder.constData(), kUnprivilegedUser, kUnprivilegedUser), 0);
    const int failed = runInChild(
        [&] {
            OwnTempFile temp(folder, "tst");
            struct stat mine
            {
            };
            if (!temp.isValid() || ::fstat(temp.handle(), &mine) != 0)
                return 255;
            temp.closeHandle();
            const QByteArray name = temp.entryName();
            if (::chmod(folder.constData(), 0600) != 0)
                return 255;
            int result = 0;
            errno = 0;
            if (putOwnEntry(temp.dirFd(), name.constData(), "target", mine) || errno != EACCES)
                result |= 1;
            errno = 0;
            if (removeEntryHolding(temp.dirFd(), name.constData(), mine) || errno != EACCES)
                result |= 2;
            if (::chmod(folder.constData(), 0700) != 0)
                return 255;
            // Taken from its name, it is another's doing.
            const QByteArray away = folder + "/away";
            if (::rename((folder + '/' + name).constData(), away.constData()) != 0)
                return 255;
            if (putOwnEntry(temp.dirFd(), name.constData(), "target", mine) || errno != EAGAIN)
                result |= 4;
            return result;
        },
        {.unprivileged = true});
    EXPECT_EQ(failed, 0) << "1: the put, 2: the removal failed otherwise, 4: a name taken";
    EXPECT_EQ(entries(QFile::decodeName(folder)), QStringList{u"away"_s});
}

namespace {

// A file of the test's own in Folder, held open; its status in St.
int heldFile(const QString &Folder, const char *Name, const QByteArray &Bytes, struct stat &St)
{
    const QString path = Folder + u'/' + QLatin1StringView(Name);
    writeFile(path, Bytes);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::fstat(fd, &St), 0);
    return fd;
}

NameTaker *stepTaker = nullptr;
// What the other user does at each step: nothing, or take the name (Keep) or put a file of his at
// the free name (Nothing).
std::vector<std::optional<NameTaker::Moved>> steps;

void takeAtStep(int, const char *Name, int Step)
{
    if (stepTaker && size_t(Step) < steps.size() && steps[size_t(Step)]) {
        EXPECT_TRUE(stepTaker->take(Name, *steps[size_t(Step)])) << Step;
    }
}

} // namespace

// Another user who may change the folder puts his file at the name of ours being removed, after
// the look at it, and may put a second file there before his first goes back: ours is never
// removed by its name alone, every one of his files stays in the folder, his first at its name
// or beside the second, and no folder of the removal is left behind.
TEST(OwnTempFile, ARemovalWhereOthersChangeTheFolderLeavesEveryFileInIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changes the folder as another user, which needs root";
    ScratchDir scratch;
    const QString folder = scratch.filePath(u"open"_s);
    NameTaker taker(folder, 1234);
    const auto unhook = qScopeGuard([] {
        detail::betweenRemovalSteps = nullptr;
        stepTaker = nullptr;
    });
    detail::betweenRemovalSteps = takeAtStep;
    using Moved = NameTaker::Moved;
    struct Case
    {
        std::optional<Moved> afterLook;
        std::optional<Moved> beforePutBack;
        bool removed;
        QStringList left; // besides ours where he moved it
    } const cases[] = {
        {{}, {}, true, {}},
        {Moved::Keep, {}, false, {u"n"_s}},
        {Moved::Keep, Moved::Nothing, false, {u"n"_s, u"n.*"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.left.join(u' ').toStdString());
        ASSERT_TRUE(makeFolderOthersMayChange(scratch.path(), folder));
        struct stat ours
        {
        };
        const int held = heldFile(folder, "n", "ours", ours);
        const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
        steps = {c.afterLook, c.beforePutBack};
        stepTaker = &taker;
        errno = 0;
        EXPECT_EQ(removeEntryHolding(dir, "n", ours), c.removed);
        EXPECT_EQ(errno, c.removed ? 0 : ESTALE);
        stepTaker = nullptr;
        ::close(dir);
        ::close(held);
        QStringList left = entries(folder);
        if (c.afterLook) {
            const QStringList away = left.filter(QRegularExpression(u"^away-\\d+$"_s));
            ASSERT_EQ(away.size(), 1);
            EXPECT_EQ(readFile(folder + u'/' + away.first()), "ours");
            left.removeOne(away.first());
        }
        ASSERT_EQ(left.size(), c.left.size()) << left.join(u' ').toStdString();
        for (qsizetype i = 0; i < left.size(); ++i) {
            EXPECT_TRUE(
                QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                       c.left[i], QRegularExpression::UnanchoredWildcardConversion))
                    .match(left[i])
                    .hasMatch())
                << left[i].toStdString();
            EXPECT_EQ(readFile(folder + u'/' + left[i]), "theirs");
        }
    }
}

// Another user who may change the folder moves our file off the free name it was put at and puts
// his there: the put was made, and his file stays at the name (never moved to our temporary name).
TEST(OwnTempFile, AFileTakenOffItsNameAfterThePutIsNoneOfOursToMoveBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changes the folder as another user, which needs root";
    ScratchDir scratch;
    const QString folder = scratch.filePath(u"open"_s);
    ASSERT_TRUE(makeFolderOthersMayChange(scratch.path(), folder));
    NameTaker taker(folder, 1234);
    static NameTaker *afterPut = nullptr;
    const auto unhook = qScopeGuard([] {
        detail::afterOwnEntryPut = nullptr;
        afterPut = nullptr;
    });
    detail::afterOwnEntryPut = [](int, const char *) {
        if (afterPut) {
            EXPECT_TRUE(afterPut->take("lock"));
        }
    };
    OwnTempFile temp(QFile::encodeName(folder), "lck");
    ASSERT_TRUE(temp.isValid());
    struct stat mine
    {
    };
    ASSERT_EQ(::fstat(temp.handle(), &mine), 0);
    const QByteArray name = temp.entryName();
    PutRules rules;
    rules.replace = false;
    afterPut = &taker;
    EXPECT_TRUE(putOwnEntry(temp.dirFd(), name.constData(), "lock", mine, rules));
    afterPut = nullptr;
    temp.release();
    EXPECT_EQ(readFile(folder + u"/lock"_s), "theirs");
    EXPECT_EQ(entries(folder), (QStringList{u"away-1"_s, u"lock"_s}));
}

// In a sticky folder that others may write, another user's entry is his to move: a removal of
// it (the old file a copy replaced) goes only as the entry looked at. He moves it away after the
// look and puts another file of his at the name: that one stays, as does the one moved.
TEST(OwnTempFile, AnotherUsersEntryInAStickyFolderGoesOnlyAsTheEntryLookedAt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changes the folder as another user, which needs root";
    ScratchDir scratch;
    const QString folder = scratch.filePath(u"sticky"_s);
    ASSERT_TRUE(makeFolderOthersMayChange(scratch.path(), folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    NameTaker taker(folder, 1234);
    const auto unhook = qScopeGuard([] {
        detail::betweenRemovalSteps = nullptr;
        stepTaker = nullptr;
    });
    detail::betweenRemovalSteps = takeAtStep;
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        for (const QString &name : entries(folder))
            ASSERT_TRUE(QFile::remove(folder + u'/' + name));
        struct stat his
        {
        };
        const int held = heldFile(folder, "n", "his", his);
        ASSERT_EQ(::fchown(held, 1234, 1234), 0);
        ASSERT_EQ(::fstat(held, &his), 0);
        const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
        steps = {swapped ? std::optional(NameTaker::Moved::Keep) : std::nullopt};
        stepTaker = &taker;
        errno = 0;
        EXPECT_EQ(removeEntryHolding(dir, "n", his), !swapped);
        EXPECT_EQ(errno, swapped ? ESTALE : 0);
        stepTaker = nullptr;
        ::close(dir);
        ::close(held);
        QStringList left = entries(folder);
        if (!swapped) {
            EXPECT_EQ(left, QStringList());
            continue;
        }
        EXPECT_EQ(readFile(folder + u"/n"_s), "theirs");
        ASSERT_EQ(left.size(), 2) << left.join(u' ').toStdString();
        left.removeOne(u"n"_s);
        EXPECT_EQ(readFile(folder + u'/' + left.first()), "his");
    }
}

// A put over an expected entry that went wrong is undone where another user who may change the
// folder acts at each step: he takes the old file off the name before the put, then the new one
// after it, and puts a file of his at the free temporary name. The put fails; every file of his
// stays in the folder (the one the undo brought out beside the temporary name), and so do ours.
TEST(OwnTempFile, AnUndonePutLeavesEveryFileOthersPutAtItsNames)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changes the folder as another user, which needs root";
    ScratchDir scratch;
    const QString folder = scratch.filePath(u"open"_s);
    ASSERT_TRUE(makeFolderOthersMayChange(scratch.path(), folder));
    NameTaker taker(folder, 1234);
    static NameTaker *acting = nullptr;
    const auto unhook = qScopeGuard([] {
        detail::beforeOwnEntryPut = nullptr;
        detail::afterOwnEntryPut = nullptr;
        acting = nullptr;
    });
    detail::beforeOwnEntryPut = [](int, const char *) {
        if (acting) {
            EXPECT_TRUE(acting->take("n"));
        }
    };
    detail::afterOwnEntryPut = [](int, const char *Temp) {
        if (acting) {
            EXPECT_TRUE(acting->take("n"));
            EXPECT_TRUE(acting->take(Temp, NameTaker::Moved::Nothing));
            acting = nullptr;
        }
    };
    struct stat old
    {
    };
    struct stat mine
    {
    };
    const int heldOld = heldFile(folder, "n", "old", old);
    const int heldMine = heldFile(folder, "t", "mine", mine);
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    PutRules rules;
    rules.expected = &old;
    acting = &taker;
    errno = 0;
    EXPECT_FALSE(putOwnEntry(dir, "t", "n", mine, rules));
    EXPECT_EQ(errno, ESTALE);
    acting = nullptr;
    ::close(dir);
    ::close(heldOld);
    ::close(heldMine);
    QStringList texts;
    for (const QString &name : entries(folder))
        texts += QString::fromLatin1(readFile(folder + u'/' + name));
    texts.sort();
    EXPECT_EQ(texts, (QStringList{u"mine"_s, u"old"_s, u"theirs"_s, u"theirs"_s, u"theirs"_s}))
        << entries(folder).join(u' ').toStdString();
}
