/*
 * Carries pairs of integers between processes of one user over a local socket. The constructor
 * opens the socket, serve() checks the peer of each new connection and hooks its incoming data to
 * readMessageLines, and that passes well-formed lines to the handler. A sender finds the sockets
 * of a process with logControlSockets and writes one line to each it chooses with sendLogControl.
 */
#include "platform/logcontrol.h"

#include "platform/privatefolder.h"
#include "platform/systemevents.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 cMaxLineLength = 64;

QString socketFileName(const QString &program, int64_t pid)
{
    return u"qzmsg-"_s + program + u'-' + QString::number(pid) + u".sock"_s;
}

// One "wParam,lParam" line; false for anything else.
bool parseMessageLine(const QByteArray &line, int &wParam, int &lParam)
{
    const QList<QByteArray> parts = line.trimmed().split(',');
    bool okW = false;
    bool okL = false;
    wParam = parts.value(0).trimmed().toInt(&okW);
    lParam = parts.value(1).trimmed().toInt(&okL);
    // "3,-1" passes; "3" fails because the missing second part reads as empty, and "1,2,3" fails
    // on the count.
    return parts.size() == 2 && okW && okL;
}

void readMessageLines(QLocalSocket *socket, const LogControlListener::Handler &handler)
{
    while (socket->canReadLine()) {
        int wParam = 0;
        int lParam = 0;
        // The parse stands first because it also consumes the line: with an empty handler tested
        // first, the loop would never end.
        if (parseMessageLine(socket->readLine(cMaxLineLength), wParam, lParam) && handler)
            handler(wParam, lParam);
    }
    // A line never ends: the peer is not speaking this protocol.
    if (socket->bytesAvailable() > cMaxLineLength)
        socket->abort();
}

} // namespace

LogControlListener::LogControlListener(const QString &program, Handler handler)
    : m_handler(std::move(handler))
{
    const QString folder = userRuntimeFolder();
    if (folder.isEmpty())
        return;
    const QString name = folder + socketFileName(program, ::getpid());
    // A process that died without cleaning up may have had the same id, and listen() fails while
    // its socket file is there.
    QLocalServer::removeServer(name);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        m_server.reset();
        return;
    }
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(),
                     [this] { serve(); });
}

LogControlListener::~LogControlListener() = default;

QString LogControlListener::socketName() const
{
    return m_server ? m_server->fullServerName() : QString();
}

void LogControlListener::serve()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!socketPeerIsSameUser(int(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The sockets are children of m_server, which is declared after m_handler and so destroyed
        // before it: no line can reach a handler that is gone.
        QObject::connect(socket, &QLocalSocket::readyRead, socket,
                         [this, socket] { readMessageLines(socket, m_handler); });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

QStringList logControlSockets(int64_t pid)
{
    const QString folder = userRuntimeFolder();
    if (folder.isEmpty())
        return {};
    QDir dir(folder);
    QStringList sockets;
    const QString pattern = socketFileName(u"*"_s, pid);
    // Qt lists sockets as system files, hence QDir::System. Names alone are matched, so a dead
    // process's leftover socket can be returned; sendLogControl then fails to connect.
    for (const QString &name : dir.entryList({pattern}, QDir::System | QDir::Files))
        sockets.append(dir.filePath(name));
    return sockets;
}

bool sendLogControl(const QString &socketName, int wParam, int lParam, int waitMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketName);
    if (!socket.waitForConnected(waitMs))
        return false;
    socket.write(QByteArray::number(wParam) + ',' + QByteArray::number(lParam) + '\n');
    const bool written = socket.waitForBytesWritten(waitMs);
    socket.disconnectFromServer();
    return written;
}
