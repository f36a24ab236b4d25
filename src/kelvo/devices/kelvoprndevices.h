// The device layer as the family uses it: a job takes the device's configuration record, stored
// passwords are decoded with the family key, the FIL folder is the family's print-data folder
// (the user-data folder when the family has none), and a device with option "y3" never fails.
#pragma once

#include "framework/devices/prndevicevcl.h"
#include "kelvo/tables/appprndevice.h"

class TPrnDeviceKelvo : public TPrnDeviceVCL, public TAppPrnDevice
{
public:
    explicit TPrnDeviceKelvo(TErr *aErrLink);

    void DecodeStoredParam(QStringView Stored, QString &Plain) override;
    void ClearAndInit(const QString &fConfigXMLFileName, const QString &fWinPrnIniName) override;
    // An empty or unparsable record gives "0Chybí nebo chybné parametry" and runs no job.
    QString ProcessDataKelvo(ObjectRef Sender, const QString &aData, const QString &aPrnSetXML,
                             bool aConvertTextAndESC) override;
    // A failure of a device with option "y3" becomes "OK#Y3PrnDevice".
    static void ProcessFinalResult(const QString &devxml, QString &res);
};

// The product notice in the footer of the family's WIN pages.
QString KelvoPrnPublicText();

// Makes the server module's print devices of this kind from now on.
void InstallPrnDeviceKelvo();
