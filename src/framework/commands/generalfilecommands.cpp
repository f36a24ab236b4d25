// The general group's file, folder and program commands.
#include "generalcommands.h"

#include "framework/base/appfolders.h"
#include "framework/base/apputils.h"
#include "framework/base/appwait.h"
#include "framework/base/createdir.h"
#include "framework/base/errorobject.h"
#include "framework/base/fileattributes.h"
#include "framework/base/filecontents.h"
#include "framework/base/filecopy.h"
#include "framework/base/filecopyreplace.h"
#include "framework/base/fileutils.h"
#include "framework/base/messagerequests.h"
#include "framework/base/processes.h"
#include "framework/base/progress.h"
#include "framework/base/shellexec.h"
#include "framework/commands/cmdgrouptable_p.h"
#include "framework/commands/qzcommand.h"
#include "framework/text/dateexpressions.h"
#include "framework/text/formatbase.h"
#include "framework/text/seplists.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <poll.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using detail::CmdGroupEntry;

constexpr int32_t kErrIO = 105;
constexpr int32_t kErrCannotDeleteDirs = 123;
constexpr int32_t kErrTimeout = 117;
constexpr int kSleepSliceMs = 250;
constexpr int kProcessWaitSliceMs = 100;

void addError(TQZCommand *c, int32_t code, const QString &detail)
{
    if (TErr *err = c->ErrLink())
        err->AddError(c, code, detail, false, true);
}

void fileExists(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = FileExists(c->GetPar(1));
}

void dirExists(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = DirectoryExists(c->GetPar(1));
}

// ---- Copies and moves: the destination stays whole until the new file is complete

void copyFile(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = CopyFileReplacing(c->GetPar(1), c->GetPar(2), c->CheckOptionPar(u"2", 3),
                                  c->CheckOptionPar(u"1", 3));
}

void moveFileTo(TQZCommand *c, QVariant &CmdResult, const QString &dest)
{
    CmdResult =
        MoveFileOver(c->GetPar(1), dest, c->CheckOptionPar(u"2", 3), c->CheckOptionPar(u"1", 3));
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
    QString folder;
    QString mask;
    if (!SplitPathAndMask(c->GetPar(1), folder, mask, u"*.*")) {
        CmdResult = 0;
        return;
    }
    TFileDisplayEvent display;
    if (c->GetParBoolDef(4, false))
        display = [c](const QString &text) { c->DisplayLog(text); };
    const int flags = OptionDigitsToSet(c->GetPar(3));
    const int result =
        move ? MoveFilesWithProgress(c->ErrLink(), folder + mask, c->GetPar(2), flags, display)
             : CopyFilesWithProgress(c->ErrLink(), folder + mask, c->GetPar(2), flags, display);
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

// An empty folder would mean the current one, the command file's own tree: it is refused.
void deleteFilesIn(TQZCommand *c, QVariant &CmdResult, const QString &folderPar,
                   const QString &masks, const QString &options, const QString &ageLimit,
                   const QString &keepMasks)
{
    if (folderPar.trimmed().isEmpty()) {
        addError(c, kErrCannotDeleteDirs, u"(prázdná složka) "_s + c->CmdPars()->CmdCmd());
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
    const QStringList maskList = masks.split(u';', Qt::SkipEmptyParts);
    int total = 0;
    for (const QString &mask : maskList) {
        int count = 0;
        DeleteFilesEx(folder, mask.trimmed(), option(u"1"), option(u"4"), count, olderThan,
                      keepMasks, display, option(u"7"), u"Dir "_s);
        total += count;
        if (option(u"5") && DirectoryExists(folder) && !QDir().rmdir(folder))
            c->DisplayLog(u"CannotDelete "_s + folder);
        if (maskList.size() > 1 && (option(u"7") || count > 0))
            c->DisplayLog(u"Deleted "_s + mask + u" Count: "_s + QString::number(count));
    }
    if (option(u"7") || total > 0)
        c->DisplayLog(u"Deleted Count Global: "_s + QString::number(total));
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
        addError(c, kErrIO, folder);
}

void createDir(TQZCommand *c, QVariant &)
{
    CreateDirIfNotExists(nativePath(ExpandDirMacrosText(c->GetPar(1))));
}

// ---- Programs

// A name without a folder is looked up on the search path, as the shell would.
QString programPath(const QString &program)
{
    const QString path = nativePath(program);
    if (path.contains(u'/') || FileExists(path))
        return path;
    const QString found = QStandardPaths::findExecutable(path);
    return found.isEmpty() ? path : found;
}

// Waits for the process to end, with events processed; False after Timeout ms.
bool waitForProcess(const TProcessInformation &info, int Timeout)
{
    const int64_t deadline = TickCount() + Timeout;
    for (;;) {
        if (info.hProcess >= 0) {
            pollfd fd{info.hProcess, POLLIN, 0};
            const int64_t left = deadline - TickCount();
            if (::poll(&fd, 1, int(qBound<int64_t>(0, left, int64_t(kProcessWaitSliceMs)))) > 0)
                return true;
        } else if (!processAlive(info.dwProcessId)) {
            return true;
        } else {
            ::usleep(kProcessWaitSliceMs * 1000 / 2);
        }
        if (QCoreApplication::instance())
            AppProcessMessages();
        if (TickCount() >= deadline || IsAppTerminating())
            return false;
    }
}

void executeExt(TQZCommand *c, QVariant &)
{
    const QString program = programPath(c->GetPar(1));
    const int timeout = qMax(c->GetParIntDef(4, 0), 0);
    const bool noProgress = c->CheckOptionPar(u"1", 5);
    TErr *err = c->CheckOptionPar(u"2", 5) ? nullptr : c->ErrLink();
    TProcessInformation info;
    if (!StartProcess(err, program, c->GetPar(2), 1, &info, timeout == 0))
        return;
    if (timeout == 0)
        return;
    if (!noProgress)
        qzPBBusy(u"Čekáme na ukončení "_s + ExtractFileName(program), paNoChange);
    const bool ended = waitForProcess(info, timeout);
    CloseHandleVar(info.hProcess);
    if (!noProgress)
        qzPBHide();
    if (!ended && err)
        err->AddError(c, kErrTimeout, ExtractFileName(program), false, true);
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

void strToFile(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = SaveStringToFile(c->GetPar(1), c->GetPar(2), c->CheckOptionPar(u"1", 3));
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

bool QZCmdGeneralFileCommand(TQZCommand *QZCommand, QVariant &CmdResult, bool &)
{
    bool handled = true;
    detail::runCmdGroupTable(kFileTable, QZCommand, CmdResult, handled);
    return handled;
}
