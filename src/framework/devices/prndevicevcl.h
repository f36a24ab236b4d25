// The top level of the device layer: Windows printers (WIN through the page printer, WDI as raw
// spooler jobs) and the on-screen print window (FRM), each through its transport's slot
// (prndevtransport.h), with status kinds 8 and 9. The system always creates this level (or a
// subclass of it).
//
// An ad-hoc job, as the device command sends one:
//   TPrnDeviceVCL device(errLink);
//   const QString result = device.ProcessDataEasy(nullptr, code, parameters, data);
// result is "OK", "1" + message or "0" + message.
#pragma once

#include "framework/devices/prndevicewin32.h"

class TWinTiskQZ;

class TPrnDeviceVCL : public TPrnDeviceWin32
{
public:
    explicit TPrnDeviceVCL(TErr *aErrLink);

    // The text printer of WIN jobs, made on first use; nullptr while WIN is not built in.
    TWinTiskQZ *WinMod();

    void SetDocName(const QString &Value) override;
    // Also loads the text printer's page settings from WinPrnIniName.
    void SettingsFromNode(const TALXMLNode &node, QStringView WinPrnIniName) override;
    void SetCallTimeouts(const TPrnDevSet &set) override;
    void DevConnect(TPrnDevSet &set, QString &ErrStr, bool &Handled, bool &Connected) override;
    void DevDisconnect(TPrnDevSet &set, QString &ErrStr, bool &Handled, bool &Done) override;
    void DevSendData(TPrnDevSet &set, const QByteArray &data, int32_t ToRead, QByteArray &Answer,
                     QString &TextResult, bool &Handled, bool &Sent,
                     uint32_t CustomAnswerTimeout) override;
    void DevGetStatus(TPrnDevSet &set, QStringView StatusCmd, QString &StatusText, bool &IsError,
                      bool &Handled, bool &StatusOK, uint32_t WaitTimeout) override;

    // The code's row in the slot table is at this level.
    static bool IsVCLConType(PrnConType Type);
};
