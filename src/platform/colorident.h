// The platform's colour identifiers ("clRed", "clBtnFace", ...) and system colours. A colour is
// a 32-bit value with red in the low byte, green in the second and blue in the third; a value
// with the top bit set names a system colour by its low byte.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

// The colour of an identifier such as "clRed" (case ignored); false for an unknown one.
[[nodiscard]] bool IdentToColor(QStringView ident, int32_t &color);
// The identifier of a colour that has one ("clRed"); false otherwise.
[[nodiscard]] bool ColorToIdent(int32_t color, QString &ident);
// A system colour resolved to its RGB value (the classic desktop scheme; there is no system
// scheme to ask on Linux); other colours unchanged.
int32_t ColorToRGB(int32_t color);
