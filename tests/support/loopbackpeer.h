// A TCP peer for the network client and device tests: a QTcpServer on 127.0.0.1 (free port) served
// by a thread of its own, so that it answers while the test's thread waits in the client. It keeps
// what it received, sends on request (optionally after a delay), answers every block through a
// handler when one is set, and closes the connection on request or after every block.
#pragma once

#include "eventwait.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <functional>
#include <vector>

class LoopbackPeer
{
public:
    // Answer to every received block (empty: none).
    using Responder = std::function<QByteArray(const QByteArray &Block)>;

    LoopbackPeer()
    {
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        m_thread.start();
        runBlocking([this] {
            m_server = new QTcpServer(m_context);
            m_server->listen(QHostAddress::LocalHost, 0);
            m_port = m_server->serverPort();
            QObject::connect(m_server, &QTcpServer::newConnection, m_context, [this] { accept(); });
        });
    }

    ~LoopbackPeer()
    {
        runBlocking([this] { delete m_context; });
        m_thread.quit();
        m_thread.wait();
    }

    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:") + QString::number(m_port); }

    int connections() const
    {
        QMutexLocker lock(&m_mutex);
        return m_connections;
    }
    QByteArray received() const
    {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }
    void setResponder(Responder Handler)
    {
        runBlocking([this, Handler] { m_responder = Handler; });
    }
    // Closes each connection once it has answered its first block (a device that goes away).
    void setCloseAfterBlock(bool Close)
    {
        runBlocking([this, Close] { m_closeAfterBlock = Close; });
    }

    // Sends to the current connection, after DelayMs when above 0. Without a connection yet
    // (the peer accepts on its own thread) it waits for the next one.
    void send(const QByteArray &Bytes, int DelayMs = 0)
    {
        onConnection(DelayMs, [Bytes](QTcpSocket *socket) {
            socket->write(Bytes);
            socket->flush();
        });
    }

    // Closes the current connection gracefully, after DelayMs when above 0; later sends go to
    // the next connection.
    void closeClient(int DelayMs = 0)
    {
        onConnection(DelayMs, [this](QTcpSocket *socket) {
            socket->disconnectFromHost();
            if (m_socket == socket)
                m_socket = nullptr;
        });
    }

    // Processes the caller's events until Condition holds or the suite's limit passes.
    static bool waitUntil(const std::function<bool()> &Condition)
    {
        return processEventsUntil(Condition);
    }

private:
    void runBlocking(const std::function<void()> &Fn)
    {
        QMetaObject::invokeMethod(m_context, Fn, Qt::BlockingQueuedConnection);
    }

    // Runs Action on the current connection (after DelayMs), or on the next one to come.
    void onConnection(int DelayMs, std::function<void(QTcpSocket *)> Action)
    {
        QMetaObject::invokeMethod(
            m_context,
            [this, DelayMs, Action] {
                auto run = [this, Action] {
                    if (m_socket)
                        Action(m_socket);
                    else
                        m_pending.push_back(Action);
                };
                if (DelayMs > 0)
                    QTimer::singleShot(DelayMs, m_context, run);
                else
                    run();
            },
            Qt::QueuedConnection);
    }

    void accept()
    {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            {
                QMutexLocker lock(&m_mutex);
                ++m_connections;
            }
            m_socket = socket;
            QObject::connect(socket, &QTcpSocket::readyRead, m_context, [this, socket] {
                const QByteArray block = socket->readAll();
                {
                    QMutexLocker lock(&m_mutex);
                    m_received += block;
                }
                if (m_responder) {
                    const QByteArray answer = m_responder(block);
                    if (!answer.isEmpty())
                        socket->write(answer);
                }
                if (m_closeAfterBlock) {
                    socket->disconnectFromHost();
                    if (m_socket == socket)
                        m_socket = nullptr;
                }
            });
            const auto pending = std::move(m_pending);
            m_pending.clear();
            for (const auto &action : pending)
                if (m_socket)
                    action(m_socket);
        }
    }

    QThread m_thread;
    QObject *m_context = nullptr;
    QTcpServer *m_server = nullptr;
    QPointer<QTcpSocket> m_socket;
    Responder m_responder;
    bool m_closeAfterBlock = false;
    std::vector<std::function<void(QTcpSocket *)>> m_pending;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    int m_connections = 0;
    QByteArray m_received;
};
