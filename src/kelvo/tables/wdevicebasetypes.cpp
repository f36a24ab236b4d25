/*
 * Finds a device type code in a table and returns its index as the enumerator, so table and
 * enumeration must change together.
 */
#include "kelvo/tables/wdevicebasetypes.h"

#include <iterator>

namespace {

// In the order of the enumeration.
constexpr QStringView kDeviceBaseTypeCodes[] = {
    u"",  u"T", u"TJ", u"TE", u"TO", u"TW",  u"TK", u"TKO", u"D",  u"L",  u"E",
    u"S", u"Z", u"M",  u"V",  u"CD", u"SET", u"PT", u"ID2", u"DD", u"PC",
};
// Only the count is checked: two swapped codes would compile and give wrong types.
static_assert(std::size(kDeviceBaseTypeCodes) == dbtPriceChecker + 1);

} // namespace

TDeviceBaseType DeviceBaseTypeFromCode(QStringView Code)
{
    const QStringView code = Code.trimmed();
    if (code.isEmpty())
        return dbtNone;
    for (int i = 1; i < int(std::size(kDeviceBaseTypeCodes)); ++i) {
        if (code.compare(kDeviceBaseTypeCodes[i], Qt::CaseInsensitive) == 0)
            return TDeviceBaseType(i);
    }
    return dbtNone;
}
