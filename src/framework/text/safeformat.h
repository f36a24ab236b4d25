// Formatting that never fails, fixed-width numbers, byte sizes, versions, three-way comparisons,
// the framework's half-up rounding and raw copies.
#pragma once

#include "platform/formatsettings.h"
#include "platform/rtlformat.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>

// The platform's Format of Args into Fmt with the global settings; Fmt itself when the pattern
// does not fit the arguments.
QString SafeFormat(QStringView Fmt, FormatArgs Args);
// The same with explicit settings.
QString SafeFormatFS(QStringView Fmt, FormatArgs Args, const TFormatSettings &FS);
// FormatFloat of Value with the mask Fmt; on error FloatToStr of Value with the global settings.
QString SafeFormatFloat(QStringView Fmt, long double Value, const TFormatSettings &FS);

// Value right-aligned in Width characters; blanks become PadChar (unless it is a blank); a
// negative value keeps its minus first (-0005); MaxLen >= 0 keeps only the last MaxLen
// characters.
QString IntToStrWidth(int Width, QChar PadChar, int MaxLen, int64_t Value);

// "1023 B" below 1024; above, Fmt ("%.2f %s" or "%.2f %s (%d B)") with the size in kB, MB, GB,
// TB or PB, the unit and the size in bytes.
QString ByteSizeToText(QStringView Fmt, int64_t Size);

// X pre-rounded to thousandths (ties to even; hundredths with compatibility switch "6b32",
// none with "6b3"), then rounded half away from zero to an integer. NaN gives 0; values beyond
// the 64-bit range saturate.
int64_t RoundHalfUp(long double X);

// Base multiplied Exponent times (64-bit, wrapping); 1 for Exponent <= 0.
int64_t PowerInt64(int64_t Base, int Exponent);
int CompareInt64(int64_t A, int64_t B);
int CompareUInt64(uint64_t A, uint64_t B);
// -1 when A < B or either is not a number, 0 when equal, 1 when A > B.
int CompareExtended(long double A, long double B);
uint16_t HighWordOf(uint32_t V);
uint8_t HighByteOf(uint16_t V);
QString Int64ToText(int64_t V);

// Versions: four 16-bit parts a.b.c.d, a in the top 16 bits.
[[nodiscard]] bool TryTextToVersion(QStringView Text, uint64_t &Version);
uint64_t TextToVersionDef(QStringView Text, uint64_t Default);
QString VersionToText(uint64_t Version);

// Ints := the numbers of the ranges "first" or "first RangeSep last" of the ListSep-list Text,
// each clipped to MinValue..MaxValue; stops at MaxCount numbers (MaxCount >= 0). Returns the
// count.
int IntRangesToArray(QStringView Text, QList<int32_t> &Ints, int MaxCount, QStringView ListSep,
                     QStringView RangeSep, int32_t MinValue, int32_t MaxValue);

// Raw copies of Count 16-bit characters / bytes (overlapping areas allowed).
void CopyWideChars(const char16_t *Source, char16_t *Dest, qsizetype Count);
void MoveBytesTo(void *Dest, const void *Source, qsizetype Count);
