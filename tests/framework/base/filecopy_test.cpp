/*
 * Checks copying and moving by mask, the once-a-day backup, the filter text of open dialogs, and
 * the scrambling of passwords in an ini file. Copies run between two scratch folders and are
 * judged by the files found there as well as by the result: 1 when all went through, 0 when a file
 * was refused, -1 when the run was stopped. The stop test shares one progress object and the
 * application's terminate flags among its cases, so both are reset after each copy.
 */
#include "framework/base/appwait.h"
#include "framework/base/dialogfilter.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/filecopy.h"
#include "framework/base/inipasswords.h"
#include "framework/base/progress.h"

#include "framework/text/scrambler.h"

#include "support/scratchdir.h"
#include "support/simserver.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Creates the parent folders first, so that a name such as sub/b.txt can be written.
void makeFile(const QString &name, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(name).path());
    writeFile(name, data);
}

} // namespace

TEST(FileCopy, CopyKeepsLayoutAndRefusesExistingWithoutFlags)
{
    ScratchDir src, dst;
    makeFile(src.filePath(u"a.txt"_s), "new");
    makeFile(src.filePath(u"sub/b.txt"_s), "b");
    makeFile(dst.filePath(u"a.txt"_s), "old");
    const QString mask = src.path() + u"/*.txt"_s;
    // The digits in an option string select flags: 1 is sub-folders, 2 is creating missing target
    // folders.
    const int flags = OptionDigitsToSet(u"1,2");
    EXPECT_EQ(flags, cffSubFolders | cffForceDirs);
    // The refused a.txt turns the result to 0 but does not end the run: sub/b.txt is still copied.
    EXPECT_EQ(CopyFilesWithProgress(nullptr, mask, dst.path(), flags), 0);
    EXPECT_EQ(readFile(dst.filePath(u"a.txt"_s)), QByteArray("old"));
    EXPECT_EQ(readFile(dst.filePath(u"sub/b.txt"_s)), QByteArray("b"));
    // The result is 1 although two files match, so it tells success and is not a count.
    EXPECT_EQ(CopyFilesWithProgress(nullptr, mask, dst.path(), flags | cffReplace), 1);
    EXPECT_EQ(readFile(dst.filePath(u"a.txt"_s)), QByteArray("new"));
    // b.txt must lie only under sub, not flattened into the target's top folder.
    EXPECT_EQ(QDir(dst.path()).entryList(QDir::Files), QStringList{u"a.txt"_s});
}

TEST(FileCopy, MoveRemovesSources)
{
    ScratchDir src, dst;
    makeFile(src.filePath(u"a.txt"_s));
    makeFile(src.filePath(u"b.log"_s));
    // Without the sub-folder flag only the top level is searched, and b.log stays because the mask
    // misses it.
    EXPECT_EQ(MoveFilesWithProgress(nullptr, src.path() + u"/*.txt"_s, dst.path(), 0), 1);
    EXPECT_FALSE(QFileInfo::exists(src.filePath(u"a.txt"_s)));
    EXPECT_TRUE(QFileInfo::exists(dst.filePath(u"a.txt"_s)));
    EXPECT_TRUE(QFileInfo::exists(src.filePath(u"b.log"_s)));
}

// The application's end (a stop signal) stops every copy before its next file with error 104;
// the user's stop only a copy that allows it.
TEST(FileCopy, StopsBeforeTheNextFile)
{
    struct Case
    {
        const char *name;
        bool appEnds;
        int flags;
        int result;
        qsizetype copied;
        int32_t error;
    };
    // Three files are offered and the stop comes when the second is shown, so one is copied where
    // the stop counts and all three where it does not. Only the application's end leaves an error
    // code; a user's stop is no error.
    const Case cases[] = {
        {"application ends", true, 0, -1, 1, cErrCodeUserAbort},
        {"user stops a copy that allows it", false, cffUserStop, -1, 1, 0},
        {"user stops a copy that does not allow it", false, 0, 1, 3, 0},
    };
    ensureCoreApplication();
    TProgressBase *progress = ActivatePlainProgress();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir src, dst;
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            makeFile(src.filePath(QString::fromLatin1(name)));
        int shown = 0;
        const TFileDisplayEvent display = [&](const QString &) {
            // Acts once, at the second file shown; earlier and later calls do nothing.
            if (++shown != 2)
                return;
            if (c.appEnds)
                RequestTerminate();
            else
                progress->StopClick();
        };
        TErr err;
        EXPECT_EQ(
            CopyFilesWithProgress(&err, src.path() + u"/*.txt"_s, dst.path(), c.flags, display),
            c.result);
        // A terminate request or a stop left standing would end the next case's copy too early.
        ResetAppTerminateFlags();
        progress->Stopped = false;
        EXPECT_EQ(QDir(dst.path()).entryList(QDir::Files).size(), c.copied);
        EXPECT_EQ(err.XLastError(), c.error) << err.EStr().toStdString();
    }
    qzPBDetach();
}

TEST(FileCopy, DailyBackupOncePerDay)
{
    ScratchDir dir;
    const QString name = dir.filePath(u"data.csv"_s);
    makeFile(name, "1");
    // The word goes before the extension, so data.csv is saved as b/data.bak.csv.
    EXPECT_TRUE(DailyBackupFile(name, u"bak", dir.filePath(u"b"_s), u"prev"));
    makeFile(name, "2");
    // A second call on the same day answers false and keeps the first backup, "1", although the
    // file has changed to "2".
    EXPECT_FALSE(DailyBackupFile(name, u"bak", dir.filePath(u"b"_s), u"prev"));
    EXPECT_EQ(readFile(dir.filePath(u"b/data.bak.csv"_s)), QByteArray("1"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"b/data.prev.csv"_s)));
}

TEST(DialogFilter, KnownFormatsAndAllFilesLast)
{
    // The filter is a chain of description|mask pairs, with all files as the last pair.
    EXPECT_EQ(BuildOpenDialogFilter(u"xml", false),
              u"Data ve formátu XML (*.xml)|*.xml|Všechny soubory (*.*)|*.*"_s);
    // "*.jpg" and ".PNG" are brought to one form, a star, a dot and lower case. Passing true also
    // adds a leading entry for all formats together and, after character 31, the bare mask list.
    const QString two = BuildOpenDialogFilter(u"*.jpg,.PNG", true);
    EXPECT_TRUE(two.startsWith(u"Všechny podporované formáty (*.jpg;*.png)|*.jpg;*.png|"_s));
    EXPECT_TRUE(two.contains(u"Grafika PNG (*.png)"_s));
    EXPECT_TRUE(two.endsWith(QChar(31) + u"*.jpg;*.png"_s));
    // An unknown extension still gets an entry, with a general description.
    EXPECT_TRUE(BuildOpenDialogFilter(u"qqq", false).startsWith(u"Soubor (*.qqq)"_s));
    EXPECT_TRUE(BuildOpenDialogFilter(u"p12,pfx,pem", false).contains(u"|Certifikáty ("_s));
}

TEST(IniPasswords, ScramblesPlainAndMarkedValuesInCountedSections)
{
    ScratchDir dir;
    const QString name = dir.filePath(u"app.ini"_s);
    // [Db] holds one plain password, one marked with @ and one commented out; [Other] must not be
    // touched.
    writeFile(name, "[Db]\r\nPassword=secret\r\nPasswordX=@other\r\n;Password=comment\r\n"
                    "[Other]\r\nPassword=stay\r\n");
    // The check counts what would change without writing: the real run after it still finds the
    // same 2. The section is given as "db" and matches [Db].
    EXPECT_EQ(EncryptIniPasswords(5, name, u"Password", u"PasswordX", u"Encrypt",
                                  eipEnabledByDefault | eipCheckOnly, u"db"),
              2);
    EXPECT_EQ(EncryptIniPasswords(5, name, u"Password", u"PasswordX", u"Encrypt",
                                  eipEnabledByDefault, u"db"),
              2);
    // Both values end up scrambled under PasswordX, so the plain key is renamed and the @ mark
    // dropped. Comments, order and line ends stay as they were.
    const QByteArray expected =
        "[Db]\r\nPasswordX=" + ScrambleToTwinChars(u"secret", 5).toLatin1() +
        "\r\nPasswordX=" + ScrambleToTwinChars(u"other", 5).toLatin1() +
        "\r\n;Password=comment\r\n[Other]\r\nPassword=stay\r\n";
    EXPECT_EQ(readFile(name), expected);
    EXPECT_EQ(EncryptIniPasswords(5, name, u"Password", u"PasswordX", u"Encrypt", 0, u"db"), 0);
}
