// The system-event object: it takes the system's broadcasts for the framework (suspend and
// resume, clock changes, shutdown, regional settings) and the log-control message through
// which another program changes the logging of a running framework program. Its sources on
// this system: logind's PrepareForSleep and PrepareForShutdown signals on the system bus, a
// timerfd that reports a set clock, SIGTERM, and a local socket that only the same user can
// reach, taking lines "wParam,lParam".
#pragma once

#include "platform/datetime.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>

class ClockChangeWatcher;
class QLocalServer;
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
    bool WatchesLogind() const { return m_logindWatched; }

    TDateTime LastKnownTime = 0;

private Q_SLOTS:
    void onPrepareForSleep(bool Start);
    void onPrepareForShutdown(bool Start);

private:
    void startLogControlServer();
    void watchLogind(const QString &BusAddress);
    void releaseShutdownDelay();

    int64_t lastchangedtimetotick = 0;
    bool fApplicationInSleepMode = false;
    bool fWindowsShuttingDownInt = false;
    bool m_logindWatched = false;
    QString m_busName;
    QDBusUnixFileDescriptor m_shutdownDelay;
    std::unique_ptr<QTimer> tmrMsg;
    std::unique_ptr<QLocalServer> m_server;
    std::unique_ptr<ClockChangeWatcher> m_clock;
    std::unique_ptr<TermSignalWatcher> m_term;
};
