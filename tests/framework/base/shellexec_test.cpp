/*
 * Checks starting a program with parameters, finding the program associated with a file type,
 * searching the standard folders and suspending the machine. Small shell scripts stand in for the
 * real programs; they leave their arguments in a file under the test's folder, which the test
 * compares with what it passed. Environment variables are replaced by scoped objects declared
 * after that folder, so they are destroyed before it.
 */
#include "framework/base/shellexec.h"

#include "framework/base/appidentity.h"
#include "framework/base/privileges.h"
#include "support/eventwait.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Waits until the file exists: a started program writes it under another name and renames it
// when it is complete.
QByteArray waitForFile(const QString &path)
{
    // The outcome of the wait is not looked at: if the file never comes, the read goes ahead and
    // the caller's comparison fails.
    processEventsUntil([&] { return QFile::exists(path); });
    return readFile(path);
}

} // namespace

TEST(ShellExec, ProgramFileStartsWithSplitParamsInFolder)
{
    ScratchDir dir;
    const QString tool = dir.filePath(u"tool.sh"_s);
    // printf repeats its format for each argument, so the brackets show how the parameter text was
    // split.
    writeScript(tool, "printf '[%s]' \"$@\" > out.tmp; pwd >> out.tmp; mv out.tmp out.txt\n");
    EXPECT_TRUE(
        ShellOpenFile(0, u"\""_s + tool + u"\""_s, {}, uR"(one "two three")"_s, dir.path()));
    EXPECT_EQ(waitForFile(dir.filePath(u"out.txt"_s)),
              "[one][two three]" + QFile::encodeName(QDir(dir.path()).canonicalPath()) + "\n");
    EXPECT_FALSE(ShellExecuteVerb(0, tool, u"print"_s, {}, {}, 1));
}

TEST(ShellExec, AssociatedProgramFromDesktopEntries)
{
    ScratchDir dir;
    ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(dir.filePath(u"data"_s)));
    // The system's data folders stay for the MIME type database.
    ScopedEnv dataDirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"config"_s)));
    // This folder is never created, so no system-wide default list can answer before the one
    // written below.
    ScopedEnv configDirs("XDG_CONFIG_DIRS", QFile::encodeName(dir.filePath(u"none"_s)));
    QDir().mkpath(dir.filePath(u"data/applications"_s));
    QDir().mkpath(dir.filePath(u"config"_s));
    const QString viewer = dir.filePath(u"viewer.sh"_s);
    writeScript(viewer,
                "cd \"$(dirname \"$0\")\" && echo \"$1\" > shown.tmp && mv shown.tmp shown.txt\n");
    writeFile(dir.filePath(u"data/applications/tsm-viewer.desktop"_s),
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + QFile::encodeName(viewer) +
                  " %f\n");
    // The first program has no desktop entry, so the lookup must go on to the second.
    writeFile(dir.filePath(u"config/mimeapps.list"_s),
              "[Default Applications]\ntext/html=missing.desktop;tsm-viewer.desktop;\n");

    QString exe;
    FindAssociatedExe(u".HTML"_s, exe);
    EXPECT_EQ(exe, viewer);
    // exe still holds the viewer's path, so an empty result shows that a failed search clears it.
    FindAssociatedExe(u"nothing-known"_s, exe);
    EXPECT_TRUE(exe.isEmpty());

    EXPECT_TRUE(OpenHtmlFile(u"/tmp/page.html"_s));
    EXPECT_EQ(waitForFile(dir.filePath(u"shown.txt"_s)), "/tmp/page.html\n");
}

TEST(ShellExec, StandardFoldersInOrder)
{
    ScratchDir dir;
    ScopedEnv appDir("TESSMAR_APPDIR", QFile::encodeName(dir.path()));
    QDir().mkpath(dir.filePath(u"lib"_s));
    QDir().mkpath(dir.filePath(u"pref"_s));
    writeFile(dir.filePath(u"lib/plug.so"_s), "x");
    writeFile(dir.filePath(u"plug.so"_s), "x");
    writeFile(dir.filePath(u"pref/plug.so"_s), "x");
    writeFile(dir.filePath(u"only.txt"_s), "x");

    QString found;
    // The same name lies in three folders; the answer is the folder with its slash, not the file's
    // path.
    FindFileInStdDirs(u"plug.so"_s, dir.filePath(u"pref"_s), {}, found);
    EXPECT_EQ(found, dir.filePath(u"pref/"_s));
    FindFileInStdDirs(u"plug.so"_s, {}, {}, found);
    EXPECT_EQ(found, AppDir() + u"lib/"_s);
    FindFileInStdDirs(u"only.txt"_s, {}, {}, found);
    EXPECT_EQ(found, AppDir());
    FindFileInStdDirs(u"no-such-file.bin"_s, {}, {}, found);
    EXPECT_TRUE(found.isEmpty());
    // System programs are found in the system's program folder.
    EXPECT_EQ(FindFileInStdDirsPath(u"sleep"_s), u"/usr/bin/sleep"_s);
    // Unlike the folder search, a failed search here gives back the name itself.
    EXPECT_EQ(FindFileInStdDirsPath(u"no-such-file.bin"_s), u"no-such-file.bin"_s);
}

TEST(ShellExec, SuspendGoesThroughTheServiceManager)
{
    ScratchDir dir;
    writeScript(dir.filePath(u"systemctl"_s), "echo \"$@\" >> \"$(dirname \"$0\")/calls.txt\"\n");
    // The script must come before the real systemctl, and the old PATH stays because the script
    // calls dirname.
    ScopedEnv path("PATH", QFile::encodeName(dir.path()) + ":" + qgetenv("PATH"));
    EXPECT_TRUE(SuspendSystem(true, false, true));
    EXPECT_TRUE(SuspendSystem(false, true, false));
    EXPECT_EQ(readFile(dir.filePath(u"calls.txt"_s)), "suspend\nhibernate --check-inhibitors=no\n");
    // Starts as true, so the false below must have been written by the call.
    bool was = true;
    EXPECT_TRUE(SetDebugPrivilege(true, was));
    EXPECT_FALSE(was);
}
