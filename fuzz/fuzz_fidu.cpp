// Sales-unit identifiers and the item and unit range lists. Input: "identifier\0unit ranges\0
// item ranges\0item id". Parsing and matching always end; equal texts give equal sort keys,
// the main identifier leads the upper-cased identifier, and a unit that is not valid open is in
// no list.
#include "fuzzsupport.h"

#include "kelvo/tables/fidubase.h"
#include "kelvo/tables/rangeskelvo.h"
#include "platform/rtlstrings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool once = [] {
        fuzz::isolate();
        return true;
    }();
    (void)once;
    const QStringList parts = fuzz::partsOf(data, size, 4);
    const QString &text = parts[0];

    TFIDUBase unit;
    unit.SetFIDU(text);
    const QString copy(text.data(), text.size());
    fuzz::require(FIDUSortKeyOf(copy) == unit.GetSortQW(), "equal texts give equal sort keys");
    fuzz::require(FIDUSortKeyOf(UpperCase(text)) == unit.GetSortQW(),
                  "the sort key ignores ASCII case");
    fuzz::require(unit.FIDU().startsWith(unit.FIDUMainID()), "the main identifier leads");
    fuzz::require(unit.FIDUType() <= ftError && (unit.GetSortQW() >> 48) == 0,
                  "the sort key keeps to its bytes");
    (void)unit.GetTextForStat();
    (void)unit.GetTextIncSubAndID(false);
    (void)unit.GetUnitDBNameIncSub(true, true, true);
    if (!unit.ValidOpen())
        fuzz::require(!unit.CheckIsInRangeList(parts[1], false), "a bad unit is in no list");
    else
        (void)unit.CheckIsInRangeList(parts[1], false);

    TRangeCompareKelvo units;
    units.KelvoRangeTyp = ctrUNIT;
    units.PrepareOneListItemsRange(parts[1], {});
    (void)units.IsItemInRangeIDU(text);

    TRangeCompareKelvo items;
    items.KelvoRangeTyp = ctrPLU;
    items.PrepareOneListItemsRange(parts[2], u"K");
    (void)items.IsItemInRangePLU(parts[3], text);
    return 0;
}
