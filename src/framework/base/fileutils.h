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
// Chooses the temporary work folder (below the user's private temporary folder, see
// privateTempFolder, else below the user-data folder) and empties the program's own one once per
// run; True when one is set.
bool InitTmpDatDir();
// At the run's end: the shared work folder ("Temp_QZ/<program>/") is emptied and removed by the
// last copy of the program, a new folder of the run's always; the folders the run made above it
// go where nothing is left in them. Only the folders the run holds are removed.
void CloseTmpDatDir();
// The temporary data folder is "Temp_QZ/<program>/" or "Temp_QZ/<program>.dir/".
bool TmpDatDirIsOwnWorkDir();
// The family's sub-location below "Temp_QZ/" (empty, or a name without separators).
void SetTmpDatSubLocation(QStringView SubLocation);
// The user-data folder plus the framework's data sub-folder (none in this program), created.
void ForceUsrDatSubDir(QString &Dir);

// ---- Logical folders (remembered by the file dialogs for this run)

// The folder remembered for the name (not while Shift is held down), else the default with
// all macros expanded relative to the program folder, else ForceUsrDatSubDir; aCreate makes it.
QString GetLogicalPath(QStringView Name, QStringView Default, bool aCreate);
// Remembers the normalised folder for the name (nothing while Shift is held down).
void SetLogicalPath(QStringView Name, QStringView Folder);

// ---- Names

// The first of aDir + aName [+ counter] + "." + aExt that does not exist; the counter is empty
// first, then aCounterFormat (".%.3d") of 1 .. 65535.
// With aCreate the name is claimed by creating the empty file exclusively, so that two
// processes never get the same name.
QString getFreeFileName(QStringView aDir, QStringView aName, QStringView aExt,
                        QStringView aCounterFormat = u".%.3d", bool aCreate = false);
// A name that does not exist and holds no "%CNT%" is returned as it is; otherwise "%CNT%" (put
// before the extension when missing) becomes the counter; "%CNTX%" counts from 1 at once.
QString getFreeFileNameEx(QStringView FileName, QStringView CounterFormat = u".%.3d");
// A new empty file in Folder (the temporary data folder when empty) named after the first
// three characters of Prefix; empty when none can be made.
QString NewTempFileIn(QStringView Prefix, QStringView Folder = {});
// Splits a text into its folder (normalised, "/" at the end, "./" when none) and its mask; an
// existing folder is taken whole with DefaultMask. False for an empty text unless aAllowEmpty.
bool SplitPathAndMask(QStringView Text, QString &Folder, QString &Mask,
                      QStringView DefaultMask = u"*.*", bool aAllowEmpty = false);
// The program part of a command line: the first quoted piece, else the text up to the first
// Ext followed by a blank (case ignored), else the whole trimmed text.
QString ExeFromCommandLine(QStringView CommandLine, QStringView Ext = u".exe");
// The trimmed text begins with "\\".
bool IsUNCPath(QStringView Text);
// Mode 0 same name without folder, 1 same full path, 2 mask match, 3 the pattern occurs in the
// name, 4 mask match for a pattern with mask characters, else occurrence; case ignored.
bool FileNameMatches(QStringView FileName, QStringView Pattern, int Mode);
// Any non-empty item of the ";" list (double-quote qualifier) matches.
bool FileNameMatchesList(QStringView FileName, QStringView Patterns, int Mode);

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
// only when OlderThan >= 0, skipping what an item of the ";" list Exclusions covers: an item
// with "*" or "?" is a mask for the name, any other a part of the full path (case ignored).
// False when a selected file stays: one that could not be deleted, or any in a folder to be
// searched that cannot be read; each is logged with "CannotDelete ". A name that cannot be
// carried as a file name (platform LeftOutName) stays too, with a folder of it; it is logged
// with "Název vynechán ".
bool DeleteFilesEx(QStringView Folder, QStringView Mask, bool aSubFolders, bool aRemoveEmptyDirs,
                   int &Count, TDateTime OlderThan = -1, QStringView Exclusions = {},
                   const TFileDisplayEvent &DisplayEvent = {}, bool aReportEmpty = false,
                   QStringView LogPrefix = {});
// The same with the age limit as a date expression (default kind 2); empty: no limit.
bool DeleteFilesByDateExpr(QStringView Folder, QStringView Mask, bool aSubFolders,
                           bool aRemoveEmptyDirs, int &Count, QStringView DateExpr,
                           QStringView Exclusions = {}, const TFileDisplayEvent &DisplayEvent = {},
                           bool aReportEmpty = false, QStringView LogPrefix = {});
// One file by its exact name, when it was last written strictly before OlderThan (any age for
// OlderThan < 0): a link is removed as a link, by its own age; a folder stays. True when it went.
bool DeleteFileOlderThan(QStringView FileName, TDateTime OlderThan);
// Every file of the folder and its sub-folders; emptied sub-folders removed. With aRemoveFolder
// the answer is whether the folder itself was removed, else False.
bool DeleteFolderFiles(QStringView Folder, bool aRemoveFolder);
void RemoveEmptyDir(QStringView Folder);
bool DeleteFileIfAllowed(QStringView FileName);
// Deletes the file when its folder exists; True when the file is gone (or the folder missing).
bool DeleteFileIfFolderExists(QStringView FileName);

// ---- Saving with a numbered error

// The detail of error 114 for a write refused at Refused, another user's entry in a sticky
// folder at the name written or on the way: what it is, then its name.
QString RefusedWriteDetail(QStringView Refused);
// The name of another user's entry in a sticky folder at FileName or on the way to it, which a
// write of FileName (its links followed) refuses; empty when there is none.
QString RefusedWritePlant(QStringView FileName);
// Why a write of FileName failed with Error, in words for a message: the system's text, but
// for a turn on the file that another process held (a lock not had in time, lockwait.h), a new
// file taken at its temporary name before it was put in place (EAGAIN) and a pipe with no
// reader (ENXIO). Empty for Error 0.
QString WriteFailureText(int Error, QStringView FileName);
// The detail of error 114 for a write of FileName that failed with Error: RefusedWriteDetail
// for another user's entry in a sticky folder at the name or on the way (Refused when the
// writer knows it, else the name is walked again), else WriteFailureText and the name (the
// name alone for Error 0, a failure whose cause is not known).
QString WriteFailureDetail(QStringView FileName, int Error, QStringView Refused = {});
// The text's ANSI bytes written (or appended); a failure adds error 114 with
// WriteFailureDetail.
bool SaveTextToFileErr(TErr *aErr, QStringView aText, QStringView aFileName, bool aAppend);
bool SaveAnsiToFileErr(TErr *aErr, const QByteArray &aData, QStringView aFileName, bool aAppend);
// Replaces the file by the bytes through a temporary file beside it, so that a failure leaves
// the old file whole; the folder is created. With aErr a failure adds error 114 as
// SaveTextToFileErr does.
[[nodiscard]] bool SaveBytesReplacing(const QByteArray &Bytes, QStringView FileName,
                                      TErr *aErr = nullptr);

// ---- Other file operations

// Sets byte Position to NewByte (when 0..255), then bit BitIndex to BitValue; the folder is
// created. True when the byte changed; a file that cannot be opened or written gives error 105
// with the file name, another user's entry in a sticky folder on the way 114
// (RefusedWriteDetail).
bool PatchFileByte(QStringView FileName, int64_t Position, int NewByte, int BitIndex, bool BitValue,
                   TErr *aErr = nullptr);
// Converts the file from its encoding (named, else detected from its byte-order mark, else
// ANSI) to the named one (else the source one), written to Dest (else the source) with the
// target's byte-order mark. False when nothing had to be converted or writing failed (with
// aErr: error 114).
bool ConvertFileEncoding(QStringView Source, QStringView DestEncodingName, QStringView Dest = {},
                         QStringView SourceEncodingName = {}, TErr *aErr = nullptr);
