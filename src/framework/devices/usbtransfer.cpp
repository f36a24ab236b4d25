/*
 * Finds USB printers and carries out single exchanges with them. The search filters the platform's
 * printer list into separated text records, and the path lookup takes the path field of the first
 * one. UsbWriteRead opens the path, writes, reads an answer of fixed length if one is wanted, and
 * closes again, so no channel survives a call. Its stages leave a trail in status bits and in a
 * logged tag, from which a caller can tell whether a failed exchange had already written
 * something. Retrying is left to the caller.
 */
#include "usbtransfer.h"

#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/text/compatcodes.h"
#include "platform/usbdevices.h"

#include <QThread>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr int kUsbWaitSliceMs = 250;
constexpr int kUsbReadTries = 5;
// The pause after each failed try, one entry per try; together they add 51 ms to a read that never
// completes.
constexpr int kUsbReadPauseMs[kUsbReadTries] = {0, 1, 10, 20, 20};

// Numbers the exchanges in the log. Being 8 bits wide, it goes from 255 back to 0, so it always
// fits the three digits of the tag.
uint8_t gUsbExchangeCounter = 0;

// The integer that follows the first "#"; false when none does.
bool usbNumberAfterHash(QStringView Part, int32_t &Value)
{
    const qsizetype hash = Part.indexOf(u'#');
    if (hash < 0)
        return false;
    qsizetype end = hash + 1;
    // At most nine digits are taken, so the value stays below 1000000000 and fits an int32_t.
    while (end < Part.size() && Part[end].isDigit() && end - hash <= 9)
        ++end;
    bool ok = false;
    Value = Part.mid(hash + 1, end - hash - 1).toInt(&ok);
    return ok;
}

// One slice of an overlapped wait, or the whole time-out with "b1" and for blocking transfers.
int usbWaitMs(bool Overlapped, uint32_t TimeoutMs)
{
    if (!Overlapped || CompatSwitch(cc_b1))
        return int(qMin<uint32_t>(TimeoutMs, INT32_MAX));
    return kUsbWaitSliceMs;
}

} // namespace

// Takes the port from the part before the first dot and the hub from the part after it:
// "Port_#0003.Hub_#0001" gives port 3 and hub 1. Without a dot, or without a number in either
// part, it fails, though Port may already have been changed.
bool UsbParseLocation(QStringView Location, int32_t &Port, int32_t &Hub)
{
    const qsizetype dot = Location.indexOf(u'.');
    const QStringView before = dot < 0 ? Location : Location.left(dot);
    const QStringView after = dot < 0 ? QStringView() : Location.mid(dot + 1);
    return usbNumberAfterHash(before, Port) && usbNumberAfterHash(after, Hub);
}

bool UsbEnumDevices(QStringView ClassGuid, QString &List, QStringView DescrFilter, int32_t MaxCount,
                    bool SkipWithoutLocation, QStringView ClassFilter, int32_t Port, int32_t Hub,
                    int32_t Index, QStringView FieldSep, QStringView EntrySep)
{
    // A port and hub together name one place, so they override the description, class and index
    // filters. With only one of the two given, those filters still apply.
    if (Port >= 0 && Hub >= 0) {
        DescrFilter = {};
        Index = -1;
        ClassFilter = {};
    }
    // Printers are the one device class served here.
    if (!ClassGuid.isEmpty() && ClassGuid.compare(cUsbPrinterClassGuid, Qt::CaseInsensitive) != 0)
        return false;
    int32_t found = 0;
    const QList<UsbPrinterEntry> entries = usbPrinterEntries();
    for (qsizetype member = 0; member < entries.size(); ++member) {
        const UsbPrinterEntry &entry = entries[member];
        if (entry.path.isEmpty() || entry.description.isEmpty())
            continue;
        if (!DescrFilter.isEmpty() &&
            entry.description.compare(DescrFilter, Qt::CaseInsensitive) != 0)
            continue;
        int32_t port = -1;
        int32_t hub = -1;
        QString locationText;
        if (!entry.location.isEmpty()) {
            // A location that is present but cannot be parsed drops the entry, even when neither
            // port nor hub was asked for.
            if (!UsbParseLocation(entry.location, port, hub))
                continue;
            if ((Port >= 0 && port != Port) || (Hub >= 0 && hub != Hub))
                continue;
            if (Port >= 0 || Hub >= 0)
                locationText = u" Port %1, Hub %2"_s.arg(port).arg(hub);
        } else if (SkipWithoutLocation) {
            continue;
        }
        if (Index >= 0) {
            // Index is a lower bound on the position in the full list, where skipped entries count
            // too: with 2, members 0 and 1 are passed over and the first match from 2 on is taken.
            if (member < Index)
                continue;
            locationText += u" Index %1"_s.arg(member);
        }
        if (!ClassFilter.isEmpty() &&
            entry.className.compare(ClassFilter, Qt::CaseInsensitive) != 0)
            continue;
        LogP(0, u"USB "_s + entry.description + u" at "_s + entry.path + locationText);
        if (!List.isEmpty())
            List += EntrySep;
        // The order of the fields matters: UsbFindDevicePath picks the path as the second one.
        // Port and hub are -1 for an entry without a location.
        List += QStringList{entry.description, entry.path, QString::number(port),
                            QString::number(hub), QString::number(member)}
                    .join(FieldSep);
        ++found;
        // A MaxCount of 0 or less lists every match.
        if (MaxCount > 0 && found >= MaxCount)
            break;
    }
    return found > 0;
}

bool UsbFindDevicePath(QStringView ClassGuid, QStringView Description, QString &DevicePath,
                       int32_t Port, int32_t Hub, int32_t Index)
{
    QString list;
    if (!UsbEnumDevices(ClassGuid, list, Description, 1, false, {}, Port, Hub, Index, u"\x1f",
                        u"\r\n"))
        return false;
    // Sections count from 0: "Label", "/dev/usb/lp0", "3", "1", "0" joined by 0x1f gives
    // "/dev/usb/lp0". DevicePath is left untouched when nothing is found.
    DevicePath = list.section(QChar(0x1f), 1, 1);
    return true;
}

bool UsbFindPrinterPath(QStringView Description, QString &DevicePath, int32_t Port, int32_t Hub,
                        int32_t Index)
{
    return UsbFindDevicePath(cUsbPrinterClassGuid, Description, DevicePath, Port, Hub, Index);
}

// The channel is released on return, so the check does not keep the device busy for the next
// exchange.
bool UsbDeviceOpens(const QString &DevicePath)
{
    QString error;
    const std::unique_ptr<UsbPrinterChannel> channel = UsbPrinterChannel::open(DevicePath, error);
    return channel != nullptr;
}

int32_t UsbWriteBlock(bool Overlapped, UsbPrinterChannel &Channel, const QByteArray &Data,
                      int32_t &Written, uint32_t TimeoutMs)
{
    Written = 0;
    const bool za = CompatSwitch(cc_za);
    // Nothing to send counts as sent without touching the channel; with za on, the empty write is
    // passed on.
    if (Data.isEmpty() && !za)
        return cTransferOK;
    // One transfer for the whole time-out (a transfer cut off after a slice would be cancelled
    // with part of the data written); an overlapped write gets at least its first slice, a
    // blocking one with no time-out waits without limit.
    int done = 0;
    const int waitMs = int(qMin<uint32_t>(TimeoutMs, INT32_MAX));
    const UsbIo io = Channel.write(Data.constData(), int(Data.size()), done,
                                   Overlapped ? qMax(waitMs, kUsbWaitSliceMs) : waitMs);
    Written = done;
    if (io == UsbIo::Done) {
        if (Overlapped && !za)
            LogP(0, u"BWR=CNT="_s + QString::number(Data.size()));
        return cTransferOK;
    }
    LogFmtP(nullptr, 0, u"BWR=%d CNT=%d GLE=%d", {Written, int32_t(Data.size()), int32_t(io)});
    return io == UsbIo::TimedOut ? cTransferTimeout : cTransferNotOpen;
}

// Succeeds only when a try fills the whole Buffer. An overlapped read without b1 asks for 250 ms
// per try whatever TimeoutMs is, about 1.3 s over five tries with the pauses. One timed-out try is
// enough to make the final failure a time-out.
int32_t UsbReadBlock(bool Overlapped, UsbPrinterChannel &Channel, QByteArray &Buffer, int32_t &Read,
                     uint32_t TimeoutMs)
{
    Read = 0;
    bool timedOut = false;
    for (int attempt = 0; attempt < kUsbReadTries; ++attempt) {
        int done = 0;
        const UsbIo io =
            Channel.read(Buffer.data(), int(Buffer.size()), done, usbWaitMs(Overlapped, TimeoutMs));
        Read = done;
        if (io == UsbIo::TimedOut)
            timedOut = true;
        if (done == Buffer.size())
            return cTransferOK;
        QThread::msleep(kUsbReadPauseMs[attempt]);
    }
    return timedOut ? cTransferTimeout : cTransferNotOpen;
}

uint8_t UsbExchangeCount()
{
    return gUsbExchangeCounter;
}

// BytesRead may be null. When it is given it is set on failure too, as are Status and Answer, so
// the caller can judge how far the exchange got.
int32_t UsbWriteRead(const QString &DevicePath, const QByteArray &Data, uint8_t &Status,
                     uint32_t TimeoutMs, TUSBCommIOType IOType, QByteArray &Answer,
                     int32_t AnswerLength, int32_t *BytesRead)
{
    Status = 0;
    ++gUsbExchangeCounter;
    const bool overlapped = IOType == uctOverlappedIO;
    const QString mode = overlapped ? u"ASYNC "_s : QString();
    QString tag = u"%1:"_s.arg(gUsbExchangeCounter, 3, 10, QChar(u'0'));
    Answer.clear();
    LogP(0, u"USB WRRD "_s + mode + tag + u" dl:"_s + QString::number(Data.size()) + u" tr:"_s +
                QString::number(AnswerLength));
    int32_t result = cTransferNotOpen;
    int32_t written = 0;
    int32_t read = 0;
    QStringList codes;
    try {
        QString error;
        std::unique_ptr<UsbPrinterChannel> channel = UsbPrinterChannel::open(DevicePath, error);
        if (!channel) {
            codes << u"ERH"_s;
        } else {
            Status |= cUsbStOpened;
            tag += u'1';
            result = cTransferOK;
            if (!Data.isEmpty()) {
                // Each stage sets its own failure code first and restores cTransferOK only on
                // success. An exception inside the write therefore leaves cTransferWriteFailed,
                // and the read stage runs only after a good write.
                result = cTransferWriteFailed;
                tag += u'2';
                const int32_t wrote = UsbWriteBlock(overlapped, *channel, Data, written, TimeoutMs);
                if (written > 0)
                    Status |= cUsbStWritten;
                if (wrote == cTransferOK) {
                    result = cTransferOK;
                    tag += u'3';
                } else {
                    codes << u"EWR"_s;
                    if (wrote == cTransferTimeout) {
                        Status |= cUsbStWriteTimeout;
                        codes << u"TMO"_s;
                        result = cTransferTimeout;
                    }
                }
            }
            if (result == cTransferOK && AnswerLength > 0) {
                result = cTransferReadFailed;
                tag += u'4';
                // The buffer's size is the number of bytes to read. It keeps that size after a
                // short read, so the real count has to be taken from BytesRead.
                Answer = QByteArray(AnswerLength, '\0');
                const int32_t got = UsbReadBlock(overlapped, *channel, Answer, read, TimeoutMs);
                if (read > 0)
                    Status |= cUsbStRead;
                if (got == cTransferOK) {
                    result = cTransferOK;
                    tag += u'5';
                } else {
                    codes << u"ERD"_s;
                    if (got == cTransferTimeout) {
                        Status |= cUsbStReadTimeout;
                        codes << u"TMO"_s;
                        result = cTransferTimeout;
                    }
                }
            }
            if (result == cTransferOK)
                Status |= cUsbStEnded;
            // A failed close is only noted in the log; the result and the status bits stay as they
            // were.
            if (!channel->close())
                codes << u"ECH"_s;
        }
    } catch (const std::exception &e) {
        codes << u"EXC"_s;
        LogException(e, u"USBWR", cErrCodeException);
    }
    // A write that timed out after 40 of 100 bytes with no answer wanted, as exchange 7, logs "USB
    // WRRD ASYNC 007:12 (EWR,TMO) sw,ss,rw,rr 100/40/0/0": opened (1), write begun (2), never
    // finished (no 3).
    QString closing = u"USB WRRD "_s + mode + tag;
    if (!codes.isEmpty()) {
        closing += u" ("_s + codes.join(u',') + u") sw,ss,rw,rr "_s + QString::number(Data.size()) +
                   u'/' + QString::number(written) + u'/' + QString::number(AnswerLength) + u'/' +
                   QString::number(read);
    }
    LogP(0, closing);
    if (BytesRead)
        *BytesRead = read;
    return result;
}
