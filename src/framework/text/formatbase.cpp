/*
 * Converts numbers, dates, variants and colours to and from text and rounds amounts by numbered
 * modes. Two mutable settings records steer number texts: one with "." for data, one Czech for
 * display. The price and sum rounding modes are separate process-wide values that the short
 * rounding helpers read at each call, so configuration should set them before amounts are
 * computed. Rounding splits a scaled amount into integers before it decides, to keep binary noise
 * out of ties. Date parsing rests on the 17-digit compact stamp, whose missing tail can be taken
 * from a fallback date chosen by kind.
 */
#include "formatbase.h"

#include "safeformat.h"

#include "platform/codepage.h"
#include "platform/colorident.h"
#include "platform/rtlformat.h"
#include "platform/rtlstrings.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Each mode is a value on its own that guards no other data, so atomic access with relaxed
// ordering is enough for reading and setting it from different threads.
std::atomic<uint8_t> g_priceRoundMode{1};
std::atomic<uint8_t> g_sumRoundMode{1};

TFormatSettings dataSettingsFrom(TFormatSettings fs)
{
    fs.DecimalSeparator = u'.';
    fs.ThousandSeparator = QChar();
    return fs;
}

// Beyond this a scaled amount no longer fits the 64-bit integer of the rounding.
constexpr long double Int64Limit = 9.2e18L;

long double pow10(int e)
{
    long double r = 1;
    for (int i = 0; i < (e < 0 ? -e : e); ++i)
        r *= 10;
    return e < 0 ? 1 / r : r;
}

// The scaled value x * 10^-digit, and the way back.
long double scaleUp(long double x, int digit)
{
    // The exponent passed to pow10 is kept non-negative and the operation is switched instead.
    // Powers up to 10^18 are exact in a long double, whereas 0.01 is not and would add an error of
    // its own.
    return digit < 0 ? x * pow10(-digit) : x / pow10(digit);
}

long double scaleDown(long double v, int digit)
{
    return digit < 0 ? v / pow10(-digit) : v * pow10(digit);
}

// A scaled amount as a whole part and a remainder of 'unit' parts, after rounding off the
// binary noise of the multiplication (0.29 * 100 = 28.999999999999996): fifteen significant
// digits, the decimal precision a double keeps, and at most nine decimals. False when the value
// is so large that it has no fraction anyway.
struct Decimal
{
    int64_t whole = 0;
    int64_t rest = 0; // same sign as the value, |rest| < unit
    int64_t unit = 1;
};

bool toDecimal(long double v, Decimal &d)
{
    const long double a = std::fabs(v);
    // Kept just below the int64_t maximum of about 9.22e18, so the conversions to integer further
    // down stay in range.
    if (a >= 9e18L)
        return false;
    int intDigits = 0;
    for (long double p = 1; p <= a; p *= 10)
        ++intDigits;
    // For 28.999999999999996 there are 2 integer digits, so decimals is min(9, 13) = 9. Scaled by
    // 10^9 and rounded this is 29000000000, which splits into whole 29 and rest 0, and the noise
    // is gone.
    const int decimals = std::min(9, 15 - intDigits);
    if (decimals < 0) {
        const int64_t step = int64_t(pow10(-decimals));
        d.whole = std::llrint(v / static_cast<long double>(step)) * step;
        d.rest = 0;
        d.unit = 1;
        return true;
    }
    d.unit = int64_t(pow10(decimals));
    const int64_t r = std::llrint(v * static_cast<long double>(d.unit));
    d.whole = r / d.unit;
    d.rest = r % d.unit;
    return true;
}

long double roundScaled(uint8_t mode, long double v)
{
    Decimal d;
    if (!toDecimal(v, d))
        return v; // whole at this size
    // The sign has to come from rest, because whole loses it for small values: -0.5 splits into
    // whole 0 and rest -500000000.
    const int64_t sign = d.rest < 0 ? -1 : 1;
    // Comparing twice the remainder with the unit finds the exact half in integers. The unit is at
    // most 10^9, so the doubling cannot overflow.
    const int64_t twice = 2 * (d.rest < 0 ? -d.rest : d.rest);
    int64_t r = d.whole;
    switch (mode) {
    case 2:
        if (twice > d.unit || (twice == d.unit && (d.whole & 1)))
            r += sign;
        break;
    case 3:
        break;
    default: // 4
        if (d.rest != 0)
            r += sign;
        break;
    }
    return static_cast<long double>(r);
}

// Mode 1 for an unscaled x. Each branch checks the size before RoundHalfUp and hands x back
// unchanged when the scaled value would not fit 64 bits.
long double roundHalfUpScaled(long double x, int digit)
{
    if (digit > 0) {
        const long double v = x / pow10(digit);
        if (std::fabs(v) >= Int64Limit)
            return x;
        return static_cast<long double>(RoundHalfUp(v)) * pow10(digit);
    }
    if (digit == 0)
        return std::fabs(x) >= Int64Limit ? x : static_cast<long double>(RoundHalfUp(x));
    // A whole amount has no decimals to round, and returning it here spares it the scaling and its
    // possible loss of digits.
    if (x == std::trunc(x))
        return x;
    // Keep the scaled value within 18 digits: fewer decimals for larger amounts.
    const long double a = std::fabs(x);
    // k becomes the number of integer digits, counted from 10 upwards, and k - 18 is the finest
    // decimal place still allowed. For x = 12345678901.5 the loop stops at k = 11, so a digit of
    // -8 is relaxed to -7, while -2 stays -2. From 10^18 on, e is 0.
    int k = 10;
    long double limit = 1e10L;
    while (k <= 18 && !(a < limit)) {
        ++k;
        limit *= 10;
    }
    const int e = k <= 18 ? std::max(digit, k - 18) : std::max(digit, 0);
    const long double scale = pow10(-e);
    const long double v = x * scale;
    if (std::fabs(v) >= Int64Limit)
        return x;
    return static_cast<long double>(RoundHalfUp(v)) / scale;
}

// Range and NaN are settled before llrint, whose result is unspecified for values that do not fit.
// Too large or too small values stop at the int64_t limits and NaN becomes 0.
int64_t saturatingInt64(long double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9223372036854775807.0L)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0L)
        return std::numeric_limits<int64_t>::min();
    return std::llrint(v);
}

// Accepts plain digits 0 to 9 only, with no sign, blank or separator. The limit is exclusive, and
// 0 means none beyond the 64-bit range. The output is written only on success, so a caller's
// earlier value survives a failure.
bool tryDigitsToUInt(QStringView text, uint64_t &value, uint64_t limit)
{
    if (text.isEmpty())
        return false;
    uint64_t acc = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < u'0' || u > u'9')
            return false;
        const uint64_t digit = u - u'0';
        // Tested before multiplying, since unsigned overflow would wrap silently and let a too
        // long number pass as a small one.
        if (acc > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return false;
        acc = acc * 10 + digit;
    }
    if (limit != 0 && acc >= limit)
        return false;
    value = acc;
    return true;
}

QString fmt(QStringView pattern, TDateTime x)
{
    return FormatDateTime(pattern, x, DataFormatSettings());
}

// The platform's variant-to-text, numbers with the given settings.
QString variantText(const QVariant &v, const TFormatSettings &fs)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? u"True"_s : u"False"_s;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::SChar:
        return QString::number(v.toLongLong());
    // Unsigned types have their own branch because an unsigned 64-bit value above the int64_t
    // maximum would come out negative through toLongLong.
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return QString::number(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatToStr(v.toDouble(), fs);
    case QMetaType::QDateTime:
        // Dates and times are formatted without fs, so the data and display variants of the
        // callers give the same text for them; fs matters only for floating-point values.
        return FormatDateTime(u"c", qDateTimeToDateTime(v.toDateTime()));
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        return FormatDateTime(u"c", EncodeDate(d.year(), d.month(), d.day()));
    }
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        return FormatDateTime(u"c", EncodeTime(t.hour(), t.minute(), t.second(), t.msec()));
    }
    case QMetaType::QByteArray:
        return ansiCodePage().decode(v.toByteArray());
    default:
        return v.toString();
    }
}

} // namespace

TFormatSettings CzechFormatSettings()
{
    TFormatSettings fs;
    fs.DecimalSeparator = u',';
    // This is a no-break space, not the ordinary one, so display numbers with grouping do not
    // compare equal to text typed with a normal space.
    fs.ThousandSeparator = QChar(0x00A0);
    fs.DateSeparator = u'.';
    fs.TimeSeparator = u':';
    fs.ListSeparator = u';';
    fs.ShortDateFormat = u"d.m.yyyy"_s;
    fs.LongDateFormat = u"d. mmmm yyyy"_s;
    fs.ShortTimeFormat = u"h:nn"_s;
    fs.LongTimeFormat = u"h:nn:ss"_s;
    fs.TimeAMString = u"dop."_s;
    fs.TimePMString = u"odp."_s;
    fs.CurrencyString = u"Kč"_s;
    fs.CurrencyFormat = 3;
    fs.NegCurrFormat = 8;
    fs.CurrencyDecimals = 2;
    fs.LongMonthNames = {u"leden"_s,  u"únor"_s,   u"březen"_s,   u"duben"_s,
                         u"květen"_s, u"červen"_s, u"červenec"_s, u"srpen"_s,
                         u"září"_s,   u"říjen"_s,  u"listopad"_s, u"prosinec"_s};
    fs.ShortMonthNames = {u"led"_s, u"úno"_s, u"bře"_s, u"dub"_s, u"kvě"_s, u"čvn"_s,
                          u"čvc"_s, u"srp"_s, u"zář"_s, u"říj"_s, u"lis"_s, u"pro"_s};
    fs.LongDayNames = {u"neděle"_s,  u"pondělí"_s, u"úterý"_s, u"středa"_s,
                       u"čtvrtek"_s, u"pátek"_s,   u"sobota"_s};
    fs.ShortDayNames = {u"ne"_s, u"po"_s, u"út"_s, u"st"_s, u"čt"_s, u"pá"_s, u"so"_s};
    return fs;
}

TFormatSettings &DataFormatSettings()
{
    // Built on first use, so other static initialisers may call this. Callers get a reference to
    // the one shared record, and a change through it affects later conversions everywhere; nothing
    // here locks it.
    static TFormatSettings fs = dataSettingsFrom(CzechFormatSettings());
    return fs;
}

TFormatSettings &DisplayFormatSettings()
{
    static TFormatSettings fs = CzechFormatSettings();
    return fs;
}

void InitFormatBaseSettings()
{
    // The records are assigned in place, so references obtained earlier stay valid and see the new
    // values. FormatSettings() is overwritten as well, and earlier adjustments to the three
    // records are lost.
    DisplayFormatSettings() = CzechFormatSettings();
    DataFormatSettings() = dataSettingsFrom(CzechFormatSettings());
    FormatSettings() = CzechFormatSettings();
}

// --- rounding modes -----------------------------------------------------------------------

QStringView RoundModeName(uint8_t mode)
{
    // The position in this table is the mode number, so reordering it would change the meaning of
    // stored mode numbers.
    static constexpr QStringView names[] = {u"none", u"5to10", u"even", u"trunc", u"up", u"simple"};
    return mode < std::size(names) ? names[mode] : QStringView();
}

uint8_t TextToRoundMode(QStringView text, uint8_t def)
{
    const QStringView t = TrimView(text);
    // The loop relies on RoundModeName returning an empty view past the last mode, so a mode with
    // an empty name would hide those after it.
    for (uint8_t i = 0; !RoundModeName(i).isEmpty(); ++i) {
        if (SameText(t, RoundModeName(i)))
            return i;
    }
    return def;
}

uint8_t PriceRoundMode()
{
    return g_priceRoundMode.load(std::memory_order_relaxed);
}

uint8_t SumRoundMode()
{
    return g_sumRoundMode.load(std::memory_order_relaxed);
}

void SetPriceRoundMode(uint8_t mode)
{
    g_priceRoundMode.store(mode, std::memory_order_relaxed);
}

void SetSumRoundMode(uint8_t mode)
{
    g_sumRoundMode.store(mode, std::memory_order_relaxed);
}

void SetPriceRoundModeByName(QStringView name)
{
    SetPriceRoundMode(TextToRoundMode(name, 1));
}

void SetSumRoundModeByName(QStringView name)
{
    SetSumRoundMode(TextToRoundMode(name, 1));
}

// --- numbers ------------------------------------------------------------------------------

QString CommaToDecSep(QStringView text)
{
    QString s = text.toString();
    // Every comma is replaced, so "1,5" becomes "1.5", but a comma used for grouping also turns
    // into a decimal separator.
    s.replace(u',', DataFormatSettings().DecimalSeparator);
    return s;
}

QString FloatToDataText(long double x)
{
    return FloatToStrF(x, ffGeneral, 18, 0, DataFormatSettings());
}

QString FloatToDisplayText(long double x)
{
    return FloatToStrF(x, ffGeneral, 18, 0, DisplayFormatSettings());
}

bool TryDataStrToFloatDef(QStringView text, long double &value, long double def)
{
    if (TryStrToFloat(CommaToDecSep(text), value, DataFormatSettings()))
        return true;
    // On failure value still receives def, so the caller may use it without looking at the result.
    value = def;
    return false;
}

bool TryDataStrToFloat(QStringView text)
{
    long double v = 0;
    return TryDataStrToFloatDef(text, v, 0);
}

bool TryDigitsToUInt64(QStringView text, uint64_t &value)
{
    return tryDigitsToUInt(text, value, 0);
}

bool TryDigitsToUInt55(QStringView text, uint64_t &value)
{
    return tryDigitsToUInt(text, value, uint64_t(1) << 55);
}

bool TryDigitsToUInt56(QStringView text, uint64_t &value)
{
    return tryDigitsToUInt(text, value, uint64_t(1) << 56);
}

bool TryStrToFloatLoose(QStringView text, long double &value)
{
    QStringView t = TrimView(text);
    if (t.isEmpty())
        return false;
    // One leading double minus is dropped as a whole, so "--5" reads as 5 and not as -5.
    if (t.startsWith(u"--"))
        t = t.mid(2);
    const QString s = CommaToDecSep(t);
    // A lone separator, typed as "," or ".", counts as no number.
    if (s.size() == 1 && s[0] == DataFormatSettings().DecimalSeparator)
        return false;
    return TryStrToFloat(s, value, DataFormatSettings());
}

long double StrToFloatLoose(QStringView text)
{
    return StrToFloatLooseDef(text, 0);
}

long double StrToFloatLooseDef(QStringView text, long double def)
{
    long double v = 0;
    return TryStrToFloatLoose(text, v) ? v : def;
}

// --- rounding -----------------------------------------------------------------------------

long double RoundByMode(uint8_t mode, int digit, long double x)
{
    // Infinite and NaN amounts, and digits outside -18 to 18, pass through unchanged. The bound
    // keeps the powers of ten exact and their loops short.
    if (!std::isfinite(x) || digit < -18 || digit > 18)
        return x;
    switch (mode) {
    case 1:
        return roundHalfUpScaled(x, digit);
    case 2:
    case 3:
    case 4:
        // With digit -2 and mode 3, 1.239 is scaled to 123.9, cut to 123 and scaled back to 1.23;
        // mode 4 gives 1.24.
        return scaleDown(roundScaled(mode, scaleUp(x, digit)), digit);
    default:
        return x;
    }
}

int64_t RoundToInt64ByMode(uint8_t mode, long double x)
{
    // Modes that leave x unrounded still end in a whole number, because the final conversion uses
    // the current floating-point rounding direction. By default mode 0 therefore turns 2.5 into 2.
    return saturatingInt64(RoundByMode(mode, 0, x));
}

int64_t RoundToInt64(long double x)
{
    return RoundToInt64ByMode(PriceRoundMode(), x);
}

long double RoundTo8Dec(long double x)
{
    return RoundByMode(PriceRoundMode(), -8, x);
}

long double RoundTo2Dec(long double x)
{
    return RoundByMode(PriceRoundMode(), -2, x);
}

long double RoundToCents(long double x)
{
    return RoundTo2Dec(x);
}

long double RoundToWhole(long double x)
{
    // Unlike the other short helpers this one follows the sum mode, so changing the price mode
    // does not affect it.
    return RoundByMode(SumRoundMode(), 0, x);
}

// --- dates and times ----------------------------------------------------------------------

QString DateToYMDText(TDateTime x)
{
    return fmt(u"yyyymmdd", x);
}

QString NowToYMDText()
{
    return DateToYMDText(Now());
}

QString TimeToHNSZText(TDateTime x)
{
    return fmt(u"hhnnsszzz", x);
}

QString TimeToHNSZStamp(TDateTime x)
{
    return TimeToHNSZText(x);
}

QString DateTimeToFileStamp(TDateTime x)
{
    return fmt(u"yyyymmdd_hhnnss", x);
}

QString NowToFileStamp()
{
    return DateTimeToFileStamp(Now());
}

QString DateTimeToCompactText(TDateTime x)
{
    return fmt(u"yyyymmddhhnnsszzz", x);
}

QString NowToCompactText()
{
    return DateTimeToCompactText(Now());
}

QString DateTimeToISOText(TDateTime x)
{
    return fmt(u"yyy-mm-dd\"T\"hh:nn:ss.zzz", x);
}

QString DateTimeToLocaleText(bool withDate, bool withTime, bool longDate, TDateTime x,
                             bool longTime)
{
    const TFormatSettings &fs = DisplayFormatSettings();
    QString pattern;
    if (withDate)
        pattern = longDate ? fs.LongDateFormat : fs.ShortDateFormat;
    if (withTime) {
        if (!pattern.isEmpty())
            pattern += u' ';
        pattern += longTime ? fs.LongTimeFormat : fs.ShortTimeFormat;
    }
    // An empty pattern would mean the platform's default form.
    return pattern.isEmpty() ? QString() : FormatDateTime(pattern, x, fs);
}

QString NowToLocaleText(bool withDate, bool withTime, bool longDate, bool longTime)
{
    return DateTimeToLocaleText(withDate, withTime, longDate, Now(), longTime);
}

QString DateTimeToTemplateText(bool longDate, bool longTime, QStringView format, TDateTime x,
                               QStringView templ)
{
    const TFormatSettings &fs = DisplayFormatSettings();
    QString pattern = format.toString();
    if (pattern.isEmpty())
        pattern = (longDate ? fs.LongDateFormat : fs.ShortDateFormat) + u' ' +
                  (longTime ? fs.LongTimeFormat : fs.ShortTimeFormat);
    const QString text = FormatDateTime(pattern, x, fs);
    return SafeFormat(templ.isEmpty() ? QStringView(u"%s") : templ, {text});
}

// The value -1 marks an open end. A missing start leaves a text beginning with "-", a missing end
// leaves only the start stamp, and two open ends give an empty text.
QString DateTimeRangeText(TDateTime from, TDateTime to)
{
    QString s;
    if (from != -1)
        s = DateTimeToCompactText(from);
    if (to != -1)
        s += u'-' + DateTimeToCompactText(to);
    return s;
}

QString CompactToDisplayDate(QStringView compact)
{
    // Positions count from 1 in the stamp, so "20240305" becomes "05.03.2024" with its leading
    // zeros kept. The pieces are copied without checking that they form a date.
    return Copy(compact, 7, 2) + u'.' + Copy(compact, 5, 2) + u'.' + Copy(compact, 1, 4);
}

QString CompactToDisplayTime(QStringView compact)
{
    return Copy(compact, 9, 2) + u':' + Copy(compact, 11, 2) + u':' + Copy(compact, 13, 2);
}

QString CompactToDisplayDateTime(QStringView compact)
{
    return CompactToDisplayDate(compact) + u' ' + CompactToDisplayTime(compact);
}

TDateTime DateTimeOrNow(const TDateTime *p)
{
    return p ? *p : Now();
}

QString SpacesText(int count)
{
    return count > 0 ? QString(count, u' ') : QString();
}

TDateTime DateTimeOfKind(int kind)
{
    switch (kind) {
    case 2:
        return EncodeDate(2001, 1, 1);
    case 3:
        return Now();
    case 4:
        return EncodeDateTime(2999, 12, 31, 23, 59, 59, 999);
    case 5:
        return -2147483648.0;
    case 6:
        return 2147483647.0;
    case 7:
        return Now() - 1;
    case 8:
        return -1;
    case 9:
        return Date();
    case 10:
        return Date() + EncodeTime(23, 59, 59, 999);
    case 11:
        return Date() + 1;
    default:
        return 0;
    }
}

// --- compact parsing ----------------------------------------------------------------------

TDateTime TryCompactToDateTime(QStringView text, bool &ok, int kind, bool requireText,
                               bool requireTime, bool requireMs)
{
    ok = false;
    const TDateTime fallback = DateTimeOfKind(kind);
    QString s = text.toString();
    // Only the missing tail is appended. With kind 4, "202403" becomes "20240331235959999", the
    // end of that month; "202402" would get day 31 and be refused. Kind 0 switches the completion
    // off, so a short text fails.
    if (s.size() < 17 && kind != 0)
        s += DateTimeToCompactText(fallback).mid(s.size());
    auto piece = [&s](int from, int count) {
        int32_t v = -1;
        // A piece that is missing or not a number becomes -1, which no date or time part can be,
        // so the encoding below refuses it.
        if (!TryStrToInt(Copy(s, from, count), v))
            v = -1;
        return v;
    };
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(piece(1, 4), piece(5, 2), piece(7, 2), date) ||
        !TryEncodeTime(piece(9, 2), piece(11, 2), piece(13, 2), piece(15, 3), time))
        return fallback;
    // The requirements look at the length of the original text, not of the completed s, which
    // would hide what was missing. Date and time to the second take 14 characters, with
    // milliseconds 17.
    if ((requireText && text.isEmpty()) || (requireTime && text.size() < 14) ||
        (requireMs && text.size() < 17))
        return fallback;
    ok = true;
    return ReplaceTime(date, time);
}

TDateTime CompactToDateTimeDef(QStringView text, bool partial, TDateTime def)
{
    bool ok = false;
    // Kind 3 completes a partial text from the current moment. Without partial, the full 17
    // characters are required. A failure yields def, not the current time.
    const TDateTime v = TryCompactToDateTime(text, ok, 3, true, !partial, !partial);
    return ok ? v : def;
}

TDateTime CompactToDateTimeKind(QStringView text, int kind, bool partial)
{
    bool ok = false;
    return TryCompactToDateTime(text, ok, kind, true, !partial, !partial);
}

TDateTime TimeTextOnDate(QStringView timeText, int kind, TDateTime date)
{
    bool ok = false;
    // The date supplies the first eight digits and the kind completes a short time: "0830" with
    // kind 4 means 08:30:59.999 on that date. With kind 0 the time needs all nine digits.
    return TryCompactToDateTime(DateToYMDText(date).append(timeText), ok, kind, false, false,
                                false);
}

// --- variants -----------------------------------------------------------------------------

QString VarToTextDef(const QVariant &value, QStringView def, bool boolsAsDigits)
{
    if (value.isNull())
        return def.toString();
    if (boolsAsDigits && value.typeId() == QMetaType::Bool)
        return value.toBool() ? u"1"_s : u"0"_s;
    return variantText(value, DisplayFormatSettings());
}

QString VarToDataTextDef(const QVariant &value, QStringView def)
{
    if (value.isNull())
        return def.toString();
    return variantText(value, DataFormatSettings());
}

QString VarToDataText(const QVariant &value)
{
    return VarToDataTextDef(value, {});
}

QString VarValueToDataText(const QVariant &value)
{
    return VarToDataText(value);
}

QString VarToLogText(const QVariant &value)
{
    // Null gets a visible mark so that a log can tell it from an empty string.
    if (value.isNull())
        return u"*NULL*"_s;
    return VarToTextDef(value, {});
}

// --- colours ------------------------------------------------------------------------------

TColor MakeRGBColor(uint8_t red, uint8_t green, uint8_t blue)
{
    // Red sits in the lowest byte, so red 0x12, green 0x34 and blue 0x56 give 0x563412, the
    // reverse of the order in "#123456".
    return TColor(uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16);
}

bool TryTextToColor(QStringView text, TColor &color, TColor def)
{
    color = def;
    int32_t v = 0;
    if (text.startsWith(u'#')) {
        // The pairs are taken from last to first because the text has red first and the number has
        // it lowest: "#123456" is read as "$563412".
        const QString hex = u'$' + Copy(text, 6, 2) + Copy(text, 4, 2) + Copy(text, 2, 2);
        if (!TryStrToInt(hex, v))
            return false;
        color = v;
        return true;
    }
    // The order decides: a full identifier first, then the same text with "cl" in front, so "Red"
    // is found as "clRed", and a plain number last. When none fits, color keeps def.
    if (IdentToColor(text, v) || IdentToColor(u"cl"_s.append(text), v) || TryStrToInt(text, v)) {
        color = v;
        return true;
    }
    return false;
}

TColor TextToColorDef(QStringView text, TColor def)
{
    TColor c = def;
    TryTextToColor(text, c, def);
    return c;
}

// A colour with a known identifier is written by name, others as "#RRGGBB" in upper case. A name
// stripped of "cl" can be read back, since TryTextToColor tries that prefix itself.
QString ColorToText(TColor color, bool stripCl)
{
    QString ident;
    if (ColorToIdent(color, ident))
        return stripCl && ident.startsWith(u"cl") ? ident.mid(2) : ident;
    // System colours have to be resolved to real components first, because their own low byte is
    // an index and not an amount of red.
    const uint32_t rgb = uint32_t(ColorToRGB(color));
    return u"#%1%2%3"_s.arg(rgb & 0xFF, 2, 16, QChar(u'0'))
        .arg((rgb >> 8) & 0xFF, 2, 16, QChar(u'0'))
        .arg((rgb >> 16) & 0xFF, 2, 16, QChar(u'0'))
        .toUpper();
}

void FixDateSeparator(uint32_t LCID, TFormatSettings &Settings)
{
    // Only the Czech locale's data is known here: its separator is ".".
    if (LCID != CzechLCID)
        return;
    Settings.DateSeparator = u'.';
}

void FixDateSeparator(uint32_t LCID)
{
    // Works on the general FormatSettings() record; the data and display records keep their
    // separators.
    FixDateSeparator(LCID, FormatSettings());
}
