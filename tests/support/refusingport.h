// A loopback port that refuses connects: a socket bound to it, never listening, holds it for the
// object's life, so no test running at the same time can take it meanwhile (a port picked free
// and closed again can be anybody's by the time it is used).
#pragma once

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Binds the socket to a free loopback port; the port, or 0 when it could not be bound.
inline quint16 bindToLoopback(int socket)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

class RefusingPort
{
public:
    RefusingPort()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        m_port = bindToLoopback(m_socket);
    }
    ~RefusingPort()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    // 0 when no port could be bound.
    quint16 port() const { return m_port; }
    // "127.0.0.1:<port>"
    QString address() const { return QStringLiteral("127.0.0.1:") + QString::number(m_port); }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};
