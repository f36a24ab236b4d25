// The general group's file, folder and program commands.
#include "generalcommands.h"

#include "framework/base/appfolders.h"
#include "framework/base/appwait.h"
#include "framework/base/errorobject.h"
#include "framework/base/fileattributes.h"
#include "framework/base/filecontents.h"
#include "framework/base/filecopy.h"
#include "framework/base/filecopyreplace.h"
#include "framework/base/fileutils.h"
#include "framework/base/logengine.h"
#include "framework/base/messagerequests.h"
#include "framework/base/runprogram.h"
#include "framework/base/shellexec.h"
#include "framework/base/stopsignal.h"
#include "framework/commands/cmdgrouptable_p.h"
#include "framework/commands/qzcommand.h"
#include "framework/text/dateexpressions.h"
#include "framework/text/seplists.h"
#include "platform/datetime.h"
#include "platform/fileops.h"
#include "platform/folderwalk.h"
#include "platform/paths.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

using detail::CmdGroupEntry;

constexpr int kSleepSliceMs = 250;

void fileExists(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = FileExists(c->GetPar(1));
}

void dirExists(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = DirectoryExists(c->GetPar(1));
}

// ---- Copies and moves: the destination stays whole until the new file is complete

// A file at the name of the program's own log folder, or of a folder on its way, would keep the
// log from it: such a target is refused with 114 naming it. A folder put there (Data moved away
// and back) keeps the log's road, and a missing source fails as it does anywhere; a link is
// refused as a file is (the log never goes through one).
bool refuseOwnLogFolderTarget(TQZCommand *c, QVariant &CmdResult, const QString &Dest)
{
    if (!GlobalLog().IsOwnLogFolderName(Dest) || !FileExists(c->GetPar(1), false))
        return false;
    CmdResult = false;
    detail::addCmdError(c, cErrCodeFileAccess, Dest);
    return true;
}

// A copy the application's ending broke off leaves the old target and says 104; one refused
// for another user's entry in a sticky folder says 114 naming it.
void copyFile(TQZCommand *c, QVariant &CmdResult)
{
    const QString dest = CopyDestFileName(c->GetPar(1), c->GetPar(2));
    if (refuseOwnLogFolderTarget(c, CmdResult, dest))
        return;
    QString refused;
    const bool copied = CopyFileToPath(c->GetPar(1), dest, c->CheckOptionPar(u"2", 3),
                                       c->CheckOptionPar(u"1", 3), &refused);
    CmdResult = copied;
    if (copied || ReportTerminateStop(c->ErrLink()) || refused.isEmpty())
        return;
    detail::addCmdError(c, cErrCodeFileAccess, RefusedWriteDetail(refused));
}

void moveFileTo(TQZCommand *c, QVariant &CmdResult, const QString &dest)
{
    if (refuseOwnLogFolderTarget(c, CmdResult, dest))
        return;
    const bool moved =
        MoveFileOver(c->GetPar(1), dest, c->CheckOptionPar(u"2", 3), c->CheckOptionPar(u"1", 3));
    CmdResult = moved;
    if (!moved)
        (void)ReportTerminateStop(c->ErrLink());
}

void moveFile(TQZCommand *c, QVariant &CmdResult)
{
    moveFileTo(c, CmdResult, CopyDestFileName(c->GetPar(1), c->GetPar(2)));
}

void renameFile(TQZCommand *c, QVariant &CmdResult)
{
    moveFileTo(c, CmdResult, nativePath(c->GetPar(2)));
}

void copyOrMoveFiles(TQZCommand *c, QVariant &CmdResult, bool move)
{
    const QString source = c->GetPar(1);
    // An empty source would be the current folder.
    if (source.trimmed().isEmpty()) {
        CmdResult = 0;
        return;
    }
    TFileDisplayEvent display;
    if (c->GetParBoolDef(4, false))
        display = [c](const QString &text) { c->DisplayLog(text); };
    const int flags = OptionDigitsToSet(c->GetPar(3));
    const int result =
        move ? MoveFilesWithProgress(c->ErrLink(), source, c->GetPar(2), flags, display)
             : CopyFilesWithProgress(c->ErrLink(), source, c->GetPar(2), flags, display);
    CmdResult = result == 1 ? 1 : 0;
}

void copyFiles(TQZCommand *c, QVariant &CmdResult)
{
    copyOrMoveFiles(c, CmdResult, false);
}

void moveFiles(TQZCommand *c, QVariant &CmdResult)
{
    copyOrMoveFiles(c, CmdResult, true);
}

void deleteFile(TQZCommand *c, QVariant &CmdResult)
{
    const QString file = c->GetPar(1);
    CmdResult = FileExists(file, false) && DeleteFileChecked(file);
}

// ---- Deleting by masks

// A folder to go that is itself a link (to a folder, or to nothing; a trailing "/" or not) goes
// as the link: what it points to is not the command's to delete.
bool isFolderLink(const QString &Folder)
{
    const QString name = ExcludeTrailingPathDelimiter(Folder);
    return isSymbolicLink(name) && !FileExists(name);
}

// An empty folder would mean the current one, the command file's own tree: it is refused.
void deleteFilesIn(TQZCommand *c, QVariant &CmdResult, const QString &folderPar,
                   const QString &masks, const QString &options, const QString &ageLimit,
                   const QString &keepMasks)
{
    if (folderPar.trimmed().isEmpty()) {
        detail::addCmdError(c, cErrCodeCannotDeleteFolders,
                            u"(prázdná složka) "_s + c->CmdPars()->CmdCmd());
        CmdResult = false;
        return;
    }
    const QString folder = NormalizeDirPath(folderPar);
    const auto option = [&options](QStringView digit) { return ItemInSepList(digit, options); };
    TDateTime olderThan = -1;
    if (option(u"3") && !ageLimit.isEmpty())
        olderThan = DateExprToDateTime(ageLimit, 2);
    if (option(u"2")) {
        QString question = u"Skutečně smazat vybrané soubory:\r\n"_s;
        if (olderThan >= 0)
            question += u"(starší než "_s + FormatDateTime(u"dd.mm.yyyy hh:nn", olderThan) + u")"_s;
        question += u"\r\n"_s + folder;
        if (!qzMsgBoxYN(question, false, u"Potvrďte"_s)) {
            CmdResult = false;
            return;
        }
    }
    TFileDisplayEvent display;
    if (!option(u"6"))
        display = [c](const QString &text) { c->DisplayLog(text); };
    const bool namedLink = option(u"5") && isFolderLink(folder);
    if (namedLink && !removeSymbolicLink(folder))
        c->DisplayLog(u"CannotDelete "_s + folder);
    const QStringList maskList = namedLink ? QStringList() : masks.split(u';', Qt::SkipEmptyParts);
    int total = 0;
    bool allGone = true;
    for (const QString &mask : maskList) {
        int count = 0;
        allGone = DeleteFilesEx(folder, mask.trimmed(), option(u"1"), option(u"4"), count,
                                olderThan, keepMasks, display, option(u"7"), u"Dir "_s) &&
                  allGone;
        total += count;
        if (option(u"5") && DirectoryExists(folder) && !removeFolder(folder))
            c->DisplayLog(u"CannotDelete "_s + folder);
        if (maskList.size() > 1 && (option(u"7") || count > 0))
            c->DisplayLog(u"Deleted "_s + mask + u" Count: "_s + QString::number(count));
    }
    if (option(u"7") || total > 0)
        c->DisplayLog(u"Deleted Count Global: "_s + QString::number(total));
    // A selected file or a folder that was to go and still stands is no success.
    const bool folderStays =
        option(u"5") && (DirectoryExists(folder) || (namedLink && isSymbolicLink(folder)));
    if (!allGone || folderStays) {
        detail::addCmdError(c, cErrCodeCannotDeleteFolders, folder);
        CmdResult = false;
        return;
    }
    CmdResult = true;
}

void deleteFiles(TQZCommand *c, QVariant &CmdResult)
{
    deleteFilesIn(c, CmdResult, c->GetPar(1), c->GetPar(2), c->GetPar(3), c->GetPar(4),
                  c->GetPar(5));
}

void delTree(TQZCommand *c, QVariant &CmdResult)
{
    deleteFilesIn(c, CmdResult, c->GetPar(1), u"*.*"_s, u"1,4,5"_s, {}, {});
}

void deleteDir(TQZCommand *c, QVariant &CmdResult)
{
    const QString options = c->CheckOptionPar(u"1", 2) ? u"1,4,5"_s : u"1,4"_s;
    deleteFilesIn(c, CmdResult, c->GetPar(1), u"*.*"_s, options, {}, {});
}

// A folder that cannot be entered is reported; the run goes on.
void chDir(TQZCommand *c, QVariant &)
{
    const QString folder = nativePath(c->GetPar(1));
    if (folder.isEmpty() || !QDir::setCurrent(folder))
        detail::addCmdError(c, cErrCodeFileIO, folder);
}

void createDir(TQZCommand *c, QVariant &)
{
    // The folder named is made, at a run folder's name that the run moved away too.
    (void)ForceDirPath(nativePath(ExpandDirMacrosText(c->GetPar(1))), false,
                       MovedRunFolder::MadeAgain);
}

// ---- Programs

void executeExt(TQZCommand *c, QVariant &)
{
    (void)RunProgramCmd(c->ErrLink(), c->GetPar(1), c->GetPar(2), c->GetPar(5),
                        qMax(c->GetParIntDef(4, 0), 0), 1);
}

void executeShell(TQZCommand *c, QVariant &)
{
    const QString verb = c->GetPar(2);
    (void)ShellOpenFile(0, c->GetPar(1), verb.isEmpty() ? u"open"_s : verb, c->GetPar(3),
                        c->GetPar(4));
}

void openInBrowser(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = OpenHtmlFile(c->GetPar(1));
}

void sleepCmd(TQZCommand *c, QVariant &)
{
    DelayWithMessages(DurationTextToMs(c->GetPar(1)), kSleepSliceMs);
}

// ---- Writing texts (ANSI bytes)

// -1 in the result, and the file's error: a text that is not in the file fails the command.
void strToFile(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult =
        SaveTextToFileErr(c->ErrLink(), c->GetPar(1), c->GetPar(2), c->CheckOptionPar(u"1", 3))
            ? 0
            : -1;
}

void writeLine(TQZCommand *c, QVariant &)
{
    (void)SaveTextToFileErr(c->ErrLink(), c->GetPar(2) + u"\r\n"_s, c->GetPar(1), true);
}

void writeData(TQZCommand *c, QVariant &)
{
    (void)SaveTextToFileErr(c->ErrLink(), c->GetPar(2), c->GetPar(1), true);
}

constexpr CmdGroupEntry kFileTable[] = {
    {u"FILEEXISTS", fileExists},       {u"DIREXISTS", dirExists},
    {u"COPYFILE", copyFile},           {u"COPYFILES", copyFiles},
    {u"MOVEFILE", moveFile},           {u"RENAMEFILE", renameFile},
    {u"MOVEFILES", moveFiles},         {u"DELETEFILE", deleteFile},
    {u"DELETEFILES", deleteFiles},     {u"DELTREE", delTree},
    {u"DELETEDIR", deleteDir},         {u"CHDIR", chDir},
    {u"CREATEDIR", createDir},         {u"EXECUTEEXT", executeExt},
    {u"EXECUTESHELL", executeShell},   {u"SHELLEXECUTE", executeShell},
    {u"OPENINBROWSER", openInBrowser}, {u"SLEEP", sleepCmd},
    {u"STRTOFILE", strToFile},         {u"WRITELINE", writeLine},
    {u"WRITEDATA", writeData},
};

} // namespace

bool QZCmdGeneralFileCommand(TQZCommand *QZCommand, QVariant &CmdResult)
{
    bool handled = true;
    detail::runCmdGroupTable(kFileTable, QZCommand, CmdResult, handled);
    return handled;
}
