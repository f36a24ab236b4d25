#include "framework/base/fileprocessor.h"

#include "framework/text/stringlist.h"

#include "support/runprocess.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

void makeFile(const QString &name)
{
    QDir().mkpath(QFileInfo(name).path());
    writeFile(name, "x");
}

// A small tree with mixed case, hidden files and nested folders.
void makeTree(const ScratchDir &dir)
{
    for (const char *name : {"a.txt", "B.TXT", "c.csv", ".hidden.txt", "sub/d.txt", "sub/e.log",
                             "sub/deep/F.Txt", "old1.txt", "zz/old2.txt"})
        makeFile(dir.filePath(QString::fromLatin1(name)));
}

QStringList walk(const QString &root, const QString &mask, bool subFolders,
                 TDateTime newerThan = -1)
{
    QStringList found;
    TFileProcessor processor(nullptr);
    processor.FilesProcFile()->SetPathAndMask(root, mask);
    processor.FilesProcFile()->NewerThan = newerThan;
    if (subFolders)
        processor.FileProcessorOpts |= fpoProcessSubItems;
    processor.FileProcObj = [&found](TFilesProcFile *d) { found.append(d->FileNameWithPath()); };
    EXPECT_TRUE(processor.ProcessFiles());
    found.sort();
    return found;
}

QStringList findFiles(const QString &options, const QString &root, const QStringList &tests)
{
    QStringList args{root, u"-type"_s, u"f"_s};
    if (!options.isEmpty())
        args.prepend(options);
    const ProcessResult r = runProcess(u"find"_s, args + tests);
    EXPECT_EQ(r.exitCode, 0) << r.err.data();
    QStringList found = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
    found.sort();
    return found;
}

QStringList findFiles(const QString &root, const QStringList &tests)
{
    return findFiles({}, root, tests);
}

} // namespace

TEST(FileProcessor, WalkMatchesGnuFind)
{
    ScratchDir dir;
    makeTree(dir);
    const QString root = dir.path() + u'/';
    EXPECT_EQ(walk(root, u"*.txt"_s, true), findFiles(dir.path(), {u"-iname"_s, u"*.txt"_s}));
    EXPECT_EQ(walk(root, u"*.txt"_s, false),
              findFiles(dir.path(), {u"-maxdepth"_s, u"1"_s, u"-iname"_s, u"*.txt"_s}));

    processOutput(u"touch"_s, {u"-m"_s, u"-d"_s, u"2001-02-03 04:05:06"_s,
                               dir.filePath(u"sub/d.txt"_s), dir.filePath(u"a.txt"_s)});
    // 2010-01-01 as days since 1899-12-30.
    EXPECT_EQ(walk(root, u"*"_s, true, 40179),
              findFiles(dir.path(), {u"-newermt"_s, u"2010-01-01"_s}));
}

// Links found by the walk are never followed: not into a linked folder, not to a linked file's
// target (as find does without -L); a file named exactly by the mask is taken as named.
TEST(FileProcessor, LinksAreNotFollowed)
{
    ScratchDir dir;
    ScratchDir outside;
    makeTree(dir);
    makeFile(outside.filePath(u"o.txt"_s));
    ASSERT_TRUE(QFile::link(dir.filePath(u"sub"_s), dir.filePath(u"linked"_s)));
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath(u"sub/deep/up"_s)));
    ASSERT_TRUE(QFile::link(outside.path(), dir.filePath(u"out"_s)));
    ASSERT_TRUE(QFile::link(outside.filePath(u"o.txt"_s), dir.filePath(u"sub/o.txt"_s)));
    ASSERT_TRUE(QFile::link(outside.filePath(u"none.txt"_s), dir.filePath(u"gone.txt"_s)));
    const QStringList walked = walk(dir.path() + u'/', u"*.txt"_s, true);
    EXPECT_EQ(walked, findFiles(dir.path(), {u"-iname"_s, u"*.txt"_s}));
    EXPECT_FALSE(walked.contains(dir.filePath(u"sub/o.txt"_s)));
    EXPECT_EQ(walk(dir.filePath(u"sub"_s), u"o.txt"_s, false),
              QStringList{dir.filePath(u"sub/o.txt"_s)});
    // The folder named as the root is walked even when it is a link.
    EXPECT_EQ(walk(dir.filePath(u"out"_s), u"*.txt"_s, true),
              QStringList{dir.filePath(u"out/o.txt"_s)});
    TStringList list;
    ASSERT_TRUE(FillFileListByMasks(nullptr, &list, dir.path(), u"*.txt", {}, true));
    QStringList listed = list.ToStringList();
    listed.sort();
    EXPECT_EQ(listed, walked);
}

TEST(FileProcessor, FoldersReachHandlerOnlyWhenNotExcluded)
{
    ScratchDir dir;
    makeTree(dir);
    QStringList names;
    TFileProcessor processor(nullptr);
    processor.FilesProcFile()->SetPathAndMask(dir.path(), u"*"_s);
    processor.FilesProcFile()->ExcludeAttrib = 0;
    processor.FileProcObj = [&names](TFilesProcFile *d) { names.append(d->FileName); };
    processor.ProcessFiles();
    EXPECT_TRUE(names.contains(u"sub"_s));
    EXPECT_FALSE(names.contains(u"."_s));
    EXPECT_FALSE(names.contains(u".."_s));
}

TEST(FileProcessor, MaskWithoutStarNeedsFullLength)
{
    ScratchDir dir;
    makeFile(dir.filePath(u"abc.txt"_s));
    makeFile(dir.filePath(u"abcd.txt"_s));
    EXPECT_EQ(walk(dir.path(), u"a?c.txt"_s, false), QStringList{dir.filePath(u"abc.txt"_s)});
}

TEST(FileProcessor, StopEndsWholeWalkWithoutClosingEvent)
{
    ScratchDir dir;
    makeTree(dir);
    QStringList events;
    TFileProcessor processor(nullptr);
    processor.FileProcessorOpts |= fpoProcessSubItems;
    TFilesProcFile *d = processor.FilesProcFile();
    d->SetPathAndMask(dir.path(), u"d.txt"_s);
    d->OnChangePathObj = [&events](TFilesProcFile *f) { events.append(f->FileName); };
    processor.FileProcObj = [](TFilesProcFile *f) { f->StopProcessingResultTrue(); };
    EXPECT_FALSE(processor.ProcessFiles());
    EXPECT_FALSE(events.contains(u".."_s));
    EXPECT_EQ(d->ProcessCallCounter(), 1);
}

TEST(FileProcessor, FillFileListIncludesLessExcludes)
{
    ScratchDir dir;
    makeTree(dir);
    TStringList list;
    ASSERT_TRUE(FillFileListByMasks(nullptr, &list, dir.path(), u"*.txt", u"old*.txt", true));
    QStringList names = list.ToStringList();
    names.sort();
    EXPECT_EQ(names,
              findFiles(dir.path(), {u"-iname"_s, u"*.txt"_s, u"!"_s, u"-iname"_s, u"old*.txt"_s}));
    EXPECT_FALSE(FillFileListByMasks(nullptr, nullptr, dir.path(), u"*", {}, false));
}

TEST(FileProcessor, FindVersionedFile)
{
    ScratchDir dir;
    makeFile(dir.filePath(u"setup_1.2.0.0.exe"_s));
    makeFile(dir.filePath(u"setup_1.3.0.0.exe"_s));
    makeFile(dir.filePath(u"setup_1.10.0.0.exe"_s));
    const QString plain = dir.filePath(u"setup.exe"_s);
    EXPECT_EQ(FindVersionedFile(nullptr, plain, u"1.2.5"), dir.filePath(u"setup_1.3.0.0.exe"_s));
    EXPECT_EQ(FindVersionedFile(nullptr, plain, u""), dir.filePath(u"setup_1.2.0.0.exe"_s));
    EXPECT_EQ(FindVersionedFile(nullptr, plain, u"2"), QString());
    makeFile(plain);
    EXPECT_EQ(FindVersionedFile(nullptr, plain, u"2"), plain);
}
