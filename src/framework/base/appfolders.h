// Application defaults, the framework's folders, path macros between "%" signs and the
// file-name routines. Folders are held and given with a trailing "/"; "\" in names coming from
// command files, ini files and macros counts as "/".
#pragma once

#include "framework/base/appobjects.h"
#include "framework/base/logoptions.h"
#include "platform/fileops.h"

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QStringView>

#include <cstdint>

// ---- Application defaults

enum TApplicationQZOption {
    axoSaveRuntimeAppStateToReg = 0x01,
    axoSaveRuntimeLogToReg = 0x02,
    axoIgnoreLogToFileLevelInStdIni = 0x04,
    axoDefaultDecimalSeparatorChange = 0x08,
    axoDefIniDirUseDefIniLocation = 0x10,
    axoUseQZWindowsMsgFrmMessages = 0x20,
};
Q_DECLARE_FLAGS(TApplicationQZOptions, TApplicationQZOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TApplicationQZOptions)

enum TCustomDirPlace {
    cdpDefault,
    cdpAppDir,
    cdpUsrDatDir,
    cdpDataDirInAppDir,
    cdpSetDatDir,
    cdpLogDirInAppDir,
    cdpLogDirInUsrDatDir,
};

enum TLCIDInitType {
    lcidCzech,
    lcidDontTouch,
    lcidUserDefault,
    lcidSystemDefault,
    lcidFileLocaleInfo,
};

enum TResultProcType {
    rptNone,
    rptLog,
    rptAddError,
    rptAddErrorAndHandle,
    rptMsgError,
    rptFatalExit,
    rptMsgErrorAndFatalExit,
};

enum TSaveFormsDestination {
    sfdDefault,
    sfdFormsIni,
    sfdRegIniData,
    sfdNone,
};

// The one process-wide record of defaults that the program fills before the framework starts.
struct TApplicationQZDefaults
{
    TApplicationQZOptions ApplicationQZOptions;
    int64_t MinimumDiskSpaceForStart = 0;
    TResultProcType MinDiskSpaceResultType = rptFatalExit;
    TLogOptions DefaultLogToFileOptions;
    uint8_t DefaultLogToFileLevel = 0;
    int32_t DefaultLogCacheSize = 0;
    int32_t DefaultLogWriteTimeInterval = 1000;
    TDisplayLogLines DefaultDisplayLogLines = dllAlways;
    int32_t DefaultLastLogLinesCount = 50;
    TGetObjectNameOpts DefLogPrefixNameOptions;
    QString DefBaseIniUsrDatDirOverride;
    TLCIDInitType DefaultLCIDInitType = lcidCzech;
    QString DefLogFileNameSuffix;
    TCustomDirPlace UsrDatDirDefaultLocation = cdpDefault;
    QString UsrDatDirDefaultOverride;
    TCustomDirPlace IniFileDefaultLocation = cdpDefault;
    QString IniFileDefaultOverride;
    TCustomDirPlace LogFileDefaultLocation = cdpDefault;
    QString LogFileDefaultOverride;
    QString DefaultLogDateTimeFormatFile;
    QString DefaultLogDeltaTimeFormatFile;
    QString DefaultLogDateTimeSeparFile;
    QString DefaultLogDeltaSeparFile;
    QString DefaultLogDateTimeFormatDisplay;
    QString DefaultLogDeltaTimeFormatDisplay;
    QString DefaultLogDateTimeSeparDisplay;
    QString DefaultLogDeltaSeparDisplay;
    TSaveFormsDestination SaveFormsDestination = sfdDefault;
    bool Cleared = false;

    // Every field but DefBaseIniUsrDatDirOverride to its default; Cleared := True.
    void Clear();
    void TestClearedAndIfNotClear();
};

// The process-wide instance (not cleared until someone calls Clear or TestClearedAndIfNotClear).
TApplicationQZDefaults &ApplicationQZDefaults();

// ---- Folders

void GetCallDir(QString &Dir);
void GetTmpDir(QString &Dir);
void GetLibDir(QString &Dir);
void GetUsrDatDir(QString &Dir);
void GetLocalDataDir(QString &Dir);
QString CallDir();
QString TmpDir();
QString LibDir();
QString UsrDatDir();
QString LocalDataDir();

// Sets the user-data folder and, from it, the settings, local data, templates, transform,
// backup, export, log and log backup folders and the ini folder; the temporary data folder
// becomes the user's private temporary folder. Then TBaseHooks::UsrDirsReady runs and the user
// folders count as ready.
void SetUsrDatDir(QStringView Dir);
void SetLocalDataDir(QStringView Dir);
bool UsrDirsReady();

// The folders derived from the user-data folder (empty until it is set) and their later owners:
// the ini folder (application ini), the log folders (log), the temporary data folder (the
// program's work folder chosen at start).
QString TmpDatDir();
QString SetDatDir();
QString IniDatDir();
QString TemplatesDatDir();
QString TransformDatDir();
QString BakDatDir();
QString ExpDatDir();
QString LogDir();
QString LogBakDir();
void SetTmpDatDir(QStringView Dir);
void SetIniDatDir(QStringView Dir);
void SetLogDir(QStringView Dir);
void SetLogBakDir(QStringView Dir);

// The data sub-folder that cdpDataDirInAppDir puts below the program folder ("Data/").
void SetDataSubDirName(QStringView Name);
QString DataSubDirName();
void ResolveCustomDirPlace(TCustomDirPlace Place, QStringView CustomDir, QString &Dir);
QString ResolveCustomDirPlace(TCustomDirPlace Place, QStringView CustomDir);

// ---- Path macros

// %APPDIR%, %CALLDIR%, %TMPDIR%, %LIBDIR% always; %TMPDATDIR%, %USRDATDIR%, %INIDATDIR%,
// %LOCALDATADIR%, %BAKDATDIR%, %EXPDATDIR%, %SETDATDIR%, %TEMPLATESDATDIR%,
// %TRANSFORMDATDIR%, %LOGDIR%, %LOGBAKDIR% once the user folders are ready. Names ignore case;
// unknown macros stay. One pass: an inserted folder is not scanned again.
void ExpandDirMacros(QString &Path);
QString ExpandDirMacrosText(QStringView Path);

// ---- File names

void NormalizeDirPath(QStringView Dir, bool aEmptyIsCurrent, QStringView BaseDir, QString &Result);
QString NormalizeDirPath(QStringView Dir, bool aEmptyIsCurrent = false, QStringView BaseDir = {});
void NormalizeFilePath(QStringView FileName, bool aEmptyIsCurrent, QStringView BaseDir,
                       QString &Result);
QString NormalizeFilePath(QStringView FileName, bool aEmptyIsCurrent = false,
                          QStringView BaseDir = {});
void ExtractFileNameNoExt(QStringView FileName, QString &Name);
QString ExtractFileNameNoExt(QStringView FileName);
void ExtractFileExtNoDot(QStringView FileName, QString &Ext);
QString ExtractFileExtNoDot(QStringView FileName);
// Cuts from the last "." of the file name (the folder part is left alone).
void RemoveFileExt(QStringView FileName, QString &Result);
QString RemoveFileExt(QStringView FileName);
void ApplyFileExtTemplate(QStringView FileName, QStringView Template, bool aAddDot,
                          QString &Result);
QString ApplyFileExtTemplate(QStringView FileName, QStringView Template, bool aAddDot);
void AddFileNameSuffix(QStringView FileName, QStringView Suffix, QStringView NewDir, bool aWithDot,
                       QString &Result);
QString AddFileNameSuffix(QStringView FileName, QStringView Suffix, QStringView NewDir = {},
                          bool aWithDot = true);
// FileName with the computer name inserted before its extension when that file exists; else
// FileName when it exists; else the per-computer name with fPreferComputer, else FileName.
void PerComputerFileName(QStringView FileName, bool fPreferComputer, QString &Result);
void AddDefaultDir(QStringView FileName, QStringView Dir, QString &Result);
QString AddDefaultDir(QStringView FileName, QStringView Dir);
// The program file's name with its extension replaced by Ext ("set.ini" gives
// Tessmar.set.ini); with aWithPath, Dir (aUseDir) or the program folder in front.
void AppFileNameWithExt(QStringView Ext, bool aUseDir, QStringView Dir, bool aWithPath,
                        QString &Result);
QString AppFileNameWithExt(QStringView Ext, bool aUseDir = false, QStringView Dir = {},
                           bool aWithPath = true);
// For display: the folder without BaseDir (default the program folder), "..." and its last
// MaxLen - 2 characters when longer than MaxLen, then the file name.
void ShortenFilePath(QStringView FileName, QStringView BaseDir, int MaxLen, QString &Result);
QString ShortenFilePath(QStringView FileName, QStringView BaseDir = {}, int MaxLen = 20);
// Repeated separators collapsed to one "/" (a "\" counts as "/").
void RemoveDoubleBackslashes(QString &Path);

// ---- Folders and files on disk

// Path macros expanded; empty is True; a relative path is normalised; missing folders are
// created with their parents. With aRaise a failure throws std::system_error.
bool ForceDirPath(QStringView Dir, bool aRaise = false,
                  MovedRunFolder Moved = MovedRunFolder::LeadsNowhere);
// Mode: fmOpen* | fmShare* (platform/fileops.h). The handle is closed again.
[[nodiscard]] bool CanOpenFile(QStringView FileName, int Mode);
[[nodiscard]] bool CanOpenFileShared(QStringView FileName);
[[nodiscard]] bool CanOpenFileExclusive(QStringView FileName);
[[nodiscard]] bool CanOverwriteFile(QStringView FileName);

enum TCopyOrAppendFlag {
    coafAppend = 1,        // append to an existing Dest
    coafNoExceptions = 2,  // failures give False instead of an exception
    coafMissingAsEmpty = 4 // a missing Source counts as empty
};
// True when all bytes were copied; an append that fails is cut back to where it began. The
// application's ending (IsAppTerminating) fails it between two blocks (EINTR). Without flag 2
// a failure throws std::system_error.
[[nodiscard]] bool CopyOrAppendFile(QStringView Source, QStringView Dest, int Flags);
// A new empty file "tmp....tmp" in the temporary folder; a failure throws std::system_error
// with the system's message.
void NewTempFileName(QString &FileName);
QString NewTempFileName();
