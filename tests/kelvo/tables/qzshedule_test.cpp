/*
 * Checks the plan calendar: which days a plan covers, which times of day it names, and which
 * moment comes next or came last. Dates stand in the tables as Python expressions and become day
 * counts in a batch per list, so expected dates are computed apart from the C++ code under test.
 * The returned list is flat, and the loops step through it by the number of expressions per case,
 * so a change to the order or number of queued expressions must be matched in the index offsets.
 * The plan functions take the stop before the start, while the tables list the start first.
 */
#include "kelvo/tables/qzshedule.h"

#include "support/python.h"

#include "framework/text/formatbase.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The last millisecond of the year 2999, for cases where the stop must not matter. Python counts
// the last argument in microseconds, so 999000 is 999 ms, and a trailing 1000 elsewhere in the
// tables is 1 ms.
constexpr QStringView kFar = u"datetime(2999,12,31,23,59,59,999000)";

// Python's datetime for each expression (see pythonDaysSince1899), in one run.
QList<double> py(const QStringList &exprs)
{
    // Callers rely on one value per expression, in the same order. A mismatch is only recorded
    // here, because GoogleTest's ASSERT macros need a function that returns void; that is why the
    // callers assert the size again before they index the list.
    const QList<double> values = pythonDaysSince1899(exprs);
    EXPECT_EQ(values.size(), exprs.size());
    return values;
}

// Two moments count as equal when they print alike, so a difference in the last bits of the
// floating-point day count does not fail a test.
QString stamp(TDateTime x)
{
    return DateTimeToCompactText(x);
}

} // namespace

// The question is about the calendar day, so the time of day in the asked moment does not matter:
// a once-plan starting at 08:00 still covers 23:00 of that day, and a daily one covers 01:00 of a
// later day.
TEST(QZShedule, PlanDaysByType)
{
    struct Case
    {
        // The days list matters to the weekday and day-of-month types and stays empty for the
        // others. The start, stop and day are Python expressions, not dates.
        QString type, days, start, stop, day;
        bool planned;
    };
    const QString jan1 = u"datetime(2024,1,1,8,0)"_s;
    // Weekdays count from Monday as 1 to Sunday as 7: 5 January 2024 is a Friday and fits "1, 5",
    // Saturday the 6th does not, and Sunday the 7th fits "7". A weekly plan from 1 January covers
    // the 29th, 28 days later. A monthly plan from the 31st skips February instead of moving to
    // its last day. A listed day before the start, such as 1 March 2023, is not planned, and an
    // unknown type plans nothing.
    const Case cases[] = {
        {u"dvt"_s, u"1, 5"_s, jan1, kFar.toString(), u"datetime(2024,1,5,12,0)"_s, true},
        {u"DOW"_s, u"1,5"_s, jan1, kFar.toString(), u"datetime(2024,1,6)"_s, false},
        {u"dow"_s, u"7"_s, jan1, kFar.toString(), u"datetime(2024,1,7)"_s, true},
        {u"d"_s, {}, jan1, kFar.toString(), u"datetime(2023,12,31,23,0)"_s, false},
        // A stop before the start's time of day ends the plan the day before.
        {u"d"_s, {}, jan1, u"datetime(2024,1,3,6,0)"_s, u"datetime(2024,1,3,1,0)"_s, false},
        {u"d"_s, {}, jan1, u"datetime(2024,1,3,6,0)"_s, u"datetime(2024,1,2,23,0)"_s, true},
        {u"d"_s, {}, jan1, u"datetime(2024,1,3,9,0)"_s, u"datetime(2024,1,3,1,0)"_s, true},
        {u"1"_s, {}, jan1, kFar.toString(), u"datetime(2024,1,1,23,0)"_s, true},
        {u"1"_s, {}, jan1, kFar.toString(), u"datetime(2024,1,2)"_s, false},
        {u"w"_s, {}, jan1, kFar.toString(), u"datetime(2024,1,29)"_s, true},
        {u"t"_s, {}, jan1, kFar.toString(), u"datetime(2024,1,30)"_s, false},
        {u"m"_s, {}, u"datetime(2024,1,31,8,0)"_s, kFar.toString(), u"datetime(2024,3,31)"_s, true},
        {u"m"_s,
         {},
         u"datetime(2024,1,31,8,0)"_s,
         kFar.toString(),
         u"datetime(2024,2,29)"_s,
         false},
        {u"dom"_s, u"29"_s, jan1, kFar.toString(), u"datetime(2024,2,29)"_s, true},
        {u"dvm"_s, u"29,1"_s, jan1, kFar.toString(), u"datetime(2023,3,1)"_s, false},
        {u"dvm"_s, u"29,1"_s, jan1, kFar.toString(), u"datetime(2024,3,1)"_s, true},
        {u"x"_s, {}, jan1, kFar.toString(), u"datetime(2024,3,1)"_s, false},
    };
    // Three expressions are queued per case, which is why the checking loop advances by 3.
    QStringList exprs;
    for (const Case &c : cases)
        exprs << c.start << c.stop << c.day;
    const QList<double> v = py(exprs);
    ASSERT_EQ(v.size(), exprs.size());
    int i = 0;
    for (const Case &c : cases) {
        // The offsets follow the queue (0 start, 1 stop, 2 day), but the call wants the stop
        // first, hence 1 before 0.
        EXPECT_EQ(IsDayPlanned(c.type, c.days, v[i + 1], v[i], v[i + 2]), c.planned)
            << c.type.toStdString() << " " << c.day.toStdString();
        i += 3;
    }
}

// An hour specification is either a step ("h=" in hours, "m=" in minutes, with an optional window)
// or a plain list of times. Both come back as milliseconds since midnight.
TEST(QZShedule, HourSpecifications)
{
    struct Case
    {
        QString hours;
        QList<int> minutes;
    };
    QList<int> every2h, every90m;
    // A step without a window starts at midnight and stays within the day: two hours end at 22:00,
    // and 90 minutes end at 22:30 (1350), because the next step, 1440, is already the following
    // midnight.
    for (int m = 0; m <= 22 * 60; m += 120)
        every2h << m;
    for (int m = 0; m <= 23 * 60; m += 90)
        every90m << m;
    // A step of zero or less gives no times, while a step that is no number falls back to 30
    // minutes for "m=" and 60 for "h=". Both ends of a window count, and a missing end means the
    // end of the day. As an hour step "1:30" is 90 minutes, so a window from 8 to 11 gives 480,
    // 570 and 660. In a plain list, entries that are no valid time are dropped and the others keep
    // their written order: 7 (420) stays behind 12:30 (750).
    const Case cases[] = {
        {u"h=2"_s, every2h},
        {u"M = 90"_s, every90m},
        {u"h=0"_s, {}},
        {u"h=-1"_s, {}},
        {u"m=x,,10:00,11:00"_s, {600, 630, 660}},
        {u"h=x,,20:00"_s, {1200, 1260, 1320, 1380}},
        // The step ends at its first ",": the window follows it.
        {u"h=2,,08:00,12:00"_s, {480, 600, 720}},
        {u"h=1:30,,8,11"_s, {480, 570, 660}},
        {u"08:00, 12:30 ,x,25:00,7,,23:59"_s, {480, 750, 420, 1439}},
    };
    for (const Case &c : cases) {
        QList<int> minutes;
        for (int ms : PlanHourTimes(c.hours))
            minutes << ms / 60000;
        EXPECT_EQ(minutes, c.minutes) << c.hours.toStdString();
    }
    // Seconds survive: 12:30:15 is 45015 seconds. Reading with value(0) yields 0 for an empty
    // list, so a parse failure shows up as a failed comparison and not as an access out of range.
    EXPECT_EQ(PlanHourTimes(u"12:30:15").value(0), (12 * 3600 + 30 * 60 + 15) * 1000);
    // With both ends included, minutes 0 to 1439 make 1440 entries.
    EXPECT_EQ(PlanHourTimes(u"m=1,,00:00,23:59").size(), 1440);
}

// Forward looks for the first planned moment strictly after the reference, backward for the last
// one at or before it. Without hours, the start's own time of day is used.
TEST(QZShedule, NextAndLastMomentsMatchPython)
{
    struct Case
    {
        bool forward;
        QString type, days, hours, ref, start, stop;
        QString expected; // empty: not found
    };
    const QString jan1 = u"datetime(2024,1,1,8,0)"_s;
    const QString far = kFar.toString();
    const QString hrs = u"08:00,12:30"_s;
    // Worked steps: from 22:31 a 90-minute step has used its last time, 22:30, so the next is
    // midnight. A monthly plan from 31 January 10:00, asked at 11:00 that day, jumps over February
    // to 31 March. Weekdays "1,5" asked on Friday 5 January at 09:00 give Monday the 8th. A
    // once-plan is never found forward, since its single moment is the start itself, but it is
    // found backward. Type "a" has no fixed times: forward adds one millisecond, and backward
    // gives the reference limited to the stop.
    const Case cases[] = {
        {true,
         u"d"_s,
         {},
         hrs,
         u"datetime(2024,1,10,9,0)"_s,
         jan1,
         far,
         u"datetime(2024,1,10,12,30)"_s},
        {true,
         u"d"_s,
         {},
         hrs,
         u"datetime(2024,1,10,13,0)"_s,
         jan1,
         far,
         u"datetime(2024,1,11,8,0)"_s},
        {true,
         u"d"_s,
         {},
         hrs,
         u"datetime(2024,1,31,13,0)"_s,
         jan1,
         far,
         u"datetime(2024,2,1,8,0)"_s},
        {true,
         u"d"_s,
         {},
         hrs,
         u"datetime(2024,2,28,12,30)"_s,
         jan1,
         far,
         u"datetime(2024,2,29,8,0)"_s},
        {true,
         u"d"_s,
         {},
         hrs,
         u"datetime(2023,2,28,12,31)"_s,
         u"datetime(2023,1,1)"_s,
         far,
         u"datetime(2023,3,1,8,0)"_s},
        {true,
         u"d"_s,
         {},
         hrs,
         u"datetime(2024,12,31,23,0)"_s,
         jan1,
         far,
         u"datetime(2025,1,1,8,0)"_s},
        // Moments are local wall-clock times: the hour the clocks skip is still planned.
        {true,
         u"d"_s,
         {},
         u"02:30"_s,
         u"datetime(2024,3,30,3,0)"_s,
         jan1,
         far,
         u"datetime(2024,3,31,2,30)"_s},
        {true,
         u"d"_s,
         {},
         u"02:30"_s,
         u"datetime(2024,10,27,2,30)"_s,
         jan1,
         far,
         u"datetime(2024,10,28,2,30)"_s},
        {true,
         u"m"_s,
         {},
         {},
         u"datetime(2024,1,31,11,0)"_s,
         u"datetime(2024,1,31,10,0)"_s,
         far,
         u"datetime(2024,3,31,10,0)"_s},
        {true,
         u"dvt"_s,
         u"1,5"_s,
         {},
         u"datetime(2024,1,5,9,0)"_s,
         jan1,
         far,
         u"datetime(2024,1,8,8,0)"_s},
        {true,
         u"d"_s,
         {},
         u"h=2"_s,
         u"datetime(2024,1,10,22,0)"_s,
         jan1,
         far,
         u"datetime(2024,1,11,0,0)"_s},
        {true,
         u"d"_s,
         {},
         u"m=90"_s,
         u"datetime(2024,1,10,22,31)"_s,
         jan1,
         far,
         u"datetime(2024,1,11,0,0)"_s},
        {true,
         u"d"_s,
         {},
         u"h=2,,08:00,12:00"_s,
         u"datetime(2024,1,10,8,0)"_s,
         jan1,
         far,
         u"datetime(2024,1,10,10,0)"_s},
        // On the start day only moments strictly after the start count.
        {true, u"d"_s, {}, {}, jan1, jan1, far, u"datetime(2024,1,2,8,0)"_s},
        {true, u"d"_s, {}, {}, u"datetime(2023,6,1)"_s, jan1, far, u"datetime(2024,1,2,8,0)"_s},
        {true,
         u"d"_s,
         {},
         u"07:00,09:00"_s,
         u"datetime(2023,6,1)"_s,
         jan1,
         far,
         u"datetime(2024,1,1,9,0)"_s},
        // The stop's day ends at the stop's time.
        {true,
         u"d"_s,
         {},
         u"08:00,20:00"_s,
         u"datetime(2024,1,3,9,0)"_s,
         jan1,
         u"datetime(2024,1,3,19,0)"_s,
         {}},
        {true, u"d"_s, {}, {}, u"datetime(2024,1,2,9,0)"_s, jan1, u"datetime(2024,1,3,6,0)"_s, {}},
        {true, u"1"_s, {}, {}, u"datetime(2023,1,1)"_s, jan1, far, {}},
        {true,
         u"a"_s,
         {},
         {},
         u"datetime(2024,5,5,5,5,5)"_s,
         jan1,
         far,
         u"datetime(2024,5,5,5,5,5,1000)"_s},
        {true, u"d"_s, {}, {}, u"datetime(2024,5,5)"_s, jan1, u"datetime(2024,5,4)"_s, {}},
        {true, {}, {}, {}, u"datetime(2024,5,5)"_s, jan1, far, {}},
        // Backward: the moment itself counts.
        {false,
         u"d"_s,
         {},
         hrs,
         u"datetime(2024,3,1,8,0)"_s,
         jan1,
         far,
         u"datetime(2024,3,1,8,0)"_s},
        {false,
         u"d"_s,
         {},
         hrs,
         u"datetime(2024,3,1,7,59)"_s,
         jan1,
         far,
         u"datetime(2024,2,29,12,30)"_s},
        {false, u"dvt"_s, u"1,5"_s, {}, u"datetime(2024,1,4,12,0)"_s, jan1, far, jan1},
        {false, u"d"_s, {}, {}, u"datetime(2024,1,1,7,0)"_s, jan1, far, {}},
        {false, u"1"_s, {}, {}, u"datetime(2024,6,1)"_s, jan1, far, jan1},
        {false,
         u"a"_s,
         {},
         {},
         u"datetime(2030,1,1)"_s,
         jan1,
         u"datetime(2024,2,1)"_s,
         u"datetime(2024,2,1)"_s},
        {false,
         u"m"_s,
         {},
         u"10:00"_s,
         u"datetime(2024,3,30,23,0)"_s,
         u"datetime(2024,1,31,9,0)"_s,
         far,
         u"datetime(2024,1,31,10,0)"_s},
    };
    // Each case queues four expressions, even when the expected one is empty, so that the offsets
    // stay the same for all cases.
    QStringList exprs;
    for (const Case &c : cases)
        exprs << c.ref << c.start << c.stop << c.expected;
    const QList<double> v = py(exprs);
    ASSERT_EQ(v.size(), exprs.size());
    int i = 0;
    for (const Case &c : cases) {
        // The kind chooses the date handed back when nothing is found. Each direction gets its
        // own, so the check also shows that the passed kind is the one used.
        const int kind = c.forward ? 4 : 5;
        const TDateTime got =
            c.forward ? PlanDTForward(c.type, c.days, c.hours, kind, v[i], v[i + 2], v[i + 1])
                      : PlanDTBackward(c.type, c.days, c.hours, kind, v[i], v[i + 2], v[i + 1]);
        // For a case without an expected moment the fourth slot is ignored and the date of the
        // kind is compared instead.
        const TDateTime want = c.expected.isEmpty() ? DateTimeOfKind(kind) : v[i + 3];
        EXPECT_EQ(stamp(got), stamp(want))
            << (c.forward ? "forward " : "backward ") << c.type.toStdString() << " "
            << c.hours.toStdString() << " from " << c.ref.toStdString();
        if (c.forward && !c.expected.isEmpty()) {
            // Compared as raw numbers, since equal texts could hide a result that has not moved
            // past the reference. A caller that feeds each result back in would then get stuck on
            // one moment.
            EXPECT_GT(got, v[i]);
        }
        i += 4;
    }
}

// Puts the reference one millisecond before, exactly on, and one millisecond after the limits,
// where rounding of the day count or a wrong comparison would show first.
TEST(QZShedule, MillisecondEdgesOfStartAndStop)
{
    struct Case
    {
        bool forward;
        QString type, hours, ref, start, stop;
        QString expected; // empty: not found
    };
    // Always from noon of a month's last day to the last millisecond of a leap February.
    const QString aStart = u"datetime(2024,1,31,12,0)"_s;
    // 2024 is a leap year, so this is the last millisecond of February; one more millisecond falls
    // on 1 March and past the stop.
    const QString aStop = u"datetime(2024,2,29,23,59,59,999000)"_s;
    // Daily at 08:00 and 20:00 from the last day of April to the last day of May.
    const QString dStart = u"datetime(2024,4,30,8,0)"_s;
    // The stop coincides with a planned 20:00, which tests that a moment equal to the stop still
    // counts.
    const QString dStop = u"datetime(2024,5,31,20,0)"_s;
    const QString hrs = u"08:00,20:00"_s;
    // The start is treated differently by direction: forward from just before noon gives noon plus
    // 1 ms, never noon itself, while backward from noon gives noon. A millisecond added at
    // 23:59:59.999 must carry into the next day or month. In the daily rows, 1 May 07:59:59.999
    // moved back a day is 30 April 07:59:59.999, one millisecond before the start, so nothing is
    // found, although from 08:00 on 1 May that same day's moment is.
    const Case cases[] = {
        {true,
         u"a"_s,
         {},
         u"datetime(2024,1,31,11,59,59,999000)"_s,
         aStart,
         aStop,
         u"datetime(2024,1,31,12,0,0,1000)"_s},
        {true, u"a"_s, {}, aStart, aStart, aStop, u"datetime(2024,1,31,12,0,0,1000)"_s},
        {true,
         u"A"_s,
         {},
         u"datetime(2024,1,31,12,0,0,1000)"_s,
         aStart,
         aStop,
         u"datetime(2024,1,31,12,0,0,2000)"_s},
        {true,
         u"a"_s,
         {},
         u"datetime(2024,1,31,23,59,59,999000)"_s,
         aStart,
         aStop,
         u"datetime(2024,2,1)"_s},
        {true,
         u"a"_s,
         {},
         u"datetime(2024,2,10,23,59,59,999000)"_s,
         aStart,
         aStop,
         u"datetime(2024,2,11)"_s},
        {true, u"a"_s, {}, u"datetime(2024,2,29,23,59,59,998000)"_s, aStart, aStop, aStop},
        {true, u"a"_s, {}, aStop, aStart, aStop, {}},
        {true, u"a"_s, {}, u"datetime(2024,3,1)"_s, aStart, aStop, {}},
        {true,
         u"a"_s,
         {},
         u"datetime(2024,2,29,23,59,59,999000)"_s,
         aStart,
         u"datetime(2024,3,1)"_s,
         u"datetime(2024,3,1)"_s},
        {false, u"a"_s, {}, u"datetime(2024,1,31,11,59,59,999000)"_s, aStart, aStop, {}},
        {false, u"a"_s, {}, aStart, aStart, aStop, aStart},
        {false,
         u"a"_s,
         {},
         u"datetime(2024,2,29,23,59,59,998000)"_s,
         aStart,
         aStop,
         u"datetime(2024,2,29,23,59,59,998000)"_s},
        {false, u"a"_s, {}, aStop, aStart, aStop, aStop},
        {false, u"a"_s, {}, u"datetime(2024,3,1)"_s, aStart, aStop, aStop},
        {true, u"d"_s, hrs, u"datetime(2024,4,30,7,59,59,999000)"_s, dStart, dStop,
         u"datetime(2024,4,30,20,0)"_s},
        {true, u"d"_s, hrs, dStart, dStart, dStop, u"datetime(2024,4,30,20,0)"_s},
        {true, u"d"_s, hrs, u"datetime(2024,4,30,19,59,59,999000)"_s, dStart, dStop,
         u"datetime(2024,4,30,20,0)"_s},
        {true, u"d"_s, hrs, u"datetime(2024,4,30,20,0)"_s, dStart, dStop,
         u"datetime(2024,5,1,8,0)"_s},
        {true, u"d"_s, hrs, u"datetime(2024,5,31,19,59,59,999000)"_s, dStart, dStop, dStop},
        {true, u"d"_s, hrs, dStop, dStart, dStop, {}},
        {true, u"d"_s, hrs, u"datetime(2024,5,31,20,0,0,1000)"_s, dStart, dStop, {}},
        {false, u"d"_s, hrs, u"datetime(2024,4,30,7,59,59,999000)"_s, dStart, dStop, {}},
        {false, u"d"_s, hrs, dStart, dStart, dStop, dStart},
        // The start's day is searched only when the moment moved back to it is not before the
        // start.
        {false, u"d"_s, hrs, u"datetime(2024,5,1,7,59,59,999000)"_s, dStart, dStop, {}},
        {false, u"d"_s, hrs, u"datetime(2024,5,1,8,0)"_s, dStart, dStop,
         u"datetime(2024,5,1,8,0)"_s},
        {false, u"d"_s, hrs, u"datetime(2024,5,31)"_s, dStart, dStop,
         u"datetime(2024,5,30,20,0)"_s},
        {false, u"d"_s, hrs, u"datetime(2024,5,31,19,59,59,999000)"_s, dStart, dStop,
         u"datetime(2024,5,31,8,0)"_s},
        {false, u"d"_s, hrs, u"datetime(2024,5,31,20,0,0,1000)"_s, dStart, dStop, dStop},
    };
    QStringList exprs;
    for (const Case &c : cases)
        exprs << c.ref << c.start << c.stop << c.expected;
    const QList<double> v = py(exprs);
    ASSERT_EQ(v.size(), exprs.size());
    int i = 0;
    for (const Case &c : cases) {
        // Both directions pass kind 4 here, so a failed backward search must also return the date
        // of kind 4: the result follows the argument, not the direction.
        const TDateTime got =
            c.forward ? PlanDTForward(c.type, {}, c.hours, 4, v[i], v[i + 2], v[i + 1])
                      : PlanDTBackward(c.type, {}, c.hours, 4, v[i], v[i + 2], v[i + 1]);
        const TDateTime want = c.expected.isEmpty() ? DateTimeOfKind(4) : v[i + 3];
        EXPECT_EQ(stamp(got), stamp(want))
            << (c.forward ? "forward " : "backward ") << c.type.toStdString() << " from "
            << c.ref.toStdString() << " in " << c.start.toStdString() << " - "
            << c.stop.toStdString();
        i += 4;
    }
    // Before 1899-12-30 the time of day counts back from the day: a moment a fraction of a
    // millisecond before midnight is that midnight.
    const TDateTime lateDec29 = -1.9999999999;
    // The value means day -1 (29 December) plus 0.9999999999 of a day, about 9 microseconds short
    // of midnight. It has to round to 30 December 00:00 before the one millisecond is added;
    // reading the fraction as running forward from -2 would give a wrong day. The limits 1 and -3
    // are 31 and 27 December 1899.
    EXPECT_EQ(stamp(PlanDTForward(u"a", {}, {}, 4, lateDec29, 1, -3)),
              stamp(EncodeDateTime(1899, 12, 30, 0, 0, 0, 1)));
}

// The flag after the hours tells whether the last run succeeded, and the moment after it is when
// that run took place. The stop and the start follow in the usual order.
TEST(QZShedule, NextPlanMomentAfterRuns)
{
    // In order: the plan's start, a moment before it, a run on 5 January at 09:00, the next daily
    // moment after that run, and the one the run belonged to.
    const QList<double> v =
        py({u"datetime(2024,1,1,8,0)"_s, u"datetime(2023,12,1)"_s, u"datetime(2024,1,5,9,0)"_s,
            u"datetime(2024,1,6,8,0)"_s, u"datetime(2024,1,5,8,0)"_s});
    ASSERT_EQ(v.size(), 5);
    // Serves both as a stop that never interferes and as the answer for "no further run".
    const TDateTime far = DateTimeOfKind(4);
    // A once-plan never run is due at its start; after a successful run never again.
    EXPECT_EQ(stamp(NextPlanDT(u"1", {}, {}, true, v[1], far, v[0])), stamp(v[0]));
    EXPECT_EQ(stamp(NextPlanDT(u"1", {}, {}, true, v[0], far, v[0])), stamp(far));
    // A daily plan: after success the next moment, after a failure the last due one again.
    EXPECT_EQ(stamp(NextPlanDT(u"d", {}, {}, true, v[2], far, v[0])), stamp(v[3]));
    // The answer lies before the run itself (08:00 against 09:00), so a failed plan is due again
    // at once and not only the next morning.
    EXPECT_EQ(stamp(NextPlanDT(u"d", {}, {}, false, v[2], far, v[0])), stamp(v[4]));
    EXPECT_EQ(stamp(NextPlanDT({}, {}, {}, true, v[2], far, v[0])), stamp(far));
}

// A window opens at the start's time of day. With duration 0 it closes at the stop's time of day,
// here 10:00 to 17:00; otherwise it closes when the duration has passed.
TEST(QZShedule, DailyWindows)
{
    const QList<double> v = py({u"datetime(2024,1,1,10,0)"_s, u"datetime(2999,1,1,17,0)"_s,
                                u"datetime(2024,1,5,12,0)"_s, u"datetime(2024,1,5,17,0)"_s,
                                u"datetime(2024,1,5,17,0,0,1000)"_s, u"datetime(2024,1,5,9,59)"_s,
                                u"datetime(2024,1,5,21,59)"_s, u"datetime(2024,1,5,22,1)"_s});
    ASSERT_EQ(v.size(), 8);
    struct Case
    {
        // An index into v, not a time: 2 is noon on 5 January, 3 is 17:00, 4 is a millisecond
        // later, 5 is 09:59, 6 is 21:59 and 7 is 22:01.
        int now;
        // Counted in days, so 0.5 keeps a window that opens at 10:00 open until 22:00: 21:59 is
        // inside and 22:01 is outside.
        double duration;
        bool negate, active;
    };
    const Case cases[] = {
        {2, 0, false, true},    {3, 0, false, true},    {4, 0, false, false},
        {5, 0, false, false},   {5, 0, true, true},     {6, 0.5, false, true},
        {7, 0.5, false, false}, {5, 0.5, false, false}, {7, 0.5, true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsPlanWindowActive(u"d", {}, c.negate, v[c.now], c.duration, v[1], v[0]),
                  c.active)
            << "now " << c.now << " duration " << c.duration << " negate " << c.negate;
    }
    // A window of one hour after each 10:00, to the millisecond.
    const QList<double> w =
        py({u"datetime(2024,1,5,11,0)"_s, u"datetime(2024,1,5,11,0,0,1000)"_s,
            u"datetime(2024,1,5,10,0)"_s, u"datetime(2024,1,5,9,59,59,999000)"_s});
    ASSERT_EQ(w.size(), 4);
    // The window includes both ends: 11:00 and 10:00 are active, one millisecond after the close
    // or before the opening is not.
    const bool expected[] = {true, false, true, false};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(IsPlanWindowActive(u"d", {}, false, w[k], 1.0 / 24, v[1], v[0]), expected[k])
            << "now " << k;
    // Weekday windows: Saturday is no plan day.
    EXPECT_FALSE(IsPlanWindowActive(u"dow", u"1,2,3,4,5", false, v[2] + 1, 0, v[1], v[0]));
    // 5 January 2024 at noon is a Friday; adding 1 to the day count in the check above gives
    // Saturday at the same time, so only the weekday differs.
    EXPECT_TRUE(IsPlanWindowActive(u"dow", u"1,2,3,4,5", false, v[2], 0, v[1], v[0]));
}
