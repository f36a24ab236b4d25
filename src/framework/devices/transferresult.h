// The result scale of a transfer with a device, shared by the serial, USB and plug-in modules
// (their send, read and exchange routines answer it as a 32-bit integer).
#pragma once

#include <cstdint>

inline constexpr int32_t cTransferOK = 1;           // every byte moved
inline constexpr int32_t cTransferNotOpen = 0;      // not open, busy, or nothing could start
inline constexpr int32_t cTransferStopped = -1;     // the idle-abort event ended the wait
inline constexpr int32_t cTransferWriteFailed = -2; // the device refused the write
inline constexpr int32_t cTransferReadFailed = -3;  // the device failed the read
inline constexpr int32_t cTransferTimeout = -4;     // no byte moved within the time-out
