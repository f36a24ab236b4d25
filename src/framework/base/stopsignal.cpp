#include "framework/base/stopsignal.h"

#include "framework/base/appwait.h"
#include "framework/base/progress.h"

StopCause currentStopCause()
{
    if (IsAppTerminating())
        return StopCause::Terminate;
    if (qzPBStopped())
        return StopCause::User;
    return StopCause::None;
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
