#include "uppercasetable.h"

#include <QChar>

char16_t detail::gUpperCaseTable[65536];

namespace {

struct UpperCaseTableInit
{
    UpperCaseTableInit()
    {
        // The one-to-one mapping: it equals the full one wherever that gives one character,
        // and keeps the character where the full one expands (U+00DF to "SS").
        for (int c = 0; c < 65536; ++c)
            detail::gUpperCaseTable[c] = QChar(char16_t(c)).toUpper().unicode();
    }
};

// Filled before the ordinary static initializers of other units, which may already compare
// texts ignoring case.
const UpperCaseTableInit upperCaseTableInit __attribute__((init_priority(101)));

} // namespace

bool SameTextByTable(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!SameCharIC(a[i].unicode(), b[i].unicode()))
            return false;
    return true;
}
