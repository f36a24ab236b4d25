// Number texts for amounts, counts and prices: fixed decimals with a chosen separator, zero
// padding, the price and count display forms, and small readers of number and date texts.
// "Data" texts use the data settings (decimal "."); factor multiplies the value first.
#pragma once

#include "platform/datetime.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <cstdint>

// Separators of the price masks (FormatPriceMask): thousands none (the character 0), decimal
// that of the display settings. Set at start, read-only afterwards.
extern QChar FmtThousandSeparator;
extern QChar FmtDecimalSeparator;

// factor × value with the decimals in the data settings; intDigits > 0 pads the digits with
// zeros to intDigits + 1 + decimals characters (intDigits without decimals), after the sign;
// keepRight >= 0 keeps only the last keepRight characters.
void FormatFloatPadded(int decimals, int intDigits, int keepRight, QString &out, long double factor,
                       long double value);
// FormatFloatPadded without cut, the decimal point replaced by sep ("." when sep is empty).
void FormatFloatSep(QStringView sep, int decimals, int intDigits, QString &out, long double factor,
                    long double value);
// Reads the text (loosely), optionally rounds it to a whole number with roundMode (0: none),
// and writes it with FormatFloatSep; emptyIfZero / emptyIfOne give an empty text for those
// numbers, plusSign puts "+" before a positive one. With checkValid a text that is no number
// gives the fallback (and ends there unless goOnAfterFallback). Returns whether the text was a
// number.
bool FormatNumberCore(QStringView text, QStringView sep, QString &out, uint8_t roundMode,
                      bool emptyIfOne, bool emptyIfZero, bool plusSign, long double factor,
                      bool parseLoose, bool goOnAfterFallback, QStringView fallback,
                      bool checkValid, int intDigits, int decimals);
// FMTNUMBER: numberSpec is "intDigits.decimals" (defaults 1 and 8) or the decimals alone;
// options (comma list): "1" trim (empty stays empty), "2" the value is its own fallback and is
// checked, "3" a trailing "%" is dropped and put back on a valid result, "4" "+" before
// positives, "5" zero empty, "6" one empty, a rounding word rounds to a whole number.
// Every removeChars is deleted from the value first; decSep defaults to ".".
bool FormatNumberSpec(QStringView value, QStringView numberSpec, QStringView decSep,
                      long double factor, QStringView options, QStringView removeChars,
                      QStringView fallback, bool check, QString &out);
// Prices with 2 decimals and ",".
void FormatNumberTextComma(QStringView value, bool checkValid, QStringView fallback, QString &out,
                           long double factor = 1);
// An empty (trimmed) value stays empty; else FormatNumberTextComma without check.
void FormatPriceNoEmpty(QStringView value, QString &out, long double factor = 1);
// As FormatPriceNoEmpty; zero gives an empty text too.
void FormatPriceNoZero(QStringView value, QString &out, long double factor = 1);
// FormatNumberTextComma with the trailing zeros of the decimals removed.
void FormatPriceAsNeeded(QStringView value, QString &out, long double factor = 1);
void FormatAmountComma(QString &out, long double factor, long double value);
// 3 decimals and "," when the value has a fraction, else none.
void FormatCountComma(QString &out, long double factor, long double value);
// 3 decimals and ","; all-zero decimals dropped unless keep3; exactly 1 gives empty with
// emptyIfOne; a text that is no number counts as 0.
void FormatCountText(QStringView value, QString &out, bool emptyIfOne, bool keep3,
                     long double factor = 1);

// Data texts.
QString FormatAmountText(QStringView text);
void FormatAmount(QString &out, long double value);
void FormatAmountDec(int decimals, QString &out, long double value);
// The number of the text (def when it is none) with the decimals; with dropZeroFraction a
// whole number without decimals.
void FormatNumberTextDec(QStringView text, int decimals, bool dropZeroFraction, QString &out,
                         long double def);
// 2 decimals when rounding to 2 and to 8 decimals gives the same number, else 8.
void FormatCountAuto(QString &out, long double value);
// 8 decimals, trailing zeros (and a bare separator) removed.
void FormatFloat8Trim(QString &out, long double value);
// Trailing "0" after the last sep removed, sep too when no decimal remains.
QString TrimZerosAfter(QStringView text, QStringView sep);
// The text's number by "#,##0.00;-#,##0.00" (decimals zeros) with the price separators.
QString FormatPriceMask(QStringView text, int decimals);
// As many decimals as the text has (2 when none); impliedCents reads a text without a decimal
// separator as hundredths.
void FormatPriceTextImplied(QStringView text, bool impliedCents, QString &out);

// A number, or with mode 1 (or mode 0 and a trailing "%") base × number / 100; value := def
// and false when the text is no number.
[[nodiscard]] bool ValueOrPercentOf(QStringView text, long double &value, int mode, long double def,
                                    long double base);
// The first blank-separated word of the trimmed text as a number (loose reading).
long double FirstWordToFloatDef(QStringView text, long double def);
[[nodiscard]] bool TryCompactDate(QStringView text, TDateTime &value, bool requireNonEmpty,
                                  bool requireTime, bool requireMs, int kind);
// The text holds the data or the display decimal separator.
bool HasDecimalSeparator(QStringView text);

// The EAN keyword: options "2" fix the check digit, "3" force 13 digits, "4" allow short
// codes, "5" always true, "1" wrap a code of 8 or 13 characters as an ean element.
bool FormatEANValue(QString &value, QStringView options);
