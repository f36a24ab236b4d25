// The level of the device layer for connections that need the system's device access: COM,
// LPT, UNI, USB, OPOS and DLL, each through its transport's slot (prndevtransport.h). Status
// kinds 2, 5, 6, 7 and 10 belong to these codes and pass on any other code; further kinds go
// to a DLL device's plug-in.
#pragma once

#include "framework/devices/prndevicebase.h"

class TPrnDeviceWin32 : public TPrnDeviceBase
{
public:
    explicit TPrnDeviceWin32(TErr *aErrLink);

    void SettingsFromNode(const TALXMLNode &node, QStringView WinPrnIniName) override;
    void SetCallTimeouts(const TPrnDevSet &set) override;
    void DevConnect(TPrnDevSet &set, QString &ErrStr, bool &Handled, bool &Connected) override;
    void DevDisconnect(TPrnDevSet &set, QString &ErrStr, bool &Handled, bool &Done) override;
    void DevSendData(TPrnDevSet &set, const QByteArray &data, int32_t ToRead, QByteArray &Answer,
                     QString &TextResult, bool &Handled, bool &Sent,
                     uint32_t CustomAnswerTimeout) override;
    void DevGetStatus(TPrnDevSet &set, QStringView StatusCmd, QString &StatusText, bool &IsError,
                      bool &Handled, bool &StatusOK, uint32_t WaitTimeout) override;
    // The base job, between the BeginJob and EndJob of the code's transport.
    QString ProcessDataExRaw(ObjectRef Sender, TPrnDevSet aPrnDevSet,
                             const QString &aData) override;

    // The code's row in the slot table is at this level.
    static bool IsWin32ConType(PrnConType Type);
};
