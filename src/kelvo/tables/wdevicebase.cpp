/*
 * Reads one device's XML record into fields and uses them to answer questions about the device and
 * to prepare its print text. SetDeviceXMLData parses the text and hands the root to
 * SetDeviceFromXMLNode, which clears the object before it fills the fields, the line formatter and
 * the two separator lines. The text methods are const and edit the caller's string in steps: copy
 * and cleared marks, line breaks, alignment, device sequences, separator lines, empty lines. They
 * depend on a record having been loaded first, since the formatter, options and escape set come
 * from it. The free functions at the end read escape nodes and fill the device layer's settings
 * from a temporary object.
 */
#include "kelvo/tables/wdevicebase.h"

#include "framework/base/printanswertiming.h"
#include "framework/devices/comparams.h"
#include "framework/devices/prnctxttext.h"
#include "framework/devices/prndevset.h"
#include "framework/formats/htmltext.h"
#include "framework/formats/xmldocument.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/formats/xmltagtext.h"
#include "framework/formats/xmlwriter.h"
#include "framework/text/affixes.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/hextext.h"
#include "framework/text/pieces.h"
#include "framework/text/seplists.h"
#include "framework/text/textlines.h"
#include "framework/text/textpadding.h"
#include "framework/text/textreplace.h"
#include "kelvo/server/clientdefs.h"
#include "kelvo/tables/wmsgcontext.h"
#include "platform/rtlstrings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kDevBaseCrLf = QStringLiteral("\r\n");
constexpr QChar kDevBaseRS(char16_t(0x1E));

// A child element by name, case ignored.
TALXMLNode devBaseChild(const TALXMLNode &Node, QStringView Name)
{
    // Looks only at direct children, and the first match wins. A null node comes back when there
    // is none, so callers test the result before using it.
    for (TALXMLNode child = Node.FirstChild(); child; child = child.NextSibling()) {
        if (child.NodeType() == ntElement &&
            child.NodeName().compare(Name, Qt::CaseInsensitive) == 0)
            return child;
    }
    return {};
}

// A missing child and an empty one look the same to the caller: both give an empty text.
QString devBaseChildText(const TALXMLNode &Node, QStringView Name)
{
    const TALXMLNode child = devBaseChild(Node, Name);
    return child ? child.Text() : QString();
}

void devBaseReplaceCI(QString &Text, QStringView What, QStringView With)
{
    Text = FastReplace(Text, What, With, rfReplaceAll | rfIgnoreCase);
}

// The "#"-code or backslash form of one status command, "$"-decoded first.
QString devBaseStatusCommand(QStringView Raw, int Piece)
{
    // The list is cut at its commas before the piece is decoded, so a comma that only appears
    // through decoding cannot split a command.
    return EscSeqParts(PieceGet(Raw, u",", Piece), 1, false);
}

// R((trunc(size / 1024) + 1) * factor) + ticks; a missing (negative) factor counts as 0.
int64_t devBaseTimingOverride(const TPrintAnswerTiming &Timing, int64_t DataSize)
{
    // With factor 100, ticks 3000 and 5000 bytes: 5000 / 1024 is 4, plus 1 is 5, times 100 is 500,
    // and the result is 3500. The scaled part is capped before the cast, because converting a
    // larger floating-point value to an integer would be undefined. The ticks are added after the
    // cap, so the caller still has to clamp the sum.
    const long double factor = std::max<long double>(Timing.Factor, 0);
    const long double scaled = std::nearbyintl((DataSize / 1024 + 1) * factor);
    const long double limit = std::numeric_limits<uint32_t>::max();
    return int64_t(std::min(scaled, limit)) + Timing.Ticks;
}

} // namespace

TWDeviceBase::TWDeviceBase() = default;

void TWDeviceBase::Clear()
{
    // The stored text becomes an empty document, not an empty string. After a failed parse the bad
    // text is therefore not remembered, and handing it in again parses it again.
    fDeviceXMLData = u"<doc></doc>"_s;
    for (QString *field :
         {&fdevID, &fDevIDName, &fDeviceOptions, &fDeviceNodes, &fdevTemplate, &fdevDriverType,
          &fdevPrintServer, &fdevCommParams, &fdevESCID, &fdevEOFPaperRaw, &fdevEOFPaperB,
          &fdevEOFPaperE, &fdevType, &fdevtypESCInit, &fdevtypESCClose, &fdevtypESCOptions,
          &fdevTimeouts, &fSeparline, &fSeparLineSect})
        field->clear();
    // An empty but well-formed element, so the alignment check can still parse it and simply finds
    // no tags.
    fdevESCData = u"<escseq/>"_s;
    fLineFormater.Clear();
    fIgnoreEmptyLines = false;
}

void TWDeviceBase::SetDeviceXMLData(const QString &Text)
{
    if (Text == fDeviceXMLData)
        return;
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    TALXMLNode root;
    // A record that does not parse must not leave the previous device in place.
    if (!LoadXMLTextRoot(doc.get(), Text, root) || !root) {
        Clear();
        return;
    }
    // This call stores the node written back as text, which may differ from the input in form. The
    // caller's own text has to replace it afterwards, or the comparison at the top would miss a
    // repeated input.
    SetDeviceFromXMLNode(root);
    // The same text again is not parsed again.
    fDeviceXMLData = Text;
}

bool TWDeviceBase::SetDeviceFromXMLNode(const TALXMLNode &aNode)
{
    const QString xml = aNode ? XMLNodeToText(aNode) : QString();
    if (xml == fDeviceXMLData)
        return true;
    // Needed before filling: the escape codes are set only when the record has an escseq child,
    // and the separator lines only with option "8". Without the reset they would survive from the
    // previous device.
    Clear();
    fDeviceXMLData = xml;
    fdevID = devBaseChildText(aNode, u"I001");
    fDevIDName = devBaseChildText(aNode, u"I002");
    fLineFormater.Lens.SetLensFromText(devBaseChildText(aNode, u"I003"), 42, 56, 42);
    fDeviceNodes = devBaseChildText(aNode, u"I004");
    fDeviceOptions = devBaseChildText(aNode, u"I005");
    fdevTemplate = devBaseChildText(aNode, u"I006");
    fdevDriverType = devBaseChildText(aNode, u"I007").toUpper();
    fdevPrintServer = devBaseChildText(aNode, u"I008");
    fdevCommParams = devBaseChildText(aNode, u"I009");
    fdevESCID = devBaseChildText(aNode, u"I010");
    fdevEOFPaperRaw = devBaseChildText(aNode, u"I011");
    // Piece 1 is the command before the answer's start and piece 2 the one after it as the device
    // layer receives them; the raw text stays available beside both.
    fdevEOFPaperB = devBaseStatusCommand(fdevEOFPaperRaw, 1);
    fdevEOFPaperE = devBaseStatusCommand(fdevEOFPaperRaw, 2);
    fdevType = devBaseChildText(aNode, u"I013").toUpper();
    fdevTimeouts = devBaseChildText(aNode, u"I015");
    TALXMLNode esc;
    // Without this child the empty escape element from Clear stays and the three codes remain
    // empty.
    if (FindEscSeqNode(aNode, esc)) {
        fdevESCData = XMLNodeToText(esc);
        fdevtypESCInit = EscSeqChildText(esc, u"init", {});
        fdevtypESCClose = EscSeqChildText(esc, u"close", {});
        fdevtypESCOptions = EscSeqChildText(esc, u"options", {});
    }

    const auto hasOption = [this](QStringView Code) { return ItemInSepList(Code, fDeviceOptions); };
    fLineFormater.CutMode = hasOption(u"e") ? 1 : 0;
    fLineFormater.TrimText = hasOption(u"a1");
    fIgnoreEmptyLines = hasOption(u"b1");
    // Without option "8" both lines stay empty, and ReplaceOthersESC then just removes their tags.
    // The fill length comes from Lens, so this must follow SetLensFromText. The context text is
    // read now, so a later change of it reaches the device only when a record is loaded again.
    if (hasOption(u"8")) {
        const int32_t len = fLineFormater.Lens.BaseLenA;
        fSeparline =
            FillToLength(PrnCtxtText(cPrnCtxtSepLine, cPrnSepLineDefault), len) + kDevBaseCrLf;
        fSeparLineSect =
            FillToLength(PrnCtxtText(cPrnCtxtSepLineSect, cPrnSepLineSectDefault), len) +
            kDevBaseCrLf;
    }
    return !fdevID.isEmpty();
}

TDeviceBaseType TWDeviceBase::DevTypeBase() const
{
    return DeviceBaseTypeFromCode(fdevType);
}

bool TWDeviceBase::InitComPortPars(TComPortPars &aComPortPars) const
{
    aComPortPars.Clear();
    if (PrnConTypeOf(fdevDriverType) != PrnConType::COM)
        return false;
    aComPortPars.ComParams.SetComParamsFromStr(fdevCommParams);
    aComPortPars.StartCode = fdevtypESCInit;
    aComPortPars.EndCode = fdevtypESCClose;
    if (DevTypeBase() == dbtCardReaderUniMSR)
        aComPortPars.ComPortParsOpts |= cppoIncludeStartAndEndCode;
    if (ItemInSepList(u"a3", fDeviceOptions))
        aComPortPars.ComPortParsOpts |= cppoStdEventDataBinToHex;
    return true;
}

QString TWDeviceBase::GetConTypeStrIDDev() const
{
    return ConnectionDescription(fdevDriverType, fdevCommParams);
}

bool TWDeviceBase::IsLocalOnlyType() const
{
    // The tests run in order of weight: no driver means not local, certain types are local
    // whatever else is set, then an assigned print server rules it out, and last a COM or OPOS
    // connection makes it local. So a "T" printer on COM without a server is local, the same
    // printer with a server is not, and a "TO" printer is local either way.
    if (fdevDriverType.isEmpty())
        return false;
    const TDeviceBaseType type = DevTypeBase();
    // The ranges follow the order of the enumeration: "TKO" through "CD", and "PT" through "DD". A
    // new type inserted between those values becomes local-only without any change here.
    if (type == dbtPrinterPna || (type >= dbtPrinterKitPna && type <= dbtCashDrawer) ||
        (type >= dbtPayTerminal && type <= dbtDataDevice))
        return true;
    if (!fdevPrintServer.trimmed().isEmpty())
        return false;
    const PrnConType con = PrnConTypeOf(fdevDriverType);
    return con == PrnConType::COM || con == PrnConType::OPOS;
}

QString TWDeviceBase::DevLogInfoText() const
{
    // The order is fixed and empty fields keep their place between the semicolons, so a value can
    // be told by its position.
    return QStringList{fdevID,         fDevIDName, fDeviceOptions, fdevDriverType, fdevPrintServer,
                       fdevCommParams, fdevESCID,  fdevtypESCInit, fdevtypESCClose}
        .join(u';');
}

bool TWDeviceBase::CheckIsForNode(QStringView fNodeOrPrefix) const
{
    return IsNodeInNodeList(fNodeOrPrefix, fDeviceNodes, 0);
}

uint32_t TWDeviceBase::CalculatePrintServerTimeout(int64_t datasize) const
{
    // A display gets a base of 250 ms, every other type 15000 ms. A negative size counts as 0. The
    // sums are kept in 64 bits and clamped to the unsigned 32-bit range only at the end.
    const int64_t base = DevTypeBase() == dbtDisplay ? 250 : 15000;
    const int64_t size = std::max<int64_t>(datasize, 0);
    int64_t result = base;
    switch (PrnConTypeOf(fdevDriverType)) {
    case PrnConType::COM:
        // Positive ticks replace the whole formula, base included. Otherwise 5000 bytes at 9600
        // baud give 9600 / 20 = 480, then 5000 / 480 = 10 whole blocks of 2000 ms, so 15000 +
        // 20000 = 35000. Raising the speed to at least 1200 keeps the divisor at 60 or more, never
        // zero.
        if (PrintAnswerTimingCOM.Ticks <= 0) {
            const int64_t baud =
                std::max(StrToIntDef(CommaPiece(fdevCommParams, 2).trimmed(), 9600), 1200);
            result = base + size / (baud / 20) * 2000;
        } else {
            result = devBaseTimingOverride(PrintAnswerTimingCOM, size);
        }
        break;
    case PrnConType::LPT:
        // Each full 30000 bytes add one second; a smaller job gets the base alone.
        if (PrintAnswerTimingLPT.Ticks <= 0)
            result = base + size / 30000 * 1000;
        else
            result = devBaseTimingOverride(PrintAnswerTimingLPT, size);
        break;
    default:
        // Other connections ignore the size unless both ticks and a positive factor are set; with
        // ticks alone, those are the whole time.
        if (PrintAnswerTimingAll.Ticks > 0) {
            result = PrintAnswerTimingAll.Ticks;
            if (PrintAnswerTimingAll.Factor > 0)
                result = devBaseTimingOverride(PrintAnswerTimingAll, size);
        }
        break;
    }
    // Only pieces 1, 2 and 4 count, so "100#200#300#400" adds 700. Text that is not a number, or a
    // negative number, adds nothing.
    for (int piece : {1, 2, 4}) {
        const int32_t extra = StrToIntDef(PieceGet(fdevTimeouts, u"#", piece).trimmed(), -1);
        if (extra >= 0)
            result += extra;
    }
    return uint32_t(std::clamp<int64_t>(result, 0, std::numeric_limits<uint32_t>::max()));
}

void TWDeviceBase::ReplaceCopyText(QString &data, int32_t ThiscopyNr, bool fUseOverridetext,
                                   QStringView fOverridetext, bool fReplaceClearedText) const
{
    // The return comes before the cleared mark too, so for these devices both marks stay in the
    // data, while FinishPrintData still handles the separators and line breaks.
    if (PrnConTypeOf(fdevDriverType) == PrnConType::FRM)
        return;
    // Copy 2 gives "2", "2.", "2 " and "2. " for the four placeholders. With -1, as
    // FinishPrintData passes, the number is empty and the last two leave a single space.
    const QString number = ThiscopyNr > 0 ? QString::number(ThiscopyNr) : QString();
    const QString numberP = ThiscopyNr > 0 ? number + u'.' : QString();
    // A text made up only of tags counts as empty, so the mark vanishes without leaving a blank
    // line.
    QString text = fUseOverridetext ? fOverridetext.toString() : CtxtText(u"prnCopyText");
    if (HTMLTagsToText(text).isEmpty())
        text.clear();
    if (!text.isEmpty()) {
        text.replace(u"%COPYNR%"_s, number);
        text.replace(u"%COPYNRP%"_s, numberP);
        text.replace(u"%COPYNRM%"_s, number + u' ');
        text.replace(u"%COPYNRPM%"_s, numberP + u' ');
        text = fLineFormater.LineFormatLightQZ(text) + kDevBaseCrLf;
    }
    devBaseReplaceCI(data, u"<copy/>", text);
    if (fReplaceClearedText)
        ReplaceClearedText(data, CtxtText(u"STATCLEARED"));
}

void TWDeviceBase::ReplaceClearedText(QString &data, QStringView fReplaceWith) const
{
    // The line end is added only to a real text; an empty one removes the mark without printing an
    // empty line.
    const QString text = fReplaceWith.isEmpty()
                             ? QString()
                             : fLineFormater.LineFormatLightQZ(fReplaceWith) + kDevBaseCrLf;
    devBaseReplaceCI(data, u"<cleared/>", text);
}

void TWDeviceBase::ReplaceOthersESC(QString &data) const
{
    devBaseReplaceCI(data, u"<linesep/>", fSeparline);
    devBaseReplaceCI(data, u"<linesepsect/>", fSeparLineSect);
}

void TWDeviceBase::FinishPrintData(QString &data, bool fReplaceCopyText) const
{
    // The copy text goes in first so that break tags inside it are converted with the rest. Empty
    // lines are removed last, because the replacements before can still produce some.
    if (fReplaceCopyText)
        ReplaceCopyText(data, -1, false, {}, true);
    ReplaceOthersESC(data);
    ReplaceBrTagsInPlace(data, kDevBaseCrLf);
    if (fIgnoreEmptyLines)
        RemoveEmptyItems(data, kDevBaseCrLf);
}

void TWDeviceBase::TextCharESCLineAndBRProcess(QString &data, bool areplacecopytext,
                                               bool aReplaceESC, bool aDoLineFormatLight) const
{
    // Breaks become line ends before formatting, since the formatter has to see the real lines.
    // Formatting comes before the device sequences, so that their characters do not count towards
    // a line's width. FinishPrintData gets false because the copy mark has already been dealt
    // with.
    if (areplacecopytext)
        ReplaceCopyText(data, -1, false, {}, true);
    ReplaceBrTagsInPlace(data, kDevBaseCrLf);
    if (aDoLineFormatLight)
        data = fLineFormater.LineFormatLightQZ(data);
    if (aReplaceESC)
        PrepareDeviceText(data, fDeviceOptions, false, nullptr, -1, fdevESCData);
    FinishPrintData(data, false);
}

void TWDeviceBase::TextCharESCLineAndBRProcessWithLineProcessDetect(QString &data,
                                                                    bool areplacecopytext,
                                                                    bool aReplaceESC) const
{
    // The formatter aligns only when the escape set parses and has all three tags, each decoding
    // to a lone record separator, that is, with nothing before or after it, as in "$1E". One
    // missing tag or one real sequence turns it off.
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    const TALXMLNode root =
        XMLDocLoadText(doc.get(), fdevESCData) ? doc->DocumentElement() : TALXMLNode();
    bool noAlignment = bool(root);
    for (QStringView tag : {u"center", u"right", u"left"}) {
        const TALXMLNode child = devBaseChild(root, tag);
        noAlignment =
            noAlignment && child && DecodeDollarHex(child.Text()) == QStringView(&kDevBaseRS, 1);
    }
    TextCharESCLineAndBRProcess(data, areplacecopytext, aReplaceESC, noAlignment);
}

bool PrnDevSetFromDeviceXML(const QString &deviceXML, TPrnDevSet &set)
{
    // The raw text is stored even when it does not parse; the id is then empty and the result
    // false. The time-outs are handed over undecoded.
    TWDeviceBase device;
    device.SetDeviceXMLData(deviceXML);
    set.Clear();
    set.dvRawXMLData = deviceXML;
    set.dvID = device.devID();
    set.dvName = device.DevIDName();
    set.dvPrintOptions = device.DeviceOptions();
    set.dvConType = device.devDriverType();
    set.dvESCData = device.devESCData();
    set.dvConPars = device.devCommParams();
    set.dvESCeopB = device.devEOFPaperB();
    set.dvESCeopE = device.devEOFPaperE();
    set.dvTimeouts = device.devTimeouts();
    return !set.dvID.isEmpty();
}

bool FindEscSeqNode(const TALXMLNode &node, TALXMLNode &escNode)
{
    // The output is overwritten even on failure, so it never keeps an earlier node.
    escNode = devBaseChild(node, u"escseq");
    return bool(escNode);
}

QString EscSeqChildText(const TALXMLNode &node, QStringView name, QStringView def)
{
    // The default applies only to a missing child; one that is present but empty does not fall
    // back to it.
    const TALXMLNode child = devBaseChild(node, name);
    if (!child)
        return def.toString();
    QString out;
    FirstPieceRS(child.Text(), false, out);
    return out;
}
