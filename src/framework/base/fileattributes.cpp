/*
 * Wraps the platform layer's file calls in functions that answer with a bool or a caller's
 * default. Copy and move first complete a destination that names only a folder, then pass the work
 * on. The time readers all go through GetFileTimes, which turns milliseconds since the epoch into
 * local TDateTime values; the setters all go through SetFileTimes, which turns them back, with -1
 * for a time to leave alone. No state is kept between calls, and a descriptor opened here is
 * closed before the function returns.
 */
#include "fileattributes.h"

#include "framework/base/appfolders.h"
#include "framework/base/filecopyreplace.h"
#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/paths.h"

#include <QDateTime>

namespace {

TDateTime msToLocal(int64_t Ms)
{
    return qDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(Ms, Qt::LocalTime));
}

// -1 for "leave unchanged".
int64_t localToMs(TDateTime Value)
{
    if (Value <= -1)
        return -1;
    const QDateTime local = dateTimeToQDateTime(Value);
    // A value that makes no valid date also becomes -1, so the file keeps its time.
    return local.isValid() ? local.toMSecsSinceEpoch() : -1;
}

// Source "/a/x.txt" with Dest "/b/" gives "/b/x.txt"; Dest "/b" has a file name, "b", and stays as
// it is.
QString withSourceName(QStringView Source, QStringView Dest)
{
    if (!ExtractFileName(Dest).isEmpty())
        return Dest.toString();
    return IncludeTrailingPathDelimiter(Dest) + ExtractFileName(Source);
}

// Climbs to the first folder that exists, so a file not made yet gets the drive it would land on:
// for "/mnt/u/new/a.txt" with only "/mnt/u" there, the third look ends the climb.
DriveKind kindOfNearestExisting(QStringView Path)
{
    QString path = ExpandFileName(Path);
    while (!path.isEmpty() && fileAttributes(path) < 0) {
        const QString parent = ExtractFileDir(ExcludeTrailingPathDelimiter(path));
        // A path that is its own parent would keep the loop running forever.
        if (parent == path)
            break;
        path = parent;
    }
    return path.isEmpty() ? DriveKind::Unknown : driveKindOfPath(path);
}

} // namespace

bool CopyFileToPath(QStringView Source, QStringView Dest, bool aFailIfExists, bool aForceDir,
                    QString *Refused)
{
    return CopyFileReplacing(Source, withSourceName(Source, Dest), aFailIfExists, aForceDir,
                             Refused);
}

bool DeleteFileChecked(QStringView FileName, bool aClearReadOnly)
{
    if (aClearReadOnly && isReadOnlyFile(FileName))
        (void)setReadOnlyFile(FileName, false);
    if (FileExists(FileName, false))
        (void)deleteFile(FileName);
    // The file's absence is the answer, whatever each step reported.
    return !FileExists(FileName, false);
}

bool MoveFileToPath(QStringView Source, QStringView Dest, bool aFailIfExists, bool aForceDir)
{
    return MoveFileOver(Source, withSourceName(Source, Dest), aFailIfExists, aForceDir);
}

bool MoveFileOver(QStringView Source, QStringView Dest, bool aFailIfExists, bool aForceDir)
{
    // A folder that could not be made needs no check here: the move into it then fails and gives
    // the answer.
    if (aForceDir)
        ForceDirPath(ExtractFilePath(nativePath(Dest)));
    return moveFile(Source, Dest, aFailIfExists);
}

// An Unknown kind makes this and IsRemovableDrive both false, so one being false does not prove
// the other.
bool IsFixedDrive(QStringView Path)
{
    return kindOfNearestExisting(Path) == DriveKind::Fixed;
}

bool IsRemovableDrive(QStringView Path)
{
    const DriveKind kind = kindOfNearestExisting(Path);
    return kind == DriveKind::Removable || kind == DriveKind::CdRom;
}

void FindFirstMatch(QStringView Dir, QStringView Mask, int Attr, QString &FileName)
{
    const QList<FolderEntry> entries = listFolder(Dir, Mask, Attr);
    // Assigned in both cases, so a caller's old value never passes for a match.
    FileName =
        entries.isEmpty() ? QString() : IncludeTrailingPathDelimiter(Dir) + entries.first().name;
}

QString FindFirstMatch(QStringView Dir, QStringView Mask, int Attr)
{
    QString name;
    FindFirstMatch(Dir, Mask, Attr, name);
    return name;
}

bool GetFileTimes(QStringView FileName, TDateTime &Created, TDateTime &LastAccess,
                  TDateTime &LastWrite, TDateTime Default)
{
    // Set before the file is opened, so every early return leaves defined values.
    Created = LastAccess = LastWrite = Default;
    int fd = openFile(FileName, fmOpenRead | fmShareDenyNone);
    if (fd < 0)
        return false;
    FileTimesUtc times;
    const bool ok = readFileTimes(fd, times);
    closeFile(fd);
    if (!ok)
        return false;
    if (times.hasCreated)
        Created = msToLocal(times.created);
    LastAccess = msToLocal(times.lastAccess);
    LastWrite = msToLocal(times.lastWrite);
    return true;
}

bool GetFileTimeOfType(QStringView FileName, TDateTime &DateTime, TGetFileTimeType TimeType)
{
    TDateTime created = 0, access = 0, write = 0;
    // With 0 as the default, a time that was not read can be told from a real one below.
    const bool read = GetFileTimes(FileName, created, access, write, 0);
    DateTime = 0;
    switch (TimeType) {
    case gfttCreated:
        DateTime = created;
        // A readable file still answers false here when no creation time is recorded.
        return read && created != 0;
    case gfttLastAccess:
        DateTime = access;
        return read;
    case gfttLastWrite:
        DateTime = write;
        return read;
    case gfttWriteCreateOldest:
        if (write == 0 && created == 0)
            return read;
        // A plain qMin would pick the 0 of a missing time: write 45000.5 with created 0 gives
        // 45000.5, and with created 44999 it gives 44999.
        DateTime = write == 0 ? created : created == 0 ? write : qMin(write, created);
        return true;
    case gfttWriteCreateNewest:
        // The newest needs no such care, since a missing 0 loses to any positive time.
        if (qMax(write, created) <= 0)
            return read;
        DateTime = qMax(write, created);
        return true;
    }
    // Reached only with a value outside the enum.
    return false;
}

TDateTime FileTimeOfTypeDef(QStringView FileName, TGetFileTimeType TimeType, TDateTime Default)
{
    TDateTime value = 0;
    return GetFileTimeOfType(FileName, value, TimeType) ? value : Default;
}

bool SetFileTimes(QStringView FileName, TDateTime Created, TDateTime LastAccess,
                  TDateTime LastWrite)
{
    Q_UNUSED(Created); // no settable creation time on Linux
    int fd = openNamedForWriting(FileName, WriteOpen::Existing);
    if (fd < 0)
        return false;
    // The lock comes first: when it is refused, no time is written and the answer is false.
    const bool ok = takeShareLock(fd, fmOpenWrite | fmShareExclusive) &&
                    writeFileTimes(fd, localToMs(LastAccess), localToMs(LastWrite));
    closeFile(fd);
    return ok;
}

bool SetFileTimesByFlags(QStringView FileName, int Flags, TDateTime DateTime)
{
    // Flags 6 sets last access and last write to DateTime and passes -1 for creation.
    return SetFileTimes(FileName, (Flags & 1) ? DateTime : -1, (Flags & 2) ? DateTime : -1,
                        (Flags & 4) ? DateTime : -1);
}

bool SetFileWriteTime(QStringView FileName, TDateTime DateTime)
{
    // 0 is also what GetFileTimeOfType leaves after a failed read, so passing that on changes
    // nothing.
    return FileExists(FileName) && DateTime != 0 && SetFileTimes(FileName, -1, -1, DateTime);
}

int64_t GetHandleFileSize(int Handle, int64_t Default)
{
    const int64_t size = fileSizeOfHandle(Handle);
    // An empty file gives 0, not Default.
    return size < 0 ? Default : size;
}

// Default stands for a failed open as well as a failed size query; a negative one, such as -1,
// keeps both apart from an empty file.
int64_t FileSizeDef(QStringView FileName, int64_t Default)
{
    const QString name = ExpandDirMacrosText(FileName);
    int fd = openFile(name, fmOpenRead | fmShareDenyNone);
    if (fd < 0)
        return Default;
    const int64_t size = GetHandleFileSize(fd, Default);
    closeFile(fd);
    return size;
}
