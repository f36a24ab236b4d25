// The result scale of a transfer with a device, shared by the serial, USB and plug-in modules
// (their send, read and exchange routines answer it as a 32-bit integer).
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

inline constexpr int32_t cTransferOK = 1;           // every byte moved
inline constexpr int32_t cTransferNotOpen = 0;      // not open, busy, or nothing could start
inline constexpr int32_t cTransferStopped = -1;     // the idle-abort event or a stop ended it
inline constexpr int32_t cTransferWriteFailed = -2; // the device refused the write
inline constexpr int32_t cTransferReadFailed = -3;  // the device failed the read
inline constexpr int32_t cTransferTimeout = -4;     // no byte moved within the time-out

// A device wait ends early when the application ends (a stop signal, a system shut-down); a
// user's stop reaches a device wait through the module's idle-abort event.
bool DeviceWaitEnding();
// The job's text for a transfer with the device Name that a stop ended.
QString TransferStoppedText(QStringView Name);
