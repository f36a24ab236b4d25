// A private D-Bus daemon with python-dbusmock's systemd template as the service manager, for
// the tests of service control. The program reaches it through DBUS_SYSTEM_BUS_ADDRESS, which
// start() sets for this process. One per test program (the program's bus connection is opened
// once); the machine's own services are never touched.
#pragma once

#include "dbusmockbus.h"

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

class SystemdMock
{
public:
    // Started on first use, stopped (by its process handles) at the end of the program.
    static SystemdMock &instance();
    ~SystemdMock();

    bool isRunning() const { return m_running; }
    QString error() const { return m_error; }
    // A scratch folder for unit files.
    QString unitDir() const;

    // A loaded, inactive service unit with its program and account.
    bool addUnit(const QString &unit, const QString &execPath, const QString &user = {});
    // ActiveState of the unit ("active", "activating", "failed" ...) or its FreezerState.
    bool setActiveState(const QString &unit, const QString &state);
    bool setFreezerState(const QString &unit, const QString &state);
    // How the manager answers a call on the unit: key "unit:action" (action load, start, stop,
    // restart, kill, freeze, thaw), value "deny" (access refused), "refuse" (the job type does
    // not apply), "hang" (stays activating/deactivating), "fail" (start ends failed), or ""
    // (done).
    bool setBehaviour(const QString &unit, const QString &action, const QString &value);
    // The manager's calls since the last clearCalls(): "Method arg arg".
    QStringList calls();
    void clearCalls();
    // The unit's ActiveState as the mock holds it.
    QString activeState(const QString &unit);

private:
    SystemdMock();
    bool start();
    bool mockCall(const QString &method, const QVariantList &args, QVariantList *reply = nullptr);

    std::unique_ptr<QTemporaryDir> m_dir;
    DbusMockBus m_bus;
    bool m_running = false;
    QString m_error;
};
