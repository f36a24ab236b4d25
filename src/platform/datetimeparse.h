// Reading date and time texts with the platform's rules: numbers separated by the settings'
// date and time separators, the order of day, month and year taken from the short date format,
// two-digit years through the century window, AM/PM markers. Blanks around the numbers are
// allowed; the whole text must be used.
#pragma once

#include "platform/datetime.h"
#include "platform/formatsettings.h"

#include <QStringView>

// "d.m.y", "d.m" (current year) and the orders "m/d/y" and "y/m/d" by the short date format.
[[nodiscard]] bool TryStrToDate(QStringView S, TDateTime &Value, const TFormatSettings &FS);
[[nodiscard]] bool TryStrToDate(QStringView S, TDateTime &Value);
// "h", "h:n", "h:n:s" and "h:n:s<decimal separator>z" (z read as a whole number of
// milliseconds, so ".5" is 5 ms), with an optional AM or PM marker before or after.
[[nodiscard]] bool TryStrToTime(QStringView S, TDateTime &Value, const TFormatSettings &FS);
[[nodiscard]] bool TryStrToTime(QStringView S, TDateTime &Value);
// A date optionally followed by a time, or a time alone.
[[nodiscard]] bool TryStrToDateTime(QStringView S, TDateTime &Value, const TFormatSettings &FS);
[[nodiscard]] bool TryStrToDateTime(QStringView S, TDateTime &Value);
