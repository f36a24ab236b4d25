// Copying and moving files by masks with progress, and the daily backup of a file.
#pragma once

#include "framework/base/fileutils.h"

#include <QStringView>

class TErr;

// Copy and move flags: digit "1" .. "7" of a comma list sets bit 0 .. 6.
enum TCopyFilesFlag {
    cffSubFolders = 0x01,
    cffForceDirs = 0x02,
    cffReplace = 0x04,
    cffShowProgress = 0x08,
    cffOnlyNewer = 0x10,
    cffUserStop = 0x20,
    cffStopOnFailure = 0x40,
};
int OptionDigitsToSet(QStringView Text);

// Copies the files of the source folder and mask into the destination folder, keeping the
// sub-folder layout. 1 success, 0 some file failed, -1 stopped: by the user (with cffUserStop)
// or by the application ending (error 104), before the next file. An existing
// destination is replaced only with cffReplace or cffOnlyNewer, and then in one step.
int CopyFilesWithProgress(TErr *aErr, QStringView SourcePathAndMask, QStringView DestFolder,
                          int Flags, const TFileDisplayEvent &DisplayEvent = {});
int MoveFilesWithProgress(TErr *aErr, QStringView SourcePathAndMask, QStringView DestFolder,
                          int Flags, const TFileDisplayEvent &DisplayEvent = {});

// Copies (or moves) the file to its name with "." + Suffix before the extension in
// BackupFolder (the file's folder when empty), unless that backup was written today; an
// older backup is first moved to the name with PrevSuffix. True when a backup was made.
bool DailyBackupFile(QStringView FileName, QStringView Suffix, QStringView BackupFolder = {},
                     QStringView PrevSuffix = {}, bool aMove = false);
