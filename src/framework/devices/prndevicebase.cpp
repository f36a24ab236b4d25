/*
 * Runs print jobs on a device: RunJob prepares the device set, connects, checks the status, sends
 * the data, checks again and disconnects. It returns "OK" or a text led by 0 or 1, where 1 marks
 * an error. Connecting, sending, status and disconnecting pass through an answer wrapper to a Dev
 * method, where AnswerAtLevel decides who serves the call. The device traffic is done by
 * transports, one per connection type, which Transport creates on first use and keeps in
 * m_transports. m_dataSent records whether the job's data went out, which changes how later
 * failures are flagged.
 */
#include "prndevicebase.h"

#include "framework/base/appfolders.h"
#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/base/machinekey.h"
#include "framework/devices/devicecodec.h"
#include "framework/devices/prnlineformat.h"
#include "framework/formats/nodepathaccess.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/pieces.h"
#include "framework/text/textlines.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Applies when the settings have no answer_longdatabytes; RunJob compares it with the length of
// the job text.
constexpr int32_t kPrnStdLongDataDef = 10000;
// Both queries are answered by one status byte, hence the length of 1 that EscPosStatus asks
// SendData for.
const QByteArray kPrnStatusQueryPrinter("\x10\x04\x02", 3);
const QByteArray kPrnStatusQueryPaper("\x10\x04\x04", 3);

// Bits of the ESC/POS status bytes.
enum class EscPosStatusBit : uchar {
    CoverOpen = 4,     // printer status: the cover is open
    PaperOut = 32,     // printer status: no paper
    PrinterError = 64, // printer status: an internal error
    PaperNearEnd = 12, // paper sensor status: either near-end sensor
};

// One common bit is enough. PaperNearEnd covers two bits, 8 and 4, so a status of 8 already
// matches; a test for equality would miss a single sensor.
bool escPosHas(uchar Status, EscPosStatusBit Bit)
{
    return (Status & uchar(Bit)) != 0;
}

bool isEscPosKind(PrnStatusKind Kind)
{
    return Kind == PrnStatusKind::EscPosFull || Kind == PrnStatusKind::EscPosOffline ||
           Kind == PrnStatusKind::EscPosReady;
}

} // namespace

// Sets the base values but creates no transports; Transport makes those later and gives them their
// own defaults.
TPrnDeviceBase::TPrnDeviceBase(TErr *aErrLink) : TObjectErrLink(aErrLink)
{
    LogP(this, 0, u"PrnCreate");
    // A layer that never loads a settings file works with the defaults of an absent one.
    ReadBaseSettings(TALXMLNode());
}

TPrnDeviceBase::~TPrnDeviceBase()
{
    CloseDevices();
    LogP(this, 0, u"PrnDestroy");
    // Each transport was made with a reference to this layer, so they are destroyed here, while
    // the layer's members still exist.
    m_transports.clear();
}

void TPrnDeviceBase::SetDocName(const QString &Value)
{
    fDocName = Value;
}

// Runs before the connection is opened, so the job's own timeouts already apply to connecting.
// This level does not fail and leaves ErrStr alone.
bool TPrnDeviceBase::PrepareDevSet(TPrnDevSet &set, QString &ErrStr)
{
    static_cast<void>(ErrStr);
    SetCallTimeouts(set);
    return true;
}

// A null node is valid and gives the defaults; ClearAndInit passes one when the file is absent or
// unusable.
void TPrnDeviceBase::SettingsFromNode(const TALXMLNode &node, QStringView WinPrnIniName)
{
    static_cast<void>(WinPrnIniName);
    ReadBaseSettings(node);
    TransportsFromNode(PrnDevLevel::Base, node);
}

// Reading settings also clears the document name, so SetDocName has to be called after it.
void TPrnDeviceBase::ReadBaseSettings(const TALXMLNode &node)
{
    LogP(this, 0, u"PrnClearRaw");
    QString dir;
    GetUsrDatDir(dir);
    fFilDir = IncludeTrailingPathDelimiter(dir) + u"PrnData/"_s;
    fDocName.clear();
    NodeChildValueDef(node, u"global_options", {}, fPrnGlobalOptions);
    fStdLongDataDef = NodeIntDef(node, u"answer_longdatabytes", kPrnStdLongDataDef);
}

void TPrnDeviceBase::SetCallTimeouts(const TPrnDevSet &set)
{
    TransportCallTimeouts(PrnDevLevel::Base, set);
}

// ProcessDataExRaw uses this to learn the plain form of the passwords that must be masked in the
// log.
void TPrnDeviceBase::DecodeStoredParam(QStringView Stored, QString &Plain)
{
    DecodePasswordParam(Stored, Plain);
}

// The call object refers to the caller's variables and holds no copies. That is how AnswerAtLevel
// sees the Handled value written by BaseFirst, and how the results land in the caller's arguments.
// It must not outlive them.
TPrnDeviceBase::TPrnDevCall TPrnDeviceBase::TPrnDevCall::ForConnect(TPrnDevSet &set,
                                                                    QString &ErrStr, bool &Handled,
                                                                    bool &Connected)
{
    return {.op = Connect, .set = set, .text = ErrStr, .handled = Handled, .ok = Connected};
}

TPrnDeviceBase::TPrnDevCall TPrnDeviceBase::TPrnDevCall::ForDisconnect(TPrnDevSet &set,
                                                                       QString &ErrStr,
                                                                       bool &Handled, bool &Done)
{
    return {.op = Disconnect, .set = set, .text = ErrStr, .handled = Handled, .ok = Done};
}

TPrnDeviceBase::TPrnDevCall
TPrnDeviceBase::TPrnDevCall::ForSendData(TPrnDevSet &set, const QByteArray &data, int32_t ToRead,
                                         QByteArray &Answer, QString &TextResult, bool &Handled,
                                         bool &Sent, uint32_t CustomAnswerTimeout)
{
    return {.op = SendData,
            .set = set,
            .text = TextResult,
            .handled = Handled,
            .ok = Sent,
            .data = &data,
            .toRead = ToRead,
            .answer = &Answer,
            .timeout = CustomAnswerTimeout};
}

// The status command is reduced to its kind here; the routing further down works with the kind and
// does not see the command text.
TPrnDeviceBase::TPrnDevCall
TPrnDeviceBase::TPrnDevCall::ForGetStatus(TPrnDevSet &set, QStringView StatusCmd,
                                          QString &StatusText, bool &IsError, bool &Handled,
                                          bool &StatusOK, uint32_t WaitTimeout)
{
    return {.op = GetStatus,
            .set = set,
            .text = StatusText,
            .handled = Handled,
            .ok = StatusOK,
            .isError = &IsError,
            .timeout = WaitTimeout,
            .kind = PrnStatusKindOf(StatusCmd)};
}

// Handled is cleared first, since a true value left by the caller would end AnswerAtLevel before
// the connection types of this level are tried.
void TPrnDeviceBase::DevConnect(TPrnDevSet &set, QString &ErrStr, bool &Handled, bool &Connected)
{
    AnswerAtLevel(PrnDevLevel::Base, TPrnDevCall::ForConnect(set, ErrStr, Handled, Connected),
                  [&] { Handled = false; });
}

// Done is cleared as well, so a connection type that nobody serves comes back as not disconnected.
void TPrnDeviceBase::DevDisconnect(TPrnDevSet &set, QString &ErrStr, bool &Handled, bool &Done)
{
    AnswerAtLevel(PrnDevLevel::Base, TPrnDevCall::ForDisconnect(set, ErrStr, Handled, Done),
                  [&] { Handled = Done = false; });
}

void TPrnDeviceBase::DevSendData(TPrnDevSet &set, const QByteArray &data, int32_t ToRead,
                                 QByteArray &Answer, QString &TextResult, bool &Handled, bool &Sent,
                                 uint32_t CustomAnswerTimeout)
{
    AnswerAtLevel(PrnDevLevel::Base,
                  TPrnDevCall::ForSendData(set, data, ToRead, Answer, TextResult, Handled, Sent,
                                           CustomAnswerTimeout),
                  [&] { Handled = false; });
}

void TPrnDeviceBase::DevGetStatus(TPrnDevSet &set, QStringView StatusCmd, QString &StatusText,
                                  bool &IsError, bool &Handled, bool &StatusOK,
                                  uint32_t WaitTimeout)
{
    // Below the levels' own kinds: the ESC/POS queries on every code.
    const PrnStatusKind kind = PrnStatusKindOf(StatusCmd);
    AnswerAtLevel(PrnDevLevel::Base,
                  TPrnDevCall::ForGetStatus(set, StatusCmd, StatusText, IsError, Handled, StatusOK,
                                            WaitTimeout),
                  [&] {
                      // The ESC/POS kinds are sent as ordinary data through SendData, so they do
                      // not use the transport's own GetStatus. Other kinds stay unhandled and go
                      // on to the status routes.
                      Handled = isEscPosKind(kind);
                      if (Handled)
                          StatusOK = EscPosStatus(set, kind, WaitTimeout, StatusText, IsError);
                  });
}

TPrnDevAnswer TPrnDeviceBase::ConnectAnswer(TPrnDevSet &set, QString Text)
{
    TPrnDevAnswer answer;
    answer.Text = std::move(Text);
    DevConnect(set, answer.Text, answer.Handled, answer.Ok);
    return answer;
}

TPrnDevAnswer TPrnDeviceBase::DisconnectAnswer(TPrnDevSet &set, QString Text)
{
    TPrnDevAnswer answer;
    answer.Text = std::move(Text);
    DevDisconnect(set, answer.Text, answer.Handled, answer.Ok);
    return answer;
}

// Text goes in as a starting value and remains when nobody writes to it. SendData relies on this
// for its message about an unknown device.
TPrnDevAnswer TPrnDeviceBase::SendDataAnswer(TPrnDevSet &set, const QByteArray &data,
                                             int32_t ToRead, QByteArray &Answer,
                                             uint32_t CustomAnswerTimeout, QString Text)
{
    TPrnDevAnswer answer;
    answer.Text = std::move(Text);
    DevSendData(set, data, ToRead, Answer, answer.Text, answer.Handled, answer.Ok,
                CustomAnswerTimeout);
    return answer;
}

TPrnDevAnswer TPrnDeviceBase::StatusAnswer(TPrnDevSet &set, QStringView StatusCmd,
                                           uint32_t WaitTimeout)
{
    // A kind that no level serves asks nothing and passes.
    TPrnDevAnswer answer = PrnStatusOk();
    DevGetStatus(set, StatusCmd, answer.Text, answer.IsError, answer.Handled, answer.Ok,
                 WaitTimeout);
    return answer;
}

// BaseFirst must set Call.handled through the variable the call refers to. Once it is true, the
// connection types of this level are not consulted.
void TPrnDeviceBase::AnswerAtLevel(PrnDevLevel Level, const TPrnDevCall &Call,
                                   const std::function<void()> &BaseFirst)
{
    BaseFirst();
    if (Call.handled)
        return;
    AnswerOwnCode(Level, Call);
}

void TPrnDeviceBase::AnswerOwnCode(PrnDevLevel Level, const TPrnDevCall &Call)
{
    TPrnDevSet &set = Call.set;
    if (Call.op == TPrnDevCall::GetStatus) {
        // Status has its own routing by connection type and kind. On NotHere the answer stays
        // untouched, so the passing answer preset by StatusAnswer stands.
        const PrnStatusRoute route = PrnDevStatusRoute(Level, set.ConType(), Call.kind);
        Call.handled = route != PrnStatusRoute::NotHere;
        if (!Call.handled)
            return;
        Call.text.clear();
        *Call.isError = false;
        // With Passes the status is good without asking the device, as the transport call is
        // skipped.
        Call.ok = route == PrnStatusRoute::Passes ||
                  TransportStatus(set, Call.kind, Call.timeout, Call.text, *Call.isError);
        return;
    }
    // For a type not served here the text stays as it was, which lets ConnectDevice put in its
    // message about an unknown connection.
    Call.handled = PrnDevServesAt(Level, set.ConType());
    if (!Call.handled)
        return;
    switch (Call.op) {
    case TPrnDevCall::Connect:
        Call.ok = TransportConnect(set, Call.text);
        break;
    case TPrnDevCall::Disconnect:
        // Whatever the transport says, the device counts as disconnected.
        TransportDisconnect(set, Call.text);
        Call.ok = true;
        break;
    case TPrnDevCall::SendData:
        Call.ok =
            TransportSendData(set, *Call.data, Call.toRead, *Call.answer, Call.text, Call.timeout);
        break;
    // Already answered and returned above; the case keeps the switch complete.
    case TPrnDevCall::GetStatus:
        break;
    }
}

// The kinds build on each other: EscPosReady is content with a one-byte reply, EscPosOffline also
// reads the bits of that byte, and the full check goes on to the paper sensors.
bool TPrnDeviceBase::EscPosStatus(TPrnDevSet &set, PrnStatusKind Kind, uint32_t WaitTimeout,
                                  QString &StatusText, bool &IsError)
{
    QByteArray answer;
    QString sendText;
    if (!SendData(set, kPrnStatusQueryPrinter, 1, answer, sendText, WaitTimeout)) {
        StatusText = Kind == PrnStatusKind::EscPosReady
                         ? u"Tiskárna není připravena ("_s + set.dvConType + u')'
                         : u"Neodpovídá / není připravena"_s;
        // No reply before the data went out is an error, afterwards it is not. RunJob sets
        // m_dataSent between its two status checks.
        IsError = !m_dataSent;
        return false;
    }
    if (Kind == PrnStatusKind::EscPosReady)
        return true;
    const uchar printer = uchar(answer.at(0));
    // Several bits can be set at once: a status of 36 is 32 + 4 and reports both the missing paper
    // and the open cover, one per line.
    QStringList problems;
    if (escPosHas(printer, EscPosStatusBit::CoverOpen))
        problems.append(u"Tiskárna má otevřený kryt"_s);
    if (escPosHas(printer, EscPosStatusBit::PaperOut))
        problems.append(u"V tiskárně došel papír"_s);
    if (escPosHas(printer, EscPosStatusBit::PrinterError))
        problems.append(u"Tiskárna hlásí interní chybu"_s);
    if (!problems.isEmpty()) {
        StatusText = problems.join(u"\r\n");
        IsError = true;
        return false;
    }
    if (Kind == PrnStatusKind::EscPosOffline)
        return true;
    // The paper roll decides; never flagged as an error.
    answer.clear();
    if (!SendData(set, kPrnStatusQueryPaper, 1, answer, sendText, 0)) {
        StatusText = sendText;
        return false;
    }
    // The text comes with a return of true, so it is a warning: RunJob still sends the data and,
    // unless a later step fails, returns this text with a leading 0.
    if (escPosHas(uchar(answer.at(0)), EscPosStatusBit::PaperNearEnd))
        StatusText = u"Blíží se konec papíru"_s;
    return true;
}

// The device set is a copy, so changes made to it during the job do not reach the caller. The
// guard has to live until RunJob returns, because the parameters are logged along the way.
QString TPrnDeviceBase::ProcessDataExRaw(ObjectRef Sender, TPrnDevSet aPrnDevSet,
                                         const QString &aData)
{
    // The parameter text is logged whole: its passwords stay masked while the job runs, in
    // the plain form this layer decodes them to.
    const PrnDevParamSecretsGuard secrets(aPrnDevSet.dvConType, aPrnDevSet.dvConPars,
                                          [this](QStringView Stored) {
                                              QString plain;
                                              DecodeStoredParam(Stored, plain);
                                              return plain;
                                          });
    return RunJob(Sender, aPrnDevSet, aData);
}

// A job that fails to prepare or connect returns without disconnecting. Once connected, all paths
// run through the disconnect at the end, including a failed status check or send.
QString TPrnDeviceBase::RunJob(ObjectRef Sender, TPrnDevSet &set, const QString &aData)
{
    LogP(this, 0, u"ProcDataEx Start");
    m_dataSent = false;
    const QString devText = set.dvName + u" ["_s + set.dvID + u']';
    QString data = aData;
    if (set.dvConvertTextAndESC && set.ConType() != PrnConType::FRM)
        data = PrnDevPrepareText(data, set);
    Log(u"Inicializace "_s + devText);
    // Preset for a failure that brings no text of its own; a text from PrepareDevSet or
    // ConnectDevice replaces it.
    QString result = u"1Nelze se přípojit k zařízení "_s + devText;
    QString text;
    if (!PrepareDevSet(set, text)) {
        if (!text.isEmpty())
            result = u'1' + text;
    } else if (!ConnectDevice(set, text)) {
        if (!text.isEmpty()) {
            result = u'1' + text;
            Log(text);
        }
    } else {
        result = u"OK"_s;
        Log(u"Připojeno "_s + devText);
        bool isError = false;
        if (!CheckStatus(set, true, text, isError, 0)) {
            result = SetFlaggedResult(text, isError);
            Log(result);
        } else {
            // A passed status with a text is a warning. It becomes the result, and sending
            // continues.
            if (!text.isEmpty()) {
                result = SetFlaggedResult(text, isError);
                Log(result);
            } else {
                Log(u"Status OK");
            }
            // The readiness test ends after the status check, with nothing sent to the device.
            if (data != cPrnDeviceReadyTestData) {
                // Counted in characters of the prepared text, not in bytes. The handler runs
                // before sending and gets the result reached so far.
                const bool longData = data.size() > fStdLongDataDef;
                if (longData && fOnLongDataBeforeSend)
                    fOnLongDataBeforeSend(Sender, result);
                QByteArray answer;
                // No answer is expected here, so SendData treats bytes that come back on a handled
                // call as a failure.
                if (SendData(set, DeviceBytesFromText(data), 0, answer, text, 0)) {
                    // Must be set before the closing status check, which reads it through
                    // EscPosStatus.
                    m_dataSent = true;
                    // The length of the data serves as the wait timeout, so 3000 characters pass
                    // 3000. Long data is not checked for confirmation. A failure that is not an
                    // error gives the fixed text with a leading 0.
                    if (!set.dvESCeopE.isEmpty() && !longData &&
                        !CheckStatus(set, false, text, isError, uint32_t(data.size()))) {
                        result = isError ? u'1' + text + u' ' + devText
                                         : u"0Tisk nebyl potvrzen tiskárnou"_s;
                        Log(result);
                    }
                } else if (!text.isEmpty()) {
                    result = SetFlaggedResult(text, !m_dataSent);
                }
            }
        }
        // DisconnectDevice starts its answer from this text, so a leftover status or send message
        // would come back as if the disconnect had produced it.
        text.clear();
        if (!DisconnectDevice(set, text) && !text.isEmpty())
            result = u'0' + text;
        if (!text.isEmpty())
            Log(text);
    }
    LogP(this, 0, u"ProcDataEx End");
    return result;
}

// Covers the transports created so far. They stay in the map and can be used again.
void TPrnDeviceBase::CloseDevices()
{
    for (auto &[type, transport] : m_transports)
        transport->CloseDevices();
}

// Loads the settings file, or falls back to the defaults when it is absent or cannot be used; an
// absent file is not reported. The layer ends up with a full set of settings in each case.
void TPrnDeviceBase::ClearAndInit(const QString &fConfigXMLFileName, const QString &fWinPrnIniName)
{
    if (FileExists(fConfigXMLFileName)) {
        std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
        const QString shortName = ShortenFilePath(fConfigXMLFileName);
        const bool loaded = XMLDocLoadFile(doc.get(), fConfigXMLFileName);
        // The null node stands both for a failed load and for a document without a root, so one
        // test below covers the two.
        const TALXMLNode root = loaded ? doc->DocumentElement() : TALXMLNode();
        if (!root.isNull()) {
            SettingsFromNode(root, fWinPrnIniName);
            XMLDocFree(doc);
            return;
        }
        // The parser refuses a file without an element as it refuses a broken one.
        if (loaded || doc->LastError().startsWith(u"No document element"))
            ::Log(this, cErrCodeFatalText, u"Chybný soubor "_s + shortName);
        else if (fErrLink)
            fErrLink->AddError(cErrCodeXmlLoad, shortName, false, true);
        XMLDocFree(doc);
    }
    SettingsFromNode(TALXMLNode(), fWinPrnIniName);
}

// Builds a device set for a one-off job from a connection type and its parameters. Text conversion
// is off, so aData skips PrnDevPrepareText and is just turned into bytes.
QString TPrnDeviceBase::ProcessDataEasy(ObjectRef Sender, const QString &pcontype,
                                        const QString &pconpars, const QString &aData,
                                        const QString &aDevXMl)
{
    TPrnDevSet set;
    set.dvID = u"*"_s;
    set.dvName = u"EP"_s;
    set.dvConType = pcontype;
    set.dvConPars = pconpars;
    set.dvConvertTextAndESC = false;
    set.dvRawXMLData = aDevXMl;
    return ProcessDataExRaw(Sender, set, aData);
}

// Has the same name as the global function, which therefore needs the leading :: in this class.
void TPrnDeviceBase::Log(QStringView what) const
{
    ::Log(this, 0, ReplaceBrTags(what, u"\r"));
}

// Puts the flag digit in front: "abc" with true becomes "1abc", with false "0abc".
QString TPrnDeviceBase::SetFlaggedResult(const QString &text, bool flag)
{
    return (flag ? u"1"_s : u"0"_s) + text;
}

// ErrStr is both input and output: a text that PrepareDevSet left behind stays in place unless the
// connection writes its own.
bool TPrnDeviceBase::ConnectDevice(TPrnDevSet &set, QString &ErrStr)
{
    DelayWithMessages(1, 1);
    Log(u"Device init "_s + set.GetDevLogPar());
    const TPrnDevAnswer answer = ConnectAnswer(set, ErrStr);
    ErrStr = answer.Text;
    if (answer.Ok) {
        Log(u"Připojení OK");
        return true;
    }
    // The message about an unknown connection is used when no level served the type and there is
    // no other text to explain the failure.
    if (!answer.Handled && ErrStr.isEmpty())
        ErrStr = u"Neznámé připojení ["_s + set.dvConType + u']';
    Log(ErrStr);
    return false;
}

bool TPrnDeviceBase::DisconnectDevice(TPrnDevSet &set, QString &ErrStr)
{
    LogP(this, 0, u"Odpojení");
    const TPrnDevAnswer answer = DisconnectAnswer(set, ErrStr);
    ErrStr = answer.Text;
    DelayWithMessages(1, 1);
    Log(u"Odpojeno zařízení "_s + set.dvConPars);
    return answer.Ok;
}

// ExpectedLength is exact, neither a minimum nor a maximum. TextResult carries a text on failure
// and is empty on success, so callers can tell a message from mere information.
bool TPrnDeviceBase::SendData(TPrnDevSet &set, const QByteArray &data, int32_t ExpectedLength,
                              QByteArray &Answer, QString &TextResult, uint32_t CustomAnswerTimeout)
{
    LogP(this, 0, u"Odeslání dat");
    Answer.clear();
    const TPrnDevAnswer answer = SendDataAnswer(set, data, ExpectedLength, Answer,
                                                CustomAnswerTimeout, u"Neznámé zařízení"_s);
    TextResult = answer.Text;
    bool sent = answer.Ok;
    // A wrong length fails the call even when the transport reported success, and its message
    // replaces the transport's text. One expected byte that never came reads "0/1". This check is
    // what lets EscPosStatus read the first byte of a handled answer.
    if (answer.Handled && Answer.size() != ExpectedLength) {
        sent = false;
        TextResult = u"Vrácena chybná data [délka]="_s + QString::number(Answer.size()) + u'/' +
                     QString::number(ExpectedLength);
    }
    if (!sent) {
        Log(TextResult);
        return false;
    }
    if (!TextResult.isEmpty())
        Log(TextResult);
    else
        LogP(this, 0, u"Odesláno OK");
    // What the transport said on success has been logged; it must not reach RunJob as a problem.
    TextResult.clear();
    return true;
}

// Uses the command set for the time before or after the data. The result and the error flag are
// separate: a status can fail without being an error, and can pass with a text.
bool TPrnDeviceBase::CheckStatus(TPrnDevSet &set, bool before, QString &StatusText, bool &IsError,
                                 uint32_t WaitTimeout)
{
    QString command = before ? set.dvESCeopB : set.dvESCeopE;
    // A command made up of this marker alone counts as empty, so the check passes without asking
    // the device.
    command.remove(u"~#0#~"_s);
    Log(u"Status "_s + set.DevLogDescr() + u':' + EncodeDollarHexSafe(command));
    StatusText.clear();
    IsError = false;
    if (command.isEmpty())
        return true;
    const TPrnDevAnswer answer = StatusAnswer(set, command, WaitTimeout);
    IsError = answer.IsError;
    StatusText = answer.Text;
    if (!StatusText.isEmpty()) {
        StatusText = set.dvName + u"\r\n"_s + StatusText;
        Log(StatusText);
    }
    return answer.Ok;
}

// Returns the existing transport of that type or creates it; null when the type has no factory,
// which callers have to handle. The map keeps ownership, so the pointer is valid until the layer
// clears its transports.
TPrnDevTransport *TPrnDeviceBase::Transport(PrnConType Type)
{
    if (const auto found = m_transports.find(Type); found != m_transports.end())
        return found->second.get();
    const TPrnDevTransportFactory factory = PrnDevTransportFactory(Type);
    if (!factory)
        return nullptr;
    TPrnDevTransport *transport = m_transports.emplace(Type, factory(*this)).first->second.get();
    // A layer that never loads a settings file gives its transports the defaults as well.
    transport->SettingsFromNode(TALXMLNode());
    return transport;
}

// Asking for the module creates the LAN transport if there is none yet. Null when that type has no
// factory.
TTCPModule *TPrnDeviceBase::TCPMod()
{
    TPrnDevTransport *transport = Transport(PrnConType::LAN);
    return transport ? transport->TCPModule() : nullptr;
}

TUDPModule *TPrnDeviceBase::UDPMod()
{
    TPrnDevTransport *transport = Transport(PrnConType::UDP);
    return transport ? transport->UDPModule() : nullptr;
}

// Creates the transports of this level even when no job has used them yet, so that they get the
// loaded settings; one made later by Transport starts with defaults.
void TPrnDeviceBase::TransportsFromNode(PrnDevLevel Level, const TALXMLNode &node)
{
    for (const TPrnDevSlot &slot : PrnDevSlots()) {
        if (slot.Level != Level)
            continue;
        if (TPrnDevTransport *transport = Transport(slot.Type))
            transport->SettingsFromNode(node);
    }
}

// Without timeouts in the device set the transport keeps its current ones. The level test leaves
// types served by another level alone and avoids creating their transport here.
void TPrnDeviceBase::TransportCallTimeouts(PrnDevLevel Level, const TPrnDevSet &set)
{
    if (set.dvTimeouts.isEmpty() || !PrnDevServesAt(Level, set.ConType()))
        return;
    if (TPrnDevTransport *transport = Transport(set.ConType()))
        transport->SetCallTimeouts(set);
}

bool TPrnDeviceBase::TransportConnect(TPrnDevSet &set, QString &ErrStr)
{
    if (TPrnDevTransport *transport = Transport(set.ConType()))
        return PrnDevOutcomeText(transport->Connect(set), ErrStr);
    ErrStr = PrnDevNotAvailableText(set);
    return false;
}

bool TPrnDeviceBase::TransportDisconnect(const TPrnDevSet &set, QString &ErrStr)
{
    if (TPrnDevTransport *transport = Transport(set.ConType()))
        return PrnDevOutcomeText(transport->Disconnect(set), ErrStr);
    // Without a transport there is nothing to disconnect, so this counts as done, unlike
    // connecting or sending.
    return true;
}

bool TPrnDeviceBase::TransportSendData(const TPrnDevSet &set, const QByteArray &data,
                                       int32_t ToRead, QByteArray &Answer, QString &TextResult,
                                       uint32_t CustomAnswerTimeout)
{
    if (TPrnDevTransport *transport = Transport(set.ConType()))
        return PrnDevOutcomeText(
            transport->SendData(set, data, ToRead, Answer, CustomAnswerTimeout), TextResult);
    TextResult = PrnDevNotAvailableText(set);
    return false;
}

// A missing transport is flagged as an error, so RunJob returns its text with a leading 1.
// Otherwise text, flag and result are taken over from the transport as they are.
bool TPrnDeviceBase::TransportStatus(const TPrnDevSet &set, PrnStatusKind Kind,
                                     uint32_t WaitTimeout, QString &StatusText, bool &IsError)
{
    TPrnDevTransport *transport = Transport(set.ConType());
    if (!transport) {
        StatusText = PrnDevNotAvailableText(set);
        IsError = true;
        return false;
    }
    const TPrnDevAnswer answer = transport->GetStatus(set, Kind, WaitTimeout);
    StatusText = answer.Text;
    IsError = answer.IsError;
    return answer.Ok;
}
