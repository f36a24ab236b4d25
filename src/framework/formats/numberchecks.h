// Checks of number, integer and date texts typed by users or read from tables. Each returns
// true when the text was acceptable as given; otherwise it corrects the text (or variant) in
// place and returns false.
#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>

#include <cstdint>
#include <optional>

// Commas become the data separator, a leading "--" and a lone separator are repaired, a text
// that is no number becomes "0", a number outside [min, max] becomes the bound; type "C"
// rewrites as a count, another non-empty type rewrites a changed number with up to 5
// decimals. A changed text is still valid when it agrees with the input to 1/1000 (type "C")
// or 1/100.
bool NormalizeNumberText(QString &text, QStringView type, std::optional<long double> min,
                         bool parseLoose, std::optional<long double> max);
// Bounds as texts, read loosely; a bound that does not read is no bound.
bool CheckFloatText(QString &text, QStringView type, QStringView minText, bool parseLoose,
                    QStringView maxText);
bool CheckFloatVariant(QVariant &value, QStringView type, QStringView minText, bool parseLoose,
                       QStringView maxText);
// "n%" whose number passes CheckFloatText; a failing number gives "0%", a text without "%" is
// false and unchanged.
bool CheckPercentVariant(QVariant &value, QStringView minText, QStringView maxText,
                         bool parseLoose);
// A signed 64-bit integer within the bounds (missing bounds: the 64-bit limits); otherwise
// the bound crossed, or for no integer the minimum ("0" without one).
bool CheckIntTextRange(QString &text, QStringView minText, QStringView maxText);
bool CheckIntVariant(QVariant &value, QStringView minText, QStringView maxText);
// An unsigned 64-bit integer (digits only) within [lo, hi]; otherwise the default.
bool CheckUIntTextRange(QString &text, uint64_t lo, uint64_t hi, QStringView def);
bool CheckUInt64Text(QStringView text, uint64_t lo, uint64_t hi);
// NormalizeNumberText without bounds on a copy; value := the first word as a number.
[[nodiscard]] bool ParseNumberText(QStringView text, long double &value, QStringView type,
                                   bool parseLoose);
bool IsNumberText(QStringView text, QStringView type, bool parseLoose);
// A 32-bit integer in the platform's syntax.
bool IsIntText(QStringView text);
// A compact stamp "yyyymmddhhnnsszzz" within the bounds (partial bounds completed from
// 2001-01-01 00:00 and 2999-12-31 23:59:59.999); otherwise the bound crossed, or for an
// invalid stamp the minimum (empty without one). A stamp is rewritten in its canonical form.
bool CheckCompactDateRange(QString &text, QStringView minText, QStringView maxText);
// Optional sign and digits read as 64-bit numbers; errPos 0 on success, else the 1-based
// position where reading failed. A text that is no integer gives errPos -1 without reading,
// unless compatibility code "9" is on.
[[nodiscard]] bool TryTextToInt64(QStringView text, int64_t &value, int &errPos);
[[nodiscard]] bool TryTextToUInt64(QStringView text, uint64_t &value, int &errPos);
