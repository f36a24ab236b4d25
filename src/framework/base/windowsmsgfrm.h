// The system-event object: it takes the system's broadcasts for the framework (suspend and
// resume, clock changes, shutdown, regional settings) and the log-control message through
// which another program changes the logging of a running framework program. Its sources on
// this system: the login manager's sleep and shutdown signals (platform/logindsession), a
// timerfd that reports a set clock, the stop signals (SIGTERM, SIGINT, SIGHUP), and the
// log-control channel (platform/logcontrol).
#pragma once

#include "platform/datetime.h"

#include <QObject>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>

class ClockChangeWatcher;
class LogControlListener;
class LogindSession;
class QTimer;
class TermSignalWatcher;

// The number of the log-control message of the original platform (WM_USER + 102).
constexpr int cLogControlMessage = 1126;

class TQZWindowsMsgFrm : public QObject
{
    Q_OBJECT

public:
    // BusAddress names the bus of the logind signals (empty: the system bus).
    explicit TQZWindowsMsgFrm(QObject *Parent = nullptr, const QString &BusAddress = {});
    ~TQZWindowsMsgFrm() override;

    // The handlers, by the messages of the original platform; each answers the message result.
    // Log control: 1 file level := low byte of lParam; 2 a log settings change code by the low
    // byte; 3 the log's time to zero (old log to the backups first with lParam <> 0); 4 cache
    // size := lParam; 257 the application to the front.
    void LogControlMessage(int wParam, int lParam);
    // 4, 5 suspend; 6, 7, 8, 18 resume; then OnPowerStateChange (without it: 1).
    int PowerBroadcast(int wParam);
    int TimeChange();
    // 1 once the framework stop has finished, else 0 (the system waits).
    int QueryEndSession();
    void EndSession(bool fEnding);
    void SettingChange(QStringView Area);

    std::function<int(int wParam)> OnPowerStateChange;
    std::function<void()> OnTimeChange;
    bool WindowsShuttingDownInt() const { return fWindowsShuttingDownInt; }
    bool ApplicationInSleepMode() const { return fApplicationInSleepMode; }
    // The local socket of the log-control message; empty when it is not listening.
    QString LogControlSocketName() const;
    // The logind signals are watched.
    bool WatchesLogind() const;

    TDateTime LastKnownTime = 0;

private:
    void onShutdownStarting(bool Start);

    int64_t lastchangedtimetotick = 0;
    bool fApplicationInSleepMode = false;
    bool fWindowsShuttingDownInt = false;
    std::unique_ptr<QTimer> tmrMsg;
    std::unique_ptr<LogControlListener> m_logControl;
    std::unique_ptr<LogindSession> m_logind;
    std::unique_ptr<ClockChangeWatcher> m_clock;
    std::unique_ptr<TermSignalWatcher> m_term;
};
