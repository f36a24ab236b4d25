#include "framework/base/stopsignal.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/progress.h"

StopCause currentStopCause()
{
    if (IsAppTerminating())
        return StopCause::Terminate;
    if (qzPBStopped())
        return StopCause::User;
    return StopCause::None;
}

bool ReportTerminateStop(TErr *aErr)
{
    if (currentStopCause() != StopCause::Terminate)
        return false;
    if (aErr)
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
