/*
 * Turns numbers and number texts into fixed-decimal output. FormatFloatPadded writes the digits in
 * the data settings, FormatFloatSep swaps in the wanted separator, and FormatNumberCore puts the
 * validity check, reading, rounding and empty cases in front of them; several price and count
 * forms are fixed argument sets for these. Checking and reading are separate steps in
 * FormatNumberCore: isTypedNumber judges the text, while the value comes from StrToFloatLoose. The
 * only state kept here is the pair of Fmt separators, which FormatPriceMask reads at each call.
 */
#include "framework/formats/numberformat.h"

#include "framework/formats/numberparser.h"
#include "framework/formats/valueformat.h"
#include "framework/formats/xmltagtext.h"
#include "framework/text/eancodes.h"
#include "framework/text/formatbase.h"
#include "framework/text/pieces.h"
#include "framework/text/seplists.h"
#include "platform/rtlformat.h"
#include "platform/rtlstrings.h"

#include <cmath>

using namespace Qt::StringLiterals;

QChar FmtThousandSeparator = QChar();
QChar FmtDecimalSeparator = u',';

namespace {

// Zero padding stops at this many characters: a wider spec is a typing error, and padding to
// it would build texts of any size from a few characters of a template.
constexpr qsizetype kMaxPaddedWidth = 1024;

// Negative decimals count as 0, so a count parsed from a spec can be passed straight in.
QString dataFixed(long double x, int decimals)
{
    return FloatToStrF(x, ffFixed, 18, qMax(0, decimals), DataFormatSettings());
}

bool hasOption(QStringView options, QStringView item)
{
    return ItemInSepList(item, options);
}

// "12.000" -> "12" (only when every decimal is a zero).
void dropZeroFraction(QString &text)
{
    const qsizetype dot = text.lastIndexOf(DataFormatSettings().DecimalSeparator);
    // Without a separator the trailing zeros belong to the whole part: "100" must stay "100".
    if (dot < 0)
        return;
    // One other digit keeps the whole fraction, so "12.050" is left as it is.
    for (qsizetype i = dot + 1; i < text.size(); ++i)
        if (text[i] != u'0')
            return;
    text.truncate(dot);
}

} // namespace

// Scales, writes, pads and cuts in that order. With intDigits 3 and decimals 2 the width is 3 + 1
// + 2 = 6 without the sign, so -1.5 goes from "-1.50" to "-001.50"; keepRight 4 would then leave
// "1.50", the sign being cut like any other character.
void FormatFloatPadded(int decimals, int intDigits, int keepRight, QString &out, long double factor,
                       long double value)
{
    const long double x = factor * value;
    out = dataFixed(x, decimals);
    // Infinity and NaN are not padded, since they have no digits to fill up.
    if (intDigits > 0 && std::isfinite(x)) {
        // Zeros go between the sign and the digits, so that the text stays a number.
        const qsizetype width =
            qMin(kMaxPaddedWidth, decimals > 0 ? qsizetype(intDigits) + 1 + decimals : intDigits);
        const qsizetype signLen = out.startsWith(u'-') ? 1 : 0;
        const qsizetype digits = out.size() - signLen;
        if (digits < width)
            out.insert(signLen, QString(width - digits, u'0'));
    }
    // A negative keepRight means no cut, while 0 empties the text.
    if (keepRight >= 0 && out.size() > keepRight)
        out = out.right(keepRight);
}

void FormatFloatSep(QStringView sep, int decimals, int intDigits, QString &out, long double factor,
                    long double value)
{
    // The separator is exchanged after padding, so the width counts it as one character even when
    // sep is longer.
    FormatFloatPadded(decimals, intDigits, -1, out, factor, value);
    const QChar dot = DataFormatSettings().DecimalSeparator;
    if (sep.isEmpty() || (sep.size() == 1 && sep[0] == dot))
        return;
    const qsizetype p = out.indexOf(dot);
    if (p >= 0)
        out.replace(p, 1, sep.toString());
}

// Returns the verdict on the text, not on the output: with checkValid off, a text that is no
// number is still formatted from its loose reading and the result is false.
bool FormatNumberCore(QStringView text, QStringView sep, QString &out, uint8_t roundMode,
                      bool emptyIfOne, bool emptyIfZero, bool plusSign, long double factor,
                      bool parseLoose, bool goOnAfterFallback, QStringView fallback,
                      bool checkValid, int intDigits, int decimals)
{
    const bool valid = isTypedNumber(text, parseLoose);
    if (checkValid && !valid) {
        out = fallback.toString();
        if (!goOnAfterFallback)
            return false;
    }
    long double number = StrToFloatLoose(text);
    // Rounding comes before the zero and one tests, so a text that rounds to 0 or 1 is emptied
    // too.
    if (roundMode != 0)
        number = RoundByMode(roundMode, 0, number);
    // The tests look at the number before the factor is applied: with emptyIfOne, "1" gives an
    // empty text even when factor is 100.
    if ((emptyIfZero && number == 0) || (emptyIfOne && number == 1)) {
        out.clear();
        return valid;
    }
    FormatFloatSep(sep, decimals, intDigits, out, factor, number);
    if (plusSign && number > 0)
        out.prepend(u'+');
    return valid;
}

// Prepares the value in a fixed order (trim, delete characters, take off "%") and leaves the rest
// to FormatNumberCore. Validity is judged strictly in the data settings, because parseLoose is
// passed as false.
bool FormatNumberSpec(QStringView value, QStringView numberSpec, QStringView decSep,
                      long double factor, QStringView options, QStringView removeChars,
                      QStringView fallback, bool check, QString &out)
{
    QString v = value.toString();
    if (hasOption(options, u"1")) {
        v = Trim(v);
        if (v.isEmpty()) {
            out.clear();
            return true;
        }
    }
    if (!removeChars.isEmpty())
        v.remove(removeChars.toString());
    // Looked at after removeChars, so listing "%" there removes the sign before this test can see
    // it.
    const bool percent = hasOption(options, u"3") && v.endsWith(u'%');
    if (percent)
        v.chop(1);
    QString fb = fallback.toString();
    // The fallback is taken after the clean-up above, so an invalid value comes back trimmed,
    // stripped and without its "%".
    if (hasOption(options, u"2")) {
        fb = v;
        check = true;
    }
    int intDigits = 0;
    int decimals = 8;
    // "3.2" gives 3 whole digits and 2 decimals, ".2" gives 1 and 2. A spec without a dot, such as
    // "2", sets only the decimals and leaves intDigits 0, which turns padding off.
    if (numberSpec.contains(u'.')) {
        intDigits = StrToIntDef(PieceGet(numberSpec, u".", 1, 1, QString()), 1);
        decimals = StrToIntDef(PieceGet(numberSpec, u".", 2, 1, QString()), 8);
    } else {
        decimals = StrToIntDef(numberSpec, 8);
    }
    const bool valid = FormatNumberCore(v, decSep.isEmpty() ? QStringView(u".") : decSep, out,
                                        RoundModeFromList(options, 0), hasOption(options, u"6"),
                                        hasOption(options, u"5"), hasOption(options, u"4"), factor,
                                        false, false, fb, check, intDigits, decimals);
    if (valid && hasOption(options, u"3") && !out.isEmpty())
        out.append(u'%');
    return valid;
}

void FormatNumberTextComma(QStringView value, bool checkValid, QStringView fallback, QString &out,
                           long double factor)
{
    FormatNumberCore(value, u",", out, 0, false, false, false, factor, true, false, fallback,
                     checkValid, 0, 2);
}

void FormatPriceNoEmpty(QStringView value, QString &out, long double factor)
{
    if (TrimView(value).isEmpty())
        out.clear();
    else
        FormatNumberTextComma(value, false, {}, out, factor);
}

void FormatPriceNoZero(QStringView value, QString &out, long double factor)
{
    if (TrimView(value).isEmpty())
        out.clear();
    else
        FormatNumberCore(value, u",", out, 0, false, true, false, factor, true, false, {}, false, 0,
                         2);
}

void FormatPriceAsNeeded(QStringView value, QString &out, long double factor)
{
    // The separator trimmed below must be the "," that this call writes.
    FormatNumberTextComma(value, false, {}, out, factor);
    out = TrimZerosAfter(out, u",");
}

void FormatAmountComma(QString &out, long double factor, long double value)
{
    FormatFloatSep(u",", 2, 0, out, factor, value);
}

void FormatCountComma(QString &out, long double factor, long double value)
{
    // The factor is applied here and 1 is passed on, because the choice of decimals depends on the
    // product: 1.5 with factor 2 gives "3", with factor 1 "1,500".
    const long double x = factor * value;
    FormatFloatSep(u",", x != std::trunc(x) ? 3 : 0, 0, out, 1, x);
}

void FormatCountText(QStringView value, QString &out, bool emptyIfOne, bool keep3,
                     long double factor)
{
    const long double number = StrToFloatLoose(value);
    // Compared before the factor is applied, as in FormatNumberCore.
    if (emptyIfOne && number == 1) {
        out.clear();
        return;
    }
    FormatFloatSep(u",", 3, 0, out, factor, number);
    // "2,000" becomes "2", while "2,500" keeps all three decimals; the 4 is the length of ",000".
    if (!keep3 && out.endsWith(u",000"))
        out.chop(4);
}

QString FormatAmountText(QStringView text)
{
    return dataFixed(StrToFloatLoose(text), 2);
}

void FormatAmount(QString &out, long double value)
{
    out = dataFixed(value, 2);
}

void FormatAmountDec(int decimals, QString &out, long double value)
{
    out = dataFixed(value, decimals);
}

void FormatNumberTextDec(QStringView text, int decimals, bool dropZeroFraction_, QString &out,
                         long double def)
{
    long double v = 0;
    // On failure v is set explicitly, so the result does not depend on what the reader left in it.
    if (!TryStrToFloatLoose(text, v))
        v = def;
    out = dataFixed(v, decimals);
    if (dropZeroFraction_)
        dropZeroFraction(out);
}

void FormatCountAuto(QString &out, long double value)
{
    // Both roundings are compared, not the raw value, so a difference beyond the eighth decimal
    // does not force the long form: 1.5 gives "1.50", 1.234 gives "1.23400000".
    const long double r2 = RoundTo2Dec(value);
    const long double r8 = RoundTo8Dec(value);
    out = r2 == r8 ? dataFixed(r2, 2) : dataFixed(r8, 8);
}

void FormatFloat8Trim(QString &out, long double value)
{
    out = TrimZerosAfter(dataFixed(value, 8), QString(DataFormatSettings().DecimalSeparator));
}

// An empty sep or a text without it is returned unchanged, which protects the zeros of whole
// numbers. With sep ",", "0,50" becomes "0,5" and "12,00" becomes "12".
QString TrimZerosAfter(QStringView text, QStringView sep)
{
    const qsizetype p = sep.isEmpty() ? -1 : text.lastIndexOf(sep);
    if (p < 0)
        return text.toString();
    const qsizetype decimalsStart = p + sep.size();
    qsizetype end = text.size();
    while (end > decimalsStart && text[end - 1] == u'0')
        --end;
    // No decimal is left, so the cut moves back before the separator.
    if (end == decimalsStart)
        end = p;
    return text.left(end).toString();
}

QString FormatPriceMask(QStringView text, int decimals)
{
    // A copy, so the price separators do not reach the display settings used elsewhere.
    TFormatSettings fs = DisplayFormatSettings();
    fs.DecimalSeparator = FmtDecimalSeparator;
    fs.ThousandSeparator = FmtThousandSeparator;
    const QString zeros(qMax(0, decimals), u'0');
    // In the mask "," and "." are placeholders that FormatFloat replaces with the separators set
    // above; the section after ";" serves negative numbers.
    const QString mask = u"#,##0."_s + zeros + u";-#,##0."_s + zeros;
    return FormatFloat(mask, StrToFloatLoose(text), fs);
}

void FormatPriceTextImplied(QStringView text, bool impliedCents, QString &out)
{
    const QStringView t = TrimView(text);
    long double v = StrToFloatLoose(t);
    int decimals = 2;
    // The later of the two separators counts as the decimal one: "12,5" and "1.234,5" both give
    // one decimal.
    const qsizetype sep = qMax(t.lastIndexOf(u'.'), t.lastIndexOf(u','));
    if (sep >= 0) {
        // A bare separator at the end, as in "12,", keeps 2 decimals and also prevents the reading
        // as hundredths.
        if (t.size() - sep - 1 > 0)
            decimals = int(t.size() - sep - 1);
    } else if (impliedCents) {
        // "1234" becomes 12.34.
        v /= 100;
    }
    out = dataFixed(v, decimals);
}

bool ValueOrPercentOf(QStringView text, long double &value, int mode, long double def,
                      long double base)
{
    QStringView t = TrimView(text);
    bool percent = mode == 1;
    // With base 50, "20%" in mode 0 and "20" in mode 1 both give 10. In other modes the "%" stays
    // in the text that is read.
    if (t.endsWith(u'%') && (mode == 0 || mode == 1)) {
        percent = true;
        t.chop(1);
    }
    long double v = 0;
    if (!TryStrToFloatLoose(t, v)) {
        // def is handed back as it is, not taken as a percentage of base.
        value = def;
        return false;
    }
    value = percent ? base * v / 100 : v;
    return true;
}

long double FirstWordToFloatDef(QStringView text, long double def)
{
    // Trimming first keeps a leading blank from producing an empty first word; "12 kg" reads as
    // 12.
    const QStringView t = TrimView(text);
    const qsizetype blank = t.indexOf(u' ');
    return StrToFloatLooseDef(blank < 0 ? t : t.left(blank), def);
}

bool TryCompactDate(QStringView text, TDateTime &value, bool requireNonEmpty, bool requireTime,
                    bool requireMs, int kind)
{
    bool ok = false;
    // value is written on failure too, so callers must go by the result.
    value = TryCompactToDateTime(text, ok, kind, requireNonEmpty, requireTime, requireMs);
    return ok;
}

bool HasDecimalSeparator(QStringView text)
{
    return text.contains(DataFormatSettings().DecimalSeparator) ||
           text.contains(DisplayFormatSettings().DecimalSeparator);
}

bool FormatEANValue(QString &value, QStringView options)
{
    // Worked on as a copy, so a code that fails leaves value untouched; option "5" then changes
    // only the result.
    QString code = value;
    const bool ok = NormEANCode(code, hasOption(options, u"2"), hasOption(options, u"3"),
                                hasOption(options, u"4"));
    if (ok) {
        value = code;
        // The length is tested after normalizing, which may have changed it.
        if (hasOption(options, u"1") && (code.size() == 8 || code.size() == 13))
            value = XMLTagEncodedShort(u"ean", code);
    }
    return ok || hasOption(options, u"5");
}
