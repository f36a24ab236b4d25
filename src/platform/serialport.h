// Serial ports through termios: one open device file, every call synchronous and without
// waiting longer than asked (the file is non-blocking), no threads. Port numbers map to device
// files: the path set for the number, else /dev/ttyS(n-1). The opener can be replaced, so that
// a fake device can play the modem lines that pseudo-terminals lack.
#pragma once

#include <QString>

#include <functional>
#include <memory>

enum class SerialParity { None, Odd, Even, Mark, Space };

struct SerialConfig
{
    int baud = 9600;
    int dataBits = 8; // 5 to 8
    // 1 or 2; two stop bits with 5 data bits are one and a half on the line.
    int stopBits = 1;
    SerialParity parity = SerialParity::None;
    bool rtsCts = false;  // RTS/CTS flow control
    bool xonXoff = false; // XON/XOFF both ways
    friend bool operator==(const SerialConfig &, const SerialConfig &) = default;
};

// Modem lines as bits.
enum SerialLine {
    SerialDsr = 1,
    SerialCts = 2,
    SerialRts = 4,
    SerialDtr = 8,
    SerialRing = 16,
    SerialDcd = 32
};

class SerialDevice
{
public:
    virtual ~SerialDevice() = default;
    // The file is still a terminal device (a port that went away fails).
    virtual bool check() = 0;
    virtual bool readConfig(SerialConfig &config) = 0;
    // error: why the device refused (the system's text).
    virtual bool writeConfig(const SerialConfig &config, QString &error) = 0;
    // Bytes waiting in the input queue; -1 on an error.
    virtual qint64 queued() = 0;
    // What is there, at most max bytes, without waiting; -1 on an error.
    virtual qint64 read(char *data, qint64 max) = 0;
    // What the driver takes within waitMs (0: none taken); -1 on an error.
    virtual qint64 write(const char *data, qint64 size, int waitMs) = 0;
    // Waits up to ms for input; true when some is there.
    virtual bool waitReadable(int ms) = 0;
    // SerialLine bits; false when the device has no modem lines.
    virtual bool lines(int &state) = 0;
    virtual bool setLine(SerialLine line, bool on) = 0;
};

// The device file of port nr (1 to 256).
QString serialDevicePath(int nr);
// An empty path gives the number its default back.
void setSerialDevicePath(int nr, const QString &path);
void clearSerialDevicePaths();

// Opens the device for reading and writing, exclusively, as no controlling terminal; nullptr
// with the system's text in error when that fails or the file is no terminal.
std::unique_ptr<SerialDevice> openSerialDevice(const QString &path, QString &error);

// The system's device, whatever opener is set.
std::unique_ptr<SerialDevice> openSystemSerialDevice(const QString &path, QString &error);

using SerialDeviceOpener =
    std::function<std::unique_ptr<SerialDevice>(const QString &path, QString &error)>;
// Replaces the opener (an empty one: the real devices again).
void setSerialDeviceOpener(SerialDeviceOpener opener);
