// Single files: copy, move, delete, times, sizes and the kind of drive. Times are local
// TDateTime values. Failures are reported by the result only.
#pragma once

#include "platform/datetime.h"

#include <QString>
#include <QStringView>

#include <cstdint>

// A Dest ending in a separator receives Source's file name; aForceDir creates Dest's folder.
// An existing Dest is replaced in one step (CopyFileReplacing, Refused as there).
bool CopyFileToPath(QStringView Source, QStringView Dest, bool aFailIfExists = false,
                    bool aForceDir = false, QString *Refused = nullptr);
// True when the file does not exist afterwards (a missing file is True). A read-only file is
// deleted only with aClearReadOnly.
bool DeleteFileChecked(QStringView FileName, bool aClearReadOnly = false);
bool MoveFileToPath(QStringView Source, QStringView Dest, bool aFailIfExists = false,
                    bool aForceDir = false);
// Renames Source to Dest, replacing it in one step unless aFailIfExists (a read-only Dest is
// never replaced); aForceDir creates Dest's folder.
bool MoveFileOver(QStringView Source, QStringView Dest, bool aFailIfExists = false,
                  bool aForceDir = false);

bool IsFixedDrive(QStringView Path);
bool IsRemovableDrive(QStringView Path);
// Dir + "/" + the first entry matching Mask with the attributes Attr (fa*, platform/fileops.h);
// empty when none.
void FindFirstMatch(QStringView Dir, QStringView Mask, int Attr, QString &FileName);
QString FindFirstMatch(QStringView Dir, QStringView Mask, int Attr);

enum TGetFileTimeType {
    gfttCreated,
    gfttLastAccess,
    gfttLastWrite,
    gfttWriteCreateOldest,
    gfttWriteCreateNewest,
};

// The outputs start as Default; True when the last-write time was read. The creation time is
// the birth time where the file system records one (else it stays Default).
[[nodiscard]] bool GetFileTimes(QStringView FileName, TDateTime &Created, TDateTime &LastAccess,
                                TDateTime &LastWrite, TDateTime Default = 0);
// False with DateTime 0 when the file cannot be read.
[[nodiscard]] bool GetFileTimeOfType(QStringView FileName, TDateTime &DateTime,
                                     TGetFileTimeType TimeType);
TDateTime FileTimeOfTypeDef(QStringView FileName, TGetFileTimeType TimeType, TDateTime Default);
// A value of -1 or less leaves that time unchanged; the creation time cannot be set here and
// is ignored. True when the times were set.
[[nodiscard]] bool SetFileTimes(QStringView FileName, TDateTime Created, TDateTime LastAccess,
                                TDateTime LastWrite);
// Flags: 1 creation, 2 last access, 4 last write.
[[nodiscard]] bool SetFileTimesByFlags(QStringView FileName, int Flags, TDateTime DateTime);
// Only when the file exists and DateTime is not 0.
[[nodiscard]] bool SetFileWriteTime(QStringView FileName, TDateTime DateTime);

// The size of an open file descriptor; Default when it fails or Handle is -1.
int64_t GetHandleFileSize(int Handle, int64_t Default);
int64_t FileSizeDef(QStringView FileName, int64_t Default);
