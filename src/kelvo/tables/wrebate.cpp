/*
 * Turns rows of the REB table into answers about a rebate: what it applies to, its signed value
 * and its receipt text. The meaning of a row hangs on its option list in I005, which rebOption
 * reads, while I003 holds the value, I004 a threshold and I008 a cap. Methods that take an
 * identifier look up the row position and go on with that index, and a failed lookup does not stop
 * them. Results follow one sign rule: a discount is negative and a surcharge positive.
 */
#include "kelvo/tables/wrebate.h"

#include "framework/base/log.h"
#include "framework/text/formatbase.h"
#include "kelvo/tables/tableoptions_p.h"
#include "platform/rtlformat.h"

#include <cmath>

using namespace Qt::StringLiterals;

TWRebate::TWRebate(ObjectRef aSender) : TWObjectXMLLT(aSender, false)
{
    fReloadDataType = rdtWRebate;
    ReloadSet().InitReload(u"REB", u"I001", {}, {});
    ReloadSet().SetHWID_DBID(u"I007");
}

// fDef serves only an unknown identifier; a row whose name is empty gives an empty text.
QString TWRebate::GetRebName(QStringView rebid, QStringView fDef) const
{
    const int i = XGet_Index_FromID(rebid);
    return i >= 0 ? XGetFieldByIndex(i, u"I002", {}) : fDef.toString();
}

QString TWRebate::GetRebOptions(QStringView rebid) const
{
    return XGetField(rebid, u"I005", {});
}

QString TWRebate::GetRebOptionsByIndex(int ix) const
{
    return XGetFieldByIndex(ix, u"I005", {});
}

QString TWRebate::GetRebRebDep(QStringView rebid) const
{
    return XGetField(rebid, u"I006", {});
}

bool TWRebate::CheckOptionReb(QStringView opt, QStringView rebid) const
{
    return rebOption(opt, XGet_Index_FromID(rebid));
}

bool TWRebate::rebOption(QStringView opt, int index) const
{
    return detail::optionListHas(GetRebOptionsByIndex(index), opt);
}

bool TWRebate::IsRebateForItem(QStringView rebid) const
{
    return CheckOptionReb(u"1", rebid);
}
bool TWRebate::IsRebateForSuma(QStringView rebid) const
{
    return CheckOptionReb(u"2", rebid);
}
// Percentage is the absence of option "3", as discount is the absence of "4", so a row without
// options is a percentage discount.
bool TWRebate::IsProc(QStringView rebid) const
{
    return !CheckOptionReb(u"3", rebid);
}
bool TWRebate::IsNegative(QStringView rebid) const
{
    return !CheckOptionReb(u"4", rebid);
}
bool TWRebate::IsCreditRebate(QStringView rebid) const
{
    return CheckOptionReb(u"h", rebid);
}
bool TWRebate::IsRebateForItemOnly(QStringView rebid) const
{
    return IsRebateForItem(rebid) && !IsRebateForSuma(rebid);
}
bool TWRebate::IsRebateForSumaOnly(QStringView rebid) const
{
    return IsRebateForSuma(rebid) && !IsRebateForItem(rebid);
}
bool TWRebate::IsRebateAutomatic(QStringView rebid) const
{
    return CheckOptionReb(u"7", rebid) || CheckOptionReb(u"d", rebid);
}

// Kinds other than the two automatic ones give an empty text. Identifiers come in row order.
QString TWRebate::GetAutoRebates(TRebateType fRebateType) const
{
    QStringView opt;
    if (fRebateType == garAutoPay)
        opt = u"7";
    else if (fRebateType == garAutoItem)
        opt = u"d";
    else
        return {};
    QString ids;
    for (int i = 0; i < XCount(); ++i) {
        if (!rebOption(opt, i))
            continue;
        if (!ids.isEmpty())
            ids += QChar(0x1E);
        ids += XGet_ID_FromIndex(i);
    }
    return ids;
}

// Used by the value methods, so they log an unknown rebate, while the plain option checks do not.
int TWRebate::rebIndexOf(QStringView rebid) const
{
    const int i = XGet_Index_FromID(rebid);
    // A missing rebate reads as a row without options: its default counts as a discount.
    if (i < 0)
        Log(this, 0, u"Rebate not found: "_s + rebid.toString());
    return i;
}

// The sign comes from option "4" alone, so an override must be passed without one: 10 on a
// discount gives -10, but -10 would give 10.
long double TWRebate::rebSignedValue(int index, long double fDefault,
                                     const long double *PRebValOverride) const
{
    long double v = XGetFieldEByIndex(index, u"I003", fDefault);
    if (PRebValOverride)
        v = *PRebValOverride;
    if (!rebOption(u"4", index))
        v = -v;
    return RoundTo2Dec(v);
}

long double TWRebate::GetRebValueWithSign(int index, long double fDefault) const
{
    return rebSignedValue(index, fDefault, nullptr);
}

long double TWRebate::GetRebValueWithSign(QStringView rebid, long double fDefault) const
{
    return GetRebValueWithSign(rebIndexOf(rebid), fDefault);
}

// With 10 percent, a cap of 15 and a sum of -200, the share is 200 * 10 / 100 = 20, capped to 15,
// made -15 as a discount and turned to 15 because the sum is negative.
long double TWRebate::GetRebValueForSuma(int index, long double fGetForSuma,
                                         long double fDefault) const
{
    long double a = XGetFieldEByIndex(index, u"I003", fDefault);
    const long double threshold = XGetFieldEByIndex(index, u"I004", 0);
    // The sum must exceed the threshold; one equal to it still gets fDefault, returned without
    // sign change or rounding. A threshold of 0 sets no limit.
    if (threshold != 0 && std::fabs(fGetForSuma) <= threshold)
        return fDefault;
    if (!rebOption(u"3", index))
        a = std::fabs(fGetForSuma) * a / 100;
    // The cap is compared while the value has no direction yet; after the sign steps a discount
    // would be below any positive cap.
    const long double cap = XGetFieldEByIndex(index, u"I008", 0);
    if (cap != 0 && a > cap)
        a = cap;
    if (!rebOption(u"4", index))
        a = -a;
    if (fGetForSuma < 0)
        a = -a;
    return RoundTo2Dec(a);
}

long double TWRebate::GetRebValueForSuma(QStringView rebid, long double fGetForSuma,
                                         long double fDefault) const
{
    return GetRebValueForSuma(rebIndexOf(rebid), fGetForSuma, fDefault);
}

// Only a fixed amount that is a discount counts, so a stored 50 with "3" and without "4" gives
// -50. Percentages, surcharges and negative values give fDefaultByProc.
long double TWRebate::GetRebValueForBonus(QStringView rebid, long double fDefault,
                                          long double fDefaultByProc) const
{
    const int i = rebIndexOf(rebid);
    const long double v = XGetFieldEByIndex(i, u"I003", fDefault);
    if (v >= 0 && rebOption(u"3", i) && !rebOption(u"4", i))
        return -v;
    return fDefaultByProc;
}

QString TWRebate::GetRebValueFullStr(QStringView rebid, const long double *PRebValOverride) const
{
    const int i = rebIndexOf(rebid);
    const long double v = rebSignedValue(i, 0, PRebValOverride);
    QString text = FloatToStr(v);
    // The number brings its own minus, so only the plus is added: "-10%" for a discount, "+10%"
    // for a surcharge.
    if (v > 0)
        text.prepend(u'+');
    if (!rebOption(u"3", i))
        text += u'%';
    return text;
}

QString TWRebate::GetRebInfoText(QStringView rebid, const long double *PRebValOverride) const
{
    return GetRebName(rebid, {}) + u' ' + GetRebValueFullStr(rebid, PRebValOverride);
}
