// Process privileges and the machine's power state for the command groups, with their failures
// as numbered errors.
#pragma once

#include <QStringView>

class TErr;

// Switches the privilege of this process (privileges.h: nothing to switch on this system, so it
// answers True). A failure adds error 154 with the privilege's name.
bool SetPrivilegeErr(TErr *err, QStringView privilegeName, bool enable, bool &wasEnabled);
// Sleep (fSuspend) or hibernation through the service manager; fForce does not wait for
// programs that delay it. A failure adds error 4 "Chyba: SetSystemPowerState".
bool SuspendSystemErr(TErr *err, bool fSuspend, bool fForce, bool fEnablePrivilege);
