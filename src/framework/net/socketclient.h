// The socket client under the TCP client: a QTcpSocket that keeps its target host and port,
// reports its state changes as status texts, tells a disconnect made on this side from a close
// by the peer, and waits for its events by running the thread's event loop (so timers and a
// stop request stay live). The routines the TCP client writes and reads through are in
// socketclient_p.h.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <stdexcept>

// A failure of the socket (read time-out, closed connection, refused write).
class ESocketError : public std::runtime_error
{
public:
    explicit ESocketError(const QString &Text) : std::runtime_error(Text.toStdString()) {}
};

class TcpSocketClient : public QTcpSocket
{
public:
    explicit TcpSocketClient(QObject *parent = nullptr);
    ~TcpSocketClient() override;

    QString Host;
    uint16_t Port = 0;
    // The socket's own connect time-out (ms); 0: the system's.
    int32_t ConnectTimeout = 0;
    // Time-out of a blocking read (ms); below 0: none.
    int32_t ReadTimeout = -1;
    // State changes as texts ("Connecting to ...", "Connected.", "Disconnected.").
    std::function<void(const QString &Text)> OnStatus;
    // A disconnect made on this side (Disconnect) of a socket that was open or opening; a close
    // by the peer does not fire it.
    std::function<void()> OnDisconnected;

    bool IsConnected() const { return state() == QAbstractSocket::ConnectedState; }
    // Neither connected nor on the way there.
    bool IsIdle() const { return state() == QAbstractSocket::UnconnectedState; }
    // Starts connecting to Host:Port; the outcome arrives through the event loop.
    void StartConnect();
    // Closes this side: NotifyPeer closes gracefully, otherwise (or when that does not finish
    // at once) the connection is dropped.
    void Disconnect(bool NotifyPeer);
    // The text of the last failure (connect, time-out), empty when none.
    QString LastErrorText() const { return m_errorText; }

    // One wait for the next event of this thread, at most until Deadline (TickCount). Runs the
    // thread's event loop once; without one, blocks on the socket itself.
    void WaitForEvent(int64_t Deadline);
    // Takes in what the system already holds for the socket, without waiting.
    void CheckForDataOnSource();
    // Hands every buffered byte to the system; raises when the connection goes first.
    void FlushAll();

private:
    void stateChangedTo(QAbstractSocket::SocketState State);

    QString m_errorText;
    QTimer *m_connectTimer = nullptr;
};
