/*
 * Builds a folder tree with symbolic links in a scratch folder and checks what walkFolderTree
 * reports for it, then checks the helpers that recognise, date and remove a single link. Each walk
 * gets a FolderWalkSteps whose lambdas append to a list, and the list is compared as a whole, so
 * the order of the calls counts as much as their content. gtest makes a new fixture for each test,
 * so a test may delete links or add odd names without disturbing the next.
 */
#include "platform/folderwalk.h"

#include "support/filetree.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A tree with links of every kind, and the outside they point to.
class FolderWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkpath makes missing parents too, so these three paths also create tree, tree/sub and
        // outside, which the files and links below need.
        for (const QString &folder : {u"tree/sub/deep"_s, u"tree/.hidden"_s, u"outside/inner"_s})
            ASSERT_TRUE(QDir().mkpath(path(folder)));
        for (const QString &file :
             {u"tree/a.txt"_s, u"tree/sub/b.txt"_s, u"tree/sub/deep/c.txt"_s,
              u"tree/.hidden/h.txt"_s, u"outside/o.txt"_s, u"outside/inner/i.txt"_s})
            writeFile(path(file), "x");
        ASSERT_TRUE(QFile::link(path(u"outside"_s), path(u"tree/linkdir"_s)));
        ASSERT_TRUE(QFile::link(path(u"outside/o.txt"_s), path(u"tree/sub/link.txt"_s)));
        // Nothing is created at none, so this link dangles.
        ASSERT_TRUE(QFile::link(path(u"none"_s), path(u"tree/gone.txt"_s)));
        // Points back at the root of the walk: descending links would go round through
        // sub/deep/up/sub/deep/up without end.
        ASSERT_TRUE(QFile::link(path(u"tree"_s), path(u"tree/sub/deep/up"_s)));
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Every entry the walk hands on, relative to the scratch folder, a link marked with "@".
    QStringList walked(const QString &root, bool subFolders) const
    {
        QStringList seen;
        FolderWalkSteps steps;
        steps.entry = [&](const QString &Dir, const FolderEntry &Entry) {
            // Dir arrives with its trailing slash, so the name is appended directly.
            // relativeFilePath works on the text alone and resolves no links, which keeps names
            // under tree/linkdir as they were walked.
            const QString name = QDir(m_dir.path()).relativeFilePath(Dir + Entry.name);
            seen << ((Entry.attributes & faSymLink) ? u"@"_s + name : name);
            return true;
        };
        EXPECT_TRUE(walkFolderTree(root, u"*", faAnyFile, subFolders, steps));
        return seen;
    }

    ScratchDir m_dir;
};

TEST_F(FolderWalk, HandsLinksOnAsLinksAndNeverDescendsThem)
{
    // A folder's own entries come in name order before anything inside its sub-folders: sub is
    // listed fifth, its content only after .hidden/h.txt. linkdir and up appear once, with the
    // mark and nothing below them.
    EXPECT_EQ(walked(path(u"tree"_s), true),
              (QStringList{u"tree/.hidden"_s, u"tree/a.txt"_s, u"@tree/gone.txt"_s,
                           u"@tree/linkdir"_s, u"tree/sub"_s, u"tree/.hidden/h.txt"_s,
                           u"tree/sub/b.txt"_s, u"tree/sub/deep"_s, u"@tree/sub/link.txt"_s,
                           u"tree/sub/deep/c.txt"_s, u"@tree/sub/deep/up"_s}));
    EXPECT_EQ(walked(path(u"tree"_s), false),
              (QStringList{u"tree/.hidden"_s, u"tree/a.txt"_s, u"@tree/gone.txt"_s,
                           u"@tree/linkdir"_s, u"tree/sub"_s}));
    // The folder the caller names is walked even when it is a link.
    EXPECT_EQ(walked(path(u"tree/linkdir/"_s), true),
              (QStringList{u"tree/linkdir/inner"_s, u"tree/linkdir/o.txt"_s,
                           u"tree/linkdir/inner/i.txt"_s}));
}

TEST_F(FolderWalk, StepsComeInOrderAndAStopEndsTheWalk)
{
    QStringList order;
    FolderWalkSteps steps;
    const auto rel = [&](const QString &Dir) {
        return QDir(path(u"tree"_s)).relativeFilePath(Dir);
    };
    steps.enter = [&](const QString &Dir) {
        order << u"enter "_s + rel(Dir);
        // Turning .hidden away skips that folder alone: the expected order has no entry, done or
        // leave for it and goes on with sub.
        return !Dir.endsWith(u".hidden/"_s);
    };
    steps.entry = [&](const QString &Dir, const FolderEntry &Entry) {
        order << rel(Dir + Entry.name);
        // False from the entry step ends the whole walk, so sub/deep gets no done, and no leave
        // comes for it, for sub or for the root.
        return Entry.name != u"c.txt"_s;
    };
    steps.entriesDone = [&](const QString &Dir) { order << u"done "_s + rel(Dir); };
    steps.leave = [&](const QString &Dir) { order << u"leave "_s + rel(Dir); };
    EXPECT_FALSE(walkFolderTree(path(u"tree"_s), u"*.txt", faAnyFile, true, steps));
    EXPECT_EQ(order,
              (QStringList{u"enter ."_s, u"a.txt"_s, u"gone.txt"_s, u"done ."_s, u"enter .hidden"_s,
                           u"enter sub"_s, u"sub/b.txt"_s, u"sub/link.txt"_s, u"done sub"_s,
                           u"enter sub/deep"_s, u"sub/deep/c.txt"_s}));
}

// A name that cannot be carried never reaches the entry step and its folder is never walked:
// "..\\outside" is not the folder beside the tree. Each reaches the leftOut step once, a
// folder also when the mask does not match it; a link to a folder reaches linkedFolder.
TEST_F(FolderWalk, NamesThatCannotBeCarriedAreHandedOnApart)
{
    const QByteArray tree = QFile::encodeName(path(u"tree"_s)) + '/';
    makeFolderBytes(tree + "..\\outside");
    makeFileBytes(tree + "..\\outside/o.txt", "x");
    // The bytes 0xFF, 0xFE and 0xFD never occur in UTF-8, so names holding them have no faithful
    // QString form.
    makeFileBytes(tree + "sub/\xff.txt", "x");
    makeFolderBytes(tree + "sub/\xfe");
    // A link to a folder is handed on where a carried one reaches linkedFolder.
    ASSERT_EQ(::symlink(QFile::encodeName(path(u"outside"_s)).constData(),
                        (tree + "sub/\xfd").constData()),
              0);
    QStringList seen;
    FolderWalkSteps steps;
    const auto rel = [&](const QString &Dir, const QString &Name) {
        return QDir(m_dir.path()).relativeFilePath(Dir) + u'/' + Name;
    };
    steps.entry = [&](const QString &Dir, const FolderEntry &Entry) {
        seen << rel(Dir, Entry.name);
        return true;
    };
    steps.leftOut = [&](const QString &Dir, const LeftOutName &Name) {
        seen << u"left "_s + rel(Dir, Name.shown());
        return true;
    };
    steps.linkedFolder = [&](const QString &Dir, const FolderEntry &Entry) {
        seen << u"linked "_s + rel(Dir, Entry.name);
        return true;
    };
    EXPECT_TRUE(walkFolderTree(path(u"tree"_s), u"*.txt", 0, true, steps));
    // In each folder the names that match the mask come first, then the folders it misses. So
    // \xFF.txt is handed on before \xFD and \xFE although its byte is the highest, and linkdir
    // waits until .hidden has been walked.
    EXPECT_EQ(seen,
              (QStringList{u"tree/a.txt"_s, u"tree/gone.txt"_s, u"left tree/..\\outside"_s,
                           u"tree/.hidden/h.txt"_s, u"linked tree/linkdir"_s, u"tree/sub/b.txt"_s,
                           u"tree/sub/link.txt"_s, u"left tree/sub/\\xFF.txt"_s,
                           u"left tree/sub/\\xFD"_s, u"left tree/sub/\\xFE"_s,
                           u"tree/sub/deep/c.txt"_s, u"linked tree/sub/deep/up"_s}));
    // Without a linkedFolder step, linked folders the mask misses are not handed on.
    seen.clear();
    FolderWalkSteps noLinked = steps;
    noLinked.linkedFolder = nullptr;
    EXPECT_TRUE(walkFolderTree(path(u"tree/sub"_s), u"*.txt", 0, true, noLinked));
    // The \xFD link and up drop out with the step, while \xFE stays because it is a real folder.
    EXPECT_EQ(seen, (QStringList{u"tree/sub/b.txt"_s, u"tree/sub/link.txt"_s,
                                 u"left tree/sub/\\xFF.txt"_s, u"left tree/sub/\\xFE"_s,
                                 u"tree/sub/deep/c.txt"_s}));

    // Without sub-folders only what matches the mask; a stop from the step ends the walk.
    seen.clear();
    // With this mask every name matches, so the left-out ones now come in plain byte order: \xFD,
    // \xFE, \xFF.txt.
    EXPECT_TRUE(walkFolderTree(path(u"tree/sub"_s), u"*", faAnyFile, false, steps));
    EXPECT_EQ(seen, (QStringList{u"tree/sub/b.txt"_s, u"tree/sub/deep"_s, u"tree/sub/link.txt"_s,
                                 u"left tree/sub/\\xFD"_s, u"left tree/sub/\\xFE"_s,
                                 u"left tree/sub/\\xFF.txt"_s}));
    steps.leftOut = [](const QString &, const LeftOutName &) { return false; };
    EXPECT_FALSE(walkFolderTree(path(u"tree"_s), u"*.txt", 0, true, steps));
    // Removed by raw bytes, since a QString path could not name these entries again.
    removeTreeBytes(QFile::encodeName(m_dir.path()));
}

TEST_F(FolderWalk, ALinkIsRemovedAsALink)
{
    EXPECT_TRUE(isSymbolicLink(path(u"tree/linkdir/"_s)));
    EXPECT_FALSE(isSymbolicLink(path(u"tree/sub"_s)));
    int64_t ms = 0;
    // The target does not exist, so the time can only be that of the link itself.
    EXPECT_TRUE(linkLastWriteMs(path(u"tree/gone.txt"_s), ms));
    EXPECT_GT(ms, 0);
    EXPECT_FALSE(linkLastWriteMs(path(u"tree/a.txt"_s), ms));

    // On Linux unlink refuses linkdir/ because the slash makes it mean the folder behind the link,
    // so success here shows that the helper copes with the slash.
    for (const QString &link : {u"tree/linkdir/"_s, u"tree/sub/link.txt"_s, u"tree/gone.txt"_s})
        EXPECT_TRUE(removeSymbolicLink(path(link))) << qPrintable(link);
    EXPECT_FALSE(removeSymbolicLink(path(u"tree/a.txt"_s)));
    EXPECT_FALSE(removeSymbolicLink(path(u"tree/sub"_s)));
    EXPECT_TRUE(QFileInfo::exists(path(u"tree/a.txt"_s)));
    EXPECT_FALSE(QFileInfo(path(u"tree/linkdir"_s)).isSymLink());
    // Both targets outside the tree must survive the removal of the links to them.
    EXPECT_EQ(readFile(path(u"outside/o.txt"_s)), "x");
    EXPECT_EQ(readFile(path(u"outside/inner/i.txt"_s)), "x");
}

} // namespace
