/*
 * Checks numbers and dates held as text and corrects them in place. The floating-point checks all
 * end in NormalizeNumberText, which clamps, formats and then judges whether the typed number
 * survived. The integer and date checks replace a bad text by a bound or a default, while the two
 * TryTextTo functions parse through valInteger and report where reading stopped. A False result
 * therefore often comes with a text that has already been replaced, and callers should not expect
 * their input back.
 */
#include "framework/formats/numberchecks.h"

#include "framework/formats/numberformat.h"
#include "framework/formats/numberparser.h"
#include "framework/text/charclasses.h"
#include "framework/text/compatcodes.h"
#include "framework/text/formatbase.h"
#include "platform/rtlformat.h"
#include "platform/rtlstrings.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// A bound that cannot be read as a number sets no limit instead of failing the check.
std::optional<long double> looseBound(QStringView text)
{
    long double v = 0;
    if (TryStrToFloatLoose(text, v))
        return v;
    return std::nullopt;
}

QString fiveDecimalsOrWhole(long double v)
{
    QString s;
    FormatNumberTextDec({}, 5, true, s, v); // an empty text gives the default, v
    return s;
}

// Reads an integer as the platform's Val does: blanks, a sign, decimal digits or a hex form
// ("$", "x", "0x"). errPos is 0, or the 1-based position where reading stopped; -1 when the
// text is no integer text and compatibility switch 9 is off.
bool valInteger(QStringView text, bool &negative, uint64_t &magnitude, int &errPos)
{
    if (!CompatSwitch(cc_9) && !IsIntegerText(text)) {
        errPos = -1;
        return false;
    }
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ')
        ++i;
    negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    int base = 10;
    // "$1F", "x1F" and "0x1F" all read as 31; a sign may stand before the prefix.
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Nothing follows the sign or prefix, so the error position is one past the end: 2 for a lone
    // "$".
    if (i >= n) {
        errPos = int(i + 1);
        return false;
    }
    magnitude = 0;
    for (; i < n; ++i) {
        const int d = hexDigitValue(text[i]);
        // The limit is tested before multiplying, as the product could wrap around unnoticed. In
        // decimal, 1844674407370955161 may still be followed by 5, which gives the largest 64-bit
        // value, but not by 6.
        if (d < 0 || d >= base ||
            magnitude > (std::numeric_limits<uint64_t>::max() - uint64_t(d)) / uint64_t(base)) {
            errPos = int(i + 1);
            return false;
        }
        magnitude = magnitude * uint64_t(base) + uint64_t(d);
    }
    errPos = 0;
    return true;
}

} // namespace

bool NormalizeNumberText(QString &text, QStringView type, std::optional<long double> min,
                         bool parseLoose, std::optional<long double> max)
{
    const TypedNumber number = readTypedNumber(text, parseLoose);
    QString s = number.text;
    long double v = number.value;
    // The upper bound goes first and only one of the two is applied: a value cut to max is not
    // compared with min again.
    if (max && v > *max) {
        v = *max;
        s = FloatToDataText(v);
    } else if (min && v < *min) {
        v = *min;
        s = FloatToDataText(v);
    }

    if (type == u"C")
        FormatCountAuto(s, v);
    else if (!type.isEmpty() && (!number.typedReads || v != number.typedValue))
        s = fiveDecimalsOrWhole(v);

    bool result = number.isNumber;
    // A rewritten text is not a failure in itself: keepsTypedNumber decides whether the new text
    // still stands for the typed number.
    if (s != text)
        result = keepsTypedNumber(number, s, type == u"C" ? 1000 : 100, parseLoose);
    text = s;
    return result;
}

bool CheckFloatText(QString &text, QStringView type, QStringView minText, bool parseLoose,
                    QStringView maxText)
{
    return NormalizeNumberText(text, type, looseBound(minText), parseLoose, looseBound(maxText));
}

bool CheckFloatVariant(QVariant &value, QStringView type, QStringView minText, bool parseLoose,
                       QStringView maxText)
{
    const QString before = VarToDataText(value);
    QString text = before;
    const bool ok = CheckFloatText(text, type, minText, parseLoose, maxText);
    // When the check passes without a rewrite the variant is not assigned, so it keeps its
    // original type instead of becoming a string.
    if (!ok || text != before)
        value = text;
    return ok;
}

bool CheckPercentVariant(QVariant &value, QStringView minText, QStringView maxText, bool parseLoose)
{
    const QString text = VarToDataText(value);
    if (!text.endsWith(u'%'))
        return false;
    QString number = text.chopped(1);
    // The bounds apply to the number before the sign, 50 for "50%". Its normalised form is
    // dropped, so an accepted value stays as it was typed.
    if (CheckFloatText(number, {}, minText, parseLoose, maxText))
        return true;
    value = u"0%"_s;
    return false;
}

bool CheckIntTextRange(QString &text, QStringView minText, QStringView maxText)
{
    // A missing or unreadable bound becomes the end of the 64-bit range, so the comparison below
    // needs no special case.
    int64_t lo = 0, hi = 0;
    const bool hasMin = TryStrToInt64(minText, lo);
    if (!hasMin)
        lo = std::numeric_limits<int64_t>::min();
    if (!TryStrToInt64(maxText, hi))
        hi = std::numeric_limits<int64_t>::max();

    int64_t v = 0;
    if (!IsIntegerText(text) || !TryStrToInt64(text, v)) {
        text = hasMin ? QString::number(lo) : u"0"_s;
        return false;
    }
    // A value beyond a bound becomes that bound.
    if (v < lo || v > hi) {
        text = QString::number(v < lo ? lo : hi);
        return false;
    }
    return true;
}

bool CheckIntVariant(QVariant &value, QStringView minText, QStringView maxText)
{
    QString text = VarToDataText(value);
    if (CheckIntTextRange(text, minText, maxText))
        return true;
    value = text;
    return false;
}

bool CheckUIntTextRange(QString &text, uint64_t lo, uint64_t hi, QStringView def)
{
    uint64_t v = 0;
    if (TryDigitsToUInt64(text, v) && v >= lo && v <= hi)
        return true;
    // Any failure gives the default, even for a number just outside the range; there is no
    // clamping here.
    text = def.toString();
    return false;
}

bool CheckUInt64Text(QStringView text, uint64_t lo, uint64_t hi)
{
    // Only the verdict is wanted, so the replacement goes into a copy that is thrown away.
    QString copy = text.toString();
    return CheckUIntTextRange(copy, lo, hi, u"0");
}

bool ParseNumberText(QStringView text, long double &value, QStringView type, bool parseLoose)
{
    QString copy = text.toString();
    const bool ok = NormalizeNumberText(copy, type, std::nullopt, parseLoose, std::nullopt);
    // Read from the original text, not from the normalised copy, and set even when the result is
    // False; 0 if the first word is no number.
    value = FirstWordToFloatDef(text, 0);
    return ok;
}

bool IsNumberText(QStringView text, QStringView type, bool parseLoose)
{
    long double v = 0;
    return ParseNumberText(text, v, type, parseLoose);
}

bool IsIntText(QStringView text)
{
    int32_t v = 0;
    return TryStrToInt(text, v);
}

bool CheckCompactDateRange(QString &text, QStringView minText, QStringView maxText)
{
    std::optional<TDateTime> lo, hi;
    if (!minText.isEmpty())
        lo = CompactToDateTimeKind(minText, 2, true);
    if (!maxText.isEmpty())
        hi = CompactToDateTimeKind(maxText, 4, true);

    bool ok = false;
    const TDateTime d = TryCompactToDateTime(text, ok, 0, true, true, true);
    if (!ok) {
        // An unreadable date becomes the lower bound, or an empty text when there is none.
        text = lo ? DateTimeToCompactText(*lo) : QString();
        return false;
    }
    if (lo && d < *lo) {
        text = DateTimeToCompactText(*lo);
        return false;
    }
    if (hi && d > *hi) {
        text = DateTimeToCompactText(*hi);
        return false;
    }
    // True is kept for a text already in canonical form. A date within range but written
    // differently is rewritten and reported as False.
    const QString canonical = DateTimeToCompactText(d);
    if (canonical == text)
        return true;
    text = canonical;
    return false;
}

bool TryTextToInt64(QStringView text, int64_t &value, int &errPos)
{
    bool negative = false;
    uint64_t m = 0;
    if (!valInteger(text, negative, m, errPos))
        return false;
    // The negative side reaches one further: 9223372036854775808 is allowed only with a minus
    // sign.
    const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    if (m > limit) {
        errPos = int(text.size());
        return false;
    }
    // Negated while still unsigned, because the lowest value has no positive counterpart in
    // int64_t and negating it there would overflow.
    value = negative ? int64_t(0 - m) : int64_t(m);
    return true;
}

bool TryTextToUInt64(QStringView text, uint64_t &value, int &errPos)
{
    bool negative = false;
    uint64_t m = 0;
    if (!valInteger(text, negative, m, errPos))
        return false;
    // "-0" is accepted as 0; for any other negative number the error position points at the minus
    // sign.
    if (negative && m != 0) {
        errPos = int(text.indexOf(u'-') + 1);
        return false;
    }
    value = m;
    return true;
}
