#include "framework/base/fatalendfile.h"

#include "framework/base/appidentity.h"
#include "platform/fileops.h"
#include "platform/sysinfo.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

struct ResultFileState
{
    QMutex lock;
    QString endFileName;
    QStringList failedFiles;
};

// Never destroyed: the log's exit flush may still report a file after static objects went.
ResultFileState &state()
{
    static ResultFileState *s = new ResultFileState;
    return *s;
}

} // namespace

void SetFatalEndFileName(QStringView FileName)
{
    ResultFileState &s = state();
    QMutexLocker lock(&s.lock);
    s.endFileName = FileName.toString();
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
    // Another user's file that the sticky folder kept: never rewritten in its place.
    const bool others = isOthersEntryInStickyFolder(QFile::encodeName(FileName.toString()));
    ReportResultFileFailure(ResultFileAction::Write, FileName,
                            others ? othersEntryInStickyFolderText() : systemErrorMessage(reason));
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
    }
    const QString line =
        AppFileName() +
        (Action == ResultFileAction::Write ? u": cannot write "_s : u": cannot remove "_s) +
        FileName.toString() + u": "_s + Reason.toString() + u'\n';
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

bool ResultFileFailed()
{
    ResultFileState &s = state();
    QMutexLocker lock(&s.lock);
    return !s.failedFiles.isEmpty();
}

int ResultExitStatus(int Status)
{
    return ResultFileFailed() ? cExitResultNotWritten : Status;
}
