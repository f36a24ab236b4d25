/*
 * Runs the backup, restore and log-packing routines with the real 7zz program in scratch folders.
 * Archives come from the routines themselves, from 7zz called directly, or from tars written by
 * Python where links, repeated names or odd bytes are needed. A run is judged by its result number
 * (1 done, 0 nothing selected, -1 failed, -2 stopped), by the error left in the TErr passed to it,
 * and by the files or entries that are there afterwards. The last two matter even after a 1,
 * because a skipped file is told through the error alone. The progress, the ending flags and the
 * log folder are shared by the process, so tests that change them set them back.
 */
#include "framework/services/archive7z.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/appwait.h"
#include "framework/base/errorobject.h"
#include "framework/base/progress.h"
#include "framework/services/archive7zoutput.h"
#include "platform/datetime.h"
#include "platform/sevenzip.h"
#include "support/python.h"
#include "support/scratchdir.h"
#include "support/stoppedprogress.h"
#include "support/testfiles.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Makes a file of fixed content with a chosen time, and its folders where needed. The ASSERT
// checks leave this function only, so the calling test goes on after a failure.
void writeDated(const QString &path, const QDateTime &modified = QDateTime::currentDateTime())
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("line\r\n");
    // The content must be written before the time is set; a buffered write at closing would change
    // the time to now.
    f.flush();
    ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

// The file paths of an archive, sorted, as 7zz lists them.
QStringList archiveNames(const QString &arc)
{
    // Asks for the detailed listing without the heading, which is what the parser works on.
    // Folders are dropped, and sorting makes the result independent of the order in which files
    // were stored.
    const SevenZipResult list = runSevenZip({u"l"_s, u"-slt"_s, u"-ba"_s, arc});
    QStringList names;
    for (const SevenZipEntry &e : parseSevenZipListing(list.output))
        if (!e.folder)
            names << e.path;
    names.sort();
    return names;
}

bool archiveTests(const QString &arc)
{
    // Lets 7zz unpack the whole archive in memory and compare checksums, so it finds damage that a
    // listing would not.
    return runSevenZip({u"t"_s, arc}).exitCode == 0;
}

// Gives the paths relative to dir, sorted. Names that begin with a dot are not asked for, so tests
// that look for leftovers list hidden entries themselves.
QStringList filesBelow(const QString &dir)
{
    QStringList names;
    QDir base(dir);
    const QFileInfoList all = [&] {
        QFileInfoList list;
        QStringList todo{dir};
        while (!todo.isEmpty()) {
            for (const QFileInfo &fi : QDir(todo.takeFirst())
                                           .entryInfoList(QDir::Files | QDir::Dirs |
                                                          QDir::NoDotAndDotDot | QDir::System)) {
                // True for a link to a folder as well, so files behind such a link are listed as
                // if they were in the target.
                if (fi.isDir())
                    todo << fi.filePath();
                else
                    list << fi;
            }
        }
        return list;
    }();
    for (const QFileInfo &fi : all)
        names << base.relativeFilePath(fi.filePath());
    names.sort();
    return names;
}

class Archive7z : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // The restore of Arc is refused with 110 before anything reaches the target folder.
    static void expectRefusedWholly(const QString &Arc, const QString &What)
    {
        // Has its own target and its own TErr, so cases in a loop do not affect each other.
        ScratchDir dest;
        TErr e;
        e.DisableHandleClearError();
        EXPECT_EQ(RestoreBackup7z(0, &e, dest.path(), {}, {}, {}, cbNoInteract, {}, Arc), -1)
            << qPrintable(What);
        EXPECT_EQ(e.XLastError(), 110) << qPrintable(What + u": "_s + e.EStr());
        // Hidden and system entries count too, so a work folder left behind would also fail the
        // check.
        EXPECT_TRUE(
            QDir(dest.path())
                .isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
            << qPrintable(What);
    }

    ScratchDir m_dir;
    // One object for the whole test, so an ErrCounter of 0 at its end speaks for the calls made
    // with it before.
    TErr err;
};

// Items are separated by commas and compared as a whole, in upper or lower case: "NI" is known,
// while "sa" is not "s" and "a" together. Unknown items set nothing.
TEST(Archive7zOptions, FromLetters)
{
    EXPECT_EQ(CommonBackupOptionsFromText(u"na,NI"),
              TCommonBackupOptions(cbNoAbort | cbNoInteract));
    EXPECT_EQ(MakeBackupOptionsFromText(u"s,a,sfx,ae"),
              TMakeBackupOptions(mbRecurseDir | mbAddToArchive | mbSFXArchive | mbAbortIsError));
    EXPECT_EQ(MakeBackupOptionsFromText(u"sa"), TMakeBackupOptions());
    EXPECT_EQ(RestoreBackupOptionsFromText(u"x"), TRestoreBackupOptions());
}

// Checks which files a backup selects by include masks, exclude masks, recursion and date, and
// then what adding to an archive changes.
TEST_F(Archive7z, BacksUpByMasksAndDates)
{
    const QDateTime now = QDateTime::currentDateTime();
    writeDated(path(u"data/a.xml"_s));
    writeDated(path(u"data/b.txt"_s));
    writeDated(path(u"data/sub/c.xml"_s));
    // A leading dash, a blank and brackets must reach 7zz as parts of a name, not as a switch, a
    // separator or a pattern.
    writeDated(path(u"data/sub/-d [1].xml"_s));
    // Matches "*.xml" but is ten days old, so the date limit of four days keeps it out of each
    // case.
    writeDated(path(u"data/old.xml"_s), now.addDays(-10));
    writeDated(path(u"data/tmp/e.xml"_s));

    struct Case
    {
        QString what, include, exclude, opts;
        QStringList expected;
    } cases[] = {
        {u"flat"_s, u"*.xml"_s, u""_s, u""_s, {u"a.xml"_s}},
        {u"recursive"_s,
         u"*.xml"_s,
         u"tmp/*.*"_s,
         u"s"_s,
         {u"a.xml"_s, u"sub/-d [1].xml"_s, u"sub/c.xml"_s}},
        {u"two masks"_s,
         u"*.txt;sub/*.xml"_s,
         u""_s,
         u""_s,
         {u"b.txt"_s, u"sub/-d [1].xml"_s, u"sub/c.xml"_s}},
    };
    for (const Case &c : cases) {
        const QString arc = path(c.what + u".7z"_s);
        // The two dates are the earliest and the latest; with -1 as the latest, files written just
        // now are taken.
        EXPECT_EQ(MakeBackup7z(0, &err, path(u"data"_s), c.include, arc,
                               MakeBackupOptionsFromText(c.opts), cbNoInteract, c.exclude,
                               Date() - 4, -1, u";"),
                  1)
            << qPrintable(c.what + u": "_s + err.EStr());
        EXPECT_TRUE(archiveTests(arc)) << qPrintable(c.what);
        EXPECT_EQ(archiveNames(arc), c.expected) << qPrintable(c.what);
    }

    // Without "a" the archive starts anew; with it the files are added.
    const QString arc = path(u"flat.7z"_s);
    // flat.7z holds a.xml from the loop above, so adding gives two names, and the run after it,
    // without the option, leaves b.txt alone.
    EXPECT_EQ(MakeBackup7z(0, &err, path(u"data"_s), u"*.txt", arc, mbAddToArchive, cbNoInteract,
                           {}, -1, -1, u";"),
              1);
    EXPECT_EQ(archiveNames(arc), (QStringList{u"a.xml"_s, u"b.txt"_s}));
    EXPECT_EQ(
        MakeBackup7z(0, &err, path(u"data"_s), u"*.txt", arc, {}, cbNoInteract, {}, -1, -1, u";"),
        1);
    EXPECT_EQ(archiveNames(arc), QStringList{u"b.txt"_s});
    EXPECT_EQ(err.ErrCounter(), 0) << qPrintable(err.EStr());
}

// A pipe has no content to keep, also for root: like a link it is left out (named in the log)
// and the backup of every regular file it selects is done, with no error beside that answer.
// (A regular file that cannot be read fails the backup: the program's tree tests run that as
// another user.)
TEST_F(Archive7z, APipeIsLeftOutOfADoneBackup)
{
    writeDated(path(u"data/good.log"_s));
    writeDated(path(u"data/locked.log"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(u"data/pipe.log"_s)).constData(), 0600), 0);
    // A link whose target does not exist. It matches the mask like the pipe does, and neither may
    // fail the backup.
    ASSERT_TRUE(QFile::link(path(u"data/none"_s), path(u"data/gone.log"_s)));
    const QString arc = path(u"out.7z"_s);

    // Both with "ni" and with nobody to answer the question.
    for (TCommonBackupOptions opts : {TCommonBackupOptions(cbNoInteract), TCommonBackupOptions()}) {
        // New for each round, so that the counter speaks for this run only. The second round also
        // replaces the archive that the first one made.
        TErr e;
        e.DisableHandleClearError();
        EXPECT_EQ(MakeBackup7z(0, &e, path(u"data"_s), u"*.log", arc, {}, opts, {}, -1, -1, u";"),
                  1);
        EXPECT_EQ(e.ErrCounter(), 0) << qPrintable(e.EStr());
        EXPECT_EQ(archiveNames(arc), (QStringList{u"good.log"_s, u"locked.log"_s}));
    }
}

// Without "a" the new archive is made beside the old one and renamed over it once it is
// complete; when nothing is archived the old one stays. No temporary is left either way.
TEST_F(Archive7z, KeepsTheOldArchiveUntilTheNewOneIsComplete)
{
    writeDated(path(u"data/new.log"_s));
    writeDated(path(u"old/old.log"_s));
    const QString out = path(u"out"_s);
    QDir().mkpath(out);
    // Makes an archive with old.log alone. 7zz runs inside the folder so that the name is stored
    // without a path, and -sae keeps the archive's name exactly as given.
    const auto oldArchive = [&](const QString &name) {
        // The command "a" would add to an archive that is still there from an earlier step.
        QFile::remove(out + u'/' + name);
        ASSERT_EQ(runSevenZip({u"a"_s, u"-t7z"_s, u"-sae"_s, out + u'/' + name, u"old.log"_s},
                              path(u"old"_s))
                      .exitCode,
                  0);
    };
    // Gives each run its own TErr, so an error from a stopped run does not carry over to the next.
    const auto make = [&](const QString &name, const QString &masks, TMakeBackupOptions opts) {
        TErr e;
        e.DisableHandleClearError();
        return MakeBackup7z(0, &e, path(u"data"_s), masks, out + u'/' + name, opts, cbNoInteract,
                            {}, -1, -1, u";");
    };
    const QStringList old{u"old.log"_s};
    const QStringList made{u"new.log"_s};

    oldArchive(u"keep.7z"_s);
    // No file matches the mask, so there is nothing to put in place of the old archive.
    EXPECT_EQ(make(u"keep.7z"_s, u"*.none"_s, {}), int(ArchiveResult::Nothing));
    EXPECT_EQ(archiveNames(out + u"/keep.7z"_s), old);

    StoppedProgress progress;
    progress.ShowPBAssignEventsqzPB();
    EXPECT_EQ(make(u"keep.7z"_s, u"*.log"_s, {}), int(ArchiveResult::Stopped));
    // The progress is attached for the whole process; left in place it would stop the runs below
    // as well.
    qzPBDetach();
    EXPECT_EQ(archiveNames(out + u"/keep.7z"_s), old);

    EXPECT_EQ(make(u"keep.7z"_s, u"*.log"_s, {}), int(ArchiveResult::Done));
    EXPECT_EQ(archiveNames(out + u"/keep.7z"_s), made);
    // The old archive may be read-only: renaming over it needs the right to write in the folder,
    // not in the file.
    ASSERT_TRUE(QFile::setPermissions(out + u"/keep.7z"_s, QFileDevice::ReadOwner));
    EXPECT_EQ(make(u"keep.7z"_s, u"*.log"_s, {}), int(ArchiveResult::Done));
    EXPECT_EQ(archiveNames(out + u"/keep.7z"_s), made);

    // 7zz names the archive "plain.7z": that one is replaced, not added to.
    oldArchive(u"plain.7z"_s);
    EXPECT_EQ(make(u"plain"_s, u"*.log"_s, {}), int(ArchiveResult::Done));
    EXPECT_EQ(archiveNames(out + u"/plain.7z"_s), made);

    // "a" adds to the archive itself.
    EXPECT_EQ(make(u"plain"_s, u"*.log"_s, mbAddToArchive), int(ArchiveResult::Done));
    oldArchive(u"add.7z"_s);
    EXPECT_EQ(make(u"add.7z"_s, u"*.log"_s, mbAddToArchive), int(ArchiveResult::Done));
    EXPECT_EQ(archiveNames(out + u"/add.7z"_s), (QStringList{u"new.log"_s, u"old.log"_s}));

    // Missing folders are made.
    EXPECT_EQ(make(u"new/deeper/n.7z"_s, u"*.log"_s, {}), int(ArchiveResult::Done));
    EXPECT_EQ(archiveNames(out + u"/new/deeper/n.7z"_s), made);

    // Lists hidden entries too, so a temporary left by one of the runs above, the stopped one
    // included, would show as an extra name.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{u"add.7z"_s, u"keep.7z"_s, u"new"_s, u"plain.7z"_s}));
    EXPECT_EQ(QDir(out + u"/new/deeper"_s)
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"n.7z"_s});
}

// Links in the folder are left out: neither a linked file's content nor a linked folder's.
TEST_F(Archive7z, StoresNoLinkedFileOrFolder)
{
    // A scratch folder of its own, so the targets of both links lie outside the folder that is
    // backed up.
    ScratchDir outside;
    writeDated(outside.filePath(u"secret.log"_s));
    writeDated(path(u"data/sub/a.log"_s));
    ASSERT_TRUE(QFile::link(outside.path(), path(u"data/linked"_s)));
    ASSERT_TRUE(QFile::link(outside.filePath(u"secret.log"_s), path(u"data/sub/s.log"_s)));
    const QString arc = path(u"links.7z"_s);
    // Recursion is on, so a linked folder would be entered if it were treated like a real one, and
    // secret.log would be stored under "linked".
    EXPECT_EQ(MakeBackup7z(0, &err, path(u"data"_s), u"*.log", arc, mbRecurseDir, cbNoInteract, {},
                           -1, -1, u";"),
              1);
    EXPECT_EQ(archiveNames(arc), QStringList{u"sub/a.log"_s});
    EXPECT_EQ(err.ErrCounter(), 0) << qPrintable(err.EStr());
}

// With mbAbortIsError a stop gives both the result -2 and error 104, and no unfinished archive is
// left.
TEST_F(Archive7z, StopsWhenTheProgressSaysSo)
{
    writeDated(path(u"data/a.log"_s));
    StoppedProgress progress;
    progress.ShowPBAssignEventsqzPB();
    err.DisableHandleClearError();
    const QString arc = path(u"stopped.7z"_s);
    const int rc = MakeBackup7z(0, &err, path(u"data"_s), u"*.log", arc, mbAbortIsError,
                                cbNoInteract, {}, -1, -1, u";");
    // Detached before progress goes out of scope, as the attachment refers to it.
    qzPBDetach();
    EXPECT_EQ(rc, -2);
    EXPECT_EQ(err.XLastError(), 104);
    EXPECT_FALSE(QFile::exists(arc));
}

// The application ending stops a run as the user's stop does, through the run's stop signal.
TEST_F(Archive7z, StopsWhenTheApplicationEnds)
{
    writeDated(path(u"data/a.log"_s));
    err.DisableHandleClearError();
    const QString arc = path(u"ending.7z"_s);
    // The program's ending is an error whether or not a user's stop would be one.
    for (const TMakeBackupOptions options :
         {TMakeBackupOptions(mbAbortIsError), TMakeBackupOptions()}) {
        SCOPED_TRACE(options.toInt());
        // The object is used for both rounds, so it is cleared to make sure that the 104 below
        // comes from this run.
        err.ClearError();
        ASSERT_EQ(err.XLastError(), 0);
        // Sets a flag for the whole process before the run begins, so the run meets it already
        // set. It is reset straight after, or later runs in this process would be stopped too.
        RequestTerminate();
        const int rc = MakeBackup7z(0, &err, path(u"data"_s), u"*.log", arc, options, cbNoInteract,
                                    {}, -1, -1, u";");
        ResetAppTerminateFlags();
        EXPECT_EQ(rc, int(ArchiveResult::Stopped));
        EXPECT_EQ(err.XLastError(), 104);
        EXPECT_FALSE(QFile::exists(arc));
    }
}

// The back-end answers how the run ended and leaves the ending error to the adapter, which
// gives the routines' result and text.
TEST_F(Archive7z, TheBackEndAnswersTheOutcomeAndTheAdapterReportsIt)
{
    writeDated(path(u"data/a.log"_s));
    struct Case
    {
        const char *what;
        // A plain function pointer, so the lambdas capture nothing and get the error object and
        // the folder as arguments.
        ArchiveOutcome (*run)(TErr *err, const QString &dir);
        ArchiveResult result;
        OutcomeKind kind;
        int32_t code;
    } cases[] = {
        {"backup",
         [](TErr *e, const QString &dir) {
             ArchiveMakeRequest request;
             request.rootDir = dir + u"/data"_s;
             request.includeMasks = u"*.log"_s;
             request.archiveName = dir + u"/a.7z"_s;
             request.separator = u";"_s;
             request.commonOpts = cbNoInteract;
             return archiveMakeBackup(e, request);
         },
         ArchiveResult::Done, OutcomeKind::Ok, 0},
        {"missing archive",
         [](TErr *e, const QString &dir) {
             ArchiveRestoreRequest request;
             request.destDir = dir + u"/out"_s;
             request.archiveName = dir + u"/none.7z"_s;
             request.commonOpts = cbNoInteract;
             return archiveRestoreBackup(e, request);
         },
         ArchiveResult::Failed, OutcomeKind::Failed, 2},
    };
    for (const Case &c : cases) {
        TErr e;
        e.DisableHandleClearError();
        // Called below the adapter, so the error object must still be at 0 afterwards;
        // reportArchiveOutcome then turns the outcome into the result number and the error.
        const ArchiveOutcome outcome = c.run(&e, m_dir.path());
        EXPECT_EQ(outcome.result, c.result) << c.what;
        EXPECT_EQ(outcome.outcome.kind, c.kind) << c.what;
        EXPECT_EQ(outcome.outcome.code, c.code) << c.what;
        EXPECT_EQ(e.XLastError(), 0) << c.what << ": reported only by the adapter";
        EXPECT_EQ(reportArchiveOutcome(outcome, &e, cbNoInteract), int(c.result)) << c.what;
        EXPECT_EQ(e.XLastError(), c.code) << c.what;
        // The detail is looked for in the text only when there is an error; a run that went well
        // reports none.
        if (c.code) {
            EXPECT_TRUE(e.EStr().contains(outcome.outcome.detail)) << qPrintable(e.EStr());
        }
    }
}

// Unpacks one archive with several pairs of lists and compares what comes out, which shows how an
// item is matched against a stored path.
TEST_F(Archive7z, RestoresWithIncludeAndExcludeLists)
{
    for (const QString &name : {u"a.xml"_s, u"Temp/b.xml"_s, u"x/TEMPLATE.xml"_s, u"c.txt"_s,
                                u"data/d.bin"_s, u"old/data/e.xml"_s, u"f.XML"_s})
        writeDated(path(u"src/"_s + name));
    const QString arc = path(u"made-by-7zz.7z"_s);
    // 7zz runs inside src so that names are stored relative to it, which the folder items below
    // rely on.
    ASSERT_EQ(runSevenZip({u"a"_s, arc, u"-r"_s, u"*"_s}, path(u"src"_s)).exitCode, 0);

    // An item without wildcards is looked for inside the path, in any case: excluding "temp" drops
    // Temp/b.xml and also x/TEMPLATE.xml. An item "data\" stands for that folder at any depth, so
    // it selects data/d.bin and old/data/e.xml. Selecting nothing answers 0, not a failure.
    struct Case
    {
        QString what, include, exclude;
        int result;
        QStringList expected;
    } cases[] = {
        {u"everything"_s,
         u""_s,
         u""_s,
         1,
         {u"Temp/b.xml"_s, u"a.xml"_s, u"c.txt"_s, u"data/d.bin"_s, u"f.XML"_s, u"old/data/e.xml"_s,
          u"x/TEMPLATE.xml"_s}},
        {u"xml except temp in any case"_s,
         u"*.xml"_s,
         u"temp"_s,
         1,
         {u"a.xml"_s, u"f.XML"_s, u"old/data/e.xml"_s}},
        {u"a folder part without wildcards"_s,
         u"data\\"_s,
         u""_s,
         1,
         {u"data/d.bin"_s, u"old/data/e.xml"_s}},
        {u"two items"_s, u"*.txt;*.bin"_s, u"nothing"_s, 1, {u"c.txt"_s, u"data/d.bin"_s}},
        {u"nothing matches"_s, u"*.doc"_s, u""_s, 0, {}},
    };
    for (const Case &c : cases) {
        ScratchDir dest;
        // The exclude list comes before the include list here, the other way round than in
        // MakeBackup7z. Both are text, so the compiler would not notice an exchange.
        EXPECT_EQ(RestoreBackup7z(0, &err, dest.path(), u";", c.exclude, c.include, cbNoInteract,
                                  {}, arc),
                  c.result)
            << qPrintable(c.what + u": "_s + err.EStr());
        EXPECT_EQ(filesBelow(dest.path()), c.expected) << qPrintable(c.what);
    }
    EXPECT_EQ(err.ErrCounter(), 0) << qPrintable(err.EStr());
}

// Stored paths that lead out of the target must be refused with 110, be it through ".." or as an
// absolute path.
TEST_F(Archive7z, RefusesPathsOutsideTheTarget)
{
    writeDated(path(u"w/x"_s));
    QDir().mkpath(path(u"w/inner"_s));
    struct Case
    {
        QString what, stored, workDir;
    } cases[] = {
        {u"parent"_s, u"../x"_s, path(u"w/inner"_s)},
        {u"absolute"_s, path(u"w/x"_s), path(u"w"_s)},
    };
    for (const Case &c : cases) {
        const QString arc = path(c.what + u".7z"_s);
        // With -spf 7zz stores the paths as given; without it the leading "../" or "/" would be
        // removed and there would be nothing to refuse.
        ASSERT_EQ(runSevenZip({u"a"_s, u"-spf"_s, arc, c.stored}, c.workDir).exitCode, 0);
        ASSERT_TRUE(archiveNames(arc).value(0).contains(u"x"_s));
        ScratchDir dest;
        TErr e;
        e.DisableHandleClearError();
        // The target lies two levels down, so a file written to "../x" would land in a/ and still
        // be found by the check on the whole scratch folder.
        EXPECT_EQ(
            RestoreBackup7z(0, &e, dest.path() + u"/a/b"_s, {}, {}, {}, cbNoInteract, {}, arc), -1)
            << qPrintable(c.what);
        EXPECT_EQ(e.XLastError(), 110) << qPrintable(e.EStr());
        EXPECT_TRUE(filesBelow(dest.path()).isEmpty()) << qPrintable(c.what);
    }
    // A path is followed step by step: "a/../../x" goes down once and up twice, so it ends
    // outside. A backslash separates like a slash, and "c:" counts as a drive. Dots inside a
    // longer name, as in "..b" or "x..", mean nothing.
    EXPECT_TRUE(isUnsafeArchivePath(u"a/../../x"));
    EXPECT_TRUE(isUnsafeArchivePath(u"..\\x"));
    EXPECT_TRUE(isUnsafeArchivePath(u"c:x"));
    EXPECT_FALSE(isUnsafeArchivePath(u"a/..b/x.."));
}

// Writes a tar of entries "f:name" (a file), "s:name:target" (a symbolic link) and
// "h:name:target" (a hard link), in order; tar lets one name stand for several entries.
void writeTar(const QString &arc, const QStringList &entries)
{
    // The fields are cut at colons, so a name or target cannot contain one. A file holds the four
    // bytes "data", which the tests look for after a restore; links carry no content.
    pythonOutput(u"import io, sys, tarfile\n"
                 u"with tarfile.open(sys.argv[1], 'w') as t:\n"
                 u"    for spec in sys.argv[2:]:\n"
                 u"        kind, name, *target = spec.split(':')\n"
                 u"        info = tarfile.TarInfo(name)\n"
                 u"        if kind == 'f':\n"
                 u"            info.size = 4\n"
                 u"            t.addfile(info, io.BytesIO(b'data'))\n"
                 u"            continue\n"
                 u"        info.type = tarfile.SYMTYPE if kind == 's' else tarfile.LNKTYPE\n"
                 u"        info.linkname = target[0]\n"
                 u"        t.addfile(info)\n"_s,
                 QStringList{arc} + entries);
}

// Every entry below dir that is a link: a symbolic link, or a file with more than one name.
QStringList linksBelow(const QString &dir)
{
    QStringList links;
    // The iterator lists links but does not go into linked folders, so what lies behind them is
    // not reported.
    QDirIterator it(dir, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        struct stat st;
        // lstat looks at the entry itself, where stat would follow a symbolic link and miss it. Of
        // two names made by a hard link, both are listed, since each has a link count of 2.
        if (::lstat(QFile::encodeName(entry).constData(), &st) == 0 &&
            (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)))
            links << QDir(dir).relativeFilePath(entry);
    }
    return links;
}

// When a link and a selected file share a name, extraction could write through the link, so the
// whole restore is refused, whichever comes first in the archive.
TEST_F(Archive7z, RefusesALinkStoredUnderTheNameOfAFile)
{
    // Lies outside the target and is named by one of the hard links; its content at the end shows
    // that nothing was written through.
    const QString victim = path(u"victim"_s);
    writeFile(victim, "keep");
    struct Case
    {
        QString what;
        QStringList entries;
    } cases[] = {
        {u"symbolic link after the file"_s, {u"f:a"_s, u"s:a:sub"_s}},
        {u"symbolic link before the file"_s, {u"s:a:sub"_s, u"f:a"_s}},
        {u"hard link"_s, {u"f:b"_s, u"f:a"_s, u"h:a:b"_s}},
        {u"hard link out of the target"_s, {u"h:a:"_s + victim, u"f:a"_s}},
        {u"link below the file's name"_s, {u"s:d/x:/tmp"_s, u"f:d"_s}},
        {u"another spelling of the name"_s, {u"f:a"_s, u"s:./A:sub"_s}},
    };
    for (const Case &c : cases) {
        const QString arc = path(u"links.tar"_s);
        QFile::remove(arc);
        writeTar(arc, c.entries);
        expectRefusedWholly(arc, c.what);
    }
    EXPECT_EQ(readFile(victim), "keep");
}

// Here no link shares a name with a file, so the links are left out quietly: the result is 1 and
// there is no error, unlike the refusals above.
TEST_F(Archive7z, ExtractsTheFilesAndNoLinks)
{
    const QString arc = path(u"links.tar"_s);
    writeTar(arc, {u"f:b"_s, u"s:c:b"_s, u"h:h:b"_s, u"f:d/e"_s});
    ScratchDir dest;
    EXPECT_EQ(RestoreBackup7z(0, &err, dest.path(), {}, {}, {}, cbNoInteract, {}, arc), 1)
        << qPrintable(err.EStr());
    EXPECT_EQ(filesBelow(dest.path()), (QStringList{u"b"_s, u"d/e"_s}));
    // Also makes sure that b was not put in place as one of two names for the same content.
    EXPECT_EQ(linksBelow(dest.path()), QStringList());
    EXPECT_EQ(readFile(dest.filePath(u"b"_s)), "data");
    EXPECT_EQ(err.ErrCounter(), 0) << qPrintable(err.EStr());
}

// Names with blanks at their ends go to 7zz as they are: the file " a" comes out, never the link
// "a" nor a file "a".
TEST_F(Archive7z, RestoresNamesWithBlanksExactly)
{
    // If names were trimmed, " a" would become "a" and meet the link or the other file of that
    // name.
    const QStringList restored{u" a"_s, u"b"_s, u"c "_s};
    struct Case
    {
        QString what;
        QStringList entries;
        QStringList expected;
    } cases[] = {
        {u"without a link"_s, {u"f: a"_s, u"f:b"_s, u"f:c "_s}, restored},
        {u"with the link a"_s, {u"f: a"_s, u"s:a:/etc"_s, u"f:b"_s, u"f:c "_s}, restored},
        {u"with a file a"_s,
         {u"f: a"_s, u"f:a"_s, u"f:b"_s, u"f:c "_s},
         {u" a"_s, u"a"_s, u"b"_s, u"c "_s}},
    };
    for (const Case &c : cases) {
        const QString arc = path(u"blanks.tar"_s);
        QFile::remove(arc);
        writeTar(arc, c.entries);
        ScratchDir dest;
        TErr e;
        e.DisableHandleClearError();
        EXPECT_EQ(RestoreBackup7z(0, &e, dest.path(), {}, {}, {}, cbNoInteract, {}, arc), 1)
            << qPrintable(c.what + u": "_s + e.EStr());
        EXPECT_EQ(filesBelow(dest.path()), c.expected) << qPrintable(c.what);
        EXPECT_EQ(linksBelow(dest.path()), QStringList()) << qPrintable(c.what);
        EXPECT_EQ(e.ErrCounter(), 0) << qPrintable(c.what + u": "_s + e.EStr());
    }
}

// Refused before anything is extracted: a name that no list line carries (bytes that are not
// UTF-8) or that the listing does not show as it is, an entry below the name of a file (7zz
// would extract it along).
TEST_F(Archive7z, RefusesNamesThatCannotBeHandedOverExactly)
{
    // Each list pairs a name that cannot be passed on with a harmless one or with the name it
    // could be taken for. The answer covers the whole archive, so "ok" must not come out either.
    struct Case
    {
        QString what;
        QString names; // the tar's member names as a Python list of bytes
    } cases[] = {
        {u"not UTF-8"_s, u"[b'ok', b'bad\\xe9']"_s},
        {u"entry below a file"_s, u"[b'g', b'g/h']"_s},
        // 7zz lists a line end of a name as "_" and finds no entry by that name.
        {u"a line end"_s, u"[b'ok', b'two\\nlines']"_s},
        {u"a line end beside the name it is listed as"_s, u"[b'a\\na', b'a_a']"_s},
    };
    for (const Case &c : cases) {
        const QString arc = path(u"odd.tar"_s);
        QFile::remove(arc);
        // The names are put into the script as byte literals, since a single byte E9 is not valid
        // UTF-8 and could not travel as text. The surrogateescape handler carries such a byte
        // through Python's strings and back into the tar.
        pythonOutput(u"import io, sys, tarfile\n"
                     u"with tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT) as t:\n"
                     u"    for raw in "_s +
                         c.names +
                         u":\n"
                         u"        info = tarfile.TarInfo(raw.decode('utf-8', 'surrogateescape'))\n"
                         u"        info.size = 4\n"
                         u"        t.addfile(info, io.BytesIO(b'data'))\n"_s,
                     {arc});
        expectRefusedWholly(arc, c.what);
    }
}

// Done means every selected file came out: a file that 7zz could not make fails the restore.
// A folder of the target that is a link is not written through.
TEST_F(Archive7z, AnswersDoneOnlyWhenEverySelectedFileCameOut)
{
    const QString arc = path(u"de.tar"_s);
    writeTar(arc, {u"f:b"_s, u"f:d/e"_s});

    ScratchDir blocked;
    // The name "d" is taken by a file, so 7zz cannot make the folder for d/e. The restore fails
    // with -1, and b is put in place all the same.
    writeFile(blocked.filePath(u"d"_s), "a file where the folder goes");
    TErr e;
    e.DisableHandleClearError();
    EXPECT_EQ(RestoreBackup7z(0, &e, blocked.path(), {}, {}, {}, cbNoInteract, {}, arc), -1);
    EXPECT_NE(e.XLastError(), 0) << qPrintable(e.EStr());
    EXPECT_EQ(readFile(blocked.filePath(u"b"_s)), "data");

    ScratchDir linked;
    ScratchDir outside;
    // The folder d leads out of the target, so writing d/e would put it into the other scratch
    // folder.
    ASSERT_TRUE(QFile::link(outside.path(), linked.filePath(u"d"_s)));
    TErr l;
    l.DisableHandleClearError();
    // A file kept back because of its place in the target does not turn the answer into a failure:
    // the result is 1, and error 2 with the path in its text tells which file is missing.
    EXPECT_EQ(RestoreBackup7z(0, &l, linked.path(), {}, {}, {}, cbNoInteract, {}, arc), 1);
    EXPECT_EQ(l.XLastError(), 2);
    EXPECT_TRUE(l.EStr().contains(u"Nelze zapsat soubor "_s + linked.path() + u"/d/e"_s))
        << qPrintable(l.EStr());
    EXPECT_EQ(readFile(linked.filePath(u"b"_s)), "data");
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

// One target that is blocked does not hold up the others: b.txt comes out and the result is 1, so
// a caller has to look at the error as well to learn about a.txt.
TEST_F(Archive7z, ATargetThatCannotBeWrittenIsSkipped)
{
    writeDated(path(u"src/a.txt"_s));
    writeDated(path(u"src/b.txt"_s));
    const QString arc = path(u"ab.7z"_s);
    ASSERT_EQ(runSevenZip({u"a"_s, arc, u"a.txt"_s, u"b.txt"_s}, path(u"src"_s)).exitCode, 0);
    const QString dest = path(u"dest"_s);
    QDir().mkpath(dest + u"/a.txt"_s); // a folder where the file would go
    err.DisableHandleClearError();
    EXPECT_EQ(RestoreBackup7z(0, &err, dest, {}, {}, {}, cbNoInteract, {}, arc), 1);
    EXPECT_EQ(err.XLastError(), 2);
    EXPECT_TRUE(err.EStr().contains(u"Nelze zapsat soubor "_s + dest + u"/a.txt"_s))
        << qPrintable(err.EStr());
    EXPECT_TRUE(QFileInfo(dest + u"/b.txt"_s).isFile());
}

// 7zz extracts beside the target's files and a file goes into place only after a run that
// ended well: a stopped run leaves the old files; a finished one puts the new files in place
// with their stored times, and a private folder that a killed run left goes with it.
TEST_F(Archive7z, OldFilesStayUntilTheRunEndedWell)
{
    // Three days back, so that a restored time can be told from the time of the extraction.
    const QDateTime stored = QDateTime::currentDateTime().addDays(-3);
    writeDated(path(u"src/a.txt"_s), stored);
    writeDated(path(u"src/sub/b.txt"_s), stored);
    const QString arc = path(u"ab.7z"_s);
    ASSERT_EQ(runSevenZip({u"a"_s, arc, u"a.txt"_s, u"sub/b.txt"_s}, path(u"src"_s)).exitCode, 0);
    const QString dest = path(u"dest"_s);
    ASSERT_TRUE(QDir().mkpath(dest));
    writeFile(path(u"dest/a.txt"_s), "old a");
    // Lists the names that begin with a dot, as the private work folder's does; an empty list
    // means that nothing was left behind.
    const auto hidden = [&] {
        return QDir(dest).entryList({u".*"_s},
                                    QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot);
    };

    StoppedProgress progress;
    progress.ShowPBAssignEventsqzPB();
    // Separate from err, so that the stop does not appear in the text printed for the second run.
    TErr stopped;
    stopped.DisableHandleClearError();
    EXPECT_EQ(RestoreBackup7z(0, &stopped, dest, {}, {}, {}, cbNoInteract, {}, arc), -2);
    // Must come before the second restore, which would otherwise be stopped as well.
    qzPBDetach();
    EXPECT_EQ(readFile(path(u"dest/a.txt"_s)), "old a");
    EXPECT_EQ(hidden(), QStringList());

    // Has the prefix of a restore's work folder and half a file in it, as a run that was killed
    // would leave. Its content must not reach the target.
    const QString dead = dest + u"/.tessmar-extract.dead01"_s;
    ASSERT_TRUE(QDir().mkpath(dead));
    writeFile(dead + u"/a.txt"_s, "half");
    err.DisableHandleClearError();
    EXPECT_EQ(RestoreBackup7z(0, &err, dest, {}, {}, {}, cbNoInteract, {}, arc), 1)
        << qPrintable(err.EStr());
    EXPECT_EQ(readFile(path(u"dest/a.txt"_s)), "line\r\n");
    EXPECT_EQ(readFile(path(u"dest/sub/b.txt"_s)), "line\r\n");
    // Compared in whole seconds, so that fractions do not matter.
    EXPECT_EQ(QFileInfo(path(u"dest/a.txt"_s)).lastModified().toSecsSinceEpoch(),
              stored.toSecsSinceEpoch());
    EXPECT_EQ(hidden(), QStringList());
}

// In a folder that another user may write, he exchanges the folder that a backup makes its new
// archive in, and then the one a restore extracts into, with a folder of his own as soon as each
// appears: 7zz still writes only into the folder made (it reaches it from the folder it runs
// in), so both answer done with the files where they belong, and his folders get nothing.
TEST_F(Archive7z, AnotherUsersFolderAtAWorkFoldersNameGetsNothing)
{
    // Root is needed to start the child under another user and to give him his folders.
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs another user's watcher, which needs root";
    constexpr uid_t kHostile = 1234;
    writeDated(path(u"data/a.txt"_s));
    writeDated(path(u"data/sub/b.txt"_s));
    // The other user must be able to pass through the scratch folder to reach the one that is open
    // to him.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    const QString open = path(u"open"_s);
    ASSERT_TRUE(QDir().mkpath(open));
    // Open to everyone and without the sticky bit, so that he may rename entries that belong to
    // somebody else. Set by chmod because the mode of a new folder is cut by the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    const QStringList his{open + u"/his1"_s, open + u"/his2"_s};
    for (const QString &folder : his) {
        ASSERT_TRUE(QDir().mkpath(folder));
        writeFile(folder + u"/his.txt"_s, "his");
        // Belonging to him is how his folders are recognised at the end, when they may have other
        // names.
        for (const QString &name : {folder, folder + u"/his.txt"_s})
            ASSERT_EQ(::chown(QFile::encodeName(name).constData(), kHostile, kHostile), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    }
    const std::string watched = QFile::encodeName(open).toStdString();
    const std::string first = QFile::encodeName(his[0]).toStdString();
    const std::string second = QFile::encodeName(his[1]).toStdString();
    // Tells the parent how far the child is: one byte once it is watching, then one for each
    // folder exchanged.
    int done[2];
    ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
    ChildLimits limits;
    limits.unprivileged = true;
    limits.uid = kHostile;
    // One exchange for each kind of work folder, the first of its kind that appears.
    const pid_t watcher = startInChild(
        [&] {
            const int in = ::inotify_init1(IN_CLOEXEC);
            // The watch must stand before the byte is written, since the parent starts the backup
            // on it and a folder made earlier would go unseen.
            if (in < 0 || ::inotify_add_watch(in, watched.c_str(), IN_CREATE) < 0)
                return 1;
            (void)!::write(done[1], "w", 1);
            // The prefixes of the two work folders: the first for a new archive named a.7z, the
            // second for a restore.
            const std::pair<const char *, const std::string *> kinds[] = {
                {".a.7z.", &first}, {".tessmar-extract.", &second}};
            bool exchanged[2] = {false, false};
            // Aligned like the event structure, because the bytes are read through a pointer to
            // it.
            alignas(inotify_event) char events[4096];
            while (!exchanged[0] || !exchanged[1]) {
                const ssize_t n = ::read(in, events, sizeof events);
                if (n <= 0)
                    return 2;
                for (ssize_t at = 0; at < n;) {
                    const auto *e = reinterpret_cast<const inotify_event *>(events + at);
                    // One read can bring several events of different lengths: the next one begins
                    // after the fixed part and the len bytes of the name.
                    at += ssize_t(sizeof(inotify_event) + e->len);
                    for (int k = 0; k < 2; ++k) {
                        if (exchanged[k] || e->len == 0 ||
                            std::strncmp(e->name, kinds[k].first, std::strlen(kinds[k].first)))
                            continue;
                        const std::string made = watched + '/' + e->name;
                        // Swaps the two names in one step, so there is no moment when the work
                        // folder's name is missing. If it fails, the kind stays open and the next
                        // folder of that kind is tried.
                        exchanged[k] = ::syscall(SYS_renameat2, AT_FDCWD, made.c_str(), AT_FDCWD,
                                                 kinds[k].second->c_str(), RENAME_EXCHANGE) == 0;
                        if (exchanged[k])
                            (void)!::write(done[1], "x", 1);
                    }
                }
            }
            return 0;
        },
        limits);
    ::close(done[1]);
    char ready = 0;
    // The parent has closed its own writing end, so this read returns 0 when the child ends early,
    // instead of waiting for good.
    const bool watching = watcher > 0 && ::read(done[0], &ready, 1) == 1;
    if (!watching) {
        ::close(done[0]);
        FAIL() << "the watcher did not start";
    }

    err.DisableHandleClearError();
    EXPECT_EQ(MakeBackup7z(0, &err, path(u"data"_s), u"*.txt"_s, open + u"/a.7z"_s, mbRecurseDir,
                           cbNoInteract, {}, -1, -1, u";"),
              int(ArchiveResult::Done))
        << qPrintable(err.EStr());
    EXPECT_EQ(archiveNames(open + u"/a.7z"_s), (QStringList{u"a.txt"_s, u"sub/b.txt"_s}));
    EXPECT_EQ(RestoreBackup7z(0, &err, open, {}, {}, {}, cbNoInteract, {}, open + u"/a.7z"_s), 1)
        << qPrintable(err.EStr());
    EXPECT_EQ(readFile(open + u"/a.txt"_s), "line\r\n");
    EXPECT_EQ(readFile(open + u"/sub/b.txt"_s), "line\r\n");

    ::kill(watcher, SIGKILL);
    (void)waitForChild(watcher);
    // The child has ended by now and with it the last writing end, so the loop comes to an end.
    // The first byte was read at the start, which leaves one byte for each exchange.
    ssize_t exchanges = 0;
    char buffer[16];
    for (ssize_t n; (n = ::read(done[0], buffer, sizeof buffer)) > 0;)
        exchanges += n;
    ::close(done[0]);
    // Without this check the test would also pass when no folder was exchanged at all.
    EXPECT_EQ(exchanges, 2) << "the watcher exchanged fewer folders than it was to";
    // Wherever his folders are now, they hold what he put there, nothing more.
    for (const QFileInfo &entry :
         QDir(open).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // After an exchange his folder may carry the work folder's name, so it is found by its
        // owner and hidden names are listed too.
        if (entry.ownerId() != kHostile)
            continue;
        EXPECT_EQ(QDir(entry.filePath())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{u"his.txt"_s})
            << qPrintable(entry.fileName());
    }
}

// Points the log folder, which is shared by the process, at the scratch folder for the length of a
// test.
class ArchiveLogs : public Archive7z
{
protected:
    void SetUp() override
    {
        // Read before it is changed, so that TearDown can put the same folder back.
        m_oldLogDir = LogDir();
        SetLogDir(path(u"logs/"_s));
    }
    void TearDown() override { SetLogDir(m_oldLogDir); }
    QString m_oldLogDir;
};

// Shows what counts as a log file to be packed: old.log is left out for its age of ten days and
// notes.txt for its ending, while db.sql and yesterday's file in LogBak are taken.
TEST_F(ArchiveLogs, PacksRecentLogFilesOfTheFolderAndItsBackups)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString logs = path(u"logs/"_s);
    writeDated(logs + u"Tessmar.log"_s, now);
    writeDated(logs + u"-odd name.err"_s, now);
    writeDated(logs + u"LogBak/Tessmar_20260101.log"_s, now.addDays(-1));
    writeDated(logs + u"db.sql"_s, now);
    writeDated(logs + u"old.log"_s, now.addDays(-10));
    writeDated(logs + u"notes.txt"_s, now);

    QString arc = path(u"out.7z"_s);
    EXPECT_EQ(ArchiveLogFiles(0, &err, arc, Date() - 4, -1, {}, cbNoInteract), 1);
    // A name given by the caller is kept; the next test shows that an empty one is filled in.
    EXPECT_EQ(arc, path(u"out.7z"_s));
    EXPECT_TRUE(archiveTests(arc));
    EXPECT_EQ(archiveNames(arc), (QStringList{u"-odd name.err"_s, u"LogBak/Tessmar_20260101.log"_s,
                                              u"Tessmar.log"_s, u"db.sql"_s}));
}

TEST_F(ArchiveLogs, NamesTheArchiveAfterPrefixComputerAndTime)
{
    writeDated(path(u"logs/Tessmar.log"_s));
    QString computer;
    GetComputerNameCached(false, computer);
    ASSERT_FALSE(computer.isEmpty());
    // Passed in empty, so the routine chooses the name and hands it back through this variable.
    QString arc;
    EXPECT_EQ(ArchiveLogFiles(0, &err, arc, -1, -1, u"X", cbNoInteract), 1);
    // The computer's name is escaped, since a dot in it would otherwise match any character. The
    // two groups of digits are the date and the time.
    const QRegularExpression name(u"^LogFiles_X_"_s + QRegularExpression::escape(computer) +
                                  u"_\\d{8}_\\d{6}\\.7z$"_s);
    EXPECT_TRUE(name.match(QFileInfo(arc).fileName()).hasMatch()) << qPrintable(arc);
    // The log folder's path ends with a slash and QFileInfo's does not, so one is added for the
    // comparison.
    EXPECT_EQ(QFileInfo(arc).path() + u'/', LogDir());
    EXPECT_TRUE(archiveTests(arc));

    QString plain;
    EXPECT_EQ(ArchiveLogFiles(0, &err, plain, -1, -1, {}, cbNoInteract), 1);
    // Without a prefix its underscore goes too, so the computer's name follows "LogFiles_"
    // directly.
    EXPECT_TRUE(QFileInfo(plain).fileName().startsWith(u"LogFiles_"_s + computer + u'_'))
        << qPrintable(plain);
}

TEST_F(ArchiveLogs, AnswersZeroWithoutFilesAndMinusOneWhenTheArchiveFails)
{
    const QString logs = path(u"logs/"_s);
    // The folder exists but is empty, so the 0 stands for having no files and not for a missing
    // folder.
    QDir().mkpath(logs);
    QString none = path(u"none.7z"_s);
    EXPECT_EQ(ArchiveLogFiles(0, &err, none, Date() - 4, -1, {}, cbNoInteract), 0);
    EXPECT_FALSE(QFile::exists(none));

    writeDated(logs + u"Tessmar.log"_s);
    // /dev/null is not a folder, so nothing can be made below it, not even by root. There is a
    // file to pack by now, so the failure is the archive's.
    QString bad = u"/dev/null/sub/x.7z"_s;
    err.DisableHandleClearError();
    EXPECT_EQ(ArchiveLogFiles(0, &err, bad, Date() - 4, -1, {}, cbNoInteract), -1);
    EXPECT_EQ(err.XLastError(), 2);
}

} // namespace
