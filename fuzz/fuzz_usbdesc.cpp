// What USB printers send and what selects them. Input: one byte that says what the rest is
// (0: a descriptor set as sysfs keeps it, 1: a GET_DEVICE_ID answer, 2: a selector text,
// 3: a location text), then that. Properties: printer interfaces have a bulk OUT endpoint and
// come from complete descriptors; a device ID comes from inside the answer and holds a
// "KEY:value" pair; the selector's options come from its fifth piece; a location's numbers are
// digits.
#include "fuzzsupport.h"

#include "framework/devices/usbmodule.h"
#include "framework/devices/usbtransfer.h"
#include "platform/usbdevices.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::isolate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView rest = fuzz::bytesOf(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        for (const UsbPrinterInterface &iface : usbPrinterInterfaces(rest)) {
            fuzz::require(iface.outEndpoint >= 0 && !(iface.outEndpoint & 0x80),
                          "a printer interface has a bulk OUT endpoint");
            fuzz::require(iface.inEndpoint < 0 || (iface.inEndpoint & 0x80),
                          "its IN endpoint is an IN address");
        }
        fuzz::require(usbPrinterInterfaces(rest).size() <= rest.size() / 16,
                      "each interface takes an interface and an endpoint descriptor");
        break;
    case 1: {
        const QByteArray id = usbDeviceIdFromReply(rest);
        fuzz::require(id.isEmpty() || (id.contains(':') && id.size() + 2 <= rest.size()),
                      "the ID is a KEY:value text from inside the answer");
        const QString description = usbDescriptionFromDeviceId(id);
        fuzz::require(description.isEmpty() || !usbDeviceIdField(id, u"MDL", u"MODEL").isEmpty(),
                      "a description needs a model");
        break;
    }
    case 2: {
        const QString text = QString::fromUtf8(rest);
        const TUSBSelector selector = UsbSelectorFromText(text);
        fuzz::require(!selector.StaticIO || text.count(u',') >= 4, "options are the fifth piece");
        break;
    }
    default: {
        int32_t port = -2;
        int32_t hub = -2;
        if (UsbParseLocation(QString::fromUtf8(rest), port, hub))
            fuzz::require(port >= 0 && hub >= 0, "parsed numbers are digits");
        break;
    }
    }
    return 0;
}
