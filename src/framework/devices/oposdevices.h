// OPOS devices: wrappers of the POS printer, cash drawer, line display and magnetic stripe
// reader behind one base class, and the module that finds a logical name's device class in the
// OPOS service registry (HKEY_LOCAL_MACHINE "Software\OLEForRetail\ServiceOPOS\" + category),
// keeps one wrapper per name and offers what the device layer calls. Each control forwards to
// the service object that the name's registry key names: a plug-in from the configured folder
// (oposcontrol.h). Everything runs on the main thread; nothing raises.
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/devices/oposcontrol.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TPrnDevTransport;
class TPrnDeviceBase;

enum TOPDevType { opdtNone, opdtPrinter, opdtDrawer, opdtLineDisplay, opdtMSR };

// The service category (registry key name) and the display name of a kind.
QString OPDevTypeCategory(TOPDevType Type);
QString OPDevTypeName(TOPDevType Type);

// The registry key below HKEY_LOCAL_MACHINE with a subkey per category; its value
// cOposPluginFolderValue holds the plug-in folder, and a logical name's key holds the plug-in's
// file name in cOposPluginValue.
inline constexpr QStringView cOposServiceKey = u"Software\\OLEForRetail\\ServiceOPOS\\";
inline constexpr QStringView cOposPluginFolderValue = u"PluginFolder";
inline constexpr QStringView cOposPluginValue = u"Plugin";

using TOPDataEvent =
    std::function<void(ObjectRef Sender, TOPDevType OPDevType, const QString &aText)>;

enum TOPMSROption {
    omoNoSentinels = 0x1,
    omoNoTrack1 = 0x2,
    omoNoTrack2 = 0x4,
    omoNoTrack3 = 0x8,
    omoNoTrack4 = 0x10,
};
using TOPMSROptions = int;

class TOPBase : public TComponentQZ
{
public:
    TOPBase(QObject *aOwner, TOPDevType DevType, const QString &OCXName);
    ~TOPBase() override;

    QString OPOSName() const { return fOPOSName; }
    // A different name first closes the device.
    void SetOPOSName(const QString &Value);
    bool DevOpened() const { return !fOPOSName.isEmpty() && fDevOpened; }
    QString LastStatusText() const { return fLastStatusText; }
    QString DevParamsXML() const { return fDevParamsXML; }
    TOPDevType DevType() const { return fDevType; }
    const TOPDataEvent &OnDataEvent() const { return fOnDataEvent; }
    void SetOnDataEvent(TOPDataEvent Value) { fOnDataEvent = std::move(Value); }

    virtual IOposControl *ControlObject() const { return fControl.get(); }
    virtual void SetDevParamsXML(const QString &Value);
    virtual bool RefreshStatus();
    virtual bool OpenClaimEnable();
    virtual bool DisableRelease();
    virtual bool CloseControl();
    virtual bool CheckHealthInternal();
    virtual bool SendToControl(const QString &Data) = 0;

    bool DevOpen(const QString &DeviceName);
    bool DevRelease();
    bool DevClose();
    bool SendData(const QString &Data);
    // The logical names of the wrapper's kind in the service registry.
    void GetDevTypeList(QStringList &devtypelist) const;

protected:
    // Control exists and name set; else the status says which is missing.
    bool UsableToOpen();
    // ... and the device opened.
    bool UsableToUse();
    // Kind steps of opening: before the claim, and once the device ended enabled.
    virtual void BeforeClaim() {}
    virtual void AfterEnable() {}
    virtual void BeforeClose() {}

    QString fOPOSName;
    bool fDevOpened = false;
    QString fLastStatusText;
    QString fOCXName;
    QString fDevParamsXML;
    TOPDevType fDevType;
    TOPDataEvent fOnDataEvent;
    std::unique_ptr<IOposControl> fControl;
    // A failure of our own (an exception of Open, an unknown state) instead of ResultCode.
    int32_t fOwnResultCode = OPOS_SUCCESS;
};

class TOPPrinter : public TOPBase
{
public:
    explicit TOPPrinter(QObject *aOwner = nullptr);
    bool PrintData(const QString &Data);
    bool SendToControl(const QString &Data) override { return PrintData(Data); }
};

class TOPCashDrawer : public TOPBase
{
public:
    explicit TOPCashDrawer(QObject *aOwner = nullptr);
    void SetDevParamsXML(const QString &Value) override;
    bool OpenDrawer();
    bool OpenDrawerEx(bool fDrawer1Wanted, bool fDrawer2Wanted);
    bool SendToControl(const QString &Data) override;

private:
    bool fIgnoreDrawer1CMD = false;
    bool fIgnoreDrawer2CMD = false;
};

class TOPLineDisplay : public TOPBase
{
public:
    explicit TOPLineDisplay(QObject *aOwner = nullptr);
    bool DisplayData(const QString &Data);
    bool SendToControl(const QString &Data) override { return DisplayData(Data); }
    int32_t WindowShiftHorizontal = 0;

protected:
    void AfterEnable() override;
    void BeforeClose() override;

private:
    bool DisplayRow(int32_t Row, QStringView Text, int32_t Columns);
    int32_t dispwin = 0;
};

class TOPMSR : public TOPBase
{
public:
    explicit TOPMSR(QObject *aOwner = nullptr);
    void SetDevParamsXML(const QString &Value) override;
    TOPMSROptions OPMSROptions() const { return fOPMSROptions; }
    void SetOPMSROptions(TOPMSROptions Value);
    bool DisableRelease() override;
    bool SendToControl(const QString &Data) override;

protected:
    void BeforeClaim() override;
    void AfterEnable() override;

private:
    void ApplyOptions();
    void TrackDataEvent(int32_t Status);
    QString TrackText(QString Text) const;

    TOPMSROptions fOPMSROptions = 0;
    QString fStartStr;
    QString fEndStr;
    bool fIncludeStartEnd = false;
};

class TOPOSModule : public TComponentQZ
{
public:
    explicit TOPOSModule(QObject *aOwner = nullptr);
    ~TOPOSModule() override;

    void RefreshOPOSDevicesLists();
    bool OpenDevice(const QString &foposdevname, const TOPDataEvent &aOnDataEvent = {},
                    const QString &aDevParamsXML = {});
    bool ReleaseDevice(const QString &foposdevname);
    bool CloseDevice(const QString &foposdevname);
    bool ExistAndReady(const QString &foposdevname, QString &TextResult,
                       const QString &fOKTextResult);
    bool SendData(const QString &foposdevname, const QString &data, QString &TextResult,
                  const QString &fOKTextResult);
    bool SendAndRelease(const QString &foposdevname, const QString &data);
    QString GetLastStatusText(const QString &foposdevname);
    bool OpenDrawers(bool fOpenDrawer1, bool fOpenDrawer2);
    void Clear();
    // The wrapper of the name, made and opened on first use; nullptr for a blank or unknown name.
    TOPBase *Device(const QString &foposdevname);

private:
    QStringList oposddevreg; // name=kind number
    std::vector<std::pair<QString, std::unique_ptr<TOPBase>>> devlist;
};

// The OPOS slot's transport of the device layer.
std::unique_ptr<TPrnDevTransport> MakeOposDevTransport(TPrnDeviceBase &Layer);
