// USB printers for the tests, without a USB bus: a umockdev testbed with the devices of a
// description file (sysfs attributes, udev properties, the /dev/bus/usb nodes) whose usbdevfs
// ioctls are answered from a script (device ID answers, then one line per bulk transfer:
// "out ok", "out stall", "out short N", "out timeout", "in HEX", "in timeout"). libusb itself
// enumerates and transfers, so the code under test runs unchanged. The program must run under
// umockdev's preload library: runUnderUmockdev re-executes it through umockdev-wrapper.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class UsbPrinterBed
{
public:
    UsbPrinterBed(const QString &DescriptionFile, const QString &ScriptFile);
    ~UsbPrinterBed();
    bool isValid() const;

    // Forgets what the devices did and sets their transfer lines anew.
    void reset();
    void script(const QString &Node, const QString &Lines);
    QByteArray written(const QString &Node) const;
    int outTransfers(const QString &Node) const;
    // The kernel's driver was detached for a claim, and given back after.
    bool detached(const QString &Node) const;
    bool reattached(const QString &Node) const;

    // In main(), before anything else: returns only when the preload library is in place.
    static void runUnderUmockdev(int argc, char **argv);

    struct Private;

private:
    std::unique_ptr<Private> d;
};
