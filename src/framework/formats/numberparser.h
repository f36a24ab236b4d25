// Reading number texts as users type them: a comma stands for the data decimal separator, a
// leading "--" is dropped and a lone separator reads as 0. Texts are read loosely
// (TryStrToFloatLoose) or strictly in the data settings. The number checks and the number
// formatting both read through it.
#pragma once

#include <QString>
#include <QStringView>

// A typed number text after reading.
struct TypedNumber
{
    bool typedReads = false; // the typed text (commas replaced) reads as it is
    long double typedValue = 0;
    QString text;          // the repaired text; "0" when it is no number
    long double value = 0; // its number
    bool isNumber = false; // the repaired text reads as a number
};

[[nodiscard]] bool readNumber(QStringView text, bool parseLoose, long double &value);
TypedNumber readTypedNumber(QStringView text, bool parseLoose);
// A text written for the typed number still means it, to 1/precision.
bool keepsTypedNumber(const TypedNumber &number, QStringView written, long double precision,
                      bool parseLoose);
// The text is a number as typed: it reads, and its repaired form keeps its value to 1/100.
bool isTypedNumber(QStringView text, bool parseLoose);
