// Processes the test's own events until a condition holds: for peers that answer through the
// event loop (sockets, D-Bus signals, watchers).
#pragma once

#include <QTest>

#include <functional>

inline bool processEventsUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    return QTest::qWaitFor(done, timeoutMs);
}
