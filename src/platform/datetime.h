// The platform's date-time: a double counting days since 1899-12-30 in naive local time, the
// fraction being the time of day. For a negative value the absolute value of the fraction is the
// time (-1.25 is 1899-12-29 06:00). Encoding, decoding, the local clock and FormatDateTime with
// the platform's pattern letters.
#pragma once

#include "formatsettings.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <cstdint>

using TDateTime = double;

// Days between 0001-01-01 (day 1) and 1899-12-30.
constexpr int32_t DateDelta = 693594;
constexpr int64_t MSecsPerDay = 86400000;

bool IsLeapYear(int year);
// 0 for a month outside 1..12.
int DaysInMonth(int year, int month);

// Years 1..9999; false for anything out of range.
[[nodiscard]] bool TryEncodeDate(int year, int month, int day, TDateTime &date);
// Hours 0..23, minutes and seconds 0..59, milliseconds 0..999.
[[nodiscard]] bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime &time);
[[nodiscard]] bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec,
                                     int msec, TDateTime &value);
// The same, 0 when out of range.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

// The time of day is rounded to the nearest millisecond first, so 23:59:59.9995 is the next
// day's midnight. A date outside years 1..9999 decodes as 0, 0, 0.
void DecodeDate(TDateTime value, int &year, int &month, int &day);
void DecodeTime(TDateTime value, int &hour, int &min, int &sec, int &msec);
void DecodeDateTime(TDateTime value, int &year, int &month, int &day, int &hour, int &min, int &sec,
                    int &msec);
// The value as whole milliseconds since 1899-12-30, rounded as the decoding rounds them; false
// for a value that is no finite number of a usable size.
[[nodiscard]] bool DateTimeToMSecs(TDateTime value, int64_t &msecs);
// 1 = Sunday .. 7 = Saturday; 0 for a date outside years 1..9999.
int DayOfWeek(TDateTime value);

// The whole-day part and the time part, as the platform splits them.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);
// Combines a date with the absolute fraction of a time, on the right side of zero.
TDateTime ReplaceTime(TDateTime date, TDateTime time);
// Adds months, keeping the time; the day is clipped to the length of the new month.
TDateTime IncMonth(TDateTime value, int months = 1);

// The local clock: the system's UTC time with a cached offset of the local zone, taken again
// each minute and when TZ or /etc/localtime changes (looked at once a second).
TDateTime Now();
// Now and the same instant in milliseconds since 1970-01-01 UTC, from one reading of the clock.
struct TClockReading
{
    TDateTime Local = 0;
    int64_t UtcMs = 0;
};
TClockReading ReadClock();
TDateTime Date();
TDateTime Time();

// Conversions with naive local QDateTime values (an invalid QDateTime gives 0).
QDateTime dateTimeToQDateTime(TDateTime value);
TDateTime qDateTimeToDateTime(const QDateTime &value);

// The platform's pattern letters: c, d..dddddd, m..mmmm (m after h is minutes), n, nn, h, hh,
// s, ss, z, zzz, t, tt, am/pm, a/p, ampm, aaa, aaaa, y/yy (two digits), yyy/yyyy (full year),
// e/g (year), "/" and ":" as the settings' separators, '...' and "..." literals.
// An empty pattern means "c".
QString FormatDateTime(QStringView pattern, TDateTime value, const TFormatSettings &settings);
// The same with the process-wide settings (FormatSettings()).
QString FormatDateTime(QStringView pattern, TDateTime value);
