/*
 * Decides whether an item or unit id lies in a range list. IsItemInRangeStr packs the id and up to
 * two sub-values into one value for the base matcher, and the ValueInRangeOne override tries the
 * kind letters before the plain rules. KelvoRangeTyp selects which letters apply and must be set
 * before testing.
 */
#include "kelvo/tables/rangeskelvo.h"

#include "kelvo/server/clientdefs.h"
#include "kelvo/tables/fidubase.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

// KelvoRangeTyp and the remembered unit stay; the latter is checked against the unit text on each
// use.
void TRangeCompareKelvo::Clear()
{
    TRangeCompare::Clear();
    SubSubIDsType.clear();
    SubSubIDsLink = nullptr;
}

// Clear also drops SubSubIDsType and SubSubIDsLink, so set these two after this call.
void TRangeCompareKelvo::PrepareOneListItemsRange(QStringView rangepar, QStringView aSubItemPrefix)
{
    Clear();
    fSubItemPrefix = aSubItemPrefix.toString();
    SetRange(rangepar);
}

bool TRangeCompareKelvo::IsItemInRangeStr(QStringView itemid, QStringView itemsubid)
{
    // Without a range there is no restriction, and every id is accepted.
    if (!ItemsRangeSet())
        return true;
    TUniValue value;
    SetUniValueFromText(value, itemid, u"?");
    if (!fSubItemPrefix.isEmpty()) {
        TUniValueBase sub;
        sub.SetValue(itemsubid, fSubItemPrefix);
        value.SubItemValues.append(sub);
    }
    if (SubSubIDsLink && !SubSubIDsType.isEmpty()) {
        const QString subSub = SubSubIDsLink->GetValue(itemsubid);
        if (!subSub.isEmpty()) {
            TUniValueBase sub;
            sub.SetValue(subSub, SubSubIDsType);
            value.SubItemValues.append(sub);
        }
    }
    return ValueInRange(value);
}

bool TRangeCompareKelvo::IsItemInRangePLU(QStringView pluid, QStringView pluparentid)
{
    return IsItemInRangeStr(pluid, pluparentid);
}

bool TRangeCompareKelvo::IsItemInRangeIDU(QStringView unitid)
{
    if (!ItemsRangeSet())
        return true;
    return IsItemInRangeStr(FIDUMainIDOf(unitid.toString()), {});
}

bool TRangeCompareKelvo::kindShorthandMatches(QStringView kind, const TUniValueBase &value)
{
    if (KelvoRangeTyp == ctrPLU) {
        QString letter;
        ItemKindLetter(value.fValStr, letter);
        return !letter.isEmpty() && SameText(letter, kind);
    }
    if (KelvoRangeTyp != ctrUNIT)
        return false;
    // fUnitKnown makes the first call parse even an empty unit text, which would otherwise equal
    // the initial fUnitText.
    if (!fUnitKnown || value.fValStr != fUnitText) {
        TFIDUBase unit;
        unit.SetFIDU(value.fValStr);
        fUnitText = value.fValStr;
        fUnitTypeStr = unit.GetTypeStr();
        fUnitIsSYS = unit.IsSYS();
        fUnitKnown = true;
    }
    if (SameText(kind, u"SYS"))
        return fUnitIsSYS;
    return SameText(kind, fUnitTypeStr);
}

// Only a range with equal, non-empty ends can name a kind, so "P" qualifies and a span does not. A
// hit on a negated range returns false; a miss or a null range goes to the base class.
bool TRangeCompareKelvo::ValueInRangeOne(TRangeOne *aRangeOne, const TUniValue &aValue)
{
    // A unit letter may read as a prefix and a number ("R2"), so unit lists try every single
    // value.
    if (aRangeOne && (aRangeOne->fRangePrefix.isEmpty() || KelvoRangeTyp == ctrUNIT) &&
        !aRangeOne->fRngFrom.fValStr.isEmpty() &&
        aRangeOne->fRngFrom.fValStr == aRangeOne->fRngTo.fValStr &&
        kindShorthandMatches(aRangeOne->fRngFrom.fValStr, aValue.Value))
        return !aRangeOne->fNegative;
    return TRangeCompare::ValueInRangeOne(aRangeOne, aValue);
}

// The sales unit's own test lives beside the matcher it runs.
bool TFIDUBase::CheckIsInRangeList(QStringView fUnitRangeList, bool fBadOrClosedResult) const
{
    if (!ValidOpen())
        return fBadOrClosedResult;
    if (TrimView(fUnitRangeList).isEmpty())
        return true;
    TRangeCompareKelvo ranges;
    ranges.KelvoRangeTyp = ctrUNIT;
    // When bad units are to fail, an empty value must fail in the matcher as well.
    if (!fBadOrClosedResult)
        ranges.SetRangeOptions(ranges.RangeOptions() | roEmptyValueResultFalse);
    ranges.PrepareOneListItemsRange(fUnitRangeList, {});
    return ranges.IsItemInRangeStr(FIDUMainID(), {});
}
