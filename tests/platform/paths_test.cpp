/*
 * Checks path splitting and expansion against Python's ntpath where both follow the same rules,
 * and against fixed tables where they part. The later tests set environment variables, change the
 * current folder or fill a scratch folder, then compare the folder or file that comes back.
 * Environment and current folder belong to the whole process, so variables are put under a
 * ScopedEnv before they change, and the current folder is set back by hand.
 */
#include "platform/paths.h"

#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Runs a Python expression of a over each input with ntpath, one JSON answer per input.
QJsonArray ntpathAnswers(const QString &expression, const QStringList &inputs)
{
    QList<std::pair<QString, QString>> pairs;
    for (const QString &input : inputs)
        pairs.append({input, {}});
    return pythonOverPairs(u"import ntpath"_s, expression, pairs);
}

// Names on which the platform functions and ntpath agree. A name added here has to pass all three
// checks of the first test below; one such as .bashrc, where the rules part, belongs in the table
// of the second.
const QStringList &windowsNames()
{
    static const QStringList names = {
        u"a.txt"_s,
        u"\\a\\b.c.d"_s,
        u"dir\\sub\\"_s,
        u"dir\\file"_s,
        u"x.y\\z"_s,
        u"\\root.dir\\n.e"_s,
        u"a/b\\c.txt"_s,
        u"name."_s,
        u"\\"_s,
        u"rel\\..\\x.tar.gz"_s,
        u"Příliš\\žluťoučký.kůň"_s,
        u""_s,
    };
    return names;
}

} // namespace

TEST(Paths, FileNamePartsAgreeWithNtpath)
{
    const QStringList names = windowsNames();
    // One call covers the whole list, and the loop relies on answer i belonging to name i.
    const QJsonArray base = ntpathAnswers(u"ntpath.basename(a)"_s, names);
    const QJsonArray ext = ntpathAnswers(u"ntpath.splitext(a)[1]"_s, names);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(ExtractFileName(name), base[i].toString());
        EXPECT_EQ(ExtractFilePath(name) + ExtractFileName(name), name);
        // The extension keeps its dot and is sought in the last part alone: x.tar.gz gives .gz,
        // name. gives a bare dot, and x.y\z gives nothing because its dot lies in the folder.
        EXPECT_EQ(ExtractFileExt(name), ext[i].toString());
    }
}

TEST(Paths, FileNamePartsWherePlatformRulesDifferFromNtpath)
{
    // The platform takes everything from the last dot as the extension, leading dots included.
    struct Case
    {
        QString name, ext, changed, dir;
    };
    // Where no extension is found, the new one is appended: the dots of d\...\x lie in the folder,
    // so .ini goes behind x, while .bashrc is all extension and is replaced whole. The folder
    // loses its last separator in /a/b, but keeps it where it is the root, as in /b, or doubled,
    // as in a//b.c.
    const Case cases[] = {
        {u".bashrc"_s, u".bashrc"_s, u".ini"_s, u""_s},
        {u"d\\...\\x"_s, u""_s, u"d\\...\\x.ini"_s, u"d\\..."_s},
        {u"/a/b"_s, u""_s, u"/a/b.ini"_s, u"/a"_s},
        {u"/b"_s, u""_s, u"/b.ini"_s, u"/"_s},
        {u"a//b.c"_s, u".c"_s, u"a//b.ini"_s, u"a//"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(ExtractFileExt(c.name), c.ext);
        EXPECT_EQ(ChangeFileExt(c.name, u".ini"), c.changed);
        EXPECT_EQ(ExtractFileDir(c.name), c.dir);
    }
}

TEST(Paths, ExpandFileNameAgreesWithNtpathNormpath)
{
    const QStringList names = {
        u"\\a\\b\\..\\c"_s, u"\\a\\.\\b\\\\c"_s, u"\\a\\..\\..\\b"_s, u"\\x\\y\\..\\..\\z.txt"_s,
        u"\\only"_s,        u"\\a/b\\./c"_s,     u"\\..\\.."_s,
    };
    // normpath answers with backslashes and ExpandFileName with slashes, so Python swaps them;
    // four backslashes in this literal reach Python as two, which mean one there. A .. above the
    // root is dropped: \a\..\..\b becomes /b.
    const QJsonArray normal = ntpathAnswers(u"ntpath.normpath(a).replace('\\\\', '/')"_s, names);
    for (qsizetype i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(ExpandFileName(names[i]), normal[i].toString());
    }
    // Relative names are taken against the base (or the current folder); a trailing
    // separator stays.
    EXPECT_EQ(ExpandFileName(u"sub\\x\\", u"/base"), u"/base/sub/x/"_s);
    EXPECT_EQ(ExpandFileName(u"..\\x", u"/base/in/"), u"/base/x"_s);
    EXPECT_EQ(ExpandFileName(u"f"), currentFolder() + u"f"_s);
    EXPECT_EQ(ExpandFileName(u""), QString());
}

TEST(Paths, ProgramFolderFollowsEnvironment)
{
    ScopedEnv guard("TESSMAR_APPDIR");
    ScratchDir scratch;
    qputenv("TESSMAR_APPDIR", QFile::encodeName(scratch.path()));
    EXPECT_EQ(programFolder(), scratch.path() + u'/');
    EXPECT_TRUE(programFilePath().startsWith(scratch.path() + u'/'));
    qunsetenv("TESSMAR_APPDIR");
    EXPECT_EQ(programFolder(), QFileInfo(u"/proc/self/exe"_s).canonicalPath() + u'/');
    // Each change is seen; a relative folder is taken in the start folder, whatever folder is
    // current.
    qputenv("TESSMAR_APPDIR", QFile::encodeName(scratch.path() + u"/a\\b"_s));
    EXPECT_EQ(programFolder(), scratch.path() + u"/a/b/"_s);
    qputenv("TESSMAR_APPDIR", QFile::encodeName(scratch.path()));
    EXPECT_EQ(programFolder(), scratch.path() + u'/');
    // The current folder would stay changed for later tests, so it is put back at the end. The
    // check in between is an EXPECT, since a failed ASSERT there would return before that.
    const QString current = currentFolder();
    ASSERT_TRUE(setCurrentFolder(scratch.path()));
    qputenv("TESSMAR_APPDIR", "rel");
    EXPECT_EQ(programFolder(), startFolder() + u"rel/"_s);
    ASSERT_TRUE(setCurrentFolder(current));
}

// An installed copy's program folder: the user's own, made for the user alone when missing.
TEST(Paths, UserProgramFolderIsMadeUnderXdgDataHome)
{
    ScopedEnv data("XDG_DATA_HOME"), home("HOME");
    ScratchDir scratch;
    struct Case
    {
        QByteArray xdgDataHome; // empty: unset
        QString expected;       // below the scratch folder, which is HOME
    };
    const Case cases[] = {
        {"", u".local/share/tessmar/"_s},
        {"data", u"data/tessmar/"_s},
        {"deep/er/data/", u"deep/er/data/tessmar/"_s},
    };
    // HOME moves into the scratch folder before the first call, because the case without
    // XDG_DATA_HOME makes its folder below HOME and would otherwise touch the real one.
    qputenv("HOME", QFile::encodeName(scratch.path()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xdgDataHome.constData());
        if (c.xdgDataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME",
                    QFile::encodeName(scratch.filePath(QString::fromUtf8(c.xdgDataHome))));
        const QString expected = scratch.path() + u'/' + c.expected;
        EXPECT_EQ(userProgramFolder(), expected);
        // Nothing in the test itself makes this folder, so a stat that succeeds shows that the
        // call above created it, parents included.
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(expected).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // The test's own copy lies in a build tree its user can write: that folder stays.
    ScopedEnv appDir("TESSMAR_APPDIR", std::nullopt);
    EXPECT_EQ(programFolder(), QFileInfo(u"/proc/self/exe"_s).canonicalPath() + u'/');
}

TEST(Paths, UserFoldersFollowXdgVariablesAndEndWithSlash)
{
    ScopedEnv config("XDG_CONFIG_HOME"), data("XDG_DATA_HOME"), tmp("TMPDIR");
    qputenv("XDG_CONFIG_HOME", "/etc/xdg-test");
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(userConfigFolder(), u"/etc/xdg-test/"_s);
    EXPECT_EQ(userDataFolder(), homeFolder() + u".local/share/"_s);

    ScratchDir scratch;
    qputenv("TMPDIR", QFile::encodeName(scratch.path()));
    EXPECT_EQ(tempFolder(), QDir(scratch.path()).canonicalPath() + u'/');
    qputenv("TMPDIR", "/no/such/folder");
    EXPECT_EQ(tempFolder(), QDir(u"/tmp"_s).canonicalPath() + u'/');
}

TEST(Paths, ExistenceSeparatesFilesFromFolders)
{
    ScratchDir scratch;
    writeFile(scratch.filePath(u"f.txt"_s), {});
    QFile::link(scratch.filePath(u"missing"_s), scratch.filePath(u"dangling"_s));
    const QString dir = scratch.path();
    EXPECT_TRUE(FileExists(dir + u"\\f.txt"_s));
    EXPECT_FALSE(FileExists(dir));
    EXPECT_TRUE(DirectoryExists(dir + u'\\'));
    EXPECT_FALSE(DirectoryExists(dir + u"/f.txt"_s));
    // The last argument decides about links: with true the missing target counts, with false the
    // link itself is enough.
    EXPECT_FALSE(FileExists(dir + u"/dangling"_s, true));
    EXPECT_TRUE(FileExists(dir + u"/dangling"_s, false));
}

TEST(Paths, FindsOwnFilesWhateverTheCaseOfTheirNames)
{
    struct Case
    {
        const char *what;
        QStringList files;
        QString taken; // empty: none found
        QStringList others;
    };
    // Code unit order puts capitals before small letters, so TESSMAR.ini comes before Tessmar.ini
    // (E before e) and tessmar.INI is last. The first is taken and the rest are reported in
    // others, in that order.
    const Case cases[] = {
        {"exact name", {u"tessmar.ini"_s}, u"tessmar.ini"_s, {}},
        {"brought from Windows", {u"Tessmar.ini"_s}, u"Tessmar.ini"_s, {}},
        {"exact name wins",
         {u"TESSMAR.INI"_s, u"tessmar.ini"_s},
         u"tessmar.ini"_s,
         {u"TESSMAR.INI"_s}},
        {"several, none exact: code unit order",
         {u"tessmar.INI"_s, u"Tessmar.ini"_s, u"TESSMAR.ini"_s},
         u"TESSMAR.ini"_s,
         {u"Tessmar.ini"_s, u"tessmar.INI"_s}},
        {"none", {u"tessmar.ini.bak"_s, u"other.ini"_s}, {}, {}},
        {"a folder of that name is no file", {u"Tessmar.ini/"_s}, {}, {}},
    };
    for (const Case &c : cases) {
        ScratchDir dir;
        for (const QString &file : c.files) {
            if (file.endsWith(u'/'))
                QDir(dir.path()).mkdir(file.chopped(1));
            else
                writeFile(dir.filePath(file), "x");
        }
        const QString folder = dir.path() + u'/';
        const FileCaseMatch match = findFileAnyCase(folder, u"tessmar.ini");
        EXPECT_EQ(match.found, !c.taken.isEmpty()) << c.what;
        // With no match the path still carries the name asked for, so a caller has a place to
        // create the file.
        EXPECT_EQ(match.path, folder + (c.taken.isEmpty() ? u"tessmar.ini"_s : c.taken)) << c.what;
        EXPECT_EQ(match.others, c.others) << c.what;
    }
}
