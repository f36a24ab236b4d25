#include "framework/base/fatalendfile.h"

#include "framework/base/appidentity.h"
#include "framework/base/errorcodes.h"
#include "framework/base/fileutils.h"
#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/paths.h"
#include "platform/runfolders.h"
#include "platform/sysinfo.h"
#include "platform/systemevents.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

struct ResultFileState
{
    QMutex lock;
    QString endFileName;
    QStringList failedFiles;
    // What the stop's safety net leaves: this file with the stop code, or nothing once a run
    // wrote its own end file with the status it asks for.
    QString stopEndFile;
    std::optional<int> runEndStatus;
    // The net holds the end file's folder: refreshStopNetEndFolder has nothing to do.
    bool stopFolderHeld = false;
    // Whether refreshStopNetEndFolder has something to do, read without the lock: every
    // command asks.
    std::atomic<bool> mayRefresh{false};
};

// Never destroyed: the log's exit flush may still report a file after static objects went.
ResultFileState &state()
{
    static ResultFileState *s = new ResultFileState;
    return *s;
}

void updateStopNetOutcome(ResultFileState &s);

// The net gets bytes ready to write: it may not build them when it acts. Called under s.lock.
void updateStopNet(ResultFileState &s)
{
    updateStopNetOutcome(s);
    s.mayRefresh.store(!s.stopFolderHeld && !s.runEndStatus && !s.stopEndFile.isEmpty(),
                       std::memory_order_release);
}

void updateStopNetOutcome(ResultFileState &s)
{
    const int failed = cExitResultNotWritten;
    s.stopFolderHeld = false;
    if (s.runEndStatus) {
        const int status = s.failedFiles.isEmpty() ? *s.runEndStatus : failed;
        setStopNetOutcome({}, {}, {}, status, status);
        return;
    }
    const QByteArray name =
        s.stopEndFile.isEmpty() ? QByteArray() : QFile::encodeName(nativePath(s.stopEndFile));
    // Another user's link on the way to the end file's folder: the net writes nothing through
    // it, and the run has failed.
    if (!name.isEmpty() && isOthersEntryInStickyFolder(name.left(name.lastIndexOf('/') + 1))) {
        setStopNetOutcome({}, {}, {}, failed, failed);
        return;
    }
    const StopNetFolder folder = openStopNetFolder(name);
    s.stopFolderHeld = folder.fd >= 0;
    setStopNetOutcome(name, folder, QByteArray::number(cErrCodeUserAbort),
                      s.failedFiles.isEmpty() ? cErrCodeUserAbort : failed, failed);
}

} // namespace

StopNetFolder openStopNetFolder(const QByteArray &FileName)
{
    StopNetFolder folder;
    if (FileName.isEmpty())
        return folder;
    // The run's own folder holds its files: its descriptor serves the net too.
    folder.held = heldRunFolderAt(FileName.left(FileName.lastIndexOf('/')));
    if (folder.held) {
        folder.fd = folder.held->fd;
        return folder;
    }
    struct stat st;
    folder.fd = openCheckedFolderOf(FileName, st);
    folder.error = folder.fd < 0 ? errno : 0;
    return folder;
}

void SetFatalEndFileName(QStringView FileName)
{
    ResultFileState &s = state();
    QMutexLocker lock(&s.lock);
    s.endFileName = FileName.toString();
    s.stopEndFile = s.endFileName;
    s.runEndStatus.reset();
    updateStopNet(s);
    setStopSignalsSettled(false);
}

void SetStopEndFileName(QStringView FileName)
{
    ResultFileState &s = state();
    QMutexLocker lock(&s.lock);
    s.stopEndFile = FileName.toString();
    updateStopNet(s);
}

void refreshStopNetEndFolder()
{
    ResultFileState &s = state();
    if (!s.mayRefresh.load(std::memory_order_acquire))
        return;
    QMutexLocker lock(&s.lock);
    if (!s.stopFolderHeld && !s.runEndStatus && !s.stopEndFile.isEmpty())
        updateStopNet(s);
}

void SetStopEndWritten(int Status)
{
    ResultFileState &s = state();
    QMutexLocker lock(&s.lock);
    s.runEndStatus = Status;
    updateStopNet(s);
    setStopSignalsSettled(true);
}

bool WriteFatalEndFile(int32_t Code)
{
    QString name;
    {
        ResultFileState &s = state();
        QMutexLocker lock(&s.lock);
        name = s.endFileName;
    }
    return !name.isEmpty() && WriteEndFile(name, Code);
}

bool WriteEndFile(QStringView FileName, int32_t Code)
{
    const QByteArray bytes = QByteArray::number(Code);
    if (replaceFileByRename(FileName, {bytes}))
        return true;
    const int reason = lastSystemError();
    // Another user's file that the sticky folder kept, or a link of theirs on the way: never
    // written through.
    ReportOwnFileFailure(ResultFileAction::Write, FileName, reason);
    setLastSystemError(reason);
    return false;
}

void ReportResultFileFailure(ResultFileAction Action, QStringView FileName, QStringView Reason)
{
    {
        ResultFileState &s = state();
        QMutexLocker lock(&s.lock);
        if (s.failedFiles.contains(FileName))
            return;
        s.failedFiles.append(FileName.toString());
        updateStopNet(s);
    }
    const QString what = Action == ResultFileAction::Write  ? u": cannot write "_s
                         : Action == ResultFileAction::Read ? u": cannot read "_s
                                                            : u": cannot remove "_s;
    // A failure whose cause is not known is said without one.
    const QString why = Reason.isEmpty() ? QString() : u": "_s + Reason.toString();
    const QString line = AppFileName() + what + FileName.toString() + why + u'\n';
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void ReportOwnFileFailure(ResultFileAction Action, QStringView FileName, int Error)
{
    if (const QString plant = othersEntryOnTheWay(FileName); !plant.isEmpty()) {
        ReportResultFileFailure(Action, plant, othersEntryInStickyFolderText(plant));
        return;
    }
    QString kind = ownFileRefusalText(FileName);
    if (kind.isEmpty())
        kind = Action == ResultFileAction::Write ? WriteFailureText(Error, FileName)
                                                 : systemErrorMessage(Error);
    ReportResultFileFailure(Action, FileName, kind);
}

bool RemoveOwnResultFile(QStringView FileName)
{
    if (removeOwnFileName(FileName))
        return true;
    const int reason = errno;
    if (!othersEntryOnTheWay(FileName).isEmpty())
        ReportOwnFileFailure(ResultFileAction::Remove, FileName, reason);
    errno = reason;
    return false;
}

bool ResultFileFailed()
{
    ResultFileState &s = state();
    QMutexLocker lock(&s.lock);
    return !s.failedFiles.isEmpty();
}

void detail::forgetResultFileFailures()
{
    ResultFileState &s = state();
    QMutexLocker lock(&s.lock);
    s.failedFiles.clear();
    updateStopNet(s);
}

int ResultExitStatus(int Status)
{
    return ResultFileFailed() ? cExitResultNotWritten : Status;
}
