/*
 * Checks date and time handling on TDateTime values, which count days since 30 December 1899 with
 * the time of day as the fraction. It covers sorting formats into date and time, reading texts by
 * a list of formats, short expressions for moments relative to today or now, durations, and
 * fractions of a second. Expected moments are mostly written as Python datetime expressions and
 * computed outside the tested code. Checks that depend on the current day run through onOneDay, so
 * that midnight cannot split them.
 */
#include "framework/text/dateexpressions.h"

#include "framework/text/formatbase.h"
#include "support/python.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Tolerance where the test and the tested code each read the clock, one shortly after the other.
constexpr double OneSecond = 1.0 / 86400;

double pythonDays(const QString &expr)
{
    // Gives 0 when Python returned nothing, so a failed run shows as a wrong value and not as a
    // crash.
    return pythonDaysSince1899({expr}).value(0);
}

// Runs the check again when the day changed while it ran.
void onOneDay(const std::function<void()> &check)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const TDateTime before = Date();
        check();
        if (Date() == before)
            return;
    }
}

} // namespace

TEST(DateExpressions, DaysAndTimePartsAdd)
{
    // Parts outside their usual range are simply summed: 1 day, 25 hours and -30 minutes make 2
    // days and 30 minutes, plus half a second.
    EXPECT_NEAR(DaysTimeToDateTime(1, 25, -30, 0, 500),
                pythonDays(u"datetime(1899, 12, 30) + timedelta(days=1, hours=25, minutes=-30, "
                           u"milliseconds=500)"_s),
                1e-12);
    EXPECT_DOUBLE_EQ(DaysTimeToDateTime(0, 0, 0, 86400, 0), 1.0);
}

TEST(DateExpressions, ClassifiesFormats)
{
    TFormatSettings fs = CzechFormatSettings(); // date ".", time ":", decimal ","
    // A format counts as one kind only if it has nothing of the other: mixed formats and foreign
    // separators such as "/" are neither. "ddmmyy" shows that a separator is not required, and
    // HH:NN that letter case does not matter.
    struct Case
    {
        QString format;
        bool date, time;
    } cases[] = {
        {u"dd.mm.yyyy"_s, true, false},
        {u"hh:nn:ss"_s, false, true},
        {u"HH:NN"_s, false, true},
        {u"ss"_s, false, true},
        {u"hh:nn:ss.zzz"_s, false, false},
        {u"dd:mm"_s, false, false},
        {u"dd.mm.yyyy hh:nn"_s, false, false},
        {u"ddmmyy"_s, true, false},
        {u"dd/mm"_s, false, false},
        {u""_s, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsDateFormat(c.format, fs), c.date) << c.format.toStdString();
        EXPECT_EQ(IsTimeFormat(c.format, fs), c.time) << c.format.toStdString();
    }
    // A time separator equal to the decimal separator does not spoil a date format.
    fs.TimeSeparator = u',';
    EXPECT_TRUE(IsDateFormat(u"dd,mm", fs));
    // Now all three separators are ",", so the letters alone tell a time from a date.
    fs.DateSeparator = u',';
    EXPECT_TRUE(IsTimeFormat(u"hh,nn", fs));
}

TEST(DateExpressions, ReadsTextsByFormatLists)
{
    struct Case
    {
        QString text;
        // Formats are separated by ";" and tried in turn: the text does not fit "yyyy", so the
        // next one reads it. A tail such as "#/#:" names the date separator and then the time
        // separator for that format.
        QString formats;
        bool fullParse;
        QString python; // empty: not read, the default stays
    } cases[] = {
        {u"01.03.2024 08:30"_s, u"yyyy;dd.mm.yyyy hh:nn"_s, false, u"datetime(2024,3,1,8,30)"_s},
        {u"08:30 1/3/2024"_s, u"hh:nn dd/mm/yyyy#/#:"_s, false, u"datetime(2024,3,1,8,30)"_s},
        {u"2024-03-01"_s, u"yyyy-mm-dd#-#:"_s, false, u"datetime(2024,3,1,12)"_s},
        // ".z" sets the decimal separator; such a format is read only by the full parse.
        {u"08:30:15.250"_s, u"hh:nn:ss.zzz#-#:"_s, false, u""_s},
        {u"08:30:15.250"_s, u"hh:nn:ss.zzz"_s, true, u"datetime(1899,12,30,8,30,15,250000)"_s},
        {u"08:30:15,250"_s, u"hh:nn:ss,zzz"_s, true, u"datetime(1899,12,30,8,30,15,250000)"_s},
        {u"5"_s, u"ss"_s, false, u"datetime(1899,12,30,0,0,5)"_s},
        {u"2:05"_s, u"nn:ss"_s, false, u"datetime(1899,12,30,0,2,5)"_s},
        {u"01.03.2024"_s, u"dd.mm.yyyy hh:nn"_s, false, u""_s},
        {u"01.03.2024"_s, u"hh:nn"_s, false, u""_s},
        {u"1.3.2024"_s, u"dd.mm.yyyy'"_s, false, u""_s},
        {u"1.3.2024"_s, u"dd.mm.yyyy'"_s, true, u"datetime(2024,3,1)"_s},
        {u"31.02.2024"_s, u"dd.mm.yyyy"_s, false, u""_s},
    };
    // The default is noon of day 0: a date read alone keeps its time, a time read alone its
    // date.
    const TDateTime def = 0.5;
    QStringList exprs;
    for (const Case &c : cases)
        exprs.append(c.python);
    const QList<double> expected = pythonDaysSince1899(exprs);
    // Rows that are not read pass an empty expression and still need an entry in the answer, or
    // the indexes would no longer match the cases.
    ASSERT_EQ(expected.size(), exprs.size());
    for (qsizetype i = 0; i < exprs.size(); ++i) {
        const Case &c = cases[i];
        // Starts at 0 and not at the default, so the check shows that a failed read stores the
        // default itself.
        TDateTime value = 0;
        const bool ok = TryStrToDateTimeByFormats(c.text, value, c.formats, c.fullParse, u" ", def);
        EXPECT_EQ(ok, !c.python.isEmpty()) << c.text.toStdString();
        EXPECT_NEAR(value, c.python.isEmpty() ? def : expected[i], 1e-9) << c.text.toStdString();
    }
    // Only the time is read: the default's date stays.
    TDateTime value = 0;
    // 100.75 is 18:00 on day 100; reading 06:00 replaces the fraction with 0.25 and keeps the 100.
    EXPECT_TRUE(TryStrToDateTimeByFormats(u"06:00", value, u"hh:nn", false, u" ", 100.75));
    EXPECT_DOUBLE_EQ(value, 100.25);
}

TEST(DateExpressions, DateFormatsFallBackToTheProgramSettings)
{
    TDateTime value = 0;
    // The text does not fit yyyy-mm-dd, so it is read with the program's own settings, time
    // included. If that fails too, as with "soon", the value becomes the default 7.
    EXPECT_TRUE(TryStrToDateFmtDef(u"1.3.2024 8:30", value, u"yyyy-mm-dd", u" ", 7));
    EXPECT_NEAR(value, pythonDays(u"datetime(2024,3,1,8,30)"_s), 1e-9);
    EXPECT_FALSE(TryStrToDateFmtDef(u"soon", value, u"yyyy-mm-dd", u" ", 7));
    EXPECT_EQ(value, 7);
}

TEST(DateExpressions, ExpressionsGiveMoments)
{
    onOneDay([] {
        struct Case
        {
            QString expression;
            // Picks the date used when the expression gives none: 2 stands for 1 January 2001, 3
            // and 9 for today, and 11 for tomorrow. A valid time is still added to it, so
            // "DT;bad;10:00" with kind 2 gives 10:00 on that January day.
            int kind;
            // DB counts back in days and then weeks: "db;2;10:15;1" goes 2 + 7 = 9 days back, to
            // 10:15. DVT takes a weekday from 1 for Monday to 7 for Sunday and finds its latest
            // occurrence, today included, then goes back the given weeks. Python's weekday() is 0
            // on Monday, hence the + 1 and % 7 for Sunday.
            QString python;
        } cases[] = {
            {u"DT;01.03.2024;08:30"_s, 3, u"datetime(2024,3,1,8,30)"_s},
            {u"dt;01.03.2024;8:30:15"_s, 3, u"datetime(2024,3,1,8,30,15)"_s},
            {u"DT;01.03.2024;xx"_s, 3, u"datetime(2024,3,1)"_s},
            {u"DT;1.3.24x"_s, 2, u"datetime(2001,1,1)"_s},
            {u"DT;bad;10:00"_s, 2, u"datetime(2001,1,1,10)"_s},
            {u"DB;0"_s, 3, u"today"_s},
            {u"DB"_s, 2, u"datetime(2001,1,1)"_s},
            {u"DB;-1"_s, 2, u"datetime(2001,1,1)"_s},
            {u"db;2;10:15;1"_s, 3,
             u"today - timedelta(days=9) + timedelta(hours=10, minutes=15)"_s},
            {u"DVT;1;;2"_s, 3, u"today - timedelta(days=today.weekday() + 14)"_s},
            {u"DVT;7"_s, 3, u"today - timedelta(days=(today.weekday() + 1) % 7)"_s},
            {u"DVT;8"_s, 2, u"datetime(2001,1,1)"_s},
            {u"DVT"_s, 11, u"today + timedelta(days=1)"_s},
            {u"XX;1"_s, 9, u"today"_s},
        };
        QStringList exprs;
        for (const Case &c : cases)
            exprs.append(c.python);
        const QList<double> expected = pythonDaysSince1899(exprs);
        ASSERT_EQ(expected.size(), exprs.size());
        for (qsizetype i = 0; i < exprs.size(); ++i)
            EXPECT_NEAR(DateExprToDateTime(cases[i].expression, cases[i].kind), expected[i], 1e-9)
                << cases[i].expression.toStdString();
    });
}

TEST(DateExpressions, ExpressionsRelativeToNow)
{
    onOneDay([] {
        EXPECT_NEAR(DateExprToDateTime(u"DT", 2), Now(), OneSecond);
        EXPECT_NEAR(DateExprToDateTime(u"DT;;", 2), Now(), OneSecond);
        // A bare number means hours back from now: 48 hours are 2 days. The next line shows that
        // blanks around it are ignored and that a decimal comma is read.
        EXPECT_NEAR(DateExprToDateTime(u"48", 2), Now() - 2, OneSecond);
        EXPECT_NEAR(DateExprToDateTime(u" 1,5 ", 2), Now() - 1.5 / 24, OneSecond);
        // ACT in place of a time takes the current time of day; its letter case does not matter.
        EXPECT_NEAR(DateExprToDateTime(u"DB;1;ACT", 2), Now() - 1, OneSecond);
        EXPECT_NEAR(DateExprToDateTime(u"DT;01.03.2024;act", 2), EncodeDate(2024, 3, 1) + Time(),
                    OneSecond);
    });
}

TEST(DateExpressions, DurationsInMilliseconds)
{
    // The number of colons sets the unit: none means milliseconds, one means minutes and seconds,
    // two mean hours, minutes and seconds. So 01:30 is 90 seconds, or 90000 ms, and 1:2 is 62
    // seconds. A third colon or text that is no number gives 0.
    struct Case
    {
        QString text;
        int32_t ms;
    } cases[] = {
        {u"01:30"_s, 90000},   {u"1500"_s, 1500},
        {u"a"_s, 0},           {u"1:00:00"_s, 3600000},
        {u"0:00:01"_s, 1000},  {u""_s, 0},
        {u"-5"_s, -5},         {u"1:30:00:00"_s, 0},
        {u"59:59"_s, 3599000}, {u"23:59:59"_s, 86399000},
        {u"1:2"_s, 62000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DurationTextToMs(c.text), c.ms) << c.text.toStdString();
}

TEST(DateExpressions, FormatsFractionsOfSeconds)
{
    // 960 ms rounds up to a full second with one digit. 956 ms does so with one digit but gives 96
    // with two. 996 ms just before midnight carries on into the next day.
    const TDateTime t96 = EncodeDate(2024, 3, 1) + EncodeTime(12, 0, 0, 960);
    const TDateTime t956 = EncodeDate(2024, 3, 1) + EncodeTime(12, 0, 0, 956);
    const TDateTime late = EncodeDate(2024, 3, 1) + EncodeTime(23, 59, 59, 996);
    // The fraction is rounded to the digits shown, and the carry must reach the seconds and even
    // the date, so it has to happen before the other parts are written. If three digits are among
    // the fields, nothing is rounded and the shorter fields are cut: 956 gives 95 and 9.
    struct Case
    {
        QString format;
        TDateTime value;
        QString expected;
    } cases[] = {
        {u"hh:nn:ss.z"_s, t96, u"12:00:01.0"_s},
        {u"hh:nn:ss.Z"_s, t956, u"12:00:01.0"_s},
        {u"hh:nn:ss.zz"_s, t956, u"12:00:00.96"_s},
        {u"hh:nn:ss.zzz"_s, t956, u"12:00:00.956"_s},
        {u"ss.ZZZ zz z"_s, t956, u"00.956 95 9"_s},
        {u"dd.mm.yyyy hh:nn:ss.zz"_s, late, u"02.03.2024 00:00:00.00"_s},
        {u"hh:nn"_s, t956, u"12:00"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatDateTimeMs(c.format, c.value), c.expected) << c.format.toStdString();
    // Four digits are no fraction this function knows, so the result must equal that of plain
    // FormatDateTime.
    EXPECT_EQ(FormatDateTimeMs(u"hh:nn:ss.zzzz", t956), FormatDateTime(u"hh:nn:ss.zzzz", t956));
}
