// A private D-Bus daemon with python-dbusmock's logind template as the login manager, for the
// tests of the system-event sources. The program under test is given the bus address; the
// machine's own buses are never touched.
#pragma once

#include "dbusmockbus.h"

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

class LogindMock
{
public:
    LogindMock();
    // Stops the mock and the daemon by their process handles.
    ~LogindMock();
    LogindMock(const LogindMock &) = delete;
    LogindMock &operator=(const LogindMock &) = delete;

    bool isRunning() const { return m_running; }
    QString error() const { return m_error; }
    QString address() const { return m_bus.address(); }

    bool emitPrepareForSleep(bool start);
    bool emitPrepareForShutdown(bool start);
    // The delay and block locks held now: "what who why mode" each.
    QStringList inhibitors();

private:
    bool start();
    bool emitSignal(const QString &name, bool start);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_connection;
    DbusMockBus m_bus;
    bool m_running = false;
    QString m_error;
};
