#include "framework/base/fileprocessor.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/text/stringlist.h"

#include "support/filetree.h"
#include "support/runprocess.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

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

// With fpoTakeLinkedFiles a link to a regular file is handed on as the file; a link to nothing,
// to a device or to a folder (never walked) is left out, logged, and makes the walk's result
// False. Without it every link is passed over by the rule and the result stays True. File lists
// do the same, and an exclude mask takes back what it covers.
TEST(FileProcessor, LinkedFilesAreTakenWhereAsked)
{
    ScratchDir dir;
    ScratchDir outside;
    makeFile(dir.filePath(u"a.txt"_s));
    makeFile(dir.filePath(u"sub/b.txt"_s));
    makeFile(outside.filePath(u"o.txt"_s));
    ASSERT_TRUE(QFile::link(outside.filePath(u"o.txt"_s), dir.filePath(u"l.txt"_s)));
    ASSERT_TRUE(QFile::link(outside.filePath(u"none"_s), dir.filePath(u"gone.txt"_s)));
    ASSERT_TRUE(QFile::link(u"/dev/null"_s, dir.filePath(u"sub/dev.txt"_s)));
    ASSERT_TRUE(QFile::link(outside.path(), dir.filePath(u"sub/linked"_s)));

    struct Case
    {
        TFileProcessorOpts opts;
        QStringList handled;
        QStringList leftOut; // shown, with "=" for a link passed over by the rule
        bool result;
    };
    const Case cases[] = {
        {fpoProcessSubItems,
         {u"a.txt"_s, u"sub/b.txt"_s},
         {u"=gone.txt"_s, u"=l.txt"_s, u"=sub/dev.txt"_s},
         true},
        {fpoProcessSubItems | fpoTakeLinkedFiles,
         {u"a.txt"_s, u"l.txt"_s, u"sub/b.txt"_s},
         {u"gone.txt"_s, u"sub/dev.txt"_s, u"sub/linked"_s},
         false},
        {fpoTakeLinkedFiles, {u"a.txt"_s, u"l.txt"_s}, {u"gone.txt"_s}, false},
    };
    const auto rel = [&](const QString &path) { return QDir(dir.path()).relativeFilePath(path); };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.opts));
        TFileProcessor processor(nullptr);
        processor.FilesProcFile()->SetPathAndMask(dir.path(), u"*.txt"_s);
        processor.FileProcessorOpts = c.opts;
        QStringList handled;
        processor.FileProcObj = [&](TFilesProcFile *d) { handled << rel(d->FileNameWithPath()); };
        EXPECT_EQ(processor.ProcessFiles(), c.result);
        QStringList leftOut;
        for (const TWalkLeftOut &item : std::as_const(processor.LeftOut)) {
            EXPECT_NE(item.Kind, TWalkLeftOutKind::Name);
            leftOut << (item.Kind == TWalkLeftOutKind::PassedLink ? u"="_s : QString()) +
                           rel(item.Shown);
        }
        handled.sort();
        leftOut.sort();
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(leftOut, c.leftOut);
    }

    TFileListWalk walk;
    walk.Opts = fpoProcessSubItems | fpoTakeLinkedFiles;
    TStringList list;
    QList<TWalkLeftOut> leftOut;
    ASSERT_TRUE(
        FillFileListByMasks(nullptr, &list, dir.path(), u"*.txt", u"gone.txt", walk, &leftOut));
    QStringList listed = list.ToStringList();
    listed.sort();
    EXPECT_EQ(listed, (QStringList{dir.filePath(u"a.txt"_s), dir.filePath(u"l.txt"_s),
                                   dir.filePath(u"sub/b.txt"_s)}));
    ASSERT_EQ(leftOut.size(), 2);
    EXPECT_EQ(leftOut[0].Shown, dir.filePath(u"sub/dev.txt"_s));
    EXPECT_EQ(leftOut[1].Shown, dir.filePath(u"sub/linked"_s));
}

// A link to a folder in a walk into sub-folders is named the same way whether its name can be
// carried or not: a walk that takes linked files names it whatever its mask, and answers False;
// one that passes links over notes it where the mask takes it, and a name that cannot be
// carried is named there as what it is.
TEST(FileProcessor, ALinkedFolderIsNamedWhetherItsNameCanBeCarriedOrNot)
{
    ScratchDir outside;
    makeFile(outside.filePath(u"o.txt"_s));
    struct Case
    {
        TFileProcessorOpts opts;
        QString mask;
        // What is left out, with "=" for a link passed over by the rule; "" for nothing.
        QString carried, notCarried;
    };
    const Case cases[] = {
        {fpoProcessSubItems | fpoTakeLinkedFiles, u"*.txt"_s, u"a"_s, u"a\\xFF"_s},
        {fpoProcessSubItems | fpoTakeLinkedFiles, u"*"_s, u"a"_s, u"a\\xFF"_s},
        {fpoProcessSubItems, u"*"_s, u"=a"_s, u"a\\xFF"_s},
        {fpoProcessSubItems, u"*.txt"_s, {}, {}},
    };
    for (const Case &c : cases) {
        for (const bool carried : {true, false}) {
            SCOPED_TRACE(QString(QString::number(int(c.opts)) + u' ' + c.mask + u' ' +
                                 (carried ? u"carried"_s : u"not carried"_s))
                             .toStdString());
            ScratchDir dir;
            makeFile(dir.filePath(u"sub/b.txt"_s));
            const QByteArray link = QFile::encodeName(dir.filePath(u"sub/a"_s)) +
                                    (carried ? QByteArray() : QByteArray("\xff"));
            ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), link.constData()),
                      0);
            TFileProcessor processor(nullptr);
            processor.FilesProcFile()->SetPathAndMask(dir.path(), c.mask);
            processor.FileProcessorOpts = c.opts;
            const bool result = processor.ProcessFiles();
            QStringList leftOut;
            for (const TWalkLeftOut &item : std::as_const(processor.LeftOut))
                leftOut << (item.Kind == TWalkLeftOutKind::PassedLink ? u"="_s : QString()) +
                               QDir(dir.filePath(u"sub"_s)).relativeFilePath(item.Shown);
            const QString expected = carried ? c.carried : c.notCarried;
            EXPECT_EQ(leftOut, expected.isEmpty() ? QStringList() : QStringList{expected});
            EXPECT_EQ(result, expected.isEmpty() || expected.startsWith(u'='));
            ::unlink(link.constData());
        }
    }
}

// A name that cannot be carried is left out with its folder shown; a folder of it is not walked
// (its file is never handed on as the file beside the tree), also when the mask misses it.
TEST(FileProcessor, NamesThatCannotBeCarriedAreLeftOut)
{
    ScratchDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    makeFolderBytes(root + "/tree");
    makeFolderBytes(root + "/victim");
    makeFileBytes(root + "/victim/keep.txt", "v");
    makeFolderBytes(root + "/tree/..\\victim");
    makeFileBytes(root + "/tree/..\\victim/keep.txt", "t");
    makeFileBytes(root + "/tree/\xff.txt", "x");
    makeFileBytes(root + "/tree/a.txt", "a");
    for (const bool subFolders : {false, true}) {
        TFileProcessor processor(nullptr);
        processor.FilesProcFile()->SetPathAndMask(dir.filePath(u"tree"_s), u"*.txt"_s);
        if (subFolders)
            processor.FileProcessorOpts |= fpoProcessSubItems;
        QStringList handled;
        processor.FileProcObj = [&](TFilesProcFile *d) { handled << d->FileNameWithPath(); };
        EXPECT_FALSE(processor.ProcessFiles());
        EXPECT_EQ(handled, QStringList{dir.filePath(u"tree/a.txt"_s)});
        QStringList shown;
        for (const TWalkLeftOut &item : std::as_const(processor.LeftOut)) {
            EXPECT_EQ(item.Kind, TWalkLeftOutKind::Name);
            shown << item.Shown;
        }
        QStringList expected{dir.filePath(u"tree/\\xFF.txt"_s)};
        if (subFolders)
            expected << dir.filePath(u"tree/..\\victim"_s);
        EXPECT_EQ(shown, expected);
    }
    removeTreeBytes(root);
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

// The application's ending stops the walk before its next entry and folder: the walk fails
// with 104, said once, and no later file reaches the handler.
TEST(FileProcessor, TheApplicationsEndingStopsTheWalk)
{
    ScratchDir dir;
    makeTree(dir);
    TErr err;
    TFileProcessor processor(&err);
    processor.FileProcessorOpts |= fpoProcessSubItems;
    TFilesProcFile *d = processor.FilesProcFile();
    d->SetPathAndMask(dir.path(), u"*.*"_s);
    processor.FileProcObj = [](TFilesProcFile *f) {
        if (f->ProcessCallCounter() == 2)
            RequestTerminate();
    };
    EXPECT_FALSE(processor.ProcessFiles());
    ResetAppTerminateFlags();
    EXPECT_EQ(d->ProcessCallCounter(), 2);
    EXPECT_EQ(err.XLastError(), cErrCodeUserAbort);
    EXPECT_EQ(err.ErrCounter(), 1);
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

    // A linked member is a member; one that leads nowhere is named in an error.
    ScratchDir outside;
    makeFile(outside.filePath(u"s.exe"_s));
    ASSERT_TRUE(QFile::link(outside.filePath(u"s.exe"_s), dir.filePath(u"setup_2.1.exe"_s)));
    ASSERT_TRUE(QFile::link(outside.filePath(u"none"_s), dir.filePath(u"setup_2.0.exe"_s)));
    TErr err;
    EXPECT_EQ(FindVersionedFile(&err, plain, u"2"), dir.filePath(u"setup_2.1.exe"_s));
    EXPECT_EQ(err.XLastError(), cErrCodeFileAccess);
    EXPECT_TRUE(err.EStr().contains(dir.filePath(u"setup_2.0.exe"_s))) << qPrintable(err.EStr());
}
