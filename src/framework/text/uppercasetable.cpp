#include "uppercasetable.h"

#include <QChar>

char16_t detail::gUpperCaseTable[65536];
bool detail::gAsciiCaseLinked[128];

namespace {

// The blocks of the basic plane that hold a character with an upper-case form; every other
// character upper-cases to itself (the table's test checks all of them).
struct UpperCaseBlock
{
    char16_t first;
    char16_t last;
};
constexpr UpperCaseBlock upperCaseBlocks[] = {
    {0x0040, 0x02BF}, {0x0340, 0x05BF}, {0x10C0, 0x10FF}, {0x13C0, 0x13FF}, {0x1C80, 0x1CBF},
    {0x1D40, 0x1DBF}, {0x1E00, 0x1FFF}, {0x2140, 0x21BF}, {0x24C0, 0x24FF}, {0x2C00, 0x2D3F},
    {0xA640, 0xA6BF}, {0xA700, 0xA7FF}, {0xAB40, 0xABBF}, {0xFF40, 0xFF7F},
};

struct UpperCaseTableInit
{
    UpperCaseTableInit()
    {
        for (int c = 0; c < 65536; ++c)
            detail::gUpperCaseTable[c] = char16_t(c);
        // The one-to-one mapping: it equals the full one wherever that gives one character,
        // and keeps the character where the full one expands (U+00DF to "SS").
        for (const UpperCaseBlock &block : upperCaseBlocks)
            for (int c = block.first; c <= block.last; ++c) {
                const char16_t up = QChar(char16_t(c)).toUpper().unicode();
                detail::gUpperCaseTable[c] = up;
                if (up == c)
                    continue;
                if (up < 128)
                    detail::gAsciiCaseLinked[up] = true;
                if (c < 128)
                    detail::gAsciiCaseLinked[c] = true;
            }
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
