/*
 * Runs the file time, delete, move, copy, size and search functions on real files in a scratch
 * folder and compares what they report with what the system sees. Times are checked from both
 * sides: touch sets one for the code to read, and stat reads back one the code has set, with date
 * working out the expected seconds. PragueTime has to be constructed before such a check, so that
 * this process and the programs it starts agree on the zone. Contents are read back after a
 * refused operation as well as after a successful one, since a refusal must leave both files as
 * they were.
 */
#include "framework/base/fileattributes.h"

#include "platform/fileops.h"

#include "support/qtprinters.h"
#include "support/runprocess.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ctime>

using namespace Qt::StringLiterals;

namespace {

// Runs a coreutils program; its trimmed output.
QString run(const QString &program, const QStringList &args)
{
    return QString::fromLocal8Bit(processOutput(program, args)).trimmed();
}

// Local time with daylight saving, for this process and the programs it runs.
class PragueTime
{
public:
    // Members are constructed before this body runs, so TZ already names Prague when the C library
    // reads it here.
    PragueTime() { ::tzset(); }

private:
    // Declared first, so it ends last: the zone is read again once TZ is back.
    ScopedRestore m_reread{[] { ::tzset(); }};
    ScopedEnv m_tz{"TZ", QByteArray("Europe/Prague")};
};

} // namespace

TEST(FileAttributes, TimesAreLocalWithTheRulesOfTheirDay)
{
    PragueTime tz;
    ScratchDir scratch;
    const QString name = scratch.filePath(u"t.txt"_s);
    writeFile(name, "x");
    struct Case
    {
        QString touch;
        int y, mo, d, h, mi, s, ms;
    };
    // A fixed offset would fail one of the first two rows by an hour. In the third, clocks jump
    // from 02:00 to 03:00 that night, so 03:00 directly follows 01:59:59.
    const Case cases[] = {
        {u"2021-01-15 08:30:05.250"_s, 2021, 1, 15, 8, 30, 5, 250},  // winter, UTC+1
        {u"2021-07-01 23:59:59.999"_s, 2021, 7, 1, 23, 59, 59, 999}, // summer, UTC+2
        {u"2021-03-28 03:00:00"_s, 2021, 3, 28, 3, 0, 0, 0},         // first summer hour
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.touch.toStdString());
        run(u"touch"_s, {u"-m"_s, u"-d"_s, c.touch, name});
        // The start value equals the default passed below, so an access time still at -5 means
        // that it was not read.
        TDateTime created = -5, access = -5, write = -5;
        ASSERT_TRUE(GetFileTimes(name, created, access, write, -5));
        const TDateTime expected = EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms);
        // TDateTime counts days, so the tolerance is half a millisecond as a fraction of a day:
        // close enough to tell 59.999 s from the next full second, yet loose enough for rounding
        // in a double.
        EXPECT_NEAR(write, expected, 0.5 / MSecsPerDay);
        EXPECT_NE(access, -5);
    }
}

TEST(FileAttributes, SetTimesReachTheFileSystem)
{
    PragueTime tz;
    ScratchDir scratch;
    const QString name = scratch.filePath(u"t.txt"_s);
    writeFile(name, "x");
    // stat prints whole seconds since 1970: %X is the last access, %Y the last write.
    const QString accessBefore = run(u"stat"_s, {u"-c"_s, u"%X"_s, name});

    ASSERT_TRUE(SetFileWriteTime(name, EncodeDateTime(2020, 7, 1, 12, 0, 0, 0)));
    // date inherits TZ from this process, so it reads 12:00 as Prague summer time, just as
    // EncodeDateTime's local value is meant.
    EXPECT_EQ(run(u"stat"_s, {u"-c"_s, u"%Y"_s, name}),
              run(u"date"_s, {u"-d"_s, u"2020-07-01 12:00:00"_s, u"+%s"_s}));
    // Setting the write time must carry the old access time along unchanged.
    EXPECT_EQ(run(u"stat"_s, {u"-c"_s, u"%X"_s, name}), accessBefore);

    // Flag 2 picks the access time alone; the write time set above must still be there afterwards.
    ASSERT_TRUE(SetFileTimesByFlags(name, 2, EncodeDateTime(2019, 12, 24, 18, 0, 0, 0)));
    EXPECT_EQ(run(u"stat"_s, {u"-c"_s, u"%X"_s, name}),
              run(u"date"_s, {u"-d"_s, u"2019-12-24 18:00:00"_s, u"+%s"_s}));
    EXPECT_EQ(run(u"stat"_s, {u"-c"_s, u"%Y"_s, name}),
              run(u"date"_s, {u"-d"_s, u"2020-07-01 12:00:00"_s, u"+%s"_s}));

    // A zero time is refused, not written as a date in 1899, and so are a missing file and a
    // read-only one.
    EXPECT_FALSE(SetFileWriteTime(name, 0));
    EXPECT_FALSE(SetFileWriteTime(scratch.filePath(u"missing"_s), Now()));
    ASSERT_TRUE(setReadOnlyFile(name, true));
    EXPECT_FALSE(SetFileTimes(name, -1, -1, Now()));
}

TEST(FileAttributes, TimeOfTypeAnswersFalseForAnUnreadableFile)
{
    ScratchDir scratch;
    const QString missing = scratch.filePath(u"missing"_s);
    // Starting from 99 shows that a failed read sets the value to 0 instead of leaving the old
    // one.
    TDateTime value = 99;
    for (TGetFileTimeType type : {gfttCreated, gfttLastAccess, gfttLastWrite, gfttWriteCreateOldest,
                                  gfttWriteCreateNewest}) {
        SCOPED_TRACE(int(type));
        EXPECT_FALSE(GetFileTimeOfType(missing, value, type));
        EXPECT_EQ(value, 0);
        EXPECT_EQ(FileTimeOfTypeDef(missing, type, 7), 7);
    }
}

TEST(FileAttributes, OldestAndNewestOfWriteAndCreation)
{
    ScratchDir scratch;
    const QString name = scratch.filePath(u"t.txt"_s);
    writeFile(name, "x");
    // Only the write time moves back to 2001. The file was created just now, so where a birth time
    // exists the two differ clearly and their order is known.
    run(u"touch"_s, {u"-m"_s, u"-d"_s, u"2001-02-03 04:05:06"_s, name});
    const TDateTime write = FileTimeOfTypeDef(name, gfttLastWrite, -1);
    // The default -1 comes back when the file system gives no creation time, and the branches
    // below depend on it.
    const TDateTime created = FileTimeOfTypeDef(name, gfttCreated, -1);
    ASSERT_GT(write, 0);
    EXPECT_EQ(FileTimeOfTypeDef(name, gfttWriteCreateOldest, -1), write);
    if (created == -1) {
        // No birth time on this file system: the write time stands for both.
        EXPECT_EQ(FileTimeOfTypeDef(name, gfttWriteCreateNewest, -1), write);
    } else {
        EXPECT_GT(created, write);
        EXPECT_EQ(FileTimeOfTypeDef(name, gfttWriteCreateNewest, -1), created);
    }
}

TEST(FileAttributes, DeleteFileChecked)
{
    ScratchDir scratch;
    const QString name = scratch.filePath(u"d.txt"_s);
    // A file that is not there counts as deleted, so the caller gets true.
    EXPECT_TRUE(DeleteFileChecked(name));
    writeFile(name, "x");
    ASSERT_TRUE(setReadOnlyFile(name, true));
    EXPECT_FALSE(DeleteFileChecked(name));
    EXPECT_TRUE(QFile::exists(name));
    // The second argument lets a read-only file be deleted too.
    EXPECT_TRUE(DeleteFileChecked(name, true));
    EXPECT_FALSE(QFile::exists(name));
}

TEST(FileAttributes, FailingMoveKeepsTheTarget)
{
    ScratchDir scratch;
    const QString src = scratch.filePath(u"src.txt"_s), dst = scratch.filePath(u"dst.txt"_s);
    writeFile(dst, "target");
    // The source is missing: the target must survive.
    EXPECT_FALSE(MoveFileOver(src, dst));
    EXPECT_EQ(readFile(dst), QByteArray("target"));

    writeFile(src, "source");
    // With the third argument true an existing target is never replaced.
    EXPECT_FALSE(MoveFileOver(src, dst, true));
    EXPECT_EQ(readFile(dst), QByteArray("target"));
    // A read-only target refuses the move even when replacing is allowed, and the source must stay
    // in place as well.
    ASSERT_TRUE(setReadOnlyFile(dst, true));
    EXPECT_FALSE(MoveFileOver(src, dst));
    EXPECT_EQ(readFile(dst), QByteArray("target"));
    EXPECT_EQ(readFile(src), QByteArray("source"));
    ASSERT_TRUE(setReadOnlyFile(dst, false));
    EXPECT_TRUE(MoveFileOver(src, dst));
    EXPECT_EQ(readFile(dst), QByteArray("source"));
    EXPECT_FALSE(QFile::exists(src));

    // Missing target folders make the move fail unless the fourth argument asks for them to be
    // created. The next move needs the source still there after this failure.
    EXPECT_FALSE(MoveFileOver(dst, scratch.filePath(u"new/dir/x.txt"_s)));
    EXPECT_TRUE(MoveFileOver(dst, scratch.path() + u"\\new\\dir\\x.txt"_s, false, true));
    EXPECT_EQ(readFile(scratch.filePath(u"new/dir/x.txt"_s)), QByteArray("source"));
    // A target ending in a separator is a folder, so the file keeps its own name, x.txt.
    EXPECT_TRUE(MoveFileToPath(scratch.filePath(u"new/dir/x.txt"_s), scratch.path() + u"\\"_s));
    EXPECT_EQ(readFile(scratch.filePath(u"x.txt"_s)), QByteArray("source"));
}

TEST(FileAttributes, CopyIntoAFolderTakesTheSourceName)
{
    ScratchDir scratch;
    const QString src = scratch.filePath(u"a.txt"_s);
    writeFile(src, "abc");
    EXPECT_FALSE(CopyFileToPath(src, scratch.path() + u"\\out\\"_s));
    EXPECT_TRUE(CopyFileToPath(src, scratch.path() + u"\\out\\"_s, false, true));
    EXPECT_EQ(readFile(scratch.filePath(u"out/a.txt"_s)), QByteArray("abc"));
    // True again refuses an existing target; without it the copy below overwrites "abc" with
    // "new".
    EXPECT_FALSE(CopyFileToPath(src, scratch.filePath(u"out/a.txt"_s), true));
    writeFile(src, "new");
    EXPECT_TRUE(CopyFileToPath(src, scratch.filePath(u"out/a.txt"_s)));
    EXPECT_EQ(readFile(scratch.filePath(u"out/a.txt"_s)), QByteArray("new"));
}

TEST(FileAttributes, SizesAndSearch)
{
    ScratchDir scratch;
    const QString name = scratch.filePath(u"b.log"_s);
    writeFile(name, QByteArray(1234, 'x'));
    writeFile(scratch.filePath(u"a.txt"_s), "");
    EXPECT_EQ(FileSizeDef(name, -1), 1234);
    EXPECT_EQ(FileSizeDef(scratch.filePath(u"missing"_s), -1), -1);
    // An invalid handle yields the given default, as a missing file does by name.
    EXPECT_EQ(GetHandleFileSize(-1, 7), 7);
    int fd = openFile(name, fmOpenRead);
    EXPECT_EQ(GetHandleFileSize(fd, 7), 1234);
    closeFile(fd);

    // The mask matches without regard to case, and the result carries the name as it is on disk.
    EXPECT_EQ(FindFirstMatch(scratch.path(), u"*.LOG", faAnyFile), scratch.path() + u"/b.log"_s);
    // a.txt comes first although b.log was written earlier, and the slash already ending the
    // folder is not doubled.
    EXPECT_EQ(FindFirstMatch(scratch.path() + u'/', u"*.*", 0), scratch.path() + u"/a.txt"_s);
    EXPECT_EQ(FindFirstMatch(scratch.path(), u"*.csv", faAnyFile), QString());
    EXPECT_FALSE(IsRemovableDrive(scratch.filePath(u"not/there"_s)));
}
