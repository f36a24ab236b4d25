// Backups of folders into 7-zip archives, their restore with include and exclude filters, and
// the packing of the log folder. The archive work is done by the `7zz` program
// (platform/sevenzip.h); this unit chooses the files, talks to the user and reports.
#pragma once

#include "framework/base/appkeys.h"
#include "framework/base/baseclasses.h"
#include "platform/datetime.h"

#include <QFlags>
#include <QString>
#include <QStringView>

#include <cstdint>

class TErr;

enum TCommonBackupOption {
    cbNoAbort = 0x1,    // "na": the progress display shows no stop button
    cbNoInteract = 0x2, // "ni": no questions; errors stay in the error object
};
Q_DECLARE_FLAGS(TCommonBackupOptions, TCommonBackupOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TCommonBackupOptions)

enum TMakeBackupOption {
    mbRecurseDir = 0x1,   // "s"
    mbAddToArchive = 0x2, // "a"
    mbSFXArchive = 0x4,   // "sfx"
    mbAbortIsError = 0x8, // "ae"
};
Q_DECLARE_FLAGS(TMakeBackupOptions, TMakeBackupOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMakeBackupOptions)

enum TRestoreBackupOption {
    rbDummy = 0x1,
};
Q_DECLARE_FLAGS(TRestoreBackupOptions, TRestoreBackupOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TRestoreBackupOptions)

// The sets from their letters (a comma list, items trimmed, case ignored).
TCommonBackupOptions CommonBackupOptionsFromText(QStringView text);
TMakeBackupOptions MakeBackupOptionsFromText(QStringView text);
TRestoreBackupOptions RestoreBackupOptionsFromText(QStringView text);

// The event sink of one archive run.
class TObjectEventQZ : public TObjectErrLink
{
public:
    explicit TObjectEventQZ(TErr *aErrLink) : TObjectErrLink(aErrLink) {}

    // With an include list, any of its items takes the file, else fDefault does; then any item
    // of the exclude list refuses it. An item with "*" or "?" is matched against the file's
    // name alone, any other one against the full path as a part of it; case is ignored.
    bool FileFilter(QStringView fileName, bool fDefault) const;

    void zPreProgressEvent(ObjectRef Sender, int MaxProgress);
    void zProgressEvent(ObjectRef Sender, QStringView Filename, int64_t FilePosArc,
                        int64_t FilePosFile);
    // FileName: the target file in the destination folder.
    void zExtractOverwriteEvent(ObjectRef Sender, QStringView FileName, bool &DoOverwrite);
    void zDoExtractEvent(ObjectRef Sender, QStringView FileName, bool &DoExtract);

    HWND OwnerWin = 0;
    QString FileListInclude;
    QString FileListExclude;
    QString FileListDelimiter = QStringLiteral(";");
    TCommonBackupOptions CommonBackupOptions;
    TMakeBackupOptions MakeBackupOptions;
    TRestoreBackupOptions RestoreBackupOptions;
    bool Canceled = false;
    int32_t FileCount = 0;
};

// 1 archive written, 0 nothing was added, -1 error, -2 stopped by the user. Masks are
// separator-separated path-and-mask items relative to rootDir; a negative time bound is off.
int MakeBackup7z(HWND OwnerWin, TErr *err, QStringView rootDir, QStringView includeMasks,
                 QStringView archiveName, TMakeBackupOptions makeOpts,
                 TCommonBackupOptions commonOpts, QStringView excludeMasks, TDateTime newerThan,
                 TDateTime olderThan, QStringView separator);

// 1 at least one file extracted, 0 none, -1 error, -2 stopped. An archive holding a path that
// would land outside destDir is refused as a whole.
int RestoreBackup7z(HWND OwnerWin, TErr *err, QStringView destDir, QStringView separator,
                    QStringView excludeList, QStringView includeList,
                    TCommonBackupOptions commonOpts, TRestoreBackupOptions restoreOpts,
                    QStringView archiveName);

// Packs the log files (*.log, *.err, *.sql, recursive) of the log folder; an empty archiveName
// becomes the log folder + "LogFiles_" + [prefix + "_"] + computer name + "_" + time stamp +
// ".7z". The result as MakeBackup7z's.
int ArchiveLogFiles(HWND OwnerWin, TErr *err, QString &archiveName, TDateTime newerThan,
                    TDateTime olderThan, QStringView prefix, TCommonBackupOptions commonOpts);
