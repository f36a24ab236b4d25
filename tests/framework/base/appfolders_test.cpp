/*
 * Checks the folder macros, path normalizing, file name editing and the open, copy and temporary
 * file helpers, mostly with real files in scratch folders. TESSMAR_APPDIR sets the application
 * folder for the length of a test. The user folders and the base hooks are shared by the whole
 * process, so tests that change them put them back. Python's ntpath serves as an independent
 * reference for Windows path rules.
 */
#include "framework/base/appfolders.h"
#include "framework/base/appfolders_p.h"
#include "framework/base/basehooks.h"

#include "platform/fileops.h"
#include "platform/paths.h"
#include "platform/privatefolder.h"

#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <system_error>

using namespace Qt::StringLiterals;

namespace {

QString programFile()
{
    // The canonical path follows the /proc link to the running test binary, whose name differs
    // from the name of the link.
    return QFileInfo(QFileInfo(u"/proc/self/exe"_s).canonicalFilePath()).fileName();
}

} // namespace

// The user folders are process-wide and become ready once; this test owns that moment.
TEST(AppFolders, MacrosExpandInOnePassAndUserFoldersOnlyWhenReady)
{
    // An earlier test in the same process may have set the user folders, so they are reset first;
    // the ScopedRestore resets them again on leaving, even after a failed ASSERT.
    detail::resetUserFolders();
    const ScopedRestore userFolders(detail::resetUserFolders);
    ScratchDir scratch;
    const ScopedEnv app("TESSMAR_APPDIR", QFile::encodeName(scratch.path()));
    const QString appDir = scratch.path() + u'/';

    QString path = u"%appdir%data"_s;
    ExpandDirMacros(path);
    EXPECT_EQ(path, appDir + u"data"_s);
    // An unknown macro stays as text and does not disturb the one right behind it. Macro names
    // match in any case: LibDir gives the lib folder.
    EXPECT_EQ(ExpandDirMacrosText(u"%FOO%%LibDir%x"), u"%FOO%"_s + appDir + u"lib/x"_s);
    EXPECT_EQ(ExpandDirMacrosText(u"%TMPDIR%|%CALLDIR%"), tempFolder() + u'|' + startFolder());

    ASSERT_FALSE(UsrDirsReady());
    // Until the user folders are ready, their macros are left unexpanded instead of becoming an
    // empty path.
    EXPECT_EQ(ExpandDirMacrosText(u"%USRDATDIR%x"), u"%USRDATDIR%x"_s);

    int hookRuns = 0;
    QString seenByHook;
    TBaseHooks hooks;
    hooks.UsrDirsReady = [&] {
        ++hookRuns;
        // Expanding %LOGDIR% inside the hook shows that the folders derived from the user folder
        // are already set when the hook runs.
        seenByHook = ExpandDirMacrosText(u"%LOGDIR%");
    };
    // The hook has to be in place before SetUsrDatDir, which triggers it. It refers to local
    // variables, so it is removed again right after that call.
    InstallBaseHooks(hooks);
    // A folder whose name holds a macro stays as it is.
    const QString usr = scratch.path() + u"/%TMPDIR%/"_s;
    SetUsrDatDir(scratch.path() + u"\\%TMPDIR%"_s);
    InstallBaseHooks({});
    EXPECT_TRUE(UsrDirsReady());
    EXPECT_EQ(hookRuns, 1);
    EXPECT_EQ(seenByHook, usr + u"Log/"_s);

    struct Case
    {
        QString macro, folder;
    };
    // Most folders lie below the user folder. SETDATDIR and INIDATDIR start out as the same
    // Settings folder, and TMPDATDIR is the private temporary folder outside the user folder.
    const Case cases[] = {
        {u"USRDATDIR"_s, usr},
        {u"SETDATDIR"_s, usr + u"Settings/"_s},
        {u"INIDATDIR"_s, usr + u"Settings/"_s},
        {u"LOCALDATADIR"_s, usr + u"LocalData/"_s},
        {u"TEMPLATESDATDIR"_s, usr + u"Templates/"_s},
        {u"TRANSFORMDATDIR"_s, usr + u"Transform/"_s},
        {u"BAKDATDIR"_s, usr + u"Backup/"_s},
        {u"EXPDATDIR"_s, usr + u"Export/"_s},
        {u"LOGDIR"_s, usr + u"Log/"_s},
        {u"LOGBAKDIR"_s, usr + u"Log/LogBak/"_s},
        {u"TMPDATDIR"_s, privateTempFolder()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.macro.toStdString());
        // The macros are given in lower case. The expected folders still contain the literal
        // %TMPDIR%, so a second pass over the inserted text would fail here.
        EXPECT_EQ(ExpandDirMacrosText(u'%' + c.macro.toLower() + u"%f.txt"_s),
                  c.folder + u"f.txt"_s);
    }

    // Folders set later by their owners.
    SetIniDatDir(u"/ini\\dir");
    SetLogDir(u"/logs");
    // Each setter turns backslashes into slashes and adds a closing one. The expansion joins the
    // pieces without merging slashes, hence the double slash before logs.
    EXPECT_EQ(ExpandDirMacrosText(u"%INIDATDIR%%LOGDIR%"), u"/ini/dir//logs/"_s);
    SetLocalDataDir(u"/local");
    EXPECT_EQ(LocalDataDir(), u"/local/"_s);

    // The pre-hook sees the path first.
    TBaseHooks pre;
    // The hook replaces its own macro with text that holds another one: %FAMILY%x becomes
    // %APPDIR%fam/x, and the normal pass then expands %APPDIR%.
    pre.ExpandDirMacrosPre = [](QString &p) { p.replace(u"%FAMILY%"_s, u"%APPDIR%fam/"_s); };
    InstallBaseHooks(pre);
    EXPECT_EQ(ExpandDirMacrosText(u"%FAMILY%x"), appDir + u"fam/x"_s);
    // Hooks left installed would change macro expansion in later tests of the process.
    InstallBaseHooks({});
}

TEST(AppFolders, AnInsertedFolderIsNotScannedForMacros)
{
    ScratchDir scratch;
    // A program folder whose name looks like a later macro of the table.
    const ScopedEnv app("TESSMAR_APPDIR", QFile::encodeName(scratch.path() + u"/%TMPDIR%"_s));
    EXPECT_EQ(ExpandDirMacrosText(u"%APPDIR%x"), scratch.path() + u"/%TMPDIR%/x"_s);
}

TEST(AppFolders, NormalizeDirPathAgreesWithNtpath)
{
    const QStringList dirs = {u"sub"_s,          u".\\sub"_s,      u"..\\x"_s, u"a\\..\\..\\b"_s,
                              u"\\abs\\p"_s,     u"x/y\\z\\\\w"_s, u"."_s,     u".."_s,
                              u"deep\\.\\er\\"_s};
    const QString base = u"\\base\\in"_s;
    // Slashes are turned into backslashes before ntpath joins and normalizes, and back afterwards,
    // so both sides compare in slash form. With base \base\in, the entry a\..\..\b gives /base/b,
    // while \abs\p drops the base.
    const QString script =
        u"import json, ntpath, sys\n"
        u"print(json.dumps([ntpath.normpath(ntpath.join(sys.argv[1], d.replace('/', '\\\\')))"
        u".replace('\\\\', '/') for d in json.load(sys.stdin)]))\n"_s;
    const QJsonArray expected =
        QJsonDocument::fromJson(
            pythonOutput(script, {base}, QJsonDocument(QJsonArray::fromStringList(dirs)).toJson()))
            .array();
    for (qsizetype i = 0; i < dirs.size(); ++i) {
        SCOPED_TRACE(dirs[i].toStdString());
        QString wanted = expected[i].toString();
        // normpath removes a closing separator, but NormalizeDirPath returns folders with one, so
        // it is added to the reference value.
        if (!wanted.endsWith(u'/'))
            wanted += u'/';
        EXPECT_EQ(NormalizeDirPath(dirs[i], false, base), wanted);
    }
}

TEST(AppFolders, NormalizeDirPathRules)
{
    struct Case
    {
        QString dir;
        // This matters for an empty folder without a base: true gives the current folder, false
        // leaves the result empty. With a base, the empty folder gives the base itself.
        bool emptyIsCurrent;
        QString base, result;
    };
    const Case cases[] = {
        {u"sub"_s, false, u"/base"_s, u"/base/sub/"_s},
        {u".\\sub"_s, false, u"/base"_s, u"/base/sub/"_s},
        {u"..\\x"_s, false, u"/base"_s, u"/x/"_s},
        {u"/abs//p/"_s, false, u"/base"_s, u"/abs/p/"_s},
        {u""_s, false, u"/base/"_s, u"/base/"_s},
        {u""_s, true, u""_s, currentFolder()},
        {u""_s, false, u""_s, u""_s},
        {u"rel"_s, false, u""_s, currentFolder() + u"rel/"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.dir + u" | "_s + c.base).toStdString());
        EXPECT_EQ(NormalizeDirPath(c.dir, c.emptyIsCurrent, c.base), c.result);
    }
    EXPECT_EQ(NormalizeFilePath(u"..\\f.txt", false, u"/base/in"), u"/base/f.txt"_s);
    EXPECT_EQ(NormalizeFilePath(u"f.txt", false, u"/base"), u"/base/f.txt"_s);
    // Without a base a file name stays relative, unlike the folder "rel" above, which is placed
    // below the current folder.
    EXPECT_EQ(NormalizeFilePath(u"f.txt"), u"f.txt"_s);
}

TEST(AppFolders, FileNameParts)
{
    struct Case
    {
        // Only the last dot counts, so archive.tar.gz keeps archive.tar. A closing dot is an empty
        // extension and is removed with it.
        QString name, noExt, extNoDot, removed;
    };
    const Case cases[] = {
        {u"C:\\a\\Commands.log"_s, u"Commands"_s, u"log"_s, u"C:\\a\\Commands"_s},
        {u"/x/archive.tar.gz"_s, u"archive.tar"_s, u"gz"_s, u"/x/archive.tar"_s},
        // A dot in a folder name is no extension.
        {u"/data.d/file"_s, u"file"_s, u""_s, u"/data.d/file"_s},
        {u"dir.x\\name"_s, u"name"_s, u""_s, u"dir.x\\name"_s},
        {u"name."_s, u"name"_s, u""_s, u"name"_s},
        {u""_s, u""_s, u""_s, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(ExtractFileNameNoExt(c.name), c.noExt);
        EXPECT_EQ(ExtractFileExtNoDot(c.name), c.extNoDot);
        EXPECT_EQ(RemoveFileExt(c.name), c.removed);
    }
}

TEST(AppFolders, ExtensionTemplatesAndSuffixes)
{
    // The template replaces the extension along with its dot, so %EXTNODOT%.bak on x.csv gives
    // xcsv.bak. The flag adds the missing dot, giving x.csv.bak; %ext% brings its own, and an
    // empty template leaves no dot at all.
    EXPECT_EQ(ApplyFileExtTemplate(u"x.csv", u"%EXTNODOT%.bak", false), u"xcsv.bak"_s);
    EXPECT_EQ(ApplyFileExtTemplate(u"x.csv", u"%EXTNODOT%.bak", true), u"x.csv.bak"_s);
    EXPECT_EQ(ApplyFileExtTemplate(u"/d/x.csv", u"%ext%.old", false), u"/d/x.csv.old"_s);
    EXPECT_EQ(ApplyFileExtTemplate(u"x.csv", u"", true), u"x"_s);

    // The flag puts a dot before the suffix unless it already starts with one: .bak and new both
    // end up with a single dot.
    EXPECT_EQ(AddFileNameSuffix(u"C:\\a\\Commands.log", u".bak", u"", true),
              u"C:\\a\\Commands.bak.log"_s);
    EXPECT_EQ(AddFileNameSuffix(u"data.xml", u"new", u"", true), u"data.new.xml"_s);
    EXPECT_EQ(AddFileNameSuffix(u"data.xml", u"new", u"", false), u"datanew.xml"_s);
    EXPECT_EQ(AddFileNameSuffix(u"/a/data.xml", u"", u"", true), u"/a/data.xml"_s);
    // A given folder replaces the file's own and is normalized; an empty one keeps the original
    // folder.
    EXPECT_EQ(AddFileNameSuffix(u"/a/data.xml", u"n", u"/b\\c", true), u"/b/c/data.n.xml"_s);

    // The default folder is added only to a bare file name. A backslash also counts as a folder
    // separator, so sub\f.txt is left alone.
    EXPECT_EQ(AddDefaultDir(u"f.txt", u"/d"), u"/d/f.txt"_s);
    EXPECT_EQ(AddDefaultDir(u"sub\\f.txt", u"/d"), u"sub\\f.txt"_s);
    EXPECT_EQ(AddDefaultDir(u"f.txt", u""), u"f.txt"_s);
}

TEST(AppFolders, AppFileNameWithExtUsesTheProgramName)
{
    ScratchDir scratch;
    const ScopedEnv app("TESSMAR_APPDIR", QFile::encodeName(scratch.path()));
    const QString program = programFile();
    // With the last argument false the name comes without a folder. The dot before the extension
    // is added when missing and not doubled when given, as .log shows.
    EXPECT_EQ(AppFileNameWithExt(u"set.ini", false, {}, false), program + u".set.ini"_s);
    EXPECT_EQ(AppFileNameWithExt(u".log"), scratch.path() + u'/' + program + u".log"_s);
    EXPECT_EQ(AppFileNameWithExt(u"ini", true, u"/other"), u"/other/"_s + program + u".ini"_s);
}

TEST(AppFolders, ShortenFilePathCutsTheFolderForDisplay)
{
    const QString folder30 = u"/abcdefghij/klmnopqrst/uvwxyz/"_s;
    // The length is checked because the limit of 10 is meant to be compared with it.
    ASSERT_EQ(folder30.size(), 30);
    // The last folder is kept whole although ".../uvwxyz/" has 11 characters. Below, a folder of
    // exactly 10 is not cut, so the file name does not count towards the limit.
    EXPECT_EQ(ShortenFilePath(folder30 + u"f.txt"_s, u"/base/", 10), u".../uvwxyz/f.txt"_s);
    const QString folder10 = u"/abc/efgh/"_s;
    EXPECT_EQ(ShortenFilePath(folder10 + u"f.txt"_s, u"/base/", 10), folder10 + u"f.txt"_s);
    // A path below the base folder is shown relative to it.
    EXPECT_EQ(ShortenFilePath(u"/base/sub/f.txt", u"/base/", 20), u"sub/f.txt"_s);
    EXPECT_EQ(ShortenFilePath(u"f.txt", u"/base/", 0), u"f.txt"_s);

    // A run of separators collapses to one slash, even when it mixes both kinds, as \/ does.
    QString path = u"/a//b\\\\c\\/d"_s;
    RemoveDoubleBackslashes(path);
    EXPECT_EQ(path, u"/a/b/c/d"_s);
}

TEST(AppFolders, ForceDirPathCreatesMissingFolders)
{
    ScratchDir scratch;
    const ScopedEnv app("TESSMAR_APPDIR", QFile::encodeName(scratch.path()));
    // An empty path needs no folder and counts as success.
    EXPECT_TRUE(ForceDirPath(u""));
    EXPECT_TRUE(ForceDirPath(u"%APPDIR%a\\b\\c"));
    EXPECT_TRUE(QFileInfo(scratch.filePath(u"a/b/c"_s)).isDir());
    writeFile(scratch.filePath(u"file"_s), "x");
    // A plain file in the middle of the path blocks the folder; the second argument turns the
    // false result into an exception.
    EXPECT_FALSE(ForceDirPath(scratch.filePath(u"file/sub"_s)));
    EXPECT_THROW(ForceDirPath(scratch.filePath(u"file/sub"_s), true), std::system_error);
}

TEST(AppFolders, OpenChecksSeeOtherHolders)
{
    ScratchDir scratch;
    const QString name = scratch.filePath(u"f.txt"_s);
    // A missing file cannot be opened but can be overwritten, since nothing stands in the way.
    EXPECT_FALSE(CanOpenFileShared(name));
    EXPECT_TRUE(CanOverwriteFile(name));
    writeFile(name, "x");
    EXPECT_TRUE(CanOpenFileExclusive(name));
    // The holder is this same process, and its handle still counts against the exclusive checks
    // below. The shared check succeeds all the same.
    int fd = openFile(name, fmOpenRead | fmShareExclusive);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(CanOpenFileShared(name));
    EXPECT_FALSE(CanOpenFileExclusive(name));
    EXPECT_FALSE(CanOverwriteFile(name));
    closeFile(fd);
    EXPECT_TRUE(CanOpenFile(name, fmOpenReadWrite | fmShareDenyWrite));
}

TEST(AppFolders, CopyOrAppendFileFlags)
{
    ScratchDir scratch;
    const QString src = scratch.filePath(u"src"_s), dst = scratch.filePath(u"dst"_s);
    const QString missing = scratch.filePath(u"missing"_s);
    writeFile(src, "abc");
    writeFile(dst, "old");
    EXPECT_TRUE(CopyOrAppendFile(src, dst, 0));
    EXPECT_EQ(readFile(dst), QByteArray("abc"));
    EXPECT_TRUE(CopyOrAppendFile(src, dst, coafAppend));
    EXPECT_EQ(readFile(dst), QByteArray("abcabc"));
    // A missing source taken as empty adds nothing when appending, but without coafAppend it
    // empties the destination.
    EXPECT_TRUE(CopyOrAppendFile(missing, dst, coafAppend | coafMissingAsEmpty));
    EXPECT_EQ(readFile(dst), QByteArray("abcabc"));
    EXPECT_TRUE(CopyOrAppendFile(missing, dst, coafMissingAsEmpty));
    EXPECT_EQ(readFile(dst), QByteArray());
    // The same failure returns false with coafNoExceptions and throws without it.
    EXPECT_FALSE(CopyOrAppendFile(missing, dst, coafNoExceptions));
    EXPECT_THROW((void)CopyOrAppendFile(missing, dst, 0), std::system_error);
    EXPECT_TRUE(CopyOrAppendFile(src, scratch.filePath(u"new"_s), coafAppend));
    EXPECT_EQ(readFile(scratch.filePath(u"new"_s)), QByteArray("abc"));

    // An append that stops half-way (a file-size limit after more than one buffer) leaves no
    // piece of the source.
    writeFile(src, QByteArray(200000, 's'));
    writeFile(dst, "old");
    // The limit applies to a whole process, so the copy runs in a child. 3 + 200000 bytes exceed
    // 100000, the append fails part-way, and the child returns 0 for false.
    EXPECT_EQ(runInChild(
                  [&] { return CopyOrAppendFile(src, dst, coafAppend | coafNoExceptions) ? 1 : 0; },
                  {.fileSizeLimit = 100000}),
              0);
    EXPECT_EQ(readFile(dst), QByteArray("old"));
}

TEST(AppFolders, NewTempFileNameMakesAnEmptyFileInTheTemporaryFolder)
{
    const QString name = NewTempFileName();
    EXPECT_EQ(ExtractFilePath(name), tempFolder());
    EXPECT_TRUE(ExtractFileName(name).startsWith(u"tmp"_s));
    EXPECT_EQ(QFileInfo(name).size(), 0);
    // The first file still exists, so its name is taken and the second call has to find another.
    EXPECT_NE(NewTempFileName(), name);
    QFile::remove(name);
}

TEST(AppFolders, ResolveCustomDirPlace)
{
    ScratchDir scratch;
    const ScopedEnv app("TESSMAR_APPDIR", QFile::encodeName(scratch.path()));
    const QString appDir = scratch.path() + u'/';
    // This changes the process-wide user folders, which the ScopedRestore below resets when the
    // test ends.
    SetUsrDatDir(u"/usr/data");
    const ScopedRestore userFolders(detail::resetUserFolders);
    struct Case
    {
        TCustomDirPlace place;
        // The custom folder is used only for cdpDefault, and there an empty one falls back to the
        // application folder; cdpAppDir ignores it.
        QString custom, result;
    };
    const Case cases[] = {
        {cdpDefault, u""_s, appDir},
        {cdpDefault, u"/own\\dir"_s, u"/own/dir/"_s},
        {cdpAppDir, u"/ignored"_s, appDir},
        {cdpUsrDatDir, u""_s, u"/usr/data/"_s},
        {cdpDataDirInAppDir, u""_s, appDir + u"Data/"_s},
        {cdpSetDatDir, u""_s, u"/usr/data/Settings/"_s},
        {cdpLogDirInAppDir, u""_s, appDir + u"Log/"_s},
        {cdpLogDirInUsrDatDir, u""_s, u"/usr/data/Log/"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.place));
        EXPECT_EQ(ResolveCustomDirPlace(c.place, c.custom), c.result);
    }
}

TEST(AppFolders, DefaultsAreClearedOnceWithTheDocumentedValues)
{
    TApplicationQZDefaults d;
    // Set before the first clearing to show that this field survives it.
    d.DefBaseIniUsrDatDirOverride = u"kept"_s;
    d.TestClearedAndIfNotClear();
    EXPECT_TRUE(d.Cleared);
    EXPECT_EQ(d.DefBaseIniUsrDatDirOverride, u"kept"_s);
    EXPECT_EQ(d.MinDiskSpaceResultType, rptFatalExit);
    EXPECT_EQ(d.DefaultLogWriteTimeInterval, 1000);
    EXPECT_EQ(d.DefaultDisplayLogLines, dllAlways);
    EXPECT_EQ(d.DefaultLastLogLinesCount, 50);
    EXPECT_EQ(d.DefaultLogDateTimeFormatFile, u"YYYYMMDD HHNNSS ZZZ"_s);
    EXPECT_EQ(d.DefaultLogDeltaTimeFormatDisplay, u"%.5d"_s);
    EXPECT_EQ(d.DefaultLogDateTimeFormatDisplay, u"HHNNSS ZZZ"_s);
    EXPECT_EQ(d.DefaultLogDeltaSeparDisplay, u" "_s);
    d.DefaultLogCacheSize = 65000;
    // Cleared is already true, so this second call does nothing and the 65000 set by the caller
    // stays. Clear() below resets the field regardless of the flag.
    d.TestClearedAndIfNotClear();
    EXPECT_EQ(d.DefaultLogCacheSize, 65000);
    d.Clear();
    EXPECT_EQ(d.DefaultLogCacheSize, 0);
}
