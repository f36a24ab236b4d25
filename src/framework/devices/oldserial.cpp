/*
 * Spreads serial calls over up to 256 one-port modules, each made when its number is first used.
 * Opening, setting parameters, reading, asking the line status and successful sending stop the one
 * shared deactivation timer, and the owner starts it again with StarttmrDeActRS. When it fires,
 * the ports that are not static are closed together. Two flags steer that run: one marks it as
 * under way, the other lets a job forbid it or break it off.
 */
#include "oldserial.h"

#include "framework/base/appwait.h"
#include "framework/base/log.h"
#include "framework/base/rs232settings.h"
#include "framework/devices/transferresult.h"
#include "platform/rtlstrings.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr uint32_t kOldSerialMinDeactMs = 1000;

} // namespace

// One port's module; the deactivation is the owner's.
class TComModuleOld::Port : public TComModule
{
public:
    using TComModule::PollTickRunning;
    using TComModule::PortOpen;
};

TComModuleOld::TComModuleOld() : tmrDeActRS(std::make_unique<TTimerQZ>())
{
    tmrDeActRS->SetEnabled(false);
    tmrDeActRS->SetInterval(0);
    tmrDeActRS->OnTimer = [this](QObject *) { DeactTick(); };
}

// Both flags are put back first, because ComDisconnectAll returns at once while a run is marked or
// closing is forbidden. Static ports are closed here too.
TComModuleOld::~TComModuleOld()
{
    Log(this, 0, u"Destroy");
    tmrDeActRS->SetEnabled(false);
    fAllowDonePorts = true;
    fIsInDonePortsProcessing = false;
    ComDisconnectAll(true, true);
}

// Even a plain query such as ComConnected creates the port's module. AnyPortOpen and the loops
// over all ports therefore skip empty slots instead of calling this.
TComModuleOld::Port &TComModuleOld::PortOf(uint8_t Nr)
{
    std::unique_ptr<Port> &port = m_ports[Nr];
    if (!port) {
        port = std::make_unique<Port>();
        port->SetComPortNr(Nr);
    }
    return *port;
}

TComPortPars &TComModuleOld::ComPortPars(uint8_t Port)
{
    return PortOf(Port).ComPortPars();
}

bool TComModuleOld::AnyPortOpen() const
{
    for (const std::unique_ptr<Port> &port : m_ports) {
        if (port && port->PortOpen())
            return true;
    }
    return false;
}

void TComModuleOld::SetComDeactRSInterval(uint32_t Value)
{
    if (Value == 0) {
        tmrDeActRS->SetEnabled(false);
        tmrDeActRS->SetInterval(0);
        return;
    }
    // A value of 1 becomes 1000, and 5000 stays as it is.
    tmrDeActRS->SetInterval(int(qMax(Value, kOldSerialMinDeactMs)));
    tmrDeActRS->SetEnabled(AnyPortOpen());
}

// Does nothing while the interval is 0, which means deactivation is switched off. Otherwise the
// countdown begins anew, also when the timer was already running.
void TComModuleOld::StarttmrDeActRS()
{
    if (tmrDeActRS->Interval() == 0)
        return;
    tmrDeActRS->SetEnabled(true);
    tmrDeActRS->ResetInterval();
}

void TComModuleOld::StoptmrDeActRS()
{
    tmrDeActRS->SetEnabled(false);
}

// A port in the middle of its poll tick postpones the whole run. The timer stays enabled in that
// case, so the next tick tries again. Static ports stay open, since fDoneStatic is false.
void TComModuleOld::DeactTick()
{
    for (const std::unique_ptr<Port> &port : m_ports) {
        if (port && port->PollTickRunning())
            return;
    }
    tmrDeActRS->SetEnabled(false);
    ComDisconnectAll(false, false);
}

// Besides clearing the ports, this ends a job's hold on closing and drops the mark of a run under
// way.
void TComModuleOld::Clear(bool fClearParams, bool fClearBuffers)
{
    for (const std::unique_ptr<Port> &port : m_ports) {
        if (port)
            port->Clear(fClearParams, fClearBuffers);
    }
    fIsInDonePortsProcessing = false;
    fAllowDonePorts = true;
}

// The result of the wait is not used: once the time is up, the caller goes on even if the run has
// not ended.
void TComModuleOld::WaitIfClosingAll(int32_t Ticks)
{
    // A close-all run under way must not close the port that is opened now.
    if (fIsInDonePortsProcessing)
        WaitForDoneIfDone(uint32_t(qMax(0, Ticks)));
}

bool TComModuleOld::ComSetParams(uint8_t Port, const TComParams &fComParams, bool fLog)
{
    WaitIfClosingAll(ComSecondComSetParsTryTicks);
    const bool result = PortOf(Port).ComSetParams(fComParams, fLog);
    // The timer closes the ports together, so using one port holds off the closing of the others
    // as well. It is stopped whatever the result was.
    StoptmrDeActRS();
    return result;
}

bool TComModuleOld::ComSetParamsEx(uint8_t Port, const TComPortPars &fComPortPars, bool fLog)
{
    WaitIfClosingAll(ComSecondComSetParsTryTicks);
    TComModuleOld::Port &port = PortOf(Port);
    port.ComPortPars().Assign(fComPortPars);
    const bool result = port.ComSetParamsEx(fLog);
    StoptmrDeActRS();
    return result;
}

// Applies the parameters that the port already holds. The connection is tried only when they were
// accepted.
bool TComModuleOld::ComSetParamsExAndConnect(uint8_t Port, bool FReconnectOnTimer, bool fLog)
{
    return ComSetParamsEx(Port, ComPortPars(Port), fLog) && ComConnect(Port, FReconnectOnTimer);
}

bool TComModuleOld::ComConnect(uint8_t Port, bool fReopenOnTimerIfDisconnected)
{
    WaitIfClosingAll(ComSecondConnectTryTicks);
    const bool result = PortOf(Port).ComConnect(fReopenOnTimerIfDisconnected);
    StoptmrDeActRS();
    return result;
}

bool TComModuleOld::ComDisconnect(uint8_t Port, bool fResetReconectOnTimer)
{
    return PortOf(Port).ComDisconnect(fResetReconectOnTimer);
}

bool TComModuleOld::ComConnected(uint8_t Port)
{
    return PortOf(Port).ComConnected();
}

bool TComModuleOld::ComExistsAndCanConnect(uint8_t Port)
{
    return PortOf(Port).ComExistsAndCanConnect();
}

int32_t TComModuleOld::AvailableToRead(uint8_t Port)
{
    return PortOf(Port).AvailableToRead();
}

// "COM12" gives 12, while "COM256" and "COM" give -1. The first three characters are not checked,
// so "XYZ7" gives 7. At most three characters are read, which makes "COM1234" port 123.
int32_t TComModuleOld::PortNrOfName(QStringView PortName)
{
    int32_t nr = -1;
    if (!TryStrToInt(PortName.mid(3, 3).trimmed(), nr) || nr < 0 || nr > 255)
        return -1;
    return nr;
}

void TComModuleOld::LogNoPortNr(QStringView PortName) const
{
    Log(this, 0, u"Port bez čísla ["_s + PortName.toString() + u"], nic neodesláno"_s);
}

int32_t TComModuleOld::ComSendString(QStringView PortName, const QString &Data, uint32_t Timeout)
{
    const int32_t nr = PortNrOfName(PortName);
    if (nr < 0) {
        LogNoPortNr(PortName);
        return cTransferNotOpen;
    }
    const int32_t result = PortOf(uint8_t(nr)).ComSendString(Data, Timeout);
    // After a failed send the deactivation countdown goes on. Reads and status queries stop it
    // whatever their result.
    if (result == cTransferOK)
        StoptmrDeActRS();
    return result;
}

int32_t TComModuleOld::ComSendBytes(QStringView PortName, const QByteArray &Data, uint32_t Timeout)
{
    const int32_t nr = PortNrOfName(PortName);
    if (nr < 0) {
        LogNoPortNr(PortName);
        return cTransferNotOpen;
    }
    return ComSendBytes(uint8_t(nr), Data, Timeout);
}

int32_t TComModuleOld::ComSendBytes(uint8_t Port, const QByteArray &Data, uint32_t Timeout)
{
    const int32_t result = PortOf(Port).ComSendBytes(Data, Timeout);
    if (result == cTransferOK)
        StoptmrDeActRS();
    return result;
}

int32_t TComModuleOld::ComReadString(uint8_t Port, int32_t dataLength, QString &Data,
                                     uint32_t Timeout)
{
    const int32_t result = PortOf(Port).ComReadString(dataLength, Data, Timeout);
    StoptmrDeActRS();
    return result;
}

int32_t TComModuleOld::ComReadBytes(uint8_t Port, int32_t dataLength, QByteArray &Data,
                                    uint32_t Timeout)
{
    const int32_t result = PortOf(Port).ComReadBytes(dataLength, Data, Timeout);
    StoptmrDeActRS();
    return result;
}

int32_t TComModuleOld::ComGetDSRStatus(QStringView PortName, bool fLog)
{
    const int32_t nr = PortNrOfName(PortName);
    return nr < 0 ? -1 : ComGetDSRStatus(uint8_t(nr), fLog);
}

int32_t TComModuleOld::ComGetCTSStatus(QStringView PortName, bool fLog)
{
    const int32_t nr = PortNrOfName(PortName);
    return nr < 0 ? -1 : ComGetCTSStatus(uint8_t(nr), fLog);
}

int32_t TComModuleOld::ComGetDSRStatus(uint8_t Port, bool fLog)
{
    const int32_t result = PortOf(Port).ComGetDSRStatus(fLog);
    StoptmrDeActRS();
    return result;
}

int32_t TComModuleOld::ComGetCTSStatus(uint8_t Port, bool fLog)
{
    const int32_t result = PortOf(Port).ComGetCTSStatus(fLog);
    StoptmrDeActRS();
    return result;
}

bool TComModuleOld::ComSetRTSState(uint8_t Port, bool State)
{
    return PortOf(Port).ComSetRTSState(State);
}

bool TComModuleOld::ComSetDTRState(uint8_t Port, bool State)
{
    return PortOf(Port).ComSetDTRState(State);
}

void TComModuleOld::ClearComBuffer(uint8_t Port)
{
    PortOf(Port).ClearComBuffer();
}

// A second call during a run returns at once, because closing a port may process events that lead
// back here. With fResetReconectOnTimer the ports that are already closed are visited too.
void TComModuleOld::ComDisconnectAll(bool fDoneStatic, bool fResetReconectOnTimer)
{
    LogP(this, 0, u"DONEAllPorts start "_s + (fDoneStatic ? u'1' : u'0'));
    if (fIsInDonePortsProcessing || !fAllowDonePorts)
        return;
    fIsInDonePortsProcessing = true;
    int closed = 0;
    for (const std::unique_ptr<Port> &port : m_ports) {
        if (!port)
            continue;
        // Without fDoneStatic, an open port marked cppoStatic falls through both branches and is
        // left untouched.
        if (port->PortOpen() &&
            (fDoneStatic || !port->ComPortPars().ComPortParsOpts.testFlag(cppoStatic))) {
            port->ComDisconnect(fResetReconectOnTimer);
            ++closed;
        } else if (fResetReconectOnTimer && !port->PortOpen()) {
            // A closed port is not reopened by the poll timer afterwards.
            port->ComDisconnect(true);
        }
        // SetAllowDonePorts(false) called while a port was closing ends the run here. Ports closed
        // so far stay closed, and the mark is cleared so that waiting callers can go on.
        if (!fAllowDonePorts) {
            fIsInDonePortsProcessing = false;
            return;
        }
    }
    LogP(this, 0, u"DONEAllPorts ("_s + QString::number(closed) + u") end"_s);
    fIsInDonePortsProcessing = false;
}

void TComModuleOld::DoneAllPorts(ObjectRef Sender, bool fDoneStatic, bool fResetReconectOnTimer)
{
    static_cast<void>(Sender);
    ComDisconnectAll(fDoneStatic, fResetReconectOnTimer);
}

bool TComModuleOld::WaitForDoneIfDone(uint32_t fTimeOut)
{
    if (fIsInDonePortsProcessing) {
        Log(this, 0, u"WFDD");
        QElapsedTimer clock;
        clock.start();
        // Waits in short steps that process events, so the run can finish in the meantime. With a
        // time-out of 0 the loop is not entered.
        while (fIsInDonePortsProcessing && clock.elapsed() < qint64(fTimeOut))
            DelayWithMessages(10, 10);
    }
    Log(this, 0, fIsInDonePortsProcessing ? u"WFDD FAIL, Force" : u"WFDD OK");
    return !fIsInDonePortsProcessing;
}
