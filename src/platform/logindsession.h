// The login manager's (logind's) broadcasts on the system bus: the system going to sleep and
// waking up, and a coming shutdown. While the program runs it holds a delay lock, so that a
// shutdown waits (up to the manager's own limit) until the lock is released.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <functional>

class LogindSession : public QObject
{
    Q_OBJECT

public:
    struct Handlers
    {
        // true before the system sleeps, false once it has woken.
        std::function<void(bool start)> onSleep;
        // true when a shutdown begins.
        std::function<void(bool start)> onShutdown;
    };

    // busAddress names the bus (empty: the system bus). who and why describe the delay lock to
    // the manager.
    LogindSession(Handlers handlers, const QString &who, const QString &why,
                  const QString &busAddress = {});
    ~LogindSession() override;
    LogindSession(const LogindSession &) = delete;
    LogindSession &operator=(const LogindSession &) = delete;

    // Both signals are watched.
    bool isWatching() const { return m_watching; }
    bool holdsShutdownDelay() const { return m_shutdownDelay.isValid(); }
    // Lets a shutdown go on.
    void releaseShutdownDelay();

private Q_SLOTS:
    void onPrepareForSleep(bool start);
    void onPrepareForShutdown(bool start);

private:
    void takeShutdownDelay(QDBusConnection &bus, const QString &who, const QString &why);

    Handlers m_handlers;
    bool m_watching = false;
    QString m_connectionName;
    QDBusUnixFileDescriptor m_shutdownDelay;
};
