/*
 * Starts programs and documents without waiting for them, and searches standard folders for files.
 * Each start goes through spawnProcess or openDocument, and started() turns the outcome into a
 * Boolean plus the last system error. The file search builds an ordered folder list and takes the
 * first hit.
 */
#include "framework/base/shellexec.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/text/csvprocessor.h"
#include "platform/desktopapps.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/sysinfo.h"

#include <QFileInfo>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The file test is needed because folders usually carry the execute permission too.
bool isProgramFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Closes the child's handle, since nobody here waits for the program, and keeps a non-zero rc as
// the last system error.
bool started(int rc, SpawnedProcess &child)
{
    if (child.handle >= 0)
        ::close(child.handle);
    if (rc != 0)
        setLastSystemError(rc);
    return rc == 0;
}

} // namespace

void GetSpecialFolder(int CSIDL, QString &Dir)
{
    Dir = specialFolderByCsidl(CSIDL);
}

bool ShellExecuteVerb(HWND Wnd, QStringView FileName, QStringView Verb, QStringView Params,
                      QStringView Dir, int ShowCmd)
{
    (void)Wnd;
    (void)ShowCmd;
    // Lower case makes the verb comparison ignore case. An unknown verb is refused before anything
    // is started and leaves the last system error alone.
    const QString verb = Verb.toString().toLower();
    if (!verb.isEmpty() && verb != u"open" && verb != u"edit" && verb != u"explore")
        return false;
    const QString file = FileName.toString();
    SpawnedProcess child;
    // "explore" skips this branch, so even a program file is then handed to openDocument. Params
    // are used only in this branch.
    if (verb != u"explore" && isProgramFile(file)) {
        // child is filled by the inner call and passed on by reference, so started() sees the
        // handle to close.
        return started(
            spawnProcess(file, splitWindowsCommandLine(Params), Dir.toString(), -1, child), child);
    }
    return started(openDocument(file, Dir.toString(), child), child);
}

bool ShellOpenFile(HWND Wnd, QStringView FileName, QStringView Verb, QStringView Params,
                   QStringView Dir)
{
    const QString file = CSVUnquote(FileName);
    return ShellExecuteVerb(Wnd, file, Verb.isEmpty() ? u"open"_s : Verb.toString(), Params, Dir,
                            1);
}

void FindAssociatedExe(QStringView Ext, QString &ExePath)
{
    QStringView ext = Ext.trimmed();
    // Only one leading dot is dropped: ".html" becomes "html", and "." alone ends up empty and
    // finds no program.
    if (ext.startsWith(u'.'))
        ext = ext.mid(1);
    ExePath = ext.isEmpty() ? QString() : defaultProgramForExtension(ext).trimmed();
}

bool OpenHtmlFile(QStringView FileName)
{
    QString exe;
    FindAssociatedExe(u"html", exe);
    // The answer has to name an existing file by itself; a name without a folder is looked for in
    // the current folder only.
    if (exe.isEmpty() || !QFileInfo(exe).isFile())
        return false;
    SpawnedProcess child;
    return started(spawnProcess(exe, {FileName.toString()}, {}, -1, child), child);
}

void FindFileInStdDirs(QStringView FileName, QStringView PreferredDir, QStringView DefaultDir,
                       QString &Dir)
{
    // The order of this list is the priority of the search. File names are appended directly, so
    // the folders need their trailing "/".
    QStringList dirs;
    if (!PreferredDir.trimmed().isEmpty())
        dirs.append(NormalizeDirPath(PreferredDir));
    // Each folder of the program folder, then the same one beside an installed copy's executable.
    for (const QString &dir : {AppDir() + u"lib/"_s, AppDir()}) {
        dirs << dir;
        if (const QString deployed = deployedPath(dir); !deployed.isEmpty())
            dirs << deployed;
    }
    for (int csidl : {0x29, 0x25, 0x24})
        dirs.append(specialFolderByCsidl(csidl));
    for (const QString &dir : std::as_const(dirs)) {
        if (RegularFileExists(dir + FileName.toString())) {
            Dir = dir;
            return;
        }
    }
    // The file was found nowhere, and DefaultDir is not checked for it: a non-empty Dir does not
    // prove that the file exists.
    Dir = DefaultDir.isEmpty() ? QString() : NormalizeDirPath(DefaultDir);
}

void FindFileInStdDirsPath(QStringView FileName, QString &FullName)
{
    // A folder given with the name is searched first.
    const QString name = ExtractFileName(FileName);
    QString dir;
    // The empty default makes an empty dir mean "not found", which the next step relies on.
    FindFileInStdDirs(name, ExtractFilePath(FileName), {}, dir);
    FullName = dir.isEmpty() ? FileName.toString() : dir + name;
}

QString FindFileInStdDirsPath(QStringView FileName)
{
    QString name;
    FindFileInStdDirsPath(FileName, name);
    return name;
}
