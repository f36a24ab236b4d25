// Tests run as root, where setting the clock works: no test may move it. The guard keeps the
// family's local clock consent off (a session must never take the server's time) and fails the
// test when the wall clock moved against the monotonic clock.
#pragma once

#include "framework/text/compatcodes.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdlib>

class WallClockGuard
{
public:
    WallClockGuard()
    {
        SetCompatZ2Allowed(false);
        m_wallStart = QDateTime::currentMSecsSinceEpoch();
        m_monotonic.start();
    }
    void check() const
    {
        const qint64 drift =
            (QDateTime::currentMSecsSinceEpoch() - m_wallStart) - m_monotonic.elapsed();
        EXPECT_LE(std::llabs(drift), 60000) << "the wall clock was moved by " << drift << " ms";
    }

private:
    qint64 m_wallStart = 0;
    QElapsedTimer m_monotonic;
};
