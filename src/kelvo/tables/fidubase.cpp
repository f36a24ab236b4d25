/*
 * Reads unit identifiers such as 12, P12, Z12.PART or SYS$DIRECT$K1$5.HOLD into a type, a subtype,
 * a node and an operator, and derives display texts and a sort key from them. SetFIDU is the way
 * in: it upper-cases the text and runs parse, and the const queries then work from the fields
 * parse left. An empty identifier is the closed type and an unrecognised one the error type;
 * neither counts as open. The free functions at the end do the same for a single text through a
 * temporary object.
 */
#include "kelvo/tables/fidubase.h"

#include "framework/formats/htmltext.h"
#include "framework/text/pieces.h"
#include "kelvo/server/clientdefs.h"
#include "kelvo/tables/wmsgcontext.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

namespace {

struct TFIDUTypeInfo
{
    const char16_t *letter;
    const char16_t *display; // null: the identifier itself
    uint8_t sortByte;
};

// Indexed directly by TFIDUType, so a row must sit at its enumerator's position. The last number
// orders the types in GetSortQW: S, P and Z come first, the system types after them, then - and E
// at the end.
constexpr TFIDUTypeInfo kFIDUTypeInfo[] = {
    {u"-", nullptr, 31},   {u"", u"Direct", 11},    {u"S", nullptr, 0},
    {u"P", nullptr, 1},    {u"Z", nullptr, 2},      {u"A", u"AddStore", 21},
    {u"R", u"Refund", 12}, {u"R2", u"Refund2", 13}, {u"E", nullptr, 32},
};

struct TFIDUSysKind
{
    const char16_t *name;
    TFIDUType type;
};

constexpr TFIDUSysKind kFIDUSysKinds[] = {
    {u"DIRECT", ftDirect},
    {u"ADDSTORE", ftAddStore},
    {u"REFUND", ftRefund},
    {u"REFUND2", ftRefund2},
};

// Unit numbers are stored in 55 bits.
bool fiduIsUnitNumber(QStringView text)
{
    // The length limit keeps value from overflowing, as 17 digits stay below 10^17. The largest
    // number accepted is 36028797018963967, one less than 2^55. Leading zeros count towards the
    // length, so an 18-character text is refused whatever its value.
    if (text.isEmpty() || text.size() > 17)
        return false;
    uint64_t value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value < (uint64_t(1) << 55);
}

QString fiduStripTags(const QString &text, bool fAllowHTML)
{
    return fAllowHTML ? text : HTMLTagsToText(text);
}

} // namespace

TFIDUBase::TFIDUBase()
{
    ClearSuma();
}

void TFIDUBase::ClearSuma()
{
    FFIDU.clear();
    FFIDUType = ftClosed;
    FFIDUSubType = fstNone;
    FFIDUExtraType = fetNone;
    FFIDUDBName.clear();
    FNodeID.clear();
    FHoldOperator.clear();
}

// Both handlers, when set, run on every call and get Value as passed, before upper-casing. parse
// is skipped when the text equals the stored one, which keeps FFIDUDBName; a different text clears
// it.
void TFIDUBase::SetFIDU(const QString &Value)
{
    if (OnSetFIDUBefore)
        OnSetFIDUBefore(this, Value);
    if (Value != FFIDU) {
        FFIDU = UpperCase(Value);
        parse();
    }
    if (OnSetFIDUAfter)
        OnSetFIDUAfter(this, Value);
}

void TFIDUBase::parse()
{
    FFIDUDBName.clear();
    FNodeID.clear();
    FHoldOperator.clear();
    FFIDUSubType = fstNone;
    FFIDUExtraType = fetNone;
    if (FFIDU.isEmpty()) {
        FFIDUType = ftClosed;
        return;
    }
    // Stays an error until a rule below recognises the identifier.
    FFIDUType = ftError;
    const QStringView id(FFIDU);
    // 12.PART.3 gives main 12 and sub PART; what follows the second dot is ignored.
    const qsizetype dot = id.indexOf(u'.');
    const QStringView main = dot < 0 ? id : id.first(dot);
    QStringView sub;
    if (dot >= 0) {
        sub = id.mid(dot + 1);
        const qsizetype dot2 = sub.indexOf(u'.');
        if (dot2 >= 0)
            sub = sub.first(dot2);
    }

    if (SameText(PieceGet(main, u"$", 5), u"AUTO"))
        FFIDUExtraType = fetAuto;
    if (sub == u"PART")
        FFIDUSubType = fstPart;

    if (PieceGet(main, u"$", 1) == u"SYS") {
        const QString kind = PieceGet(main, u"$", 2);
        for (const TFIDUSysKind &k : kFIDUSysKinds)
            if (kind == QStringView(k.name))
                FFIDUType = k.type;
        // SYS$DIRECT$K1$5.HOLD gives ftDirect, node K1, operator 5 and fstHold. An unknown suffix
        // leaves a system type valid, while 12.HOLD matches no rule and remains an error.
        if (FFIDUType != ftError) {
            FNodeID = PieceGet(main, u"$", 3);
            if (sub == u"HOLD") {
                FHoldOperator = PieceGet(main, u"$", 4);
                FFIDUSubType = fstHold;
            }
        }
    } else if (sub.isEmpty() || sub == u"PART") {
        // Z12 is an account, P12 a room and 12 a table; a letter alone fails, as the number needs
        // at least one digit.
        if (main.startsWith(u'Z') && fiduIsUnitNumber(main.mid(1)))
            FFIDUType = ftAccount;
        else if (main.startsWith(u'P') && fiduIsUnitNumber(main.mid(1)))
            FFIDUType = ftRoom;
        else if (fiduIsUnitNumber(main))
            FFIDUType = ftTable;
    }
    // ABC.PART has fstPart by now though its type is an error; clearing it keeps a subtype tied to
    // an open type.
    if (FFIDUType == ftClosed || FFIDUType == ftError)
        FFIDUSubType = fstNone;
}

bool TFIDUBase::ValidEx(TFIDUTypes fAllowedTypes, TFIDUSubTypes fAllowedSubTypes) const
{
    return (fAllowedTypes & FIDUTypeBit(FFIDUType)) &&
           (fAllowedSubTypes & FIDUSubTypeBit(FFIDUSubType));
}

bool TFIDUBase::ValidOpen() const
{
    return FFIDUType != ftClosed && FFIDUType != ftError;
}

bool TFIDUBase::ValidOpenClosed() const
{
    return FFIDUType != ftError;
}

bool TFIDUBase::IsThisTypSPZ() const
{
    return ValidEx(FIDUTypeBit(ftTable) | FIDUTypeBit(ftRoom) | FIDUTypeBit(ftAccount),
                   kAllFIDUSubTypes);
}

bool TFIDUBase::IsThisTypSPZorDirect() const
{
    return IsThisTypSPZ() || IsDirect();
}

bool TFIDUBase::IsThisTypOpenAccForPay() const
{
    return ValidOpen() && FFIDUType != ftAddStore;
}

bool TFIDUBase::IsSYS() const
{
    return ValidEx(FIDUTypeBit(ftDirect) | FIDUTypeBit(ftAddStore) | FIDUTypeBit(ftRefund) |
                       FIDUTypeBit(ftRefund2),
                   kAllFIDUSubTypes);
}

bool TFIDUBase::IsDirect() const
{
    return FFIDUType == ftDirect;
}

bool TFIDUBase::IsRefundType() const
{
    return FFIDUType == ftRefund || FFIDUType == ftRefund2;
}

bool TFIDUBase::IsDirectOrRefundType() const
{
    return IsDirect() || IsRefundType();
}

bool TFIDUBase::IsPart() const
{
    return ValidOpen() && FFIDUSubType == fstPart;
}

bool TFIDUBase::IsHold() const
{
    return ValidOpen() && FFIDUSubType == fstHold;
}

QString TFIDUBase::FIDUMainID() const
{
    if (!ValidOpen())
        return QString();
    // Just the part suffix is cut: 12.PART gives 12, while SYS$DIRECT$K1$5.HOLD comes back whole.
    const qsizetype part = FFIDU.indexOf(u".PART");
    return part < 0 ? FFIDU : FFIDU.left(part);
}

QString TFIDUBase::FIDUNoNode() const
{
    if (!ValidOpen())
        return QString();
    const QString main = FIDUMainID();
    const qsizetype first = main.indexOf(u'$');
    if (first < 0)
        return main;
    // The text is cut at the second $, so SYS$DIRECT$K1$5 gives SYS$DIRECT.
    const qsizetype second = main.indexOf(u'$', first + 1);
    return second < 0 ? main : main.left(second);
}

QString TFIDUBase::GetTypeStr() const
{
    return QString::fromUtf16(kFIDUTypeInfo[FFIDUType].letter);
}

QString TFIDUBase::GetUnitIDDsp() const
{
    const char16_t *display = kFIDUTypeInfo[FFIDUType].display;
    return display ? QString::fromUtf16(display) : FFIDU;
}

QString TFIDUBase::GetTypeForPar101_4Str() const
{
    // System, closed and error types all give X.
    return IsThisTypSPZ() ? GetTypeStr() : u"X"_s;
}

QString TFIDUBase::GetText(bool fAllowHTML, bool fIncludeSubText, bool fSysIncludePos) const
{
    QString text;
    switch (FFIDUType) {
    case ftClosed:
        break;
    case ftDirect:
        text = CtxtText(u"ctxtDIRECT");
        break;
    case ftTable:
        text = CtxtText(u"ctxtUnitTypeS") + u' ' + FIDUMainID();
        break;
    case ftRoom:
        text = CtxtText(u"ctxtUnitTypeP") + u' ' + FIDUMainID();
        break;
    case ftAccount:
        text = CtxtText(u"ctxtUnitTypeZ") + u' ' + FIDUMainID();
        break;
    case ftAddStore:
        text = CtxtText(u"ctxtAddStore");
        break;
    case ftRefund:
        text = CtxtText(u"ctxtREFUND");
        break;
    case ftRefund2:
        text = CtxtText(u"ctxtREFUND2");
        break;
    case ftError:
        text = CtxtText(u"ctxtUnitBadID");
        if (!text.isEmpty())
            text += u' ';
        break;
    }
    text += GetSubInfo(fIncludeSubText, fSysIncludePos);
    return fiduStripTags(text, fAllowHTML);
}

QString TFIDUBase::GetSubText(bool fAddSpaceBefore) const
{
    QString text;
    if (IsPart()) {
        text = CtxtText(u"ctxtUnitPart");
    } else if (IsHold()) {
        text = CtxtText(u"ctxtHOLD");
        const QString holder = Trim(FHoldOperator);
        if (!holder.isEmpty())
            text += u'-' + holder;
    }
    // The space goes in front of a non-empty text alone, so callers can append the result without
    // a check.
    if (fAddSpaceBefore && !text.isEmpty())
        text.prepend(u' ');
    return text;
}

QString TFIDUBase::GetSubInfo(bool fIncludeSubText, bool fSysIncludePos) const
{
    QString text;
    if (fIncludeSubText)
        text = GetSubText(true);
    if (fSysIncludePos && IsSYS() && !FNodeID.isEmpty())
        text += u' ' + FNodeID;
    return text;
}

QString TFIDUBase::GetTextForStat() const
{
    return GetText(false, true, true);
}

QString TFIDUBase::GetTextIncSub(bool fAllowHTML) const
{
    return GetText(fAllowHTML, false, false) + GetSubText(true);
}

QString TFIDUBase::GetTextIncSubAndID(bool fAllowHTML) const
{
    return u'[' + FIDUMainID() + u"] "_s + GetTextIncSub(fAllowHTML);
}

QString TFIDUBase::GetUnitDBName(bool fAllowHTML) const
{
    // parse clears FFIDUDBName, so a name has to be set after SetFIDU; without one the generated
    // text is used.
    if (FFIDUDBName.isEmpty())
        return GetText(false, false, false);
    return fiduStripTags(FFIDUDBName, fAllowHTML);
}

QString TFIDUBase::GetUnitDBNameIncSub(bool fAllowHTML, bool fIncludeSubText,
                                       bool fSysIncludePos) const
{
    if (FFIDUDBName.isEmpty())
        return GetText(false, fIncludeSubText, fSysIncludePos);
    return fiduStripTags(FFIDUDBName + GetSubInfo(fIncludeSubText, fSysIncludePos), fAllowHTML);
}

// From bit 40 downwards the key holds type, subtype, the auto mark, client type, client number and
// operator, one byte each. 12.PART has 0 for the type and 1 for the subtype, so it sorts after 12.
// The unit number isn't in the key, so 12 and 13 get equal ones.
uint64_t TFIDUBase::GetSortQW() const
{
    int32_t clientNumber = 0;
    const TClientType clientType = ClientTypeOfNode(FNodeID, clientNumber);
    // The holding operator keeps to the lowest byte: a larger or negative number would mix
    // into the node's bytes.
    const uint64_t holder = uint64_t(uint8_t(StrToIntDef(FHoldOperator, 0)));
    return uint64_t(kFIDUTypeInfo[FFIDUType].sortByte) << 40 |
           uint64_t(FFIDUSubType == fstPart   ? 1
                    : FFIDUSubType == fstHold ? 2
                                              : 0)
               << 32 |
           uint64_t(FFIDUExtraType == fetAuto ? 1 : 0) << 24 |
           uint64_t(ClientTypeSortByte(clientType)) << 16 | uint64_t(uint8_t(clientNumber)) << 8 |
           holder;
}

namespace {

// Each call parses the text anew, on an object without handlers.
TFIDUBase fiduParsed(const QString &Text)
{
    TFIDUBase fidu;
    fidu.SetFIDU(Text);
    return fidu;
}

} // namespace

uint64_t FIDUSortKeyOf(const QString &Text)
{
    return fiduParsed(Text).GetSortQW();
}

QString FIDUMainIDOf(const QString &Text)
{
    return fiduParsed(Text).FIDUMainID();
}

bool FIDUIsSYS(const QString &Text)
{
    return fiduParsed(Text).IsSYS();
}

QString FIDUTypeStrOf(const QString &Text)
{
    // An empty text gives -, an unrecognised one E, and SYS$DIRECT an empty string.
    return fiduParsed(Text).GetTypeStr();
}
