/*
 * Finds USB printers and moves bytes to and from one of them. usbPrinterEntries() takes the device
 * list from libusb but the descriptors from sysfs, which needs no opened device, and gives each
 * printer interface a path. UsbPrinterChannel::open() takes such a path back: a "usb:" path is
 * looked up among the present devices and claimed through libusb, another is opened as a device
 * file. Either way the caller gets a channel that owns its handle or descriptor until close() or
 * destruction. The libusb side shares one process-wide context.
 */
#include "usbdevices.h"

#include <QDir>
#include <QFile>

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kUsbClassPrinter = 7;
constexpr int kUsbSubclassPrinter = 1;
constexpr int kUsbDescDevice = 1;
constexpr int kUsbDescConfig = 2;
constexpr int kUsbDescInterface = 4;
constexpr int kUsbDescEndpoint = 5;
constexpr int kUsbDeviceIdMax = 1024;
constexpr int kUsbDeviceIdTimeoutMs = 1000;
const QString kUsbSysfsDevices = u"/sys/bus/usb/devices/"_s;

// One context for the process, made on first use; libusb serves it from any thread.
libusb_context *usbContext()
{
    // A static local is initialised once even when threads race for it. A failed libusb_init is
    // kept as null too, so later calls see the failure and do not try again.
    static libusb_context *const context = [] {
        libusb_context *made = nullptr;
        return libusb_init(&made) == 0 ? made : nullptr;
    }();
    return context;
}

// A missing, unreadable or empty attribute all give an empty array, which the callers take as "not
// there".
QByteArray usbSysfsRead(const QString &RelPath)
{
    QFile file(kUsbSysfsDevices + RelPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The kernel's name of the device: bus "-" the port chain joined by "." ("1-1.2"); empty for
// a root hub.
QString usbSysfsName(libusb_device *Device)
{
    // USB allows a chain of at most seven ports, so eight bytes hold it.
    uint8_t ports[8];
    const int count = libusb_get_port_numbers(Device, ports, int(sizeof ports));
    if (count <= 0)
        return {};
    QString name = QString::number(libusb_get_bus_number(Device)) + u'-';
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            name += u'.';
        name += QString::number(ports[i]);
    }
    return name;
}

// Bus 1, address 5, interface 0 gives "usb:001:005:0", the form usbParseTarget() reads back. The
// address is assigned when the device is plugged in, so a path does not outlast a replug.
QString usbLibusbPath(libusb_device *Device, int Interface)
{
    return u"usb:%1:%2:%3"_s.arg(libusb_get_bus_number(Device), 3, 10, QChar(u'0'))
        .arg(libusb_get_device_address(Device), 3, 10, QChar(u'0'))
        .arg(Interface);
}

// The usblp device file of the interface ("/dev/usb/lp0"), when the driver serves it.
QString usbLpNode(const QString &InterfaceName)
{
    const QStringList nodes =
        QDir(kUsbSysfsDevices + InterfaceName + u"/usbmisc"_s).entryList({u"lp*"_s}, QDir::Dirs);
    return nodes.isEmpty() ? QString() : u"/dev/usb/"_s + nodes.first();
}

// Sends the printer class's GET_DEVICE_ID. The request wants the configuration's zero-based index,
// so value 1 is sent as 0, and the interface in the high byte with the alternate setting in the
// low one: interface 1, setting 0 gives 0x0100. A failed or empty transfer gives an empty ID.
QByteArray usbQueryDeviceId(libusb_device_handle *Handle, const UsbPrinterInterface &Iface)
{
    unsigned char reply[kUsbDeviceIdMax];
    const int got =
        libusb_control_transfer(Handle,
                                uint8_t(LIBUSB_ENDPOINT_IN) | uint8_t(LIBUSB_REQUEST_TYPE_CLASS) |
                                    uint8_t(LIBUSB_RECIPIENT_INTERFACE),
                                0, uint16_t(Iface.configValue > 0 ? Iface.configValue - 1 : 0),
                                uint16_t(Iface.interfaceNumber << 8 | Iface.altSetting), reply,
                                sizeof reply, kUsbDeviceIdTimeoutMs);
    if (got <= 0)
        return {};
    return usbDeviceIdFromReply(QByteArrayView(reinterpret_cast<const char *>(reply), got));
}

// At least one "KEY:value" pair of printable text; else nothing.
QByteArray usbCheckedDeviceId(const QByteArray &Text)
{
    if (!Text.contains(':'))
        return {};
    for (const char c : Text) {
        // The cast makes bytes from 0x80 up count as large, not negative, so text beyond ASCII
        // passes while NUL and other control bytes reject the whole ID.
        if (uint8_t(c) < 0x20 && c != '\r' && c != '\n' && c != '\t')
            return {};
    }
    return Text;
}

struct UsbTarget
{
    int bus = -1;
    int address = -1;
    int interfaceNumber = -1;
};

// Splits "usb:BBB:DDD:I" into numbers. toInt reads base 10, so the padded "010" is 10 and not
// octal. Target may be partly written when this returns false, so it counts only on true.
bool usbParseTarget(QStringView Path, UsbTarget &Target)
{
    if (!Path.startsWith(u"usb:"))
        return false;
    const QList<QStringView> parts = Path.mid(4).split(u':');
    if (parts.size() != 3)
        return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    Target.bus = parts[0].toInt(&ok1);
    Target.address = parts[1].toInt(&ok2);
    Target.interfaceNumber = parts[2].toInt(&ok3);
    return ok1 && ok2 && ok3;
}

// The time-out is tested first, so it is reported as such even if some bytes moved; Done still
// tells how many. Otherwise a short count is a failure.
UsbIo usbIoFromLibusb(int Result, int Done, int Size)
{
    if (Result == LIBUSB_ERROR_TIMEOUT)
        return UsbIo::TimedOut;
    return Result == 0 && Done == Size ? UsbIo::Done : UsbIo::Failed;
}

// Bulk transfers over an interface that open() has already claimed. The channel owns the handle; a
// null m_handle means closed, after which transfers fail and a further close() does nothing.
class UsbLibusbChannel : public UsbPrinterChannel
{
public:
    UsbLibusbChannel(libusb_device_handle *Handle, const UsbPrinterInterface &Iface)
        : m_handle(Handle), m_iface(Iface)
    {}
    ~UsbLibusbChannel() override { close(); }

    UsbIo write(const char *Data, int Size, int &Done, int TimeoutMs) override
    {
        return transfer(m_iface.outEndpoint, const_cast<char *>(Data), Size, Done, TimeoutMs);
    }
    UsbIo read(char *Data, int Size, int &Done, int TimeoutMs) override
    {
        Done = 0;
        // A one-way printer has no IN endpoint; -1 must not reach the cast to uint8_t, which would
        // make it endpoint 0xFF.
        if (m_iface.inEndpoint < 0)
            return UsbIo::Failed;
        return transfer(m_iface.inEndpoint, Data, Size, Done, TimeoutMs);
    }
    bool close() override
    {
        if (!m_handle)
            return true;
        // With auto-detach on, releasing gives the interface back to the kernel's driver.
        const int released = libusb_release_interface(m_handle, m_iface.interfaceNumber);
        libusb_close(m_handle);
        m_handle = nullptr;
        // A printer that was unplugged has no interface left to give back, so that counts as
        // closed.
        return released == 0 || released == LIBUSB_ERROR_NO_DEVICE;
    }

private:
    // libusb's synchronous transfer cancels a transfer that runs out and waits for it to end.
    UsbIo transfer(int Endpoint, char *Data, int Size, int &Done, int TimeoutMs)
    {
        Done = 0;
        if (!m_handle)
            return UsbIo::Failed;
        int moved = 0;
        // libusb takes 0 as no limit, as the channel does. Negative values are raised to 0 because
        // the unsigned cast would turn them into huge ones.
        const int result = libusb_bulk_transfer(m_handle, uint8_t(Endpoint),
                                                reinterpret_cast<unsigned char *>(Data), Size,
                                                &moved, unsigned(qMax(0, TimeoutMs)));
        Done = moved;
        // A stalled endpoint refuses further transfers until its halt is cleared. This transfer
        // still returns Failed; clearing only lets a later one go through.
        if (result == LIBUSB_ERROR_PIPE)
            libusb_clear_halt(m_handle, uint8_t(Endpoint));
        // A read that brought fewer bytes is not an error of the transfer.
        if (result == 0 && (Endpoint & LIBUSB_ENDPOINT_IN))
            return UsbIo::Done;
        return usbIoFromLibusb(result, moved, Size);
    }

    libusb_device_handle *m_handle;
    UsbPrinterInterface m_iface;
};

// The same channel over a usblp device file. It owns the descriptor, and m_fd at -1 means closed.
class UsbFileChannel : public UsbPrinterChannel
{
public:
    explicit UsbFileChannel(int Fd) : m_fd(Fd) {}
    ~UsbFileChannel() override { close(); }

    UsbIo write(const char *Data, int Size, int &Done, int TimeoutMs) override
    {
        return transfer(POLLOUT, const_cast<char *>(Data), Size, Done, TimeoutMs);
    }
    UsbIo read(char *Data, int Size, int &Done, int TimeoutMs) override
    {
        return transfer(POLLIN, Data, Size, Done, TimeoutMs);
    }
    bool close() override
    {
        if (m_fd < 0)
            return true;
        const int closed = ::close(m_fd);
        m_fd = -1;
        return closed == 0;
    }

private:
    // Alternates poll with a non-blocking read or write until Size bytes have moved. Done grows
    // with each step, so it also holds what got through before a TimedOut or Failed.
    UsbIo transfer(short Event, char *Data, int Size, int &Done, int TimeoutMs)
    {
        Done = 0;
        if (m_fd < 0)
            return UsbIo::Failed;
        // The descriptor is non-blocking: nothing is pending once the call has returned.
        while (Done < Size) {
            pollfd waitFor{m_fd, Event, 0};
            // For poll, 0 means return at once and -1 wait without limit, so the channel's 0 has
            // to be turned into -1.
            const int ready = ::poll(&waitFor, 1, TimeoutMs > 0 ? TimeoutMs : -1);
            if (ready == 0)
                return UsbIo::TimedOut;
            if (ready < 0 && errno != EINTR)
                return UsbIo::Failed;
            if (ready < 0)
                continue;
            const ssize_t moved = Event == POLLOUT ? ::write(m_fd, Data + Done, size_t(Size - Done))
                                                   : ::read(m_fd, Data + Done, size_t(Size - Done));
            // EAGAIN and EINTR moved nothing and are no failure: Done stays as it is and the loop
            // polls again.
            if (moved < 0 && errno != EAGAIN && errno != EINTR)
                return UsbIo::Failed;
            // Zero bytes from a read is the end of the data; going on would spin, as poll keeps
            // reporting such a descriptor as ready.
            if (moved == 0 && Event == POLLIN)
                return UsbIo::Failed;
            if (moved > 0)
                Done += int(moved);
        }
        return UsbIo::Done;
    }

    int m_fd;
};

} // namespace

// Walks the descriptors in one pass. Endpoints follow the interface they belong to, so an
// interface is gathered in current and stored by finish() only when the next interface, the next
// configuration or the end is reached.
QList<UsbPrinterInterface> usbPrinterInterfaces(QByteArrayView DescriptorSet)
{
    QList<UsbPrinterInterface> found;
    UsbPrinterInterface current;
    bool inPrinter = false;
    int configValue = 0;
    const auto finish = [&] {
        // An interface without a bulk OUT endpoint cannot be printed to and is dropped, so each
        // entry returned has outEndpoint set.
        if (inPrinter && current.outEndpoint >= 0)
            found.append(current);
        inPrinter = false;
    };
    qsizetype at = 0;
    while (at + 2 <= DescriptorSet.size()) {
        const int length = uint8_t(DescriptorSet[at]);
        const int type = uint8_t(DescriptorSet[at + 1]);
        // A length below 2 cannot cover its own header, and 0 would keep the walk in place for
        // ever. A length past the end, such as 9 with 4 bytes left, is a truncated descriptor.
        if (length < 2 || at + length > DescriptorSet.size())
            break;
        // Does not check its offset: each branch must first test that length covers the bytes it
        // reads.
        const auto byteAt = [&](int offset) { return int(uint8_t(DescriptorSet[at + offset])); };
        if (type == kUsbDescConfig && length >= 9) {
            finish();
            configValue = byteAt(5);
        } else if (type == kUsbDescInterface && length >= 9) {
            // Each alternate setting has an interface descriptor of its own, so one interface
            // number can yield several entries that differ in altSetting.
            finish();
            inPrinter = byteAt(5) == kUsbClassPrinter && byteAt(6) == kUsbSubclassPrinter;
            current = UsbPrinterInterface{configValue, byteAt(2), byteAt(3), byteAt(7), -1, -1};
        } else if (type == kUsbDescEndpoint && length >= 7 && inPrinter && (byteAt(3) & 3) == 2) {
            const int address = byteAt(2);
            // The top bit of the address is the direction: 0x81 is IN, 0x02 is OUT. The first
            // endpoint of each direction wins.
            if (address & 0x80) {
                if (current.inEndpoint < 0)
                    current.inEndpoint = address;
            } else if (current.outEndpoint < 0) {
                current.outEndpoint = address;
            }
        } else if (type == kUsbDescDevice && at != 0) {
            break;
        }
        at += length;
    }
    // The last interface has no successor to store it; this also keeps one gathered before a
    // broken descriptor ended the loop.
    finish();
    return found;
}

QByteArray usbDeviceIdFromReply(QByteArrayView Reply)
{
    if (Reply.size() < 2)
        return {};
    // The length counts its own two bytes: 0x00 0x2A is 42, so 40 bytes of text follow. A length
    // beyond what arrived rejects the reply instead of giving a cut text.
    const int length = uint8_t(Reply[0]) << 8 | uint8_t(Reply[1]);
    if (length < 2 || length > Reply.size())
        return {};
    return usbCheckedDeviceId(Reply.sliced(2, length - 2).toByteArray());
}

// From "MFG:A;MDL: B 2;" the key MDL gives "B 2". Keys match in either form without regard to
// case, the first match wins, and only the first colon splits, so a value may hold colons.
QString usbDeviceIdField(QByteArrayView DeviceId, QStringView Key, QStringView LongKey)
{
    const QString text = QString::fromLatin1(DeviceId);
    for (const QStringView pair : QStringView(text).split(u';')) {
        const qsizetype colon = pair.indexOf(u':');
        if (colon <= 0)
            continue;
        const QStringView key = pair.left(colon).trimmed();
        if (key.compare(Key, Qt::CaseInsensitive) == 0 ||
            key.compare(LongKey, Qt::CaseInsensitive) == 0)
            return pair.mid(colon + 1).trimmed().toString();
    }
    return {};
}

QString usbDescriptionFromDeviceId(QByteArrayView DeviceId)
{
    const QString model = usbDeviceIdField(DeviceId, u"MDL", u"MODEL");
    if (model.isEmpty())
        return {};
    const QString maker = usbDeviceIdField(DeviceId, u"MFG", u"MANUFACTURER");
    return maker.isEmpty() ? model : maker + u' ' + model;
}

QList<UsbPrinterEntry> usbPrinterEntries()
{
    QList<UsbPrinterEntry> entries;
    libusb_context *context = usbContext();
    if (!context)
        return entries;
    libusb_device **list = nullptr;
    // On an error count is negative and list stays null: the loops then do nothing and an empty
    // result is returned.
    const ssize_t count = libusb_get_device_list(context, &list);
    // Bus order: by bus, then by the chain of ports.
    QList<std::pair<QList<int>, libusb_device *>> ordered;
    for (ssize_t i = 0; i < count; ++i) {
        uint8_t ports[8];
        const int depth = libusb_get_port_numbers(list[i], ports, int(sizeof ports));
        // The bus followed by the ports, compared number by number: {1,1,2} sorts after {1,1} and
        // before {1,2}, and port 10 after port 2, which text order would get wrong.
        QList<int> key{libusb_get_bus_number(list[i])};
        for (int p = 0; p < depth; ++p)
            key.append(ports[p]);
        ordered.append({key, list[i]});
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    // The device pointers are borrowed from list, so the list must not be freed before this loop
    // ends.
    for (const auto &[key, device] : ordered) {
        const QString name = usbSysfsName(device);
        if (name.isEmpty())
            continue;
        const QList<UsbPrinterInterface> printers =
            usbPrinterInterfaces(usbSysfsRead(name + u"/descriptors"_s));
        if (printers.isEmpty())
            continue;
        const QString product = QString::fromUtf8(usbSysfsRead(name + u"/product"_s)).trimmed();
        QString location;
        if (libusb_device *parent = libusb_get_parent(device)) {
            // Port 2 of the hub at address 5 gives "Port_#0002.Hub_#0005".
            location = u"Port_#%1.Hub_#%2"_s.arg(libusb_get_port_number(device), 4, 10, QChar(u'0'))
                           .arg(libusb_get_device_address(parent), 4, 10, QChar(u'0'));
        }
        libusb_device_handle *handle = nullptr;
        // Opened once for all interfaces of the device. Failure is no reason to skip the printer:
        // it only rules out asking for the ID and makes the usblp file the preferred path.
        const bool opened = libusb_open(device, &handle) == 0;
        for (const UsbPrinterInterface &iface : printers) {
            // The kernel's folder for an interface, such as "1-1.2:1.0" for configuration 1,
            // interface 0.
            const QString ifaceName = name + u':' + QString::number(iface.configValue) + u'.' +
                                      QString::number(iface.interfaceNumber);
            UsbPrinterEntry entry;
            entry.location = location;
            entry.className = u"Printer"_s;
            // usblp keeps the ID it read; otherwise the printer is asked.
            entry.deviceId =
                usbCheckedDeviceId(usbSysfsRead(ifaceName + u"/ieee1284_id"_s).trimmed());
            if (entry.deviceId.isEmpty() && opened)
                entry.deviceId = usbQueryDeviceId(handle, iface);
            entry.description =
                product.isEmpty() ? usbDescriptionFromDeviceId(entry.deviceId) : product;
            // The usblp file is looked for only when libusb could not open the device. If there is
            // none either, the entry is still listed under its "usb:" path.
            const QString lpNode = opened ? QString() : usbLpNode(ifaceName);
            entry.path = lpNode.isEmpty() ? usbLibusbPath(device, iface.interfaceNumber) : lpNode;
            entries.append(entry);
        }
        if (opened)
            libusb_close(handle);
    }
    if (list)
        libusb_free_device_list(list, 1);
    return entries;
}

// Whatever does not parse as a "usb:" target is opened as a file name, which covers the usblp
// paths that usbPrinterEntries() gives out.
std::unique_ptr<UsbPrinterChannel> UsbPrinterChannel::open(const QString &Path, QString &Error)
{
    UsbTarget target;
    if (!usbParseTarget(Path, target)) {
        // O_NONBLOCK is what lets UsbFileChannel keep its time-outs: the waiting is done in poll,
        // not in read or write.
        const int fd = ::open(QFile::encodeName(Path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            Error = QString::fromLocal8Bit(strerror(errno));
            return nullptr;
        }
        return std::make_unique<UsbFileChannel>(fd);
    }
    libusb_context *context = usbContext();
    if (!context) {
        Error = u"libusb not available"_s;
        return nullptr;
    }
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    libusb_device *device = nullptr;
    for (ssize_t i = 0; i < count && !device; ++i) {
        if (libusb_get_bus_number(list[i]) == target.bus &&
            libusb_get_device_address(list[i]) == target.address)
            device = list[i];
    }
    std::unique_ptr<UsbPrinterChannel> channel;
    // Set before the outcome is known, so Error has a meaning only when the result is null.
    Error = u"no such device"_s;
    if (device) {
        const QString name = usbSysfsName(device);
        UsbPrinterInterface found;
        for (const UsbPrinterInterface &iface :
             usbPrinterInterfaces(usbSysfsRead(name + u"/descriptors"_s))) {
            // The first match is taken, that is the earliest listed setting of this interface with
            // a bulk OUT endpoint. Without a match found.outEndpoint stays -1, which becomes
            // LIBUSB_ERROR_NOT_FOUND below.
            if (iface.interfaceNumber == target.interfaceNumber) {
                found = iface;
                break;
            }
        }
        libusb_device_handle *handle = nullptr;
        int result = found.outEndpoint < 0 ? LIBUSB_ERROR_NOT_FOUND : libusb_open(device, &handle);
        if (result == 0) {
            // usblp gives the interface up while the job runs and gets it back at release.
            libusb_set_auto_detach_kernel_driver(handle, 1);
            result = libusb_claim_interface(handle, found.interfaceNumber);
            // Setting 0 is the default one, so only another needs selecting, and only after the
            // claim, which libusb requires for this call.
            if (result == 0 && found.altSetting != 0)
                result = libusb_set_interface_alt_setting(handle, found.interfaceNumber,
                                                          found.altSetting);
            if (result != 0) {
                // Needed when the claim worked but the setting was refused, so that the kernel's
                // driver gets the interface back. After a failed claim the call merely returns an
                // error, which is ignored.
                libusb_release_interface(handle, found.interfaceNumber);
                libusb_close(handle);
            }
        }
        if (result == 0)
            channel = std::make_unique<UsbLibusbChannel>(handle, found);
        else
            Error = QString::fromLatin1(libusb_error_name(result));
    }
    // Drops the list's references to the devices. An open handle holds its own, so the channel
    // stays usable.
    if (list)
        libusb_free_device_list(list, 1);
    return channel;
}
