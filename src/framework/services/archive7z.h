// Backups of folders into 7-zip archives, their restore with include and exclude filters, and
// the packing of the log folder. The archive work is done by the `7zz` program
// (platform/sevenzip.h); this unit chooses the files, talks to the user and reports.
#pragma once

#include "framework/base/appkeys.h"
#include "framework/base/baseclasses.h"
#include "framework/base/outcome.h"
#include "framework/base/stopsignal.h"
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

    // The run's stop signal: the progress display's stop or the application ending; a stop
    // seen sets Canceled.
    StopSignal &stopSignal() { return m_stop; }

private:
    StopSignal m_stop;
};

// What MakeBackup7z, RestoreBackup7z and ArchiveLogFiles answer.
enum class ArchiveResult {
    Done = 1,     // the archive written; at least one file extracted
    Nothing = 0,  // no file to add; none extracted
    Failed = -1,  // an error
    Stopped = -2, // by the user
};

// How an archive run ended: its result and what is left to report, the failure or the stop
// that ended the run.
// Problems with single files that the run passed over are on the error object already.
struct ArchiveOutcome
{
    ArchiveResult result = ArchiveResult::Failed;
    Outcome outcome;
};

// The parameters of MakeBackup7z.
struct ArchiveMakeRequest
{
    HWND ownerWin = 0;
    QString rootDir;
    QString includeMasks;
    QString archiveName;
    QString excludeMasks;
    QString separator;
    TMakeBackupOptions makeOpts;
    TCommonBackupOptions commonOpts;
    TDateTime newerThan = -1;
    TDateTime olderThan = -1;
};

// The parameters of RestoreBackup7z.
struct ArchiveRestoreRequest
{
    HWND ownerWin = 0;
    QString destDir;
    QString separator;
    QString excludeList;
    QString includeList;
    QString archiveName;
    TCommonBackupOptions commonOpts;
    TRestoreBackupOptions restoreOpts;
};

// The back-end of MakeBackup7z and RestoreBackup7z: one run to its end, no exception leaves
// it; err takes the problems of single files as they come.
ArchiveOutcome archiveMakeBackup(TErr *err, const ArchiveMakeRequest &request);
ArchiveOutcome archiveRestoreBackup(TErr *err, const ArchiveRestoreRequest &request);

// The adapter at the command boundary: reports the outcome on err, clears the progress display,
// shows and clears err unless cbNoInteract, and answers the result's number.
int reportArchiveOutcome(const ArchiveOutcome &result, TErr *err, TCommonBackupOptions commonOpts);
// One run and its report: the back-end, then the adapter.
int MakeBackup7z(TErr *err, const ArchiveMakeRequest &request);
int RestoreBackup7z(TErr *err, const ArchiveRestoreRequest &request);

// An ArchiveResult: Done (1), Nothing (0, nothing was added), Failed (-1), Stopped (-2). Masks
// are separator-separated path-and-mask items relative to rootDir; a negative time bound is off.
// Done only when every selected file is in the archive: a file missed (unreadable, a name that
// cannot be carried) is named in error 2 and the run fails, writing nothing, so the last archive
// keeps its copy. Links are left out and named in the log; the archive itself is never stored.
int MakeBackup7z(HWND OwnerWin, TErr *err, QStringView rootDir, QStringView includeMasks,
                 QStringView archiveName, TMakeBackupOptions makeOpts,
                 TCommonBackupOptions commonOpts, QStringView excludeMasks, TDateTime newerThan,
                 TDateTime olderThan, QStringView separator);

// An ArchiveResult: Done (1, at least one file extracted), Nothing (0), Failed (-1), Stopped
// (-2). An archive holding a path that would land outside destDir, or a name that 7zz does not
// list as it is stored, is refused as a whole. Of entries of one name the last one counts.
// 7zz extracts into a private folder in destDir (".tessmar-extract.XXXXXX"), and each file
// that came out whole is renamed into place only after 7zz ended without a problem: a failed
// or stopped run leaves every old file as it was.
int RestoreBackup7z(HWND OwnerWin, TErr *err, QStringView destDir, QStringView separator,
                    QStringView excludeList, QStringView includeList,
                    TCommonBackupOptions commonOpts, TRestoreBackupOptions restoreOpts,
                    QStringView archiveName);

// Packs the log files (*.log, *.err, *.sql, recursive) of the log folder; an empty archiveName
// becomes the log folder + "LogFiles_" + [prefix + "_"] + computer name + "_" + time stamp +
// ".7z". The result as MakeBackup7z's.
int ArchiveLogFiles(HWND OwnerWin, TErr *err, QString &archiveName, TDateTime newerThan,
                    TDateTime olderThan, QStringView prefix, TCommonBackupOptions commonOpts);
