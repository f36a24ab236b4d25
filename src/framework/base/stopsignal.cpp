#include "framework/base/stopsignal.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/progress.h"
#include "platform/systemevents.h"

StopCause currentStopCause()
{
    // A stop signal counts from its arrival, before the event loop has taken it.
    if (IsAppTerminating() || stopSignalArrived())
        return StopCause::Terminate;
    if (qzPBStopped())
        return StopCause::User;
    return StopCause::None;
}

bool ReportTerminateStop(TErr *aErr)
{
    if (currentStopCause() != StopCause::Terminate)
        return false;
    // Said once: a step that stopped after another one already said so adds nothing.
    if (aErr && aErr->XLastError() != cErrCodeUserAbort)
        aErr->AddError(cErrCodeUserAbort, {}, false, true);
    return true;
}

bool StopSignal::stopRequested()
{
    if (m_cause == StopCause::None)
        m_cause = currentStopCause();
    return m_cause != StopCause::None;
}

void StopSignal::stopByUser()
{
    if (m_cause == StopCause::None)
        m_cause = StopCause::User;
}
