/*
 * Formats and converts values so that bad input yields a fallback or a flag, and gathers small
 * helpers for integers, versions, ranges and memory copies. The formatting functions wrap routines
 * that report failure and then return a plainer text instead; the other helpers stand largely on
 * their own. RoundHalfUp also depends on the CompatSwitch settings, so its result can differ for
 * the same argument.
 */
#include "safeformat.h"

#include "compatcodes.h"
#include "platform/rtlstrings.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;

QString SafeFormat(QStringView Fmt, FormatArgs Args)
{
    return SafeFormatFS(Fmt, Args, FormatSettings());
}

QString SafeFormatFS(QStringView Fmt, FormatArgs Args, const TFormatSettings &FS)
{
    QString result;
    if (!TryFormat(Fmt, Args, FS, result))
        return Fmt.toString();
    return result;
}

QString SafeFormatFloat(QStringView Fmt, long double Value, const TFormatSettings &FS)
{
    QString result;
    if (!TryFormatFloat(Fmt, Value, FS, result))
        return FloatToStr(Value, FormatSettings());
    return result;
}

QString IntToStrWidth(int Width, QChar PadChar, int MaxLen, int64_t Value)
{
    const bool negative = Value < 0;
    // Negated as unsigned, because the lowest int64_t has no positive counterpart.
    const uint64_t magnitude = negative ? 0 - uint64_t(Value) : uint64_t(Value);
    QString digits = QString::number(magnitude);
    QString s;
    if (negative && Width > 1) {
        // The padding goes between sign and digits: -42 in Width 6 becomes "-00042" with PadChar
        // "0".
        s = u'-' + QString(std::max<qsizetype>(0, Width - 1 - digits.size()), u' ') + digits;
    } else {
        if (negative)
            digits.prepend(u'-');
        s = QString(std::max<qsizetype>(0, Width - digits.size()), u' ') + digits;
    }
    if (PadChar != u' ')
        s.replace(u' ', PadChar);
    // The tail is kept, so the sign and leading digits are lost first; a negative MaxLen means no
    // limit.
    if (MaxLen >= 0 && s.size() > MaxLen)
        s = s.last(MaxLen);
    return s;
}

QString ByteSizeToText(QStringView Fmt, int64_t Size)
{
    if (Size < 1024)
        return Int64ToText(Size) + u" B"_s;
    long double value = 0;
    QString unit;
    if (Size < (int64_t(1) << 20)) {
        value = (long double)Size / 1024;
        unit = u"kB"_s;
    } else if (Size < (int64_t(1) << 30)) {
        value = (long double)Size / (1 << 20);
        unit = u"MB"_s;
    } else {
        // From GB on the value comes from whole MB.
        const long double mb = (long double)(Size >> 20);
        if (Size < (int64_t(1) << 40)) {
            value = mb / (1 << 10);
            unit = u"GB"_s;
        } else if (Size < (int64_t(1) << 50)) {
            value = mb / (1 << 20);
            unit = u"TB"_s;
        } else {
            value = mb / (1 << 30);
            unit = u"PB"_s;
        }
    }
    return SafeFormat(Fmt, {value, unit, Size});
}

int64_t RoundHalfUp(long double X)
{
    if (!CompatSwitch(cc_6b3)) {
        const long double scale = CompatSwitch(cc_6b32) ? 100 : 1000;
        // This first rounding can lift a value to the half: at scale 1000, 2.4996 becomes 2.5 and
        // ends as 3.
        X = std::nearbyint(X * scale) / scale; // ties to even
    }
    if (std::isnan(X))
        return 0;
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    const long double y = std::trunc(X >= 0 ? X + 0.5L : X - 0.5L);
    // Clamped before the cast, which is undefined for values outside int64_t.
    if (y >= 9223372036854775807.0L)
        return std::numeric_limits<int64_t>::max();
    if (y <= -9223372036854775808.0L)
        return std::numeric_limits<int64_t>::min();
    return int64_t(y);
}

int64_t PowerInt64(int64_t Base, int Exponent)
{
    // Unsigned, so an overflowing product wraps in a defined way; an Exponent of 0 or less gives
    // 1.
    uint64_t result = 1;
    for (int i = 0; i < Exponent; ++i)
        result *= uint64_t(Base);
    return int64_t(result);
}

int CompareInt64(int64_t A, int64_t B)
{
    return A < B ? -1 : (A > B ? 1 : 0);
}

int CompareUInt64(uint64_t A, uint64_t B)
{
    return A < B ? -1 : (A > B ? 1 : 0);
}

int CompareExtended(long double A, long double B)
{
    // A NaN needs its own test: both comparisons with it are false and would report equality.
    if (std::isnan(A) || std::isnan(B) || A < B)
        return -1;
    return A > B ? 1 : 0;
}

uint16_t HighWordOf(uint32_t V)
{
    return uint16_t(V >> 16);
}

uint8_t HighByteOf(uint16_t V)
{
    return uint8_t(V >> 8);
}

QString Int64ToText(int64_t V)
{
    return QString::number(V);
}

bool TryTextToVersion(QStringView Text, uint64_t &Version)
{
    if (TrimView(Text).isEmpty())
        return false;
    const QList<QStringView> parts = Text.split(u'.');
    uint64_t v = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        int64_t part = 0;
        if (i < parts.size() && !TryStrToInt64(TrimView(parts[i]), part))
            return false;
        // The first part ends up in the top 16 bits; missing parts count as 0 and a part keeps
        // only its low 16 bits. "1.2" gives 0x0001000200000000, and parts past the fourth are not
        // read.
        v = (v << 16) | (uint64_t(part) & 0xFFFF);
    }
    Version = v;
    return true;
}

uint64_t TextToVersionDef(QStringView Text, uint64_t Default)
{
    uint64_t v = 0;
    return TryTextToVersion(Text, v) ? v : Default;
}

QString VersionToText(uint64_t Version)
{
    return u"%1.%2.%3.%4"_s.arg(Version >> 48)
        .arg((Version >> 32) & 0xFFFF)
        .arg((Version >> 16) & 0xFFFF)
        .arg(Version & 0xFFFF);
}

int IntRangesToArray(QStringView Text, QList<int32_t> &Ints, int MaxCount, QStringView ListSep,
                     QStringView RangeSep, int32_t MinValue, int32_t MaxValue)
{
    Ints.clear();
    if (Text.isEmpty() || ListSep.isEmpty())
        return 0;
    for (QStringView item : Text.split(ListSep)) {
        if (MaxCount >= 0 && Ints.size() >= MaxCount)
            break;
        const qsizetype sep = RangeSep.isEmpty() ? -1 : item.indexOf(RangeSep);
        int32_t first = 0;
        if (!TryStrToInt(TrimView(sep < 0 ? item : item.first(sep)), first))
            continue;
        int32_t last = first;
        // An unreadable end leaves just the first number, while an unreadable start drops the
        // item.
        if (sep >= 0 && !TryStrToInt(TrimView(item.sliced(sep + RangeSep.size())), last))
            last = first;
        // Held in 64 bits so that the loop can step past an upper bound of INT32_MAX and end; a
        // range running backwards adds nothing.
        const int64_t from = std::max<int64_t>(first, MinValue);
        const int64_t to = std::min<int64_t>(last, MaxValue);
        for (int64_t v = from; v <= to; ++v) {
            if (MaxCount >= 0 && Ints.size() >= MaxCount)
                break;
            Ints.append(int32_t(v));
        }
    }
    return int(Ints.size());
}

void CopyWideChars(const char16_t *Source, char16_t *Dest, qsizetype Count)
{
    // memmove allows the two ranges to overlap; Count is in characters here, in bytes in
    // MoveBytesTo.
    if (Count > 0)
        std::memmove(Dest, Source, size_t(Count) * sizeof(char16_t));
}

void MoveBytesTo(void *Dest, const void *Source, qsizetype Count)
{
    if (Count > 0)
        std::memmove(Dest, Source, size_t(Count));
}
