// A private dbus-daemon in a scratch folder with one python-dbusmock template on it, for the
// mocks of system services; the machine's own buses are never touched. The daemon and the mock
// are stopped by their process handles.
#pragma once

#include <QProcess>
#include <QString>

class DbusMockBus
{
public:
    DbusMockBus() = default;
    // Closes the connection and stops the mock and the daemon.
    ~DbusMockBus();
    DbusMockBus(const DbusMockBus &) = delete;
    DbusMockBus &operator=(const DbusMockBus &) = delete;

    // Starts the daemon (its socket and the mock's log in Folder) and the template as the system
    // bus's BusName, opens the named connection to it and waits until BusName is there.
    bool start(const QString &Folder, const QString &Template, const QString &BusName,
               const QString &Connection);
    QString address() const { return m_address; }
    QString error() const { return m_error; }

private:
    QProcess m_daemon;
    QProcess m_mock;
    QString m_address;
    QString m_connection;
    QString m_error;
};
