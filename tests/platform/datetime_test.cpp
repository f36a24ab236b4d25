/*
 * Compares the platform's date and time functions with Python's datetime and with hand-written
 * values. A TDateTime counts days from 1899-12-30 and its fraction is the time of day; below zero
 * the fraction is still read by its absolute value, so plain addition across the epoch gives wrong
 * times. The Serials table feeds both the decoding and the formatting test, which send the values
 * to a Python script and compare the answers by position. Further tests cover encoding, rejected
 * input, month steps, QDateTime conversion and the clock, and the last one changes the process's
 * time zone and waits until the clock follows.
 */
#include "platform/datetime.h"

#include "support/eventwait.h"
#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

// Fixed settings keep the expected texts independent of the machine's locale. Day names start with
// Sunday, to match DayOfWeek, where Sunday is 1. Separators and the morning and afternoon texts
// stay at the defaults of TFormatSettings.
TFormatSettings czech()
{
    TFormatSettings fs;
    fs.ShortDateFormat = u"d.m.yyyy"_s;
    fs.LongDateFormat = u"d. mmmm yyyy"_s;
    fs.ShortTimeFormat = u"h:nn"_s;
    fs.LongTimeFormat = u"h:nn:ss"_s;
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

// Serial values around the edges: the epoch, negative serials (the fraction's absolute value is
// the time), leap days, the century rules, the ends of the calendar and times that round up to
// the next day.
const double Serials[] = {
    0.0,
    0.25,
    -0.25,
    -1.0,
    -1.25,
    -2.75,
    1.0,
    2.5,
    60.0,               // 1900-02-28
    61.0,               // 1900-03-01 (1900 is no leap year)
    36585.0,            // 2000-02-29
    36586.999988425926, // 2000-03-01 23:59:59
    45351.354166666664, // 2024-02-29 08:30
    45351.99999999421,  // just below 23:59:59.9995: stays 23:59:59.999
    45351.999999994216, // just above: the next day's midnight
    0.9999999942129629, // 23:59:59.9995
    -3.9999999942129634,
    45351.9999999884, // 23:59:59.999
    45351.000005787,  // 00:00:00.500
    45350.5,          // 2024-02-28 12:00
    -693593.0,        // 0001-01-01
    -693593.5,
    2958465.9999999884, // 9999-12-31 23:59:59.999
    1e-9,
    -36522.123456789, // 1800-01-01 and some
    109574.5,         // 2199-12-31
};

// One decoded instant: the date, the time down to milliseconds, and the day of the week from 1 for
// Sunday to 7 for Saturday.
struct Decoded
{
    int y, mo, d, h, mi, s, ms, dow;
};

// Python's calendar for the same instants, with the platform's split of a serial into a day and
// a millisecond of that day (rounded half to even on the exact binary value).
QList<Decoded> pythonDecode(const QList<double> &values)
{
    // Fraction keeps the exact binary value, so the rounding to milliseconds adds no error of its
    // own. Days are cut towards zero and the time is taken from the absolute value: -1.25 is
    // -108000000 ms, which gives day -1 and 21600000 ms, that is 1899-12-29 06:00.
    const QString script = uR"(
import sys
from fractions import Fraction
from datetime import datetime, timedelta
for line in sys.stdin.read().split():
    ms = round(Fraction(float(line)) * 86400000)
    days = int(ms / 86400000) if ms >= 0 else -int(-ms // 86400000)
    t = abs(ms) % 86400000
    d = datetime(1899, 12, 30) + timedelta(days=days, milliseconds=t)
    print(d.year, d.month, d.day, d.hour, d.minute, d.second, d.microsecond // 1000,
          d.isoweekday() % 7 + 1)
)"_s;
    QByteArray input;
    // Seventeen significant digits are enough to carry a double through text unchanged. With
    // fewer, neighbours such as 45351.99999999421 and 45351.999999994216 could merge, and they
    // must land on different days.
    for (double v : values)
        input += QByteArray::number(v, 'g', 17) + '\n';
    const QList<QByteArray> lines = pythonOutput(script, {}, input).trimmed().split('\n');
    QList<Decoded> out;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.split(' ');
        // A malformed line is dropped instead of being indexed out of range. The list then comes
        // out shorter, which the caller notices by comparing sizes.
        if (f.size() != 8)
            continue;
        out.append({f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt(),
                    f[5].toInt(), f[6].toInt(), f[7].toInt()});
    }
    return out;
}

QList<double> serials()
{
    return QList<double>(std::begin(Serials), std::end(Serials));
}

} // namespace

TEST(DateTime, DecodesAsPythonsCalendar)
{
    const QList<double> values = serials();
    const QList<Decoded> expected = pythonDecode(values);
    // Values and answers are paired by position, so one lost line would shift all that follow.
    ASSERT_EQ(expected.size(), values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        const Decoded &e = expected[i];
        Decoded got{};
        DecodeDateTime(values[i], got.y, got.mo, got.d, got.h, got.mi, got.s, got.ms);
        got.dow = DayOfWeek(values[i]);
        // The label uses all digits because several serials differ only far behind the decimal
        // point.
        const std::string label = QByteArray::number(values[i], 'g', 17).toStdString();
        EXPECT_EQ(std::tie(got.y, got.mo, got.d), std::tie(e.y, e.mo, e.d)) << label;
        EXPECT_EQ(std::tie(got.h, got.mi, got.s, got.ms), std::tie(e.h, e.mi, e.s, e.ms)) << label;
        EXPECT_EQ(got.dow, e.dow) << label;
    }
}

TEST(DateTime, EncodesAsPythonsCalendar)
{
    struct Case
    {
        int y, m, d;
    };
    // The epoch and the day before it, both ends of the calendar, and the century rule: 1600 and
    // 2000 have a February 29, 1900 goes from February 28 to March 1.
    const Case cases[] = {{1899, 12, 30}, {1899, 12, 29}, {1, 1, 1},     {9999, 12, 31},
                          {1900, 2, 28},  {1900, 3, 1},   {2000, 2, 29}, {2024, 2, 29},
                          {2024, 12, 31}, {1600, 2, 29},  {1753, 1, 1},  {2999, 12, 31}};
    QByteArray input;
    for (const Case &c : cases)
        input += QByteArray::number(c.y) + ' ' + QByteArray::number(c.m) + ' ' +
                 QByteArray::number(c.d) + '\n';
    // The expected serial is the distance in days from 1899-12-30, so that date gives 0 and the
    // day before gives -1.
    const QList<QByteArray> days = pythonOutput(uR"(
import sys
from datetime import date
for line in sys.stdin:
    y, m, d = map(int, line.split())
    print((date(y, m, d) - date(1899, 12, 30)).days)
)"_s,
                                                {}, input)
                                       .trimmed()
                                       .split('\n');
    ASSERT_EQ(days.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        TDateTime v = -1;
        EXPECT_TRUE(TryEncodeDate(cases[i].y, cases[i].m, cases[i].d, v)) << i;
        EXPECT_EQ(v, days[i].toDouble()) << cases[i].y << '-' << cases[i].m << '-' << cases[i].d;
    }
}

TEST(DateTime, RejectsInvalidDatesAndTimes)
{
    struct DateCase
    {
        int y, m, d;
    };
    // Leap days in years without one, months and days just outside their range, and years on
    // either side of 1 to 9999.
    const DateCase dates[] = {{1900, 2, 29}, {2023, 2, 29}, {2024, 13, 1},
                              {2024, 0, 1},  {2024, 4, 31}, {2024, 1, 0},
                              {0, 1, 1},     {10000, 1, 1}, {-1, 1, 1}};
    for (const DateCase &c : dates) {
        // The 7 is a marker: a rejected date must leave the output variable untouched.
        TDateTime v = 7;
        EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, v)) << c.y << '-' << c.m << '-' << c.d;
        EXPECT_EQ(v, 7);
    }
    struct TimeCase
    {
        int h, m, s, ms;
    };
    // Each field one past its largest value, then a negative hour and a negative millisecond. In
    // particular, 24:00 is not accepted as the end of the day.
    const TimeCase times[] = {{24, 0, 0, 0},   {0, 60, 0, 0}, {0, 0, 60, 0},
                              {0, 0, 0, 1000}, {-1, 0, 0, 0}, {0, 0, 0, -1}};
    for (const TimeCase &c : times) {
        TDateTime v = 7;
        EXPECT_FALSE(TryEncodeTime(c.h, c.m, c.s, c.ms, v)) << c.h << ':' << c.m << ':' << c.s;
    }
    // This form has no way to report failure and returns 0, which is also the serial of
    // 1899-12-30. TryEncodeDate tells the two apart.
    EXPECT_EQ(EncodeDateTime(2023, 2, 29, 1, 0, 0, 0), 0);
    // The last millisecond of the day: 86399999 of 86400000.
    EXPECT_EQ(EncodeTime(23, 59, 59, 999), 86399999.0 / 86400000.0);
}

TEST(DateTime, CombinesDateAndTimeOnTheRightSideOfZero)
{
    // Before 1899-12-30 the time is subtracted, so that the fraction still reads as the time.
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
    // From the epoch onwards the time is added to the day, so the same 06:00 gives a positive
    // quarter.
    EXPECT_EQ(EncodeDateTime(1899, 12, 30, 6, 0, 0, 0), 0.25);
    EXPECT_EQ(EncodeDateTime(2024, 3, 1, 12, 0, 0, 0), 45352.5);
    // The whole part is kept and the new time is put on the side of its sign: day -3 with 0.5
    // gives -3.5, not -2.5. A negative time counts by its absolute value, so -0.25 on day 10 gives
    // 10.25.
    EXPECT_EQ(ReplaceTime(-3.9, 0.5), -3.5);
    EXPECT_EQ(ReplaceTime(10.2, -0.25), 10.25);
    EXPECT_EQ(DateOf(-1.25), -1);
    EXPECT_EQ(TimeOf(-1.25), 0.25);
    int h = 0, n = 0, s = 0, ms = 0;
    // This serial is less than half a millisecond before midnight and rounds up. The time becomes
    // 0:00, so the weekday has to move to the next day as well, or the two would describe
    // different instants.
    DecodeTime(45351.999999994216, h, n, s, ms);
    EXPECT_EQ(std::tie(h, n, s, ms), std::make_tuple(0, 0, 0, 0));
    EXPECT_EQ(DayOfWeek(45351.999999994216), 6); // Friday 2024-03-01, not Thursday
    // A serial outside the calendar gives 0 as its weekday, a value no real day has.
    EXPECT_EQ(DayOfWeek(-2147483648.0), 0);
    // Starting from 1 shows that the zeros are written by DecodeDate and are not left over.
    int y = 1, m = 1, d = 1;
    DecodeDate(2147483647.0, y, m, d);
    EXPECT_EQ(std::tie(y, m, d), std::make_tuple(0, 0, 0));
}

TEST(DateTime, FormatsFieldsAsPythonsStrftime)
{
    const QList<double> values = serials();
    const TFormatSettings fs = czech();
    // Python's strftime gives the numbers; the names come from the settings by Python's month
    // and weekday.
    const QString script = uR"(
import sys
from fractions import Fraction
from datetime import datetime, timedelta
names = sys.argv[1:]
for line in sys.stdin.read().split():
    ms = round(Fraction(float(line)) * 86400000)
    days = int(ms / 86400000) if ms >= 0 else -int(-ms // 86400000)
    d = datetime(1899, 12, 30) + timedelta(days=days, milliseconds=abs(ms) % 86400000)
    z = d.microsecond // 1000
    wd = d.isoweekday() % 7
    text = '%04d|' % d.year + d.strftime('%y|%m|%-m|%d|%-d|%H|%-H|%M|%-M|%S|%-S|') + '%03d|%d|' % (z, z)
    text += d.strftime('%I %p|%-I %p|').lower() + '%04d' % d.year
    text += d.strftime('-%m-%dT%H:%M:%S.') + '%03d' % z
    text += '|' + names[d.month - 1] + '|' + names[11 + d.month] + '|' + names[24 + wd]
    text += '|' + names[31 + wd]
    print(text)
)"_s;
    // The order must match the offsets in the script: short months from 0, long months from 12,
    // short days from 24 and long days from 31. January is therefore names[0] and names[12], and
    // Sunday is names[24] and names[31].
    QStringList names;
    names << QStringList(fs.ShortMonthNames.begin(), fs.ShortMonthNames.end())
          << QStringList(fs.LongMonthNames.begin(), fs.LongMonthNames.end())
          << QStringList(fs.ShortDayNames.begin(), fs.ShortDayNames.end())
          << QStringList(fs.LongDayNames.begin(), fs.LongDayNames.end());
    QByteArray input;
    for (double v : values)
        input += QByteArray::number(v, 'g', 17) + '\n';
    // The month and day names contain accented letters, so the output is read as UTF-8.
    const QStringList expected =
        QString::fromUtf8(pythonOutput(script, names, input)).trimmed().split(u'\n');
    ASSERT_EQ(expected.size(), values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        // An hour is on the 12-hour clock when a marker follows it before the next hour.
        const QString got =
            FormatDateTime(u"yyyy|yy|mm|m|dd|d|hh|h|nn|n|ss|s|zzz|z|", values[i], fs) +
            FormatDateTime(u"hh am/pm|h am/pm|", values[i], fs) +
            FormatDateTime(u"yyy-mm-dd\"T\"hh:nn:ss.zzz|mmm|mmmm|ddd|dddd", values[i], fs);
        EXPECT_EQ(got, expected[i]) << QByteArray::number(values[i], 'g', 17).toStdString();
    }
}

TEST(DateTime, FormatsPatternLetters)
{
    TFormatSettings fs = czech();
    // Day, month, hour, minute and second all have one digit here, which makes padded and unpadded
    // forms differ. The evening value separates the 12-hour clock from the 24-hour one, and the
    // midnight value has no time for "c" to print.
    const TDateTime morning = EncodeDateTime(2024, 3, 1, 8, 5, 3, 7);
    const TDateTime evening = EncodeDateTime(2024, 3, 1, 20, 30, 0, 0);
    const TDateTime midnight = EncodeDate(2024, 3, 1);
    struct Case
    {
        const char16_t *pattern;
        TDateTime value;
        const char16_t *expected;
    };
    // An empty pattern acts as "c". Runs longer than the longest known form behave like that form,
    // so "zzzz" prints three digits and "yyyyy" the full year. Year letters print two digits up to
    // "yy" and "ee", and four from three letters on. The slash stands for the date separator, here
    // a dot. The markers "am/pm" and "a/p" keep the case of the pattern, while "ampm" takes its
    // text from the settings. Midnight and noon are both 12 on the 12-hour clock.
    const Case cases[] = {
        {u"c", midnight, u"1.3.2024"},
        {u"c", morning, u"1.3.2024 8:05:03"},
        {u"", morning, u"1.3.2024 8:05:03"},
        {u"ddddd", morning, u"1.3.2024"},
        {u"dddddd", morning, u"1. březen 2024"},
        {u"t", morning, u"8:05"},
        {u"tt", morning, u"8:05:03"},
        {u"hh:mm", morning, u"08:05"}, // m after h is minutes
        {u"h mm", morning, u"8 05"},   // still minutes: no letter between
        {u"mm-hh", morning, u"03-08"}, // m before h is the month
        {u"hh:nn:ss mm", morning, u"08:05:03 03"},
        {u"h:n:s.z", morning, u"8:5:3.7"},
        {u"zzzz", morning, u"007"},
        {u"y yyy yyyyy", morning, u"24 2024 2024"},
        {u"e ee eee", morning, u"24 24 2024"},
        {u"yyyy/mm/dd", morning, u"2024.03.01"},
        {u"'yyyy'\"mm\"dd", morning, u"yyyymm01"},
        {u"'unterminated", morning, u"unterminated"},
        {u"h:nn ampm", morning, u"8:05 dop."},
        {u"h:nn ampm", evening, u"8:30 odp."},
        {u"hh AM/PM", evening, u"08 PM"},
        {u"h a/p", evening, u"8 p"},
        {u"h A/P", morning, u"8 A"},
        {u"hh 'am/pm'", evening, u"20 am/pm"}, // quoted marker: 24-hour clock
        {u"h", EncodeTime(0, 30, 0, 0), u"0"},
        {u"h am/pm", EncodeTime(0, 30, 0, 0), u"12 am"},
        {u"h am/pm", EncodeTime(12, 0, 0, 0), u"12 pm"},
        {u"aaa aaaa ddd dddd", morning, u"pá pátek pá pátek"},
        {u"ax", morning, u"ax"},
        {u"mmm mmmm mmmmm", EncodeDate(2024, 7, 4), u"čvc červenec červenec"},
        {u"d.m.yyyy", -1.25, u"29.12.1899"},
        {u"yyyymmdd", -2147483648.0, u"00000000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatDateTime(QStringView(c.pattern), c.value, fs),
                  QStringView(c.expected).toString())
            << QStringView(c.pattern).toString().toStdString();

    // Separators come from the settings; a character 0 leaves them out.
    fs.DateSeparator = u'-';
    fs.TimeSeparator = QChar();
    EXPECT_EQ(FormatDateTime(u"yyyy/mm/dd hh:nn", morning, fs), u"2024-03-01 0805"_s);
    // Nested formats stop after two levels instead of recursing for ever.
    fs.ShortDateFormat = u"ddddd|"_s;
    // The pattern expands to "ddddd|", whose own "ddddd" then yields nothing, so a single bar is
    // left.
    EXPECT_EQ(FormatDateTime(u"ddddd", morning, fs), u"|"_s);
}

TEST(DateTime, IncMonthClipsTheDayAndKeepsTheTime)
{
    struct Case
    {
        TDateTime from;
        int months;
        TDateTime expected;
    };
    // The day is cut to the length of the target month: 2023-03-31 less 13 months is 2022-02-28.
    // The two steps across the epoch show why date and time are handled apart: 1899-12-29 06:00 is
    // -1.25, and adding 31 days directly gives 29.75, which reads as 18:00 on January 28 instead
    // of 06:00 on January 29.
    const Case cases[] = {
        {EncodeDateTime(2024, 1, 31, 10, 0, 0, 0), 1, EncodeDateTime(2024, 2, 29, 10, 0, 0, 0)},
        {EncodeDate(2024, 3, 31), -1, EncodeDate(2024, 2, 29)},
        {EncodeDate(2023, 3, 31), -13, EncodeDate(2022, 2, 28)},
        {EncodeDate(2024, 12, 15), 1, EncodeDate(2025, 1, 15)},
        {EncodeDate(2024, 1, 15), -1, EncodeDate(2023, 12, 15)},
        {EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), 1, EncodeDateTime(1900, 1, 29, 6, 0, 0, 0)},
        {EncodeDateTime(1900, 1, 29, 6, 0, 0, 0), -1, EncodeDateTime(1899, 12, 29, 6, 0, 0, 0)},
        {EncodeDate(9999, 12, 1), 1, EncodeDate(9999, 12, 1)}, // out of range: unchanged
    };
    for (const Case &c : cases)
        EXPECT_EQ(IncMonth(c.from, c.months), c.expected) << c.from << ' ' << c.months;
}

TEST(DateTime, ConvertsWithQDateTimeAndReadsTheLocalClock)
{
    const TDateTime v = EncodeDateTime(2024, 2, 29, 23, 59, 59, 999);
    const QDateTime q = dateTimeToQDateTime(v);
    // The last millisecond of a leap day would show a conversion that truncates or rounds into
    // March.
    EXPECT_EQ(q.date(), QDate(2024, 2, 29));
    EXPECT_EQ(q.time(), QTime(23, 59, 59, 999));
    EXPECT_EQ(qDateTimeToDateTime(q), v);
    // An invalid QDateTime becomes 0, and a serial outside the calendar becomes an invalid
    // QDateTime.
    EXPECT_EQ(qDateTimeToDateTime(QDateTime()), 0);
    EXPECT_FALSE(dateTimeToQDateTime(-2147483648.0).isValid());

    const QDateTime before = QDateTime::currentDateTime();
    // The reading has to lie between the two system readings around it, so the order of these
    // three lines matters.
    const TDateTime now = Now();
    const QDateTime after = QDateTime::currentDateTime();
    const QDateTime got = dateTimeToQDateTime(now);
    // One millisecond of slack on either side allows for turning a fraction of a day back into
    // milliseconds.
    EXPECT_GE(before.msecsTo(got), -1);
    EXPECT_GE(got.msecsTo(after), -1);
    // Date() has no fraction, and Time() stays in the range from 0 up to but not including 1.
    EXPECT_EQ(Date(), std::trunc(Date()));
    EXPECT_LT(Time(), 1.0);
    EXPECT_GE(Time(), 0.0);
}

// The local time and the UTC milliseconds of one reading are the same instant.
TEST(DateTime, ClockReadingIsOneInstantInBothForms)
{
    const int64_t before = QDateTime::currentMSecsSinceEpoch();
    const TClockReading clock = ReadClock();
    const int64_t after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_GE(clock.UtcMs, before);
    EXPECT_LE(clock.UtcMs, after);
    // This builds a QDateTime in local time from the UTC milliseconds, so it can be compared
    // directly with the converted local serial.
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(clock.UtcMs);
    EXPECT_EQ(dateTimeToQDateTime(clock.Local), utc);
}

namespace {

// Hours between Now() and the UTC clock, to the nearest minute.
double localOffsetHours()
{
    // Both readings are brought into serial form, so their difference is the zone offset in days.
    const TDateTime utc = qDateTimeToDateTime(QDateTime::currentDateTimeUtc());
    // Rounding to whole minutes removes the short delay between the two readings. An offset of
    // 3:30 is about 0.14583 days, or 210 minutes, and gives exactly 3.5.
    return std::round((Now() - utc) * 24 * 60) / 60;
}

// Calls Now() until its offset is Hours: the clock looks at the zone once a second.
bool offsetBecomes(double Hours)
{
    // The exact comparison works because the offset has been rounded to minutes before the
    // division by 60.
    return processEventsUntil([Hours] { return localOffsetHours() == Hours; });
}

} // namespace

TEST(DateTime, LocalClockFollowsAChangedTimeZone)
{
    // Declared outside the block below, so that tzset runs after the block's TZ setting has ended.
    ScopedRestore reread{[] { ::tzset(); }};
    {
        ScopedEnv tz{"TZ", QByteArray("UTC0")};
        EXPECT_TRUE(offsetBecomes(0));
        // The sign in a POSIX TZ value counts westwards: "XYZ-5" is five hours ahead of UTC, and
        // "XYZ+3:30" is three and a half hours behind.
        qputenv("TZ", "XYZ-5");
        EXPECT_TRUE(offsetBecomes(5));
        qputenv("TZ", "XYZ+3:30");
        EXPECT_TRUE(offsetBecomes(-3.5));
    }
    // Back to the machine's zone before the next test reads the clock.
    const QDateTime local = QDateTime::currentDateTime();
    // The expected offset, in seconds, goes through the same rounding to minutes and division by
    // 60 as in localOffsetHours, so that the equality can hold.
    EXPECT_TRUE(offsetBecomes(std::round(local.offsetFromUtc() / 60.0) / 60));
}
