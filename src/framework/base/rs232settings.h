// The process-wide settings of the serial-port layer, read at start from section "RS232" of
// the application ini. The serial modules read them when they are created and when they
// connect; nothing else writes them.
#pragma once

#include <QString>

#include <cstdint>

extern int32_t ComOverTimerMaxBytes;        // 500
extern int32_t ComSecondConnectTryTicks;    // 100
extern int32_t ComSecondComSetParsTryTicks; // 100
extern QString ComCompatibilityOptions;     // empty
extern int32_t ComOverTimerInterval;        // 100
extern int32_t ComSetCommStateTryCnt;       // 3; negative or above 10 becomes 10
extern int32_t ComSetCommStateTryPause;     // 100; negative or above 5000 becomes 5000

// ComDevices: the device files of ports, "COM3=/dev/ttyUSB0;COM4=/dev/ttyACM0" (a port not
// listed is /dev/ttyS(n-1)).

// Reads the keys of section "RS232" (defaults as above, nothing written back).
void LoadRS232Settings();
