/*
 * Wraps the privilege switch and the suspend call, so that a failed one leaves an entry on the
 * caller's error object when one is given.
 */
#include "powerprivileges.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/privileges.h"

using namespace Qt::StringLiterals;

bool SetPrivilegeErr(TErr *err, QStringView privilegeName, bool enable, bool &wasEnabled)
{
    if (SetTokenPrivilege(privilegeName, enable, wasEnabled))
        return true;
    if (err)
        err->AddError(nullptr, cErrCodePrivilege, privilegeName, aeoLogError);
    return false;
}

bool SuspendSystemErr(TErr *err, bool fSuspend, bool fForce, bool fEnablePrivilege)
{
    bool wasEnabled = false;
    if (fEnablePrivilege && !SetPrivilegeErr(err, u"SeShutdownPrivilege", true, wasEnabled))
        return false;
    const bool done = SuspendSystem(fSuspend, fForce, fEnablePrivilege);
    // The privilege goes back to the state found above whether or not the suspend worked; a
    // failure to put it back does not change the answer.
    if (fEnablePrivilege) {
        bool ignored = false;
        (void)SetTokenPrivilege(u"SeShutdownPrivilege", wasEnabled, ignored);
    }
    if (!done && err)
        err->AddError(nullptr, cErrCodeGeneric, u"Chyba: SetSystemPowerState"_s, aeoLogError);
    return done;
}
