// The OPOS common control object as the OPOS device wrappers use it: the properties and methods
// of the POS printer, cash drawer, line display and magnetic stripe reader that they call. A
// device's service object is a plug-in of ours: a shared object in the configured plug-in
// folder that exports cOposServiceFactory, which makes the control of one device category.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// Result codes and constants the wrappers interpret.
inline constexpr int32_t OPOS_SUCCESS = 0;
inline constexpr int32_t OPOS_E_CLOSED = 101;
inline constexpr int32_t OPOS_E_CLAIMED = 102;
inline constexpr int32_t OPOS_E_NOTCLAIMED = 103;
inline constexpr int32_t OPOS_E_NOSERVICE = 104;
inline constexpr int32_t OPOS_E_DISABLED = 105;
inline constexpr int32_t OPOS_E_ILLEGAL = 106;
inline constexpr int32_t OPOS_E_NOHARDWARE = 107;
inline constexpr int32_t OPOS_E_OFFLINE = 108;
inline constexpr int32_t OPOS_E_NOEXIST = 109;
inline constexpr int32_t OPOS_E_FAILURE = 111;
inline constexpr int32_t OPOS_E_TIMEOUT = 112;
inline constexpr int32_t OPOS_E_BUSY = 113;
inline constexpr int32_t OPOS_E_EXTENDED = 114;
inline constexpr int32_t OPOS_EPTR_COVER_OPEN = 201;
inline constexpr int32_t OPOS_EPTR_JRN_EMPTY = 202;
inline constexpr int32_t OPOS_EPTR_REC_EMPTY = 203;
inline constexpr int32_t OPOS_S_CLOSED = 1;
inline constexpr int32_t OPOS_S_IDLE = 2;
inline constexpr int32_t OPOS_S_BUSY = 3;
inline constexpr int32_t OPOS_S_ERROR = 4;
inline constexpr int32_t OPOS_CH_INTERNAL = 1;
inline constexpr int32_t PTR_S_RECEIPT = 2;
inline constexpr int32_t DISP_DT_NORMAL = 0;
inline constexpr int32_t DISP_CS_ANSI = 999;

class IOposControl
{
public:
    virtual ~IOposControl() = default;

    virtual int32_t State() = 0;
    virtual bool Claimed() = 0;
    virtual bool DeviceEnabled() = 0;
    virtual void SetDeviceEnabled(bool Value) = 0;
    virtual bool DataEventEnabled() = 0;
    virtual void SetDataEventEnabled(bool Value) = 0;
    virtual int32_t ResultCode() = 0;
    virtual int32_t ResultCodeExtended() = 0;
    virtual int32_t Open(const QString &DeviceName) = 0;
    virtual int32_t Close() = 0;
    virtual int32_t ClaimDevice(int32_t Timeout) = 0;
    virtual int32_t ReleaseDevice() = 0;
    virtual int32_t CheckHealth(int32_t Level) = 0;
    // Called with the event's status for each data event, on the thread that opened the control.
    virtual void SetDataEventHandler(std::function<void(int32_t Status)> Handler) = 0;

    // POS printer.
    virtual int32_t PrintImmediate(int32_t Station, const QString &Data) = 0;
    // Cash drawer.
    virtual int32_t OpenDrawer() = 0;
    // Line display.
    virtual void SetCharacterSet(int32_t Value) = 0;
    virtual int32_t DeviceRows() = 0;
    virtual int32_t DeviceColumns() = 0;
    virtual int32_t CreateWindow(int32_t ViewportRow, int32_t ViewportColumn,
                                 int32_t ViewportHeight, int32_t ViewportWidth,
                                 int32_t WindowHeight, int32_t WindowWidth) = 0;
    virtual int32_t DestroyWindow() = 0;
    virtual int32_t DisplayTextAt(int32_t Row, int32_t Column, const QString &Data,
                                  int32_t Attribute) = 0;
    // Magnetic stripe reader.
    virtual void SetTracksToRead(int32_t Value) = 0;
    virtual void SetTransmitSentinels(bool Value) = 0;
    virtual QString Track1Data() = 0;
    virtual QString Track2Data() = 0;
    virtual QString Track3Data() = 0;
    virtual QString Track4Data() = 0;
};

// The plug-in's export: the control of the category ("POSPrinter", "CashDrawer",
// "LineDisplay", "MSR") for the logical name, or nullptr; the caller deletes it.
using TOposServiceFactory = IOposControl *(*)(const QString &Category, const QString &LogicalName);
inline constexpr char cOposServiceFactory[] = "TessmarOposCreateService";
