/*
 * Copies or moves a set of files chosen by path and mask, and keeps a once-a-day backup of a
 * single file. Both batch functions run through copyOrMove, which collects the whole list first
 * and then transfers it file by file. Its answer starts at 1, falls to 0 when an item is left out
 * or a transfer fails, and becomes -1 on a stop. DailyBackupFile does not use that loop and
 * decides by the backup's last-write time.
 */
#include "filecopy.h"

#include "framework/base/appfolders.h"
#include "framework/base/errorobject.h"
#include "framework/base/fileattributes.h"
#include "framework/base/filecopyreplace.h"
#include "framework/base/fileprocessor.h"
#include "framework/base/log.h"
#include "framework/base/progress.h"
#include "framework/base/stopsignal.h"
#include "framework/text/stringlist.h"
#include "framework/text/textpadding.h"
#include "platform/filereplace.h"
#include "platform/fileops.h"
#include "platform/paths.h"

using namespace Qt::StringLiterals;

namespace {

bool stoppedBefore(StopSignal &Stop, int Flags, TErr *aErr)
{
    // Asked first and whatever the flags say, so the application's ending counts even where the
    // user's stop is not allowed.
    if (ReportTerminateStop(aErr))
        return true;
    return (Flags & cffUserStop) && Stop.stopRequested();
}

bool transfer(const QString &Source, const QString &Dest, bool Move, bool Replace)
{
    // Replace is passed on inverted: the copy's argument says whether an existing destination is
    // refused.
    if (Move)
        return moveFile(Source, Dest, !Replace);
    return CopyFileReplacing(Source, Dest, !Replace);
}

int copyOrMove(TErr *aErr, QStringView SourcePathAndMask, QStringView DestFolder, int Flags,
               const TFileDisplayEvent &DisplayEvent, bool Move)
{
    const QString title = Move ? u"Přesun"_s : u"Kopírování"_s;
    QString sourceDir, mask;
    SplitPathAndMask(SourcePathAndMask, sourceDir, mask, u"*.*", true);
    const QString destDir = NormalizeDirPath(DestFolder, true);
    const bool progress = Flags & cffShowProgress;
    if (progress)
        qzPBText(title + u" - příprava"_s);
    TStringList files;
    TFileListWalk walk;
    walk.Opts = fpoTakeLinkedFiles;
    if (Flags & cffSubFolders)
        walk.Opts |= fpoProcessSubItems;
    QList<TWalkLeftOut> leftOut;
    FillFileListByMasks(aErr, &files, sourceDir, mask, {}, walk, &leftOut);

    // What the list left out (the walk has logged it) fails like a file that was not copied.
    int answer = leftOut.isEmpty() ? 1 : 0;
    StopSignal stop;
    // With cffStopOnFailure an item already left out gives answer 0 here, so no file is
    // transferred at all.
    for (int i = 0; i < files.Count() && (answer == 1 || !(Flags & cffStopOnFailure)); ++i) {
        const QString source = files.Get(i);
        if (!FileExists(source, false))
            continue;
        // The part below sourceDir is kept: with sourceDir "/a/" and destDir "/b/", "/a/x/f.txt"
        // goes to "/b/x/f.txt".
        const QString dest = destDir + source.mid(sourceDir.size());
        const QString shortName = ShortenFilePath(source, {}, 20);
        if (Flags & cffForceDirs)
            ForceDirPath(ExtractFilePath(dest));
        if (progress)
            qzShowPB(i + 1, files.Count(),
                     title + u' ' + ProgressBarText(i + 1, files.Count(), {}, false, 20, {}) +
                         u' ' + shortName,
                     (Flags & cffUserStop) ? paEnabled : paNoChange);
        if (DisplayEvent)
            DisplayEvent(shortName);
        // The application ending stops every copy; the user's stop one that allows it.
        if (stoppedBefore(stop, Flags, aErr)) {
            answer = -1;
            break;
        }
        bool replace = Flags & cffReplace;
        // Equal times count as up to date, and a file skipped here leaves the answer alone. When
        // either time cannot be read the file is transferred. An older destination is replaced
        // even without cffReplace.
        if ((Flags & cffOnlyNewer) && FileExists(dest, false)) {
            TDateTime sourceTime = 0, destTime = 0;
            if (GetFileTimeOfType(dest, destTime, gfttLastWrite) &&
                GetFileTimeOfType(source, sourceTime, gfttLastWrite) && destTime >= sourceTime)
                continue;
            replace = true;
        }
        if (transfer(source, dest, Move, replace))
            continue;
        // A copy the application's ending broke off: its part is gone, the old file kept.
        if (ReportTerminateStop(aErr)) {
            answer = -1;
            break;
        }
        answer = 0;
        if (Flags & cffStopOnFailure)
            break;
    }
    if (progress) {
        qzPBText(u"Hotovo"_s);
        qzPBHide();
    }
    return answer;
}

// Folder must end with its separator: "/b/", "data.ini" and "bak" give "/b/data.bak.ini".
QString withSuffix(const QString &Folder, const QString &FileName, QStringView Suffix)
{
    return Folder + ExtractFileNameNoExt(FileName) + u'.' + Suffix.toString() +
           ExtractFileExt(FileName);
}

} // namespace

int OptionDigitsToSet(QStringView Text)
{
    // "1,3,7" gives 1 + 4 + 64 = 69. Items such as "0", "8", "12" or an empty one are ignored, and
    // a repeated digit changes nothing.
    int flags = 0;
    for (QStringView item : Text.split(u',')) {
        const QStringView digit = item.trimmed();
        if (digit.size() == 1 && digit[0] >= u'1' && digit[0] <= u'7')
            flags |= 1 << (digit[0].unicode() - u'1');
    }
    return flags;
}

int CopyFilesWithProgress(TErr *aErr, QStringView SourcePathAndMask, QStringView DestFolder,
                          int Flags, const TFileDisplayEvent &DisplayEvent)
{
    return copyOrMove(aErr, SourcePathAndMask, DestFolder, Flags, DisplayEvent, false);
}

int MoveFilesWithProgress(TErr *aErr, QStringView SourcePathAndMask, QStringView DestFolder,
                          int Flags, const TFileDisplayEvent &DisplayEvent)
{
    return copyOrMove(aErr, SourcePathAndMask, DestFolder, Flags, DisplayEvent, true);
}

bool DailyBackupFile(QStringView FileName, QStringView Suffix, QStringView BackupFolder,
                     QStringView PrevSuffix, bool aMove)
{
    const QString file = nativePath(FileName);
    if (!FileExists(file))
        return false;
    const QString folder =
        BackupFolder.isEmpty() ? ExtractFilePath(file) : NormalizeDirPath(BackupFolder, true);
    ForceDirPath(folder);
    const QString backup = withSuffix(folder, ExtractFileName(file), Suffix);
    TDateTime written = 0;
    const bool exists = FileExists(backup, false);
    // A backup whose time cannot be read counts as an old one, so a new backup is made.
    if (exists && GetFileTimeOfType(backup, written, gfttLastWrite) && written >= Date())
        return false;
    // Must come before the new backup is written, which takes the same name and would overwrite
    // the older one.
    if (!PrevSuffix.isEmpty() && exists) {
        const QString previous = withSuffix(folder, ExtractFileName(file), PrevSuffix);
        Log(0, u"Záloha "_s + backup + u" do "_s + previous);
        (void)moveFile(backup, previous, false);
    }
    Log(0, u"Záloha "_s + file + u" do "_s + backup);
    const bool done = aMove ? moveFile(file, backup, false) : CopyFileReplacing(file, backup);
    // The next call's day test reads this time. A backup that kept an older time of its source
    // would look out of date and be made again the same day.
    if (done)
        (void)SetFileWriteTime(backup, Now());
    return done;
}
