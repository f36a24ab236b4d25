// Folders the run makes below a base: nothing is made in a folder that fails the run-folder
// check, the folders made are mode 0700 whatever the umask, and only they go at the end, only
// while empty and still at their names.
#include "platform/madefolders.h"

#include "support/filetree.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr uid_t kOther = 1234;

mode_t modeOf(const QString &Name)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(Name).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class UmaskSet
{
public:
    explicit UmaskSet(mode_t Mask) : m_old(::umask(Mask)) {}
    ~UmaskSet() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

// The missing folders are made (0700 under umask 002 too), a folder there is taken, and at the
// end the base holds what it held before: a folder found stays, and so does one made that still
// holds something.
TEST(MadeFolderChain, MakesWhatIsMissingAndRemovesOnlyThat)
{
    ScratchDir scratch;
    const QString base = scratch.filePath(u"base"_s);
    ASSERT_TRUE(QDir().mkpath(base + u"/Found"_s));
    const UmaskSet mask(002);
    {
        MadeFolderChain chain(base, {"Found", "Made", "work"});
        ASSERT_TRUE(chain.isValid()) << chain.error();
        EXPECT_EQ(chain.path(), base + u"/Found/Made/work"_s);
        EXPECT_TRUE(chain.madeLast());
        EXPECT_EQ(modeOf(base + u"/Found/Made"_s), 0700u);
        EXPECT_EQ(modeOf(chain.path()), 0700u);
    }
    EXPECT_EQ(treeOf(base).keys(), QStringList{u"Found/"_s});

    {
        MadeFolderChain chain(base, {"Made", "work"}, MadeFolderChain::Last::Named,
                              MadeFolderChain::Sharing::Shared);
        ASSERT_TRUE(chain.isValid());
        writeFile(chain.path() + u"/kept.txt"_s, "x");
    }
    // The shared folder is left to remove(Always); the one above it holds it.
    EXPECT_EQ(treeOf(base).keys(),
              (QStringList{u"Found/"_s, u"Made/"_s, u"Made/work/"_s, u"Made/work/kept.txt"_s}));
    QDir(base + u"/Made"_s).removeRecursively();

    {
        MadeFolderChain chain(base, {"Made", "work"}, MadeFolderChain::Last::Named,
                              MadeFolderChain::Sharing::Shared);
        ASSERT_TRUE(chain.isValid());
        chain.remove(MadeFolderChain::LastFolder::Always);
    }
    EXPECT_EQ(treeOf(base).keys(), QStringList{u"Found/"_s});

    // A unique last folder is new each time.
    MadeFolderChain first(base, {"tmpXXXXXX.tmp"}, MadeFolderChain::Last::Unique);
    MadeFolderChain second(base, {"tmpXXXXXX.tmp"}, MadeFolderChain::Last::Unique);
    ASSERT_TRUE(first.isValid() && second.isValid());
    EXPECT_NE(first.path(), second.path());
    EXPECT_TRUE(first.path().endsWith(u".tmp"_s));
    EXPECT_FALSE(first.path().contains(u"XXXXXX"_s));
}

// Another user's folder (or the user's own) in root's folder that everyone writes without the
// sticky bit fails the check as a base: nothing is made in it. A link at a part's name is never
// followed.
TEST(MadeFolderChain, NothingIsMadeInAFolderThatFailsTheCheck)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "gives folders to another user, which needs root";
    ScratchDir scratch;
    const QString open = scratch.filePath(u"open"_s);
    ASSERT_TRUE(QDir().mkpath(open + u"/his"_s));
    ASSERT_TRUE(QDir().mkpath(scratch.filePath(u"own/target"_s)));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    ASSERT_EQ(::chown(QFile::encodeName(open + u"/his"_s).constData(), kOther, kOther), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(open + u"/his"_s).constData(), 0777), 0);
    ASSERT_TRUE(QFile::link(scratch.filePath(u"own/target"_s), scratch.filePath(u"own/Temp_QZ"_s)));
    const FileTree before = treeOf(scratch.path());
    struct Case
    {
        const char *what;
        QString base;
        int error;
    };
    const Case cases[] = {
        {"his folder", open + u"/his"_s, EPERM},
        {"a link at the first part", scratch.filePath(u"own"_s), ENOTDIR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MadeFolderChain chain(c.base, {"Temp_QZ", "tessmar"});
        EXPECT_FALSE(chain.isValid());
        EXPECT_EQ(chain.error(), c.error);
        EXPECT_EQ(treeOf(scratch.path()), before);
    }
}

// A folder made is removed only while its name holds it: one put at the name after it was moved
// away stays, and so does the moved one, which is no longer at the name the run made.
TEST(MadeFolderChain, AFolderPutAtTheNameIsNeverRemoved)
{
    ScratchDir scratch;
    const QString base = scratch.filePath(u"base"_s);
    ASSERT_TRUE(QDir().mkpath(base));
    {
        MadeFolderChain chain(base, {"Temp_QZ", "tessmar"});
        ASSERT_TRUE(chain.isValid());
        ASSERT_TRUE(QDir().rename(base + u"/Temp_QZ"_s, base + u"/moved"_s));
        ASSERT_TRUE(QDir().mkpath(base + u"/Temp_QZ/tessmar"_s));
    }
    EXPECT_EQ(treeOf(base).keys(),
              (QStringList{u"Temp_QZ/"_s, u"Temp_QZ/tessmar/"_s, u"moved/"_s}));
}
