// Service control by name: install, remove, start, stop, pause, continue and inspect a
// service, with bounded waits, retries and, where asked, killing a hanging service's process.
// The service manager is the system's (platform/systemdunits.h); states and result codes keep
// the service layer's numbers (TServiceState; 5 access denied, 1060 no such service, 1061
// control refused, 1062 not active).
#pragma once

#include "framework/base/outcome.h"

#include <QString>
#include <QStringView>

#include <functional>

class TErr;

using TServiceProgressFn = std::function<void(const QString &Text)>;

// Actions of ServiceControlWait and ServiceAction.
enum TServiceAction { saStop = 0, saStart = 1, saPause = 2, saContinue = 3, saKill = 4 };

// The states ServiceState answers (a state that cannot be read answers the negated result code).
enum class TServiceState {
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
    ContinuePending = 5,
    PausePending = 6,
    Paused = 7,
};

// A control request's outcome (112, 113 or 153 with the name and the manager's text) and the
// manager's result code behind it (0 when done or when there was nothing to do).
struct ServiceOutcome : Outcome
{
    int result = 0;
};

// How a retrying operation runs: progress gets the step texts; pauseMs before the second and
// third attempt, afterMs after the last one; kill lets the third stop attempt kill a service
// that refuses the stop; report ends with ServiceStatusReport.
struct TServiceRetryOptions
{
    TServiceProgressFn progress;
    int pauseMs = 0;
    int afterMs = 0;
    bool kill = false;
    bool report = false;
};

bool ServiceExists(QStringView Name);
// The current state (TServiceState), or the negated result code when it cannot be read.
int ServiceState(QStringView Name);
bool IsServiceRunning(QStringView Name);
bool IsServiceStopped(QStringView Name);
bool IsServicePaused(QStringView Name);
// States 2 to 7.
bool IsServiceActive(QStringView Name);
// The service's program; empty when it cannot be read.
void GetServiceExePath(QStringView Name, QString &Path);
// The service runs as the system's own account (no account configured, or root). Cached
// unless aRefresh; the account is logged as "SSNM:" + it.
bool ServiceRunsAsLocalSystem(QStringView Name, int &errCode, bool aRefresh);
void ServiceStatusReport(QStringView Name, const TServiceProgressFn &progressFn);

// A service that does not exist is done (nothing to do); failure: 113 (stop, kill), 112
// (start) or 153 (pause, continue).
// action: TServiceAction.
ServiceOutcome ServiceActionOutcome(int timeoutMs, QStringView Name, int action, bool fKill);
// A service that does not exist is done; failure: 152 (uninstall) or 113.
Outcome StopOrUninstallServiceOutcome(QStringView Name, bool fUninstall, bool fKill);
// dependencies: ";"-separated names; binaryPath: the program and its parameters. Failure: 151
// (not created) or 112 (created, not started).
Outcome InstallServiceOutcome(QStringView Name, QStringView displayName, QStringView dependencies,
                              QStringView binaryPath, bool fStart);
// Failure: 112.
Outcome StartServiceByNameOutcome(QStringView Name, bool aSkipIfRunning, bool aRestart);

// The forms above with their outcome added to err. ServiceAction answers the result code.
int ServiceAction(TErr *err, int timeoutMs, QStringView Name, int action, bool fKill);
bool StopOrUninstallService(TErr *err, QStringView Name, bool fUninstall, bool fKill);
bool InstallService(TErr *err, QStringView Name, QStringView displayName, QStringView dependencies,
                    QStringView binaryPath, bool fStart);
bool StartServiceByName(TErr *err, QStringView Name, bool aSkipIfRunning, bool aRestart);

bool ServiceControlWait(int timeoutMs, QStringView Name, int action, bool fKill, bool fLog);
// control: saStop, saPause or saContinue.
bool ControlServiceEx(QStringView Name, int control, bool fKill, bool fLog);
bool KillServiceProcess(QStringView Name, bool fLog);
bool WaitServiceStopped(QStringView Name, bool fDelete, bool fForceStop);

// Retrying operations: each attempt's failure is added to err as it happens, and the caller's
// error state comes back when the operation succeeds. An access-denied answer ends them.
bool StopServiceWithRetries(TErr *err, QStringView Name, const TServiceRetryOptions &Opts);
bool StartServiceWithRetries(TErr *err, QStringView Name, const TServiceRetryOptions &Opts);
bool RestartServiceWithRetries(TErr *err, QStringView Name, const TServiceRetryOptions &Opts);
bool StopServiceWithRetries(TErr *err, QStringView Name, const TServiceProgressFn &progressFn,
                            bool fKill, int pauseMs, bool fReport, int afterMs);
bool StartServiceWithRetries(TErr *err, QStringView Name, const TServiceProgressFn &progressFn,
                             int pauseMs, bool fReport, int afterMs);
bool RestartServiceWithRetries(TErr *err, QStringView Name, const TServiceProgressFn &progressFn,
                               bool fKill, int pauseMs, bool fReport, int afterMs);
