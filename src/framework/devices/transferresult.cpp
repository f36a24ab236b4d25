/*
 * Tells device waits whether the application is terminating, ignoring other stop causes, and words
 * the message for a stopped transfer.
 */
#include "transferresult.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errortexts.h"
#include "framework/base/stopsignal.h"

using namespace Qt::StringLiterals;

bool DeviceWaitEnding()
{
    return currentStopCause() == StopCause::Terminate;
}

QString TransferStoppedText(QStringView Name)
{
    return ComposeErrorText(cErrCodeUserAbort, {}) + u" ["_s + Name.toString() + u']';
}
