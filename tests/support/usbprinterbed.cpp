/*
 * Plays the kernel's side of usbdevfs for mocked USB nodes, with a text script deciding how each
 * transfer ends. The constructor parses the script, attaches one handler to its nodes and then
 * adds the devices. An ioctl comes through onIoctl to handle: a submit settles the outcome at once
 * and queues the transfer as finished or in flight, a reap hands out the oldest finished one, and
 * a discard turns one in flight into a finished one. One mutex guards the device table between
 * these calls and the test's queries. runUnderUmockdev must come first, as a bed without the
 * preload library stays invalid.
 */
#include "usbprinterbed.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QStringList>

#include <umockdev.h>

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr uint8_t kBedGetDeviceIdType = 0xA1;
// A control transfer's buffer starts with the setup packet of this many bytes; the data follow it.
constexpr int kBedSetupSize = 8;

bool bedPreloaded()
{
    return qgetenv("LD_PRELOAD").contains("libumockdev-preload");
}

// A submitted transfer with its answer already decided. The reference taken in submit lasts until
// the reap drops it.
struct BedUrb
{
    UMockdevIoctlData *urb = nullptr; // owns a reference
    int status = 0;
    int actual = 0;
    QByteArray data = {}; // copied into the buffer at reap (after the setup of a control transfer)
    bool control = false;
};

// What one node has left to answer and what it has done so far. A pending transfer sits in either
// flying or reapable; only a discard moves it from the first to the second.
struct BedDevice
{
    QByteArray deviceId;
    QStringList lines;
    QByteArray written;
    int outTransfers = 0;
    bool detached = false;
    bool reattached = false;
    QList<BedUrb> flying;
    QList<BedUrb> reapable;
};

} // namespace

struct UsbPrinterBed::Private
{
    UMockdevTestbed *testbed = nullptr;
    UMockdevIoctlBase *handler = nullptr;
    mutable std::mutex mutex;
    // The live state, whose lines are used up by transfers; scripted keeps the parsed file
    // untouched, so that reset can restore the lines.
    QHash<QString, BedDevice> devices;
    QHash<QString, BedDevice> scripted;
    bool valid = false;

    // Lines go to the node named by the last "@" line, or to Node before the first one. Transfer
    // lines are appended to those already there, while a deviceid line replaces the earlier ID.
    void parse(const QString &Text, QHash<QString, BedDevice> &Into, QString Node = {})
    {
        for (QString line : Text.split(u'\n')) {
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            if (line.startsWith(u'@')) {
                Node = line.mid(1).trimmed();
                // Makes the entry even when no lines follow, so that the constructor attaches the
                // handler to this node too.
                Into[Node];
            } else if (line.startsWith(u"deviceid "_s)) {
                Into[Node].deviceId = QByteArray::fromHex(line.mid(9).toLatin1());
            } else {
                Into[Node].lines.append(line);
            }
        }
    }

    // Takes out the first line of the wanted kind and skips the others, so "in" and "out" lines
    // need no common order: with "in 41" before "out stall", an out transfer gets "stall" and "in
    // 41" stays. Empty when no line of that kind is left.
    QString next(BedDevice &Device, QStringView Kind)
    {
        for (qsizetype i = 0; i < Device.lines.size(); ++i) {
            if (Device.lines[i].startsWith(Kind))
                return Device.lines.takeAt(i).mid(Kind.size()).trimmed();
        }
        return {};
    }

    // The next transfer's answer, kept for the reap; a transfer without one stays in flight.
    void submit(BedDevice &Device, UMockdevIoctlData *UrbData)
    {
        const auto *urb = reinterpret_cast<const usbdevfs_urb *>(UrbData->data);
        UMockdevIoctlData *buffer = umockdev_ioctl_data_resolve(
            UrbData, G_STRUCT_OFFSET(usbdevfs_urb, buffer), gsize(urb->buffer_length), nullptr);
        const QByteArray bytes(reinterpret_cast<const char *>(buffer->data), buffer->data_len);
        umockdev_ioctl_data_unref(buffer);
        // A reference of its own, since handle drops the one it holds as soon as submit returns.
        BedUrb pending{umockdev_ioctl_data_ref(UrbData)};
        bool inFlight = false;
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
            pending.control = true;
            // The buffer length includes the setup packet: of 1032 bytes, 1024 are left for the
            // device ID, and a longer ID is cut.
            const int wanted = urb->buffer_length - kBedSetupSize;
            if (uint8_t(bytes[0]) == kBedGetDeviceIdType && bytes[1] == 0 &&
                !Device.deviceId.isEmpty()) {
                pending.data = Device.deviceId.left(wanted);
                pending.actual = int(pending.data.size());
            } else {
                // A stalled endpoint is reported as EPIPE. Other control requests, and a device
                // without an ID, end this way.
                pending.status = -EPIPE;
            }
        } else if (!(urb->endpoint & 0x80)) {
            // Counted before the script is asked, so stalled and timed-out transfers count as
            // well.
            ++Device.outTransfers;
            const QString line = next(Device, u"out ");
            if (line == u"stall"_s) {
                pending.status = -EPIPE;
            } else if (line == u"timeout"_s) {
                inFlight = true;
            } else {
                // For "short 3" and ten bytes, three are stored and reported as sent. Other lines,
                // and no line at all, accept the whole buffer.
                const int count =
                    line.startsWith(u"short "_s) ? line.mid(6).toInt() : int(bytes.size());
                Device.written += bytes.left(count);
                pending.actual = count;
            }
        } else {
            const QString line = next(Device, u"in ");
            if (line.isEmpty() || line == u"timeout"_s) {
                // Without an answer the transfer is never reapable until the caller discards it,
                // which is how a timeout looks to libusb.
                inFlight = true;
            } else {
                pending.data = QByteArray::fromHex(line.toLatin1()).left(urb->buffer_length);
                pending.actual = int(pending.data.size());
            }
        }
        (inFlight ? Device.flying : Device.reapable).append(pending);
    }

    // True means the ioctl was answered, even if with an error; false leaves the request
    // unhandled.
    bool handle(UMockdevIoctlClient *Client)
    {
        const std::lock_guard lock(mutex);
        BedDevice &device = devices[QString::fromUtf8(umockdev_ioctl_client_get_devnode(Client))];
        UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(Client);
        switch (umockdev_ioctl_client_get_request(Client)) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData *caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr);
            *reinterpret_cast<guint32 *>(caps->data) =
                USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
            umockdev_ioctl_data_unref(caps);
            umockdev_ioctl_client_complete(Client, 0, 0);
            return true;
        }
        case USBDEVFS_DISCONNECT_CLAIM:
            device.detached = true;
            umockdev_ioctl_client_complete(Client, 0, 0);
            return true;
        case USBDEVFS_IOCTL: {
            UMockdevIoctlData *command =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), nullptr);
            // This ioctl wraps a command for the interface's driver; only CONNECT gives the
            // interface back to the kernel's driver.
            if (reinterpret_cast<usbdevfs_ioctl *>(command->data)->ioctl_code == USBDEVFS_CONNECT)
                device.reattached = true;
            umockdev_ioctl_data_unref(command);
            umockdev_ioctl_client_complete(Client, 0, 0);
            return true;
        }
        case USBDEVFS_GETDRIVER:
            // ENODATA says that no kernel driver is bound to the interface.
            umockdev_ioctl_client_complete(Client, -1, ENODATA);
            return true;
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP:
            umockdev_ioctl_client_complete(Client, 0, 0);
            return true;
        case USBDEVFS_SUBMITURB: {
            UMockdevIoctlData *urb =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
            submit(device, urb);
            umockdev_ioctl_data_unref(urb);
            umockdev_ioctl_client_complete(Client, 0, 0);
            return true;
        }
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: {
            // With nothing finished both kinds of reap answer EAGAIN at once; waiting here would
            // hold the mutex that a discard needs.
            if (device.reapable.isEmpty()) {
                umockdev_ioctl_client_complete(Client, -1, EAGAIN);
                return true;
            }
            BedUrb done = device.reapable.takeFirst();
            auto *urb = reinterpret_cast<usbdevfs_urb *>(done.urb->data);
            urb->status = done.status;
            urb->actual_length = done.actual;
            // The same process: the caller's buffer is reachable as it is.
            if (!done.data.isEmpty()) {
                std::memcpy(static_cast<char *>(urb->buffer) + (done.control ? kBedSetupSize : 0),
                            done.data.constData(), size_t(done.data.size()));
            }
            UMockdevIoctlData *slot =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr);
            // The caller gets back the address of the URB it submitted, by which it recognises the
            // transfer.
            umockdev_ioctl_data_set_ptr(slot, 0, done.urb);
            umockdev_ioctl_data_unref(slot);
            umockdev_ioctl_data_unref(done.urb);
            umockdev_ioctl_client_complete(Client, 0, 0);
            return true;
        }
        case USBDEVFS_DISCARDURB: {
            // The ioctl's argument is itself the URB's address in the caller, so it is compared
            // with client_addr.
            const gulong address = *reinterpret_cast<gulong *>(arg->data);
            for (qsizetype i = 0; i < device.flying.size(); ++i) {
                if (device.flying[i].urb->client_addr == address) {
                    BedUrb discarded = device.flying.takeAt(i);
                    // A discarded transfer must still be reaped; ENOENT is the status of a
                    // cancelled one.
                    discarded.status = -ENOENT;
                    discarded.actual = 0;
                    device.reapable.append(discarded);
                    umockdev_ioctl_client_complete(Client, 0, 0);
                    return true;
                }
            }
            // The transfer is not in flight, for example because it has already finished and waits
            // for its reap.
            umockdev_ioctl_client_complete(Client, -1, EINVAL);
            return true;
        }
        default:
            return false;
        }
    }

    static gboolean onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *Client, gpointer Self)
    {
        return static_cast<Private *>(Self)->handle(Client);
    }
};

// Returns early, leaving the bed invalid, without the preload library or a readable script.
UsbPrinterBed::UsbPrinterBed(const QString &DescriptionFile, const QString &ScriptFile)
    : d(std::make_unique<Private>())
{
    if (!bedPreloaded())
        return;
    QFile script(ScriptFile);
    if (!script.open(QIODevice::ReadOnly))
        return;
    d->parse(QString::fromUtf8(script.readAll()), d->scripted);
    d->devices = d->scripted;
    GError *error = nullptr;
    d->testbed = umockdev_testbed_new();
    d->handler = umockdev_ioctl_base_new();
    g_signal_connect(d->handler, "handle-ioctl", G_CALLBACK(Private::onIoctl), d.get());
    // The handlers first, so that the nodes answer as soon as the devices are there.
    for (auto it = d->devices.cbegin(); it != d->devices.cend(); ++it) {
        if (!umockdev_testbed_attach_ioctl(d->testbed, it.key().toUtf8().constData(), d->handler,
                                           &error))
            break;
    }
    if (!error) {
        d->valid = umockdev_testbed_add_from_file(
            d->testbed, QFile::encodeName(DescriptionFile).constData(), &error);
    }
    if (error) {
        qWarning("umockdev: %s", error->message);
        g_error_free(error);
        d->valid = false;
    }
}

// Both pointers are null after an early return of the constructor. The handler goes before d,
// which its callback uses.
UsbPrinterBed::~UsbPrinterBed()
{
    if (d->handler)
        g_object_unref(d->handler);
    if (d->testbed)
        g_object_unref(d->testbed);
}

bool UsbPrinterBed::isValid() const
{
    return d->valid;
}

// Lines added through script are dropped too, as the lines come from the file's copy.
void UsbPrinterBed::reset()
{
    const std::lock_guard lock(d->mutex);
    for (auto it = d->devices.begin(); it != d->devices.end(); ++it) {
        BedDevice &device = it.value();
        device.lines = d->scripted.value(it.key()).lines;
        device.written.clear();
        device.outTransfers = 0;
        device.detached = device.reattached = false;
    }
}

// The new lines queue behind those not yet used.
void UsbPrinterBed::script(const QString &Node, const QString &Lines)
{
    const std::lock_guard lock(d->mutex);
    d->parse(Lines, d->devices, Node);
}

// An unknown node reads as one that did nothing, here and in the queries below.
QByteArray UsbPrinterBed::written(const QString &Node) const
{
    const std::lock_guard lock(d->mutex);
    return d->devices.value(Node).written;
}

int UsbPrinterBed::outTransfers(const QString &Node) const
{
    const std::lock_guard lock(d->mutex);
    return d->devices.value(Node).outTransfers;
}

bool UsbPrinterBed::detached(const QString &Node) const
{
    const std::lock_guard lock(d->mutex);
    return d->devices.value(Node).detached;
}

bool UsbPrinterBed::reattached(const QString &Node) const
{
    const std::lock_guard lock(d->mutex);
    return d->devices.value(Node).reattached;
}

void UsbPrinterBed::runUnderUmockdev(int argc, char **argv)
{
    // The wrapper sets LD_PRELOAD, so the second run stops here instead of executing itself again.
    if (bedPreloaded())
        return;
    // The preload library comes before the sanitizer's runtime in the wrapped program.
    QByteArray asan = qgetenv("ASAN_OPTIONS");
    // Options already set are kept: "a=1" becomes "a=1:verify_asan_link_order=0".
    asan += (asan.isEmpty() ? "" : ":") + QByteArray("verify_asan_link_order=0");
    qputenv("ASAN_OPTIONS", asan);
    QList<char *> args{const_cast<char *>("umockdev-wrapper")};
    for (int i = 0; i < argc; ++i)
        args.append(argv[i]);
    // execvp needs a null pointer at the end of the list.
    args.append(nullptr);
    ::execvp("umockdev-wrapper", args.data());
}
