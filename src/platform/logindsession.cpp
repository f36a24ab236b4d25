/*
 * Subscribes to logind's sleep and shutdown signals and passes them to the caller's handlers, and
 * holds an inhibitor lock that delays a shutdown. The constructor does both, blocking while it
 * asks for the lock; either can fail without the other, so isWatching() and holdsShutdownDelay()
 * are asked separately.
 */
#include "platform/logindsession.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView cLogindService = u"org.freedesktop.login1";
constexpr QStringView cLogindPath = u"/org/freedesktop/login1";
constexpr QStringView cLogindManager = u"org.freedesktop.login1.Manager";
constexpr int cInhibitWaitMs = 2000;

} // namespace

LogindSession::LogindSession(Handlers handlers, const QString &who, const QString &why,
                             const QString &busAddress)
    : m_handlers(std::move(handlers))
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!busAddress.isEmpty()) {
        // Qt keeps connections by name, so the object's address keeps two live sessions apart. The
        // name stays empty for the shared system bus, which the destructor must not disconnect.
        m_connectionName = u"logindsession-"_s + QString::number(quintptr(this), 16);
        bus = QDBusConnection::connectToBus(busAddress, m_connectionName);
    }
    if (!bus.isConnected())
        return;
    const QString service = cLogindService.toString();
    const QString path = cLogindPath.toString();
    const QString manager = cLogindManager.toString();
    m_watching = bus.connect(service, path, manager, u"PrepareForSleep"_s, this,
                             SLOT(onPrepareForSleep(bool))) &&
                 bus.connect(service, path, manager, u"PrepareForShutdown"_s, this,
                             SLOT(onPrepareForShutdown(bool)));
    takeShutdownDelay(bus, who, why);
}

LogindSession::~LogindSession()
{
    releaseShutdownDelay();
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

void LogindSession::takeShutdownDelay(QDBusConnection &bus, const QString &who, const QString &why)
{
    const QString service = cLogindService.toString();
    // Without this test the call below could make the bus try to start the service, or wait for an
    // answer for nothing.
    if (!bus.interface() || !bus.interface()->isServiceRegistered(service))
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, cLogindPath.toString(),
                                                       cLogindManager.toString(), u"Inhibit"_s);
    call << u"shutdown"_s << who << why << u"delay"_s;
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, cInhibitWaitMs);
    // The lock lasts while its descriptor is open, so it is kept in the member beyond the reply.
    if (reply.isValid())
        m_shutdownDelay = reply.value();
}

// Closing the lock's descriptor releases it.
void LogindSession::releaseShutdownDelay()
{
    m_shutdownDelay = QDBusUnixFileDescriptor();
}

void LogindSession::onPrepareForSleep(bool start)
{
    if (m_handlers.onSleep)
        m_handlers.onSleep(start);
}

// The lock is not released here: the owner calls releaseShutdownDelay() when its work is done, or
// the shutdown waits for the manager's limit. Once released, it is not taken again.
void LogindSession::onPrepareForShutdown(bool start)
{
    if (m_handlers.onShutdown)
        m_handlers.onShutdown(start);
}
