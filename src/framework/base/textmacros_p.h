// Internals of the text macros for their tests.
#pragma once

#include <QString>

namespace detail {
// ExpandAppMacros with the date and time macros taken at Moment.
void expandAppMacrosAt(QString &Text, double Moment);
} // namespace detail
