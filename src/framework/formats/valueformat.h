// Value-format pieces and their format keywords.
#pragma once

#include <QStringView>

#include <cstdint>

// The first rounding-mode word ("none" 0, "5to10" 1, "even" 2, "trunc" 3, "up" 4, "simple" 5)
// that is an item of the comma list, else def.
uint8_t RoundModeFromList(QStringView list, uint8_t def);
