#include "prndevicewin32.h"

#include "framework/devices/prndevtransport.h"

#include <QScopeGuard>

TPrnDeviceWin32::TPrnDeviceWin32(TErr *aErrLink) : TPrnDeviceBase(aErrLink)
{}

bool TPrnDeviceWin32::IsWin32ConType(PrnConType Type)
{
    switch (Type) {
    case PrnConType::COM:
    case PrnConType::LPT:
    case PrnConType::UNI:
    case PrnConType::USB:
    case PrnConType::OPOS:
    case PrnConType::DLL:
        return true;
    default:
        return false;
    }
}

void TPrnDeviceWin32::SettingsFromNode(const TALXMLNode &node, QStringView WinPrnIniName)
{
    TPrnDeviceBase::SettingsFromNode(node, WinPrnIniName);
    TransportsFromNode({PrnConType::COM, PrnConType::LPT, PrnConType::UNI, PrnConType::USB,
                        PrnConType::OPOS, PrnConType::DLL},
                       node);
}

void TPrnDeviceWin32::SetCallTimeouts(const TPrnDevSet &set)
{
    TPrnDeviceBase::SetCallTimeouts(set);
    if (IsWin32ConType(set.ConType()))
        TransportCallTimeouts(set);
}

void TPrnDeviceWin32::DevConnect(TPrnDevSet &set, QString &ErrStr, bool &Handled, bool &Connected)
{
    TPrnDeviceBase::DevConnect(set, ErrStr, Handled, Connected);
    if (Handled)
        return;
    Handled = IsWin32ConType(set.ConType());
    if (Handled)
        Connected = TransportConnect(set, ErrStr);
}

void TPrnDeviceWin32::DevDisconnect(TPrnDevSet &set, QString &ErrStr, bool &Handled, bool &Done)
{
    TPrnDeviceBase::DevDisconnect(set, ErrStr, Handled, Done);
    if (Handled)
        return;
    Handled = IsWin32ConType(set.ConType());
    if (Handled) {
        TransportDisconnect(set, ErrStr);
        Done = true;
    }
}

void TPrnDeviceWin32::DevSendData(TPrnDevSet &set, const QByteArray &data, int32_t ToRead,
                                  QByteArray &Answer, QString &TextResult, bool &Handled,
                                  bool &Sent, uint32_t CustomAnswerTimeout)
{
    TPrnDeviceBase::DevSendData(set, data, ToRead, Answer, TextResult, Handled, Sent,
                                CustomAnswerTimeout);
    if (Handled)
        return;
    Handled = IsWin32ConType(set.ConType());
    if (Handled)
        Sent = TransportSendData(set, data, ToRead, Answer, TextResult, CustomAnswerTimeout);
}

void TPrnDeviceWin32::DevGetStatus(TPrnDevSet &set, QStringView StatusCmd, QString &StatusText,
                                   bool &IsError, bool &Handled, bool &StatusOK,
                                   uint32_t WaitTimeout)
{
    TPrnDeviceBase::DevGetStatus(set, StatusCmd, StatusText, IsError, Handled, StatusOK,
                                 WaitTimeout);
    if (Handled)
        return;
    const int kind = StatusCmd.isEmpty() ? 0 : StatusCmd[0].unicode();
    const PrnConType type = set.ConType();
    // The codes each kind is for; on any other code the kind passes without a query.
    bool ownCode = false;
    switch (kind) {
    case 2:
    case 6:
        ownCode = type == PrnConType::COM;
        break;
    case 5:
        ownCode = type == PrnConType::LPT || type == PrnConType::UNI;
        break;
    case 7:
        ownCode = type == PrnConType::USB;
        break;
    case 10:
        ownCode = type == PrnConType::OPOS;
        break;
    default:
        // Any further kind is the plug-in's on a DLL device, and not this level's otherwise.
        if (type != PrnConType::DLL)
            return;
        ownCode = true;
    }
    Handled = true;
    StatusText.clear();
    IsError = false;
    StatusOK = !ownCode || TransportStatus(set, kind, WaitTimeout, StatusText, IsError);
}

QString TPrnDeviceWin32::ProcessDataExRaw(ObjectRef Sender, TPrnDevSet aPrnDevSet,
                                          const QString &aData)
{
    const PrnConType type = aPrnDevSet.ConType();
    TPrnDevTransport *transport = IsWin32ConType(type) ? Transport(type) : nullptr;
    if (!transport)
        return TPrnDeviceBase::ProcessDataExRaw(Sender, aPrnDevSet, aData);
    transport->BeginJob(aPrnDevSet);
    const auto endJob = qScopeGuard([&] { transport->EndJob(aPrnDevSet); });
    return TPrnDeviceBase::ProcessDataExRaw(Sender, aPrnDevSet, aData);
}
