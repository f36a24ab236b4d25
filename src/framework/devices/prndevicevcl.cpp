/*
 * Adds the topmost answering step of the device layer by wrapping the inherited operations. A call
 * enters here, goes down through TPrnDeviceWin32 to the base and comes back up until a level has
 * handled it, so the transports of this level answer only what both lower levels left open. All
 * levels share the transport slots held by the base object.
 */
#include "prndevicevcl.h"

#include "framework/devices/wintisk.h"

namespace {

constexpr PrnDevLevel kVCLLevel = PrnDevLevel::VCL;

} // namespace

TPrnDeviceVCL::TPrnDeviceVCL(TErr *aErrLink) : TPrnDeviceWin32(aErrLink)
{}

bool TPrnDeviceVCL::IsVCLConType(PrnConType Type)
{
    return PrnDevServesAt(kVCLLevel, Type);
}

TWinTiskQZ *TPrnDeviceVCL::WinMod()
{
    // The slot can be empty, so callers must test the result, as the two below do.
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
    TransportsFromNode(kVCLLevel, node);
    if (TWinTiskQZ *tisk = WinMod()) {
        // Both flags are worked out before the load. With fLastUsedIniName empty and "a.ini"
        // passed they are true and true; with a remembered name and an empty WinPrnIniName they
        // are false and false.
        tisk->LoadSettings(WinPrnIniName.toString(), tisk->fLastUsedIniName.isEmpty(),
                           !WinPrnIniName.isEmpty());
    }
}

void TPrnDeviceVCL::SetCallTimeouts(const TPrnDevSet &set)
{
    TPrnDeviceWin32::SetCallTimeouts(set);
    TransportCallTimeouts(kVCLLevel, set);
}

void TPrnDeviceVCL::DevConnect(TPrnDevSet &set, QString &ErrStr, bool &Handled, bool &Connected)
{
    // The call record and the lambda refer to the same caller variables, so a Handled set by the
    // lower level is seen here. The class name in the lambda is essential: a plain DevConnect
    // would dispatch back to this override and recurse without end.
    AnswerAtLevel(kVCLLevel, TPrnDevCall::ForConnect(set, ErrStr, Handled, Connected),
                  [&] { TPrnDeviceWin32::DevConnect(set, ErrStr, Handled, Connected); });
}

void TPrnDeviceVCL::DevDisconnect(TPrnDevSet &set, QString &ErrStr, bool &Handled, bool &Done)
{
    AnswerAtLevel(kVCLLevel, TPrnDevCall::ForDisconnect(set, ErrStr, Handled, Done),
                  [&] { TPrnDeviceWin32::DevDisconnect(set, ErrStr, Handled, Done); });
}

void TPrnDeviceVCL::DevSendData(TPrnDevSet &set, const QByteArray &data, int32_t ToRead,
                                QByteArray &Answer, QString &TextResult, bool &Handled, bool &Sent,
                                uint32_t CustomAnswerTimeout)
{
    AnswerAtLevel(kVCLLevel,
                  TPrnDevCall::ForSendData(set, data, ToRead, Answer, TextResult, Handled, Sent,
                                           CustomAnswerTimeout),
                  [&] {
                      TPrnDeviceWin32::DevSendData(set, data, ToRead, Answer, TextResult, Handled,
                                                   Sent, CustomAnswerTimeout);
                  });
}

void TPrnDeviceVCL::DevGetStatus(TPrnDevSet &set, QStringView StatusCmd, QString &StatusText,
                                 bool &IsError, bool &Handled, bool &StatusOK, uint32_t WaitTimeout)
{
    AnswerAtLevel(kVCLLevel,
                  TPrnDevCall::ForGetStatus(set, StatusCmd, StatusText, IsError, Handled, StatusOK,
                                            WaitTimeout),
                  [&] {
                      TPrnDeviceWin32::DevGetStatus(set, StatusCmd, StatusText, IsError, Handled,
                                                    StatusOK, WaitTimeout);
                  });
}
