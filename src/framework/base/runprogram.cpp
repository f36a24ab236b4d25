#include "runprogram.h"

#include "framework/base/apputils.h"
#include "framework/base/appwait.h"
#include "framework/base/errorobject.h"
#include "framework/base/processes.h"
#include "framework/base/progress.h"
#include "framework/text/safeformat.h"
#include "framework/text/seplists.h"
#include "framework/text/textquoting.h"
#include "platform/paths.h"
#include "platform/processes.h"

#include <QStandardPaths>

#include <poll.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kWaitSliceMs = 100;

// Waits up to Ms for the process to end; True when it has.
bool endedWithin(const TProcessInformation &Info, int Ms)
{
    if (Info.hProcess < 0) {
        if (!processAlive(Info.dwProcessId))
            return true;
        DelayWithMessages(Ms, Ms);
        return !processAlive(Info.dwProcessId);
    }
    pollfd fd{Info.hProcess, POLLIN, 0};
    return ::poll(&fd, 1, Ms) > 0;
}

int waitForEnd(TErr *aErr, const TProcessInformation &Info, const QString &Name, int TimeoutMs,
               bool Progress)
{
    const QString text = u"Čekáme na ukončení "_s + Name;
    if (Progress)
        (void)qzShowPB(0, TimeoutMs, text, paNoChange);
    const int64_t deadline = TickCount() + TimeoutMs;
    for (;;) {
        AppProcessMessages();
        const int64_t left = deadline - TickCount();
        if (left <= 0 || IsAppTerminating()) {
            if (aErr)
                aErr->AddError(cErrCodeAppWaitTimeout, Name, false, true);
            return 0;
        }
        if (endedWithin(Info, int(qMin<int64_t>(left, kWaitSliceMs))))
            return 1;
        if (!Progress)
            continue;
        const QString remaining =
            SafeFormat(u"%1.1f sec.", {double(deadline - TickCount()) / 1000.0});
        if (!qzShowPB(int(qMax<int64_t>(deadline - TickCount(), 0)), TimeoutMs,
                      text + u". Zbývá "_s + remaining, paNoChange)) {
            if (aErr)
                aErr->AddError(cErrCodeUserAbort, Name, false, true);
            return 0;
        }
        if (qzPBStopped())
            return -1;
    }
}

} // namespace

int RunProgramWait(TErr *aErr, QStringView Exe, QStringView Params, int ShowWindow, int TimeoutMs,
                   QStringView Options)
{
    TErr *err = ItemInSepList(u"2", Options) ? nullptr : aErr;
    const bool progress = !ItemInSepList(u"1", Options);
    TProcessInformation info;
    if (!StartProcess(err, Exe, Params, ShowWindow, &info, TimeoutMs <= 0))
        return 0;
    if (TimeoutMs <= 0)
        return 1;
    const int result = waitForEnd(err, info, ExtractFileName(Exe.toString()), TimeoutMs, progress);
    CloseHandleVar(info.hProcess);
    if (progress)
        qzPBHide();
    return result;
}

int RunProgramCmd(TErr *aErr, QStringView Exe, QStringView Params, QStringView Options,
                  int TimeoutMs, int ShowWindow)
{
    QString exe = Unquote(Exe, u"\"");
    const qsizetype nul = exe.indexOf(QChar(0));
    if (nul >= 0)
        exe.truncate(nul);
    exe = nativePath(exe);
    if (!exe.contains(u'/') && !FileExists(exe)) {
        const QString found = QStandardPaths::findExecutable(exe);
        if (!found.isEmpty())
            exe = found;
    }
    return RunProgramWait(aErr, exe, Params, ShowWindow, TimeoutMs, Options);
}
