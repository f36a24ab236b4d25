// File and folder routines beyond single reads and writes: the user-data and temporary work
// folders chosen at start, free file names, deletion by mask and age, checks with numbered
// errors, free disk space.
#pragma once

#include "platform/datetime.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>

class TErr;

// Receives the progress texts of the file operations (a command shows them in its log).
using TFileDisplayEvent = std::function<void(const QString &Text)>;

// ---- Folders at start

// The user-data folder: [Program] UserDataDirectory of the program's set.ini (kept as the
// override), else the default place of the application defaults; normalised relative to the
// program folder. Then the temporary work folder is chosen (InitTmpDatDir).
void InitUsrDatDir();
// Chooses the temporary work folder (below the temporary folder, else below the user-data
// folder) and empties the program's own one once per run; True when one is set.
bool InitTmpDatDir();
// The temporary data folder is "Temp_QZ/<program>/" or "Temp_QZ/<program>.dir/".
bool TmpDatDirIsOwnWorkDir();
// The family's sub-location below "Temp_QZ/" (empty, or a name without separators).
void SetTmpDatSubLocation(QStringView SubLocation);
// The user-data folder plus the framework's data sub-folder (none in this program), created.
void ForceUsrDatSubDir(QString &Dir);

// ---- Names

// The first of aDir + aName [+ counter] + "." + aExt that does not exist; the counter is empty
// first, then aCounterFormat (".%.3d") of 1 .. 65535.
QString getFreeFileName(QStringView aDir, QStringView aName, QStringView aExt,
                        QStringView aCounterFormat = u".%.3d");
// A name that does not exist and holds no "%CNT%" is returned as it is; otherwise "%CNT%" (put
// before the extension when missing) becomes the counter; "%CNTX%" counts from 1 at once.
QString getFreeFileNameEx(QStringView FileName, QStringView CounterFormat = u".%.3d");

// ---- Checks

// Error 103 with the shortened name when the file is missing (with an error object).
bool FileExistsErr(QStringView aFileName, bool aFollowLink, TErr *aErr, bool aHandleError);
// True when the file is absent or opens for reading and writing exclusively; otherwise error
// 114 with " (zápis) " and the shortened name.
bool CheckFileWritable(QStringView aFileName, TErr *aErr, bool aHandleError);
// Creates the folder and writes, appends and reads back a test file, which is always deleted.
[[nodiscard]] bool TestFolderWritable(QStringView Folder, bool aLog);
// Free bytes of the file system holding Path: those available to the caller, or all.
[[nodiscard]] bool GetDiskFree(QStringView Path, int64_t &Bytes, bool aForCaller = true);
// False only when the free space is known and below Minimum (logged with code 145 when aLog).
[[nodiscard]] bool CheckDiskFreeSpace(QStringView Path, int64_t &Free, bool aLog, int64_t Minimum);
// Template with %DISK% and %FREE% ("%.2f %s (%d B)"); empty without a template or a size.
QString DiskFreeText(QStringView Path, QStringView Template);

// ---- Deleting

// Deletes Folder + Mask (and in sub-folders), files last written strictly before OlderThan
// only when OlderThan >= 0, skipping full paths that hold an item of the ";" list Exclusions.
void DeleteFilesEx(QStringView Folder, QStringView Mask, bool aSubFolders, bool aRemoveEmptyDirs,
                   int &Count, TDateTime OlderThan = -1, QStringView Exclusions = {},
                   const TFileDisplayEvent &DisplayEvent = {}, bool aReportEmpty = false,
                   QStringView LogPrefix = {});
// The same with the age limit as a date expression (default kind 2); empty: no limit.
void DeleteFilesByDateExpr(QStringView Folder, QStringView Mask, bool aSubFolders,
                           bool aRemoveEmptyDirs, int &Count, QStringView DateExpr,
                           QStringView Exclusions = {}, const TFileDisplayEvent &DisplayEvent = {},
                           bool aReportEmpty = false, QStringView LogPrefix = {});
// Every file of the folder and its sub-folders; emptied sub-folders removed. With aRemoveFolder
// the answer is whether the folder itself was removed, else False.
bool DeleteFolderFiles(QStringView Folder, bool aRemoveFolder);
void RemoveEmptyDir(QStringView Folder);
bool DeleteFileIfAllowed(QStringView FileName);
// Deletes the file when its folder exists; True when the file is gone (or the folder missing).
bool DeleteFileIfFolderExists(QStringView FileName);

// ---- Saving with a numbered error

// The text's ANSI bytes written (or appended); a failure adds error 114 with the system's
// message and the file name.
bool SaveTextToFileErr(TErr *aErr, QStringView aText, QStringView aFileName, bool aAppend);
bool SaveAnsiToFileErr(TErr *aErr, const QByteArray &aData, QStringView aFileName, bool aAppend);
