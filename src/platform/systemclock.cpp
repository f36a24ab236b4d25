/*
 * Steps CLOCK_REALTIME to a given moment; an invalid time is refused before the kernel is asked.
 */
#include "platform/systemclock.h"

#include <ctime>

bool SetSystemClock(const QDateTime &When)
{
    if (!When.isValid())
        return false;
    const qint64 ms = When.toMSecsSinceEpoch();
    timespec ts{};
    ts.tv_sec = time_t(ms / 1000);
    // 1500 ms become 1 s and 500000000 ns.
    ts.tv_nsec = long(ms % 1000) * 1000000L;
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}
