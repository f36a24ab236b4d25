// The log-control channel between programs of one user: a program listens on a local socket in
// the user's runtime folder, named after the program and its process id, and takes lines
// "wParam,lParam" (the two parameters of the log-control message). Only connections of the
// same user are served.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QLocalServer;

class LogControlListener
{
public:
    using Handler = std::function<void(int wParam, int lParam)>;

    // Listens for this process under the program's name; not listening when the runtime folder
    // or the socket cannot be had. The handler runs on this thread, from its event loop.
    LogControlListener(const QString &program, Handler handler);
    ~LogControlListener();
    LogControlListener(const LogControlListener &) = delete;
    LogControlListener &operator=(const LogControlListener &) = delete;

    bool isListening() const { return m_server != nullptr; }
    // The socket's full name; empty when not listening.
    QString socketName() const;

private:
    void serve();

    Handler m_handler;
    std::unique_ptr<QLocalServer> m_server;
};

// The sockets on which the programs of process pid listen.
QStringList logControlSockets(int64_t pid);
// Delivers one message; true when it was written within waitMs for connecting and again for
// writing.
bool sendLogControl(const QString &socketName, int wParam, int lParam, int waitMs);
