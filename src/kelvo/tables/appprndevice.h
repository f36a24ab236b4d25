// What the server module asks of its print device: one job on a device given by its
// configuration record, the settings files, and the print window's reprint event. The family's
// device layer (kelvo/devices) installs the factory at start-up; without one the module has no
// local printing.
#pragma once

#include "framework/base/appobjects.h"

#include <QString>

#include <functional>
#include <memory>

class TErr;

// Printer id and data in, result text out ("OK" or an error reply).
using TPrnReprintEvent = std::function<QString(const QString &PrinterID, const QString &Data)>;

class TAppPrnDevice
{
public:
    virtual ~TAppPrnDevice() = default;

    // "OK", or "1"/"0" and the message.
    virtual QString ProcessDataKelvo(ObjectRef Sender, const QString &aData,
                                     const QString &aPrnSetXML, bool aConvertTextAndESC) = 0;
    virtual void ClearAndInit(const QString &fConfigXMLFileName, const QString &fWinPrnIniName) = 0;

    // Set by the server module; the print window calls it to print a document again.
    TPrnReprintEvent OnReprint;
};

using TAppPrnDeviceFactory = std::unique_ptr<TAppPrnDevice> (*)(TErr *aErrLink);
void SetAppPrnDeviceFactory(TAppPrnDeviceFactory Factory);
TAppPrnDeviceFactory AppPrnDeviceFactory();
