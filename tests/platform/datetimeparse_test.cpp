/*
 * Checks the parsers that turn date and time texts into day counts, with Czech separators and
 * markers as the base settings. Expected dates come mostly from Python, so they do not rest on the
 * code under test, while times and two-digit years are compared with EncodeTime and EncodeDate.
 * Some expectations are built from today's year, because a missing or two-digit year is completed
 * from it.
 */
#include "platform/datetimeparse.h"

#include "support/python.h"
#include "support/qtprinters.h"

#include <QDate>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Returns a new value on each call, so a test can change a field, as the date cases do with
// ShortDateFormat, without touching the others.
TFormatSettings czech()
{
    TFormatSettings fs;
    fs.DateSeparator = u'.';
    fs.TimeSeparator = u':';
    fs.DecimalSeparator = u',';
    fs.ShortDateFormat = u"d.m.yyyy"_s;
    fs.TimeAMString = u"dop."_s;
    fs.TimePMString = u"odp."_s;
    return fs;
}

// Days since 1899-12-30 plus the fraction of the day, by Python's datetime, for ISO texts
// (an empty text gives 0).
QList<double> pythonDateTimes(const QStringList &isoTexts)
{
    QStringList exprs;
    // An empty text stays in the list as an empty expression, so that result i still belongs to
    // text i.
    for (const QString &t : isoTexts)
        exprs << (t.isEmpty() ? QString() : u"datetime.fromisoformat('"_s + t + u"')"_s);
    return pythonDaysSince1899(exprs);
}

} // namespace

TEST(DateTimeParse, DatesByTheOrderOfTheShortFormat)
{
    const int year = QDate::currentDate().year();
    struct Case
    {
        QString text;
        QString format;
        QString iso; // empty: not a date
    } cases[] = {
        {u"1.3.2024"_s, u"d.m.yyyy"_s, u"2024-03-01"_s},
        {u" 01 . 03 . 2024 "_s, u"dd.mm.yyyy"_s, u"2024-03-01"_s},
        {u"29.2.2024."_s, u"d.m.yyyy"_s, u"2024-02-29"_s},
        {u"3.1.2024"_s, u"m.d.yyyy"_s, u"2024-03-01"_s},
        {u"2024.3.1"_s, u"yyyy.mm.dd"_s, u"2024-03-01"_s},
        {u"5.6"_s, u"d.m.yyyy"_s, QString::asprintf("%04d-06-05", year)},
        {u"29.2.2023"_s, u"d.m.yyyy"_s, u""_s},
        {u"1.3.2024x"_s, u"d.m.yyyy"_s, u""_s},
        {u"1/3/2024"_s, u"d.m.yyyy"_s, u""_s},
        {u"12345.1.1"_s, u"yyyy.m.d"_s, u""_s},
        {u""_s, u"d.m.yyyy"_s, u""_s},
    };
    QStringList isoTexts;
    for (const Case &c : cases)
        isoTexts.append(c.iso);
    const QList<double> expected = pythonDateTimes(isoTexts);
    // The loop indexes both lists by i, so a shorter answer from Python has to stop the test here.
    ASSERT_EQ(expected.size(), isoTexts.size());
    for (qsizetype i = 0; i < isoTexts.size(); ++i) {
        const Case &c = cases[i];
        TFormatSettings fs = czech();
        fs.ShortDateFormat = c.format;
        // The starting value shows whether a failed parse leaves its output alone: 29.2.2023 must
        // return false and keep -7.
        TDateTime value = -7;
        const bool ok = TryStrToDate(c.text, value, fs);
        EXPECT_EQ(ok, !c.iso.isEmpty()) << c.text.toStdString();
        EXPECT_EQ(value, ok ? expected[i] : -7) << c.text.toStdString();
    }
}

TEST(DateTimeParse, TwoDigitYearsUseTheCenturyWindow)
{
    TFormatSettings fs = czech();
    const int year = QDate::currentDate().year();
    TDateTime value = 0;
    // Within 50 years back from now the year stays in this century window.
    const int near = (year - 10) % 100;
    ASSERT_TRUE(TryStrToDate(QString::asprintf("1.1.%02d", near), value, fs));
    EXPECT_EQ(value, EncodeDate(year - 10, 1, 1));
    // Sixty years back and forty ahead share their last two digits. In 2025 this gives 65, and
    // since 1965 lies outside the 50 years, the text must read as 2065.
    const int past = (year - 60) % 100;
    ASSERT_TRUE(TryStrToDate(QString::asprintf("1.1.%02d", past), value, fs));
    EXPECT_EQ(value, EncodeDate(year + 40, 1, 1));
}

TEST(DateTimeParse, TimesWithSecondsMillisecondsAndMarkers)
{
    // AM and PM are accepted beside the Czech markers, and a marker may come first: "odp. 1:15" is
    // 13:15.
    struct Case
    {
        QString text;
        int h, n, s, ms; // h < 0: not a time
    } cases[] = {
        {u"8"_s, 8, 0, 0, 0},
        {u"8:30"_s, 8, 30, 0, 0},
        {u" 08 : 30 : 15 "_s, 8, 30, 15, 0},
        {u"8:30:15,5"_s, 8, 30, 15, 5}, // the digits are a count of milliseconds
        {u"8:30:15,250"_s, 8, 30, 15, 250},
        {u"12:00 PM"_s, 12, 0, 0, 0},
        {u"12:00 am"_s, 0, 0, 0, 0},
        {u"odp. 1:15"_s, 13, 15, 0, 0},
        {u"13:00 PM"_s, -1, 0, 0, 0},
        {u"24:00"_s, -1, 0, 0, 0},
        {u"8:60"_s, -1, 0, 0, 0},
        {u"8:"_s, -1, 0, 0, 0},
        {u"8.30"_s, -1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        TDateTime value = -7;
        const bool ok = TryStrToTime(c.text, value, czech());
        EXPECT_EQ(ok, c.h >= 0) << c.text.toStdString();
        // Rejected cases carry h = -1, which is no hour to encode.
        if (ok) {
            EXPECT_DOUBLE_EQ(value, EncodeTime(c.h, c.n, c.s, c.ms)) << c.text.toStdString();
        }
    }
}

TEST(DateTimeParse, DateWithOptionalTime)
{
    const QList<double> expected = pythonDateTimes({u"2024-03-01T08:30:05"_s, u"2024-03-01"_s});
    ASSERT_EQ(expected.size(), 2);
    TDateTime value = 0;
    ASSERT_TRUE(TryStrToDateTime(u"1.3.2024 8:30:05", value, czech()));
    // The tolerance is under a tenth of a millisecond, enough for rounding in the fraction; the
    // whole day below must match exactly.
    EXPECT_NEAR(value, expected[0], 1e-9);
    ASSERT_TRUE(TryStrToDateTime(u"1.3.2024", value, czech()));
    EXPECT_EQ(value, expected[1]);
    ASSERT_TRUE(TryStrToDateTime(u"6:00", value, czech()));
    // Without a date the result is the fraction alone, 6 / 24.
    EXPECT_DOUBLE_EQ(value, 0.25);
    EXPECT_FALSE(TryStrToDateTime(u"1.3.2024 8:30 x", value, czech()));
    EXPECT_FALSE(TryStrToDateTime(u"tomorrow", value, czech()));
    // Before 1899-12-30 the time is counted away from zero.
    ASSERT_TRUE(TryStrToDateTime(u"29.12.1899 6:00", value, czech()));
    // The day is -1 and six hours enlarge its magnitude by 0.25, hence -1.25 and not -0.75.
    EXPECT_DOUBLE_EQ(value, -1.25);
}
