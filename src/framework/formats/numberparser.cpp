/*
 * Reads a typed number twice where needed: once with only its commas replaced, once after repair.
 * Keeping both readings in TypedNumber lets keepsTypedNumber tell whether a rewritten text still
 * means what was typed, and isTypedNumber uses that for its verdict.
 */
#include "framework/formats/numberparser.h"

#include "framework/text/formatbase.h"
#include "platform/rtlformat.h"

#include <cmath>

using namespace Qt::StringLiterals;

bool readNumber(QStringView text, bool parseLoose, long double &value)
{
    return parseLoose ? TryStrToFloatLoose(text, value)
                      : TryStrToFloat(text, value, DataFormatSettings());
}

TypedNumber readTypedNumber(QStringView text, bool parseLoose)
{
    const QChar dec = DataFormatSettings().DecimalSeparator;
    QString typed = text.toString();
    typed.replace(u',', dec);

    TypedNumber number;
    number.typedReads = readNumber(typed, parseLoose, number.typedValue);
    number.text = typed;
    // The sign repair must precede the lone separator test: "--," has become "--." here, is cut to
    // "." and then reads as 0.
    if (number.text.startsWith(u"--"))
        number.text.remove(0, 2);
    if (number.text.size() == 1 && number.text[0] == dec)
        number.text = u"0"_s;
    // Most texts need no repair: the typed reading stands for them.
    if (number.text == typed) {
        number.isNumber = number.typedReads;
        number.value = number.typedValue;
    } else {
        number.isNumber = readNumber(number.text, parseLoose, number.value);
    }
    if (!number.isNumber) {
        number.text = u"0"_s;
        number.value = 0;
    }
    return number;
}

bool keepsTypedNumber(const TypedNumber &number, QStringView written, long double precision,
                      bool parseLoose)
{
    long double now = 0;
    // Both values are rounded to the same grid, not compared by distance: at precision 100, 1.231
    // and 1.234 agree (123), while 1.234 and 1.236 do not (123 and 124).
    return number.typedReads && readNumber(written, parseLoose, now) &&
           std::round(now * precision) == std::round(number.typedValue * precision);
}

bool isTypedNumber(QStringView text, bool parseLoose)
{
    const TypedNumber number = readTypedNumber(text, parseLoose);
    // An unchanged text needs no comparison. "1,5" takes the path below, since its repaired form
    // is "1.5", and passes because both read as 1.5.
    if (number.text == text)
        return number.isNumber;
    return keepsTypedNumber(number, number.text, 100, parseLoose);
}
