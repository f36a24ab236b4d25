// SQL literals of variant values.
#pragma once

#include <QString>
#include <QVariant>

// A null value gives NULL. Otherwise the value's data text, cut to MaxLength characters when
// MaxLength >= 0 (unless compatibility code "5c" is on); an empty text gives NULL with
// EmptyAsNull. The text is quoted with apostrophes (or, with EscapeControlChars, in the form
// that writes control characters as hex pieces joined by "||") unless NoQuoting is set, or
// QuoteOnlyTexts is set and the value is not a text. A text written without quotes must be a
// number, else the call fails: False and an empty Text.
[[nodiscard]] bool VariantToSQLText(const QVariant &Value, bool NoQuoting, bool EmptyAsNull,
                                    bool QuoteOnlyTexts, bool EscapeControlChars, int MaxLength,
                                    QString &Text);
// The same with the arguments in the order of the SQL builders; Ok (when given) tells whether
// the value could be written.
QString VariantToSQLText(const QVariant &Value, bool WithoutApostrophes, bool EmptyAsNull,
                         int MaxLen, bool ControlCharForm, bool OnlyStringsQuoted,
                         bool *Ok = nullptr);
