// Numbers, dates, times, variants and colours to text and back; the data and display format
// settings; the program-wide rounding modes for money amounts. The compact stamp
// "yyyymmddhhnnsszzz" is the standard date-time form of data and protocol texts.
#pragma once

#include "platform/datetime.h"
#include "platform/formatsettings.h"

#include <QString>
#include <QStringView>
#include <QVariant>

#include <cstdint>

// Format settings. The data settings have "." and no thousands separator; the display settings
// are the program's fixed Czech record (never the machine's locale).
TFormatSettings &DataFormatSettings();
TFormatSettings &DisplayFormatSettings();
// A fresh copy of the Czech record the display settings start from.
TFormatSettings CzechFormatSettings();
// Restores both records to their start values.
void InitFormatBaseSettings();

// The locale id of Czech, the program's fixed display locale.
inline constexpr uint32_t CzechLCID = 1029;
// The locale's date separator (first character) becomes the settings' separator; for the
// Czech locale a blank separator becomes ".". The second form works on FormatSettings().
void FixDateSeparator(uint32_t LCID, TFormatSettings &Settings);
void FixDateSeparator(uint32_t LCID);

// Rounding modes: 0 "none", 1 "5to10", 2 "even", 3 "trunc", 4 "up", 5 "simple".
uint8_t TextToRoundMode(QStringView text, uint8_t def);
// The name of mode 0..5; empty for any other number.
QStringView RoundModeName(uint8_t mode);
// Program-wide price and sum modes, both 1 until the global configuration sets them.
uint8_t PriceRoundMode();
uint8_t SumRoundMode();
void SetPriceRoundMode(uint8_t mode);
void SetSumRoundMode(uint8_t mode);
// By names from the configuration; an unknown name gives 1.
void SetPriceRoundModeByName(QStringView name);
void SetSumRoundModeByName(QStringView name);

// Numbers.
QString CommaToDecSep(QStringView text);
QString FloatToDataText(long double x);
QString FloatToDisplayText(long double x);
bool TryDataStrToFloatDef(QStringView text, long double &value, long double def);
bool TryDataStrToFloat(QStringView text);
bool TryDigitsToUInt64(QStringView text, uint64_t &value);
bool TryDigitsToUInt55(QStringView text, uint64_t &value);
bool TryDigitsToUInt56(QStringView text, uint64_t &value);
[[nodiscard]] bool TryStrToFloatLoose(QStringView text, long double &value);
long double StrToFloatLoose(QStringView text);
long double StrToFloatLooseDef(QStringView text, long double def);

// Rounding; digit is a power of ten (-2 for hundredths).
long double RoundByMode(uint8_t mode, int digit, long double x);
int64_t RoundToInt64ByMode(uint8_t mode, long double x);
int64_t RoundToInt64(long double x);
long double RoundTo8Dec(long double x);
long double RoundTo2Dec(long double x);
long double RoundToCents(long double x);
long double RoundToWhole(long double x);

// Dates and times.
QString DateToYMDText(TDateTime x);
QString NowToYMDText();
QString TimeToHNSZText(TDateTime x);
QString TimeToHNSZStamp(TDateTime x);
QString DateTimeToFileStamp(TDateTime x);
QString NowToFileStamp();
QString DateTimeToCompactText(TDateTime x);
QString NowToCompactText();
QString DateTimeToISOText(TDateTime x);
QString DateTimeToLocaleText(bool withDate, bool withTime, bool longDate, TDateTime x,
                             bool longTime = true);
QString NowToLocaleText(bool withDate = true, bool withTime = true, bool longDate = false,
                        bool longTime = true);
QString DateTimeToTemplateText(bool longDate, bool longTime, QStringView format, TDateTime x,
                               QStringView templ);
QString DateTimeRangeText(TDateTime from, TDateTime to);
QString CompactToDisplayDate(QStringView compact);
QString CompactToDisplayTime(QStringView compact);
QString CompactToDisplayDateTime(QStringView compact);
TDateTime DateTimeOrNow(const TDateTime *p);
QString SpacesText(int count);
// 2 2001-01-01, 3 now, 4 2999-12-31 23:59:59.999, 5 -2147483648, 6 2147483647, 7 now minus a
// day, 8 -1, 9 today, 10 today 23:59:59.999, 11 tomorrow; any other 0.
TDateTime DateTimeOfKind(int kind);

// Compact parsing.
TDateTime TryCompactToDateTime(QStringView text, bool &ok, int kind, bool requireText,
                               bool requireTime, bool requireMs);
TDateTime CompactToDateTimeDef(QStringView text, bool partial, TDateTime def);
TDateTime CompactToDateTimeKind(QStringView text, int kind, bool partial);
TDateTime TimeTextOnDate(QStringView timeText, int kind, TDateTime date);

// Variants: an invalid QVariant (or one holding nullptr) is the null value.
QString VarToTextDef(const QVariant &value, QStringView def, bool boolsAsDigits = false);
QString VarToDataTextDef(const QVariant &value, QStringView def);
QString VarToDataText(const QVariant &value);
// Null or empty: an empty text; numbers with "." and no thousands separator; others as text.
QString VarValueToDataText(const QVariant &value);
QString VarToLogText(const QVariant &value);

// Colours: red in the low byte, green, blue; the top bit marks a system colour by its low byte.
using TColor = int32_t;
TColor MakeRGBColor(uint8_t red, uint8_t green, uint8_t blue);
bool TryTextToColor(QStringView text, TColor &color, TColor def);
TColor TextToColorDef(QStringView text, TColor def);
QString ColorToText(TColor color, bool stripCl);
