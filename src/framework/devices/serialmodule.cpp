/*
 * Opens, configures, reads and writes serial ports, with one module object per port number. Nearly
 * all access goes through OpenPort, which returns the live handle, drops a dead one and, if
 * allowed, opens and configures a new one. Sends and reads run in loops that share a clock and an
 * end-of-pass check, because messages processed on the way can close the port under them.
 * ClosePort resets the transfer flags and the receive buffer together with the handle. The timer
 * variant closes a port after a set interval, and the registries at the end create modules on
 * first request and own them.
 */
#include "serialmodule.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/base/rs232settings.h"
#include "framework/devices/comportname.h"
#include "framework/devices/devicecodec.h"
#include "framework/devices/transferresult.h"
#include "framework/text/seplists.h"
#include "platform/serialport.h"

#include <QThread>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr int32_t kSerialModuleQueueSize = 1200;
constexpr uint32_t kSerialModuleMinDeactMs = 1000;

// What the port's settings come to on this system: the termios settings and the modem lines
// the handshake sets or clears; Unsupported names what cannot be done here.
struct SerialModuleLineSetup
{
    // Raise and drop are masks of modem lines; a line in neither mask is left as it is. A
    // non-empty unsupported text makes ApplyCommConfig fail before it touches the port.
    SerialConfig config;
    int raise = 0;
    int drop = 0;
    QString unsupported;
};

// Translates the stored parameters without touching any port, so the result can be compared with
// the current configuration first.
SerialModuleLineSetup serialModuleLineSetup(const TComParams &Params)
{
    SerialModuleLineSetup s;
    s.config.baud = ComPortBaudRateValue(Params.ComPortBaudRate);
    s.config.parity = SerialParity(int(Params.ComPortParity));
    if (Params.ComPortDataBits == databits9)
        s.unsupported = u"9 data bits"_s;
    // The enumeration counts up from 5 data bits, so a value of 3 gives 8. The upper bound keeps
    // the 9-bit setting, already marked unsupported, within range.
    s.config.dataBits = qMin(8, 5 + int(Params.ComPortDataBits));
    // The UART gives one and a half stop bits only for 5 data bits, through "two".
    if (Params.ComPortStopBits == stopbits2)
        s.config.stopBits = 2;
    else if (Params.ComPortStopBits == stopbits1_5) {
        s.config.stopBits = 2;
        if (Params.ComPortDataBits != databits5)
            s.unsupported = u"1.5 stop bits with more than 5 data bits"_s;
    }
    switch (Params.ComPortHWHandshaking) {
    case hhnone:
        s.drop = SerialRts | SerialDtr;
        break;
    case hhrtscts:
    case hhnonertson:
        // RTS is in neither mask here, since with hardware flow control the driver drives that
        // line itself.
        s.config.rtsCts = true;
        s.drop = SerialDtr;
        break;
    case hhrtsctsdtron:
        s.config.rtsCts = true;
        s.raise = SerialDtr;
        break;
    case hhnonertsdtronx:
        s.raise = SerialRts | SerialDtr;
        break;
    case hhxonxoff:
        s.config.xonXoff = true;
        s.raise = SerialRts;
        s.drop = SerialDtr;
        break;
    case hhdtrdsr:
    case hhnonedtron:
    case hhnonertsdtron:
        s.unsupported = u"DTR/DSR flow control"_s;
        break;
    case hhdtrdsrrtson:
        s.unsupported = u"RTS toggle"_s;
        break;
    }
    // Software handshaking is a separate setting and can add XON/XOFF to whatever the hardware
    // choice has set up.
    if (Params.ComPortSWHandshaking == shxonxoff)
        s.config.xonXoff = true;
    return s;
}

} // namespace

// The timer is fully prepared before Clear, because Clear calls UpdatePollTimer, which switches
// it. Nothing is opened here.
TComModule::TComModule() : tmrTestRS(std::make_unique<TTimerQZ>())
{
    SetRSCompatibilityOptions(ComCompatibilityOptions);
    fSetCommStateTryCnt = uint32_t(qMax(0, ComSetCommStateTryCnt));
    fSetCommStateTryPause = uint32_t(qMax(0, ComSetCommStateTryPause));
    tmrTestRS->SetEnabled(false);
    tmrTestRS->SetInterval(ComOverTimerInterval);
    tmrTestRS->OnTimer = [this](QObject *) { PollTick(); };
    Clear(true, true);
}

TComModule::~TComModule()
{
    LogP(this, 0, u"Destroy");
    // The poll timer goes first, so that no tick can reopen the port once it has been closed.
    tmrTestRS->SetEnabled(false);
    ComDisconnect(true);
}

void TComModule::SetComPortNr(uint8_t Value)
{
    if (Value == fComPortNr)
        return;
    // The open handle belongs to the old number, so it is closed before the number changes. The
    // reconnect flag is kept, and a later poll may open the new port.
    ComDisconnect(false);
    fComPortNr = Value;
}

// Reads the option list into the send and reconnect settings. Options 5, 6 and 7 forbid reopening
// a closed port on send, on read and on line access. Options 2, 3, 4 and b write their fields only
// when present, so values from an earlier call otherwise stay.
void TComModule::SetRSCompatibilityOptions(const QString &Value)
{
    fRSCompatibilityOptions = Value;
    const auto has = [&Value](QStringView Item) { return ItemInSepList(Item, Value); };
    fProcessMessagesBetweenSend = !has(u"1");
    if (has(u"2"))
        fSleepBetweenSendPacket = 2000;
    if (has(u"3"))
        fSendInOnePacketCount = 5000;
    // The order decides when options are combined: 4 overrides 2 and 3, and b comes last, so 4
    // with b means no packet limit and a pause of 200 ms.
    if (has(u"4")) {
        fSendInOnePacketCount = 0;
        fSleepBetweenSendPacket = 0;
    }
    if (has(u"b"))
        fSleepBetweenSendPacket = 200;
    fCanReconectOnSend = !has(u"5");
    fCanReconectOnRead = !has(u"6");
    fCanReconectOnOther = !has(u"7");
    fAlwaysSetCommConfig = has(u"a");
}

QString TComModule::PortName() const
{
    return ComPortName(fComPortNr);
}

void TComModule::Clear(bool fClearParams, bool fClearBuffers)
{
    if (fClearParams) {
        fComPortPars.Clear();
        fComPortState = TComPortState();
        ClosePort();
        // Runs after the parameters are cleared, so that the timer follows the emptied settings.
        UpdatePollTimer();
    }
    if (fClearBuffers)
        ComPortBuffersRead.clear();
}

// Resets everything tied to the handle. Half a frame left in the buffer must not be joined to data
// from the next connection. Without a handle nothing is changed.
void TComModule::ClosePort()
{
    if (!fComHandle)
        return;
    fComHandle.reset();
    fComPortState.ComReading = false;
    fComPortState.ComSending = false;
    ComPortBuffersRead.clear();
}

// Returns the usable port or null; the module keeps ownership. With fCreate false it only tests,
// but a handle that fails its check is closed even then. The pointer is valid only until the port
// is next closed.
SerialDevice *TComModule::OpenPort(bool fCreate, bool fLog)
{
    if (fComHandle) {
        if (fComHandle->check())
            return fComHandle.get();
        if (fLog)
            Log(this, cErrCodePortInit,
                u"GetComState Port Com neexistuje, chybný handle nebo chyba Windows"_s);
        ClosePort();
    }
    fComPortState.ComReading = false;
    fComPortState.ComSending = false;
    ComPortBuffersRead.clear();
    if (!fCreate)
        return nullptr;
    if (fLog)
        LogP(this, 0, u"TryToConnect to "_s + PortName());
    QString error;
    std::unique_ptr<SerialDevice> port;
    // Port 0 is what an out-of-range number turns into: never a real port.
    const QString path = fComPortNr == 0 ? QString() : serialDevicePath(fComPortNr);
    if (path.isEmpty())
        error = u"port number out of range"_s;
    else
        port = openSerialDevice(path, error);
    // A path can open without being a serial line, so the new device must pass the same check as
    // an existing handle before it is accepted.
    if (port && !port->check()) {
        error = u"not a serial port"_s;
        port.reset();
    }
    if (!port && fLog)
        Log(this, cErrCodePortInit,
            u"GetComState Port Com neexistuje, chybný handle nebo chyba Windows ["_s + path +
                u": "_s + error + u']');
    // A successful connect is logged even when the caller asked for no logging.
    if (fLog || port)
        Log(this, 0, u"Connect to "_s + PortName() + u" result "_s + (port ? u"1"_s : u"0"_s));
    if (!port)
        return nullptr;

    fComHandle = std::move(port);
    // The result is not examined here, so the port stays open even if its settings are refused.
    // ComSetParams applies them again afterwards and reports a failure. Option 8 leaves the port
    // as it was found.
    if (!ItemInSepList(u"8", fRSCompatibilityOptions))
        ApplyCommConfig(fComPortPars.ComParams, false);
    // The driver time-outs of an open port: reads return what is queued, writes get the time
    // the bytes take on the line (12 bit times each) plus a second.
    const uint32_t perByte =
        1000 / uint32_t(ComPortBaudRateValue(fComPortPars.ComParams.ComPortBaudRate) / 12) + 1;
    mtmo.ReadIntervalTimeout = std::numeric_limits<uint32_t>::max();
    mtmo.ReadTotalTimeoutMultiplier = std::numeric_limits<uint32_t>::max();
    mtmo.ReadTotalTimeoutConstant = 1000;
    // At 9600 baud, 9600 / 12 = 800 bytes a second, 1000 / 800 = 1 in whole numbers, plus 1 makes
    // 2 ms per byte. A chunk of 5000 bytes thus gets 10000 + 1000 = 11000 ms, unless SendLoop's
    // total limit is nearer.
    mtmo.WriteTotalTimeoutMultiplier = perByte;
    mtmo.WriteTotalTimeoutConstant = 1000;
    LogP(this, 0, u"CTE "_s + PortName());
    return fComHandle.get();
}

// Makes the open port match the parameters. They are stored first, so even without a handle they
// take effect at the next OpenPort. Params may be the stored parameters themselves, as in the call
// from OpenPort.
bool TComModule::ApplyCommConfig(const TComParams &Params, bool fLog)
{
    fComPortPars.ComParams = Params;
    if (!fComHandle) {
        if (fLog)
            Log(this, cErrCodePortInit, u"Invalid handle");
        return false;
    }
    if (fLog)
        LogP(this, 0, u"Com Handle: "_s + PortName() + u" Params: "_s + GetComParamsStr());
    const SerialModuleLineSetup setup = serialModuleLineSetup(Params);
    const auto failed = [&](const QString &Why) {
        if (fLog) {
            Log(this, cErrCodePortInit, Why);
            Log(this, cErrCodePortInit, u"Cannot Set ComParams"_s);
        }
        return false;
    };
    if (!setup.unsupported.isEmpty())
        return failed(u"Cannot SetCommConfig: "_s + setup.unsupported +
                      u" not supported on this system"_s);
    SerialConfig current;
    if (!fComHandle->readConfig(current))
        return failed(u"Cannot GetCommConfig"_s);
    if (fLog)
        LogP(this, 0, u"GetComCfgOK");
    // An equal configuration ends here, before the modem lines are set. Option a forces both the
    // write and the lines.
    if (current == setup.config && !fAlwaysSetCommConfig) {
        if (fLog)
            Log(this, 0, u"SetComCfgOK (NoChange)");
        return true;
    }
    QString error;
    if (!SetCommConfigRetry(setup.config, error))
        return failed(u"Cannot SetCommConfig: "_s + error);
    // Pseudo-terminals and some adapters have no modem lines: the handshake then sets none.
    for (int line : {int(SerialRts), int(SerialDtr)}) {
        if (setup.raise & line)
            fComHandle->setLine(SerialLine(line), true);
        else if (setup.drop & line)
            fComHandle->setLine(SerialLine(line), false);
    }
    if (fLog)
        Log(this, 0, u"SetComCfgOK");
    return true;
}

// Each pass writes twice in a row and pauses only before another pass: a count of 3 means at most
// 6 writes and 2 pauses, and a count of 0 still makes one pass. The port must be open. Error keeps
// the text of the last failure.
bool TComModule::SetCommConfigRetry(const SerialConfig &Config, QString &Error)
{
    const uint32_t passes = qMax<uint32_t>(1, fSetCommStateTryCnt);
    for (uint32_t pass = 0; pass < passes; ++pass) {
        if (fComHandle->writeConfig(Config, Error) || fComHandle->writeConfig(Config, Error))
            return true;
        if (pass + 1 < passes)
            QThread::msleep(fSetCommStateTryPause);
    }
    return false;
}

bool TComModule::ComSetParams(const TComParams &fComParams, bool fLog)
{
    return ComSetParams(true, fComParams, fLog);
}

bool TComModule::ComSetParams(bool fSetParamsOnComPortHandle, const TComParams &fComParams,
                              bool fLog)
{
    // Stored before anything is opened, because OpenPort configures a new port from the stored
    // parameters.
    fComPortPars.ComParams = fComParams;
    if (!fSetParamsOnComPortHandle)
        return true;
    // The short circuit matters: the settings are applied only once a port is really open.
    const auto attempt = [&] { return OpenPort(true, fLog) && ApplyCommConfig(fComParams, fLog); };
    if (attempt())
        return true;
    if (ComSecondComSetParsTryTicks <= 0)
        return false;
    if (fLog)
        Log(this, 0,
            u"ComSetParams druhý pokus po "_s + QString::number(ComSecondComSetParsTryTicks) +
                u"ms"_s);
    DelayWithMessages(ComSecondComSetParsTryTicks, 10);
    // Drops the handle so that the second attempt opens the device afresh, while the reconnect
    // flag survives.
    ComDisconnect(false);
    return attempt();
}

// Applies the parameters already stored in the module. The state is reset after the disconnect,
// which also clears the reconnect flag; ComConnect sets it again.
bool TComModule::ComSetParamsEx(bool fSetParamsOnComPortHandle, bool fDisconnect, bool fLog)
{
    if (fDisconnect)
        ComDisconnect(true);
    if (fComPortPars.ComReciveBufSize <= 0)
        fComPortPars.ComReciveBufSize = cComReciveBufSizeDef;
    fComPortState = TComPortState();
    const bool result = ComSetParams(fSetParamsOnComPortHandle, fComPortPars.ComParams, fLog);
    // Done even after a failure, so that the poll timer follows the current options and handlers
    // and can find the port later.
    UpdatePollTimer();
    return result;
}

bool TComModule::ComSetParamsEx(bool fLog)
{
    return ComSetParamsEx(true, true, fLog);
}

bool TComModule::ComSetParamsExAndConnect(bool FReconnectOnTimer, bool fLog)
{
    // Settings that cannot be applied stop here. Otherwise ComConnect closes the port that was
    // just opened and opens it once more.
    return ComSetParamsEx(fLog) && ComConnect(FReconnectOnTimer);
}

// Starts a fresh connection, with a second attempt after a wait if one is configured. The flag
// decides whether PollTick may reopen the port when it is lost later.
bool TComModule::ComConnect(bool fReopenOnTimerIfDisconnected)
{
    ComDisconnect(true);
    fComPortState = TComPortState();
    fComPortState.TimerReconnectIfDisconnected = fReopenOnTimerIfDisconnected;
    if (OpenPort(true, true))
        return true;
    if (ComSecondConnectTryTicks > 0) {
        Log(this, 0,
            u"Connect druhý pokus po "_s + QString::number(ComSecondConnectTryTicks) + u"ms"_s);
        DelayWithMessages(ComSecondConnectTryTicks, 10);
        ComDisconnect(true);
        // ComDisconnect(true) has just cleared the flag, so it has to be set again before the
        // second attempt.
        fComPortState.TimerReconnectIfDisconnected = fReopenOnTimerIfDisconnected;
        OpenPort(true, true);
    }
    return fComHandle != nullptr;
}

bool TComModule::ComDisconnect(bool fResetReconectOnTimer)
{
    Log(this, 0, u"Disconnect "_s + PortName());
    // With false the flag stays, and a running poll timer may then reopen the port by itself.
    if (fResetReconectOnTimer)
        fComPortState.TimerReconnectIfDisconnected = false;
    ClosePort();
    return fComHandle == nullptr;
}

// More than a query: a handle that no longer passes its check is closed on the way.
bool TComModule::ComConnected()
{
    return OpenPort(false, false) != nullptr;
}

// Tests by really opening the port. An existing connection is ended first, and the port is left
// closed whatever the result.
bool TComModule::ComExistsAndCanConnect()
{
    ClosePort();
    const bool opened = OpenPort(true, true) != nullptr;
    ClosePort();
    return opened;
}

// A closed port and a failed query both give 0, just like an empty queue, so callers cannot tell
// them apart by this value.
int32_t TComModule::AvailableToRead()
{
    if (!ComConnected())
        return 0;
    return int32_t(
        qBound<qint64>(0, fComHandle->queued(), qint64(std::numeric_limits<int32_t>::max())));
}

SerialDevice *TComModule::PortFor(bool fCanReconnect, bool fLog)
{
    return OpenPort(fCanReconnect, fLog);
}

// Sets two limits: the longest time without progress and a fixed end of the whole transfer. With
// Timeout 500 and a line time of 200, silence may last 500 ms and the transfer 700 ms. With
// Timeout 0 the line time serves for both, giving 200 and 400 ms.
TComModule::TComLoopClock TComModule::LoopClock(uint32_t Timeout, int64_t Bytes) const
{
    const int64_t lineTime = fComPortPars.ComParams.CalcSendTimeout(Bytes);
    const int64_t timeout = Timeout != 0 ? int64_t(Timeout) : lineTime;
    const int64_t start = TickCount();
    return {timeout, start + timeout + lineTime, start};
}

// The wait ends if either the owner's handler asks for it or DeviceWaitEnding reports true.
bool TComModule::AskIdleAbort()
{
    bool abort = false;
    if (OnIdleAbortEventObj)
        OnIdleAbortEventObj(this, abort);
    return abort || DeviceWaitEnding();
}

// Decides after each pass whether a transfer goes on. Time limits count only while Waiting, so a
// send that has just finished late still succeeds.
int32_t TComModule::LoopPassEnd(const SerialDevice &Port, const TComLoopClock &Clock, bool Waiting,
                                const std::function<void()> &Between)
{
    const int64_t now = TickCount();
    if (Waiting && (now - Clock.lastProgress > Clock.timeout || now > Clock.cap))
        return cTransferTimeout;
    if (Between)
        Between();
    if (AskIdleAbort())
        return cTransferStopped;
    // A timer tick may have closed the port while events were processed.
    if (fComHandle.get() != &Port)
        return cTransferNotOpen;
    return cTransferOK;
}

int32_t TComModule::ComSendData(int32_t aLength, const char *data, uint32_t Timeout)
{
    SerialDevice *port = PortFor(fCanReconectOnSend, true);
    if (!port)
        return cTransferNotOpen;
    return SendLoop(*port, aLength, data, Timeout);
}

// Writes the data in chunks until all of it is sent or LoopPassEnd stops it. A length of 0 or less
// succeeds without a write. The data must stay valid throughout, as messages are processed between
// chunks.
int32_t TComModule::SendLoop(SerialDevice &Port, int32_t aLength, const char *data,
                             uint32_t Timeout)
{
    // Message processing can lead to another send on this module; it is turned away so that its
    // bytes do not land in the middle of this one.
    if (fComPortState.ComSending) {
        Log(this, cErrCodeFileIO, u"ComSending");
        return cTransferNotOpen;
    }
    fComPortState.ComSending = true;
    TComLoopClock clock = LoopClock(Timeout, aLength);
    bool sleepLogged = false;
    int32_t result = cTransferOK;
    while (aLength > 0) {
        int32_t chunk = aLength;
        if (fSendInOnePacketCount > 0 && uint32_t(chunk) > fSendInOnePacketCount)
            chunk = int32_t(fSendInOnePacketCount);
        // The wait for one chunk is cut to what is left of the total limit, but is at least 1 ms
        // once that limit has passed.
        const int waitMs = int(qMin<int64_t>(int64_t(mtmo.WriteTotalTimeoutMultiplier) * chunk +
                                                 mtmo.WriteTotalTimeoutConstant,
                                             qMax<int64_t>(1, clock.cap - TickCount())));
        const qint64 written = Port.write(data, chunk, waitMs);
        if (written < 0) {
            Log(this, cErrCodeFileIO, PortName() + u" Send Error"_s);
            DoLogData(dtError, QByteArrayLiteral("Send Error"));
            result = cTransferWriteFailed;
            break;
        }
        if (written > 0)
            DoLogData(dtSend, QByteArray(data, written));
        AppProcessMessages();
        if (written > 0) {
            // Any written byte restarts the idle limit, and a partial write simply moves the
            // pointer on, so the next chunk begins at the first unsent byte.
            clock.lastProgress = TickCount();
            data += written;
            aLength -= int32_t(written);
            if (aLength > 0) {
                if (fSleepBetweenSendPacket > 0) {
                    if (!sleepLogged)
                        LogP(this, 0, u"Sleeping, rest length="_s + QString::number(aLength));
                    sleepLogged = true;
                    QThread::msleep(fSleepBetweenSendPacket);
                }
                if (fProcessMessagesBetweenSend)
                    AppProcessMessages();
            }
        } else {
            if (fSleepBetweenSendPacket > 0) {
                LogP(this, 0, u"SendLength 0, waiting");
                QThread::msleep(fSleepBetweenSendPacket);
            }
            if (fProcessMessagesBetweenSend)
                AppProcessMessages();
        }
        result = LoopPassEnd(Port, clock, aLength > 0, {});
        if (result == cTransferTimeout) {
            Log(this, cErrCodeFileIO, PortName() + u" Send Timeout"_s);
            DoLogData(dtError, QByteArrayLiteral("Send Timeout"));
        }
        if (result != cTransferOK)
            break;
    }
    // If the port was closed meanwhile, ClosePort has already cleared the flag, and it may now
    // belong to a send on a newer port.
    if (fComHandle.get() == &Port)
        fComPortState.ComSending = false;
    return result;
}

int32_t TComModule::ComSendString(const QString &Data, uint32_t Timeout)
{
    return ComSendBytes(DeviceBytesFromText(Data), Timeout);
}

int32_t TComModule::ComSendBytes(const QByteArray &Data, uint32_t Timeout)
{
    return ComSendData(int32_t(Data.size()), Data.constData(), Timeout);
}

// Reads exactly dataLength bytes unless something stops it. aReaded also counts the bytes received
// before a timeout or an error. The port is looked up, and possibly reopened, even when no bytes
// are wanted.
int32_t TComModule::ComReadData(int32_t dataLength, char *buffer, int32_t &aReaded,
                                uint32_t Timeout)
{
    aReaded = 0;
    SerialDevice *port = PortFor(fCanReconectOnRead, true);
    if (!port)
        return cTransferNotOpen;
    if (dataLength <= 0)
        return cTransferOK;
    return ReadLoop(*port, dataLength, buffer, aReaded, Timeout);
}

// Takes what is queued, never more than is still missing, and otherwise waits in steps of 1 ms.
// The buffer must hold dataLength bytes.
int32_t TComModule::ReadLoop(SerialDevice &Port, int32_t dataLength, char *buffer, int32_t &aReaded,
                             uint32_t Timeout)
{
    if (fComPortState.ComReading) {
        Log(this, cErrCodeFileIO, u"ComReading");
        return cTransferNotOpen;
    }
    fComPortState.ComReading = true;
    aReaded = 0;
    TComLoopClock clock = LoopClock(Timeout, dataLength);
    int32_t result = cTransferOK;
    while (aReaded < dataLength) {
        const qint64 queued = Port.queued();
        qint64 got = 0;
        if (queued > 0)
            got = Port.read(buffer + aReaded, qMin<qint64>(queued, dataLength - aReaded));
        if (queued < 0 || got < 0) {
            Log(this, cErrCodeFileIO, PortName() + u" Read Error"_s);
            result = cTransferReadFailed;
            break;
        }
        if (got > 0) {
            aReaded += int32_t(got);
            clock.lastProgress = TickCount();
        }
        // A complete read leaves before the time check, so data that arrived at the last moment is
        // not reported as a timeout.
        if (aReaded >= dataLength)
            break;
        // poll() instead of a bare 1 ms sleep: returns as soon as a byte arrives.
        result = LoopPassEnd(Port, clock, true, [&Port] { Port.waitReadable(1); });
        if (result != cTransferOK)
            break;
    }
    if (fComHandle.get() == &Port)
        fComPortState.ComReading = false;
    // Logged once as a whole, and also after a failure, so that partly received data can be seen.
    if (aReaded > 0)
        DoLogData(dtReceive, QByteArray(buffer, aReaded));
    return result;
}

int32_t TComModule::ComReadString(int32_t dataLength, QString &Data, uint32_t Timeout)
{
    QByteArray bytes;
    const int32_t result = ComReadBytes(dataLength, bytes, Timeout);
    Data = DeviceTextFromBytes(bytes);
    return result;
}

// Sizes the array for the full request and then cuts it to what arrived: 10 wanted and 4 received
// before the timeout leave 4 bytes next to the timeout result. A length of 0 or less returns
// before the port is touched.
int32_t TComModule::ComReadBytes(int32_t dataLength, QByteArray &Data, uint32_t Timeout)
{
    Data.clear();
    if (dataLength <= 0)
        return cTransferOK;
    Data.resize(dataLength);
    int32_t read = 0;
    const int32_t result = ComReadData(dataLength, Data.data(), read, Timeout);
    Data.truncate(read);
    return result;
}

// Check the result before using Value, which is 0 after a failed read and cannot be told from a
// received zero byte.
int32_t TComModule::ComReadByte(uint8_t &Value, uint32_t Timeout)
{
    char byte = 0;
    int32_t read = 0;
    const int32_t result = ComReadData(1, &byte, read, Timeout);
    if (result == cTransferOK && read == 0)
        return cTransferNotOpen;
    Value = uint8_t(byte);
    return result;
}

// Takes only what is queued now. With nothing waiting, the length is 0 and the call returns at
// once with an empty array, without reopening a closed port.
QByteArray TComModule::ComReadAvailableRB(uint32_t Timeout)
{
    QByteArray bytes;
    ComReadBytes(AvailableToRead(), bytes, Timeout);
    return bytes;
}

QString TComModule::ComReadAvailable(uint32_t Timeout)
{
    return DeviceTextFromBytes(ComReadAvailableRB(Timeout));
}

// Translates the input lines into status bits. ComStatus is 0 both when no line is set and on
// failure, so the return value has to be checked.
bool TComModule::ComGetStatus(uint32_t &ComStatus, bool fLog)
{
    ComStatus = 0;
    SerialDevice *port = PortFor(fCanReconectOnOther, fLog);
    if (!port)
        return false;
    int lines = 0;
    const bool ok = port->lines(lines);
    if (ok) {
        ComStatus = ((lines & SerialCts) ? cComStatusCTS : 0) |
                    ((lines & SerialDsr) ? cComStatusDSR : 0) |
                    ((lines & SerialRing) ? cComStatusRing : 0) |
                    ((lines & SerialDcd) ? cComStatusRLSD : 0);
    }
    if (fLog)
        LogP(this, 0,
             u"GCS "_s + PortName() + u" h:"_s + serialDevicePath(fComPortNr) + u' ' +
                 (ok ? u'1' : u'0') + u'>' + QString::number(ComStatus));
    return ok;
}

// Three answers: 1 for set, 0 for clear, and -1 when the status could not be read. Testing the
// result as a bool would take a failure for a set line.
int32_t TComModule::LineStatus(uint32_t Bit, bool fLog)
{
    uint32_t status = 0;
    if (!ComGetStatus(status, fLog))
        return -1;
    return (status & Bit) ? 1 : 0;
}

int32_t TComModule::ComGetDSRStatus(bool fLog)
{
    return LineStatus(cComStatusDSR, fLog);
}

int32_t TComModule::ComGetCTSStatus(bool fLog)
{
    return LineStatus(cComStatusCTS, fLog);
}

// False means either that there is no port or that the device refused the change.
bool TComModule::SetLine(int Line, bool State)
{
    SerialDevice *port = PortFor(fCanReconectOnOther, true);
    return port && port->setLine(SerialLine(Line), State);
}

bool TComModule::ComSetRTSState(bool State)
{
    return SetLine(SerialRts, State);
}

bool TComModule::ComSetDTRState(bool State)
{
    return SetLine(SerialDtr, State);
}

QString TComModule::GetComParamsStr() const
{
    return fComPortPars.ComParams.ComParamsToStr(fComPortNr);
}

void TComModule::ResumeLogDataEvent()
{
    // Stops at 0, so a surplus call cannot cancel a later stop in advance. DoLogData is silent
    // until the counter is back at 0.
    if (fStopLogDataCounter > 0)
        --fStopLogDataCounter;
}

void TComModule::DoLogData(TDataEventLogType Type, const QByteArray &Data)
{
    if (fStopLogDataCounter < 1)
        LogCommData(this, PortName(), Type, Data, OnLogData);
}

// ---- TComModuleTmr

TComModuleTmr::TComModuleTmr() : tmrDeActRS(std::make_unique<TTimerQZ>())
{
    tmrDeActRS->SetEnabled(false);
    tmrDeActRS->SetInterval(0);
    tmrDeActRS->OnTimer = [this](QObject *) { DeactTick(); };
}

// An interval of 0 turns the automatic closing off. Other values are raised to at least 1000 ms,
// so 200 becomes 1000. The countdown starts at once only if the port is open.
void TComModuleTmr::SetComDeactRSInterval(uint32_t Value)
{
    if (Value == 0) {
        tmrDeActRS->SetEnabled(false);
        tmrDeActRS->SetInterval(0);
        return;
    }
    tmrDeActRS->SetInterval(int(qMax(Value, kSerialModuleMinDeactMs)));
    tmrDeActRS->SetEnabled(PortOpen());
}

void TComModuleTmr::StarttmrDeActRS()
{
    if (tmrDeActRS->Interval() == 0)
        return;
    tmrDeActRS->SetEnabled(true);
    // Starts the countdown anew, so each call puts the closing off by a full interval.
    tmrDeActRS->ResetInterval();
}

void TComModuleTmr::StoptmrDeActRS()
{
    tmrDeActRS->SetEnabled(false);
}

void TComModuleTmr::DeactTick()
{
    // Closing now would take the port away from a running poll tick. The timer stays enabled, so
    // the next interval tries again.
    if (PollTickRunning())
        return;
    tmrDeActRS->SetEnabled(false);
    // Keeps the reconnect flag, so a poll timer that was allowed to reopen the port still is.
    ComDisconnect(false);
}

// ---- Registries

TComModuleTmr *TComModules::FindOrAdd(uint8_t fComPortNr, bool &Added)
{
    Added = false;
    // A port number has at most one module here, so all callers asking for it share the same port
    // and state.
    for (const std::unique_ptr<TComModuleTmr> &module : fList) {
        if (module->ComPortNr() == fComPortNr)
            return module.get();
    }
    auto module = std::make_unique<TComModuleTmr>();
    module->SetComPortNr(fComPortNr);
    fList.push_back(std::move(module));
    Added = true;
    // The list owns the module through a unique_ptr, so the returned pointer stays valid as the
    // list grows, and callers must not delete it.
    return fList.back().get();
}

TComModule *TComModules::GetComPortNrModule(uint8_t fComPortNr)
{
    bool added = false;
    return FindOrAdd(fComPortNr, added);
}

TComModuleTmr *TComModulesTmr::GetComPortNrModule(uint8_t fComPortNr)
{
    bool added = false;
    TComModuleTmr *module = FindOrAdd(fComPortNr, added);
    // Only a new module takes the common interval; an existing one keeps its own, which may have
    // been set separately.
    if (added)
        module->SetComDeactRSInterval(fComDeactRSInterval);
    return module;
}

void TComModulesTmr::SetComDeactRSInterval(uint32_t Value)
{
    // Remembered for modules created later, then passed to those that already exist.
    fComDeactRSInterval = Value;
    for (const std::unique_ptr<TComModuleTmr> &module : fList)
        module->SetComDeactRSInterval(Value);
}
