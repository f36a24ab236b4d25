#include "prndevicebase.h"

#include "framework/base/appfolders.h"
#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/base/machinekey.h"
#include "framework/devices/devicecodec.h"
#include "framework/devices/prndevtransport.h"
#include "framework/devices/tcpdevice.h"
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

constexpr int32_t kPrnStdLongDataDef = 10000;
const QByteArray kPrnStatusQueryPrinter("\x10\x04\x02", 3);
const QByteArray kPrnStatusQueryPaper("\x10\x04\x04", 3);

// Piece n (1-based) of the "#"-separated time-outs; -1 when missing or not a number.
} // namespace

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
    m_transports.clear();
    intTCPMod.reset();
}

TTCPModule *TPrnDeviceBase::TCPMod()
{
    if (!intTCPMod)
        intTCPMod = std::make_unique<TTCPModule>();
    return intTCPMod.get();
}

void TPrnDeviceBase::SetDocName(const QString &Value)
{
    fDocName = Value;
}

bool TPrnDeviceBase::PrepareDevSet(TPrnDevSet &set, QString &ErrStr)
{
    static_cast<void>(ErrStr);
    SetCallTimeouts(set);
    return true;
}

void TPrnDeviceBase::SettingsFromNode(const TALXMLNode &node, QStringView WinPrnIniName)
{
    static_cast<void>(WinPrnIniName);
    ReadBaseSettings(node);
    TransportsFromNode({PrnConType::UDP, PrnConType::EML, PrnConType::FIL, PrnConType::FTP}, node);
}

void TPrnDeviceBase::ReadBaseSettings(const TALXMLNode &node)
{
    LogP(this, 0, u"PrnClearRaw");
    QString dir;
    GetUsrDatDir(dir);
    fFilDir = IncludeTrailingPathDelimiter(dir) + u"PrnData/"_s;
    fDocName.clear();
    NodeChildValueDef(node, u"global_options", {}, fPrnGlobalOptions);
    fStdLongDataDef = NodeIntDef(node, u"answer_longdatabytes", kPrnStdLongDataDef);
    TCPMod()->SettingsFromNode(node);
}

void TPrnDeviceBase::SetCallTimeouts(const TPrnDevSet &set)
{
    if (set.dvTimeouts.isEmpty() || set.ConType() != PrnConType::LAN)
        return;
    if (const int32_t send = set.TimeoutPiece(1); send >= 0)
        TCPMod()->SetTCPSendTimeout(uint32_t(send));
    if (const int32_t response = set.TimeoutPiece(2); response >= 0)
        TCPMod()->SetTCPResponseTimeout(uint32_t(response));
}

void TPrnDeviceBase::DecodeStoredParam(QStringView Stored, QString &Plain)
{
    DecodePasswordParam(Stored, Plain);
}

void TPrnDeviceBase::DevConnect(TPrnDevSet &set, QString &ErrStr, bool &Handled, bool &Connected)
{
    Handled = true;
    switch (set.ConType()) {
    case PrnConType::NIC:
    case PrnConType::EML:
    case PrnConType::FIL:
    case PrnConType::FTP:
        Connected = true;
        break;
    case PrnConType::LAN:
        Connected = TCPMod()->ConnectToIP(set.GetDevPar1(), ErrStr, set.dvName);
        break;
    case PrnConType::UDP:
        Connected = TransportConnect(set, ErrStr);
        break;
    case PrnConType::INI:
        Connected = false;
        ErrStr = u"Připojení dle INI není podporováno ["_s + set.dvName + u']';
        break;
    case PrnConType::DEV:
        Connected = false;
        ErrStr = u"Připojení dle zařízení není podporováno ["_s + set.dvName + u']';
        break;
    default:
        Handled = false;
    }
}

void TPrnDeviceBase::DevDisconnect(TPrnDevSet &set, QString &ErrStr, bool &Handled, bool &Done)
{
    Handled = true;
    switch (set.ConType()) {
    case PrnConType::LAN:
        TCPMod()->Disconnect();
        Done = true;
        break;
    case PrnConType::UDP:
        TransportDisconnect(set, ErrStr);
        Done = true;
        break;
    case PrnConType::NIC:
    case PrnConType::EML:
    case PrnConType::FIL:
    case PrnConType::FTP:
    case PrnConType::INI:
    case PrnConType::DEV:
        Done = true;
        break;
    default:
        Handled = false;
        Done = false;
    }
}

void TPrnDeviceBase::DevSendData(TPrnDevSet &set, const QByteArray &data, int32_t ToRead,
                                 QByteArray &Answer, QString &TextResult, bool &Handled, bool &Sent,
                                 uint32_t CustomAnswerTimeout)
{
    Handled = true;
    switch (set.ConType()) {
    case PrnConType::NIC:
        Sent = true;
        break;
    case PrnConType::LAN:
        Sent = TCPMod()->SendAndReadData(data, ToRead, Answer, TextResult, CustomAnswerTimeout);
        break;
    case PrnConType::UDP:
    case PrnConType::EML:
    case PrnConType::FIL:
    case PrnConType::FTP:
        Sent = TransportSendData(set, data, ToRead, Answer, TextResult, CustomAnswerTimeout);
        break;
    case PrnConType::INI:
        Sent = false;
        TextResult = u"Nelze odeslat, INI nepodporováno ["_s + set.dvName + u']';
        break;
    case PrnConType::DEV:
        Sent = false;
        TextResult = u"Nelze odeslat, DEV nepodporováno ["_s + set.dvName + u']';
        break;
    default:
        Handled = false;
    }
}

void TPrnDeviceBase::DevGetStatus(TPrnDevSet &set, QStringView StatusCmd, QString &StatusText,
                                  bool &IsError, bool &Handled, bool &StatusOK,
                                  uint32_t WaitTimeout)
{
    const int kind = StatusCmd.isEmpty() ? 0 : StatusCmd[0].unicode();
    Handled = kind == 1 || kind == 3 || kind == 4;
    if (Handled)
        StatusOK = EscPosStatus(set, kind, WaitTimeout, StatusText, IsError);
}

bool TPrnDeviceBase::EscPosStatus(TPrnDevSet &set, int Kind, uint32_t WaitTimeout,
                                  QString &StatusText, bool &IsError)
{
    QByteArray answer;
    QString sendText;
    if (!SendData(set, kPrnStatusQueryPrinter, 1, answer, sendText, WaitTimeout)) {
        StatusText = Kind == 4 ? u"Tiskárna není připravena ("_s + set.dvConType + u')'
                               : u"Neodpovídá / není připravena"_s;
        IsError = !m_dataSent;
        return false;
    }
    if (Kind == 4)
        return true;
    const uchar printer = uchar(answer.at(0));
    QStringList problems;
    if (printer & 4)
        problems.append(u"Tiskárna má otevřený kryt"_s);
    if (printer & 32)
        problems.append(u"V tiskárně došel papír"_s);
    if (printer & 64)
        problems.append(u"Tiskárna hlásí interní chybu"_s);
    if (!problems.isEmpty()) {
        StatusText = problems.join(u"\r\n");
        IsError = true;
        return false;
    }
    if (Kind == 3)
        return true;
    // The paper roll decides; never flagged as an error.
    answer.clear();
    if (!SendData(set, kPrnStatusQueryPaper, 1, answer, sendText, 0)) {
        StatusText = sendText;
        return false;
    }
    if (uchar(answer.at(0)) & 12)
        StatusText = u"Blíží se konec papíru"_s;
    return true;
}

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

QString TPrnDeviceBase::RunJob(ObjectRef Sender, TPrnDevSet &set, const QString &aData)
{
    LogP(this, 0, u"ProcDataEx Start");
    m_dataSent = false;
    const QString devText = set.dvName + u" ["_s + set.dvID + u']';
    QString data = aData;
    if (set.dvConvertTextAndESC && set.ConType() != PrnConType::FRM) {
        if (const TPrnDevTextPass pass = PrnDevTextPass())
            data = pass(data, set);
    }
    Log(u"Inicializace "_s + devText);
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
            if (!text.isEmpty()) {
                result = SetFlaggedResult(text, isError);
                Log(result);
            } else {
                Log(u"Status OK");
            }
            if (data != cPrnDeviceReadyTestData) {
                const bool longData = data.size() > fStdLongDataDef;
                if (longData && fOnLongDataBeforeSend)
                    fOnLongDataBeforeSend(Sender, result);
                QByteArray answer;
                if (SendData(set, DeviceBytesFromText(data), 0, answer, text, 0)) {
                    m_dataSent = true;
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
        text.clear();
        if (!DisconnectDevice(set, text) && !text.isEmpty())
            result = u'0' + text;
        if (!text.isEmpty())
            Log(text);
    }
    LogP(this, 0, u"ProcDataEx End");
    return result;
}

void TPrnDeviceBase::CloseDevices()
{
    if (intTCPMod)
        intTCPMod->Disconnect();
    for (auto &[type, transport] : m_transports)
        transport->CloseDevices();
}

void TPrnDeviceBase::ClearAndInit(const QString &fConfigXMLFileName, const QString &fWinPrnIniName)
{
    if (FileExists(fConfigXMLFileName)) {
        std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
        const QString shortName = ShortenFilePath(fConfigXMLFileName);
        const bool loaded = XMLDocLoadFile(doc.get(), fConfigXMLFileName);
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

void TPrnDeviceBase::Log(QStringView what) const
{
    ::Log(this, 0, ReplaceBrTags(what, u"\r"));
}

QString TPrnDeviceBase::SetFlaggedResult(const QString &text, bool flag)
{
    return (flag ? u"1"_s : u"0"_s) + text;
}

bool TPrnDeviceBase::ConnectDevice(TPrnDevSet &set, QString &ErrStr)
{
    DelayWithMessages(1, 1);
    Log(u"Device init "_s + set.GetDevLogPar());
    bool handled = false;
    bool connected = false;
    DevConnect(set, ErrStr, handled, connected);
    if (connected) {
        Log(u"Připojení OK");
        return true;
    }
    if (!handled && ErrStr.isEmpty())
        ErrStr = u"Neznámé připojení ["_s + set.dvConType + u']';
    Log(ErrStr);
    return false;
}

bool TPrnDeviceBase::DisconnectDevice(TPrnDevSet &set, QString &ErrStr)
{
    LogP(this, 0, u"Odpojení");
    bool handled = false;
    bool done = false;
    DevDisconnect(set, ErrStr, handled, done);
    DelayWithMessages(1, 1);
    Log(u"Odpojeno zařízení "_s + set.dvConPars);
    return done;
}

bool TPrnDeviceBase::SendData(TPrnDevSet &set, const QByteArray &data, int32_t ExpectedLength,
                              QByteArray &Answer, QString &TextResult, uint32_t CustomAnswerTimeout)
{
    LogP(this, 0, u"Odeslání dat");
    TextResult = u"Neznámé zařízení"_s;
    Answer.clear();
    bool handled = false;
    bool sent = false;
    DevSendData(set, data, ExpectedLength, Answer, TextResult, handled, sent, CustomAnswerTimeout);
    if (handled && Answer.size() != ExpectedLength) {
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
    TextResult.clear();
    return true;
}

bool TPrnDeviceBase::CheckStatus(TPrnDevSet &set, bool before, QString &StatusText, bool &IsError,
                                 uint32_t WaitTimeout)
{
    QString command = before ? set.dvESCeopB : set.dvESCeopE;
    command.remove(u"~#0#~"_s);
    Log(u"Status "_s + set.DevLogDescr() + u':' + EncodeDollarHexSafe(command));
    StatusText.clear();
    IsError = false;
    if (command.isEmpty())
        return true;
    // A status kind that no level serves asks nothing and passes.
    bool handled = false;
    bool statusOK = true;
    DevGetStatus(set, command, StatusText, IsError, handled, statusOK, WaitTimeout);
    if (!StatusText.isEmpty()) {
        StatusText = set.dvName + u"\r\n"_s + StatusText;
        Log(StatusText);
    }
    return statusOK;
}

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

void TPrnDeviceBase::TransportsFromNode(std::initializer_list<PrnConType> Types,
                                        const TALXMLNode &node)
{
    for (const PrnConType type : Types) {
        if (TPrnDevTransport *transport = Transport(type))
            transport->SettingsFromNode(node);
    }
}

void TPrnDeviceBase::TransportCallTimeouts(const TPrnDevSet &set)
{
    if (set.dvTimeouts.isEmpty())
        return;
    if (TPrnDevTransport *transport = Transport(set.ConType()))
        transport->SetCallTimeouts(set);
}

bool TPrnDeviceBase::TransportConnect(TPrnDevSet &set, QString &ErrStr)
{
    if (TPrnDevTransport *transport = Transport(set.ConType()))
        return transport->Connect(set, ErrStr);
    ErrStr = PrnDevNotAvailableText(set);
    return false;
}

bool TPrnDeviceBase::TransportDisconnect(const TPrnDevSet &set, QString &ErrStr)
{
    if (TPrnDevTransport *transport = Transport(set.ConType()))
        return transport->Disconnect(set, ErrStr);
    return true;
}

bool TPrnDeviceBase::TransportSendData(const TPrnDevSet &set, const QByteArray &data,
                                       int32_t ToRead, QByteArray &Answer, QString &TextResult,
                                       uint32_t CustomAnswerTimeout)
{
    if (TPrnDevTransport *transport = Transport(set.ConType()))
        return transport->SendData(set, data, ToRead, Answer, TextResult, CustomAnswerTimeout);
    TextResult = PrnDevNotAvailableText(set);
    return false;
}

bool TPrnDeviceBase::TransportStatus(const TPrnDevSet &set, int Kind, uint32_t WaitTimeout,
                                     QString &StatusText, bool &IsError)
{
    if (TPrnDevTransport *transport = Transport(set.ConType()))
        return transport->GetStatus(set, Kind, WaitTimeout, StatusText, IsError);
    StatusText = PrnDevNotAvailableText(set);
    IsError = true;
    return false;
}
