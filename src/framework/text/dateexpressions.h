// Date and time texts: durations, lists of date formats, the date expressions of the file
// commands ("DT", "DVT", "DB") and a millisecond-aware date-time format.
#pragma once

#include "platform/datetime.h"
#include "platform/formatsettings.h"

#include <QString>
#include <QStringView>

#include <cstdint>

// days + hours/24 + minutes/1440 + seconds/86400 + ms/86400000; any part may be out of range.
TDateTime DaysTimeToDateTime(int32_t Days, int32_t Hours, int32_t Minutes, int32_t Seconds,
                             int32_t Milliseconds);

// Format letters: "h", "n", "s", "z" time; "d", "m", "y" date; the settings' separators are
// allowed; anything else makes the format neither.
bool IsDateFormat(QStringView Format, const TFormatSettings &Settings);
bool IsTimeFormat(QStringView Format, const TFormatSettings &Settings);

// Formats: ";"-items "format#dateSep#timeSep" (separators optional). Each item whose format has
// as many Separator-pieces as Text is tried with Czech settings; Value starts as Default.
bool TryStrToDateTimeByFormats(QStringView Text, TDateTime &Value, QStringView Formats,
                               bool AllowFullParse, QStringView Separator = u" ",
                               TDateTime Default = 0);
// The format list with full parsing, then the platform's parse with the program's settings;
// Default and False when neither reads.
bool TryStrToDateFmtDef(QStringView Text, TDateTime &Value, QStringView Formats,
                        QStringView Separator, TDateTime Default);

// A number: now minus that many hours. "DT;date;time", "DVT;weekday;time;weeks",
// "DB;days;time;weeks"; anything else the moment of DefaultKind (DateTimeOfKind).
TDateTime DateExprToDateTime(QStringView Expression, int DefaultKind);

// A plain integer, or "hh:nn:ss" / "nn:ss" in milliseconds; 0 when unreadable.
int32_t DurationTextToMs(QStringView Text);

// "zzz" the milliseconds, "zz" hundredths, "z" tenths (the value rounded to what is shown);
// a format with "zzzz" goes to FormatDateTime unchanged.
QString FormatDateTimeMs(QStringView Format, TDateTime Value);
