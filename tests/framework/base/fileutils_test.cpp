/*
 * The tests run the file helpers against real files and compare the results with what is then on
 * disk. A test makes one or more ScratchDir folders, lays out files with makeFile, ages them with
 * touch where time matters, calls the helper, and checks its answer, the out count, the TErr
 * number or the listing from tree. Where an independent witness exists, it is an outside program:
 * df for free space, python3 for the encoding. Most state lives in the scratch folders; the
 * start-up folder test also changes environment variables and process-wide defaults, and one
 * deletion test needs root to act as another user.
 */
#include "framework/base/fileutils.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/errorobject.h"
#include "platform/fileops.h"
#include "platform/paths.h"
#include "platform/privatefolder.h"

#include "support/qtprinters.h"
#include "support/runprocess.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <cstdlib>
#include <system_error>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Writes the file, making its folders first.
void makeFile(const QString &name, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(name).path());
    writeFile(name, data);
}

// Sets the modification time through the touch program, so when may be anything its -d option
// reads: a day, a day with a time, or a relative text such as "10 days ago". Times without a zone
// are local time.
void touch(const QString &name, const QString &when)
{
    processOutput(u"touch"_s, {u"-m"_s, u"-d"_s, when, name});
}

// Files below Root, relative, sorted.
QStringList tree(const QString &Root)
{
    QStringList names;
    QDir root(Root);
    for (const QFileInfo &info :
         root.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // isDir() follows links, so a link to a folder is listed like a folder, with its contents
        // below it.
        if (info.isDir()) {
            const QStringList inner = tree(info.filePath());
            names.append(info.fileName() + u'/');
            for (const QString &n : inner)
                names.append(info.fileName() + u'/' + n);
        } else {
            names.append(info.fileName());
        }
    }
    // Sorting is by character code over the whole relative path, and expected lists must be in
    // that order: "sub/" comes before "sub/deep/", and a name starting with "." before one
    // starting with a letter.
    names.sort();
    return names;
}

} // namespace

TEST(FileUtils, FreeFileNamesCountUp)
{
    ScratchDir scratch;
    const QString dir = scratch.path() + u'/';
    // The folder is accepted with or without a closing slash and the extension with or without its
    // dot. While the plain name is free, no number is added.
    EXPECT_EQ(getFreeFileName(scratch.path(), u"report", u"csv"), dir + u"report.csv"_s);
    makeFile(dir + u"report.csv"_s);
    EXPECT_EQ(getFreeFileName(dir, u"report", u".csv"), dir + u"report.001.csv"_s);
    makeFile(dir + u"report.001.csv"_s);
    // Backslashes and a "." step in the folder are tidied out of the result. The own format "_%d"
    // starts its own series: report.csv is taken, report_1.csv is not, although report.001.csv
    // exists.
    EXPECT_EQ(getFreeFileName(scratch.path() + u"\\.\\"_s, u"report", u"csv", u"_%d"),
              dir + u"report_1.csv"_s);
    EXPECT_EQ(getFreeFileName(dir, u"report", u"csv", u".%.3d"), dir + u"report.002.csv"_s);
    EXPECT_EQ(getFreeFileName(dir, u"noext", u""), dir + u"noext"_s);

    // The Ex form takes one whole path and puts the number before the extension, unless a
    // placeholder in the name says where it goes.
    EXPECT_EQ(getFreeFileNameEx(dir + u"other.csv"_s), dir + u"other.csv"_s);
    EXPECT_EQ(getFreeFileNameEx(dir + u"report.csv"_s), dir + u"report.002.csv"_s);
    // %CNTX% asks for a number even when the plain name is free: other.csv does not exist, yet the
    // answer is other.001.csv. %CNT%, in either case of letters, vanishes while the name without
    // it is free.
    EXPECT_EQ(getFreeFileNameEx(dir + u"other%CNTX%.csv"_s), dir + u"other.001.csv"_s);
    EXPECT_EQ(getFreeFileNameEx(dir + u"other%cnt%.csv"_s), dir + u"other.csv"_s);
    EXPECT_EQ(getFreeFileNameEx(dir + u"report_%CNT%_x.csv"_s, u"%d"), dir + u"report__x.csv"_s);
    makeFile(dir + u"report__x.csv"_s);
    // With report__x.csv now taken, the placeholder gets its first number, here 1 in the format
    // "%d".
    EXPECT_EQ(getFreeFileNameEx(dir + u"report_%CNT%_x.csv"_s, u"%d"), dir + u"report_1_x.csv"_s);
}

TEST(FileUtils, ChecksAddNumberedErrors)
{
    ScratchDir scratch;
    const QString name = scratch.filePath(u"f.txt"_s);
    TErr err;
    // The answer is False with or without a TErr to fill; the error object just adds the number
    // and the file name for the caller.
    EXPECT_FALSE(FileExistsErr(name, true, &err, false));
    EXPECT_EQ(err.XLastError(), 103);
    EXPECT_TRUE(err.XLastErrorExtraText().endsWith(u"f.txt"_s));
    EXPECT_FALSE(FileExistsErr(name, true, nullptr, false));

    // Cleared here so that NoError() below speaks for the three successful checks in between, of
    // which the first is made on a file that does not exist yet.
    err.ClearError();
    EXPECT_TRUE(CheckFileWritable(name, &err, false));
    makeFile(name);
    EXPECT_TRUE(FileExistsErr(name, false, &err, false));
    EXPECT_TRUE(CheckFileWritable(name, &err, false));
    EXPECT_TRUE(err.NoError());

    // The file is opened for reading, but with exclusive sharing, which is what makes the check
    // fail while the handle is open.
    int holder = openFile(name, fmOpenRead | fmShareExclusive);
    ASSERT_GE(holder, 0);
    EXPECT_FALSE(CheckFileWritable(name, &err, false));
    EXPECT_EQ(err.XLastError(), 114);
    EXPECT_TRUE(err.XLastErrorExtraText().startsWith(u" (zápis) "_s));
    // The handle must be closed before the next check, or its failure would not show that the
    // read-only flag alone is enough.
    closeFile(holder);
    ASSERT_TRUE(setReadOnlyFile(name, true));
    EXPECT_FALSE(CheckFileWritable(name, nullptr, false));
}

TEST(FileUtils, SaveTextToFileErrReportsTheSystemMessage)
{
    ScratchDir scratch;
    TErr err;
    const QString good = scratch.filePath(u"out.txt"_s);
    EXPECT_TRUE(SaveTextToFileErr(&err, u"žluť", good, false));
    EXPECT_TRUE(SaveAnsiToFileErr(&err, "\x9A", good, true));
    // The first call encodes its text as windows-1250 (ž is 9E, ť is 9D), the second adds its byte
    // 9A unchanged. Its last argument true appends: four bytes and then one.
    EXPECT_EQ(readFile(good), QByteArray("\x9Elu\x9D\x9A"));
    EXPECT_TRUE(err.NoError());

    // A regular file stands where the path needs a folder, so the save fails for any user, root
    // included; a folder without write permission would not stop root.
    makeFile(scratch.filePath(u"file"_s));
    const QString bad = scratch.filePath(u"file/out.txt"_s);
    EXPECT_FALSE(SaveTextToFileErr(&err, u"x", bad, false));
    EXPECT_EQ(err.XLastError(), 114);
    EXPECT_TRUE(err.XLastErrorExtraText().endsWith(u' ' + bad));
    // More than a space and the path means that some message text stands before them.
    EXPECT_GT(err.XLastErrorExtraText().size(), bad.size() + 1);
}

TEST(FileUtils, TestFolderWritableLeavesNothingBehind)
{
    ScratchDir scratch;
    // With true the missing folders are made, and they stay; the listing shows that no trial file
    // is left in them.
    EXPECT_TRUE(TestFolderWritable(scratch.filePath(u"new/sub"_s), true));
    EXPECT_EQ(tree(scratch.path()), (QStringList{u"new/"_s, u"new/sub/"_s}));
    makeFile(scratch.filePath(u"file"_s));
    EXPECT_FALSE(TestFolderWritable(scratch.filePath(u"file/below"_s), false));
}

TEST(FileUtils, DeleteFilesByMaskAgeAndExclusions)
{
    ScratchDir scratch;
    const QString root = scratch.path() + u'/';
    for (const QString &name : {u"a.log"_s, u"b.log"_s, u"keep.txt"_s, u".hidden.log"_s,
                                u"sub/c.log"_s, u"sub/deep/d.log"_s, u"skip/e.log"_s})
        makeFile(root + name);
    // touch reads its times as local time, so the limit has to be compared as local time too.
    // b.log is set to this very second to pin down that "older" is strict.
    const TDateTime limit = EncodeDateTime(2020, 6, 1, 12, 0, 0, 0);
    touch(root + u"a.log"_s, u"2020-05-01 00:00"_s);
    touch(root + u"b.log"_s, u"2020-06-01 12:00:00"_s); // exactly at the limit: kept
    touch(root + u"sub/c.log"_s, u"2020-01-01"_s);
    touch(root + u"sub/deep/d.log"_s, u"2020-01-01"_s);
    touch(root + u"skip/e.log"_s, u"2020-01-01"_s);
    touch(root + u".hidden.log"_s, u"2020-01-01"_s);

    QStringList shown;
    // Starts at a value no deletion can give, so a call that leaves the count alone is noticed.
    int count = -1;
    DeleteFilesEx(
        scratch.path(), u"*.log", true, false, count, limit, u"SKIP;;nothing",
        [&](const QString &t) { shown.append(t); }, false, u"Dir ");
    // The four are a.log, .hidden.log, sub/c.log and sub/deep/d.log. b.log sits at the limit,
    // keep.txt misses the mask, and skip is left out by "SKIP" whatever the case of its letters;
    // the blank entry between the semicolons excludes nothing. The emptied sub/deep stays because
    // removing empty folders is off.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(tree(scratch.path()), (QStringList{u"b.log"_s, u"keep.txt"_s, u"skip/"_s,
                                                 u"skip/e.log"_s, u"sub/"_s, u"sub/deep/"_s}));
    // One heading line and then one line for each folder searched, parents first, with the given
    // prefix. The excluded skip folder gets none.
    ASSERT_EQ(shown.size(), 4);
    EXPECT_TRUE(shown[0].startsWith(u"DeleteFileEx in "_s + root + u"*.log 1 Older:"_s));
    EXPECT_EQ(shown.mid(1),
              (QStringList{u"Dir *.log"_s, u"Dir sub/*.log"_s, u"Dir sub/deep/*.log"_s}));

    // Without an age every matching file goes; empty folders are removed.
    DeleteFilesEx(root, u"*.*", true, true, count, -1, {}, {}, false, {});
    // The count starts afresh with the call: b.log, keep.txt and skip/e.log make 3, not 4 + 3. The
    // folders removed along with them are not counted.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(tree(scratch.path()), QStringList());
}

TEST(FileUtils, DeleteFilesByDateExpressionAndWholeFolders)
{
    ScratchDir scratch;
    const QString root = scratch.path() + u'/';
    makeFile(root + u"old.log"_s);
    makeFile(root + u"new.log"_s);
    touch(root + u"old.log"_s, u"10 days ago"_s);
    int count = -1;
    // old.log is ten days old and new.log was just written, so a limit of a few days separates
    // them.
    DeleteFilesByDateExpr(root, u"*.log", false, false, count, u"DB;3");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(tree(root), QStringList{u"new.log"_s});
    DeleteFilesByDateExpr(root, u"*.log", false, false, count, u"");
    EXPECT_EQ(count, 1);

    makeFile(root + u"w/a/b.txt"_s);
    makeFile(root + u"w/c.txt"_s);
    ASSERT_TRUE(setReadOnlyFile(root + u"w/c.txt"_s, true));
    // The answer is False while w itself stays, although everything in it is gone, the read-only
    // c.txt and the subfolder included. With true, below, w goes as well and the answer is True;
    // the closing backslash counts as a separator.
    EXPECT_FALSE(DeleteFolderFiles(root + u"w"_s, false));
    EXPECT_EQ(tree(root), QStringList{u"w/"_s});
    makeFile(root + u"w/a/b.txt"_s);
    EXPECT_TRUE(DeleteFolderFiles(root + u"w\\"_s, true));
    EXPECT_EQ(tree(root), QStringList());
}

// A link is removed as a link, whatever it points to; what it points to stays as it was, a
// read-only file with its mode. The age of a link is its own.
TEST(FileUtils, DeleteFilesRemovesLinksAsLinks)
{
    ScratchDir scratch;
    // The link targets live in a second folder, so the walk can reach them through the links alone
    // and any damage shows in its own listing.
    ScratchDir outside;
    const QString root = scratch.path() + u'/';
    makeFile(outside.filePath(u"inner/i.log"_s));
    makeFile(outside.filePath(u"ro.log"_s));
    ASSERT_TRUE(setReadOnlyFile(outside.filePath(u"ro.log"_s), true));
    makeFile(root + u"sub/a.log"_s);
    // The folder link bears a name that matches the mask, and i.log and ro.log behind it match
    // too: a walk that went through the link would delete them.
    ASSERT_TRUE(QFile::link(outside.path(), root + u"sub/dir.log"_s));
    ASSERT_TRUE(QFile::link(outside.filePath(u"ro.log"_s), root + u"ro.log"_s));
    ASSERT_TRUE(QFile::link(outside.filePath(u"none"_s), root + u"gone.log"_s));
    // -h dates the link itself. Without it touch would follow the link and create the missing
    // target.
    processOutput(u"touch"_s, {u"-h"_s, u"-d"_s, u"2001-01-01"_s, root + u"gone.log"_s});

    int count = -1;
    DeleteFilesEx(root, u"*.log", true, true, count, EncodeDateTime(2010, 1, 1, 0, 0, 0, 0), {}, {},
                  false, {});
    // gone.log, dated 2001, is the one entry older than 2010. The count is the proof that it went,
    // as tree does not list a link without a target.
    EXPECT_EQ(count, 1);
    // The listing follows links.
    EXPECT_EQ(tree(root), (QStringList{u"ro.log"_s, u"sub/"_s, u"sub/a.log"_s, u"sub/dir.log/"_s,
                                       u"sub/dir.log/inner/"_s, u"sub/dir.log/inner/i.log"_s,
                                       u"sub/dir.log/ro.log"_s}));
    DeleteFilesEx(root, u"*.log", true, true, count, -1, {}, {}, false, {});
    // ro.log, sub/a.log and sub/dir.log, the folder link counting as one. That empties sub, which
    // is then removed.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(tree(root), QStringList());
    EXPECT_EQ(tree(outside.path()), (QStringList{u"inner/"_s, u"inner/i.log"_s, u"ro.log"_s}));
    EXPECT_TRUE(isReadOnlyFile(outside.filePath(u"ro.log"_s)));
}

// Run by an unprivileged user: a selected file that stays (one in a folder the user may not
// change, any in a folder to be searched that the user may not read) makes the answer False;
// a folder the walk does not search, an excluded one, or an unreadable one that was empty and
// went, do not. A read-only file that stays keeps its mode.
TEST(FileUtils, DeleteFilesAnswersWhetherSelectedFilesStay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the deletion as another user, which needs root";
    ScratchDir scratch;
    const QString root = scratch.path() + u'/';
    for (const QString &name : {u"clean/a.tmp"_s, u"locked/a.tmp"_s, u"locked/sub/b.tmp"_s,
                                u"fixed/c.tmp"_s, u"bare/a.tmp"_s})
        makeFile(root + name);
    ASSERT_TRUE(QDir().mkpath(root + u"bare/sub"_s));
    // Gives the entry to the user, with the group of the same number, and sets its mode; False if
    // either step fails.
    const auto own = [](const QString &name, uid_t user, mode_t mode) {
        const QByteArray n = QFile::encodeName(name);
        return ::chown(n.constData(), user, user) == 0 && ::chmod(n.constData(), mode) == 0;
    };
    // The scratch folder itself is handed over too, so that the other user can get into it.
    // locked/sub, bare/sub and fixed are missing here on purpose: they stay with root below.
    for (const QString &name : {scratch.path(), root + u"clean"_s, root + u"clean/a.tmp"_s,
                                root + u"locked"_s, root + u"locked/a.tmp"_s, root + u"bare"_s,
                                root + u"bare/a.tmp"_s, root + u"fixed/c.tmp"_s})
        ASSERT_TRUE(own(name, kUnprivilegedUser, QFileInfo(name).isDir() ? 0755 : 0644));
    // The user can neither look into locked/sub nor empty it, so b.tmp must stay.
    ASSERT_TRUE(own(root + u"locked/sub"_s, 0, 0700));
    // Unreadable as well, but empty: removing an empty folder takes rights on its parent, and bare
    // belongs to the user.
    ASSERT_TRUE(own(root + u"bare/sub"_s, 0, 0));
    ASSERT_TRUE(own(root + u"fixed/c.tmp"_s, kUnprivilegedUser, 0444));
    // Deleting a file needs write permission on its folder, not on the file. The user owns c.tmp
    // but may not write in fixed, so it stays.
    ASSERT_TRUE(own(root + u"fixed"_s, 0, 0555));

    struct Case
    {
        QString folder;
        bool subFolders;
        bool removeEmpty;
        QString exclusions;
        bool allGone;
    };
    // The cases run in this order on the same tree. The first pass over locked deletes a.tmp and
    // does not enter sub, the second excludes sub, and the third must search it and fails; so one
    // folder gives True, True and False.
    const Case cases[] = {
        {u"clean"_s, true, true, {}, true},         {u"locked"_s, false, false, {}, true},
        {u"locked"_s, true, false, u"sub"_s, true}, {u"locked"_s, true, true, {}, false},
        {u"fixed"_s, true, true, {}, false},        {u"bare"_s, true, true, {}, true},
    };
    // A wrong answer in case i sets bit i, so a single number names all failing cases: if just the
    // fixed case, index 4, were wrong, the result would be 16.
    const int wrong = runInChild(
        [&] {
            int bits = 0;
            for (int i = 0; i < int(std::size(cases)); ++i) {
                const Case &c = cases[i];
                int count = 0;
                if (DeleteFilesEx(root + c.folder, u"*.tmp", c.subFolders, c.removeEmpty, count, -1,
                                  c.exclusions) != c.allGone)
                    bits |= 1 << i;
            }
            return bits;
        },
        {.unprivileged = true});
    EXPECT_EQ(wrong, 0) << "each bit a case whose answer was wrong";
    ::chmod(QFile::encodeName(root + u"fixed"_s).constData(), 0755);
    // clean and bare are empty now but still there: the folder a deletion starts from is not
    // removed with the empty ones below it. bare/sub is gone.
    EXPECT_EQ(tree(root), (QStringList{u"bare/"_s, u"clean/"_s, u"fixed/"_s, u"fixed/c.tmp"_s,
                                       u"locked/"_s, u"locked/sub/"_s, u"locked/sub/b.tmp"_s}));
    EXPECT_TRUE(isReadOnlyFile(root + u"fixed/c.tmp"_s));
}

TEST(FileUtils, DeleteFileIfFolderExists)
{
    ScratchDir scratch;
    const QString name = scratch.filePath(u"f.txt"_s);
    makeFile(name);
    EXPECT_TRUE(DeleteFileIfFolderExists(name));
    EXPECT_FALSE(QFile::exists(name));
    // A missing folder counts as success, since there is nothing to delete, and the call must not
    // create the folder on the way.
    EXPECT_TRUE(DeleteFileIfFolderExists(scratch.filePath(u"no/such/f.txt"_s)));
    EXPECT_FALSE(QDir(scratch.filePath(u"no"_s)).exists());
    makeFile(name);
    EXPECT_TRUE(DeleteFileIfAllowed(name));
}

TEST(FileUtils, DiskFreeSpace)
{
    ScratchDir scratch;
    int64_t free = -1, all = -1;
    // The folder need not exist yet; the call still finds the free space for it.
    ASSERT_TRUE(GetDiskFree(scratch.filePath(u"not/yet"_s), free, true));
    ASSERT_TRUE(GetDiskFree(scratch.path(), all, false));
    // With true the figure is the space open to ordinary users, the one df calls available; with
    // false it may also hold blocks reserved for root, so it is not smaller.
    EXPECT_GE(all, free);
    EXPECT_TRUE(CheckDiskFreeSpace(scratch.path(), free, true, 0));
    EXPECT_FALSE(CheckDiskFreeSpace(scratch.path(), free, true, INT64_MAX));
    // Placeholders are recognised in either case of letters. %disk% gives a path from "/", and the
    // text for the free space ends in bytes.
    const QString text = DiskFreeText(scratch.path(), u"[%disk%] %FREE%");
    EXPECT_TRUE(text.startsWith(u"[/"_s));
    EXPECT_TRUE(text.endsWith(u" B)"_s));
    EXPECT_EQ(DiskFreeText(scratch.path(), u""), QString());
}

TEST(FileUtils, DiskFreeAgreesWithDf)
{
    ScratchDir scratch;
    int64_t free = -1;
    ASSERT_TRUE(GetDiskFree(scratch.path(), free, true));
    const QByteArray out = processOutput(u"df"_s, {u"-B1"_s, u"--output=avail"_s, scratch.path()});
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // df prints a heading line and then the number, in bytes because of -B1.
    ASSERT_EQ(lines.size(), 2) << out.constData();
    bool ok = false;
    const int64_t byDf = lines.last().trimmed().toLongLong(&ok);
    ASSERT_TRUE(ok) << out.constData();
    // Other processes write to the same file system between the two calls.
    EXPECT_LE(std::llabs(free - byDf), int64_t(64) << 20) << free << " " << byDf;
}

// The start-up folders are process-wide; this test owns them.
TEST(FileUtils, StartFoldersFromSettingsAndTheTemporaryFolder)
{
    ScratchDir scratch;
    const QString app = scratch.filePath(u"app/"_s), tmp = scratch.filePath(u"tmp/"_s);
    QDir().mkpath(app);
    const ScopedEnv appDir("TESSMAR_APPDIR", QFile::encodeName(app));
    // The runtime folder is used only while it is private.
    const auto freshRuntime = [&tmp] {
        QDir(tmp).removeRecursively();
        QDir().mkpath(tmp);
        QFile::setPermissions(tmp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    freshRuntime();
    const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(tmp));
    // The instance locks keep out of the folder whose tree is checked.
    const ScopedEnv lockDir("TESSMAR_LOCK_DIR", QFile::encodeName(scratch.filePath(u"locks"_s)));
    QDir().mkpath(scratch.filePath(u"locks"_s));
    const QString program = AppNameNoExt();
    // The path in the settings is relative to the application folder and has a backslash: from
    // app/ it leads to Data2/ beside it. The default keeps the raw text, UsrDatDir() gives the
    // resolved path.
    makeFile(app + program + u".set.ini"_s, "[Program]\r\nUserDataDirectory=..\\Data2\r\n");

    // The first lambda returns a copy, so the values of before the test can be put back after the
    // changes below.
    const auto keepDefaults =
        saveSetting([] { return ApplicationQZDefaults(); },
                    [](const TApplicationQZDefaults &saved) { ApplicationQZDefaults() = saved; });
    ApplicationQZDefaults().Clear();
    // Set although the override wins for now; it decides further down, once the override is gone.
    ApplicationQZDefaults().UsrDatDirDefaultLocation = cdpDataDirInAppDir;
    InitUsrDatDir();
    EXPECT_EQ(ApplicationQZDefaults().UsrDatDirDefaultOverride, u"..\\Data2"_s);
    EXPECT_EQ(UsrDatDir(), scratch.filePath(u"Data2/"_s));
    EXPECT_EQ(TmpDatDir(), tmp + u"Temp_QZ/"_s + program + u'/');
    EXPECT_TRUE(TmpDatDirIsOwnWorkDir());
    EXPECT_EQ(tree(tmp), (QStringList{u"Temp_QZ/"_s, u"Temp_QZ/"_s + program + u'/'}));
    QString sub;
    // An empty name is filled with the user data folder itself, and the folder exists afterwards.
    ForceUsrDatSubDir(sub);
    EXPECT_EQ(sub, UsrDatDir());
    EXPECT_TRUE(QDir(sub).exists());

    // Without an override the application default decides.
    ApplicationQZDefaults().UsrDatDirDefaultOverride.clear();
    QFile::remove(app + program + u".set.ini"_s);
    InitUsrDatDir();
    EXPECT_EQ(UsrDatDir(), app + u"Data/"_s);

    SetTmpDatSubLocation(u"Shop2");
    // The sub-location comes between Temp_QZ and the program name, and shows after
    // InitTmpDatDir(). It is reset below so that the later paths do not contain it.
    EXPECT_TRUE(InitTmpDatDir());
    EXPECT_EQ(TmpDatDir(), tmp + u"Temp_QZ/Shop2/"_s + program + u'/');
    SetTmpDatSubLocation({});

    // A blocked work folder falls back to the ".dir" one, then to a new temporary name.
    freshRuntime();
    makeFile(tmp + u"Temp_QZ/"_s + program, "blocks");
    EXPECT_TRUE(InitTmpDatDir());
    EXPECT_EQ(TmpDatDir(), tmp + u"Temp_QZ/"_s + program + u".dir/"_s);
    EXPECT_TRUE(TmpDatDirIsOwnWorkDir());
    freshRuntime();
    // Here the file blocks Temp_QZ itself, so the ".dir" variant cannot be made either. The new
    // name lies directly in the runtime folder and does not count as the program's own work
    // folder.
    makeFile(tmp + u"Temp_QZ"_s, "blocks");
    EXPECT_TRUE(InitTmpDatDir());
    EXPECT_TRUE(TmpDatDir().startsWith(tmp + u"tmp"_s));
    EXPECT_TRUE(TmpDatDir().endsWith(u".tmp/"_s));
    EXPECT_FALSE(TmpDatDirIsOwnWorkDir());

    // A runtime folder others may enter is not used: the work folder goes to a private one.
    freshRuntime();
    // Read and enter rights for others are enough to rule the folder out, though they still could
    // not write in it.
    QFile::setPermissions(tmp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                   QFile::ReadOther | QFile::ExeOther);
    EXPECT_TRUE(InitTmpDatDir());
    EXPECT_FALSE(TmpDatDir().startsWith(tmp));
    EXPECT_EQ(TmpDatDir(), privateTempFolder() + u"Temp_QZ/"_s + program + u'/');
    EXPECT_TRUE(isPrivateFolder(privateTempFolder()));
}

TEST(FileUtils, SplitPathAndMask)
{
    ScratchDir dir;
    QString folder, mask;
    // An existing folder given without a closing slash is taken as the folder, with the mask
    // "*.*", not as a file name in its parent.
    ASSERT_TRUE(SplitPathAndMask(dir.path(), folder, mask));
    EXPECT_EQ(folder, dir.path() + u'/');
    EXPECT_EQ(mask, u"*.*"_s);
    ASSERT_TRUE(SplitPathAndMask(dir.path() + u"\\*.csv"_s, folder, mask));
    EXPECT_EQ(folder, dir.path() + u'/');
    EXPECT_EQ(mask, u"*.csv"_s);
    EXPECT_FALSE(SplitPathAndMask(u"", folder, mask));
}

TEST(FileUtils, FreeNameCanBeClaimed)
{
    ScratchDir dir;
    // The last argument true creates the file along with choosing its name. That is why the second
    // call moves on to 001 without a makeFile in between.
    const QString first = getFreeFileName(dir.path(), u"report", u"csv", u".%.3d", true);
    EXPECT_EQ(first, dir.filePath(u"report.csv"_s));
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_EQ(getFreeFileName(dir.path(), u"report", u"csv", u".%.3d", true),
              dir.filePath(u"report.001.csv"_s));
    const QString temp = NewTempFileIn(u"abcdef", dir.path());
    EXPECT_TRUE(QFileInfo(temp).fileName().startsWith(u"abc"_s));
}

TEST(FileUtils, FileNameMatchesByMode)
{
    struct Case
    {
        QString pattern;
        int mode;
        bool expected;
    } cases[] = {
        {u"DATA.csv"_s, 0, true}, {u"/x/data.csv"_s, 1, false}, {u"d*.CSV"_s, 2, true},
        {u"ATA"_s, 3, true},      {u"*.txt"_s, 4, false},       {u"ta.c"_s, 4, true},
    };
    // Modes 0, 2 and 3 ignore case, matching the name, a mask and a part of the name in turn. In
    // mode 1 the folder counts: /x/data.csv is not /tmp/data.csv.
    for (const Case &c : cases)
        EXPECT_EQ(FileNameMatches(u"/tmp/data.csv", c.pattern, c.mode), c.expected)
            << c.pattern.toStdString() << " " << c.mode;
    // Entries are split at semicolons and may be quoted; one match is enough, here the second.
    EXPECT_TRUE(FileNameMatchesList(u"/tmp/data.csv", u"\"*.txt\";*.csv", 2));
    // A quoted path may contain spaces and comes back without its quotes; an unquoted one ends
    // before the arguments.
    EXPECT_EQ(ExeFromCommandLine(u" \"/opt/my app/run\" -x"), u"/opt/my app/run"_s);
    EXPECT_EQ(ExeFromCommandLine(u"C:\\Prog\\App.EXE /s"), u"C:\\Prog\\App.EXE"_s);
    EXPECT_TRUE(IsUNCPath(u"  \\\\server\\share"));
}

TEST(FileUtils, ConvertFileEncodingAgreesWithPythonCodecs)
{
    ScratchDir dir;
    const QString name = dir.filePath(u"text.txt"_s);
    // QStringEncoder depends on ICU for windows-1250, so a Qt built without it cannot prepare this
    // file.
    writeFile(name, QStringEncoder("windows-1250").encode(u"Příliš žluťoučký"_s));
    ASSERT_TRUE(ConvertFileEncoding(name, u"UTF-8"));
    // The codec utf-8-sig puts the byte order mark EF BB BF first, so the converted file must
    // start with it. Writing to stdout.buffer keeps Python from encoding the output again.
    const QByteArray expected = processOutput(
        u"python3"_s,
        {u"-c"_s,
         u"import sys; sys.stdout.buffer.write('Příliš žluťoučký'.encode('utf-8-sig'))"_s});
    EXPECT_EQ(readFile(name), expected);
    // The file is UTF-8 by now, and a second conversion answers False.
    EXPECT_FALSE(ConvertFileEncoding(name, u"UTF-8"));
}

TEST(FileUtils, PatchFileByte)
{
    ScratchDir dir;
    const QString name = dir.filePath(u"bin.dat"_s);
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    writeFile(name, QByteArray("\x00\x01\x02", 3));
    // The value is combined with the old byte instead of replacing it: 0x01 at position 1 and 0x40
    // give 0x41. Positions count from 0, and the neighbours stay as they were.
    EXPECT_TRUE(PatchFileByte(name, 1, 0x40, 0, true));
    EXPECT_EQ(readFile(name), QByteArray("\x00\x41\x02", 3));
    TErr err;
    EXPECT_FALSE(PatchFileByte(dir.filePath(u"missing"_s), 0, 1, -1, false, &err));
    EXPECT_EQ(err.XLastError(), 105);
    // A position past the end is refused without touching the file.
    EXPECT_FALSE(PatchFileByte(name, 9, 1, -1, false, &err));
    EXPECT_EQ(readFile(name), QByteArray("\x00\x41\x02", 3));
}
