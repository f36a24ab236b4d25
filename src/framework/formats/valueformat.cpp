#include "valueformat.h"

#include "framework/text/seplists.h"

uint8_t RoundModeFromList(QStringView list, uint8_t def)
{
    static const char16_t *const names[] = {u"none", u"5to10", u"even", u"trunc", u"up", u"simple"};
    for (uint8_t i = 0; i < 6; ++i) {
        if (ItemInSepList(QStringView(names[i]), list, u","))
            return i;
    }
    return def;
}
