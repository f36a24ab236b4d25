#include "valueformat.h"

#include "framework/text/formatbase.h"
#include "framework/text/seplists.h"

uint8_t RoundModeFromList(QStringView list, uint8_t def)
{
    for (uint8_t i = 0; !RoundModeName(i).isEmpty(); ++i) {
        if (ItemInSepList(RoundModeName(i), list, u","))
            return i;
    }
    return def;
}
