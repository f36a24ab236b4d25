// Device files written by name: a parallel port (/dev/lpN), any character device, a FIFO or a
// regular file. Every call opens the file, writes and closes it again; nothing is created, and
// a write never waits longer than asked (O_NONBLOCK and poll()). LPT port numbers map to
// /dev/lp(n-1) unless a path is set for the number. The status query of a parallel port (the
// LPGETSTATUS ioctl) can be replaced, for machines without one.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

enum class DeviceFileMode { Append, Truncate };

// Opens the file for writing and closes it again; false when it does not exist or refuses.
bool deviceFileOpens(const QString &path);

// Bytes written within timeoutMs of the start (a regular file appended to or truncated first);
// -1 when the file does not open.
qint64 writeDeviceFile(const QString &path, const QByteArray &data, int timeoutMs,
                       DeviceFileMode mode = DeviceFileMode::Append);

// The device file of LPT port nr (1 to 256).
QString lptDevicePath(int nr);
// An empty path gives the number its default back.
void setLptDevicePath(int nr, const QString &path);
void clearLptDevicePaths();

// The status byte of a parallel port (the LP_P* bits of linux/lp.h); false when the device has
// no such status.
using LptStatusReader = std::function<bool(int fd, int &status)>;
// Replaces the query (an empty one: the ioctl again).
void setLptStatusReader(LptStatusReader reader);

enum class LptStatus { NotOpened, NoStatus, Ready, NotReady };
// Opens the device and asks its status byte.
LptStatus lptDeviceStatus(const QString &path);
// Selected, no error and paper present.
bool lptStatusReady(uint8_t status);
