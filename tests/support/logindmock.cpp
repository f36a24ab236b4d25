#include "logindmock.h"

#include "peerwait.h"
#include "python.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

const QString kBusName = u"org.freedesktop.login1"_s;
const QString kMainPath = u"/org/freedesktop/login1"_s;
const QString kManager = u"org.freedesktop.login1.Manager"_s;

} // namespace

LogindMock::LogindMock()
    : m_dir(std::make_unique<QTemporaryDir>()),
      m_connection(u"tessmar_logindmock_"_s + QString::number(quintptr(this), 16))
{
    m_running = start();
}

LogindMock::~LogindMock()
{
    QDBusConnection::disconnectFromBus(m_connection);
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

bool LogindMock::start()
{
    m_daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s,
                                      u"--address=unix:path="_s + m_dir->filePath(u"bus"_s)});
    if (!m_daemon.waitForStarted(kPeerStartLimitMs) ||
        !m_daemon.waitForReadyRead(kPeerStartLimitMs)) {
        m_error = u"dbus-daemon did not start"_s;
        return false;
    }
    m_address = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, m_address);
    m_mock.setProcessEnvironment(env);
    m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_mock.setStandardOutputFile(m_dir->filePath(u"mock.log"_s));
    m_mock.start(pythonProgram(), {u"-m"_s, u"dbusmock"_s, u"--template"_s, u"logind"_s});
    if (!m_mock.waitForStarted(kPeerStartLimitMs)) {
        m_error = u"python-dbusmock did not start"_s;
        return false;
    }
    QDBusConnection conn = QDBusConnection::connectToBus(m_address, m_connection);
    QElapsedTimer waited;
    waited.start();
    while (!conn.interface() || !conn.interface()->isServiceRegistered(kBusName)) {
        if (waited.elapsed() > kPeerStartLimitMs || m_mock.state() == QProcess::NotRunning) {
            m_error = u"the logind mock did not appear on the bus"_s;
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

bool LogindMock::emitSignal(const QString &name, bool start)
{
    QDBusMessage msg = QDBusMessage::createMethodCall(
        kBusName, kMainPath, u"org.freedesktop.DBus.Mock"_s, u"EmitSignal"_s);
    msg << kManager << name << u"b"_s << QVariantList{start};
    const QDBusMessage answer = QDBusConnection(m_connection).call(msg, QDBus::Block, 10000);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        m_error = name + u": "_s + answer.errorMessage();
        return false;
    }
    return true;
}

bool LogindMock::emitPrepareForSleep(bool start)
{
    return emitSignal(u"PrepareForSleep"_s, start);
}

bool LogindMock::emitPrepareForShutdown(bool start)
{
    return emitSignal(u"PrepareForShutdown"_s, start);
}

QStringList LogindMock::inhibitors()
{
    const QDBusMessage msg =
        QDBusMessage::createMethodCall(kBusName, kMainPath, kManager, u"ListInhibitors"_s);
    const QDBusMessage answer = QDBusConnection(m_connection).call(msg, QDBus::Block, 10000);
    QStringList list;
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return list;
    const QDBusArgument arg = answer.arguments().first().value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        arg.beginStructure();
        arg >> what >> who >> why >> mode >> uid >> pid;
        arg.endStructure();
        list.append(QStringList{what, who, why, mode}.join(u' '));
    }
    arg.endArray();
    return list;
}
