/*
 * Serves a USB printer to the device layer. A connect turns the selector text into a device path
 * kept in fActualUSBDeviceFileName, and sends, reads and status checks then work on that path, so
 * a device must be found first. Sends go through SendAndReadData, which repeats an exchange only
 * while nothing has reached the printer or come back. The waiting reads share PollRead and differ
 * in how many bytes they ask for and in what satisfies them. The text versions convert to device
 * bytes and back around the byte versions.
 */
#include "usbmodule.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/devices/devicecodec.h"
#include "framework/devices/prndevtransport.h"
#include "framework/formats/nodepathaccess.h"
#include "framework/text/compatcodes.h"
#include "framework/text/csvprocessor.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/pieces.h"
#include "framework/text/seplists.h"
#include "platform/rtlstrings.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The pause between the readiness checks of a status wait.
constexpr int kUsbModuleStatusPollMs = 100;
// The time-out of one exchange of a waiting read.
constexpr uint32_t kUsbModulePollReadMs = 10;

// The layer's side of USB: its settings keys and per-call time-outs, and the Czech texts of
// the module's results.
class UsbDevTransport : public TPrnDevTransport
{
public:
    explicit UsbDevTransport(TPrnDeviceBase &Layer) : m_layer(Layer) {}
    void SettingsFromNode(const TALXMLNode &Node) override
    {
        // Negative settings become 0 first, because the cast to unsigned would turn -1 into a wait
        // of about 49 days.
        m_asyncTimeout = uint32_t(qMax(0, NodeIntDef(Node, u"usb_async_timeout", 120000)));
        m_module.AutoAdjustTimeoutDataKoef = NodeIntDef(Node, u"usb_async_timeoutkoef", 250);
        m_module.SetMinUSBAsyncTimeout(
            uint32_t(qMax(0, NodeIntDef(Node, u"usb_async_mintimeout", 2000))));
        m_module.SetUSBRetryCount(NodeIntDef(Node, u"usb_retry_count", 5));
        m_module.SetUSBRetryPause(NodeIntDef(Node, u"usb_retry_pause", 0));
    }
    // A negative piece leaves the current value alone, while 0 is a real value: as the second
    // piece it switches the scaling off. What is set here stays in force for later calls until it
    // is set again.
    void SetCallTimeouts(const TPrnDevSet &Set) override
    {
        if (const int32_t timeout = Set.TimeoutPiece(1); timeout >= 0)
            m_asyncTimeout = uint32_t(timeout);
        if (const int32_t koef = Set.TimeoutPiece(2); koef >= 0)
            m_module.AutoAdjustTimeoutDataKoef = koef;
        if (const int32_t minimum = Set.TimeoutPiece(3); minimum >= 0)
            m_module.SetMinUSBAsyncTimeout(uint32_t(minimum));
    }
    // Success means that a matching printer was listed and its path stored. The device is not
    // opened here, so one that refuses to open shows up only at the first send or status check.
    Outcome Connect(TPrnDevSet &Set) override
    {
        if (m_module.OpenDeviceStr(udtUsbPrinter, Set.dvConPars))
            return PrnDevOk();
        const QString par1 = Set.GetDevPar1();
        Log(&m_module, cErrCodeFileIO, u"Cannot connect to USB ["_s + par1 + u']');
        return PrnDevFailed(u"Nelze otevřít port ["_s + par1 + u"]<br>Zařízení USB ["_s +
                            Set.dvName + u']');
    }
    Outcome Disconnect(const TPrnDevSet &) override
    {
        m_module.CloseDevice();
        return PrnDevOk();
    }
    Outcome SendData(const TPrnDevSet &Set, const QByteArray &Data, int32_t ToRead,
                     QByteArray &Answer, uint32_t) override
    {
        // With b1 on, the time-out is m_asyncTimeout whatever the data size. The factor stays 0
        // until the settings or a call's time-outs set it again.
        if (CompatSwitch(cc_b1))
            m_module.AutoAdjustTimeoutDataKoef = 0;
        const int32_t result = m_module.SendAndReadData(Data, ToRead, Answer, m_asyncTimeout);
        if (result == cTransferOK)
            return PrnDevOk(u"Odesláno OK délka="_s + QString::number(Data.size()));
        // Part of the job is printed: the job must not simply be repeated.
        if (m_module.LastSendWroteData())
            m_layer.NoteDataPartlySent();
        return PrnDevFailed(FailureText(result, Set.dvName));
    }
    // Ready means that the device can be opened within WaitTimeout; the kind of status asked for
    // makes no difference.
    TPrnDevAnswer GetStatus(const TPrnDevSet &Set, PrnStatusKind, uint32_t WaitTimeout) override
    {
        if (m_module.GetDevStatus(WaitTimeout) == 1)
            return PrnStatusOk();
        return PrnStatusError(u"Zařízení není připraveno ("_s + Set.dvConType + u')');
    }

private:
    static QString FailureText(int32_t Result, const QString &Name)
    {
        switch (Result) {
        case cTransferWriteFailed:
            return u"Nelze odeslat na ["_s + Name + u']';
        case cTransferReadFailed:
            return u"Zařízení ["_s + Name + u"] neodpovídá"_s;
        case cTransferTimeout:
            return u"Zařízení ["_s + Name + u"] neodpovědělo včas"_s;
        case cTransferStopped:
            return TransferStoppedText(Name);
        // cTransferNotOpen ends up here, the result of an exchange that could not open the device.
        default:
            return u"Zařízení ["_s + Name + u"] nenalezeno"_s;
        }
    }

    TPrnDeviceBase &m_layer;
    TUSBModule m_module;
    uint32_t m_asyncTimeout = 0;
};

} // namespace

// For example, "Label,3,1,,1" gives description "Label", port 3, hub 1, no index (-1) and StaticIO
// true. The description is unquoted after it has been cut out of the text.
TUSBSelector UsbSelectorFromText(QStringView USBDeviceCommPars)
{
    TUSBSelector selector;
    selector.Description = CSVUnquote(CommaPiece(USBDeviceCommPars, 1));
    selector.Port = CommaPieceInt(USBDeviceCommPars, 2, -1);
    selector.Hub = CommaPieceInt(USBDeviceCommPars, 3, -1);
    selector.Index = CommaPieceInt(USBDeviceCommPars, 4, -1);
    selector.StaticIO = ItemInSepList(u"1", CommaPiece(USBDeviceCommPars, 5));
    return selector;
}

TUSBModule::TUSBModule(QObject *aOwner) : TComponentQZ(aOwner)
{
    LogP(this, 0, u"CreatePorts USB start");
}

TUSBModule::~TUSBModule()
{
    LogP(this, 0, u"DONEPort USB start");
}

bool TUSBModule::OpenDevice(TUSBModuleDevType USBModuleDevType, QStringView USBPrinterDescription,
                            int32_t fPortNumber, int32_t fHubNumber, int32_t fDeviceIndex)
{
    // The old path goes first, so a failed search leaves no device chosen instead of the previous
    // one.
    fActualUSBDeviceFileName.clear();
    if (USBModuleDevType != udtUsbPrinter)
        return false;
    return UsbFindPrinterPath(USBPrinterDescription, fActualUSBDeviceFileName, fPortNumber,
                              fHubNumber, fDeviceIndex);
}

bool TUSBModule::OpenDeviceStr(TUSBModuleDevType USBModuleDevType, QStringView USBDeviceCommPars)
{
    const TUSBSelector selector = UsbSelectorFromText(USBDeviceCommPars);
    const bool found = OpenDevice(USBModuleDevType, selector.Description, selector.Port,
                                  selector.Hub, selector.Index);
    // The transfer kind is set even when no printer was found. Either the selector's option or the
    // 2b switch is enough for blocking transfers.
    USBCommIOType = selector.StaticIO || CompatSwitch(cc_2b) ? uctStaticIO : uctOverlappedIO;
    return found;
}

bool TUSBModule::CloseDevice()
{
    fActualUSBDeviceFileName.clear();
    return true;
}

QString TUSBModule::GetConInfo() const
{
    return u"USB: "_s + fActualUSBDeviceFileName;
}

// The time the data needs at AutoAdjustTimeoutDataKoef bytes per second, raised to the minimum and
// then capped by fAsyncTimeout. With 250, a minimum of 2000 and a cap of 120000, 100 bytes need
// 400 ms and get 2000, 10000 bytes get 40000, and 100000 bytes need 400000 and get 120000. The cap
// is applied last, so it wins over a larger minimum.
uint32_t TUSBModule::ScaledTimeout(qsizetype DataLength, uint32_t fAsyncTimeout) const
{
    if (AutoAdjustTimeoutDataKoef <= 0)
        return fAsyncTimeout;
    const double scaled = std::round(1000.0 / AutoAdjustTimeoutDataKoef * double(DataLength));
    const double raised = qMax(scaled, double(fMinUSBAsyncTimeout));
    return uint32_t(qMin(raised, double(fAsyncTimeout)));
}

// Runs once, without the retries of SendAndReadData, and drops the status bits. The waiting reads
// call it with empty data, which skips the write stage.
int32_t TUSBModule::Exchange(const QByteArray &Data, int32_t ToRead, QByteArray &Answer,
                             uint32_t Timeout, int32_t &Read)
{
    uint8_t status = 0;
    Read = 0;
    return UsbWriteRead(fActualUSBDeviceFileName, Data, status, Timeout, USBCommIOType, Answer,
                        ToRead, &Read);
}

// Res and the result come from the last exchange made. The time-out is worked out once from the
// data size and applies to each exchange separately, so retries can add up to several times that
// wait.
int32_t TUSBModule::SendAndReadData(const QByteArray &Data, int32_t ToRead, QByteArray &Res,
                                    uint32_t fAsyncTimeout)
{
    const uint32_t timeout = ScaledTimeout(Data.size(), fAsyncTimeout);
    int32_t result = cTransferNotOpen;
    fLastSendWrote = false;
    // SetUSBRetryCount keeps the count within 1 to 10, so at least one exchange runs. The count
    // includes the first one: 5 means four retries. The pause and the abort check come only before
    // a retry.
    for (int32_t exchange = 1; exchange <= fUSBRetryCount; ++exchange) {
        if (exchange > 1) {
            if (fUSBRetryPause > 0)
                DelayWithMessages(fUSBRetryPause);
            if (IdleAbort())
                return cTransferStopped;
            LogFmtP(this, 0, u"USB Retry %d", {exchange});
        }
        uint8_t status = 0;
        int32_t read = 0;
        result = UsbWriteRead(fActualUSBDeviceFileName, Data, status, timeout, USBCommIOType, Res,
                              ToRead, &read);
        // Success, a time-out or a partly received answer ends the loop. What is left to retry is
        // a device that did not open, or a failure with no byte written or read.
        if (result == cTransferOK || result == cTransferTimeout || (ToRead > 0 && read > 0))
            break;
        // Bytes that reached the printer are printed: a retry would print them again.
        if (status & cUsbStWritten) {
            fLastSendWrote = true;
            break;
        }
    }
    return result;
}

int32_t TUSBModule::SendAndReadDataStr(QStringView Data, int32_t ToRead, QString &ResStr,
                                       uint32_t fAsyncTimeout)
{
    ResStr.clear();
    QByteArray answer;
    const int32_t result =
        SendAndReadData(DeviceBytesFromText(Data), ToRead, answer, fAsyncTimeout);
    ResStr = DeviceTextFromBytes(answer);
    return result;
}

// Asking for 0 answer bytes makes the exchange skip its read stage, so the result speaks of the
// write alone.
int32_t TUSBModule::SendBytes(const QByteArray &Data, uint32_t fAsyncTimeout)
{
    QByteArray answer;
    return SendAndReadData(Data, 0, answer, fAsyncTimeout);
}

int32_t TUSBModule::SendString(QStringView Data, uint32_t fAsyncTimeout)
{
    return SendBytes(DeviceBytesFromText(Data), fAsyncTimeout);
}

int32_t TUSBModule::SendStringRB(const QByteArray &Data, uint32_t fAsyncTimeout)
{
    return SendBytes(Data, fAsyncTimeout);
}

// The device is tried before the clock is looked at, so a wait of 0 still makes one check. With
// 250 ms the checks fall at about 0, 100, 200 and 300 ms, and the last one gives up.
int32_t TUSBModule::GetDevStatus(uint32_t fWaitTimeout)
{
    if (fActualUSBDeviceFileName.isEmpty())
        return 0;
    const int64_t start = TickCount();
    while (true) {
        if (UsbDeviceOpens(fActualUSBDeviceFileName))
            return 1;
        if (TickCount() - start >= int64_t(fWaitTimeout) || IdleAbort())
            return 0;
        DelayWithMessages(kUsbModuleStatusPollMs);
    }
}

// The device named in the text replaces the one chosen before and stays chosen afterwards.
int32_t TUSBModule::GetDevStatusStr(TUSBModuleDevType USBModuleDevType,
                                    QStringView USBDeviceCommPars)
{
    if (!OpenDeviceStr(USBModuleDevType, USBDeviceCommPars))
        return 0;
    return GetDevStatus(0);
}

int32_t TUSBModule::ReadByte(uint8_t &Value, uint32_t Timeout)
{
    QByteArray bytes;
    const int32_t result = ReadBytes(1, bytes, Timeout);
    if (bytes.size() != 1)
        return 0;
    Value = uint8_t(bytes[0]);
    return result;
}

int32_t TUSBModule::ReadBytes(int32_t Count, QByteArray &Bytes, uint32_t Timeout)
{
    int32_t read = 0;
    return Exchange({}, Count, Bytes, Timeout, read);
}

// The event handler and DeviceWaitEnding can each end a wait; without a handler only the latter
// counts.
bool TUSBModule::IdleAbort()
{
    bool abort = false;
    if (OnIdleAbortEventObj)
        OnIdleAbortEventObj(this, abort);
    return abort || DeviceWaitEnding();
}

void TUSBModule::LogGathered(const QByteArray &Data)
{
    if (!Data.isEmpty())
        LogCommData(this, GetConInfo(), dtReceive, Data, OnLogData);
}

// At least one exchange is made, even with a Timeout of 0, because the clock is read after it.
// Take is also called for a pass that brought nothing, so it must cope with empty bytes.
int32_t TUSBModule::PollRead(uint32_t Timeout, const std::function<int32_t()> &Wanted,
                             const std::function<bool(const QByteArray &)> &Take)
{
    ++fStopLogDataCounter;
    const int64_t start = TickCount();
    int32_t result = cTransferTimeout;
    while (true) {
        QByteArray answer;
        int32_t read = 0;
        // The exchange's result is not used: a device that fails to open counts as a pass without
        // bytes, and polling goes on until the time is up.
        Exchange({}, Wanted(), answer, kUsbModulePollReadMs, read);
        // The answer buffer is zero-filled to the requested length, so only its first read bytes
        // are real data.
        if (Take(answer.left(read))) {
            result = cTransferOK;
            break;
        }
        if (TickCount() - start > int64_t(Timeout))
            break;
        if (IdleAbort()) {
            result = cTransferStopped;
            break;
        }
    }
    --fStopLogDataCounter;
    return result;
}

// The new bytes are gathered apart from resultdata, so toreadcount counts only them and not what
// the caller kept. After 4 of 10 bytes the next pass asks for 6. Whatever came is appended even
// when the wait timed out or was stopped.
int32_t TUSBModule::ReadDataTimeout(int32_t toreadcount, QByteArray &resultdata, uint32_t Timeout,
                                    bool fClearBufBefore)
{
    if (fClearBufBefore)
        resultdata.clear();
    QByteArray gathered;
    const int32_t result = PollRead(
        Timeout, [&] { return toreadcount - int32_t(gathered.size()); },
        [&](const QByteArray &Bytes) {
            gathered += Bytes;
            return gathered.size() >= toreadcount;
        });
    resultdata += gathered;
    LogGathered(gathered);
    return result;
}

// Waits until one of the sequences appears in resultdata. The search covers the whole buffer, so
// with wdoDontClearBufBefore a match may begin in bytes kept from before. After a time-out the
// bytes received so far stay in resultdata.
int32_t TUSBModule::WaitForReadDataResEx(const QList<QByteArray> &WaitFor, QByteArray &resultdata,
                                         uint32_t Timeout, TWaitDataOpts fWaitDataOpts)
{
    if (!fWaitDataOpts.testFlag(wdoDontClearBufBefore))
        resultdata.clear();
    const qsizetype before = resultdata.size();
    qsizetype foundAt = -1;
    // Asking for one byte at a time ends the read right at the awaited sequence; a larger request
    // could take in bytes that follow it.
    const int32_t result = PollRead(
        Timeout, [] { return 1; },
        [&](const QByteArray &Bytes) {
            if (Bytes.isEmpty())
                return false;
            resultdata += Bytes;
            for (const QByteArray &sequence : WaitFor) {
                // An empty sequence is skipped, since indexOf would find it at once. When two
                // sequences are complete on the same byte, the earlier in the list sets foundAt.
                foundAt = sequence.isEmpty() ? -1 : resultdata.indexOf(sequence);
                if (foundAt >= 0)
                    return true;
            }
            return false;
        });
    if (result == cTransferTimeout)
        return result;
    LogGathered(resultdata.mid(before));
    // With "OK;" received and ";" awaited, foundAt is 2 and "OK" remains.
    if (result == cTransferOK && fWaitDataOpts.testFlag(wdoExcludeWaitEnd))
        resultdata.truncate(foundAt);
    return result;
}

int32_t TUSBModule::WaitForReadDataRes(const QByteArray &WaitFor, QByteArray &resultdata,
                                       uint32_t Timeout, TWaitDataOpts fWaitDataOpts)
{
    return WaitForReadDataResEx({WaitFor}, resultdata, Timeout, fWaitDataOpts);
}

int32_t TUSBModule::SendAndWaitForReadDataRes(const QByteArray &Data,
                                              const QList<QByteArray> &waitfordata,
                                              QByteArray &resultdata, uint32_t Timeout,
                                              TWaitDataOpts fWaitDataOpts)
{
    // Cleared before the send, so a failed send returns no old bytes as an answer.
    resultdata.clear();
    if (!Data.isEmpty()) {
        // Timeout is given to the send and then again in full to the wait, so the whole call can
        // last longer than Timeout.
        const int32_t sent = SendBytes(Data, Timeout);
        if (sent != cTransferOK)
            return sent;
    }
    return WaitForReadDataResEx(waitfordata, resultdata, Timeout, fWaitDataOpts);
}

int32_t TUSBModule::SendAndWaitForReadDataResStr(QStringView Data, const QStringList &waitfordata,
                                                 QString &Result, uint32_t Timeout,
                                                 TWaitDataOpts fWaitDataOpts)
{
    // The sequences go through the same conversion as the data, so the search compares device
    // bytes with device bytes.
    QList<QByteArray> sequences;
    for (const QString &sequence : waitfordata)
        sequences.append(DeviceBytesFromText(sequence));
    QByteArray bytes;
    const int32_t result = SendAndWaitForReadDataRes(DeviceBytesFromText(Data), sequences, bytes,
                                                     Timeout, fWaitDataOpts);
    Result = DeviceTextFromBytes(bytes);
    return result;
}

// The transport keeps a reference to Layer, so Layer must outlive it.
std::unique_ptr<TPrnDevTransport> MakeUsbDevTransport(TPrnDeviceBase &Layer)
{
    return std::make_unique<UsbDevTransport>(Layer);
}
