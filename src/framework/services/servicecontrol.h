// Service control by name: install, remove, start, stop, pause, continue and inspect a
// service, with bounded waits, retries and, where asked, killing a hanging service's process.
// The service manager is the system's (framework/services/systemdunits.h); states and result
// codes keep the service layer's numbers (1 stopped ... 7 paused; 5 access denied, 1060 no
// such service, 1061 control refused, 1062 not active).
#pragma once

#include <QString>
#include <QStringView>

#include <functional>

class TErr;

using TServiceProgressFn = std::function<void(const QString &Text)>;

// Actions of ServiceControlWait and ServiceAction.
enum TServiceAction { saStop = 0, saStart = 1, saPause = 2, saContinue = 3, saKill = 4 };

// The result code of the thread's last failed service call (0 none) and its text.
int ServiceLastError();
QString ServiceLastErrorText();
void ClearServiceLastError();

bool ServiceExists(QStringView Name);
// The current state, or the negated result code when it cannot be read.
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

// 0 on success (also for a service that does not exist), else the result code; a failure adds
// 113 (stop, kill), 112 (start) or 153 (pause, continue) to err.
int ServiceAction(TErr *err, int timeoutMs, QStringView Name, int action, bool fKill);
bool ServiceControlWait(int timeoutMs, QStringView Name, int action, bool fKill, bool fLog);
// control: saStop, saPause or saContinue.
bool ControlServiceEx(QStringView Name, int control, bool fKill, bool fLog);
bool KillServiceProcess(QStringView Name, bool fLog);
bool WaitServiceStopped(QStringView Name, bool fDelete, bool fForceStop);
bool StopOrUninstallService(TErr *err, QStringView Name, bool fUninstall, bool fKill);
// dependencies: ";"-separated names; binaryPath: the program and its parameters.
bool InstallService(TErr *err, QStringView Name, QStringView displayName, QStringView dependencies,
                    QStringView binaryPath, bool fStart);
bool StartServiceByName(TErr *err, QStringView Name, bool aSkipIfRunning, bool aRestart);

// Retrying operations; failed attempts leave no error behind when the operation succeeds.
bool StopServiceWithRetries(TErr *err, QStringView Name, const TServiceProgressFn &progressFn,
                            bool fKill, int pauseMs, bool fReport, int afterMs);
bool StartServiceWithRetries(TErr *err, QStringView Name, const TServiceProgressFn &progressFn,
                             int pauseMs, bool fReport, int afterMs);
bool RestartServiceWithRetries(TErr *err, QStringView Name, const TServiceProgressFn &progressFn,
                               bool fKill, int pauseMs, bool fReport, int afterMs);
