// The range matcher for item and sales-unit lists: a range that names an item kind ("P", "D",
// "G", "V") or a unit kind ("S", "P", "Z", "A", "R", "R2", "E", "-", "SYS") takes in every item or
// unit of that kind; every other range is matched by the plain rules.
#pragma once

#include "framework/text/stringlists.h"
#include "framework/text/valueranges.h"

#include <QString>
#include <QStringView>

enum TKelvoRangeTyp { ctrOther, ctrPLU, ctrUNIT };

class TRangeCompareKelvo : public TRangeCompare
{
public:
    TRangeCompareKelvo() = default;

    void Clear() override;
    bool ValueInRangeOne(TRangeOne *aRangeOne, const TUniValue &aValue) override;

    void PrepareOneListItemsRange(QStringView rangepar, QStringView aSubItemPrefix);
    bool IsItemInRangeStr(QStringView itemid, QStringView itemsubid);
    bool IsItemInRangePLU(QStringView pluid, QStringView pluparentid);
    bool IsItemInRangeIDU(QStringView unitid);

    TKelvoRangeTyp KelvoRangeTyp = ctrOther;
    QString SubSubIDsType;
    const TStringListQZ *SubSubIDsLink = nullptr; // not owned

private:
    bool kindShorthandMatches(QStringView kind, const TUniValueBase &value);

    QString fSubItemPrefix;
    // The unit last tested: a list of ranges asks about the same unit once per range.
    bool fUnitKnown = false;
    QString fUnitText;
    QString fUnitTypeStr;
    bool fUnitIsSYS = false;
};
