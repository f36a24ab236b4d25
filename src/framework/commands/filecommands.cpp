#include "filecommands.h"

#include "framework/base/appfolders.h"
#include "framework/base/errorobject.h"
#include "framework/base/fileattributes.h"
#include "framework/base/fileutils.h"
#include "framework/base/progress.h"
#include "framework/commands/qzcommand.h"
#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/paths.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

constexpr int kShortFolderLength = 20;

bool hasMaskChars(QStringView mask)
{
    return mask.contains(u'*') || mask.contains(u'?');
}

// A single named file that does not exist is made empty first (common option 2).
void createMissingFile(TQZCommand *c, const QString &folder, const QString &mask)
{
    if (hasMaskChars(mask) || !c->fProcFileCreateMissing || FileExists(folder + mask))
        return;
    c->DisplayLog(u"Vytvářím "_s + folder + mask);
    QString refused;
    int fd = openNamedForWriting(folder + mask, WriteOpen::Append, &refused);
    if (fd >= 0) {
        closeFile(fd);
        return;
    }
    c->ErrLink()->AddError(c, cErrCodeFileAccess,
                           refused.isEmpty() ? folder + mask : RefusedWriteDetail(refused),
                           aeoLogError);
}

// The actions that read a file or only name it, or move it as it is, take a linked file as the
// file; those that rewrite it in place pass links over, so that no file outside the tree is
// changed through one.
bool takesLinkedFiles(TProcessFilesCmds aCode)
{
    switch (aCode) {
    case parprocfileShowVers:
    case parprocMergeFiles:
    case parprocWriteFile:
    case parprocRenameFiles:
        return true;
    default:
        return false;
    }
}

// The actions that write a file's name or rename it, never opening it: a pipe or device is
// theirs too.
bool onlyNamesFiles(TProcessFilesCmds aCode)
{
    return aCode == parprocWriteFile || aCode == parprocRenameFiles;
}

// A rewrite neither reads nor writes nor enters another user's entry in a sticky folder: the
// folder it would walk, a file it selects, or one on the way to them, is refused and named.
bool refusesRewrite(TQZCommand *c, TProcessFilesCmds aCode, QStringView name)
{
    if (takesLinkedFiles(aCode) || name.size() <= 1)
        return false;
    const QString plant = RefusedWritePlant(name.endsWith(u'/') ? name.chopped(1) : name);
    if (plant.isEmpty())
        return false;
    c->ErrLink()->AddError(c, cErrCodeFileAccess, RefusedWriteDetail(plant), aeoLogError);
    return true;
}

void processOneFile(TFileProcFileCmd *d)
{
    if (d->FileName == u"." || d->FileName == u".." || d->FileName.isEmpty())
        return;
    TQZCommand *c = d->QZCommandLink;
    d->FileChanged = false;
    d->LogPrefix = u"Processing "_s +
                   ShortenFilePath(d->FileNameWithPath(), d->RootOfSearchPath, kShortFolderLength) +
                   u' ';
    if (d->ProcessFilesCmds != parprocfileShowVers)
        c->DisplayLog(d->LogPrefix.trimmed());
    d->LogStr.clear();
    if (refusesRewrite(c, d->ProcessFilesCmds, d->FileNameWithPath())) {
        d->CmdResult = false;
        c->DisplayNewErrors();
        return;
    }
    try {
        RunFileCmdAction(d);
    } catch (...) {
        if (c->ErrLink())
            c->ErrLink()->AddErrorCurrentException(c->CmdPars()->CmdCmd(), false, true);
    }
    if (d->LogStr.isEmpty() && c->fProcFileShowAllFiles)
        d->LogStr = u"processed"_s;
    if (!d->LogStr.isEmpty())
        c->DisplayLog(d->LogPrefix + d->LogStr);
    c->DisplayNewErrors();
}

} // namespace

void TFileProcFileCmd::Clear()
{
    TFilesProcFile::Clear();
    LogStr.clear();
    LogPrefix.clear();
    ProcessFilesCmds = parNothing;
    CmdResult = QVariant();
    CmdHandled = false;
    StopProcessing = false;
    FileChanged = false;
}

bool TFileProcFileCmd::DoBackIfSet()
{
    if (!QZCommandLink || !QZCommandLink->fProcFileDoBackup)
        return true;
    const QString backup = FileNameWithPath() + u".bak"_s;
    // The file is rewritten only once its backup is on the disk.
    if (CopyFileToPath(FileNameWithPath(), backup, false, true) && syncFileAndEntry(backup)) {
        LogStr += u", backed"_s;
        return true;
    }
    if (TErr *err = QZCommandLink->ErrLink())
        err->AddError(QZCommandLink, cErrCodeFileAccess, backup, aeoLogError);
    CmdResult = false;
    return false;
}

void ProcessFilesCmd(TQZCommand *QZCommand, TProcessFilesCmds aCode, QVariant &CmdResult,
                     bool aAllowEmpty, QStringView aDefaultMask, bool &CmdHandled,
                     bool &AbortWanted)
{
    QString folder;
    QString mask;
    if (!SplitPathAndMask(QZCommand->GetPar(1), folder, mask, aDefaultMask, aAllowEmpty))
        return;
    if (refusesRewrite(QZCommand, aCode, folder)) {
        CmdResult = false;
        return;
    }
    createMissingFile(QZCommand, folder, mask);

    qzPBKeepBegin();
    TFileProcessor processor(QZCommand->ErrLink());
    if (QZCommand->fProcFileProcSubFolder)
        processor.FileProcessorOpts |= fpoProcessSubItems;
    if (takesLinkedFiles(aCode))
        processor.FileProcessorOpts |= fpoTakeLinkedFiles;
    if (onlyNamesFiles(aCode))
        processor.FileProcessorOpts |= fpoTakeSpecialFiles;
    TFileProcFileCmd record(QZCommand->ErrLink());
    if (aCode == parprocMergeFiles)
        processor.TakesLink = [&record](const QString &Path) {
            return LeadsToMergeTarget(&record, Path);
        };
    record.SetPathAndMask(folder, mask);
    record.QZCommandLink = QZCommand;
    record.CmdResult = CmdResult;
    record.CmdHandled = CmdHandled;
    record.StopProcessing = AbortWanted;
    record.ProcessFilesCmds = aCode;
    processor.SetCustomFilesProcFileLink(&record);
    processor.FileProcObj = [](TFilesProcFile *f) {
        processOneFile(static_cast<TFileProcFileCmd *>(f));
    };
    (void)processor.ProcessFiles();
    FinishFileCmdAction(&record);
    // A selected file that the walk left out (it has been logged) is named in an error, and the
    // command has not done its work.
    if (!ReportWalkLeftOut(QZCommand->ErrLink(), QZCommand, processor.LeftOut))
        record.CmdResult = false;
    processor.SetCustomFilesProcFileLink(nullptr);
    qzPBKeepEnd();

    CmdResult = record.CmdResult;
    CmdHandled = record.CmdHandled;
    AbortWanted = record.StopProcessing;
}
