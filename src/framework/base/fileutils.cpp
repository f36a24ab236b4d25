#include "fileutils.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/errorobject.h"
#include "framework/base/fileattributes.h"
#include "framework/base/filecontents.h"
#include "framework/base/inifiles.h"
#include "framework/base/log.h"
#include "framework/text/affixes.h"
#include "framework/text/dateexpressions.h"
#include "framework/text/formatbase.h"
#include "framework/text/safeformat.h"
#include "platform/fileops.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"

#include <QStringList>

#include <mutex>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

constexpr int cMaxFreeNameCounter = 65535;
constexpr QStringView cDiskSizeFormat = u"%.2f %s (%d B)";

struct WorkFolderState
{
    std::mutex lock;
    QString subLocation;
    bool emptiedOnce = false;
};

WorkFolderState &workState()
{
    static WorkFolderState s;
    return s;
}

// Whether another copy of the program runs. Until the instance guard answers, a copy cannot
// tell, and so it never empties the shared work folder.
bool anotherCopyRunning()
{
    return true;
}

QString counterText(QStringView Format, int Counter)
{
    return SafeFormat(Format, {Counter});
}

bool isExcluded(QStringView Path, const QStringList &Exclusions)
{
    for (const QString &item : Exclusions) {
        if (!item.isEmpty() && Path.contains(item, Qt::CaseInsensitive))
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
    return GetFileTimeOfType(Path, written, gfttLastWrite) && written < OlderThan;
}

QString ownWorkDirName(bool WithDir)
{
    return u"Temp_QZ/"_s + AppNameNoExt() + (WithDir ? u".dir/"_s : u"/"_s);
}

// Sets Candidate as the temporary data folder when it is writable.
bool tryWorkFolder(const QString &Candidate)
{
    const QString previous = TmpDatDir();
    SetTmpDatDir(Candidate);
    if (TestFolderWritable(Candidate, true))
        return true;
    SetTmpDatDir(previous);
    return false;
}

bool setUpWorkFolderBelow(QString Base)
{
    if (Base.size() <= 3)
        Base = UsrDatDir();
    if (Base.isEmpty())
        return false;
    Base = IncludeTrailingPathDelimiter(Base);
    QString sub;
    {
        WorkFolderState &s = workState();
        std::lock_guard guard(s.lock);
        if (!s.subLocation.isEmpty())
            sub = s.subLocation + u'/';
    }
    const QString program = AppNameNoExt();
    QString folder = Base + u"Temp_QZ/"_s + sub + program + u'/';
    if (tryWorkFolder(folder))
        return true;
    Log(0, u"Nelze zapisovat do "_s + folder);

    folder = Base + u"Temp_QZ/"_s + sub + program + u".dir/"_s;
    if (tryWorkFolder(folder))
        return true;
    Log(0, u"Nelze (2) zapisovat do "_s + folder);

    try {
        folder = NewTempFileName();
        DeleteFileChecked(folder);
        folder += u'/';
        if (tryWorkFolder(folder))
            return true;
    } catch (const std::system_error &) {
    }
    Log(114, u"Nelze (3) zapisovat do "_s + folder);

    folder = TmpDir();
    if (tryWorkFolder(folder))
        return true;
    Log(114, u"Nelze (4) zapisovat do "_s + folder);
    return false;
}

void deleteIn(const QString &Dir, const QString &RelDir, QStringView Mask, bool aSubFolders,
              bool aRemoveEmptyDirs, int &Count, TDateTime OlderThan, const QStringList &Exclusions,
              const TFileDisplayEvent &DisplayEvent, bool aReportEmpty, QStringView LogPrefix)
{
    int deleted = 0;
    for (const FolderEntry &entry : listFolder(Dir, Mask, faAnyFile & ~faDirectory)) {
        const QString path = Dir + entry.name;
        if (!writtenBefore(path, OlderThan))
            continue;
        if (isExcluded(path, Exclusions))
            continue;
        bool ok = deleteFile(path);
        if (!ok && setReadOnlyFile(path, false))
            ok = deleteFile(path);
        if (ok)
            ++deleted;
    }
    Count += deleted;
    if (DisplayEvent && (deleted > 0 || aReportEmpty))
        DisplayEvent(LogPrefix.toString() + RelDir + Mask.toString());
    if (!aSubFolders && !aRemoveEmptyDirs)
        return;

    QStringList folders;
    for (const FolderEntry &entry : listFolder(Dir, u"*", faDirectory | faHidden | faSysFile)) {
        // A linked folder may lie anywhere: it is not walked into.
        if ((entry.attributes & faDirectory) && !(entry.attributes & faSymLink) &&
            !isExcluded(Dir + entry.name, Exclusions))
            folders.append(entry.name);
    }
    if (aSubFolders) {
        for (const QString &name : folders)
            deleteIn(Dir + name + u'/', RelDir + name + u'/', Mask, aSubFolders, aRemoveEmptyDirs,
                     Count, OlderThan, Exclusions, DisplayEvent, aReportEmpty, LogPrefix);
    }
    if (!aRemoveEmptyDirs)
        return;
    for (const QString &name : folders) {
        const QString path = Dir + name;
        if (!writtenBefore(path, OlderThan))
            continue;
        if (listFolder(path, u"*", faAnyFile).isEmpty() && !removeFolder(path))
            LogP(0, u"CannotDelete "_s + path);
    }
}

} // namespace

// ---- Folders at start

void InitUsrDatDir()
{
    TApplicationQZDefaults &defaults = ApplicationQZDefaults();
    if (defaults.UsrDatDirDefaultOverride.isEmpty()) {
        defaults.UsrDatDirDefaultOverride = IniReadStringDef(u"Program", u"UserDataDirectory", u"",
                                                             0, AppFileNameWithExt(u"set.ini"));
    }
    QString folder = defaults.UsrDatDirDefaultOverride;
    if (folder.isEmpty())
        folder = ResolveCustomDirPlace(defaults.UsrDatDirDefaultLocation, {});
    SetUsrDatDir(NormalizeDirPath(folder, true, AppDir()));
    InitTmpDatDir();
}

bool InitTmpDatDir()
{
    const bool set = setUpWorkFolderBelow(TmpDir()) || setUpWorkFolderBelow(UsrDatDir());
    bool emptyNow = false;
    {
        WorkFolderState &s = workState();
        std::lock_guard guard(s.lock);
        emptyNow = set && !s.emptiedOnce;
        if (emptyNow)
            s.emptiedOnce = true;
    }
    if (emptyNow && !anotherCopyRunning() && TmpDatDirIsOwnWorkDir())
        DeleteFolderFiles(TmpDatDir(), false);
    return set;
}

bool TmpDatDirIsOwnWorkDir()
{
    const QString dir = TmpDatDir();
    for (bool withDir : {false, true}) {
        // Past the third character, as a folder of its own below some base.
        if (dir.indexOf(ownWorkDirName(withDir), 3) >= 3)
            return true;
    }
    return false;
}

void SetTmpDatSubLocation(QStringView SubLocation)
{
    WorkFolderState &s = workState();
    std::lock_guard guard(s.lock);
    s.subLocation = SubLocation.toString();
}

void ForceUsrDatSubDir(QString &Dir)
{
    Dir = UsrDatDir();
    ForceDirPath(Dir);
}

// ---- Names

QString getFreeFileName(QStringView aDir, QStringView aName, QStringView aExt,
                        QStringView aCounterFormat)
{
    const QString dir = NormalizeDirPath(ExpandDirMacrosText(aDir));
    QString ext = aExt.toString();
    if (!ext.isEmpty() && !ext.startsWith(u'.'))
        ext.prepend(u'.');
    const QString head = dir + aName.toString();
    QString name = head + ext;
    for (int counter = 1; counter <= cMaxFreeNameCounter && FileExists(name, false); ++counter)
        name = head + counterText(aCounterFormat, counter) + ext;
    setLastSystemError(0);
    LogP(0, u"getFreeFileName "_s + name);
    return name;
}

QString getFreeFileNameEx(QStringView FileName, QStringView CounterFormat)
{
    QString pattern = FileName.toString();
    const bool fromOne = pattern.contains(u"%CNTX%"_s, Qt::CaseInsensitive);
    pattern.replace(u"%CNTX%"_s, u"%CNT%"_s, Qt::CaseInsensitive);
    if (!pattern.contains(u"%CNT%"_s, Qt::CaseInsensitive)) {
        if (!FileExists(pattern, false))
            return pattern;
        pattern = RemoveFileExt(pattern) + u"%CNT%"_s + ExtractFileExt(pattern);
    }
    const auto withCounter = [&pattern](const QString &counter) {
        QString name = pattern;
        name.replace(u"%CNT%"_s, counter, Qt::CaseInsensitive);
        return name;
    };
    int counter = fromOne ? 1 : 0;
    QString name = withCounter(fromOne ? counterText(CounterFormat, 1) : QString());
    while (FileExists(name, false) && counter < cMaxFreeNameCounter) {
        ++counter;
        name = withCounter(counterText(CounterFormat, counter));
    }
    LogP(0, u"getFreeFileNameEx "_s + name);
    return name;
}

// ---- Checks

bool FileExistsErr(QStringView aFileName, bool aFollowLink, TErr *aErr, bool aHandleError)
{
    if (FileExists(aFileName, aFollowLink))
        return true;
    if (aErr)
        aErr->AddError(103, ShortenFilePath(aFileName, {}, 20), aHandleError, true);
    return false;
}

bool CheckFileWritable(QStringView aFileName, TErr *aErr, bool aHandleError)
{
    if (CanOverwriteFile(aFileName))
        return true;
    if (aErr)
        aErr->AddError(114, u" (zápis) "_s + ShortenFilePath(aFileName, {}, 20), aHandleError,
                       true);
    return false;
}

bool TestFolderWritable(QStringView Folder, bool aLog)
{
    ForceDirPath(Folder);
    const QString name = getFreeFileName(Folder, u"tmp", u"tmp", u".%.3d");
    QString back;
    bool ok = SaveStringToFile(u"WROK", name, false) == 0 && LoadFileToString(name, back) == 0 &&
              back == u"WROK";
    ok = ok && SaveStringToFile(u"OKW2", name, true) == 0 && LoadFileToString(name, back) == 0 &&
         back == u"WROKOKW2";
    DeleteFileChecked(name);
    if (aLog)
        LogP(0, u"CDTR "_s + (ok ? u"1"_s : u"0"_s) + u' ' + name);
    return ok;
}

bool GetDiskFree(QStringView Path, int64_t &Bytes, bool aForCaller)
{
    const QString mount = mountPointOfPath(Path);
    int64_t available = 0, total = 0;
    if (mount.isEmpty() || !diskFree(mount, available, total))
        return false;
    Bytes = aForCaller ? available : total;
    return true;
}

bool CheckDiskFreeSpace(QStringView Path, int64_t &Free, bool aLog, int64_t Minimum)
{
    if (!GetDiskFree(Path, Free, true) || Free >= Minimum)
        return true;
    if (aLog) {
        const QString drive = mountPointOfPath(Path);
        const QString freeText = ByteSizeToText(cDiskSizeFormat, Free);
        const QString minText = ByteSizeToText(cDiskSizeFormat, Minimum);
        Log(145, SafeFormat(u"Disk %s, volných %s, min. %s", {drive, freeText, minText}));
    }
    return false;
}

QString DiskFreeText(QStringView Path, QStringView Template)
{
    int64_t free = 0;
    if (Template.isEmpty() || !GetDiskFree(Path, free, true))
        return {};
    QString text = Template.toString();
    ReplaceMacroInPlace(text, u"DISK", mountPointOfPath(Path));
    ReplaceMacroInPlace(text, u"FREE", ByteSizeToText(cDiskSizeFormat, free));
    return text;
}

// ---- Deleting

void DeleteFilesEx(QStringView Folder, QStringView Mask, bool aSubFolders, bool aRemoveEmptyDirs,
                   int &Count, TDateTime OlderThan, QStringView Exclusions,
                   const TFileDisplayEvent &DisplayEvent, bool aReportEmpty, QStringView LogPrefix)
{
    Count = 0;
    const QString folder =
        IncludeTrailingPathDelimiter(nativePath(Folder.isEmpty() ? u"." : Folder));
    QString text =
        u"DeleteFileEx in "_s + folder + Mask.toString() + u' ' + (aSubFolders ? u"1"_s : u"0"_s);
    if (OlderThan >= 0)
        text += u" Older:"_s + DateTimeToCompactText(OlderThan);
    LogP(0, text);
    if (DisplayEvent)
        DisplayEvent(text);
    const QStringList exclusions = Exclusions.toString().split(u';', Qt::SkipEmptyParts);
    deleteIn(folder, {}, Mask, aSubFolders, aRemoveEmptyDirs, Count, OlderThan, exclusions,
             DisplayEvent, aReportEmpty, LogPrefix);
}

void DeleteFilesByDateExpr(QStringView Folder, QStringView Mask, bool aSubFolders,
                           bool aRemoveEmptyDirs, int &Count, QStringView DateExpr,
                           QStringView Exclusions, const TFileDisplayEvent &DisplayEvent,
                           bool aReportEmpty, QStringView LogPrefix)
{
    const TDateTime olderThan = DateExpr.isEmpty() ? -1 : DateExprToDateTime(DateExpr, 2);
    DeleteFilesEx(Folder, Mask, aSubFolders, aRemoveEmptyDirs, Count, olderThan, Exclusions,
                  DisplayEvent, aReportEmpty, LogPrefix);
}

bool DeleteFolderFiles(QStringView Folder, bool aRemoveFolder)
{
    int count = 0;
    DeleteFilesEx(Folder, u"*", true, true, count);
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
    if (!folder.isEmpty() && !DirectoryExists(folder))
        return true;
    return DeleteFileChecked(FileName, false);
}

// ---- Saving with a numbered error

namespace {

bool reportSaveFailure(TErr *aErr, int Result, QStringView aFileName)
{
    if (Result == 0)
        return true;
    const int code = lastSystemError();
    if (aErr) {
        QString message = systemErrorMessage(code);
        if (message.isEmpty())
            message = u"IOError "_s + QString::number(code);
        aErr->AddError(114, message + u' ' + aFileName.toString(), false, true);
    }
    return false;
}

} // namespace

bool SaveTextToFileErr(TErr *aErr, QStringView aText, QStringView aFileName, bool aAppend)
{
    setLastSystemError(0);
    return reportSaveFailure(aErr, SaveStringToFile(aText, aFileName, aAppend), aFileName);
}

bool SaveAnsiToFileErr(TErr *aErr, const QByteArray &aData, QStringView aFileName, bool aAppend)
{
    setLastSystemError(0);
    return reportSaveFailure(aErr, SaveAnsiStringToFile(aData, aFileName, aAppend), aFileName);
}
