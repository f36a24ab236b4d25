/*
 * Keeps a list of the CUPS print queues and the index of the selected one. The list is read on
 * first use and kept until Refresh; an index of -1 means no selection, and GetPrinterIndex then
 * selects the default printer. FPrinters and m_devices run in parallel, so an index must mean the
 * same printer in both.
 */
#include "prnhandle.h"

#include "framework/devices/prnspooler.h"
#include "platform/cupsqueue.h"

using namespace Qt::StringLiterals;

bool TPrinterDevice::IsEqual(QStringView aDevice, QStringView aPort) const
{
    // An entry without a port matches any port; the device name must match in case too.
    return Device == aDevice && (Port.isEmpty() || Port == aPort);
}

const QStringList &TPrinterVQZ::GetPrinters()
{
    // A flag is used instead of a test for an empty list, so a system without queues is not asked
    // again on every call.
    if (!m_listRead) {
        FPrinters = cupsQueueNames();
        m_devices.clear();
        for (const QString &name : FPrinters)
            m_devices.emplace_back(QString(), name, QString());
        m_listRead = true;
    }
    return FPrinters;
}

const TPrinterDevice *TPrinterVQZ::Printer(int Index) const
{
    // The pointer leads into m_devices, which a new read clears, so do not keep it.
    return Index >= 0 && Index < int(m_devices.size()) ? &m_devices[size_t(Index)] : nullptr;
}

void TPrinterVQZ::Refresh()
{
    m_listRead = false;
    FPrinterIndex = -1;
}

void TPrinterVQZ::SetPrinter(const QString &ADevice, const QString &ADriver, const QString &APort)
{
    GetPrinters();
    for (size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].IsEqual(ADevice, APort)) {
            // An entry without a port takes this one over and from then on matches only that port;
            // another port for the same device adds a new entry.
            m_devices[i].Port = APort;
            FPrinterIndex = int(i);
            return;
        }
    }
    FPrinters << (APort.isEmpty() ? ADevice : u"%1 on %2"_s.arg(ADevice, APort));
    m_devices.emplace_back(ADriver, ADevice, APort);
    FPrinterIndex = int(m_devices.size()) - 1;
}

void TPrinterVQZ::selectDefaultPrinter()
{
    QString name;
    DefaultPrinterName(name);
    if (name.isEmpty())
        throw EPrinter(QString::fromUtf16(cPrnNoDefaultPrinterText));
    GetPrinters();
    for (const TPrinterDevice &device : m_devices) {
        if (device.Device.compare(name, Qt::CaseInsensitive) == 0) {
            // The values come from an existing entry, so SetPrinter finds a match and does not
            // append to the list being walked.
            SetPrinter(device.Device, device.Driver, device.Port);
            return;
        }
    }
    throw EPrinter(QString::fromUtf16(cPrnNoDefaultPrinterText));
}

int TPrinterVQZ::GetPrinterIndex()
{
    if (FPrinterIndex == -1)
        selectDefaultPrinter();
    return FPrinterIndex;
}

void TPrinterVQZ::ReCreateHandle()
{
    // The server may have been restarted or the queue re-created since the list was read.
    Refresh();
    // Refresh has reset the index, so this reads the queues again and selects the default printer,
    // or throws EPrinter.
    GetPrinterIndex();
    const TPrinterDevice *device = Printer(FPrinterIndex);
    if (!device || !cupsQueueExists(device->Device))
        throw EPrinter(QString::fromUtf16(cPrnInvalidPrinterText));
}

TPrinterVQZ *PrinterVQZ()
{
    static TPrinterVQZ printer;
    return &printer;
}
