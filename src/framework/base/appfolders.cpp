/*
 * Keeps the program's default settings and its folder paths, and builds, expands and checks file
 * names on top of them. The folder paths sit in one locked record that SetUsrDatDir fills from a
 * single root; until then the paths derived from that root are empty and their macros stay
 * unexpanded. Single folders can be redirected afterwards, but a new root overwrites those
 * changes. The file-name routines mostly come in pairs, one filling a reference and one returning
 * the string. The disk routines at the end report failures through errno, as false or as
 * std::system_error.
 */
#include "appfolders.h"
#include "appfolders_p.h"

#include "framework/base/appidentity.h"
#include "framework/base/appwait.h"
#include "framework/base/basehooks.h"
#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/paths.h"
#include "platform/privatefolder.h"
#include "platform/sysinfo.h"

#include <QFile>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One lock covers every field, so SetUsrDatDir can change the whole set without a reader seeing
// half of it. A caller that reads two folders in two calls can still get one from before a change
// and one from after.
struct FolderState
{
    std::mutex lock;
    QString usrDat, setDat, localData, templates, transform, bakDat, expDat, logDir, logBak, tmpDat,
        iniDat;
    QString dataSubDir = QStringLiteral("Data/");
    bool ready = false;
};

FolderState &state()
{
    static FolderState s;
    return s;
}

// The member pointer picks the field, and the copy is made while the lock is held. The lock is not
// recursive, so no caller may hold it already.
QString read(QString FolderState::*field)
{
    FolderState &s = state();
    std::lock_guard guard(s.lock);
    return s.*field;
}

// A folder as it is held: "/" separators and a trailing "/"; empty stays empty.
QString heldFolder(QStringView Dir)
{
    return Dir.isEmpty() ? QString() : IncludeTrailingPathDelimiter(nativePath(Dir));
}

void write(QString FolderState::*field, QStringView Dir)
{
    FolderState &s = state();
    std::lock_guard guard(s.lock);
    s.*field = heldFolder(Dir);
}

// An empty parent gives an empty result, so an unset user folder never turns into a relative path
// such as "Log/". Dir must already end with "/".
QString sub(const QString &Dir, QStringView Name)
{
    return Dir.isEmpty() ? QString() : Dir + Name.toString();
}

// Replaces "%Name%" (any case) by Value in the parts not expanded yet; an inserted value is
// never scanned again.
void expandInParts(std::vector<std::pair<QString, bool>> &parts, QStringView Name,
                   const QString &Value)
{
    // The flag in each pair is true for an inserted value and false for text still to be scanned.
    // With Name APPDIR and Value "/opt/a/", the text "x%AppDir%y" becomes ("x", false),
    // ("/opt/a/", true), ("y", false).
    const QString macro = u'%' + Name.toString() + u'%';
    std::vector<std::pair<QString, bool>> out;
    out.reserve(parts.size());
    for (auto &part : parts) {
        if (part.second || !part.first.contains(macro, Qt::CaseInsensitive)) {
            out.push_back(std::move(part));
            continue;
        }
        const QString &text = part.first;
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = text.indexOf(macro, from, Qt::CaseInsensitive);
            if (at < 0)
                break;
            if (at > from)
                out.emplace_back(text.mid(from, at - from), false);
            out.emplace_back(Value, true);
            from = at + macro.size();
        }
        if (from < text.size())
            out.emplace_back(text.mid(from), false);
    }
    parts = std::move(out);
}

// Inserted values are left out of the test, so a "%" inside a folder name does not keep the
// expansion going.
bool percentLeft(const std::vector<std::pair<QString, bool>> &parts)
{
    for (const auto &part : parts) {
        if (!part.second && part.first.contains(u'%'))
            return true;
    }
    return false;
}

} // namespace

// ---- Application defaults

void TApplicationQZDefaults::Clear()
{
    ApplicationQZOptions = {};
    MinimumDiskSpaceForStart = 0;
    MinDiskSpaceResultType = rptFatalExit;
    DefaultLogToFileOptions = {};
    DefaultLogToFileLevel = 0;
    DefaultLogCacheSize = 0;
    DefaultLogWriteTimeInterval = 1000;
    DefaultDisplayLogLines = dllAlways;
    DefaultLastLogLinesCount = 50;
    DefLogPrefixNameOptions = {};
    DefaultLCIDInitType = lcidCzech;
    DefLogFileNameSuffix.clear();
    UsrDatDirDefaultLocation = cdpDefault;
    UsrDatDirDefaultOverride.clear();
    IniFileDefaultLocation = cdpDefault;
    IniFileDefaultOverride.clear();
    LogFileDefaultLocation = cdpDefault;
    LogFileDefaultOverride.clear();
    // The format and separator strings get their values only here; in a new record they are empty,
    // unlike the numeric fields, whose initialisers already match.
    DefaultLogDateTimeFormatFile = u"YYYYMMDD HHNNSS ZZZ"_s;
    DefaultLogDeltaTimeFormatFile = u"%.5d"_s;
    DefaultLogDateTimeSeparFile = u" "_s;
    DefaultLogDeltaSeparFile = u" "_s;
    DefaultLogDateTimeFormatDisplay = u"HHNNSS ZZZ"_s;
    DefaultLogDeltaTimeFormatDisplay = u"%.5d"_s;
    DefaultLogDateTimeSeparDisplay = u" "_s;
    DefaultLogDeltaSeparDisplay = u" "_s;
    SaveFormsDestination = sfdDefault;
    Cleared = true;
}

void TApplicationQZDefaults::TestClearedAndIfNotClear()
{
    // The first call overwrites what was set before it, apart from DefBaseIniUsrDatDirOverride.
    // Call this first and change fields afterwards; later calls leave them alone.
    if (!Cleared)
        Clear();
}

TApplicationQZDefaults &ApplicationQZDefaults()
{
    // The instance is built once, on first use, but its fields have no lock, unlike the folders
    // below.
    static TApplicationQZDefaults defaults;
    return defaults;
}

// ---- Folders

QString CallDir()
{
    return startFolder();
}

QString TmpDir()
{
    return tempFolder();
}

QString LibDir()
{
    return AppDir() + u"lib/"_s;
}

QString UsrDatDir()
{
    return read(&FolderState::usrDat);
}

QString LocalDataDir()
{
    return read(&FolderState::localData);
}

void GetCallDir(QString &Dir)
{
    Dir = CallDir();
}

void GetTmpDir(QString &Dir)
{
    Dir = TmpDir();
}

void GetLibDir(QString &Dir)
{
    Dir = LibDir();
}

void GetUsrDatDir(QString &Dir)
{
    Dir = UsrDatDir();
}

void GetLocalDataDir(QString &Dir)
{
    Dir = LocalDataDir();
}

void SetUsrDatDir(QStringView Dir)
{
    FolderState &s = state();
    {
        std::lock_guard guard(s.lock);
        // The root is brought to its held form first because the others are joined to it directly:
        // "/home/u/app" is held as "/home/u/app/" and gives "/home/u/app/Log/" and
        // "/home/u/app/Log/LogBak/". Folders set separately before this call are replaced, so the
        // setters for the ini, log, local data and temporary data folders belong after it.
        s.usrDat = heldFolder(Dir);
        s.setDat = sub(s.usrDat, u"Settings/");
        s.iniDat = s.setDat;
        s.localData = sub(s.usrDat, u"LocalData/");
        s.templates = sub(s.usrDat, u"Templates/");
        s.transform = sub(s.usrDat, u"Transform/");
        s.bakDat = sub(s.usrDat, u"Backup/");
        s.expDat = sub(s.usrDat, u"Export/");
        s.logDir = sub(s.usrDat, u"Log/");
        s.logBak = sub(s.logDir, u"LogBak/");
        s.tmpDat = privateTempFolder();
        // Ready before the hook, so that the hook may expand the user-folder macros.
        s.ready = true;
    }
    // Runs after the lock is released: a hook that asks for any folder takes the same lock and
    // would otherwise block forever.
    BaseHooks()->UsrDirsReady();
}

void detail::resetUserFolders()
{
    FolderState &s = state();
    std::lock_guard guard(s.lock);
    // The data sub-folder name is not in this list and keeps its value, since it does not come
    // from the user folder.
    for (QString FolderState::*field :
         {&FolderState::usrDat, &FolderState::setDat, &FolderState::localData,
          &FolderState::templates, &FolderState::transform, &FolderState::bakDat,
          &FolderState::expDat, &FolderState::logDir, &FolderState::logBak, &FolderState::tmpDat,
          &FolderState::iniDat})
        (s.*field).clear();
    s.ready = false;
}

void SetLocalDataDir(QStringView Dir)
{
    write(&FolderState::localData, Dir);
}

bool UsrDirsReady()
{
    FolderState &s = state();
    std::lock_guard guard(s.lock);
    return s.ready;
}

QString TmpDatDir()
{
    return read(&FolderState::tmpDat);
}

QString SetDatDir()
{
    return read(&FolderState::setDat);
}

QString IniDatDir()
{
    return read(&FolderState::iniDat);
}

QString TemplatesDatDir()
{
    return read(&FolderState::templates);
}

QString TransformDatDir()
{
    return read(&FolderState::transform);
}

QString BakDatDir()
{
    return read(&FolderState::bakDat);
}

QString ExpDatDir()
{
    return read(&FolderState::expDat);
}

QString LogDir()
{
    return read(&FolderState::logDir);
}

QString LogBakDir()
{
    return read(&FolderState::logBak);
}

void SetTmpDatDir(QStringView Dir)
{
    write(&FolderState::tmpDat, Dir);
}

void SetIniDatDir(QStringView Dir)
{
    write(&FolderState::iniDat, Dir);
}

void SetLogDir(QStringView Dir)
{
    // Moves the log folder alone; the log backup folder stays where it was until SetLogBakDir is
    // called.
    write(&FolderState::logDir, Dir);
}

void SetLogBakDir(QStringView Dir)
{
    write(&FolderState::logBak, Dir);
}

void SetDataSubDirName(QStringView Name)
{
    // Held like a folder, so "Data" is stored as "Data/". An empty name makes cdpDataDirInAppDir
    // mean the program folder itself.
    write(&FolderState::dataSubDir, Name);
}

QString DataSubDirName()
{
    return read(&FolderState::dataSubDir);
}

void ResolveCustomDirPlace(TCustomDirPlace Place, QStringView CustomDir, QString &Dir)
{
    // CustomDir counts only for cdpDefault; the other places ignore it. A value outside the
    // enumeration leaves Dir as it came in, and it is then only normalised.
    switch (Place) {
    case cdpDefault:
        Dir = CustomDir.isEmpty() ? AppDir() : CustomDir.toString();
        break;
    case cdpAppDir:
        Dir = AppDir();
        break;
    case cdpUsrDatDir:
        Dir = UsrDatDir();
        break;
    case cdpDataDirInAppDir:
        Dir = AppDir() + DataSubDirName();
        break;
    case cdpSetDatDir:
        Dir = SetDatDir();
        break;
    case cdpLogDirInAppDir:
        Dir = AppDir() + u"Log/"_s;
        break;
    case cdpLogDirInUsrDatDir:
        // Built from the user folder and a fixed name, so a folder given to SetLogDir has no
        // effect here.
        Dir = UsrDatDir() + u"Log/"_s;
        break;
    }
    Dir = NormalizeDirPath(Dir);
}

QString ResolveCustomDirPlace(TCustomDirPlace Place, QStringView CustomDir)
{
    QString dir;
    ResolveCustomDirPlace(Place, CustomDir, dir);
    return dir;
}

// ---- Path macros

void ExpandDirMacros(QString &Path)
{
    // Every path macro, the hook's too, is a %NAME%.
    if (!Path.contains(u'%'))
        return;
    // The flag is copied and the lock released at once, because the hook and the folder getters
    // below may take the same lock.
    bool ready;
    {
        FolderState &s = state();
        std::lock_guard guard(s.lock);
        ready = s.ready;
    }
    // The hook sees the path first and may resolve or insert macros; what it leaves behind goes
    // through the built-in names.
    BaseHooks()->ExpandDirMacrosPre(Path);
    if (!Path.contains(u'%'))
        return;

    std::vector<std::pair<QString, bool>> parts{{Path, false}};
    // False means no "%" is left to expand, not that something failed. It ends the && chains below
    // early, so the remaining folders are not even read.
    const auto apply = [&parts](QStringView name, const QString &value) {
        if (!percentLeft(parts))
            return false;
        expandInParts(parts, name, value);
        return true;
    };
    bool go = apply(u"APPDIR", AppDir()) && apply(u"CALLDIR", CallDir()) &&
              apply(u"TMPDIR", TmpDir()) && apply(u"LIBDIR", LibDir());
    // Before the user folders are ready their macros stay in the text as written, rather than
    // vanishing into empty strings.
    if (go && ready) {
        go = apply(u"TMPDATDIR", TmpDatDir()) && apply(u"USRDATDIR", UsrDatDir()) &&
             apply(u"INIDATDIR", IniDatDir()) && apply(u"LOCALDATADIR", LocalDataDir()) &&
             apply(u"BAKDATDIR", BakDatDir()) && apply(u"EXPDATDIR", ExpDatDir()) &&
             apply(u"SETDATDIR", SetDatDir()) && apply(u"TEMPLATESDATDIR", TemplatesDatDir()) &&
             apply(u"TRANSFORMDATDIR", TransformDatDir()) && apply(u"LOGDIR", LogDir()) &&
             apply(u"LOGBAKDIR", LogBakDir());
    }
    QString result;
    for (const auto &part : parts)
        result += part.first;
    Path = result;
}

QString ExpandDirMacrosText(QStringView Path)
{
    QString result = Path.toString();
    ExpandDirMacros(result);
    return result;
}

// ---- File names

void NormalizeDirPath(QStringView Dir, bool aEmptyIsCurrent, QStringView BaseDir, QString &Result)
{
    // Works on a copy and writes Result last, so the caller may pass the same string as Dir and
    // Result.
    QString dir = nativePath(Dir);
    if (dir.isEmpty() && aEmptyIsCurrent)
        dir = u"./"_s;
    // A relative Dir is placed below BaseDir before it is expanded: "./Log" with base "/opt/app"
    // becomes "/opt/app/Log", and "../x" becomes "/opt/app/../x" for ExpandFileName to resolve. An
    // empty Dir with aEmptyIsCurrent was turned into "./" above, so it means BaseDir when one is
    // given.
    if (!BaseDir.isEmpty()) {
        const QString base = IncludeTrailingPathDelimiter(nativePath(BaseDir));
        if (dir.startsWith(u"../"_s))
            dir = base + dir;
        else if (dir.startsWith(u"./"_s))
            dir = base + dir.mid(2);
        else if (!isAbsolutePath(dir))
            dir = base + u'/' + dir;
    }
    Result = dir.isEmpty() ? QString() : IncludeTrailingPathDelimiter(ExpandFileName(dir));
}

QString NormalizeDirPath(QStringView Dir, bool aEmptyIsCurrent, QStringView BaseDir)
{
    QString result;
    NormalizeDirPath(Dir, aEmptyIsCurrent, BaseDir, result);
    return result;
}

void NormalizeFilePath(QStringView FileName, bool aEmptyIsCurrent, QStringView BaseDir,
                       QString &Result)
{
    // Only the folder part is normalised. A bare "a.txt" without aEmptyIsCurrent and BaseDir
    // therefore stays "a.txt".
    Result = NormalizeDirPath(ExtractFilePath(FileName), aEmptyIsCurrent, BaseDir) +
             ExtractFileName(FileName);
}

QString NormalizeFilePath(QStringView FileName, bool aEmptyIsCurrent, QStringView BaseDir)
{
    QString result;
    NormalizeFilePath(FileName, aEmptyIsCurrent, BaseDir, result);
    return result;
}

void ExtractFileNameNoExt(QStringView FileName, QString &Name)
{
    Name = ChangeFileExt(ExtractFileName(FileName), {});
}

QString ExtractFileNameNoExt(QStringView FileName)
{
    return ChangeFileExt(ExtractFileName(FileName), {});
}

void ExtractFileExtNoDot(QStringView FileName, QString &Ext)
{
    Ext = ExtractFileExtNoDot(FileName);
}

QString ExtractFileExtNoDot(QStringView FileName)
{
    // Drops the dot; a name without an extension gives an empty string, as mid(1) of an empty
    // string is empty.
    return ExtractFileExt(FileName).mid(1);
}

void RemoveFileExt(QStringView FileName, QString &Result)
{
    Result = ChangeFileExt(FileName, {});
}

QString RemoveFileExt(QStringView FileName)
{
    return ChangeFileExt(FileName, {});
}

void ApplyFileExtTemplate(QStringView FileName, QStringView Template, bool aAddDot, QString &Result)
{
    const QString ext = ExtractFileExt(FileName);
    QString tail = Template.toString();
    // The dot is decided on the raw template, before any macro is filled in. For "a/r.txt", the
    // template "%EXTNODOT%.bak" with aAddDot becomes ".txt.bak" and the result is "a/r.txt.bak".
    if (aAddDot && !tail.isEmpty() && !tail.startsWith(u'.'))
        tail.prepend(u'.');
    // The closing "%" keeps this from matching inside %EXTNODOT%, so the order of the two
    // replacements does no harm there.
    tail.replace(u"%EXT%"_s, ext, Qt::CaseInsensitive);
    tail.replace(u"%EXTNODOT%"_s, ext.mid(1), Qt::CaseInsensitive);
    Result = RemoveFileExt(FileName) + tail;
}

QString ApplyFileExtTemplate(QStringView FileName, QStringView Template, bool aAddDot)
{
    QString result;
    ApplyFileExtTemplate(FileName, Template, aAddDot, result);
    return result;
}

void AddFileNameSuffix(QStringView FileName, QStringView Suffix, QStringView NewDir, bool aWithDot,
                       QString &Result)
{
    if (Suffix.isEmpty()) {
        Result = FileName.toString();
    } else {
        // A leading dot in Suffix is dropped so that aWithDot alone decides: "conf/set.ini" with
        // "PC1" or ".PC1" gives "conf/set.PC1.ini", or "conf/setPC1.ini" without aWithDot.
        const QStringView suffix = Suffix.startsWith(u'.') ? Suffix.mid(1) : Suffix;
        Result = RemoveFileExt(FileName) + (aWithDot ? u"."_s : QString()) + suffix.toString() +
                 ExtractFileExt(FileName);
    }
    // NewDir replaces the folder of FileName, even when Suffix is empty and the name itself is
    // unchanged.
    if (!NewDir.isEmpty())
        Result = NormalizeDirPath(NewDir) + ExtractFileName(Result);
}

QString AddFileNameSuffix(QStringView FileName, QStringView Suffix, QStringView NewDir,
                          bool aWithDot)
{
    QString result;
    AddFileNameSuffix(FileName, Suffix, NewDir, aWithDot, result);
    return result;
}

void PerComputerFileName(QStringView FileName, bool fPreferComputer, QString &Result)
{
    QString computer;
    // With no computer name, perComputer equals FileName and every branch below gives FileName.
    // Nothing is created here; the result may name a file that does not exist yet.
    GetComputerNameCached(false, computer);
    const QString perComputer =
        computer.isEmpty() ? FileName.toString() : AddFileNameSuffix(FileName, computer, {}, true);
    if (FileExists(perComputer))
        Result = perComputer;
    else if (FileExists(FileName))
        Result = FileName.toString();
    else
        Result = fPreferComputer ? perComputer : FileName.toString();
}

void AddDefaultDir(QStringView FileName, QStringView Dir, QString &Result)
{
    // Dir is added only to a bare name. A name with any folder part, even a relative one, stays as
    // given.
    if (!ExtractFilePath(FileName).isEmpty() || Dir.isEmpty())
        Result = FileName.toString();
    else
        Result = IncludeTrailingPathDelimiter(Dir) + FileName.toString();
}

QString AddDefaultDir(QStringView FileName, QStringView Dir)
{
    QString result;
    AddDefaultDir(FileName, Dir, result);
    return result;
}

void AppFileNameWithExt(QStringView Ext, bool aUseDir, QStringView Dir, bool aWithPath,
                        QString &Result)
{
    // "log" and ".log" mean the same, and an empty Ext removes the extension.
    const QStringView ext = Ext.startsWith(u'.') ? Ext.mid(1) : Ext;
    Result = ChangeFileExt(AppFileName(), ext.isEmpty() ? QString() : u'.' + ext.toString());
    if (!aWithPath)
        return;
    // With aUseDir and an empty Dir the name stays without a folder; the program folder is not
    // used instead.
    if (!aUseDir)
        Result.prepend(AppDir());
    else if (!Dir.isEmpty())
        Result.prepend(IncludeTrailingPathDelimiter(Dir));
}

QString AppFileNameWithExt(QStringView Ext, bool aUseDir, QStringView Dir, bool aWithPath)
{
    QString result;
    AppFileNameWithExt(Ext, aUseDir, Dir, aWithPath, result);
    return result;
}

void ShortenFilePath(QStringView FileName, QStringView BaseDir, int MaxLen, QString &Result)
{
    QString folder = ExtractFilePath(FileName);
    const QString base = BaseDir.isEmpty() ? AppDir() : nativePath(BaseDir);
    if (!base.isEmpty() && nativePath(folder).startsWith(base))
        folder.remove(0, base.size());
    // MaxLen measures the folder alone, and the file name is added whole. With MaxLen 20, a folder
    // of 30 characters keeps its last 18 after the dots. qMax keeps a MaxLen below 2 from giving
    // right() a negative count.
    if (folder.size() > MaxLen)
        folder = u"..."_s + folder.right(qMax(0, MaxLen - 2));
    Result = folder + ExtractFileName(FileName);
}

QString ShortenFilePath(QStringView FileName, QStringView BaseDir, int MaxLen)
{
    QString result;
    ShortenFilePath(FileName, BaseDir, MaxLen, result);
    return result;
}

void RemoveDoubleBackslashes(QString &Path)
{
    Path.replace(u'\\', u'/');
    // One pass can leave pairs behind: "a////b" becomes "a//b" and only then "a/b". A leading "//"
    // is collapsed too.
    while (Path.contains(u"//"_s))
        Path.replace(u"//"_s, u"/"_s);
}

// ---- Folders and files on disk

bool ForceDirPath(QStringView Dir, bool aRaise, MovedRunFolder Moved)
{
    QString dir = Dir.toString();
    // Macros come before the tests below, because a path such as "%APPDIR%x" is absolute only once
    // it is expanded.
    ExpandDirMacros(dir);
    if (dir.isEmpty())
        return true;
    dir = nativePath(dir);
    if (!isAbsolutePath(dir))
        dir = NormalizeDirPath(dir);
    // Cleared so that the tests below see only what createFolderPath left, not an older error.
    errno = 0;
    if (createFolderPath(dir, Moved)) {
        // Folders that existed already are no failure to report later.
        if (errno == EEXIST)
            setLastSystemError(0);
        return true;
    }
    // EACCES stands in when errno is 0, as an exception with code 0 would read as success.
    if (aRaise)
        throw std::system_error(errno ? errno : EACCES, std::generic_category(),
                                QFile::encodeName(dir).toStdString());
    return false;
}

bool CanOpenFile(QStringView FileName, int Mode)
{
    // The answer holds only for this moment: the handle is closed again, so a later open can still
    // fail and its result must be checked.
    int fd = openFile(FileName, Mode);
    if (fd < 0)
        return false;
    closeFile(fd);
    return true;
}

bool CanOpenFileShared(QStringView FileName)
{
    return CanOpenFile(FileName, fmOpenRead | fmShareDenyNone);
}

bool CanOpenFileExclusive(QStringView FileName)
{
    return CanOpenFile(FileName, fmOpenRead | fmShareExclusive);
}

bool CanOverwriteFile(QStringView FileName)
{
    // A missing file counts as writable without a look at its folder, so creating it may still
    // fail.
    return !FileExists(FileName) || CanOpenFile(FileName, fmOpenReadWrite | fmShareExclusive);
}

bool CopyOrAppendFile(QStringView Source, QStringView Dest, int Flags)
{
    // The one way out for failures: false with coafNoExceptions, otherwise an exception built from
    // errno, or EIO when errno is 0.
    const auto fail = [Flags](const QString &what) {
        if (Flags & coafNoExceptions)
            return false;
        throw std::system_error(errno ? errno : EIO, std::generic_category(),
                                QFile::encodeName(what).toStdString());
    };
    // Stays -1 for a missing source that counts as empty; the copy loop is then skipped. Dest is
    // still opened, so it ends up empty, or unchanged when appending. The source is opened before
    // Dest so that a failure here cannot empty Dest.
    int in = -1;
    if (!((Flags & coafMissingAsEmpty) && !FileExists(Source))) {
        in = openFile(Source, fmOpenRead | fmShareDenyNone);
        if (in < 0)
            return fail(Source.toString());
    }
    const bool append = (Flags & coafAppend) && FileExists(Dest);
    int out = openNamedForWriting(Dest, append ? WriteOpen::Append : WriteOpen::Truncate);
    if (out < 0) {
        closeFile(in);
        return fail(Dest.toString());
    }
    // The length before the copy is the point an unsuccessful append is cut back to; a negative
    // value means it could not be read, and the call fails.
    const int64_t start = append ? fileSizeOfHandle(out) : 0;
    bool ok = start >= 0;
    if (in >= 0) {
        char buffer[65536];
        for (;;) {
            // The application's ending stops it between two blocks, as a failure.
            if (IsAppTerminating()) {
                errno = EINTR;
                ok = false;
                break;
            }
            const int64_t n = readUpTo(in, buffer, sizeof buffer);
            if (n < 0 || (n > 0 && !writeAll(out, buffer, n))) {
                ok = false;
                break;
            }
            // A block that is not full ends the copy. 70000 bytes arrive as 65536 and 4464;
            // exactly 65536 bytes need a second read, which returns 0 and writes nothing.
            if (n < int64_t(sizeof buffer))
                break;
        }
    }
    // An append that fails leaves no piece of the source behind.
    if (!ok && append && start >= 0) {
        // Cutting the file back may change errno, and the error to report is the one that stopped
        // the copy.
        const int saved = errno;
        (void)setFileSize(out, start);
        errno = saved;
    }
    closeFile(in);
    closeFile(out);
    // The fail call runs only when ok is false. A failed copy that was not an append leaves in
    // Dest what had been written so far.
    return ok || fail(Dest.toString());
}

void NewTempFileName(QString &FileName)
{
    FileName = createTempFile(tempFolder(), u"tmp");
    if (FileName.isEmpty()) {
        // Kept in a variable before the message is built, since that call may change errno and the
        // code and text have to match.
        const int code = errno ? errno : EIO;
        throw std::system_error(code, std::generic_category(),
                                systemErrorMessage(code).toStdString());
    }
}

QString NewTempFileName()
{
    QString name;
    NewTempFileName(name);
    return name;
}
