/*
 * Turns floats and argument lists into text, and text back into floats, with separators and
 * currency layouts taken from a TFormatSettings. Both float writers, FloatToStrF and the mask code
 * behind FormatFloat, first have FloatToDecimal round the value to a record of decimal digits and
 * then only place those digits, so rounding is decided in one place. Format walks its pattern with
 * a FormatParser, which takes arguments in order and hands float types to FloatToStrF. Reading
 * runs separately through tryStrToFloatT, once for double and once for long double. Overloads
 * without a settings argument share the one object behind FormatSettings(), so a change made there
 * reaches them all.
 */
#include "rtlformat.h"

#include "codepage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

using namespace Qt::StringLiterals;

namespace {

// Widths and precisions above this are refused: patterns may come from users.
constexpr int kMaxFieldWidth = 1 << 20;
// The whole result of Format is held below this, whatever the widths add up to.
constexpr qsizetype kMaxFormatResult = qsizetype(16) << 20;

int clampInt(int v, int lo, int hi)
{
    return std::min(std::max(v, lo), hi);
}

void appendRepeated(QString &out, QChar c, qsizetype count)
{
    // Callers pass a plain difference such as minimum minus size, which is zero or negative when
    // nothing is to be filled.
    if (count > 0)
        out.append(QString(count, c));
}

// The digit characters of a TFloatRec as a view.
std::string_view digitsOf(const TFloatRec &r)
{
    return std::string_view(r.Digits);
}

// Digits [from, to) of the record, with '0' where the record has none.
void appendDigits(QString &out, const TFloatRec &r, int from, int to)
{
    const std::string_view d = digitsOf(r);
    // Positions may lie on either side of the stored digits. For 0.05 the record holds "5" with
    // Exponent -1, so the range from -1 to 1 gives "05": the zero after the point comes from i =
    // -1, and zeros past the last digit come from the size test.
    for (int i = from; i < to; ++i)
        out.append(QLatin1Char(i >= 0 && size_t(i) < d.size() ? d[size_t(i)] : '0'));
}

bool isZeroRec(const TFloatRec &r)
{
    // A value that is zero, or was rounded to zero, has an empty digit string; FloatToDecimal
    // drops trailing zeros, so it does not store "0".
    return r.Digits[0] == 0;
}

bool isSpecialRec(const TFloatRec &r)
{
    // These two Exponent values are markers and not positions. A record has to be tested here
    // before its Exponent is used as a digit range.
    return r.Exponent == kFloatRecInf || r.Exponent == kFloatRecNaN;
}

QString specialText(const TFloatRec &r)
{
    if (r.Exponent == kFloatRecNaN)
        return u"NAN"_s;
    return r.Negative ? u"-INF"_s : u"INF"_s;
}

// The integer part of the record ("0" when below one), with thousands separators.
QString integerPart(const TFloatRec &r, QChar thousands)
{
    QString s;
    if (r.Exponent <= 0)
        return u"0"_s;
    // Exponent counts the digits before the point, so "12" with Exponent 4 is filled up to "1200".
    appendDigits(s, r, 0, r.Exponent);
    if (thousands.isNull())
        return s;
    // Works from the right, so an insertion does not shift the places still to come: "1234567"
    // gets separators at 4 and then at 1. The test pos > 0 keeps a separator from leading a number
    // whose length is a multiple of three.
    for (qsizetype pos = s.size() - 3; pos > 0; pos -= 3)
        s.insert(pos, thousands);
    return s;
}

// minDigits pads the exponent's digits without counting the sign: letter E, exponent 4, alwaysSign
// and minDigits 3 give "E+004". With minDigits 0 the number stands unpadded.
QString exponentText(QChar letter, int exponent, bool alwaysSign, int minDigits)
{
    QString s(letter);
    if (exponent < 0)
        s.append(u'-');
    else if (alwaysSign)
        s.append(u'+');
    const QString digits = QString::number(std::abs(exponent));
    appendRepeated(s, u'0', minDigits - digits.size());
    s.append(digits);
    return s;
}

QString formatGeneral(const TFloatRec &r, int precision, int digits, const TFormatSettings &fs)
{
    if (isZeroRec(r))
        return u"0"_s;
    QString s;
    if (r.Negative)
        s.append(u'-');
    const int n = int(digitsOf(r).size());
    // Plain notation serves while the integer part fits the precision and at most three zeros
    // follow the point. 0.0001 has Exponent -3 and is written out; 0.00001 has Exponent -4 and
    // becomes "1E-5".
    if (r.Exponent > precision || r.Exponent < -3) {
        appendDigits(s, r, 0, 1);
        if (n > 1) {
            s.append(fs.DecimalSeparator);
            appendDigits(s, r, 1, n);
        }
        // The record reads as 0.digits, while scientific notation puts one digit before the point,
        // hence Exponent - 1.
        s.append(exponentText(u'E', r.Exponent - 1, false, clampInt(digits, 0, 4)));
        return s;
    }
    if (r.Exponent <= 0) {
        s.append(u'0');
        s.append(fs.DecimalSeparator);
        appendRepeated(s, u'0', -r.Exponent);
        appendDigits(s, r, 0, n);
        return s;
    }
    appendDigits(s, r, 0, r.Exponent);
    if (n > r.Exponent) {
        s.append(fs.DecimalSeparator);
        appendDigits(s, r, r.Exponent, n);
    }
    return s;
}

QString formatExponent(const TFloatRec &r, int precision, int digits, const TFormatSettings &fs)
{
    QString s;
    if (r.Negative)
        s.append(u'-');
    appendDigits(s, r, 0, 1);
    if (precision > 1) {
        s.append(fs.DecimalSeparator);
        // Unlike formatGeneral this writes exactly precision digits, filling with zeros: 1.5 at
        // precision 4 has the mantissa 1500 with the separator after the 1.
        appendDigits(s, r, 1, precision);
    }
    // A zero record has no first digit whose place could be given, so its exponent is written as 0
    // and not as -1.
    const int exponent = isZeroRec(r) ? 0 : r.Exponent - 1;
    s.append(exponentText(u'E', exponent, true, clampInt(digits, 0, 4)));
    return s;
}

// Currency layouts by CurrencyFormat and NegCurrFormat: "C" stands for the currency string, "N"
// for the number, anything else for itself. Numbers outside a table take its last entry.
constexpr std::string_view kPosCurrLayouts[] = {"CN", "NC", "C N", "N C"};
// The sign or the parentheses come from these layouts, not from the number. The last entry repeats
// entry 8, which makes "-N C" the layout for a NegCurrFormat outside 0 to 16.
constexpr std::string_view kNegCurrLayouts[] = {
    "(CN)", "-CN",  "C-N",  "CN-",  "(NC)", "-NC",  "N-C",   "NC-", //
    "-N C", "-C N", "N C-", "C N-", "C -N", "N- C", "(C N)", "(N C)", "-N C",
};

template <size_t N> std::string_view layoutAt(const std::string_view (&layouts)[N], int index)
{
    // The test for a negative index comes first, because the cast to size_t would turn it into a
    // huge number.
    return layouts[index >= 0 && size_t(index) < N ? size_t(index) : N - 1];
}

QString applyCurrency(const QString &number, bool negative, const TFormatSettings &fs)
{
    // The number must come in without a sign: a negative amount gets its minus from the layout and
    // would otherwise show two.
    const std::string_view layout = negative ? layoutAt(kNegCurrLayouts, fs.NegCurrFormat)
                                             : layoutAt(kPosCurrLayouts, fs.CurrencyFormat);
    QString out;
    for (const char c : layout) {
        if (c == 'C')
            out += fs.CurrencyString;
        else if (c == 'N')
            out += number;
        else
            out += QLatin1Char(c);
    }
    return out;
}

// Shortest round-trip digits of a double or 18 significant digits of a long double, as
// mantissa digits without trailing zeros and the exponent of the first digit.
void decimalDigits(long double a, std::string &digits, int &exp10)
{
    // Large enough for both forms below: the longest is a sign-free mantissa of 18 digits with its
    // point, plus an exponent of a few characters.
    char buf[64];
    std::to_chars_result res;
    const double d = double(a);
    // A value that a double holds exactly gets the shortest digits that identify that double, so
    // 0.1 passed as a double gives "1" and not the noise that 18 digits would show. Only values
    // with more precision or range than a double take the second form.
    if (std::isfinite(d) && (long double)d == a)
        res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    else
        res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 17);
    const char *end = res.ptr;
    const char *e = std::find(static_cast<const char *>(buf), end, 'e');
    digits.clear();
    for (const char *p = buf; p < e; ++p) {
        if (*p >= '0' && *p <= '9')
            digits.push_back(*p);
    }
    exp10 = 0;
    // from_chars accepts a minus but no plus, so the plus that to_chars writes for exponents from
    // zero up is stepped over.
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exp10);
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
}

} // namespace

// The object is built on first use with a decimal comma and a no-break space between thousands. It
// is handed out by reference, so a change is seen by later calls of the overloads that take no
// settings.
TFormatSettings &FormatSettings()
{
    static TFormatSettings settings = [] {
        TFormatSettings fs;
        fs.DecimalSeparator = u',';
        fs.ThousandSeparator = QChar(0x00A0);
        return fs;
    }();
    return settings;
}

// Bytes are decoded from the ANSI code page here, once, so that %s and its precision work on
// characters of text and not on bytes.
FormatArg::FormatArg(const QByteArray &v) : m_kind(Kind::String), m_text(ansiCodePage().decode(v))
{}

// Fills Result so that the value is 0.digits times 10 to the Exponent, cut to at most Precision
// significant digits and at most Decimals digits after the point. 1234.5678 with Decimals 2 has
// exponent 4, so 4 + 2 = 6 digits are kept and the 7 after them rounds up to "123457".
void FloatToDecimal(TFloatRec &Result, long double Value, int Precision, int Decimals)
{
    Result = TFloatRec();
    if (std::isnan(Value)) {
        Result.Exponent = kFloatRecNaN;
        return;
    }
    if (std::isinf(Value)) {
        Result.Exponent = kFloatRecInf;
        Result.Negative = Value < 0;
        return;
    }
    if (Value == 0)
        return;
    std::string digits;
    int exp10 = 0;
    decimalDigits(std::fabs(Value), digits, exp10);
    int exponent = exp10 + 1; // value = 0.digits * 10^exponent
    Precision = clampInt(Precision, 1, 18);
    // Digits to keep: limited by the precision and by the decimals after the point.
    const long long keepLong = std::min<long long>(Precision, (long long)exponent + Decimals);
    // Below zero the value lies more than one place under the last decimal and cannot round up to
    // it: 0.004 at one decimal gives -2 + 1 = -1. Exactly zero goes on, since 0.06 at one decimal
    // still rounds up to 0.1.
    if (keepLong < 0)
        return;
    const size_t keep = size_t(keepLong);
    if (keep < digits.size()) {
        // Rounds half away from zero on the decimal digits, not on the binary value. The double
        // 2.675 has the digits "2675", so two decimals give 2.68 although the stored number lies
        // slightly below the half.
        const bool up = digits[keep] >= '5';
        digits.resize(keep);
        if (up) {
            size_t i = keep;
            while (i > 0 && digits[i - 1] == '9') {
                digits[i - 1] = '0';
                --i;
            }
            // The carry ran past the first digit, or no digit was kept. 9.996 at two decimals
            // turns "999" into "000", gets a leading 1, is cut back to three digits and has its
            // exponent raised from 1 to 2, which reads as 10.
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                digits.resize(std::max<size_t>(keep, 1));
                ++exponent;
            } else {
                ++digits[i - 1];
            }
        }
        // Rounding can leave new zeros at the end, as when "1995" cut to three digits becomes
        // "200". They go, because the writers take the digit count as the number of digits worth
        // showing.
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
    }
    // Everything was rounded away. Returning before Negative is set means that -0.001 at two
    // decimals is written without a minus.
    if (digits.empty())
        return;
    Result.Negative = Value < 0;
    Result.Exponent = exponent;
    // No terminator is copied; digitsOf relies on the cleared record for it. At most 18 digits
    // arrive here, the most that decimalDigits produces.
    std::memcpy(Result.Digits, digits.data(), std::min<size_t>(digits.size(), 20));
}

// General and exponent formats are limited by significant digits alone, hence the 9999 decimals
// passed for them. Fixed, number and currency formats round at Digits decimals and share the code
// after the switch. NaN and infinities give a fixed word in every format.
QString FloatToStrF(long double Value, TFloatFormat Format, int Precision, int Digits,
                    const TFormatSettings &FS)
{
    Precision = clampInt(Precision, 1, 18);
    TFloatRec r;
    switch (Format) {
    case ffGeneral:
        FloatToDecimal(r, Value, Precision, 9999);
        return isSpecialRec(r) ? specialText(r) : formatGeneral(r, Precision, Digits, FS);
    case ffExponent:
        FloatToDecimal(r, Value, Precision, 9999);
        return isSpecialRec(r) ? specialText(r) : formatExponent(r, Precision, Digits, FS);
    case ffFixed:
    case ffNumber:
    case ffCurrency:
        break;
    }
    Digits = clampInt(Digits, 0, 18);
    FloatToDecimal(r, Value, Precision, Digits);
    if (isSpecialRec(r))
        return specialText(r);
    // The integer part has more digits than the precision vouches for, so scientific notation
    // replaces made-up zeros. 1234567 as ffFixed with Precision 5 has Exponent 7 and is written as
    // "1,2346E6" with a decimal comma.
    if (r.Exponent > Precision) {
        FloatToDecimal(r, Value, Precision, 9999);
        return formatGeneral(r, Precision, 0, FS);
    }
    QString s = integerPart(r, Format == ffFixed ? QChar() : FS.ThousandSeparator);
    if (Digits > 0) {
        s.append(FS.DecimalSeparator);
        // The fraction starts at position Exponent. When that is negative, appendDigits supplies
        // the zeros between the point and the first digit.
        appendDigits(s, r, r.Exponent, r.Exponent + Digits);
    }
    if (Format == ffCurrency)
        return applyCurrency(s, r.Negative, FS);
    // A value rounded to zero is not marked negative, so "-0,00" does not appear.
    return r.Negative ? u'-' + s : s;
}

QString FloatToStrF(long double Value, TFloatFormat Format, int Precision, int Digits)
{
    return FloatToStrF(Value, Format, Precision, Digits, FormatSettings());
}

QString FloatToStr(long double Value, const TFormatSettings &FS)
{
    // Fifteen significant digits hide the noise of binary arithmetic: the double sum of 0.1 and
    // 0.2 is written as 0.3 and not as 0.30000000000000004. The text therefore need not read back
    // to the identical value.
    return FloatToStrF(Value, ffGeneral, 15, 0, FS);
}

QString FloatToStr(long double Value)
{
    return FloatToStr(Value, FormatSettings());
}

// ---------------------------------------------------------------------------------------------
// FormatFloat

namespace {

// One section of a FormatFloat mask with the counts that analyse finds in it. text is a view into
// the caller's pattern, so a section must not outlive that pattern.
struct MaskSection
{
    QStringView text;
    int intPlaceholders = 0; // digit placeholders before the decimal point
    int minIntDigits = 0;    // placeholders from the first '0' before the point
    int decPlaceholders = 0; // digit placeholders after the point
    int minDecDigits = 0;    // placeholders after the point up to the last '0'
    bool hasPoint = false;
    bool thousands = false;
    bool scientific = false;
};

// Length of the quoted literal starting at i (quote included), or -1 when unterminated.
qsizetype quotedLength(QStringView s, qsizetype i)
{
    // Only the same quote character closes the literal, so a double quote may stand between single
    // quotes and the other way round.
    const QChar q = s[i];
    for (qsizetype j = i + 1; j < s.size(); ++j) {
        if (s[j] == q)
            return j - i + 1;
    }
    return -1;
}

bool isExponentAt(QStringView s, qsizetype i)
{
    // An E counts as an exponent only with a sign right after it; in other places it is plain text
    // and is copied.
    return (s[i] == u'E' || s[i] == u'e') && i + 1 < s.size() &&
           (s[i + 1] == u'+' || s[i + 1] == u'-');
}

// Cuts the pattern at semicolons outside quotes and gives at least one section, which is empty for
// an empty pattern. An unterminated quote is refused here, so analyse and renderSection may use
// quotedLength without testing for -1.
bool splitSections(QStringView pattern, QList<QStringView> &sections)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'"' || c == u'\'') {
            const qsizetype len = quotedLength(pattern, i);
            if (len < 0)
                return false;
            // Lands on the closing quote; the loop's own increment then steps past it.
            i += len - 1;
        } else if (c == u';') {
            sections.append(pattern.sliced(start, i - start));
            start = i + 1;
        }
    }
    sections.append(pattern.sliced(start));
    return true;
}

// Counts the placeholders without looking at a number. "#,##0.0#" gives four placeholders before
// the point with a minimum of one digit, and two after it with a minimum of one.
MaskSection analyse(QStringView text)
{
    MaskSection m;
    m.text = text;
    bool seenZero = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"' || c == u'\'') {
            i += quotedLength(text, i) - 1;
        } else if (c == u'0' || c == u'#') {
            if (m.hasPoint) {
                ++m.decPlaceholders;
                if (c == u'0')
                    m.minDecDigits = m.decPlaceholders;
            } else {
                ++m.intPlaceholders;
                // From the first '0' on, a '#' before the point also forces a digit, so "0###"
                // asks for at least four.
                seenZero = seenZero || c == u'0';
                if (seenZero)
                    ++m.minIntDigits;
            }
        } else if (c == u'.') {
            m.hasPoint = true;
        } else if (c == u',') {
            // The place of the comma does not matter: one anywhere before the exponent turns on
            // grouping by three.
            m.thousands = true;
        } else if (!m.scientific && isExponentAt(text, i)) {
            m.scientific = true;
            i += 1;
            while (i + 1 < text.size() && text[i + 1] == u'0')
                ++i;
            // Placeholders after the exponent belong to it; stop counting digits.
            break;
        }
    }
    return m;
}

// Writes one section with the digits of r. intDigits holds the integer digits (already padded
// to the minimum), decDigits the fraction digits; exponent is used by a scientific section.
QString renderSection(const MaskSection &m, const QString &intDigits, const QString &decDigits,
                      int exponent, const TFormatSettings &fs)
{
    QString out;
    const QStringView text = m.text;
    // Digits beyond the placeholders are written ahead of the first one, so no integer digit is
    // lost: 12345 in "0-00" has extra 2 and gives "123-45". With fewer digits than placeholders
    // extra is negative.
    const qsizetype extra = intDigits.size() - m.intPlaceholders;
    qsizetype intIndex = 0; // placeholders before the point seen so far
    qsizetype decIndex = 0;
    bool pointDone = false;
    bool exponentDone = false;
    auto putIntDigit = [&](qsizetype digitIndex) {
        out.append(intDigits[digitIndex]);
        const qsizetype fromRight = intDigits.size() - 1 - digitIndex;
        // The separator follows a digit that has 3, 6, 9 and so on digits to its right, counted
        // over the number and not over the mask, so literals inside the mask do not shift the
        // groups.
        if (m.thousands && !fs.ThousandSeparator.isNull() && fromRight > 0 && fromRight % 3 == 0)
            out.append(fs.ThousandSeparator);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"' || c == u'\'') {
            const qsizetype len = quotedLength(text, i);
            out.append(text.sliced(i + 1, len - 2));
            i += len - 1;
        } else if ((c == u'0' || c == u'#') && !exponentDone) {
            if (!pointDone) {
                if (intIndex == 0) {
                    for (qsizetype d = 0; d < extra; ++d)
                        putIntDigit(d);
                }
                const qsizetype digitIndex = extra + intIndex;
                // A negative index is a '#' without a digit and writes nothing: 5 in "###" has
                // extra -2, so only the third placeholder writes. Required zeros are already part
                // of intDigits.
                if (digitIndex >= 0)
                    putIntDigit(digitIndex);
                ++intIndex;
            } else {
                if (decIndex < decDigits.size())
                    out.append(decDigits[decIndex]);
                ++decIndex;
            }
        } else if (c == u'.') {
            if (!pointDone) {
                pointDone = true;
                // A mask such as ".00" has no integer placeholder that could write the digits, so
                // they go out before the point: 12.5 gives "12,50" with a decimal comma. Only the
                // first point of a section counts.
                if (m.intPlaceholders == 0) {
                    for (qsizetype d = 0; d < extra; ++d)
                        putIntDigit(d);
                }
                // Without fraction digits the separator is left out too, so 5 in "0.##" gives "5"
                // and not "5,".
                if (!decDigits.isEmpty())
                    out.append(fs.DecimalSeparator);
            }
        } else if (c == u',') {
            // only asks for thousands separators
        } else if (m.scientific && !exponentDone && isExponentAt(text, i)) {
            int minDigits = 0;
            qsizetype j = i + 2;
            while (j < text.size() && text[j] == u'0') {
                ++minDigits;
                ++j;
            }
            out.append(exponentText(c, exponent, text[i + 1] == u'+', clampInt(minDigits, 1, 4)));
            // After the exponent, a further 0 or # is no longer a placeholder and is copied as it
            // stands; analyse stops counting at the same place.
            exponentDone = true;
            i = j - 1;
        } else {
            out.append(c);
        }
    }
    return out;
}

QString formatWithSection(const MaskSection &m, const TFloatRec &r, const TFormatSettings &fs)
{
    QString intDigits;
    QString decDigits;
    int exponent = 0;
    const int n = int(digitsOf(r).size());
    if (m.scientific) {
        const int intCount = m.intPlaceholders;
        // The integer placeholders take the first digits and the exponent makes up for them. 12345
        // in "0.00E+00" is rounded to "123" with Exponent 5, so one digit before the point leaves
        // 5 - 1 = 4: "1,23E+04" with a decimal comma.
        if (!isZeroRec(r))
            exponent = r.Exponent - intCount;
        appendDigits(intDigits, r, 0, intCount);
        appendDigits(decDigits, r, intCount, std::max(n, intCount + m.minDecDigits));
    } else {
        // Below one there are no integer digits, so "#.00" writes nothing before the point, while
        // a '0' in the mask brings its zero through the padding below.
        if (r.Exponent > 0)
            appendDigits(intDigits, r, 0, r.Exponent);
        if (intDigits.size() < m.minIntDigits)
            intDigits.prepend(QString(m.minIntDigits - intDigits.size(), u'0'));
        // Ends at the last digit of the record or at the required decimals, whichever is further.
        // Rounding has already held the record to the number of decimal placeholders.
        appendDigits(decDigits, r, r.Exponent, std::max(n, r.Exponent + m.minDecDigits));
    }
    return renderSection(m, intDigits, decDigits, exponent, fs);
}

// A scientific mask fixes the number of significant digits, a plain one the number of decimals.
// The value has to be rounded again when another section is chosen, since its placeholders may
// differ.
void roundForSection(TFloatRec &r, const MaskSection &m, long double value)
{
    if (m.scientific)
        FloatToDecimal(r, value, std::max(1, m.intPlaceholders + m.decPlaceholders), 9999);
    else
        FloatToDecimal(r, value, 18, m.decPlaceholders);
}

} // namespace

// Fails only for an unterminated quote. The sections are for positive, negative and zero values in
// that order; a missing or empty second or third section leaves the value to the section chosen
// before.
bool TryFormatFloat(QStringView Pattern, long double Value, const TFormatSettings &FS,
                    QString &Result)
{
    QList<QStringView> sections;
    if (!splitSections(Pattern, sections))
        return false;
    if (std::isnan(Value) || std::isinf(Value) || Pattern.isEmpty()) {
        Result = FloatToStr(Value, FS);
        return true;
    }
    auto usable = [&](int i) { return i < sections.size() && !sections[i].isEmpty(); };
    int index = (Value < 0 && usable(1)) ? 1 : 0;
    MaskSection m = analyse(sections[index]);
    TFloatRec r;
    roundForSection(r, m, Value);
    // Zero is judged after rounding with the section picked by sign, so 0.001 in
    // "0.00;-0.00;'none'" rounds to nothing and gives "none".
    if (isZeroRec(r) && usable(2)) {
        index = 2;
        m = analyse(sections[2]);
        r = TFloatRec();
    }
    // A record holds 18 digits, so from 10 to the 18th on a plain mask would show filled-in zeros
    // as if they were known; FloatToStr takes over, as it does for an empty section.
    if (m.text.isEmpty() || (!m.scientific && r.Exponent > 18)) {
        Result = FloatToStr(Value, FS);
        return true;
    }
    Result = formatWithSection(m, r, FS);
    // Only the first section gets a minus, placed before its literal text as well. The second
    // section brings its own marks: -5 in "0.00;(0.00)" gives "(5,00)" with a decimal comma.
    if (index == 0 && r.Negative)
        Result.prepend(u'-');
    return true;
}

QString FormatFloat(QStringView Pattern, long double Value, const TFormatSettings &FS)
{
    QString result;
    // A pattern with an open quote still yields the number in its general form; a caller that must
    // know of the failure uses TryFormatFloat.
    if (!TryFormatFloat(Pattern, Value, FS, result))
        return FloatToStr(Value, FS);
    return result;
}

QString FormatFloat(QStringView Pattern, long double Value)
{
    return FormatFloat(Pattern, Value, FormatSettings());
}

// ---------------------------------------------------------------------------------------------
// Reading floats

namespace {

// A whole mantissa and a power of ten that the type holds exactly divide to the correctly
// rounded value, as from_chars gives it.
template <typename Float> struct ExactDecimal;
// The limits fit a long double with 64 significant bits: 5 to the 27th is the largest power of
// five below 2 to the 64th, which makes 10 to the 27th exact.
template <> struct ExactDecimal<long double>
{
    static constexpr uint64_t maxMantissa = std::numeric_limits<uint64_t>::max();
    static constexpr int maxScale = 27;
};
template <> struct ExactDecimal<double>
{
    static constexpr uint64_t maxMantissa = uint64_t(1) << 53;
    static constexpr int maxScale = 22;
};

template <typename Float> Float exactPowerOfTen(int scale)
{
    Float p = 1;
    for (int i = 0; i < scale; ++i)
        p *= 10; // every step exact up to maxScale
    return p;
}

// Reads spaces, a sign, digits with the decimal separator of fs, an optional exponent and spaces,
// and needs the whole text to match. It builds a copy with '.' for from_chars and, beside it, a
// whole mantissa for a quicker exact route. value is assigned only on success.
template <typename Float>
bool tryStrToFloatT(QStringView s, Float &value, const TFormatSettings &fs)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && s[i] == u' ')
        ++i;
    std::string text;
    text.reserve(size_t(n) + 2);
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        if (s[i] == u'-')
            text.push_back('-');
        ++i;
    }
    int digitCount = 0;
    bool point = false;
    uint64_t mantissa = 0;
    bool exact = true;
    int scale = 0;
    for (; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c >= u'0' && c <= u'9') {
            text.push_back(char(c));
            ++digitCount;
            const uint64_t digit = c - u'0';
            // Tests before the step that mantissa * 10 + digit stays within the limit. Once exact
            // is false it stays false, and the unsigned mantissa may wrap because only text is
            // used from then on.
            exact = exact && mantissa <= (ExactDecimal<Float>::maxMantissa - digit) / 10;
            mantissa = mantissa * 10 + digit;
            scale += point ? 1 : 0;
        } else if (!point && s[i] == fs.DecimalSeparator) {
            text.push_back('.');
            point = true;
        } else {
            break;
        }
    }
    if (digitCount == 0)
        return false;
    qsizetype end = i;
    while (end < n && s[end] == u' ')
        ++end;
    if (end == n && exact && scale <= ExactDecimal<Float>::maxScale) {
        // "12,50" with a decimal comma becomes 1250 with scale 2, so 1250 / 100 = 12.5. Both
        // operands are exact and the single division rounds once, which is why the limits on
        // mantissa and scale must hold.
        const Float v = Float(mantissa) / exactPowerOfTen<Float>(scale);
        // digitCount is above zero here, so text has a first character to look at.
        value = text.front() == '-' ? -v : v;
        return true;
    }
    if (i < n && (s[i] == u'E' || s[i] == u'e')) {
        text.push_back('e');
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-')) {
            text.push_back(char(s[i].unicode()));
            ++i;
        }
        int expDigits = 0;
        for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i, ++expDigits)
            text.push_back(char(s[i].unicode()));
        if (expDigits == 0)
            return false;
    }
    while (i < n && s[i] == u' ')
        ++i;
    if (i != n)
        return false;
    Float v = 0;
    const char *first = text.data();
    const char *last = first + text.size();
    // from_chars takes no "+" and no leading "." in the mantissa: both are handled above or fine.
    const auto res = std::from_chars(first, last, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow fails.
        const auto e = text.find('e');
        // from_chars reports both cases with the same code, so the sign of the written exponent
        // decides: read as a double, "1e-400" becomes 0 and "1e400" fails.
        const bool tiny = e != std::string::npos && text.find('-', e) != std::string::npos;
        if (!tiny)
            return false;
        v = 0;
    } else if (res.ec != std::errc() || res.ptr != last) {
        return false;
    }
    if (!std::isfinite(v))
        return false;
    value = v;
    return true;
}

} // namespace

bool TryStrToFloat(QStringView S, long double &Value, const TFormatSettings &FS)
{
    return tryStrToFloatT(S, Value, FS);
}

bool TryStrToFloat(QStringView S, long double &Value)
{
    return tryStrToFloatT(S, Value, FormatSettings());
}

bool TryStrToFloat(QStringView S, double &Value, const TFormatSettings &FS)
{
    // Reads straight into a double; going through a long double would round twice and could miss
    // the nearest double.
    return tryStrToFloatT(S, Value, FS);
}

bool TryStrToFloat(QStringView S, double &Value)
{
    return tryStrToFloatT(S, Value, FormatSettings());
}

long double StrToFloatDef(QStringView S, long double Default, const TFormatSettings &FS)
{
    long double v = 0;
    return tryStrToFloatT(S, v, FS) ? v : Default;
}

long double StrToFloatDef(QStringView S, long double Default)
{
    return StrToFloatDef(S, Default, FormatSettings());
}

// ---------------------------------------------------------------------------------------------
// Format

namespace {

// Holds the state of one pass over a pattern: run does not reset the position or the argument
// index, so an object serves one run. It keeps views and a reference, so pattern, arguments and
// settings must outlive it.
class FormatParser
{
public:
    FormatParser(QStringView fmt, FormatArgs args, const TFormatSettings &fs)
        : m_fmt(fmt), m_args(args), m_fs(fs)
    {}

    bool run(QString &out, QString *error);

private:
    bool fail(QString *error, qsizetype specStart, bool missing);
    // False (with the error at the spec that passes the cap) when the literal text and the
    // written widths alone make the result too long: refused before anything is built.
    bool widthsFit(QString *error);
    // A written number at pos, held just above the width limit; "*" and nothing give 0.
    qsizetype writtenNumber(qsizetype &pos) const;
    // Digits or "*" at m_pos; has is false when neither is there.
    bool readNumber(int &value, bool &has);
    const FormatArg *nextArg();
    bool formatOne(QChar type, const FormatArg &arg, int precision, QString &text);

    QStringView m_fmt;
    FormatArgs m_args;
    const TFormatSettings &m_fs;
    qsizetype m_pos = 0;
    size_t m_argIndex = 0;
    bool m_missing = false;
};

bool FormatParser::fail(QString *error, qsizetype specStart, bool missing)
{
    if (error) {
        // The quoted placeholder runs from its '%' up to and including the character at m_pos, cut
        // at the end of the pattern. The result is false in any case, so callers can return it
        // directly.
        const qsizetype end = std::min(m_pos + 1, m_fmt.size());
        const QString placeholder = m_fmt.sliced(specStart, end - specStart).toString();
        *error = missing ? u"No argument for format '%1'"_s.arg(placeholder)
                         : u"Format '%1' invalid or incompatible with argument"_s.arg(placeholder);
    }
    return false;
}

qsizetype FormatParser::writtenNumber(qsizetype &pos) const
{
    if (pos < m_fmt.size() && m_fmt[pos] == u'*') {
        // The value of a '*' sits in the arguments, which this look ahead does not consume; run
        // checks the real size later.
        ++pos;
        return 0;
    }
    qsizetype v = 0;
    while (pos < m_fmt.size() && m_fmt[pos] >= u'0' && m_fmt[pos] <= u'9') {
        // Stops growing one above the limit, so a long row of digits cannot overflow and still
        // counts as too wide.
        v = std::min(v * 10 + (m_fmt[pos].unicode() - u'0'), qsizetype(kMaxFieldWidth) + 1);
        ++pos;
    }
    return v;
}

bool FormatParser::widthsFit(QString *error)
{
    const qsizetype n = m_fmt.size();
    qsizetype total = 0;
    qsizetype pos = 0;
    while (pos < n) {
        // Literal text after the last '%' is not added up here; run tests it before appending.
        const qsizetype percent = m_fmt.indexOf(u'%', pos);
        if (percent < 0)
            break;
        total += percent - pos;
        pos = percent + 1;
        if (pos < n && m_fmt[pos] == u'%') {
            ++total;
            ++pos;
            continue;
        }
        qsizetype width = writtenNumber(pos);
        if (pos < n && m_fmt[pos] == u':') {
            ++pos;
            // The number before ':' was an argument index, not a width. In "%2:-10.3f" the 2 is
            // dropped, the '-' is passed over and 10 is counted.
            width = 0;
        }
        if (width == 0) {
            if (pos < n && m_fmt[pos] == u'-')
                ++pos;
            width = writtenNumber(pos);
        }
        if (pos < n && m_fmt[pos] == u'.') {
            ++pos;
            writtenNumber(pos);
        }
        total += width;
        // Sixteen fields of the full width 1048576 come to exactly the cap and pass; a seventeenth
        // is refused.
        if (total > kMaxFormatResult) {
            m_pos = std::min(pos, n);
            return fail(error, percent, false);
        }
        ++pos; // the type
    }
    return true;
}

const FormatArg *FormatParser::nextArg()
{
    if (m_argIndex >= m_args.size()) {
        // Tells run that the arguments ran out, so the message differs from the one for an unfit
        // argument. An explicit index beyond the list ends here too.
        m_missing = true;
        return nullptr;
    }
    // An index such as "%1:s" only moves the counter, so a following "%s" goes on with argument 2.
    return &m_args[m_argIndex++];
}

// Finding neither digits nor '*' is a success with value 0 and has false. A '*' uses up an
// argument ahead of the one to be formatted, so "%*d" with 5 and 42 gives 42 in a field of five.
// Only '*' can bring a negative number.
bool FormatParser::readNumber(int &value, bool &has)
{
    has = false;
    if (m_pos < m_fmt.size() && m_fmt[m_pos] == u'*') {
        ++m_pos;
        const FormatArg *arg = nextArg();
        if (!arg)
            return false;
        if (arg->kind() != FormatArg::Kind::Integer && arg->kind() != FormatArg::Kind::Int64)
            return false;
        if (arg->intValue() > kMaxFieldWidth || arg->intValue() < -kMaxFieldWidth)
            return false;
        value = int(arg->intValue());
        has = true;
        return true;
    }
    long long v = 0;
    while (m_pos < m_fmt.size() && m_fmt[m_pos] >= u'0' && m_fmt[m_pos] <= u'9') {
        v = v * 10 + (m_fmt[m_pos].unicode() - u'0');
        // Tested after each digit, so v cannot grow far enough to overflow.
        if (v > kMaxFieldWidth)
            return false;
        has = true;
        ++m_pos;
    }
    value = int(v);
    return true;
}

QString hexText(uint64_t v, int minDigits)
{
    QString s = QString::number(v, 16).toUpper();
    if (s.size() < minDigits)
        s.prepend(QString(minDigits - s.size(), u'0'));
    return s;
}

QString decimalText(uint64_t magnitude, bool negative, int minDigits)
{
    QString s = QString::number(magnitude);
    if (s.size() < minDigits)
        s.prepend(QString(minDigits - s.size(), u'0'));
    if (negative)
        s.prepend(u'-');
    return s;
}

// Gives the text without the field width, or false when the type letter and the kind of argument
// do not match; there is no conversion between integers and floats. precision is -1 when none was
// given; for d, u and x it is a minimum digit count, for s a maximum length.
bool FormatParser::formatOne(QChar type, const FormatArg &arg, int precision, QString &text)
{
    using Kind = FormatArg::Kind;
    const Kind kind = arg.kind();
    const bool isInt = kind == Kind::Integer || kind == Kind::Int64 || kind == Kind::UInt64;
    const int64_t iv = arg.intValue();
    switch (type.toLower().unicode()) {
    case u'd':
        if (!isInt)
            return false;
        if (kind == Kind::UInt64)
            text = decimalText(uint64_t(iv), false, precision);
        else
            text = decimalText(iv < 0 ? 0 - uint64_t(iv) : uint64_t(iv), iv < 0, precision);
        return true;
    case u'u':
        if (!isInt)
            return false;
        // A plain Integer is cut to 32 bits first: -1 gives 4294967295, while the same value as
        // Int64 gives 18446744073709551615. The hex case below does likewise.
        text = decimalText(kind == Kind::Integer ? uint64_t(uint32_t(iv)) : uint64_t(iv), false,
                           precision);
        return true;
    case u'x':
        if (!isInt)
            return false;
        text = hexText(kind == Kind::Integer ? uint64_t(uint32_t(iv)) : uint64_t(iv), precision);
        return true;
    case u'p':
        if (kind != Kind::Pointer)
            return false;
        // The width follows the size of a pointer, sixteen digits on a 64-bit platform; a written
        // precision has no effect.
        text = hexText(uint64_t(iv), int(sizeof(void *) * 2));
        return true;
    case u's':
        if (kind == Kind::String)
            text = arg.textValue();
        else if (kind == Kind::Char)
            text = QString(QChar(char16_t(iv)));
        else
            return false;
        if (precision >= 0 && text.size() > precision)
            text.truncate(precision);
        return true;
    default:
        break;
    }
    if (kind != Kind::Extended)
        return false;
    const long double v = arg.floatValue();
    switch (type.toLower().unicode()) {
    case u'e':
        text = FloatToStrF(v, ffExponent, precision < 0 ? 15 : precision, 3, m_fs);
        return true;
    case u'f':
        // For f, n and m the precision means decimals, and 18 significant digits are passed. A
        // larger integer part therefore comes out in scientific form.
        text = FloatToStrF(v, ffFixed, 18, precision < 0 ? 2 : precision, m_fs);
        return true;
    case u'g':
        text = FloatToStrF(v, ffGeneral, precision < 0 ? 15 : precision, 3, m_fs);
        return true;
    case u'n':
        text = FloatToStrF(v, ffNumber, 18, precision < 0 ? 2 : precision, m_fs);
        return true;
    case u'm':
        text =
            FloatToStrF(v, ffCurrency, 18, precision < 0 ? m_fs.CurrencyDecimals : precision, m_fs);
        return true;
    default:
        return false;
    }
}

// Takes literal text and one spec after another and stops at the first that fails. out then may
// hold the text built so far, so callers must not use it after false.
bool FormatParser::run(QString &out, QString *error)
{
    out.clear();
    if (!widthsFit(error))
        return false;
    out.reserve(m_fmt.size() + 16);
    const qsizetype n = m_fmt.size();
    while (m_pos < n) {
        const qsizetype percent = m_fmt.indexOf(u'%', m_pos);
        const qsizetype literal = (percent < 0 ? n : percent) - m_pos;
        if (out.size() + literal > kMaxFormatResult)
            return fail(error, m_pos, false);
        if (percent < 0) {
            out.append(m_fmt.sliced(m_pos));
            break;
        }
        out.append(m_fmt.sliced(m_pos, percent - m_pos));
        m_pos = percent + 1;
        if (m_pos < n && m_fmt[m_pos] == u'%') {
            out.append(u'%');
            ++m_pos;
            continue;
        }
        // The first number can be an argument index or the width; only a ':' after it tells.
        // "%3:s" picks argument 3, "%3s" is a field of three.
        int first = 0, width = 0, precision = -1;
        bool has = false, hasWidth = false, left = false;
        if (!readNumber(first, has))
            return fail(error, percent, m_missing);
        if (has && m_pos < n && m_fmt[m_pos] == u':') {
            if (first < 0)
                return fail(error, percent, false);
            m_argIndex = size_t(first);
            ++m_pos;
            // The number was used up as the index, so a '-' and a width may still follow.
            has = false;
        }
        if (has) {
            width = first;
            hasWidth = true;
        } else {
            if (m_pos < n && m_fmt[m_pos] == u'-') {
                left = true;
                ++m_pos;
            }
            if (!readNumber(width, hasWidth))
                return fail(error, percent, m_missing);
        }
        if (m_pos < n && m_fmt[m_pos] == u'.') {
            ++m_pos;
            bool hasPrec = false;
            if (!readNumber(precision, hasPrec))
                return fail(error, percent, m_missing);
            if (!hasPrec || precision < 0)
                precision = hasPrec ? -1 : 0;
        }
        if (m_pos >= n)
            return fail(error, percent, false);
        const QChar type = m_fmt[m_pos];
        const FormatArg *arg = nextArg();
        if (!arg)
            return fail(error, percent, true);
        QString text;
        if (!formatOne(type, *arg, precision, text))
            return fail(error, percent, false);
        // A negative width can come only from '*' and means left alignment, as a '-' in the
        // pattern does.
        if (hasWidth && width < 0) {
            left = true;
            width = -width;
        }
        const qsizetype pad = width - text.size();
        // Argument texts and '*' widths are first known here, so the cap is tested again before
        // anything is appended.
        if (out.size() + std::max(pad, qsizetype(0)) + text.size() > kMaxFormatResult)
            return fail(error, percent, false);
        // Moves past the type only now, so that the messages above still include it.
        ++m_pos;
        if (pad > 0 && !left)
            appendRepeated(out, u' ', pad);
        out.append(text);
        if (pad > 0 && left)
            appendRepeated(out, u' ', pad);
    }
    return true;
}

} // namespace

bool TryFormat(QStringView Fmt, FormatArgs Args, const TFormatSettings &FS, QString &Result,
               QString *Error)
{
    FormatParser parser(Fmt, Args, FS);
    return parser.run(Result, Error);
}

QString Format(QStringView Fmt, FormatArgs Args, const TFormatSettings &FS)
{
    QString result;
    // A pattern that cannot be formatted is returned unchanged; a caller that needs the reason
    // uses TryFormat with Error.
    if (!TryFormat(Fmt, Args, FS, result))
        return Fmt.toString();
    return result;
}

QString Format(QStringView Fmt, FormatArgs Args)
{
    return Format(Fmt, Args, FormatSettings());
}
