#include "prndevicevcl.h"

#include "framework/devices/wintisk.h"

TPrnDeviceVCL::TPrnDeviceVCL(TErr *aErrLink) : TPrnDeviceWin32(aErrLink)
{}

bool TPrnDeviceVCL::IsVCLConType(PrnConType Type)
{
    return Type == PrnConType::WIN || Type == PrnConType::WDI || Type == PrnConType::FRM;
}

TWinTiskQZ *TPrnDeviceVCL::WinMod()
{
    return WinTiskOfTransport(Transport(PrnConType::WIN));
}

void TPrnDeviceVCL::SetDocName(const QString &Value)
{
    TPrnDeviceWin32::SetDocName(Value);
    if (TWinTiskQZ *tisk = WinMod())
        tisk->SetDocName(Value);
}

void TPrnDeviceVCL::SettingsFromNode(const TALXMLNode &node, QStringView WinPrnIniName)
{
    TPrnDeviceWin32::SettingsFromNode(node, WinPrnIniName);
    TransportsFromNode({PrnConType::WIN, PrnConType::WDI, PrnConType::FRM}, node);
    if (TWinTiskQZ *tisk = WinMod()) {
        tisk->LoadSettings(WinPrnIniName.toString(), tisk->fLastUsedIniName.isEmpty(),
                           !WinPrnIniName.isEmpty());
    }
}

void TPrnDeviceVCL::SetCallTimeouts(const TPrnDevSet &set)
{
    TPrnDeviceWin32::SetCallTimeouts(set);
    if (IsVCLConType(set.ConType()))
        TransportCallTimeouts(set);
}

void TPrnDeviceVCL::DevConnect(TPrnDevSet &set, QString &ErrStr, bool &Handled, bool &Connected)
{
    TPrnDeviceWin32::DevConnect(set, ErrStr, Handled, Connected);
    if (Handled)
        return;
    Handled = IsVCLConType(set.ConType());
    if (Handled)
        Connected = TransportConnect(set, ErrStr);
}

void TPrnDeviceVCL::DevDisconnect(TPrnDevSet &set, QString &ErrStr, bool &Handled, bool &Done)
{
    TPrnDeviceWin32::DevDisconnect(set, ErrStr, Handled, Done);
    if (Handled)
        return;
    Handled = IsVCLConType(set.ConType());
    if (Handled) {
        TransportDisconnect(set, ErrStr);
        Done = true;
    }
}

void TPrnDeviceVCL::DevSendData(TPrnDevSet &set, const QByteArray &data, int32_t ToRead,
                                QByteArray &Answer, QString &TextResult, bool &Handled, bool &Sent,
                                uint32_t CustomAnswerTimeout)
{
    TPrnDeviceWin32::DevSendData(set, data, ToRead, Answer, TextResult, Handled, Sent,
                                 CustomAnswerTimeout);
    if (Handled)
        return;
    Handled = IsVCLConType(set.ConType());
    if (Handled)
        Sent = TransportSendData(set, data, ToRead, Answer, TextResult, CustomAnswerTimeout);
}

void TPrnDeviceVCL::DevGetStatus(TPrnDevSet &set, QStringView StatusCmd, QString &StatusText,
                                 bool &IsError, bool &Handled, bool &StatusOK, uint32_t WaitTimeout)
{
    TPrnDeviceWin32::DevGetStatus(set, StatusCmd, StatusText, IsError, Handled, StatusOK,
                                  WaitTimeout);
    if (Handled)
        return;
    const int kind = StatusCmd.isEmpty() ? 0 : StatusCmd[0].unicode();
    if (kind != 8 && kind != 9)
        return;
    // The printer's own checks (and the queue wait of kind 8) come with its transport; other
    // codes pass.
    Handled = true;
    StatusText.clear();
    IsError = false;
    const PrnConType type = set.ConType();
    const bool printer = type == PrnConType::WIN || type == PrnConType::WDI;
    StatusOK = !printer || TransportStatus(set, kind, WaitTimeout, StatusText, IsError);
}
