// Processes the test's own events until a condition holds: for peers that answer through the
// event loop (sockets, D-Bus signals, watchers).
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

inline bool processEventsUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
