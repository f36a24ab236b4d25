// Character classes and filters: membership tests of single characters and of whole texts,
// replacing or keeping classes of characters, percent-encoding for FTP paths and the removal of
// diacritical marks. Codes above 255 are never members of a character set.
#pragma once

#include "framework/text/dollarescapes.h" // TSysCharSet, CharSetOf
#include "platform/rtlstrings.h"

#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

inline bool IsDigitChar(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}
inline bool IsHexDigitChar(QChar c)
{
    return hexDigitValue(c) >= 0;
}
inline bool IsSignOrDigitChar(QChar c)
{
    return IsDigitChar(c) || c.unicode() == u'+' || c.unicode() == u'-';
}
inline bool IsAsciiAlnumChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}
inline bool IsIdentChar(QChar c)
{
    return IsAsciiAlnumChar(c) || c.unicode() == u'_';
}
inline bool CharInSet(QChar c, const TSysCharSet &CharSet)
{
    return c.unicode() < 256 && CharSet.test(c.unicode());
}

// Every character is in CharSet (True for an empty Text).
bool AllCharsInSet(QStringView Text, const TSysCharSet &CharSet);
bool OnlyCharsInSet(QStringView Text, const TSysCharSet &CharSet);
// No character is in CharSet (True for an empty Text).
bool NoCharsInSet(QStringView Text, const TSysCharSet &CharSet);
// Some character is in CharSet (False for an empty Text).
bool AnyCharInSet(QStringView Text, const TSysCharSet &CharSet);
bool HasCharInSet(QStringView Text, const TSysCharSet &CharSet);

// No character with code 0 to 31.
bool NoControlChars(QStringView Text);
// A character with code 0 to 31 or 127: on a protocol's command line it could start a command
// or a header of its own.
bool HasControlOrDelChars(QStringView Text);
// A byte 0 to 8, 11, 12 or 14 to 31 (a control byte other than TAB, LF, CR).
bool HasBadControlCharsA(QByteArrayView Text);
// Only ASCII letters, digits and "_" (True for an empty Text).
bool IsIdentChars(QStringView Text);
// Non-empty: "*" (with AllowStar) or only ASCII letters, digits and "_".
bool IsNameOrStar(QStringView Text, bool AllowStar);
// A letter or "_" first, then letters, digits or "_"; with AllowOneDot both sides of the first
// "." must be such identifiers.
bool IsValidIdentDotted(QStringView Text, bool AllowOneDot);
// Non-empty, only ASCII letters, digits, "_", "-" and ".".
bool IsPlainNameChars(QStringView Text);
// One character: a digit; longer: "+", "-" or a digit, then only digits.
bool IsIntegerText(QStringView Text);
// Non-empty and only digits 0 to 9.
bool IsDigitsText(QStringView Text);

// Keeps each character whose membership in CharSet equals KeepInSet; the others become
// Replacement (any text, also empty).
QString FilterCharSet(QStringView Text, const TSysCharSet &CharSet, QStringView Replacement,
                      bool KeepInSet);
// Codes 0 to 31 replaced by Replacement.
QString ReplaceControlChars(QStringView Text, QStringView Replacement);
void ReplaceControlChars(QStringView Text, QStringView Replacement, QString &Result);
// Codes 0 to 31 replaced; TAB, LF and CR only with IncludeTabCRLF.
QString ReplaceCtlChars(QStringView Text, bool IncludeTabCRLF, QStringView Replacement);
// Control characters other than TAB, LF and CR become "_".
QString ControlCharsToUnderscore(QStringView Text);
// Keeps digits (and "+", "-" with AllowSign); the others become Replacement.
QString KeepDigitChars(QStringView Text, QStringView Replacement, bool AllowSign);
// Keeps ASCII letters and digits; the others become Replacement.
QString KeepAlnumChars(QStringView Text, QStringView Replacement);

// Characters outside 32..127 first become Replacement; then control codes, the blank, the
// punctuation that URLs reserve and codes 128..255 become "%" + two upper-case hex digits.
// Letters, digits, "-", ".", "_", "\" and 127 stay (paths sent to FTP servers).
QString PercentEncode(QStringView Text, QChar Replacement);

// The diacritics table: a Windows-1250 byte to the byte of its base Latin letter (same case);
// every other byte to itself.
const std::array<uint8_t, 256> &diacriticsTable();
// Letters with diacritical marks become their base letters through the ANSI code page and the
// table; other characters of the code page stay; characters it lacks become "?".
QString RemoveDiacritics(QStringView Text);
void RemoveDiacritics(QStringView Text, QString &Result);
void RemoveDiacriticsInPlace(QString &Text);
