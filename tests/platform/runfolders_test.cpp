#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/paths.h"
#include "platform/runfolderopen.h"
#include "support/listedmember.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Writes "x" into the file Fd has open and closes it.
bool closeAfterWrite(int Fd)
{
    const bool written = ::write(Fd, "x", 1) == 1;
    return closeWrittenFile(Fd) && written;
}

constexpr uid_t kOther = 1234;

// Mode and owner of a folder of the test's, or False.
bool setFolder(const QString &Folder, uid_t Owner, mode_t Mode)
{
    const QByteArray name = QFile::encodeName(Folder);
    return QDir().mkpath(Folder) && ::chown(name.constData(), Owner, Owner) == 0 &&
           ::chmod(name.constData(), Mode) == 0;
}

// Lets Uid write Folder by an access list of the folder (its mask then shows in the mode).
bool allowWriting(const QString &Folder, uid_t Uid)
{
    struct Entry
    {
        uint16_t tag;
        uint16_t perm;
        uint32_t id;
    };
    constexpr uint32_t undefined = uint32_t(-1);
    const uint32_t version = 2;
    const Entry entries[] = {
        {0x01, 7, undefined}, {0x02, 7, uint32_t(Uid)}, {0x04, 5, undefined},
        {0x10, 7, undefined}, {0x20, 5, undefined},
    };
    QByteArray value(reinterpret_cast<const char *>(&version), sizeof version);
    value.append(reinterpret_cast<const char *>(entries), sizeof entries);
    return ::setxattr(QFile::encodeName(Folder).constData(), "system.posix_acl_access",
                      value.constData(), size_t(value.size()), 0) == 0;
}

// The scratch folder's "held" folder, held as the program folder while the test runs, in a
// sticky folder that everyone writes; "other" there is another user's.
class RunFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setFolder(dir.path(), 0, 01777));
        ASSERT_TRUE(QDir().mkpath(held));
        ASSERT_TRUE(setFolder(other, kOther, 0777));
        ASSERT_TRUE(holdRunFolder(RunFolderKind::Program, held));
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
// folder that was opened, after the folder at that name was exchanged for another user's.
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

// The user removes the held folder and makes it again, or moves it away: the name decides.
// In a folder that everyone writes without the sticky bit, anyone could have moved another of
// the user's folders to the name: a folder made again there is not taken.
TEST_F(RunFolders, AFolderMadeAgainAtTheNameIsTaken)
{
    const QString name = held + u"/f.txt"_s;
    ASSERT_TRUE(setFolder(dir.path(), 0, 0777));
    ASSERT_TRUE(QDir(held).removeRecursively());
    ASSERT_TRUE(QDir().mkdir(held));
    EXPECT_FALSE(replaceFileContents(name, {"x"}));
    ASSERT_TRUE(setFolder(dir.path(), 0, 01777));
    EXPECT_TRUE(replaceFileContents(name, {"x"}));
    ASSERT_TRUE(setFolder(dir.path(), 0, 0755));
    ASSERT_TRUE(QDir(held).removeRecursively());
    // Nothing at the name: nothing is written anywhere.
    EXPECT_FALSE(replaceFileContents(name, {"x"}));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(createFolderPath(held + u"/sub"_s));
    for (const QString &file : {name, held + u"/sub/g.txt"_s}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(replaceFileContents(file, {"x"}));
        EXPECT_EQ(readFile(file), "x");
        EXPECT_TRUE(FileExists(file));
    }
    EXPECT_TRUE(removeOwnFileName(held + u"/sub/g.txt"_s));
    EXPECT_TRUE(removeFolder(held + u"/sub"_s));
    // Moved away by its user: the name leads nowhere, the moved folder keeps what it holds.
    const QString moved = dir.filePath(u"moved"_s);
    ASSERT_TRUE(QDir().rename(held, moved));
    EXPECT_FALSE(FileExists(name));
    EXPECT_EQ(readFile(moved + u"/f.txt"_s), "x");
}

// Which folder is held, whoever owns it and whatever its mode: only where no untrusted user could
// have put it or a folder on its way at its name, the user's own too (another could have moved
// one of the user's folders to the name in a folder he may write). Who may write a folder is
// judged by the test's own user and group databases: a group that lists another user (or is
// his primary group) lets him in; one of the user's own, one that lists nobody (as /usr/local's
// staff) or only a system account (as Debian's nogroup), does not.
TEST(RunFolderHold, TakesWhatOnlyTrustedUsersCouldHavePut)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "makes a mount namespace of its own, which needs root";
    constexpr gid_t kShared = 4321; // lists the other user and a third
    constexpr uid_t kThird = 1236;
    constexpr gid_t kStaff = 4322;   // lists nobody
    constexpr gid_t kOwnOnly = 4323; // lists root alone
    constexpr gid_t kService = 4324; // a system account's primary group
    ScratchDir dir;
    const ListedMembers databases(
        dir.filePath(u"db"_s),
        {{"tm-other", kOther, kOther}, {"tm-third", kThird, kThird}, {"tm-service", 42, kService}},
        {{"tm-other", kOther},
         {"tm-third", kThird},
         {"tm-shared", kShared, {"tm-other", "tm-third"}},
         {"tm-staff", kStaff},
         {"tm-ownonly", kOwnOnly, {"root"}},
         {"tm-service", kService}});
    ASSERT_TRUE(setFolder(dir.path(), 0, 0755));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"real"_s)));
    ASSERT_TRUE(QFile::link(dir.filePath(u"real"_s), dir.filePath(u"link"_s)));
    writeFile(dir.filePath(u"file"_s), "x");
    // A shop's folder under root's, of his own group or of one that lists a third user too, and
    // what another user could have put.
    ASSERT_TRUE(setFolder(dir.filePath(u"shop"_s), kOther, 02775));
    ASSERT_TRUE(setFolder(dir.filePath(u"shop/bin"_s), kOther, 0755));
    ASSERT_TRUE(setFolder(dir.filePath(u"shop2/bin"_s), kOther, 0755));
    ASSERT_TRUE(setFolder(dir.filePath(u"shop2"_s), kOther, 02775));
    ASSERT_EQ(::chown(QFile::encodeName(dir.filePath(u"shop2"_s)).constData(), kOther, kShared), 0);
    ASSERT_TRUE(setFolder(dir.filePath(u"sticky"_s), 0, 01777));
    ASSERT_TRUE(setFolder(dir.filePath(u"sticky/his"_s), kOther, 01777));
    ASSERT_TRUE(setFolder(dir.filePath(u"sticky/roots"_s), 0, 0755));
    ASSERT_TRUE(setFolder(dir.filePath(u"open"_s), 0, 0777));
    ASSERT_TRUE(setFolder(dir.filePath(u"open/his"_s), kOther, 0755));
    ASSERT_TRUE(setFolder(dir.filePath(u"his"_s), kOther, 0755));
    ASSERT_TRUE(setFolder(dir.filePath(u"his/sub"_s), kOther, 0755));
    // Folders a group may write, by the group each lists; and where an access list lets him
    // write the folder.
    const struct
    {
        const char *name;
        gid_t gid;
    } groupFolders[] = {
        {"shared", kShared}, {"primary", kOther},   {"own", 0},
        {"staff", kStaff},   {"ownonly", kOwnOnly}, {"service", kService},
    };
    for (const auto &g : groupFolders) {
        const QString folder = dir.filePath(QString::fromLatin1(g.name));
        ASSERT_TRUE(setFolder(folder, 0, 0755));
        ASSERT_TRUE(setFolder(folder + u"/his"_s, kOther, 0755));
        ASSERT_TRUE(setFolder(folder + u"/mine/deeper"_s, 0, 0775));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, g.gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 02775), 0);
    }
    ASSERT_TRUE(setFolder(dir.filePath(u"acl"_s), 0, 0755));
    ASSERT_TRUE(setFolder(dir.filePath(u"acl/his"_s), kOther, 0755));
    ASSERT_TRUE(setFolder(dir.filePath(u"acl/mine"_s), 0, 0755));
    ASSERT_TRUE(allowWriting(dir.filePath(u"acl"_s), kOther));
    ASSERT_TRUE(setFolder(dir.filePath(u"open/mine/deeper"_s), 0, 0755));
    // Root's folder below his in a folder others write, and his link to root's folder there.
    ASSERT_TRUE(setFolder(dir.filePath(u"open/his/roots"_s), 0, 0755));
    ASSERT_TRUE(QFile::link(dir.filePath(u"real"_s), dir.filePath(u"open/hislink"_s)));
    ASSERT_EQ(
        ::lchown(QFile::encodeName(dir.filePath(u"open/hislink"_s)).constData(), kOther, kOther),
        0);
    struct Case
    {
        const char *name;
        int error;       // 0: held
        const char *why; // in the refusal's words
    };
    static const Case cases[] = {
        {"real", 0, ""},
        {"link", 0, ""},
        {"file", ENOTDIR, ""},
        {"none", ENOENT, ""},
        {"shop", 0, ""},
        {"shop/bin", 0, ""},
        {"shop2/bin", EPERM, "the members of group tm-shared (tm-third)"},
        {"sticky/roots", 0, ""},
        {"sticky/his", EACCES, "another user's entry in a sticky folder"},
        {"open/his", EPERM, "may be written by anyone"},
        {"his/sub", 0, ""},
        {"open/his/roots", EPERM, "may be written by anyone"},
        {"open/hislink", EPERM, "may be written by anyone"},
        {"shared/his", EPERM, "the members of group tm-shared (tm-other, tm-third)"},
        {"shared/mine/deeper", EPERM, "the members of group tm-shared (tm-other, tm-third)"},
        {"primary/mine", EPERM, "the members of group tm-other (tm-other)"},
        {"own/his", 0, ""},
        {"own/mine/deeper", 0, ""},
        {"staff/mine/deeper", 0, ""},
        {"ownonly/mine/deeper", 0, ""},
        {"service/mine/deeper", 0, ""},
        {"acl/his", EPERM, "user tm-other through its access list"},
        {"open/mine", EPERM, "the sticky bit on it (chmod +t) or a folder of one's own"},
        {"open/mine/deeper", EPERM, "may be written by anyone"},
        {"acl/mine", EPERM, "user tm-other through its access list"},
    };
    constexpr int kCases = int(std::size(cases));
    // Each case's outcome: held, errno, whether a write below it went through, whether the
    // refusal's words are there.
    struct Outcome
    {
        bool held, written, said;
        int error;
    };
    void *memory = ::mmap(nullptr, sizeof(Outcome) * kCases, PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto *outcomes = static_cast<Outcome *>(memory);
    const QString base = dir.path();
    const int result = runInChild(
        [&] {
            if (!databases.enter())
                return 3;
            for (int i = 0; i < kCases; ++i) {
                const QString name = base + u'/' + QString::fromLatin1(cases[i].name);
                RefusedRunFolder refused;
                errno = 0;
                Outcome &o = outcomes[i];
                o.held = holdRunFolder(RunFolderKind::Result, name, &refused);
                o.error = o.held ? 0 : errno;
                o.said = refused.why.contains(QString::fromLatin1(cases[i].why));
                // Nothing below a refused folder's name is reached.
                o.written = replaceFileContents(name + u"/x"_s, {"x"});
                releaseRunFolders(RunFolderKind::Result);
            }
            return 0;
        },
        {});
    ASSERT_EQ(result, 0) << "3: no mount namespace";
    for (int i = 0; i < kCases; ++i) {
        const Case &c = cases[i];
        const Outcome &o = outcomes[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(o.held, c.error == 0);
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(o.written, o.held);
        EXPECT_TRUE(o.said);
    }
    ::munmap(memory, sizeof(Outcome) * kCases);
}
