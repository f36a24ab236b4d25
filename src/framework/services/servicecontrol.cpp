#include "framework/services/servicecontrol.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/services/systemdunits.h"
#include "platform/processes.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

thread_local int tSvcLastError = 0;
thread_local QString tSvcLastErrorText;

// Unknown 0, yes 1, no 2.
std::atomic<int> gSvcRunsAsLocalSystem{0};

constexpr int kSvcControlWaitMs = 8000;
constexpr int kSvcStopWaitMs = 9000;
constexpr int kSvcPollMs = 200;

// Keeps a manager call's result as the thread's last error; answers it.
int svcKeep(int rc)
{
    tSvcLastError = rc;
    tSvcLastErrorText = rc == systemd::cOk ? QString() : systemd::lastErrorText();
    return rc;
}

void svcSleep(int Ms)
{
    if (Ms > 0)
        QThread::msleep(uint32_t(Ms));
}

void svcProgress(const TServiceProgressFn &Fn, const QString &Text)
{
    if (Fn)
        Fn(Text);
}

// The state with the query's result kept; 0 when it cannot be read. Failed tells that the
// unit's last run failed (it reads stopped).
int svcQuery(QStringView Name, int &rc, bool *Failed = nullptr)
{
    systemd::UnitInfo info;
    rc = svcKeep(systemd::unitInfo(Name, info));
    if (Failed)
        *Failed = info.activeState == u"failed";
    return rc == systemd::cOk ? info.state : 0;
}

// The detail of a service error: the name and the manager's text.
QString svcDetail(QStringView Name)
{
    const QString text = ServiceLastErrorText();
    return text.isEmpty()
               ? Name.toString()
               : Name.toString() + u" ["_s + QString::number(tSvcLastError) + u"] "_s + text;
}

void svcLogMissing(QStringView Name)
{
    Log(0, u"Služba "_s + Name.toString() + u" neexistuje"_s);
}

bool svcAccessDenied()
{
    return tSvcLastError == systemd::cAccessDenied;
}

// Polls the state while it is one of Waiting, until Target or the time is up.
bool svcWaitState(QStringView Name, int timeoutMs, std::initializer_list<int> Waiting, int Target,
                  bool Requested)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        int rc = 0;
        bool failed = false;
        const int state = svcQuery(Name, rc, &failed);
        if (rc != systemd::cOk)
            return false;
        if (state == Target)
            return true;
        // A start that ended in failure waits no longer.
        if (failed && Target == 4)
            return false;
        if (std::find(Waiting.begin(), Waiting.end(), state) == Waiting.end())
            return false;
        if (timer.elapsed() >= timeoutMs || IsAppTerminating())
            return Requested;
        svcSleep(kSvcPollMs);
    }
}

} // namespace

int ServiceLastError()
{
    return tSvcLastError;
}

QString ServiceLastErrorText()
{
    return tSvcLastErrorText;
}

void ClearServiceLastError()
{
    svcKeep(systemd::cOk);
}

bool ServiceExists(QStringView Name)
{
    int rc = 0;
    svcQuery(Name, rc);
    if (rc == systemd::cUnitMissing)
        ClearServiceLastError();
    return rc == systemd::cOk;
}

int ServiceState(QStringView Name)
{
    int rc = 0;
    const int state = svcQuery(Name, rc);
    return rc == systemd::cOk ? state : -rc;
}

bool IsServiceRunning(QStringView Name)
{
    return ServiceState(Name) == 4;
}

bool IsServiceStopped(QStringView Name)
{
    return ServiceState(Name) == 1;
}

bool IsServicePaused(QStringView Name)
{
    return ServiceState(Name) == 7;
}

bool IsServiceActive(QStringView Name)
{
    const int state = ServiceState(Name);
    return state >= 2 && state <= 7;
}

void GetServiceExePath(QStringView Name, QString &Path)
{
    if (svcKeep(systemd::unitExecPath(Name, Path)) != systemd::cOk)
        Path.clear();
    Path = Path.trimmed();
}

bool ServiceRunsAsLocalSystem(QStringView Name, int &errCode, bool aRefresh)
{
    const int known = gSvcRunsAsLocalSystem.load();
    if (!aRefresh && known != 0)
        return known == 1;
    errCode = 0;
    QString user;
    const int rc = svcKeep(systemd::unitUser(Name, user));
    if (rc != systemd::cOk) {
        errCode = rc;
        return false;
    }
    Log(0, u"SSNM:"_s + user);
    // The system's own account: none configured, or root named exactly.
    const bool system = user.isEmpty() || user == u"root";
    gSvcRunsAsLocalSystem.store(system ? 1 : 2);
    return system;
}

void ServiceStatusReport(QStringView Name, const TServiceProgressFn &progressFn)
{
    const QString name = Name.toString();
    if (!ServiceExists(Name)) {
        svcProgress(progressFn, u"Služba "_s + name + u" není nainstalovaná."_s);
        return;
    }
    QString path;
    GetServiceExePath(Name, path);
    svcProgress(progressFn, u"Služba "_s + name + u" je nainstalovaná."_s);
    svcProgress(progressFn, u"Exe služby: "_s + path);
    const int state = ServiceState(Name);
    if (state == 4)
        svcProgress(progressFn, u"Služba běží "_s + name);
    else if (state == 7)
        svcProgress(progressFn, u"Služba je pozastavena "_s + name);
    else
        svcProgress(progressFn, u"Služba je zastavena "_s + name);
}

bool KillServiceProcess(QStringView Name, bool fLog)
{
    uint32_t pid = 0;
    if (svcKeep(systemd::unitMainPid(Name, pid)) != systemd::cOk || pid == 0)
        return false;
    if (fLog)
        LogP(0, u"STOP Fail, 1061, Killing PID:"_s + QString::number(pid));
    if (svcKeep(systemd::killUnit(Name)) != systemd::cOk)
        return false;
    return svcWaitState(Name, 2000, {2, 3, 4, 5, 6, 7}, 1, false);
}

bool ControlServiceEx(QStringView Name, int control, bool fKill, bool fLog)
{
    int rc = 0;
    switch (control) {
    case saStop: {
        const int state = svcQuery(Name, rc);
        if (rc != systemd::cOk)
            return false;
        if (state == 1) {
            // Not active: nothing to stop, and no error to report.
            ClearServiceLastError();
            return false;
        }
        rc = svcKeep(systemd::stopUnit(Name, 0));
        if (rc == systemd::cCannotAcceptControl) {
            Log(0, u"ControlService "_s + Name.toString() + u": "_s + ServiceLastErrorText());
            ClearServiceLastError();
            return fKill && KillServiceProcess(Name, fLog);
        }
        return rc == systemd::cOk;
    }
    case saPause:
        return svcKeep(systemd::freezeUnit(Name)) == systemd::cOk;
    case saContinue:
        return svcKeep(systemd::thawUnit(Name)) == systemd::cOk;
    default:
        return false;
    }
}

bool ServiceControlWait(int timeoutMs, QStringView Name, int action, bool fKill, bool fLog)
{
    bool requested = false;
    switch (action) {
    case saStart:
        requested = svcKeep(systemd::startUnit(Name, qMax(timeoutMs, 0))) == systemd::cOk;
        break;
    case saKill:
        requested = KillServiceProcess(Name, fLog);
        break;
    default:
        requested = ControlServiceEx(Name, action, fKill, fLog);
        break;
    }
    if (!requested || timeoutMs <= 0)
        return requested;
    switch (action) {
    case saStop:
    case saKill:
        return svcWaitState(Name, timeoutMs, {3, 4}, 1, requested);
    case saStart:
        return svcWaitState(Name, timeoutMs, {1, 2}, 4, requested);
    case saPause:
        return svcWaitState(Name, timeoutMs, {4, 6}, 7, requested);
    case saContinue:
        return svcWaitState(Name, timeoutMs, {5, 7}, 4, requested);
    default:
        return requested;
    }
}

int ServiceAction(TErr *err, int timeoutMs, QStringView Name, int action, bool fKill)
{
    int rc = 0;
    svcQuery(Name, rc);
    if (rc == systemd::cUnitMissing) {
        svcLogMissing(Name);
        ClearServiceLastError();
        return 0;
    }
    if (rc == systemd::cOk) {
        ClearServiceLastError();
        if (ServiceControlWait(timeoutMs, Name, action, fKill, true))
            return 0;
        rc = tSvcLastError;
        if (rc == 0)
            return 0;
    }
    if (err) {
        const int32_t code = action == saStart                      ? cErrCodeServiceStart
                             : action == saStop || action == saKill ? cErrCodeServiceStop
                                                                    : cErrCodeServiceControl;
        err->AddError(code, svcDetail(Name), false, true);
    }
    return rc;
}

bool WaitServiceStopped(QStringView Name, bool fDelete, bool fForceStop)
{
    int rc = 0;
    svcQuery(Name, rc);
    if (rc != systemd::cOk)
        return false;
    QElapsedTimer timer;
    timer.start();
    bool forced = false;
    bool first = true;
    while (timer.elapsed() < kSvcStopWaitMs && !IsAppTerminating()) {
        const int state = svcQuery(Name, rc);
        if (fForceStop && !forced && timer.elapsed() > 8000 &&
            (state == 2 || state == 3 || state == 4)) {
            forced = true;
            (void)ServiceControlWait(0, Name, saStop, true, true);
        }
        if (rc != systemd::cOk) {
            svcSleep(100);
        } else if (state == 1) {
            if (!fDelete || svcKeep(systemd::uninstallUnit(Name)) == systemd::cOk)
                return true;
            svcSleep(100);
        } else if (state == 2 || state == 3) {
            svcSleep(100);
        } else if (state == 7) {
            (void)ServiceControlWait(0, Name, saContinue, false, false);
            svcSleep(100);
        } else if (state == 4) {
            (void)ServiceControlWait(kSvcControlWaitMs, Name, saStop, false, false);
            if (timer.elapsed() > 1000)
                svcSleep(100);
            else if (!first)
                svcSleep(10);
        } else {
            svcSleep(100);
        }
        first = false;
    }
    return false;
}

bool StopOrUninstallService(TErr *err, QStringView Name, bool fUninstall, bool fKill)
{
    int rc = 0;
    svcQuery(Name, rc);
    if (rc == systemd::cUnitMissing) {
        svcLogMissing(Name);
        ClearServiceLastError();
        return true;
    }
    if (rc == systemd::cOk && WaitServiceStopped(Name, fUninstall, fKill))
        return true;
    if (err)
        err->AddError(fUninstall ? cErrCodeServiceUninstall : cErrCodeServiceStop, svcDetail(Name),
                      false, true);
    return false;
}

bool InstallService(TErr *err, QStringView Name, QStringView displayName, QStringView dependencies,
                    QStringView binaryPath, bool fStart)
{
    int rc = 0;
    svcQuery(Name, rc);
    if (rc == systemd::cOk)
        (void)WaitServiceStopped(Name, true, false);
    QStringList deps;
    for (const QString &d : dependencies.toString().split(u';', Qt::SkipEmptyParts))
        if (!d.trimmed().isEmpty())
            deps << d.trimmed();
    rc = svcKeep(systemd::installUnit(Name, displayName.toString(), deps,
                                      splitWindowsCommandLine(binaryPath)));
    if (rc != systemd::cOk) {
        if (err)
            err->AddError(cErrCodeServiceInstall, svcDetail(Name), false, true);
        return false;
    }
    if (!fStart || !IsServiceStopped(Name))
        return true;
    if (ServiceControlWait(kSvcControlWaitMs, Name, saStart, false, false) &&
        IsServiceRunning(Name))
        return true;
    if (err)
        err->AddError(cErrCodeServiceStart, svcDetail(Name), false, true);
    return false;
}

bool StartServiceByName(TErr *err, QStringView Name, bool aSkipIfRunning, bool aRestart)
{
    if (aSkipIfRunning && IsServiceRunning(Name))
        return true;
    if (aRestart)
        (void)WaitServiceStopped(Name, false, false);
    if (ServiceControlWait(kSvcControlWaitMs, Name, saStart, false, false))
        return true;
    if (err)
        err->AddError(cErrCodeServiceStart, svcDetail(Name), false, true);
    return false;
}

namespace {

// Keeps the caller's error state; puts it back when the operation succeeded.
class SvcErrorKeeper
{
public:
    explicit SvcErrorKeeper(TErr *Err) : m_err(Err)
    {
        if (m_err)
            m_err->BackupError(m_data, false, false);
    }
    bool done(bool Ok)
    {
        if (Ok && m_err)
            m_err->RestoreError(m_data, false, true);
        return Ok;
    }

private:
    TErr *m_err;
    TErrBackupData m_data;
};

bool svcStopped(QStringView Name)
{
    const bool stopped = IsServiceStopped(Name);
    if (stopped)
        ClearServiceLastError();
    return stopped;
}

bool svcRunning(QStringView Name)
{
    const bool running = IsServiceRunning(Name);
    if (running)
        ClearServiceLastError();
    return running;
}

} // namespace

bool StopServiceWithRetries(TErr *err, QStringView Name, const TServiceProgressFn &progressFn,
                            bool fKill, int pauseMs, bool fReport, int afterMs)
{
    SvcErrorKeeper keeper(err);
    const QString name = Name.toString();
    int rc = 0;
    svcQuery(Name, rc);
    if (rc == systemd::cUnitMissing) {
        svcLogMissing(Name);
        ClearServiceLastError();
        return keeper.done(true);
    }
    // A service that cannot be looked at (rights refused) is no stopped service: the stop
    // request reports why.
    if (rc != systemd::cOk) {
        ServiceAction(err, 0, Name, saStop, false);
        return keeper.done(false);
    }
    bool stopped = svcStopped(Name);
    if (!stopped) {
        svcProgress(progressFn, u"Čekáme na ukončení služby "_s + name);
        ServiceAction(err, kSvcControlWaitMs, Name, saStop, false);
        stopped = svcStopped(Name);
    }
    if (!stopped) {
        if (svcAccessDenied())
            return false;
        svcProgress(progressFn, u"Pokus o ukončení 2 "_s + name);
        svcSleep(pauseMs);
        if (ServiceAction(err, kSvcControlWaitMs, Name, saStop, false) == systemd::cAccessDenied)
            return false;
        stopped = svcStopped(Name);
    }
    if (!stopped) {
        svcProgress(progressFn,
                    u"Pokus o ukončení 3 "_s + (fKill ? u"[kill] "_s : QString()) + name);
        svcSleep(pauseMs);
        ServiceAction(err, kSvcControlWaitMs, Name, saStop, fKill);
        stopped = svcStopped(Name);
        if (!stopped)
            svcProgress(progressFn, u"Pokus o ukončení selhal "_s + name);
    }
    svcSleep(afterMs);
    if (fReport)
        ServiceStatusReport(Name, progressFn);
    return keeper.done(stopped);
}

bool StartServiceWithRetries(TErr *err, QStringView Name, const TServiceProgressFn &progressFn,
                             int pauseMs, bool fReport, int afterMs)
{
    SvcErrorKeeper keeper(err);
    const QString name = Name.toString();
    if (!ServiceExists(Name)) {
        svcProgress(progressFn, u"Služba "_s + name + u" není nainstalovaná!"_s);
        return false;
    }
    bool running = svcRunning(Name);
    if (!running) {
        if (IsServicePaused(Name)) {
            svcProgress(progressFn, u"Čekáme na pokračování služby "_s + name);
            if (ServiceAction(err, kSvcControlWaitMs, Name, saContinue, false) ==
                systemd::cAccessDenied)
                return false;
        }
        svcProgress(progressFn, u"Čekáme na spuštění služby "_s + name);
        if (ServiceAction(err, kSvcControlWaitMs, Name, saStart, false) == systemd::cAccessDenied)
            return false;
        for (int i = 0; i < 6 && !(running = svcRunning(Name)); ++i)
            svcSleep(100);
    }
    if (!running) {
        svcProgress(progressFn, u"Pokus o spuštění 2 "_s + name);
        svcSleep(pauseMs);
        if (ServiceAction(err, kSvcControlWaitMs, Name, saStart, false) == systemd::cAccessDenied)
            return false;
        running = svcRunning(Name);
    }
    if (!running) {
        svcSleep(pauseMs);
        svcProgress(progressFn, u"Pokus o spuštění 3 "_s + name);
        ServiceAction(err, kSvcControlWaitMs, Name, saStart, false);
        running = svcRunning(Name);
        if (!running)
            svcProgress(progressFn, u"Pokusy o spuštění selhaly "_s + name);
    }
    svcSleep(afterMs);
    if (fReport)
        ServiceStatusReport(Name, progressFn);
    return keeper.done(running);
}

bool RestartServiceWithRetries(TErr *err, QStringView Name, const TServiceProgressFn &progressFn,
                               bool fKill, int pauseMs, bool fReport, int afterMs)
{
    (void)StopServiceWithRetries(err, Name, progressFn, fKill, pauseMs, fReport, afterMs);
    return StartServiceWithRetries(err, Name, progressFn, pauseMs, fReport, afterMs);
}
