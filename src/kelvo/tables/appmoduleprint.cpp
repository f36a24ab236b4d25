// Printing of the server module: on a device of this computer through the print device, or
// through the server (packet types 5 and 7); the server's print answers; the receipt
// printer's power state.
#include "kelvo/tables/appmodule.h"

#include "framework/base/appfolders.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/pieces.h"
#include "framework/text/replytexts.h"
#include "framework/text/seplists.h"
#include "kelvo/server/kelvoenv.h"
#include "kelvo/server/kelvoerrorcodes.h"
#include "kelvo/server/sessioncompat.h"
#include "kelvo/server/sessioninteraction.h"
#include "kelvo/server/srvcombase.h"
#include "kelvo/server/srvtexts.h"
#include "kelvo/tables/wdevicebase.h"
#include "platform/paths.h"

#include <QRegularExpression>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// The print loops copy this value when they start, so a change applies from the next print on.
// Zero means that an unattended run gives up after its first failed try.
std::atomic<int32_t> gUnattendedPrintRetries{3};

constexpr QStringView kPrnReturnToClient = u"RETURNTOCLIENT";
constexpr QStringView kPrnAnswerPrinterTypes = u"T,TK,TE,TJ,TO,TKO";
constexpr QStringView kPrnAnswerPrinterTypesWin = u"T,TK,TE,TJ,TW,TO,TKO";
// The bit does two jobs in GetDataFromPrintAnswerEx: it asks for the data of Windows printers
// back, as the bit of their base type, and it switches off the node filter.
constexpr uint32_t kPrnAnswerAnyNodeBit = 1u << dbtPrinterWin;

bool prnIsReturnToClient(QStringView Text)
{
    return Text.trimmed().compare(kPrnReturnToClient, Qt::CaseInsensitive) == 0;
}

QString prnRecordField(QStringView Record, QStringView Name)
{
    QString text;
    GetXMLTagText(Record, Name, {}, text);
    return text;
}

// The record with the text of its element I008 replaced (added when missing).
QString prnWithPrintServer(const QString &Record, QStringView Server)
{
    // Matches both the self-closed and the filled form. The lazy match ends at the first closing
    // tag, and the dot also takes line breaks, so text spread over lines is replaced whole.
    static const QRegularExpression i008(u"<I008\\s*/>|<I008>.*?</I008>"_s,
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
    const QString element = u"<I008>"_s + Server.toString() + u"</I008>"_s;
    QString result = Record;
    if (result.contains(i008))
        return result.replace(i008, element);
    // Without the element, the new one goes in front of the last closing tag and so ends up last
    // inside the outer element. A text with no closing tag comes back unchanged; an empty record
    // thus stays empty, and SendBinaryData then turns to the server.
    const qsizetype close = result.lastIndexOf(u"</"_s);
    return close < 0 ? result : result.insert(close, element);
}

} // namespace

int32_t UnattendedPrintRetries()
{
    return gUnattendedPrintRetries.load(std::memory_order_relaxed);
}

void SetUnattendedPrintRetries(int32_t Count)
{
    // A negative count is stored as 0, so the countdown in AskRepeatPrint starts from zero or
    // above.
    gUnattendedPrintRetries.store(qMax(0, Count), std::memory_order_relaxed);
}

QString TAppModule::GetPrnSettingsDir() const
{
    QString dir;
    switch (fClientType) {
    case ctClient:
    case ctOrderman:
        dir = LinkedCliDatDir();
        break;
    case ctConfig:
        KelvoDataDirByName(u"CNFDATDIR", dir);
        break;
    case ctServer:
    case ctServerTessmar:
    case ctSheduler:
        KelvoDataDirByName(u"SRVDATDIR", dir);
        break;
    default:
        dir = UsrDatDir();
        break;
    }
    // Covers a lookup that left the name empty. The delimiter added below matters because
    // PrnDevices appends the file names to the folder directly.
    if (dir.isEmpty())
        dir = UsrDatDir();
    return IncludeTrailingPathDelimiter(dir);
}

TAppPrnDevice *TAppModule::PrnDevices()
{
    if (fPrnDevices)
        return fPrnDevices.get();
    // A missing factory isn't remembered: nullptr is returned and the next call asks again, so a
    // factory installed later is still picked up.
    const TAppPrnDeviceFactory factory = AppPrnDeviceFactory();
    if (!factory)
        return nullptr;
    fPrnDevices = factory(fErrLink);
    const QString dir = GetPrnSettingsDir();
    fPrnDevices->ClearAndInit(dir + u"printconfig.xml"_s, dir + u"printfonts.ini"_s);
    fPrnDevices->OnReprint = [this](const QString &PrinterID, const QString &Data) {
        return ReprintDocument(PrinterID, Data);
    };
    return fPrnDevices.get();
}

QString TAppModule::ReprintDocument(const QString &PrinterID, const QString &Data)
{
    if (PrinterID.isEmpty())
        return GetResultText(cErrCodeGenericText, u"Není definovaná tiskárna", true);
    bool retry = false;
    if (SendBinaryDataToPrinterID(PrinterID, Data, retry, {}, cSrvPktPrnData, -1))
        return u"OK"_s;
    if (!fErrLink)
        return GetResultText(cErrDevice, PrinterID, true);
    if (fErrLink->NoError())
        fErrLink->AddError(this, cErrDevice, PrinterID, false, true);
    return fErrLink->GetResultParEx(eaClearError, 0, {}, false, true);
}

bool TAppModule::PrintDataClientRawBin(const QString &rawprndata, const QString &prnidoverride,
                                       TSendPrnOptions SendPrnOptions)
{
    QString printer = prnidoverride;
    if (printer.isEmpty())
        printer = fWDT->WDevices()->GetNodePrinters(dtAccIncludeTJNoTW, FTCPNode, gdtGetFirstOnly);
    if (printer.isEmpty()) {
        if (fErrLink)
            fErrLink->AddError(this, cErrCodeGeneric, u"Není definovaná žádná tiskárna!", false,
                               true);
        return false;
    }
    return SendBinaryDataToPrinterIDLoop(printer, rawprndata, SendPrnOptions, {}, cSrvPktPrnData,
                                         -1);
}

// Decides on one more try. UnattendedLeft belongs to the caller's loop and is counted down across
// its calls; a user's answer doesn't touch it. With 3 at the start, failed tries leave 2, 1 and 0,
// each followed by a repeat, and the next failure returns false: four attempts in all.
bool TAppModule::AskRepeatPrint(const QString &ErrText, int32_t &UnattendedLeft)
{
    const TSessionInteraction &ui = SessionInteraction();
    if (ui.UserCanAnswer && ui.UserCanAnswer())
        return ui.AskYesNoErr(ErrText + u"\r\nOpakovat tisk?"_s, true);
    // The question's default would repeat for ever without anybody there.
    if (UnattendedLeft <= 0)
        return false;
    --UnattendedLeft;
    Log(this, 0, u"Opakování tisku bez obsluhy, zbývá "_s + QString::number(UnattendedLeft));
    return true;
}

// Sends until it succeeds, the failure can't be repeated, or no further try is granted. The exits
// from the loop are breaks, so the progress reset after it is reached each time. spoNoHandleError
// has an effect just when spoNoRepeat is given too.
bool TAppModule::SendBinaryDataToPrinterIDLoop(const QString &fPrnID, const QString &fBinaryData,
                                               TSendPrnOptions SendPrnOptions,
                                               const QString &fOverridePrnSrvIP,
                                               uint8_t fBinaryType, int32_t fCustomTimeout)
{
    // Errors left from earlier work would otherwise show up in the text of the repeat question.
    if (fErrLink)
        fErrLink->ClearError();
    QString data = fBinaryData;
    if (SendPrnOptions & spoLineFormating)
        data = fWDT->WDevices()->LineFormatLightQZDev(fPrnID, data);
    const TSessionInteraction &ui = SessionInteraction();
    int32_t unattendedLeft = UnattendedPrintRetries();
    bool result = false;
    for (;;) {
        if (!(SendPrnOptions & spoNoProgress) && ui.ProgressBusy)
            ui.ProgressBusy(u"Odesílání dat na zařízení..."_s, false);
        bool retry = false;
        result = SendBinaryDataToPrinterID(fPrnID, data, retry, fOverridePrnSrvIP, fBinaryType,
                                           fCustomTimeout);
        if ((SendPrnOptions & spoNoRepeat) || result)
            break;
        if (!retry) {
            if (fErrLink)
                fErrLink->HandleError();
            break;
        }
        const QString text = fErrLink ? fErrLink->EStr() : QString();
        // Three ways on: a yes clears the error and tries again; a user's no also clears it, since
        // the question already showed the text; an unattended run out of tries leaves the error in
        // place. The second test of UserCanAnswer tells the last two apart.
        const bool again = AskRepeatPrint(text, unattendedLeft);
        if (!again && !(ui.UserCanAnswer && ui.UserCanAnswer()))
            break; // unattended: the device's error stays for the caller
        if (fErrLink)
            fErrLink->ClearError();
        if (!again)
            break;
    }
    if (!(SendPrnOptions & spoNoProgress) && ui.ProgressReset)
        ui.ProgressReset();
    // With spoNoRepeat the loop ended without dealing with errors, so both success and failure are
    // passed on here unless the caller keeps that for itself.
    if ((SendPrnOptions & spoNoRepeat) && !(SendPrnOptions & spoNoHandleError) && fErrLink)
        fErrLink->HandleErrorOrOK({});
    return result;
}

bool TAppModule::SendBinaryDataToPrinterID(const QString &fPrnID, const QString &fBinaryData,
                                           bool &aretry, const QString &fOverridePrnSrvIP,
                                           uint8_t fBinaryType, int32_t fCustomTimeout)
{
    return SendBinaryData(fPrnID, fBinaryData, fCustomTimeout, fBinaryType, {}, fOverridePrnSrvIP,
                          aretry);
}

bool TAppModule::SendBinaryDataToPrinterXML(const QString &fPrnSett, const QString &fBinaryData)
{
    bool retry = false;
    return SendBinaryData({}, fBinaryData, -1, cSrvPktPrnData, fPrnSett, {}, retry);
}

// Chooses where to print. The job stays on this computer when the override is RETURNTOCLIENT or,
// without an override, when the device record's I008 is empty or RETURNTOCLIENT. Other overrides,
// and ids without a record, go to the server. Retry tells the caller whether the same job may be
// tried again.
bool TAppModule::SendBinaryData(const QString &PrnID, const QString &Data, int32_t CustomTimeout,
                                uint8_t BinaryType, const QString &PrnSettings,
                                const QString &OverrideAddress, bool &Retry)
{
    Retry = false;
    if (PrnID.isEmpty() && PrnSettings.isEmpty())
        return false;
    const auto settingsOrRow = [&] {
        return PrnSettings.isEmpty() ? fWDT->WDevices()->XGet(PrnID) : PrnSettings;
    };
    QString local;
    if (!OverrideAddress.isEmpty()) {
        if (prnIsReturnToClient(OverrideAddress))
            local = prnWithPrintServer(settingsOrRow(), OverrideAddress);
    } else {
        const QString record = settingsOrRow();
        const QString server = prnRecordField(record, u"I008").trimmed();
        if (!record.isEmpty() && (server.isEmpty() || prnIsReturnToClient(server)))
            local = record;
    }
    if (!local.isEmpty()) {
        QString data = Data;
        // For cSrvPktPrnDataB both this step and the conversion asked of ProcessDataKelvo are
        // skipped, so the device layer gets the data as the caller gave it.
        if (BinaryType != cSrvPktPrnDataB) {
            TWDeviceBase device;
            device.SetDeviceXMLData(local);
            device.FinishPrintData(data, true);
        }
        TAppPrnDevice *devices = PrnDevices();
        const QString answer =
            devices ? devices->ProcessDataKelvo(this, data, local, BinaryType != cSrvPktPrnDataB)
                    : u"0Tisk na tomto počítači není k dispozici"_s;
        // The answer 1Paper out, for example, sets Retry and records Paper out as the error.
        Retry = answer.startsWith(u'1');
        if (answer == u"OK")
            return true;
        if (fErrLink)
            fErrLink->AddError(this, cErrDevice, answer.mid(1), false, true);
        return false;
    }
    const QString text = PrnID + u'#' + OverrideAddress + u'#' + EncodeDollarHexSafe(Data) + u'#' +
                         EncodeDollarHexSafe(PrnSettings);
    TSendWaitOptions options;
    options.CustomTimeOut = CustomTimeout;
    int32_t errorCode = 0;
    const QString reply = SendAndWait(text, errorCode, BinaryType, options);
    const QString flag = PieceGet(reply, u"#", 2);
    Retry = flag == u"1";
    if (PieceGet(reply, u"#", 1) == u"OK")
        return true;
    // The repeat flag stands before the reply's error text.
    const bool flagged = flag == u"0" || flag == u"1";
    // The flag is cut out before the errors are read: E#1#17001#text becomes E#17001#text. A reply
    // without a flag is passed on unchanged.
    AddReplyErrors(fErrLink,
                   flagged ? PieceGet(reply, u"#", 1) + u'#' + PiecesFrom(reply, u"#", 3) : reply,
                   cErrDevice);
    return false;
}

// Piece 4 of the answer decodes to records split by 0x1E, each an id, 0x1F and that device's own
// reply, whose piece 4 is the encoded data. The result is true in every case; a device without
// data shows by data staying empty.
bool TAppModule::PrintAnswerDeviceData(QStringView answer, QString &data, QStringView deviceID)
{
    data.clear();
    // The views in the loop point into this text, so it has to live in a variable until the loop
    // ends.
    const QString records = DecodeDollarHex(PieceGet(answer, u"#", 4));
    for (const QStringView record : QStringView(records).split(QChar(0x1E))) {
        const qsizetype sep = record.indexOf(QChar(0x1F));
        if (sep < 0)
            continue;
        const QStringView id = record.left(sep);
        const QStringView reply = record.mid(sep + 1);
        if (!deviceID.isEmpty() && id.compare(deviceID, Qt::CaseInsensitive) != 0)
            continue;
        if (PieceGet(reply, u"#", 1) == u"OK")
            data += DecodeDollarHex(PieceGet(reply, u"#", 4));
    }
    return true;
}

// Returns the last answer with its flag still in front. A leading 1 therefore means that the
// repeat was refused or the tries ran out. Each device starts with a fresh count.
QString TAppModule::PrintOnDeviceHere(const QString &Record, const QString &Data, bool Convert)
{
    TAppPrnDevice *devices = PrnDevices();
    if (!devices)
        return u"0Tisk na tomto počítači není k dispozici"_s;
    int32_t unattendedLeft = UnattendedPrintRetries();
    for (;;) {
        const QString answer = devices->ProcessDataKelvo(this, Data, Record, Convert);
        if (!answer.startsWith(u'1') || !AskRepeatPrint(answer.mid(1), unattendedLeft))
            return answer;
    }
}

// Walks the device table rather than the answer, so data for an id that isn't in the table, or is
// filtered out, is passed over. A device's data is either appended to ReturnPrintData or printed
// here. Repeatable failures go to ErrStr and errprnids, the rest to fErrLink. The result is false
// for repeatable failures; aPrnError covers both kinds.
bool TAppModule::GetDataFromPrintAnswerEx(QStringView srvprnanswer, uint32_t fReturnThisTypesData,
                                          QString &ReturnPrintData,
                                          QString &ReturnPrintDataFirstPrinterID, QString &ErrStr,
                                          QString &errprnids, bool &aPrnError, bool &aretry,
                                          bool fFinishReturnPrintData, QStringView fNodeOverride)
{
    ReturnPrintData.clear();
    ReturnPrintDataFirstPrinterID.clear();
    ErrStr.clear();
    errprnids.clear();
    aPrnError = false;
    aretry = false;
    const QString node = fNodeOverride.isEmpty() ? FTCPNode : fNodeOverride.toString();
    const bool anyNode = fReturnThisTypesData & kPrnAnswerAnyNodeBit;
    const QStringView types = anyNode ? kPrnAnswerPrinterTypesWin : kPrnAnswerPrinterTypes;
    QString otherErrors;
    const TWDevices &table = *fWDT->WDevices();
    for (int i = 0; i < table.XCount(); ++i) {
        TWDeviceBase device;
        device.SetDeviceXMLData(table.XGetByIndex(i, {}));
        if (ItemInSepList(u"y", device.DeviceOptions()))
            continue;
        if (!anyNode) {
            // Exact mode accepts a device whose node list contains the node, with * letting all
            // pass; otherwise the device's own test decides.
            if (CompatSwitch(ccNodeListExact)) {
                if (node != u"*" && !ItemInSepList(node, device.DeviceNodes()))
                    continue;
            } else if (!device.CheckIsForNode(node)) {
                continue;
            }
        }
        if (!ItemInSepList(device.devType(), types))
            continue;
        QString data;
        PrintAnswerDeviceData(srvprnanswer, data, device.devID());
        if (data.isEmpty())
            continue;
        // The mask is tested by base type: a device of base type 2 is returned when the mask
        // contains 4.
        if (fReturnThisTypesData & (1u << device.DevTypeBase())) {
            if (fFinishReturnPrintData) {
                device.TextCharESCLineAndBRProcessWithLineProcessDetect(data, true, true);
                device.FinishPrintData(data, false);
            }
            ReturnPrintData += data;
            if (ReturnPrintDataFirstPrinterID.isEmpty())
                ReturnPrintDataFirstPrinterID = device.devID();
            continue;
        }
        const QString answer = PrintOnDeviceHere(device.DeviceXMLData(), data, true);
        if (answer == u"OK")
            continue;
        aPrnError = true;
        if (answer.startsWith(u'1')) {
            aretry = true;
            AddUniqueItems(device.devID(), errprnids);
            ErrStr += answer.mid(1) + u"\r\n"_s;
        } else {
            otherErrors += answer.mid(1) + u"\r\n"_s;
        }
    }
    if (!otherErrors.isEmpty() && fErrLink)
        fErrLink->AddError(this, cErrPrint, otherErrors, false, true);
    return ErrStr.isEmpty();
}

bool TAppModule::GetDataFromPrintAnswer(QStringView srvprnanswer, QStringView fNodeOverride)
{
    QString data, firstID, errStr, errIDs;
    bool prnError = false;
    bool retry = false;
    // Mask 0 returns no data and prints it all. Non-repeatable errors are already in fErrLink
    // after this call, so just the repeatable ones are added below.
    const bool result = GetDataFromPrintAnswerEx(srvprnanswer, 0, data, firstID, errStr, errIDs,
                                                 prnError, retry, false, fNodeOverride);
    if (!result && fErrLink)
        fErrLink->AddError(this, cErrDevice, errStr.trimmed(), false, true);
    return result;
}

bool TAppModule::PrintLastWithPrint(QStringView prnlastpar)
{
    const QString reply =
        SendCMDResProgressPrn(u"PRINTLAST", {}, prnlastpar, u"Ukládání dat a tisk"_s);
    if (IsReplyOK(reply)) {
        // Printing errors stay in fErrLink; true says that the server delivered the answer. In
        // exact node mode the * lets devices of all nodes print.
        GetDataFromPrintAnswer(reply, u"*");
        return true;
    }
    const QString text = ReplyErrorTextDef(reply, u"Nelze získat tisky");
    const TSessionInteraction &ui = SessionInteraction();
    if (ui.ShowError)
        ui.ShowError(cErrCodeGeneric, text);
    return false;
}

bool TAppModule::PrintLastWithPrintIda(QStringView ida, QStringView PrintToID)
{
    // For ida 123 and printer P1 the parameter reads ACC,KIT###*#P1#6#123.
    return PrintLastWithPrint(u"ACC,KIT###*#"_s + PrintToID.toString() + u"#6#"_s + ida.toString());
}

QString TAppModule::GetAccPrinterPowerOffState() const
{
    QString value;
    fWDT->WGConf()->Get(u"ACCPRINTEROFF", FTCPNode, value);
    // The stored value is the state, then # and options: 1#abc gives 1. A missing or empty state
    // counts as 0.
    const QString state = PieceGet(value, u"#", 1);
    return state.isEmpty() ? u"0"_s : state;
}

void TAppModule::SetAccPrinterPowerMsg(QStringView PowerState)
{
    const QString state = PowerState == u"?" ? GetAccPrinterPowerOffState() : PowerState.toString();
    QString text;
    if (TWMessages *messages = fWDT->WMessage())
        messages->GetDef(state == u"0" ? u"ctxtPRNON" : u"ctxtPRNOFF", text);
    SetFVar(u"PRNTXT"_s, text);
}

void TAppModule::SetAccPrinterPowerState(QStringView PowerState)
{
    SetAccPrinterPowerMsg(PowerState);
    QString value;
    fWDT->WGConf()->Get(u"ACCPRINTEROFF", FTCPNode, value);
    QStringList pieces = value.split(u'#');
    // Only the first piece changes, so 1#abc set to 0 becomes 0#abc. Splitting an empty value
    // still gives one empty piece, so index 0 exists.
    pieces[0] = PowerState.toString();
    fWDT->WGConf()->SetData(u"ACCPRINTEROFF", FTCPNode, pieces.join(u'#'));
}

void TAppModule::SetAccPrinterPowerState(bool PowerOn, bool fDrawerDisabledIfPowerOff)
{
    // The drawer flag counts just when PowerOn is false: on gives 0, off gives 2 with the flag and
    // 1 without.
    SetAccPrinterPowerState(PowerOn ? u"0" : fDrawerDisabledIfPowerOff ? u"2" : u"1");
}

void TAppModule::SetAccPrinterPowerStateEx(QStringView PowerState, QStringView POwerOptions)
{
    SetAccPrinterPowerMsg(PowerState);
    // Writes state and options as a whole, replacing options that SetAccPrinterPowerState would
    // have kept.
    fWDT->WGConf()->SetData(u"ACCPRINTEROFF", FTCPNode,
                            PowerState.toString() + u'#' + POwerOptions.toString());
}
