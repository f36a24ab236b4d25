// Waits until a condition holds, processing the test's own events meanwhile: for peers that
// answer through the event loop (sockets, D-Bus signals, watchers) and for what another process
// leaves behind (a file, a line, its end). Without an event loop it only polls.
#pragma once

#include "peerwait.h"

#include <QTest>

#include <functional>

// True once done holds; false when the limit passed first. The limit only catches a hang.
inline bool processEventsUntil(const std::function<bool()> &done, int timeoutMs = kPeerStartLimitMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}
