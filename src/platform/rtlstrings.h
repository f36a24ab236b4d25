// The platform's basic string routines that the framework's text code relies on, with the
// platform's rules (what Trim removes, how integers are read, ASCII-only versus locale case).
// Positions are 1-based where the routine's name comes from the platform (Pos, PosEx, Copy).
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

// Removes characters with codes up to 32 (blank and control characters) at the ends.
QString Trim(QStringView s);
QString TrimLeft(QStringView s);
QString TrimRight(QStringView s);
QStringView TrimView(QStringView s);

// Case conversion and comparison of ASCII letters only.
QString UpperCase(QStringView s);
QString LowerCase(QStringView s);
bool SameText(QStringView a, QStringView b);
int CompareText(QStringView a, QStringView b);
int CompareStr(QStringView a, QStringView b);

// Case conversion and comparison through the locale (all of Unicode).
QString AnsiUpperCase(QStringView s);
QString AnsiLowerCase(QStringView s);
bool AnsiSameText(QStringView a, QStringView b);

// Integer texts as the platform reads them: optional leading blanks, a sign, decimal digits or
// a hex form ("$1F", "0x1F", "x1F"); nothing may follow; out of range fails.
[[nodiscard]] bool TryStrToInt(QStringView s, int32_t &value);
bool TryStrToInt64(QStringView s, int64_t &value);
int32_t StrToIntDef(QStringView s, int32_t def);
int64_t StrToInt64Def(QStringView s, int64_t def);

// 1-based position of sub in s at or after offset; 0 when not found.
qsizetype PosEx(QStringView sub, QStringView s, qsizetype offset = 1);
// 1-based, count characters from index; out-of-range parts are clipped.
QString Copy(QStringView s, qsizetype index, qsizetype count);

// Character helpers shared by the readers of numbers, escapes and masks.
// The value of a hex digit 0-9, A-F or a-f; -1 for any other character.
constexpr int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}
// The value of a short run of hex digits (at most 7; none gives 0), -1 when one is no hex
// digit.
int hexDigitsValue(QStringView digits);
// Appends the low Count hex digits of Value, upper case, most significant first.
void appendHexDigits(QString &out, uint32_t value, int count);
// Holds a CR, an LF or a NUL: what one line of a settings file cannot carry.
bool hasLineBreakOrNul(QStringView s);
// a-z upper-cased, every other code kept; for bytes (char) and UTF-16 units (char16_t).
template <typename C> constexpr C asciiUpper(C c)
{
    return (c >= C('a') && c <= C('z')) ? C(c - 32) : c;
}
