// Process privileges and the machine's power state. This system has no per-token privileges:
// the privilege routines answer True and change nothing, as on platforms without them.
#pragma once

#include <QStringView>

#include <cstdint>

// True; WasEnabled is False. ProcessHandle is not used.
bool SetTokenPrivilege(QStringView PrivilegeName, bool aEnable, bool &WasEnabled,
                       intptr_t ProcessHandle = 0);
bool SetDebugPrivilege(bool aEnable, bool &WasEnabled);
// Suspends (fSuspend) or hibernates the machine through the service manager (systemctl on
// PATH); fForce asks it not to wait for programs that delay it. True when the request was
// accepted. fEnablePrivilege has no counterpart.
bool SuspendSystem(bool fSuspend, bool fForce, bool fEnablePrivilege);
