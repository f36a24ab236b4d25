// USB printers: the printer-class interfaces of the present devices (through libusb-1.0 and the
// device folders of sysfs) and bulk transfers to one of them. A printer that libusb cannot open
// (no access to its /dev/bus/usb node) but that the kernel's usblp driver serves is reached
// through its device file /dev/usb/lpN instead.
//
// Location: the port is libusb_get_port_number (the port on the parent hub), the hub is the
// parent hub's device address on its bus (lsusb's "Device" number). Description: the device's
// iProduct string, else the model of its IEEE-1284 device ID ("MFG MDL").
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>

struct UsbPrinterEntry
{
    QString description; // empty: none could be read
    // "usb:BBB:DDD:I" (bus, device address, interface) or the usblp device file.
    QString path;
    // "Port_#PPPP.Hub_#HHHH"; empty when the device sits on a root hub's port with no hub
    // address to name.
    QString location;
    QString className;   // "Printer"
    QByteArray deviceId; // the IEEE-1284 device ID text; empty when missing or broken
};

// The printer-class interfaces of all present USB devices, in bus order.
QList<UsbPrinterEntry> usbPrinterEntries();

// One printer-class interface of a descriptor set (sysfs "descriptors": the device descriptor
// followed by configuration descriptors).
struct UsbPrinterInterface
{
    int configValue = 0;
    int interfaceNumber = 0;
    int altSetting = 0;
    int protocol = 0; // 1 unidirectional, 2 bidirectional, 3 IEEE-1284.4
    int outEndpoint = -1;
    int inEndpoint = -1; // -1: none
};
// Broken or truncated descriptors end the walk; what was complete before stays.
QList<UsbPrinterInterface> usbPrinterInterfaces(QByteArrayView DescriptorSet);

// The text of a GET_DEVICE_ID answer (two-byte big-endian length, then the text); empty when
// the length does not fit the answer or the text is not "KEY:value;" pairs.
QByteArray usbDeviceIdFromReply(QByteArrayView Reply);
// A value of the device ID by its key or its long form (MFG/MANUFACTURER, MDL/MODEL, ...).
QString usbDeviceIdField(QByteArrayView DeviceId, QStringView Key, QStringView LongKey);
// "MFG MDL", or MDL alone; empty without a model.
QString usbDescriptionFromDeviceId(QByteArrayView DeviceId);

enum class UsbIo { Done, Failed, TimedOut };

// One opened printer interface (claimed, the kernel's driver detached until close) or device
// file. Transfers wait at most their time-out (0: without limit); a transfer that runs out is
// cancelled and has ended before the call returns, so the caller's buffer is free again.
class UsbPrinterChannel
{
public:
    // nullptr when the path names no present printer or it cannot be opened; Error says why.
    static std::unique_ptr<UsbPrinterChannel> open(const QString &Path, QString &Error);
    virtual ~UsbPrinterChannel() = default;

    virtual UsbIo write(const char *Data, int Size, int &Done, int TimeoutMs) = 0;
    virtual UsbIo read(char *Data, int Size, int &Done, int TimeoutMs) = 0;
    // Releases the interface (the kernel's driver comes back); false when that failed.
    virtual bool close() = 0;
};
