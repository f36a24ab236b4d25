/*
 * Brings up a private bus and a mocked service on it, in an order where each step needs the one
 * before: the daemon prints its address, the mock gets it through its environment, and the test's
 * connection polls for the service name. A failed start() leaves stopping what already runs to the
 * destructor.
 */
#include "dbusmockbus.h"

#include "peerwait.h"
#include "python.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

using namespace Qt::StringLiterals;

DbusMockBus::~DbusMockBus()
{
    if (!m_connection.isEmpty())
        QDBusConnection::disconnectFromBus(m_connection);
    // The mock is a client of the daemon, so it is stopped first, while its bus still exists.
    for (QProcess *p : {&m_mock, &m_daemon}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(2000);
        }
    }
}

bool DbusMockBus::start(const QString &Folder, const QString &Template, const QString &BusName,
                        const QString &Connection)
{
    const QDir dir(Folder);
    m_daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s,
                                      u"--address=unix:path="_s + dir.filePath(u"bus"_s)});
    if (!m_daemon.waitForStarted(kPeerStartLimitMs) ||
        !m_daemon.waitForReadyRead(kPeerStartLimitMs)) {
        m_error = u"dbus-daemon did not start"_s;
        return false;
    }
    // The daemon prints its address on standard output as one line; trimming drops the newline.
    m_address = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the mock alone; this process keeps its own system bus address.
    env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, m_address);
    m_mock.setProcessEnvironment(env);
    m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_mock.setStandardOutputFile(dir.filePath(u"mock.log"_s));
    m_mock.start(pythonProgram(), {u"-m"_s, u"dbusmock"_s, u"--template"_s, Template});
    if (!m_mock.waitForStarted(kPeerStartLimitMs)) {
        m_error = u"python-dbusmock did not start"_s;
        return false;
    }
    // Stored before connecting, so the destructor also drops a connection whose service never
    // appeared.
    m_connection = Connection;
    QDBusConnection conn = QDBusConnection::connectToBus(m_address, m_connection);
    QElapsedTimer waited;
    waited.start();
    while (!conn.interface() || !conn.interface()->isServiceRegistered(BusName)) {
        if (waited.elapsed() > kPeerStartLimitMs || m_mock.state() == QProcess::NotRunning) {
            m_error = u"the "_s + Template + u" mock did not appear on the bus"_s;
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}
