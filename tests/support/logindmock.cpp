/*
 * Starts a mocked login manager on a bus of its own, makes it send its sleep and shutdown signals,
 * and reads back the locks it holds. The constructor starts the bus and keeps the outcome in
 * m_running and m_error. Later calls reach the mock through the connection named in m_connection,
 * so they need that start to have worked.
 */
#include "logindmock.h"
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

const QString kBusName = u"org.freedesktop.login1"_s;
const QString kMainPath = u"/org/freedesktop/login1"_s;
const QString kManager = u"org.freedesktop.login1.Manager"_s;

} // namespace

// The object's address in hex is part of the connection name, so two mocks alive in one process do
// not share a connection.
LogindMock::LogindMock()
    : m_dir(std::make_unique<QTemporaryDir>()),
      m_connection(u"tessmar_logindmock_"_s + QString::number(quintptr(this), 16))
{
    m_running = start();
}

LogindMock::~LogindMock() = default;

bool LogindMock::start()
{
    if (m_bus.start(m_dir->path(), u"logind"_s, kBusName, m_connection))
        return true;
    m_error = m_bus.error();
    return false;
}

bool LogindMock::emitSignal(const QString &name, bool start)
{
    QDBusMessage msg = QDBusMessage::createMethodCall(
        kBusName, kMainPath, u"org.freedesktop.DBus.Mock"_s, u"EmitSignal"_s);
    // The "b" is the D-Bus signature of the list after it: one boolean.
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
    // A failed call gives the same empty list as no locks, and m_error is left unchanged.
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return list;
    // Const matters: it selects the reading overloads of QDBusArgument.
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
