/*
 * Puts the middle level between the base and its subclasses: operations go to the base first and
 * are answered here only if left unhandled and the code's row is at this level. Whole jobs for
 * such codes are also bracketed by BeginJob and EndJob on their transport, around the connect,
 * status and send steps that the base runs.
 */
#include "prndevicewin32.h"

#include "framework/devices/prndevtransport.h"

#include <QScopeGuard>

namespace {

constexpr PrnDevLevel kWin32Level = PrnDevLevel::Win32;

} // namespace

TPrnDeviceWin32::TPrnDeviceWin32(TErr *aErrLink) : TPrnDeviceBase(aErrLink)
{}

bool TPrnDeviceWin32::IsWin32ConType(PrnConType Type)
{
    return PrnDevServesAt(kWin32Level, Type);
}

void TPrnDeviceWin32::SettingsFromNode(const TALXMLNode &node, QStringView WinPrnIniName)
{
    TPrnDeviceBase::SettingsFromNode(node, WinPrnIniName);
    TransportsFromNode(kWin32Level, node);
}

void TPrnDeviceWin32::SetCallTimeouts(const TPrnDevSet &set)
{
    TPrnDeviceBase::SetCallTimeouts(set);
    TransportCallTimeouts(kWin32Level, set);
}

void TPrnDeviceWin32::DevConnect(TPrnDevSet &set, QString &ErrStr, bool &Handled, bool &Connected)
{
    // For a COM job the base leaves Handled false, this level's row matches and the COM transport
    // answers. For WIN neither matches, so Handled stays false and a subclass gets its turn.
    AnswerAtLevel(kWin32Level, TPrnDevCall::ForConnect(set, ErrStr, Handled, Connected),
                  [&] { TPrnDeviceBase::DevConnect(set, ErrStr, Handled, Connected); });
}

void TPrnDeviceWin32::DevDisconnect(TPrnDevSet &set, QString &ErrStr, bool &Handled, bool &Done)
{
    AnswerAtLevel(kWin32Level, TPrnDevCall::ForDisconnect(set, ErrStr, Handled, Done),
                  [&] { TPrnDeviceBase::DevDisconnect(set, ErrStr, Handled, Done); });
}

void TPrnDeviceWin32::DevSendData(TPrnDevSet &set, const QByteArray &data, int32_t ToRead,
                                  QByteArray &Answer, QString &TextResult, bool &Handled,
                                  bool &Sent, uint32_t CustomAnswerTimeout)
{
    AnswerAtLevel(kWin32Level,
                  TPrnDevCall::ForSendData(set, data, ToRead, Answer, TextResult, Handled, Sent,
                                           CustomAnswerTimeout),
                  [&] {
                      TPrnDeviceBase::DevSendData(set, data, ToRead, Answer, TextResult, Handled,
                                                  Sent, CustomAnswerTimeout);
                  });
}

void TPrnDeviceWin32::DevGetStatus(TPrnDevSet &set, QStringView StatusCmd, QString &StatusText,
                                   bool &IsError, bool &Handled, bool &StatusOK,
                                   uint32_t WaitTimeout)
{
    AnswerAtLevel(kWin32Level,
                  TPrnDevCall::ForGetStatus(set, StatusCmd, StatusText, IsError, Handled, StatusOK,
                                            WaitTimeout),
                  [&] {
                      // The base receives StatusCmd as the original text, while the call record
                      // built above carries it as a PrnStatusKind.
                      TPrnDeviceBase::DevGetStatus(set, StatusCmd, StatusText, IsError, Handled,
                                                   StatusOK, WaitTimeout);
                  });
}

QString TPrnDeviceWin32::ProcessDataExRaw(ObjectRef Sender, TPrnDevSet aPrnDevSet,
                                          const QString &aData)
{
    const PrnConType type = aPrnDevSet.ConType();
    TPrnDevTransport *transport = IsWin32ConType(type) ? Transport(type) : nullptr;
    // Codes of other levels, LAN or WIN for example, and codes with an empty slot run the plain
    // base job with no bracket.
    if (!transport)
        return TPrnDeviceBase::ProcessDataExRaw(Sender, aPrnDevSet, aData);
    transport->BeginJob(aPrnDevSet);
    // Created after BeginJob, so EndJob runs only if BeginJob returned, and then also when the job
    // throws. The result text is built before the guard fires. The base works on its own copy of
    // the set, so EndJob gets this function's aPrnDevSet without the changes the job made to that
    // copy.
    const auto endJob = qScopeGuard([&] { transport->EndJob(aPrnDevSet); });
    return TPrnDeviceBase::ProcessDataExRaw(Sender, aPrnDevSet, aData);
}
