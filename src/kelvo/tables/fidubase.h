// The sales-unit identifier: a table, room or customer account number, or a system unit of a
// till node ("SYS$kind$node$operator$extra"), with an optional sub-part after "." (a split part
// or a bill held by an operator). Parsed once per text; answers kind questions, builds display
// texts from the context texts, tests unit range lists and gives a 64-bit sort key.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>

enum TFIDUType {
    ftClosed,
    ftDirect,
    ftTable,
    ftRoom,
    ftAccount,
    ftAddStore,
    ftRefund,
    ftRefund2,
    ftError
};
enum TFIDUSubType { fstNone, fstPart, fstHold };
enum TFIDUExtraType { fetNone, fetAuto };

// Sets: bit n is the value n.
using TFIDUTypes = uint16_t;
using TFIDUSubTypes = uint8_t;
constexpr TFIDUTypes FIDUTypeBit(TFIDUType Type)
{
    return TFIDUTypes(1u << Type);
}
constexpr TFIDUSubTypes FIDUSubTypeBit(TFIDUSubType SubType)
{
    return TFIDUSubTypes(1u << SubType);
}
constexpr TFIDUSubTypes kAllFIDUSubTypes =
    FIDUSubTypeBit(fstNone) | FIDUSubTypeBit(fstPart) | FIDUSubTypeBit(fstHold);

class TFIDUBase;
// (the identifier object, the text being set)
using TFIDUSetEvent = std::function<void(TFIDUBase *Sender, const QString &Value)>;

class TFIDUBase
{
public:
    TFIDUBase();
    virtual ~TFIDUBase() = default;
    TFIDUBase(const TFIDUBase &) = default;
    TFIDUBase &operator=(const TFIDUBase &) = default;

    virtual void SetFIDU(const QString &Value);
    virtual QString GetTextIncSubAndID(bool fAllowHTML) const;
    virtual void ClearSuma();

    const QString &FIDU() const { return FFIDU; }
    TFIDUType FIDUType() const { return FFIDUType; }
    TFIDUSubType FIDUSubType() const { return FFIDUSubType; }
    TFIDUExtraType FIDUExtraType() const { return FFIDUExtraType; }
    const QString &FIDUDBName() const { return FFIDUDBName; }
    void SetFIDUDBName(const QString &Value) { FFIDUDBName = Value; }
    const QString &NodeID() const { return FNodeID; }
    const QString &HoldOperator() const { return FHoldOperator; }

    TFIDUSetEvent OnSetFIDUBefore;
    TFIDUSetEvent OnSetFIDUAfter;

    bool ValidEx(TFIDUTypes fAllowedTypes, TFIDUSubTypes fAllowedSubTypes) const;
    bool ValidOpen() const;
    bool Opened() const { return ValidOpen(); }
    bool ValidOpenClosed() const;
    bool Closed() const { return FFIDUType == ftClosed; }
    bool ClosedOrBad() const { return Closed() || !ValidOpen(); }

    bool IsThisTypSPZ() const;
    bool IsThisTypSPZorDirect() const;
    bool IsThisTypOpenAccForPay() const;
    bool IsSYS() const;
    bool IsDirect() const;
    bool IsRefundType() const;
    bool IsDirectOrRefundType() const;
    bool IsPart() const;
    bool IsHold() const;

    // The identifier before the first ".PART"; empty unless valid open.
    QString FIDUMainID() const;
    // The first two "$" pieces (SYS$DIRECT); empty unless valid open.
    QString FIDUNoNode() const;

    QString GetTypeStr() const;
    QString GetUnitIDDsp() const;
    // The letter of a table, room or account, else "X".
    QString GetTypeForPar101_4Str() const;

    QString GetText(bool fAllowHTML, bool fIncludeSubText, bool fSysIncludePos) const;
    QString GetSubText(bool fAddSpaceBefore) const;
    QString GetSubInfo(bool fIncludeSubText, bool fSysIncludePos) const;
    QString GetTextForStat() const;
    QString GetTextIncSub(bool fAllowHTML) const;
    QString GetUnitDBName(bool fAllowHTML) const;
    QString GetUnitDBNameIncSub(bool fAllowHTML, bool fIncludeSubText, bool fSysIncludePos) const;

    // fBadOrClosedResult for a unit that is not valid open; true for an empty list (built in
    // rangeskelvo.cpp beside the matcher it runs).
    bool CheckIsInRangeList(QStringView fUnitRangeList, bool fBadOrClosedResult) const;
    uint64_t GetSortQW() const;

private:
    void parse();

    QString FFIDU;
    TFIDUType FFIDUType = ftClosed;
    TFIDUSubType FFIDUSubType = fstNone;
    TFIDUExtraType FFIDUExtraType = fetNone;
    QString FFIDUDBName;
    QString FNodeID;
    QString FHoldOperator;
};

// One-shot routines on an identifier text.
uint64_t FIDUSortKeyOf(const QString &Text);
QString FIDUMainIDOf(const QString &Text);
bool FIDUIsSYS(const QString &Text);
QString FIDUTypeStrOf(const QString &Text);
