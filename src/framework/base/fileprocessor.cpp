/*
 * Walks a folder, optionally with its sub-folders, and hands the entries that pass the filters to
 * ProcessOneFile and the two optional handlers. A TFilesProcFile record carries the settings, the
 * current position and the result, so it has to be filled in before ProcessFiles. walkFolder
 * supplies the callbacks through which walkFolderTree reports folders and entries, and items it
 * cannot hand on are gathered in LeftOut. Two variants override ProcessOneFile, one to edit a
 * string list and one to gather versions. The free functions at the end set up such walkers, run
 * them and evaluate what they gathered.
 */
#include "fileprocessor.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/fileutils.h"
#include "framework/base/log.h"
#include "framework/base/stopsignal.h"
#include "framework/text/pieces.h"
#include "framework/text/safeformat.h"
#include "framework/text/stringlist.h"
#include "platform/fileops.h"
#include "platform/folderwalk.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"
#include "platform/sysinfo.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

constexpr int cReportEveryMs = 250;

// One report clock for every collecting walker of the process.
bool reportDue()
{
    // Static and locked, because walkers on different threads share the one clock.
    static std::mutex lock;
    static QElapsedTimer clock;
    std::lock_guard guard(lock);
    // The first call finds the clock not started and is due at once. Later calls are due only when
    // more than 250 ms have passed since the last report.
    if (clock.isValid() && clock.elapsed() <= cReportEveryMs)
        return false;
    clock.start();
    return true;
}

void fireChangePath(TFilesProcFile *d)
{
    // Both handlers may be set, and the plain function then runs first. They read the folder and
    // the "." or ".." from the record, so the caller sets those before calling.
    if (d->OnChangePath)
        d->OnChangePath(d);
    if (d->OnChangePathObj)
        d->OnChangePathObj(d);
}

// The entry's time for the date limits; False when no time can be read.
bool passesDates(const TFilesProcFile &d, const QString &Path)
{
    TDateTime created = 0, access = 0, written = 0;
    (void)GetFileTimes(Path, created, access, written, 0);
    // The last-write time is preferred, then creation, then last access; 0 stands for a time that
    // could not be read.
    TDateTime time = written != 0 ? written : (created != 0 ? created : access);
    if (time == 0)
        return false;
    if (d.OlderThan != -1 && time > d.OlderThan)
        return false;
    // Placed after the OlderThan test, so the creation time affects only the NewerThan limit. With
    // written 100, created 90 and NewerThan 95 the file passes without the option and fails with
    // it.
    if (d.FilesProcFileOpts.testFlag(fpfoNewerThanUseCreated) && created != 0 && created < time)
        time = created;
    return d.NewerThan == -1 || d.NewerThan <= time;
}

} // namespace

// ---- TFilesProcFile

TFilesProcFile::TFilesProcFile(TErr *aErrLink) : TProcessBaseSub(aErrLink)
{
    TFilesProcFile::Clear();
}

void TFilesProcFile::Clear()
{
    TProcessBaseSub::Clear();
    RootOfSearchPath.clear();
    SearchMask = u"*.*"_s;
    ActualSearchPath.clear();
    FileName.clear();
    ResetLevelPath();
    NewerThan = -1;
    OlderThan = -1;
    // Keeps folders from being handed on as entries. It does not keep the walk out of them, which
    // fpoProcessSubItems decides.
    ExcludeAttrib = faDirectory;
    HasOneOfAttrib = faAnyFile;
    FilesProcFileOpts = {};
    OnChangePath = nullptr;
    OnChangePathObj = nullptr;
    FileFilterSearchText.clear();
    FileFilterSearchType = tstPosStrCS;
}

void TFilesProcFile::SetPathAndMask(QStringView aRootOfSearchPath, QStringView aSearchedMask)
{
    QString root = nativePath(aRootOfSearchPath);
    QString mask = nativePath(aSearchedMask);
    if (root.isEmpty())
        root = AppDir();
    root = NormalizeDirPath(ExpandDirMacrosText(root), true);
    RootOfSearchPath = root;
    ActualSearchPath = root;
    if (mask.contains(u'/')) {
        QString folder;
        SplitPathAndMask(root + mask, folder, mask, u"*.*", true);
        RootOfSearchPath = folder;
        ActualSearchPath = folder;
    }
    SearchMask = mask.isEmpty() ? u"*.*"_s : mask;
}

void TFilesProcFile::SetPathAndMask(QStringView aPathAndMask)
{
    QString folder, mask;
    SplitPathAndMask(aPathAndMask, folder, mask, u"*.*", true);
    SetPathAndMask(folder, mask);
}

TDateTime TFilesProcFile::ActualFileDateTime(TGetFileTimeType fGetFileTimeType) const
{
    TDateTime time = 0;
    return GetFileTimeOfType(FileNameWithPath(), time, fGetFileTimeType) ? time : 0;
}

QString TFilesProcFile::ActualPathRelativeToRoot() const
{
    return GetCurrentLevelPath(u"/", true);
}

// ---- TFileProcessor

TFileProcessor::TFileProcessor(TErr *aErrLink)
    : TProcessorBase(aErrLink), intFileData(std::make_unique<TFilesProcFile>(aErrLink)),
      actDataLink(intFileData.get())
{}

TFileProcessor::~TFileProcessor() = default;

void TFileProcessor::SetCustomFilesProcFileLink(TFilesProcFile *aDataLink)
{
    // The record stays the caller's and is held by plain pointer, so it must outlive its use here.
    actDataLink = aDataLink ? aDataLink : intFileData.get();
}

bool TFileProcessor::ProcessFiles()
{
    // A path already set is used as it stands. walkFolder puts ActualSearchPath back to its root
    // at the end, so a second call walks the same folder again; LeftOut then grows further, as
    // nothing here empties it.
    if (actDataLink->ActualSearchPath.isEmpty())
        actDataLink->SetPathAndMask(actDataLink->RootOfSearchPath, actDataLink->SearchMask);
    walkFolder();
    return actDataLink->ProcessingResultAndNotStopped();
}

bool TFileProcessor::acceptsAttributes(int Attributes) const
{
    const TFilesProcFile &d = *actDataLink;
    // faAnyFile switches this test off instead of being masked, since an entry without any
    // attribute bit would otherwise fail it.
    if (d.HasOneOfAttrib != faAnyFile && !(Attributes & d.HasOneOfAttrib))
        return false;
    return !(Attributes & d.ExcludeAttrib);
}

bool TFileProcessor::accepts(const QString &Name, int Attributes) const
{
    const TFilesProcFile &d = *actDataLink;
    if (!acceptsAttributes(Attributes))
        return false;
    // The text filter sees the whole path, not just the name. The date test comes after it because
    // it has to read the file's times.
    const QString path = d.ActualSearchPath + Name;
    if (!d.FileFilterSearchText.isEmpty() &&
        !TextSearchMatch(d.FileFilterSearchText, path, d.FileFilterSearchType))
        return false;
    if ((d.NewerThan != -1 || d.OlderThan != -1) && !passesDates(d, path))
        return false;
    // Without "*" each "?" has to stand for exactly one character: mask "ab?.txt" has 7
    // characters, so "ab.txt" with 6 is refused.
    return d.SearchMask.contains(u'*') || Name.size() == d.SearchMask.size();
}

// A link passed over by the rule is a note; an item the walk was to hand on is always written.
void TFileProcessor::leaveOut(const QString &Shown, TWalkLeftOutKind Kind)
{
    LeftOut.append({Shown, Kind});
    if (Kind == TWalkLeftOutKind::PassedLink) {
        Log(0, u"Odkaz vynechán "_s + Shown);
        return;
    }
    const QString what = Kind == TWalkLeftOutKind::Name      ? u"Název vynechán "_s
                         : Kind == TWalkLeftOutKind::Special ? u"Nelze číst soubor "_s
                         : Kind == TWalkLeftOutKind::Unread  ? u"Nelze číst složku "_s
                                                             : u"Odkaz vynechán "_s;
    LogForced(nullptr, 0, what + Shown);
    actDataLink->SetProcessingResult(false);
}

// False when the walk was stopped. Links found by the walk are passed over (the walk's rule,
// platform/folderwalk.h) unless linked files are taken; a file named by the mask without
// wildcards is taken as named. What is left out is logged and kept in LeftOut.
bool TFileProcessor::walkFolder()
{
    TFilesProcFile *d = actDataLink;
    const QString root = IncludeTrailingPathDelimiter(nativePath(d->ActualSearchPath));
    // Such a mask names one file, which lets a link of that name in the root folder pass the link
    // rule below.
    const bool named = !d->SearchMask.contains(u'*') && !d->SearchMask.contains(u'?');
    const bool subFolders = FileProcessorOpts.testFlag(fpoProcessSubItems);
    const bool takeLinks = FileProcessorOpts.testFlag(fpoTakeLinkedFiles);
    const bool takeSpecial = FileProcessorOpts.testFlag(fpoTakeSpecialFiles);
    // Counts the level names added to the record and not yet removed, so that a walk ending early
    // can be unwound.
    int levels = 0;
    // The application's ending stops the walk before its next folder or entry (104).
    const auto terminated = [&] {
        if (!ReportTerminateStop(ErrLink()))
            return false;
        // Marks the record as stopped and failed, which makes ProcessFiles answer False.
        d->StopProcessingResultFalse();
        return true;
    };
    FolderWalkSteps steps;
    steps.enter = [&](const QString &Dir) {
        if (terminated())
            return false;
        // The root adds no level, so the path relative to the root stays empty for files lying
        // directly in it.
        if (Dir != root) {
            d->AddLevelPath(ExtractFileName(ExcludeTrailingPathDelimiter(Dir)));
            ++levels;
        }
        d->ActualSearchPath = Dir;
        d->FileName = u"."_s;
        fireChangePath(d);
        return true;
    };
    // A link that is not handed on as a file: passed over by the rule, or left out.
    const auto linkLeftOut = [&](const QString &Path, int Attributes) {
        // True from this helper means the link is finished with and must not be handed on. False
        // lets it go on to the filters like a plain file.
        if (!takeLinks) {
            leaveOut(Path, TWalkLeftOutKind::PassedLink);
            return true;
        }
        if (Attributes & faDirectory) {
            // A walk into sub-folders names it among the linked folders; one that takes no
            // folders passes it over as it passes real ones.
            if (!subFolders && acceptsAttributes(Attributes))
                leaveOut(Path, TWalkLeftOutKind::Link);
            return true;
        }
        // TakesLink is asked only about links that do not lead to a regular file.
        if (isLinkToRegularFile(Path) || (TakesLink && TakesLink(Path)))
            return false;
        leaveOut(Path, TWalkLeftOutKind::Link);
        return true;
    };
    steps.entry = [&](const QString &Dir, const FolderEntry &Entry) {
        // In the steps that answer, False ends the whole walk and True goes on with the next item,
        // also after an entry was refused.
        if (terminated())
            return false;
        // The exemption for a named link holds only in the root; the same name met in a sub-folder
        // is treated as a link the walk found.
        if ((Entry.attributes & faSymLink) && !(named && Dir == root) &&
            linkLeftOut(Dir + Entry.name, Entry.attributes))
            return true;
        if (!accepts(Entry.name, Entry.attributes))
            return true;
        // Tested after accepts, so a pipe or device that the filters refuse anyway is not reported
        // as left out.
        if (!takeSpecial && (Entry.attributes & faSysFile) && !(Entry.attributes & faDirectory)) {
            leaveOut(Dir + Entry.name, TWalkLeftOutKind::Special);
            return true;
        }
        // Has to be set before the handlers run, since FileNameWithPath builds the current path
        // from it. ProcessOneFile comes first, so FileProc and FileProcObj see what a variant has
        // already done with the file.
        d->FileName = Entry.name;
        d->SetPosPB(d->PosPB() + 1);
        d->SetProcessCallCounter(d->ProcessCallCounter() + 1);
        ProcessOneFile();
        if (FileProc)
            FileProc(d);
        if (FileProcObj)
            FileProcObj(d);
        // A stop asked for by a handler takes effect here, after the remaining handlers have also
        // had this file.
        if (d->ProcessingStopped())
            return false;
        d->FileName.clear();
        return true;
    };
    // Whatever else it is (a folder, a link to one, a pipe), a name that cannot be carried is
    // named where the walk meets it.
    steps.leftOut = [&](const QString &Dir, const LeftOutName &Name) {
        // With sub-folders on, such a folder is reported even if ExcludeAttrib bars folders,
        // because the files inside it are missed.
        const bool folder = Name.attributes & faDirectory;
        if ((folder && subFolders) || acceptsAttributes(Name.attributes))
            leaveOut(Dir + Name.shown(), TWalkLeftOutKind::Name);
        return true;
    };
    steps.unread = [&](const QString &Dir, int Error) {
        leaveOut(systemErrorMessage(Error) + u' ' + Dir, TWalkLeftOutKind::Unread);
        return true;
    };
    // Without fpoTakeLinkedFiles linkLeftOut has already noted a linked folder as passed over, so
    // this step would name it twice.
    if (subFolders && takeLinks) {
        steps.linkedFolder = [&](const QString &Dir, const FolderEntry &Entry) {
            leaveOut(Dir + Entry.name, TWalkLeftOutKind::Link);
            return true;
        };
    }
    steps.leave = [&](const QString &Dir) {
        // The handlers still see the folder being left and its level. Only then does the record go
        // back to the parent: "/a/b/" becomes "/a/".
        d->ActualSearchPath = Dir;
        d->FileName = u".."_s;
        fireChangePath(d);
        if (Dir != root) {
            d->DeleteLastLevelPath();
            --levels;
            d->ActualSearchPath = ExtractFilePath(ExcludeTrailingPathDelimiter(Dir));
        }
    };
    const bool go = walkFolderTree(root, d->SearchMask, d->HasOneOfAttrib, subFolders, steps);
    // Removes the levels of folders that were entered but not left when the walk stopped early.
    // The record would otherwise carry them into its next walk.
    for (; levels > 0; --levels)
        d->DeleteLastLevelPath();
    d->ActualSearchPath = root;
    return go;
}

// ---- Variants

void TFileProcessoradd::ProcessOneFile()
{
    TFilesProcFile *d = FilesProcFile();
    const QString path = d->FileNameWithPath();
    if (TStringList *list = d->UserStringsLink) {
        // Any UserPar other than 1 removes, one entry for each call, and a path not in the list is
        // ignored.
        if (d->UserPar == 1) {
            list->Add(path);
        } else if (const int index = list->IndexOf(path); index >= 0) {
            list->Delete(index);
        }
    }
    // The handlers are checked before the clock, so a walker with nobody to report to does not use
    // up the turn of another one.
    if (!(d->OnShowProgressProcB || d->OnDisplayInt) || !reportDue())
        return;
    const QString text = u"Příprava "_s + ShortenFilePath(path, {}, 20);
    // A False answer stops the walk once this file's handlers are done; the display handler still
    // gets its text.
    if (d->OnShowProgressProcB &&
        !d->OnShowProgressProcB(d->ProcessSender, d->PosPB(), d->MaxPB(), text, paNoChange))
        d->StopProcessingResultLeave();
    if (d->OnDisplayInt)
        d->OnDisplayInt(text);
}

void TFileProcessorvers::ProcessOneFile()
{
    const TFilesProcFile *d = FilesProcFile();
    // Compared without regard to case, and before the separator test, so the plain file never
    // lands in Versions even if its own name contains the separator.
    if (SameText(d->FileName, PlainName)) {
        PlainFile = d->FileNameWithPath();
        return;
    }
    if (Separator.isEmpty() || !d->FileName.contains(Separator))
        return;
    // "tool_1.2.exe" with "_" gives "1.2". Pieces count from the front, so the family's own name
    // must not contain the separator.
    const QString version = PieceGet(RemoveFileExt(d->FileName), Separator, 2);
    Versions.append({TextToVersionDef(version, 0), d->FileNameWithPath()});
}

// ---- Collections

bool FillFileListByMasks(TErr *aErr, TStringList *aList, QStringView aBaseDir,
                         QStringView aIncludeMasks, QStringView aExcludeMasks, bool aRecursive,
                         QStringView aSeparator, const TOnProgress &aOnProgress,
                         TDateTime aNewerThan, TDateTime aOlderThan,
                         const TQZEventPString &aOnDisplay)
{
    TFileListWalk walk;
    if (aRecursive)
        walk.Opts |= fpoProcessSubItems;
    walk.Separator = aSeparator.toString();
    walk.OnProgress = aOnProgress;
    walk.NewerThan = aNewerThan;
    walk.OlderThan = aOlderThan;
    walk.OnDisplay = aOnDisplay;
    // Passing no list for left-out items means the caller does not receive them; the walkers still
    // log them.
    return FillFileListByMasks(aErr, aList, aBaseDir, aIncludeMasks, aExcludeMasks, walk, nullptr);
}

bool FillFileListByMasks(TErr *aErr, TStringList *aList, QStringView aBaseDir,
                         QStringView aIncludeMasks, QStringView aExcludeMasks,
                         const TFileListWalk &aWalk, QList<TWalkLeftOut> *aLeftOut)
{
    if (!aList)
        return false;
    const QString base = NormalizeDirPath(aBaseDir, true);
    QList<TWalkLeftOut> leftOut;
    // Runs once for each set of masks. Both runs build paths from the same base, so an exclude
    // walk meets the same path texts that the include walk added.
    const auto walk = [&](QStringView Masks, bool Adding) {
        const QString sep = aWalk.Separator.isEmpty() ? u";"_s : aWalk.Separator;
        for (QStringView raw : Masks.split(sep)) {
            const QString item = nativePath(Trim(raw));
            QString folder = ExtractFilePath(item);
            QString mask = ExtractFileName(item);
            // An item that is only a folder, such as "logs/", takes all its files. A wholly empty
            // item is skipped, so a trailing separator or an empty exclude text does nothing.
            if (mask.isEmpty() && !folder.isEmpty())
                mask = u"*.*"_s;
            if (mask.isEmpty())
                continue;
            if (!isAbsolutePath(folder) && !folder.startsWith(base, Qt::CaseInsensitive))
                folder = base + folder;
            // A new walker for each item, so no levels, result or left-out items carry over from
            // the mask before.
            TFileProcessoradd walker(aErr);
            TFilesProcFile *d = walker.FilesProcFile();
            d->SetPathAndMask(folder, mask);
            d->UserPar = Adding ? 1 : 0;
            d->UserStringsLink = aList;
            d->NewerThan = aWalk.NewerThan;
            d->OlderThan = aWalk.OlderThan;
            d->OnShowProgressProcB = aWalk.OnProgress;
            d->OnDisplayInt = aWalk.OnDisplay;
            // A list only names its files: its users deal with each as they may.
            walker.FileProcessorOpts = aWalk.Opts | fpoTakeSpecialFiles;
            const auto forget = [&leftOut](const QString &Shown) {
                leftOut.removeIf([&Shown](const TWalkLeftOut &o) { return o.Shown == Shown; });
            };
            // What an exclude mask covers is not missed: what it hands on (a link it names) and
            // what it leaves out by its mask (not a folder it could not walk for other names).
            if (!Adding)
                walker.FileProcObj = [&forget](TFilesProcFile *f) {
                    forget(f->FileNameWithPath());
                };
            walker.ProcessFiles();
            for (const TWalkLeftOut &item : std::as_const(walker.LeftOut)) {
                // A folder an exclude mask could not read may hold what it was to take out.
                if (Adding || item.Kind == TWalkLeftOutKind::Unread) {
                    // Dropping an equal entry first keeps an item met by several masks in the
                    // result only once.
                    forget(item.Shown);
                    leftOut.append(item);
                } else if (fileNameMatchesMask(item.Shown.mid(item.Shown.lastIndexOf(u'/') + 1),
                                               d->SearchMask)) {
                    forget(item.Shown);
                }
            }
        }
    };
    // Includes have to run first: the exclude run only takes entries out of what is already there,
    // in the list as in leftOut.
    walk(aIncludeMasks, true);
    walk(aExcludeMasks, false);
    if (aLeftOut)
        *aLeftOut = leftOut;
    return true;
}

bool ReportWalkLeftOut(TErr *aErr, ObjectRef Sender, const QList<TWalkLeftOut> &LeftOut)
{
    bool none = true;
    for (const TWalkLeftOut &item : LeftOut) {
        if (item.Kind == TWalkLeftOutKind::PassedLink)
            continue;
        none = false;
        // Without aErr nothing is reported, but the item still makes the answer False.
        if (aErr)
            aErr->AddError(Sender, cErrCodeFileAccess, item.Shown, aeoLogError);
    }
    return none;
}

// A family member that is left out is named; the answer is the best of the others.
QString FindVersionedFile(TErr *aErr, QStringView aPathAndName, QStringView aMinVersion,
                          QStringView aSeparator)
{
    const QString path = nativePath(aPathAndName);
    const QString name = ExtractFileName(path);
    TFileProcessorvers walker(aErr);
    walker.FileProcessorOpts |= fpoTakeLinkedFiles | fpoTakeSpecialFiles;
    walker.PlainName = name;
    walker.Separator = aSeparator.toString();
    // "/opt/tool.exe" becomes the mask "tool*.exe" in "/opt/", which covers both the plain file
    // and the versioned ones.
    walker.FilesProcFile()->SetPathAndMask(ExtractFilePath(path),
                                           RemoveFileExt(name) + u'*' + ExtractFileExt(name));
    walker.ProcessFiles();
    (void)ReportWalkLeftOut(aErr, nullptr, walker.LeftOut);
    const uint64_t minimum = TextToVersionDef(aMinVersion, 0);
    const std::pair<uint64_t, QString> *best = nullptr;
    for (const auto &v : walker.Versions) {
        // With minimum 2.0 and versions 1.5, 3.0 and 2.1 the choice is 2.1. Of two equal versions
        // the first one met stays. The pointer is good only while Versions is unchanged.
        if (v.first >= minimum && (!best || v.first < best->first))
            best = &v;
    }
    // A fitting versioned file wins even when the plain file exists too.
    return best ? best->second : walker.PlainFile;
}
