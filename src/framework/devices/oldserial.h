// The older serial module: one object for all 256 port numbers (0 standing for port 256), each
// operation taking the port first. A port behaves as the one-port module does (serialmodule.h);
// what differs is one deactivation timer that closes every idle port together, and a close-all
// run that a job can hold off (AllowDonePorts) and wait for (WaitForDoneIfDone).
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/devices/serialmodule.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <memory>

class TComModuleOld : public TListObject
{
public:
    TComModuleOld();
    ~TComModuleOld() override;
    TComModuleOld(const TComModuleOld &) = delete;
    TComModuleOld &operator=(const TComModuleOld &) = delete;

    // The parameters of a port.
    TComPortPars &ComPortPars(uint8_t Port);
    bool AllowDonePorts() const { return fAllowDonePorts; }
    void SetAllowDonePorts(bool Value) { fAllowDonePorts = Value; }
    bool IsInDonePortsProcessing() const { return fIsInDonePortsProcessing; }
    uint32_t ComDeactRSInterval() const { return uint32_t(tmrDeActRS->Interval()); }
    // Above 0: at least 1000 ms, enabled when any port is open; 0 switches it off.
    void SetComDeactRSInterval(uint32_t Value);
    bool DeactTimerEnabled() const { return tmrDeActRS->Enabled(); }
    void StarttmrDeActRS();
    void StoptmrDeActRS();

    void Clear(bool fClearParams, bool fClearBuffers);
    bool ComSetParams(uint8_t Port, const TComParams &fComParams, bool fLog);
    // The parameter object is copied into the port's own first.
    bool ComSetParamsEx(uint8_t Port, const TComPortPars &fComPortPars, bool fLog);
    bool ComSetParamsExAndConnect(uint8_t Port, bool FReconnectOnTimer, bool fLog);
    bool ComConnect(uint8_t Port, bool fReopenOnTimerIfDisconnected);
    bool ComDisconnect(uint8_t Port, bool fResetReconectOnTimer);
    bool ComConnected(uint8_t Port);
    bool ComExistsAndCanConnect(uint8_t Port);
    int32_t AvailableToRead(uint8_t Port);

    // By port name ("COM" and the number in characters 4 to 6): a name without a number from 0
    // to 255 sends nothing and answers 0.
    int32_t ComSendString(QStringView PortName, const QString &Data, uint32_t Timeout);
    int32_t ComSendBytes(QStringView PortName, const QByteArray &Data, uint32_t Timeout);
    int32_t ComSendBytes(uint8_t Port, const QByteArray &Data, uint32_t Timeout);
    int32_t ComReadString(uint8_t Port, int32_t dataLength, QString &Data, uint32_t Timeout);
    int32_t ComReadBytes(uint8_t Port, int32_t dataLength, QByteArray &Data, uint32_t Timeout);
    // By port name; -1 for a name without a number from 0 to 255.
    int32_t ComGetDSRStatus(QStringView PortName, bool fLog);
    int32_t ComGetCTSStatus(QStringView PortName, bool fLog);
    int32_t ComGetDSRStatus(uint8_t Port, bool fLog);
    int32_t ComGetCTSStatus(uint8_t Port, bool fLog);
    bool ComSetRTSState(uint8_t Port, bool State);
    bool ComSetDTRState(uint8_t Port, bool State);
    void ClearComBuffer(uint8_t Port);

    // Closes the open ports: all of them with fDoneStatic, else those without cppoStatic.
    void ComDisconnectAll(bool fDoneStatic, bool fResetReconectOnTimer);
    void DoneAllPorts(ObjectRef Sender, bool fDoneStatic, bool fResetReconectOnTimer);
    // Waits up to fTimeOut ms for a running close-all run; true when none runs at the end.
    bool WaitForDoneIfDone(uint32_t fTimeOut);

    // The port number in characters 4 to 6 of a name; -1 when there is none from 0 to 255.
    static int32_t PortNrOfName(QStringView PortName);

private:
    class Port;
    Port &PortOf(uint8_t Nr);
    bool AnyPortOpen() const;
    void WaitIfClosingAll(int32_t Ticks);
    void LogNoPortNr(QStringView PortName) const;
    void DeactTick();

    std::unique_ptr<TTimerQZ> tmrDeActRS;
    std::array<std::unique_ptr<Port>, 256> m_ports;
    bool fIsInDonePortsProcessing = false;
    bool fAllowDonePorts = true;
};
