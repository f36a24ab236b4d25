// EAN and GS1 check digits.
#pragma once

#include <QString>
#include <QStringView>

// An 8- or 13-digit code whose last digit is its EAN check digit.
bool IsEANCheckDigitOK(QStringView Text);
// Normalises an unsigned number to an 8-digit (short) or 13-digit code, optionally correcting
// its check digit; False for no number or more than 13 digits (Code then stays).
[[nodiscard]] bool NormEANCode(QString &Code, bool FixCheckDigit, bool Force13, bool AllowShort);
// The price check digit in the first character of a 5-character (4-digit price) or
// 6-character (5-digit price) field, by the GS1 weighting factors.
bool IsGS1PriceCheckDigitOK(QStringView Text);
