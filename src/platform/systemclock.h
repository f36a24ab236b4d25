// Stepping the machine's wall clock. Needs the right to set the time (CAP_SYS_TIME); without it
// the step fails and the clock stays as it was.
#pragma once

#include <QDateTime>

// Sets the real-time clock to When; True when the kernel took it.
[[nodiscard]] bool SetSystemClock(const QDateTime &When);
