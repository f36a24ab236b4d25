#include "app/tessmarrun.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/fatalendfile.h"

namespace {

std::optional<int> lastRunExitStatus;

} // namespace

bool RunTessmarProcessor(QObject *Owner, const TTessmarRunHooks &Hooks)
{
    auto proc = std::make_unique<TTessmarProc>(GlobalErr(), Owner, u"TESSMAR");
    proc->OnCommand = Hooks.OnCommand;
    proc->ShowsDisplayLines = Hooks.ShowsDisplayLines;
    if (Hooks.Attach)
        Hooks.Attach(proc.get());
    try {
        if (proc->InitProcess()) {
            if (Hooks.Loaded)
                Hooks.Loaded(proc->CommandFileName());
            proc->DoProcess();
        }
    } catch (...) {
        // Taken before DoneProcess, so that Tessmar.end reports the failure.
        GlobalErr()->AddErrorCurrentException(u"AEE", false, true);
    }
    // A stop signal ends waits and the script at once: the run ends as stopped, also when the
    // stop came between two commands or before its notice was served.
    const bool terminating = IsAppTerminating();
    if (terminating) {
        GlobalErr()->AddErrorNew(proc.get(), cErrCodeUserAbort, {}, false, true);
        proc->TakeGeneralError();
    }
    const bool ok = proc->DoneProcess();
    lastRunExitStatus = terminating || proc->EndedStopped() ? cErrCodeUserAbort : 0;
    // Its end file is written: a later stop that hangs keeps it.
    SetStopEndWritten(*lastRunExitStatus);
    if (Hooks.Attach)
        Hooks.Attach(nullptr);
    return ok;
}

std::optional<int> TessmarRunExitStatus()
{
    return lastRunExitStatus;
}

int TessmarExitStatus(std::optional<int> RunStatus, bool StopSignalled)
{
    if (RunStatus)
        return *RunStatus;
    return StopSignalled ? cErrCodeUserAbort : 0;
}
