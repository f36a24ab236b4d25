/*
 * Sets up, empties and gives up the work folder of a run, and carries the file helpers used around
 * it: free names, masks, deletion walks, write tests and saves that explain their failure.
 * InitUsrDatDir settles the user data folder and then calls InitTmpDatDir, which tries candidates
 * until one passes a real write test; CloseTmpDatDir undoes this at the end. The work folder
 * record and the logical folders are shared by the whole process, each behind its own mutex.
 * Deletions by mask run through one walk, deleteIn, while the saves clear the system error first
 * so that a failure is reported with its own cause.
 */
#include "fileutils.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/appkeys.h"
#include "framework/base/errorobject.h"
#include "framework/base/fileattributes.h"
#include "framework/base/filecontents.h"
#include "framework/base/inifiles.h"
#include "framework/base/instanceguard.h"
#include "framework/base/log.h"
#include "framework/base/textmacros.h"
#include "framework/text/affixes.h"
#include "framework/text/csvprocessor.h"
#include "framework/text/dateexpressions.h"
#include "framework/text/encodings.h"
#include "framework/text/formatbase.h"
#include "framework/text/safeformat.h"
#include "framework/text/streams.h"
#include "framework/text/textpadding.h"
#include "framework/text/textsearch.h"
#include "platform/datetime.h"
#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/folderwalk.h"
#include "platform/lockwait.h"
#include "platform/madefolders.h"
#include "platform/paths.h"
#include "platform/privatefolder.h"
#include "platform/rtlstrings.h"
#include "platform/runfolderopen.h"
#include "platform/runfolders.h"
#include "platform/sysinfo.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QStringList>

#include <cerrno>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

// The last number tried by both free-name searches. The name built with it is handed back without
// a check that it is free, so a caller who must be sure tests the result.
constexpr int cMaxFreeNameCounter = 65535;
constexpr QStringView cDiskSizeFormat = u"%.2f %s (%d B)";

// What the set-up leaves for later set-ups and for CloseTmpDatDir. The lock guards the other
// fields; the path itself is kept outside, behind TmpDatDir and SetTmpDatDir.
struct WorkFolderState
{
    std::mutex lock;
    // Folder name put between Temp_QZ and the program's own folder, empty for none. It is read
    // while a set-up runs, so a change has no effect on a work folder already chosen.
    QString subLocation;
    // Set by the first set-up that succeeds, so that a repeated InitTmpDatDir does not delete
    // files this run has already put there.
    bool emptiedOnce = false;
    // The work folder and those above it, as the run found or made them.
    std::unique_ptr<MadeFolderChain> folders;
};

// The state is a local static, built at the first call under the language's own guard, so it is
// ready however early and from whichever thread it is asked for.
WorkFolderState &workState()
{
    static WorkFolderState s;
    return s;
}

QString counterText(QStringView Format, int Counter)
{
    return SafeFormat(Format, {Counter});
}

bool isExcluded(QStringView Path, const QStringList &Exclusions)
{
    // An item with mask characters is a mask for the file name, any other a part of the path.
    for (const QString &item : Exclusions) {
        // Each path contains the empty text, so an empty item would exclude everything.
        if (item.isEmpty())
            continue;
        const bool isMask = item.contains(u'*') || item.contains(u'?');
        // With the item "*.log" only the file name counts; with "/keep/" a path such as
        // /d/Keep/a.txt is excluded, as case does not matter for a part of the path.
        if (isMask ? fileNameMatchesMask(ExtractFileName(Path), item)
                   : Path.contains(item, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// No limit below 0; else the last write is known and strictly before it.
bool writtenBefore(const QString &Path, TDateTime OlderThan)
{
    if (OlderThan < 0)
        return true;
    TDateTime written = 0;
    // A file whose time cannot be read counts as not old enough, so a deletion with an age limit
    // leaves it alone.
    return GetFileTimeOfType(Path, written, gfttLastWrite) && written < OlderThan;
}

// Creates the empty file unless it exists; True unless another process took the name first.
// The name is taken as it is, never through a link at it.
bool claimName(const QString &Name)
{
    ReplaceOptions options;
    options.links = EndLink::Replace;
    options.keepOldMode = false;
    // The existence test of the caller and this commit are two steps; failing on an existing name
    // is what lets just one of two competing processes get it.
    options.failIfExists = true;
    FileReplacement file(Name, options);
    if (file.commit())
        return true;
    // Failing while nothing bears the name has another cause, such as a folder that cannot be
    // written. True then ends the caller's search at once, where further numbers would most likely
    // fail the same way; the caller finds out when the file is not there.
    return !FileExists(Name, false);
}

// Folders stored by SetLogicalPath under the lower-cased name, so that lookups ignore case. The
// lock guards the map.
struct LogicalFolders
{
    std::mutex lock;
    QHash<QString, QString> folders;
};

LogicalFolders &logicalFolders()
{
    static LogicalFolders s;
    return s;
}

constexpr int cVkShift = 0x10;

// While Shift is held the stored logical folders are bypassed: GetLogicalPath does not look them
// up and SetLogicalPath stores nothing.
bool shiftHeld()
{
    return IsKeyPressed(cVkShift, false);
}

QString fileNameOnly(QStringView Name)
{
    return ExtractFileName(nativePath(Name));
}

// The tail by which TmpDatDirIsOwnWorkDir knows the shared work folder, such as Temp_QZ/prog/ or
// Temp_QZ/prog.dir/. It has to stay in step with the parts that setUpWorkFolderBelow puts
// together, or the folder is no longer recognised and emptied.
QString ownWorkDirName(bool WithDir)
{
    return u"Temp_QZ/"_s + AppNameNoExt() + (WithDir ? u".dir/"_s : u"/"_s);
}

// Sets the folder Parts below Base as the temporary data folder when it is writable: Base and
// every folder below it judged as a run folder before anything is made in it, made from the
// folder above (MadeFolderChain), and held as the work folder. A candidate not taken leaves
// nothing of what it made.
bool tryWorkFolder(const QString &Base, const QList<QByteArray> &Parts,
                   MadeFolderChain::Last LastPart = MadeFolderChain::Last::Named,
                   MadeFolderChain::Sharing Share = MadeFolderChain::Sharing::Shared)
{
    // The private folder this process made is used through the descriptor that holds it.
    auto chain = std::make_unique<MadeFolderChain>(Base, Parts, LastPart, Share,
                                                   privateTempFolderHandle(Base));
    if (!chain->isValid())
        return false;
    const QString candidate = IncludeTrailingPathDelimiter(chain->path());
    // The candidate is made the current folder before it is tested, so the former path is kept to
    // be put back if the test fails.
    const QString previous = TmpDatDir();
    SetTmpDatDir(candidate);
    releaseRunFolders(RunFolderKind::Work);
    holdJudgedRunFolder(RunFolderKind::Work, candidate, chain->sharedHandle());
    // The test creates, appends to and reads a real file, which also finds a full disk or a
    // read-only mount that permissions would not show.
    if (!TestFolderWritable(candidate, true)) {
        releaseRunFolders(RunFolderKind::Work);
        SetTmpDatDir(previous);
        return false;
    }
    WorkFolderState &s = workState();
    std::lock_guard guard(s.lock);
    // On a repeated set-up the folders made for the earlier one pass to the new chain, so that
    // they can still be removed at the end. It has to happen before the assignment below destroys
    // the old chain.
    if (s.folders)
        chain->adoptMade(*s.folders);
    s.folders = std::move(chain);
    return true;
}

// Tries four places in turn and keeps the first that passes tryWorkFolder, logging each refusal.
// For the base /t/u/, the sub-location x and the program prog they are /t/u/Temp_QZ/x/prog/, then
// /t/u/Temp_QZ/x/prog.dir/, then a new folder in the private temporary folder, then that folder
// itself.
bool setUpWorkFolderBelow(QString Base)
{
    // A base of three characters or fewer, such as an empty one or a bare root, is not used; the
    // user data folder takes its place.
    if (Base.size() <= 3)
        Base = UsrDatDir();
    if (Base.isEmpty())
        return false;
    Base = IncludeTrailingPathDelimiter(Base);
    QList<QByteArray> parts{"Temp_QZ"};
    {
        // The block gives the lock back before tryWorkFolder takes the same mutex, which is not
        // recursive; holding it further would block the thread on itself.
        WorkFolderState &s = workState();
        std::lock_guard guard(s.lock);
        if (!s.subLocation.isEmpty())
            parts << QFile::encodeName(s.subLocation);
    }
    const QByteArray program = QFile::encodeName(AppNameNoExt());
    // Built for the log lines alone; the folders are made from the separate parts.
    const QString shown = Base + QFile::decodeName(parts.join('/')) + u'/';
    if (tryWorkFolder(Base, parts + QList<QByteArray>{program}))
        return true;
    Log(0, u"Nelze zapisovat do "_s + shown + QFile::decodeName(program) + u'/');

    if (tryWorkFolder(Base, parts + QList<QByteArray>{program + ".dir"}))
        return true;
    Log(0, u"Nelze (2) zapisovat do "_s + shown + QFile::decodeName(program) + u".dir/"_s);

    // The last two candidates lie in the user's private folder: a new folder of this run's,
    // then the folder itself.
    const QString own = privateTempFolder();
    if (!own.isEmpty() && tryWorkFolder(own, {"tmpXXXXXX.tmp"}, MadeFolderChain::Last::Unique,
                                        MadeFolderChain::Sharing::Own))
        return true;
    Log(cErrCodeFileAccess, u"Nelze (3) zapisovat do "_s + own + u"tmp*.tmp/"_s);

    if (!own.isEmpty() && tryWorkFolder(own, {}))
        return true;
    Log(cErrCodeFileAccess, u"Nelze (4) zapisovat do "_s + own);
    return false;
}

// Whether the link itself (not what it points to) was last written before OlderThan.
bool linkWrittenBefore(const QString &Path, TDateTime OlderThan)
{
    int64_t ms = 0;
    // A limit below 0 is answered without reading the link. Otherwise the time is turned into
    // local time before the comparison, so OlderThan is taken as local time too, and a link whose
    // time cannot be read is not old enough.
    return OlderThan < 0 ||
           (linkLastWriteMs(Path, ms) &&
            qDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime)) < OlderThan);
}

// Outcome of deleteEntry. The walk counts Deleted, passes over Passed in silence, and lets Stays
// alone turn its result to false.
enum class EntryDeletion {
    Passed, // not selected: a folder, excluded, too young, or gone meanwhile
    Deleted,
    Stays, // selected, but it could not be deleted
};

// The file itself, a read-only one after clearing the attribute (given back when the file
// stays after all).
bool deleteFileClearingReadOnly(const QString &Path)
{
    if (deleteFile(Path))
        return true;
    // Clearing the attribute is tried only where it is set; for other files the first failure has
    // a different cause and stands.
    if (!isReadOnlyFile(Path) || !setReadOnlyFile(Path, false))
        return false;
    if (deleteFile(Path))
        return true;
    (void)setReadOnlyFile(Path, true);
    return false;
}

// One entry of a deletion walk: a file is deleted, a link is removed as a link; real folders
// are the walk's own affair.
EntryDeletion deleteEntry(const QString &Path, const FolderEntry &Entry, TDateTime OlderThan,
                          const QStringList &Exclusions)
{
    // An entry that is both a link and a folder is handled as a link: the link goes, and what it
    // points to is left untouched.
    const bool link = Entry.attributes & faSymLink;
    if ((Entry.attributes & faDirectory) && !link)
        return EntryDeletion::Passed;
    if (isExcluded(Path, Exclusions))
        return EntryDeletion::Passed;
    // A link is judged by its own last write, not by that of its target, since only the link would
    // be removed.
    if (link ? !linkWrittenBefore(Path, OlderThan) : !writtenBefore(Path, OlderThan))
        return EntryDeletion::Passed;
    if (link ? removeSymbolicLink(Path) : deleteFileClearingReadOnly(Path))
        return EntryDeletion::Deleted;
    // The attributes are read anew after the failure: none means that the entry vanished in the
    // meantime, which is no failure of the deletion.
    return fileAttributes(Path) < 0 ? EntryDeletion::Passed : EntryDeletion::Stays;
}

// A folder that the deletion walk emptied is removed, unless it is too young.
void removeEmptiedFolder(const QString &Dir, TDateTime OlderThan)
{
    const QString path = ExcludeTrailingPathDelimiter(Dir);
    QList<LeftOutName> leftOut;
    // Names that could not be carried into the listing count as content, so a folder holding only
    // such names is not taken for empty. The age is that of the folder itself, and deleting a file
    // renews it on POSIX systems; with an age limit a folder emptied just now therefore usually
    // stays until a later walk.
    if (!writtenBefore(path, OlderThan) || !listFolder(path, u"*", faAnyFile, &leftOut).isEmpty() ||
        !leftOut.isEmpty())
        return;
    if (!removeFolder(path))
        LogP(0, u"CannotDelete "_s + path);
}

// False when a selected file stays: it could not be deleted, or it lies in a folder of the walk
// that cannot be read. Each is logged.
bool deleteIn(QStringView Folder, QStringView Mask, bool aSubFolders, bool aRemoveEmptyDirs,
              int &Count, TDateTime OlderThan, const QStringList &Exclusions,
              const TFileDisplayEvent &DisplayEvent, bool aReportEmpty, QStringView LogPrefix)
{
    const QString root = IncludeTrailingPathDelimiter(nativePath(Folder));
    // Deletions in the folder being searched. Enter resets it and entriesDone adds it to Count, so
    // the total depends on the walk finishing the entries of one folder before it enters the next.
    int deleted = 0;
    bool allGone = true;
    // Marks the whole deletion as incomplete and logs the name, while the walk goes on with the
    // other entries.
    const auto stays = [&allGone](const QString &Path) {
        allGone = false;
        LogP(0, u"CannotDelete "_s + shownRunFolderName(Path));
    };
    // The folder being searched that cannot be read; it has no entries and no sub-folders.
    QString unreadable;
    FolderWalkSteps steps;
    steps.enter = [&](const QString &Dir) {
        deleted = 0;
        if (Dir != root) {
            // The trailing separator is taken off so that a mask can see the folder's name:
            // /d/cache/ becomes /d/cache, which "cac*" matches. An excluded folder is not entered,
            // so what lies below it stays as well. The root is not tested.
            if (isExcluded(ExcludeTrailingPathDelimiter(Dir), Exclusions))
                return false;
            // Without sub-folders only the empty ones right below the root are removed.
            if (!aSubFolders) {
                removeEmptiedFolder(Dir, OlderThan);
                return false;
            }
        }
        // A folder that has vanished is no failure, so only one that still exists is remembered.
        // The verdict waits for the leave step, as the folder may yet be removed.
        if (!canReadFolder(Dir) && DirectoryExists(Dir))
            unreadable = Dir;
        return true;
    };
    steps.entry = [&](const QString &Dir, const FolderEntry &Entry) {
        switch (deleteEntry(Dir + Entry.name, Entry, OlderThan, Exclusions)) {
        case EntryDeletion::Deleted:
            ++deleted;
            break;
        case EntryDeletion::Stays:
            stays(Dir + Entry.name);
            break;
        case EntryDeletion::Passed:
            break;
        }
        return true;
    };
    // A name that cannot be carried stays, and so does a folder of it: it is named.
    steps.leftOut = [&](const QString &Dir, const LeftOutName &Name) {
        const bool folder = isRealFolder(Name.attributes);
        const QString shown = Dir + Name.shown();
        // A folder with such a name matters only when the walk had business in sub-folders;
        // otherwise leaving it is not counted as a failure.
        if ((folder && !aSubFolders && !aRemoveEmptyDirs) || isExcluded(shown, Exclusions))
            return true;
        LogForced(nullptr, 0, u"Název vynechán "_s + shownRunFolderName(shown));
        allGone = false;
        return true;
    };
    steps.entriesDone = [&](const QString &Dir) {
        Count += deleted;
        if (DisplayEvent && (deleted > 0 || aReportEmpty))
            DisplayEvent(LogPrefix.toString() + Dir.mid(root.size()) + Mask.toString());
    };
    steps.leave = [&](const QString &Dir) {
        // Removal waits until the folder is left, when its sub-folders have had their turn, so
        // nested empty folders go from the innermost outwards. The root is kept.
        if (Dir != root && aRemoveEmptyDirs)
            removeEmptiedFolder(Dir, OlderThan);
        // An unreadable folder that went was empty.
        if (Dir == unreadable) {
            unreadable.clear();
            if (DirectoryExists(Dir))
                stays(Dir);
        }
    };
    // The walk has to reach sub-folders even when only empty ones are to be removed; the enter
    // step then handles them and keeps the walk from going deeper.
    walkFolderTree(root, Mask, faAnyFile, aSubFolders || aRemoveEmptyDirs, steps);
    return allGone;
}

} // namespace

// ---- Folders at start

void InitUsrDatDir()
{
    // The folder comes from the override if one is set, else from the settings file, else from the
    // default location. A value read from the file is kept as the override, so a later call does
    // not read it again.
    TApplicationQZDefaults &defaults = ApplicationQZDefaults();
    if (defaults.UsrDatDirDefaultOverride.isEmpty()) {
        defaults.UsrDatDirDefaultOverride = IniReadStringDef(u"Program", u"UserDataDirectory", u"",
                                                             0, AppFileNameWithExt(u"set.ini"));
    }
    QString folder = defaults.UsrDatDirDefaultOverride;
    if (folder.isEmpty())
        folder = ResolveCustomDirPlace(defaults.UsrDatDirDefaultLocation, {});
    // The user data folder must be set before InitTmpDatDir, which falls back on it when the
    // private temporary folder cannot be used.
    SetUsrDatDir(NormalizeDirPath(folder, true, AppDir()));
    InitTmpDatDir();
}

// Tries the private temporary folder first, then the user data folder. True means that a writable
// work folder is set; calling it again chooses anew but does not empty the folder a second time.
bool InitTmpDatDir()
{
    bool set = setUpWorkFolderBelow(privateTempFolder());
    if (!set && !UsrDatDir().isEmpty()) {
        // The user-data folder is the user's own, made where it is not there yet.
        (void)ForceDirPath(UsrDatDir());
        set = setUpWorkFolderBelow(UsrDatDir());
    }
    bool emptyNow = false;
    {
        WorkFolderState &s = workState();
        std::lock_guard guard(s.lock);
        // The decision and the mark are made under one lock, so of two threads only one empties
        // the folder. The deletion itself runs after the lock is released.
        emptyNow = set && !s.emptiedOnce;
        if (emptyNow)
            s.emptiedOnce = true;
    }
    // Left-over files are deleted only when no other copy of the program may be using them and the
    // folder is recognisably the program's own, never in a folder that merely serves as a
    // fallback.
    if (emptyNow && !AnotherInstanceRunning() && TmpDatDirIsOwnWorkDir())
        DeleteFolderFiles(TmpDatDir(), false);
    return set;
}

void CloseTmpDatDir()
{
    std::unique_ptr<MadeFolderChain> folders;
    {
        WorkFolderState &s = workState();
        std::lock_guard guard(s.lock);
        // Taking the chain out under the lock makes a second call find nothing and return, so the
        // clean-up is done once for each set-up.
        folders = std::move(s.folders);
    }
    if (!folders)
        return;
    // The shared work folder goes with the last copy of the program, a new one of the run's with
    // the run; the folders the run made above it go when nothing is left in them.
    const bool shared = TmpDatDirIsOwnWorkDir();
    // A folder outside the shared naming is cleared only if this run made it; one that was there
    // before keeps its files.
    const bool ownNew = !shared && folders->madeLast();
    if ((shared && !AnotherInstanceRunningNow()) || ownNew) {
        // The contents go first, as a folder can be removed only when empty. The hold on the work
        // folder is released after that, since the deletion still works inside it.
        DeleteFolderFiles(TmpDatDir(), false);
        folders->remove(MadeFolderChain::LastFolder::Always);
    }
    releaseRunFolders(RunFolderKind::Work);
}

bool TmpDatDirIsOwnWorkDir()
{
    const QString dir = TmpDatDir();
    // In /tmp/Temp_QZ/prog/ the name is found at position 5, which counts; at the very start of
    // the path it does not. A sub-location, as in /tmp/Temp_QZ/x/prog/, breaks the text up, so
    // such a folder is not taken for the shared one.
    for (bool withDir : {false, true}) {
        // Past the third character, as a folder of its own below some base.
        if (dir.indexOf(ownWorkDirName(withDir), 3) >= 3)
            return true;
    }
    return false;
}

// Has to be called before InitUsrDatDir or InitTmpDatDir to affect the folder they choose.
void SetTmpDatSubLocation(QStringView SubLocation)
{
    WorkFolderState &s = workState();
    std::lock_guard guard(s.lock);
    s.subLocation = SubLocation.toString();
}

// What Dir holds on entry is not used: it is overwritten with the user data folder, which is then
// made if it is missing.
void ForceUsrDatSubDir(QString &Dir)
{
    Dir = UsrDatDir();
    ForceDirPath(Dir);
}

// ---- Logical folders

QString GetLogicalPath(QStringView Name, QStringView Default, bool aCreate)
{
    // Three sources in turn: the folder stored under the name, the Default with its macros
    // expanded, and the user data folder. The first that is not empty wins.
    QString folder;
    if (!shiftHeld()) {
        LogicalFolders &s = logicalFolders();
        std::lock_guard guard(s.lock);
        folder = s.folders.value(Name.toString().toLower());
    }
    if (folder.isEmpty() && !Default.isEmpty()) {
        folder = Default.toString();
        ExpandAllMacros(folder);
        folder = NormalizeDirPath(folder, true, AppDir());
    }
    if (folder.isEmpty())
        ForceUsrDatSubDir(folder);
    // A stored or default folder is made only on request; the user data fallback above is made in
    // either case.
    if (aCreate)
        ForceDirPath(folder);
    return folder;
}

// Replaces an earlier folder of the same name, in whatever case it was written.
void SetLogicalPath(QStringView Name, QStringView Folder)
{
    if (shiftHeld())
        return;
    const QString folder = NormalizeDirPath(Folder, true);
    LogicalFolders &s = logicalFolders();
    std::lock_guard guard(s.lock);
    s.folders.insert(Name.toString().toLower(), folder);
}

// ---- Names

QString getFreeFileName(QStringView aDir, QStringView aName, QStringView aExt,
                        QStringView aCounterFormat, bool aCreate)
{
    const QString dir = NormalizeDirPath(ExpandDirMacrosText(aDir));
    const QString ext = EnsureLeadingDot(aExt);
    const QString head = dir + aName.toString();
    QString name = head + ext;
    // For the name tmp, the extension tmp and the format ".%.3d" the tries are tmp.tmp,
    // tmp.001.tmp, tmp.002.tmp and so on.
    for (int counter = 1; counter <= cMaxFreeNameCounter; ++counter) {
        // Links are not followed, so a link that leads nowhere still counts as a taken name.
        // Without aCreate the name is free only at this moment; with it, the file is made at once
        // and holds the name.
        if (!FileExists(name, false) && (!aCreate || claimName(name)))
            break;
        name = head + counterText(aCounterFormat, counter) + ext;
    }
    // The tries may leave an error code behind, which a later failure report would take for its
    // own cause.
    setLastSystemError(0);
    LogP(0, u"getFreeFileName "_s + name);
    return name;
}

// Finds a free name without creating it. With the format "_%d", a%CNT%.txt gives a.txt and then
// a_1.txt, while a%CNTX%.txt starts at a_1.txt. A name with neither macro is returned as it is
// when free.
QString getFreeFileNameEx(QStringView FileName, QStringView CounterFormat)
{
    QString pattern = FileName.toString();
    const bool fromOne = pattern.contains(u"%CNTX%"_s, Qt::CaseInsensitive);
    pattern.replace(u"%CNTX%"_s, u"%CNT%"_s, Qt::CaseInsensitive);
    if (!pattern.contains(u"%CNT%"_s, Qt::CaseInsensitive)) {
        if (!FileExists(pattern, false))
            return pattern;
        // The counter goes before the extension: a.txt becomes a%CNT%.txt.
        pattern = RemoveFileExt(pattern) + u"%CNT%"_s + ExtractFileExt(pattern);
    }
    const auto withCounter = [&pattern](const QString &counter) {
        QString name = pattern;
        name.replace(u"%CNT%"_s, counter, Qt::CaseInsensitive);
        return name;
    };
    // From 0 the first try has no number at all; from 1 the number is there from the start.
    int counter = fromOne ? 1 : 0;
    QString name = withCounter(fromOne ? counterText(CounterFormat, 1) : QString());
    while (FileExists(name, false) && counter < cMaxFreeNameCounter) {
        ++counter;
        name = withCounter(counterText(CounterFormat, counter));
    }
    LogP(0, u"getFreeFileNameEx "_s + name);
    return name;
}

// Creates the file and returns its name, or an empty text on failure. The file is left to the
// caller, who has to delete it.
QString NewTempFileIn(QStringView Prefix, QStringView Folder)
{
    QString folder = Folder.isEmpty() ? TmpDatDir() : ExpandDirMacrosText(Folder);
    folder = NormalizeDirPath(folder, true);
    ForceDirPath(folder);
    // At most three characters of the prefix are used here; the numbered fallback below takes the
    // whole prefix.
    QString name = createTempFile(folder, Prefix.left(3));
    if (!name.isEmpty())
        return name;
    name = getFreeFileName(folder, Prefix.toString() + u"tmp"_s, u"tmp", u".%.3d", true);
    // The search can end with a name it could not create, so the file itself is the proof.
    return FileExists(name, false) ? name : QString();
}

bool SplitPathAndMask(QStringView Text, QString &Folder, QString &Mask, QStringView DefaultMask,
                      bool aAllowEmpty)
{
    // The text is copied before the results are cleared, so Text may be a view of the string
    // passed as Folder or Mask.
    const QString text = nativePath(Text);
    Folder.clear();
    Mask.clear();
    if (text.isEmpty() && !aAllowEmpty)
        return false;
    const QString defaultMask = DefaultMask.isEmpty() ? u"*.*"_s : DefaultMask.toString();
    // An existing folder without mask characters is taken whole, anything else is cut at the last
    // separator: /d/x*.txt gives /d/ and x*.txt, while an existing /d gives /d/ and the default
    // mask. Empty parts are then filled with the current folder and the default mask.
    if (text.contains(u'*') || text.contains(u'?') || !DirectoryExists(text)) {
        Folder = ExtractFilePath(text);
        Mask = ExtractFileName(text);
    } else {
        Folder = text;
        Mask = defaultMask;
    }
    if (Folder.isEmpty())
        Folder = u"./"_s;
    if (Mask.isEmpty())
        Mask = defaultMask;
    Folder = NormalizeDirPath(Folder, true);
    return true;
}

QString ExeFromCommandLine(QStringView CommandLine, QStringView Ext)
{
    const QString text = Trim(CommandLine);
    if (const qsizetype open = text.indexOf(u'"'); open >= 0) {
        // A quote that is never closed takes the rest of the line.
        const qsizetype close = text.indexOf(u'"', open + 1);
        return close < 0 ? text.mid(open + 1) : text.mid(open + 1, close - open - 1);
    }
    if (!Ext.isEmpty()) {
        // Unquoted paths may contain blanks, so the cut is made at the extension: with .exe, "/a
        // b/x.exe /s" gives /a b/x.exe. The blank in the search keeps a longer extension from
        // matching. Without a hit the whole text is returned.
        const qsizetype at = text.indexOf(Ext.toString() + u' ', 0, Qt::CaseInsensitive);
        if (at >= 0)
            return text.left(at + Ext.size());
    }
    return text;
}

// Looks for two leading backslashes after trimming; a path starting with two forward slashes is
// not accepted.
bool IsUNCPath(QStringView Text)
{
    return TrimView(Text).startsWith(u"\\\\");
}

// Mode 0 compares file names, 1 full paths if the pattern has a folder and else as 0, 2 takes the
// pattern as a mask, 3 as a part of the name, and 4 picks 2 or 3 by whether it has mask
// characters. Another mode matches nothing.
bool FileNameMatches(QStringView FileName, QStringView Pattern, int Mode)
{
    const QString pattern = nativePath(Pattern);
    const bool patternHasFolder = pattern.contains(u'/');
    // The folder of the file takes part only when the pattern names one, so *.txt is held against
    // a.txt and not /d/a.txt.
    const QString name = patternHasFolder ? nativePath(FileName) : fileNameOnly(FileName);
    switch (Mode) {
    case 0:
        return AnsiSameText(fileNameOnly(FileName), fileNameOnly(pattern));
    case 1:
        if (!patternHasFolder)
            return FileNameMatches(FileName, Pattern, 0);
        return AnsiSameText(ExpandFileName(FileName), ExpandFileName(pattern));
    case 2:
        return MatchesMaskText(name, pattern);
    case 3:
        return name.contains(pattern, Qt::CaseInsensitive);
    case 4:
        return FileNameMatches(FileName, Pattern, HasMaskChars(pattern) ? 2 : 3);
    default:
        return false;
    }
}

bool FileNameMatchesList(QStringView FileName, QStringView Patterns, int Mode)
{
    QStringList items;
    // Items are parted by semicolons, and quotes protect one inside a name: *.tmp;"a;b.txt" gives
    // two items.
    CSVSplitLine(Patterns, items, {}, u';', u'"');
    for (const QString &item : items) {
        // Empty items are passed over, since in mode 3 an empty pattern is contained in each name.
        if (!item.isEmpty() && FileNameMatches(FileName, item, Mode))
            return true;
    }
    return false;
}

// ---- Checks

bool FileExistsErr(QStringView aFileName, bool aFollowLink, TErr *aErr, bool aHandleError)
{
    if (FileExists(aFileName, aFollowLink))
        return true;
    // The error object is optional; without it the result alone tells of the failure.
    // CheckFileWritable keeps to the same rule.
    if (aErr)
        aErr->AddError(cErrCodeFileNotFound, ShortenFilePath(aFileName, {}, 20), aHandleError,
                       true);
    return false;
}

bool CheckFileWritable(QStringView aFileName, TErr *aErr, bool aHandleError)
{
    if (CanOverwriteFile(aFileName))
        return true;
    if (aErr)
        aErr->AddError(cErrCodeFileAccess, u" (zápis) "_s + ShortenFilePath(aFileName, {}, 20),
                       aHandleError, true);
    return false;
}

// Proves the folder writable by use: it is made if missing, then a newly claimed file is written,
// read back, appended to and read back again. If the claim failed, the steps after it decide the
// result.
bool TestFolderWritable(QStringView Folder, bool aLog)
{
    ForceDirPath(Folder);
    const QString name = getFreeFileName(Folder, u"tmp", u"tmp", u".%.3d", true);
    QString back;
    bool ok = SaveStringToFile(u"WROK", name, false) == 0 && LoadFileToString(name, back) == 0 &&
              back == u"WROK";
    ok = ok && SaveStringToFile(u"OKW2", name, true) == 0 && LoadFileToString(name, back) == 0 &&
         back == u"WROKOKW2";
    // Done whether or not the test passed, so that no trial file is left where it can be deleted.
    DeleteFileChecked(name);
    if (aLog)
        LogP(0, u"CDTR "_s + (ok ? u"1"_s : u"0"_s) + u' ' + name);
    return ok;
}

bool GetDiskFree(QStringView Path, int64_t &Bytes, bool aForCaller)
{
    const QString mount = mountPointOfPath(Path);
    int64_t available = 0, total = 0;
    // On failure Bytes keeps the value the caller gave it.
    if (mount.isEmpty() || !diskFree(mount, available, total))
        return false;
    Bytes = aForCaller ? available : total;
    return true;
}

bool CheckDiskFreeSpace(QStringView Path, int64_t &Free, bool aLog, int64_t Minimum)
{
    // Space that cannot be determined counts as enough, so an unreadable mount does not stop the
    // caller; Free is then not updated. Exactly the minimum is enough too.
    if (!GetDiskFree(Path, Free, true) || Free >= Minimum)
        return true;
    if (aLog) {
        const QString drive = mountPointOfPath(Path);
        const QString freeText = ByteSizeToText(cDiskSizeFormat, Free);
        const QString minText = ByteSizeToText(cDiskSizeFormat, Minimum);
        Log(cErrCodeDiskFull,
            SafeFormat(u"Disk %s, volných %s, min. %s", {drive, freeText, minText}));
    }
    return false;
}

QString DiskFreeText(QStringView Path, QStringView Template)
{
    int64_t free = 0;
    // Without a template or a readable disk the text is empty, not one with unfilled macros.
    if (Template.isEmpty() || !GetDiskFree(Path, free, true))
        return {};
    QString text = Template.toString();
    ReplaceMacroInPlace(text, u"DISK", mountPointOfPath(Path));
    ReplaceMacroInPlace(text, u"FREE", ByteSizeToText(cDiskSizeFormat, free));
    return text;
}

// ---- Deleting

bool DeleteFilesEx(QStringView Folder, QStringView Mask, bool aSubFolders, bool aRemoveEmptyDirs,
                   int &Count, TDateTime OlderThan, QStringView Exclusions,
                   const TFileDisplayEvent &DisplayEvent, bool aReportEmpty, QStringView LogPrefix)
{
    // The walk only adds to Count, so it has to start from zero here.
    Count = 0;
    // An empty folder is the current one; the log names it as resolved now.
    const QString folder =
        IncludeTrailingPathDelimiter(Folder.isEmpty() ? ExpandFileName(u"./") : nativePath(Folder));
    // A folder reached through a descriptor is named by its path.
    QString text = u"DeleteFileEx in "_s + shownRunFolderName(folder) + Mask.toString() + u' ' +
                   (aSubFolders ? u"1"_s : u"0"_s);
    if (OlderThan >= 0)
        text += u" Older:"_s + DateTimeToCompactText(OlderThan);
    LogP(0, text);
    if (DisplayEvent)
        DisplayEvent(text);
    // The list is simply split at semicolons, without quoting, so an exclusion cannot contain one.
    // Empty pieces are dropped.
    const QStringList exclusions = Exclusions.toString().split(u';', Qt::SkipEmptyParts);
    return deleteIn(folder, Mask, aSubFolders, aRemoveEmptyDirs, Count, OlderThan, exclusions,
                    DisplayEvent, aReportEmpty, LogPrefix);
}

bool DeleteFilesByDateExpr(QStringView Folder, QStringView Mask, bool aSubFolders,
                           bool aRemoveEmptyDirs, int &Count, QStringView DateExpr,
                           QStringView Exclusions, const TFileDisplayEvent &DisplayEvent,
                           bool aReportEmpty, QStringView LogPrefix)
{
    // An empty expression becomes -1, which the deletion reads as no age limit: files then go
    // whatever their age.
    const TDateTime olderThan = DateExpr.isEmpty() ? -1 : DateExprToDateTime(DateExpr, 2);
    return DeleteFilesEx(Folder, Mask, aSubFolders, aRemoveEmptyDirs, Count, olderThan, Exclusions,
                         DisplayEvent, aReportEmpty, LogPrefix);
}

bool DeleteFileOlderThan(QStringView FileName, TDateTime OlderThan)
{
    // A trailing separator would make the system look through a link to a folder; without it the
    // link itself is examined and removed.
    const QString path = ExcludeTrailingPathDelimiter(nativePath(FileName));
    const int attributes = fileAttributes(path);
    // True only when something was really deleted. A missing, too young or undeletable file gives
    // false, and so does a real folder.
    return attributes >= 0 && deleteEntry(path, {ExtractFileName(path), attributes}, OlderThan,
                                          {}) == EntryDeletion::Deleted;
}

bool DeleteFolderFiles(QStringView Folder, bool aRemoveFolder)
{
    int count = 0;
    (void)DeleteFilesEx(Folder, u"*", true, true, count);
    // The result speaks of the folder alone: it is false whenever aRemoveFolder is false, however
    // many files went. Files that stayed keep the folder from being removed.
    return aRemoveFolder && removeFolder(Folder);
}

void RemoveEmptyDir(QStringView Folder)
{
    (void)removeFolder(Folder); // a folder that is not empty stays
}

bool DeleteFileIfAllowed(QStringView FileName)
{
    return DeleteFileChecked(FileName, false);
}

bool DeleteFileIfFolderExists(QStringView FileName)
{
    const QString folder = ExtractFilePath(FileName);
    // A missing folder means there is nothing to delete, which counts as success. A bare file name
    // has no folder part and goes on to the deletion.
    if (!folder.isEmpty() && !DirectoryExists(folder))
        return true;
    return DeleteFileChecked(FileName, false);
}

// ---- Saving with a numbered error

namespace {

// Turns the outcome of a save, 0 for success, into a result and an error entry. Refused is a
// reference on purpose: callers pass the string which the save in the same call fills, and it is
// read here only after that save has run.
bool reportSaveFailure(TErr *aErr, int Result, QStringView aFileName, const QString &Refused)
{
    if (Result == 0)
        return true;
    // Read before anything else, since later calls may change the code.
    const int code = lastSystemError();
    if (aErr)
        aErr->AddError(cErrCodeFileAccess, WriteFailureDetail(aFileName, code, Refused), false,
                       true);
    return false;
}

// The file whose turn a write of FileName waits for: where its links lead, as the settings
// writers walk it.
QString turnFileOf(QStringView FileName)
{
    QByteArray name = QFile::encodeName(FileName.toString());
    return followLinks(name, LinkSteps::FollowAll) ? QFile::decodeName(name) : QString();
}

bool isPipe(QStringView FileName)
{
    struct stat st;
    // The stat call follows links, so a link to a pipe counts as one.
    return ::stat(QFile::encodeName(FileName.toString()).constData(), &st) == 0 &&
           S_ISFIFO(st.st_mode);
}

// WriteFailureText's words of the program's own; empty for the system's text.
QString ownWriteFailureText(int Error, QStringView FileName)
{
    // A lock not had in time fails the write with EWOULDBLOCK, the same code as a taken
    // temporary file: the waits of the run tell them apart.
    if (Error == EWOULDBLOCK && !FileName.isEmpty()) {
        const QString turnFile = turnFileOf(FileName);
        // The wait may be recorded under the name as given or under the file its links lead to, so
        // both are asked.
        if (lockWaitTimedOut(FileName.toString()) || lockWaitTimedOut(turnFile)) {
            const QString shown = shownRunFolderName(turnFile);
            // WriteFailureDetail puts the file name after this text, so "it" is enough when the
            // turn was for that same file.
            const QString what = turnFile.isEmpty() || shown == FileName ? u"it"_s : shown;
            const LockWaitResult end = lockWaitTimedOut(FileName.toString())
                                           ? lockWaitEnd(FileName.toString())
                                           : lockWaitEnd(turnFile);
            if (end == LockWaitResult::UnlistedWriter)
                return u"the user and group databases do not show this user as one who may write "_s +
                       what +
                       u" (only a group of his process does), so the other writers would not "
                       u"see his turn"_s;
            if (end == LockWaitResult::UnreadDatabases)
                return u"the user and group databases could not be read to show the other "
                       u"writers of "_s +
                       what + u" that this user may write it"_s;
            return u"another process held the turn to write "_s + what;
        }
    }
    if ((Error == EPERM || Error == EACCES) && !FileName.isEmpty()) {
        // A denied write may come from the program's own refusal of a run folder, whose text says
        // more than the system's.
        if (QString refused = runFolderRefusalText(QFile::encodeName(nativePath(FileName)));
            !refused.isEmpty())
            return refused;
    }
    // On Linux this is the same number as EWOULDBLOCK, so it is reached with that code when no
    // lock wait had timed out.
    if (Error == EAGAIN)
        return u"the new file was moved or replaced at its temporary name by another process; "
               u"nothing was written"_s;
    // Opening a pipe for writing without waiting gives this code when nobody reads it. Devices can
    // give it too, hence the look at the file type.
    if (Error == ENXIO && isPipe(FileName))
        return u"a pipe with no reader"_s;
    return {};
}

} // namespace

QString RefusedWriteDetail(QStringView Refused)
{
    return othersEntryInStickyFolderText(Refused) + u' ' + Refused.toString();
}

QString RefusedWritePlant(QStringView FileName)
{
    WriteTarget target;
    // An empty result means that the name resolves, or that it fails without an entry to name.
    return target.resolve(FileName, EndLink::Follow) ? QString() : target.refusedName();
}

QString WriteFailureText(int Error, QStringView FileName)
{
    if (Error == 0)
        return {};
    // The program's own explanation goes before the system's text; where both are missing the
    // number is shown, as in "IOError 5".
    if (QString own = ownWriteFailureText(Error, FileName); !own.isEmpty())
        return own;
    const QString message = systemErrorMessage(Error);
    return message.isEmpty() ? u"IOError "_s + QString::number(Error) : message;
}

QString WriteFailureDetail(QStringView FileName, int Error, QStringView Refused)
{
    // A refused entry explains the failure better than the error code, so it comes first: the one
    // the save reported, else one looked up now. With neither and an error of 0 the file name
    // stands alone.
    const QString plant = Refused.isEmpty() ? RefusedWritePlant(FileName) : Refused.toString();
    if (!plant.isEmpty())
        return RefusedWriteDetail(plant);
    const QString why = WriteFailureText(Error, FileName);
    return why.isEmpty() ? FileName.toString() : why + u' ' + FileName.toString();
}

bool SaveTextToFileErr(TErr *aErr, QStringView aText, QStringView aFileName, bool aAppend)
{
    // A failure that sets no code of its own would otherwise be explained by one left from earlier
    // work.
    setLastSystemError(0);
    QString refused;
    return reportSaveFailure(aErr, SaveStringToFile(aText, aFileName, aAppend, &refused), aFileName,
                             refused);
}

bool SaveAnsiToFileErr(TErr *aErr, const QByteArray &aData, QStringView aFileName, bool aAppend)
{
    setLastSystemError(0);
    QString refused;
    return reportSaveFailure(aErr, SaveAnsiStringToFile(aData, aFileName, aAppend, &refused),
                             aFileName, refused);
}

bool SaveBytesReplacing(const QByteArray &Bytes, QStringView FileName, TErr *aErr)
{
    const QString name = nativePath(FileName);
    ForceDirPath(ExtractFilePath(name));
    // Cleared after the folder is made, so that a code left by that step is not blamed on the
    // save.
    setLastSystemError(0);
    QString refused;
    // The yes or no of the replacement is turned into the 0 or -1 that reportSaveFailure expects.
    return reportSaveFailure(aErr, replaceFileContents(name, {Bytes}, &refused) ? 0 : -1, name,
                             refused);
}

// ---- Other file operations

bool PatchFileByte(QStringView FileName, int64_t Position, int NewByte, int BitIndex, bool BitValue,
                   TErr *aErr)
{
    const QString name = nativePath(FileName);
    const auto ioError = [&](const QString &Detail) {
        if (aErr)
            aErr->AddError(cErrCodeFileIO, Detail, false, true);
        return false;
    };
    ForceDirPath(ExtractFilePath(name));
    QString refused;
    int fd = openNamedForWriting(name, WriteOpen::Existing, &refused);
    // A refused entry is reported as an access error naming that entry; other failures to open
    // become a plain input/output error.
    if (fd < 0 && !refused.isEmpty()) {
        if (aErr)
            aErr->AddError(cErrCodeFileAccess, RefusedWriteDetail(refused), false, true);
        return false;
    }
    // Without the share lock the file is not patched. The next test ends the call only if
    // closeFile leaves fd below 0, so that has to hold.
    if (fd >= 0 && !takeShareLock(fd, fmOpenReadWrite | fmShareDenyWrite))
        closeFile(fd);
    if (fd < 0)
        return ioError(name);
    QFile file;
    // From a successful open on, the QFile closes the descriptor, also when an exception is
    // thrown; until then it has to be closed by hand.
    if (!file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        closeFile(fd);
        return ioError(name);
    }
    try {
        // Stream errors arrive as exceptions and are turned into an error entry here; those of
        // another type pass on to the caller.
        return PatchStreamByte(&file, Position, NewByte, BitIndex, BitValue);
    } catch (const ExceptionStreamError &e) {
        return ioError(name + u" - "_s + e.message());
    }
}

bool ConvertFileEncoding(QStringView Source, QStringView DestEncodingName, QStringView Dest,
                         QStringView SourceEncodingName, TErr *aErr)
{
    const QString source = nativePath(Source);
    QFile file;
    // False comes back without an entry in aErr, here and when the encodings turn out equal, so a
    // caller cannot take a false result alone for a failed save.
    if (!openFileForReading(file, source))
        return false;
    const QByteArray bytes = file.readAll();
    // Closed before saving, as the result may replace this very file.
    file.close();
    int preamble = 0;
    const TEncoding *detected = TEncoding::Detect(bytes, nullptr, preamble);
    bool srcOwned = false, dstOwned = false;
    const TEncoding *src = SourceEncodingName.isEmpty()
                               ? detected
                               : EncodingByName(SourceEncodingName, srcOwned, detected);
    // Only an encoding that EncodingByName reports as owned is freed here; the detected one is
    // not. The holders live to the end of the method, past the conversion that uses both.
    std::unique_ptr<const TEncoding> srcHolder(srcOwned ? src : nullptr);
    // Without a target name the source encoding is used, which ends at the comparison below with
    // nothing written.
    const TEncoding *dst =
        DestEncodingName.isEmpty() ? src : EncodingByName(DestEncodingName, dstOwned, src);
    std::unique_ptr<const TEncoding> dstHolder(dstOwned ? dst : nullptr);
    if (src->CodePage() == dst->CodePage())
        return false;
    QByteArray converted;
    ConvertBytesEncoding(src, dst, bytes, converted, true, true);
    return SaveBytesReplacing(converted, Dest.isEmpty() ? source : nativePath(Dest), aErr);
}
