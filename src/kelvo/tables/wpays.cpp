/*
 * Reads payment kinds and cash-register movement kinds from their tables and turns the coded
 * fields into answers: captions, yes/no options, partner payments for change and cash-back, and
 * amount limits. The option questions go through the list in I005. TWPay also keeps two derived
 * values, the description list and the cash payment id, which loads and record updates rebuild and
 * Clear empties. The search for a change or cash-back payment tries the payment's opposite id
 * first and falls back to that cash payment.
 */
#include "kelvo/tables/wpays.h"

#include "framework/formats/numberformat.h"
#include "framework/text/formatbase.h"
#include "kelvo/tables/fidubase.h"
#include "kelvo/tables/fieldvaluechecks.h"
#include "kelvo/tables/tableoptions_p.h"
#include "kelvo/tables/wmsgcontext.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kPayDescrSep = u"\x1F";

// Accepts ASCII digits only, which QChar::isDigit would not ensure, and refuses an empty id.
bool payIsAllDigits(QStringView id)
{
    if (id.isEmpty())
        return false;
    for (QChar c : id)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace

TWPay::TWPay(ObjectRef aSender) : TWObjectXMLLT(aSender, false)
{
    fReloadDataType = rdtWPay;
    ReloadSet().InitReload(u"PAY", u"I001", {}, {});
}

QString TWPay::GetDescr(QStringView payid, QStringView fDef) const
{
    const int i = XGet_Index_FromID(payid);
    // fDef stands in for a missing row only; a row with an empty description gives an empty text.
    return i >= 0 ? XGetFieldByIndex(i, u"I002", {}) : fDef.toString();
}

QString TWPay::GetDescrAndID(QStringView payid) const
{
    return u'[' + payid.toString() + u"] "_s +
           GetDescr(payid, QString(u"Platba ID "_s + payid.toString()));
}

QString TWPay::GetOpt(QStringView payid) const
{
    return XGetField(payid, u"I005", {});
}

QString TWPay::GetPayTerminalPar(QStringView payid) const
{
    return XGetField(payid, u"I011", {});
}

bool TWPay::IsPayTerminalPay(QStringView payid) const
{
    return !GetPayTerminalPar(payid).isEmpty();
}

bool TWPay::IsRound(QStringView payid) const
{
    return detail::optionListHas(GetOpt(payid), u"1");
}
bool TWPay::IsExact(QStringView payid) const
{
    return detail::optionListHas(GetOpt(payid), u"2");
}
bool TWPay::IsCreditableRA(QStringView payid) const
{
    return detail::optionListHas(GetOpt(payid), u"3");
}
bool TWPay::IsCreditablePO(QStringView payid) const
{
    return detail::optionListHas(GetOpt(payid), u"4");
}
bool TWPay::IsNoEETPay(QStringView payid) const
{
    return detail::optionListHas(GetOpt(payid), u"i");
}
bool TWPay::IsEETNaslCerp(QStringView payid) const
{
    return detail::optionListHas(GetOpt(payid), u"k");
}

QString TWPay::GetDescrAll(QStringView NameValueSep, bool fForceCreate)
{
    // refreshCaches builds the list with the 0x1F separator, so later calls with that separator
    // are served from here until a call with another one replaces the list.
    if (!fForceCreate && fDescrAllBuilt && NameValueSep == fDescrAllSep)
        return fDescrAll;
    QString text;
    for (int i = 0; i < XCount(); ++i)
        text += XGet_ID_FromIndex(i) + NameValueSep.toString() + XGetFieldByIndex(i, u"I002", {}) +
                u"\r\n"_s;
    fDescrAll = Trim(text);
    fDescrAllSep = NameValueSep.toString();
    fDescrAllBuilt = true;
    return fDescrAll;
}

QString TWPay::GetHotovostPayID()
{
    if (!fHotovostPayID.isEmpty())
        return fHotovostPayID;
    // Set before the search so that the fallback is cached too and the table is not scanned again.
    // Table order decides, not size: ids A1, 7 and 3 give 7.
    fHotovostPayID = u"0"_s;
    for (int i = 0; i < XCount(); ++i) {
        const QString id = XGet_ID_FromIndex(i);
        if (payIsAllDigits(id)) {
            fHotovostPayID = id;
            break;
        }
    }
    return fHotovostPayID;
}

QString TWPay::GetOpossitePayID(QStringView fForPayID, QStringView fDefPayID) const
{
    const QString id = Trim(XGetField(fForPayID, u"I009", {}));
    // An opposite id is used only if the table has it; fDefPayID is returned unchecked.
    return id.isEmpty() || !XExists(id) ? fDefPayID.toString() : id;
}

QString TWPay::GetBackPayID(QStringView fForPayID)
{
    return GetOpossitePayID(fForPayID, GetHotovostPayID());
}

QString TWPay::GetCashBackOutPayID(QStringView fForPayID)
{
    return GetBackPayID(fForPayID);
}

// An unknown payment returns false with the outputs untouched. For a known one they are written
// even when the result is false, which happens when the cash-out payment, such as the fallback 0,
// has no row.
bool TWPay::GetCashBackInfo(QStringView fForPayID, QString &OutPayID, long double &eMinPay,
                            long double &aMaxCashBack)
{
    const int i = XGet_Index_FromID(fForPayID);
    if (i < 0)
        return false;
    OutPayID = GetCashBackOutPayID(fForPayID);
    eMinPay = XGetFieldEByIndex(i, u"I003", 0);
    aMaxCashBack = XGetFieldEByIndex(i, u"I004", 0);
    return XExists(OutPayID);
}

bool TWPay::payAmountLimit(QStringView payid, QStringView field, QStringView percentOpt,
                           bool roundToCents, long double PayCash, long double &Amount,
                           long double fDef) const
{
    Amount = fDef;
    const QString text = XGetField(payid, field, {});
    if (text.isEmpty())
        return false;
    long double value = 0;
    if (!ValueOrPercentOf(text, value, detail::optionListHas(GetOpt(payid), percentOpt) ? 1 : 0,
                          fDef, PayCash))
        return false;
    // A maximum keeps its cents unless the payment has option 1: 12.34 stays 12.34 or becomes 12.
    // A credit amount is made whole in either case.
    if (roundToCents) {
        value = RoundTo2Dec(value);
        if (IsRound(payid))
            value = RoundToWhole(value);
    } else {
        value = RoundToWhole(value);
    }
    Amount = value;
    return true;
}

bool TWPay::GetMaxPayAmount(QStringView payid, long double PayCash, long double &MaxPayAmount,
                            long double fDef) const
{
    // Option b switches the reading of I007 to the percentage mode of ValueOrPercentOf; for the
    // credit amount in I006 option a does the same.
    return payAmountLimit(payid, u"I007", u"b", true, PayCash, MaxPayAmount, fDef);
}

bool TWPay::GetCreditAddAmount(QStringView payid, long double PayCash, long double &CreditAmount,
                               long double fDef) const
{
    return payAmountLimit(payid, u"I006", u"a", false, PayCash, CreditAmount, fDef);
}

QString TWPay::GetFirstCreditCashInID() const
{
    return detail::firstIdWithOptions(*this, u"I005", u"3", {});
}

QString TWPay::GetFirstCreditCashOutID() const
{
    return detail::firstIdWithOptions(*this, u"I005", u"4", {});
}

bool TWPay::IsOnFIDUAllowed(QStringView payid, const TFIDUBase *ffidu) const
{
    // No payment, no unit and an empty I008 all mean no restriction, so only a filled list can
    // refuse a unit.
    if (payid.isEmpty() || !ffidu)
        return true;
    const QString units = XGetField(payid, u"I008", {});
    if (units.isEmpty())
        return true;
    return ffidu->CheckIsInRangeList(units, false);
}

bool TWPay::IsOnFIDUAllowed(QStringView payid, const QString &ffidu) const
{
    TFIDUBase unit;
    unit.SetFIDU(ffidu);
    return IsOnFIDUAllowed(payid, &unit);
}

QString TWPay::FmtInputPricePayID(QStringView num, QStringView payid, bool fmtAsPriceOut,
                                  QStringView exchid) const
{
    QString out;
    FormatInputPrice(num, GetOpt(payid), fmtAsPriceOut, out, exchid);
    return out;
}

void TWPay::Clear()
{
    TWObjectXMLLT::Clear();
    // The caches are derived from the rows and have to go with them; otherwise GetHotovostPayID
    // would keep returning an id from the old table.
    fDescrAll.clear();
    fDescrAllSep.clear();
    fDescrAllBuilt = false;
    fHotovostPayID.clear();
}

void TWPay::refreshCaches()
{
    // GetHotovostPayID returns a filled value at once, so it must be emptied first to get a new
    // search; the list is rebuilt by the force argument instead.
    fHotovostPayID.clear();
    GetDescrAll(kPayDescrSep, true);
    GetHotovostPayID();
}

void TWPay::InitDataAfter(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts)
{
    TWObjectXMLLT::InitDataAfter(fInitAfter, fInitAfterOpts);
    refreshCaches();
    InitPayCTXT([this](const QString &id, const QString &def) { return GetDescr(id, def); });
}

void TWPay::DoAfterUpdate(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts)
{
    // A written field leaves no stale description list or cash payment behind.
    if (fInitAfter == idaRecordUpdate)
        refreshCaches();
    // Called last, so that whatever the base class does after an update already finds the rebuilt
    // caches.
    TWObjectXMLLT::DoAfterUpdate(fInitAfter, fInitAfterOpts);
}

TWCash::TWCash(ObjectRef aSender) : TWObjectXMLLT(aSender, false)
{
    fReloadDataType = rdtWCash;
    ReloadSet().InitReload(u"CASH", u"I001", {}, {});
}

QString TWCash::GetDescr(QStringView id, QStringView fDef) const
{
    const int i = XGet_Index_FromID(id);
    return i >= 0 ? XGetFieldByIndex(i, u"I002", {}) : fDef.toString();
}

QString TWCash::GetOpt(QStringView id) const
{
    return XGetField(id, u"I005", {});
}

QString TWCash::GetPayID(QStringView id) const
{
    return XGetField(id, u"I003", {});
}

QString TWCash::GetPayIDByIndex(int index) const
{
    return XGetFieldByIndex(index, u"I003", {});
}

QString TWCash::GetPayExchID(QStringView id) const
{
    return XGetField(id, u"I004", {});
}

bool TWCash::IsCashOut(QStringView id) const
{
    return detail::optionListHas(GetOpt(id), u"6");
}

QString TWCash::GetFirstCashOutID(bool fForUnit) const
{
    // Option 6 is the one IsCashOut tests. Here it is the third argument, while GetFirstCashInID
    // passes it in the fourth together with 3 or 4; fForUnit selects between those two.
    return detail::firstIdWithOptions(*this, u"I005", u"6", fForUnit ? u"3" : u"4");
}

QString TWCash::GetFirstCashInID(bool fForUnit) const
{
    return detail::firstIdWithOptions(*this, u"I005", {}, fForUnit ? u"6,3" : u"6,4");
}
