/*
 * Turns a plan's type, day list, hours text and start and stop into concrete due moments.
 * PlanDTForward and PlanDTBackward walk from a reference one day at a time, and PlanDTOnDay asks
 * IsDayPlanned about the day and then FindTimeOnDay for a time on it. NextPlanDT chooses the
 * direction from the outcome of the last run, while IsPlanWindowActive uses either the backward
 * search or the day test alone. Inputs pass sheValid before moments are converted to whole
 * milliseconds, which keeps comparisons exact and the integers in range.
 */
#include "kelvo/tables/qzshedule.h"

#include "framework/text/formatbase.h"
#include "framework/text/seplists.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

// 86399999, the last millisecond that still belongs to the day; upper bounds on times of day are
// inclusive.
constexpr int cSheLastMs = int(MSecsPerDay) - 1;
// The smallest step is one minute, and from 00:00 to 23:59 that gives exactly 1440 times, so the
// cap never cuts a window short.
constexpr int cSheMaxTimes = 1440;
// Covers the widest gap between planned days: a plan on the 31st alone can wait 61 days, for
// instance from March to May.
constexpr int cSheSearchDays = 101;

// A moment as its day and its time of day in milliseconds, split as the platform decodes it.
struct SheMoment
{
    double day = 0;
    int ms = 0;
};

SheMoment sheSplit(TDateTime x)
{
    // A day fraction rarely hits a whole millisecond, hence the rounding; 0.9999999999 of a day
    // becomes 86400000, which the carry below turns into 0 on the next day.
    SheMoment m{DateOf(x), int(std::llround(TimeOf(x) * double(MSecsPerDay)))};
    // Rounded up to the next midnight: the next day, also before 1899-12-30.
    if (m.ms >= MSecsPerDay) {
        m.ms -= int(MSecsPerDay);
        m.day += 1;
    }
    return m;
}

TDateTime sheJoin(double day, int ms)
{
    // Not simply day plus fraction: for negative days the fraction of a TDateTime counts away from
    // zero, so -1.25 is 06:00 on day -1.
    return ReplaceTime(day, double(ms) / double(MSecsPerDay));
}

// Plan moments are counted and compared in whole milliseconds: a step of 1 ms as a fraction of
// a day is not exact. Only for moments that sheValid accepts.
int64_t sheMs(TDateTime x)
{
    const SheMoment m = sheSplit(x);
    return int64_t(m.day) * MSecsPerDay + m.ms;
}

TDateTime sheDateTime(int64_t ms)
{
    // Division rounds down, not toward zero, so that the rest is never negative: ms = -1 gives day
    // -1 and time 86399999, and -86400000 gives day -1 and time 0.
    const int64_t day = ms >= 0 ? ms / MSecsPerDay : -((-ms + MSecsPerDay - 1) / MSecsPerDay);
    return sheJoin(double(day), int(ms - day * MSecsPerDay));
}

// Digits only, at most 6 of them.
bool sheReadNumber(QStringView text, int &value)
{
    // Six digits keep the value far from int overflow; an empty part, as in "8:", is refused too.
    if (text.isEmpty() || text.size() > 6)
        return false;
    value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        // After a bad character value holds the digits read so far, so callers may use it only
        // when the result is true.
        value = value * 10 + (c.unicode() - u'0');
    }
    return true;
}

// "hh", "hh:nn" or (withSeconds) "hh:nn:ss" as milliseconds of the day.
bool sheReadTime(QStringView text, bool withSeconds, int &ms)
{
    const QList<QStringView> parts = text.split(u':');
    if (parts.size() > (withSeconds ? 3 : 2))
        return false;
    const int limits[] = {23, 59, 59};
    int total = 0;
    for (int i = 0; i < parts.size(); ++i) {
        int v = 0;
        if (!sheReadNumber(parts[i], v) || v > limits[i])
            return false;
        total = total * 60 + v;
    }
    // Absent minutes and seconds count as zero. "12:30" has reached 750 here, becomes 45000
    // seconds and then 45000000 ms.
    for (int i = int(parts.size()); i < 3; ++i)
        total *= 60;
    ms = total * 1000;
    return true;
}

// The step of an interval: minutes for "m" (30 when it does not read), for "h" "hh" or
// "hh:nn" (one hour when it does not read). A sign makes the step read as no step at all.
int64_t sheStepMs(bool minutes, QStringView text)
{
    if (text.startsWith(u'-'))
        return 0;
    if (minutes) {
        int v = 0;
        // "90" gives 5400000 ms. A "0" reads well and stays 0, which the caller takes as no times
        // at all.
        return (sheReadNumber(text, v) ? v : 30) * int64_t(60000);
    }
    const QList<QStringView> parts = text.split(u':');
    int h = 0, n = 0;
    if (parts.size() > 2 || !sheReadNumber(parts[0], h) ||
        (parts.size() == 2 && (!sheReadNumber(parts[1], n) || n > 59)))
        return 3600000;
    // "1:30" gives 90 minutes, 5400000 ms; minutes above 59 have already led to the one-hour
    // default.
    return (int64_t(h) * 60 + n) * 60000;
}

// Example: "h=2,,08:00,16:00" has step 2 and a window in the third and fourth comma pieces, giving
// 08:00, 10:00, 12:00, 14:00 and 16:00. The second piece is not read.
QList<int> sheIntervalTimes(QStringView hours, QStringView kind)
{
    QList<int> times;
    const QList<QStringView> byEq = hours.split(u'=');
    // The step ends at the first "," so that a window may follow it.
    QStringView stepText = byEq.value(1);
    const qsizetype comma = stepText.indexOf(u',');
    if (comma >= 0)
        stepText = stepText.left(comma);
    const int64_t step =
        sheStepMs(kind.compare(u"m", Qt::CaseInsensitive) == 0, stepText.trimmed());
    // A step of zero would add the same time until the cap, so it yields an empty list.
    if (step <= 0)
        return times;
    const QList<QStringView> pieces = hours.split(u',');
    int from = 0, to = 23 * 3600000;
    if (pieces.size() > 2 && !sheReadTime(pieces[2].trimmed(), false, from))
        from = 0;
    if (pieces.size() > 3 && !sheReadTime(pieces[3].trimmed(), false, to))
        to = 23 * 3600000;
    // The counter is 64-bit because a six-digit hour step exceeds the int range in milliseconds.
    // Both window ends are included, and a window that ends before it begins gives no times.
    for (int64_t t = from; t <= to && times.size() < cSheMaxTimes; t += step)
        times << int(t);
    return times;
}

bool sheTypeIs(QStringView plantype, std::initializer_list<QStringView> names)
{
    return std::any_of(names.begin(), names.end(), [plantype](QStringView n) {
        return plantype.compare(n, Qt::CaseInsensitive) == 0;
    });
}

bool sheDayInList(int number, QStringView days)
{
    QString list = days.toString();
    // Blanks are taken out so that "1, 3" is searched as "1,3".
    list.remove(u' ');
    return ItemInSepList(QString::number(number), list);
}

int sheDayOfMonth(double day)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(day, y, m, d);
    return d;
}

// Rejects NaN, infinities and huge values; below 1e9 days the millisecond count stays under
// 8.64e16 and fits int64_t.
bool sheValid(std::initializer_list<TDateTime> values)
{
    return std::all_of(values.begin(), values.end(),
                       [](TDateTime v) { return std::isfinite(v) && std::fabs(v) < 1e9; });
}

// A length in days as milliseconds, held within the range of valid moments (NaN: no length).
int64_t sheSpanMs(TDateTime days)
{
    // Two valid moments are less than 2e9 days apart, so clamping here loses nothing and keeps
    // llround and the later addition from overflowing. NaN becomes a negative length, which no
    // moment can satisfy.
    const double limit = 2e9;
    const double held = std::isnan(days) ? -limit : std::clamp(days, -limit, limit);
    return std::llround(held * double(MSecsPerDay));
}

} // namespace

// An interval is recognised by "h" or "m" before the first "=", all else is read as a list. Pieces
// that do not read are skipped: "8,x,12:30" gives 28800000 and 45000000.
QList<int> PlanHourTimes(QStringView hours)
{
    const qsizetype eq = hours.indexOf(u'=');
    if (eq >= 0) {
        const QStringView kind = hours.left(eq).trimmed();
        if (kind.compare(u"h", Qt::CaseInsensitive) == 0 ||
            kind.compare(u"m", Qt::CaseInsensitive) == 0)
            return sheIntervalTimes(hours, kind);
    }
    QList<int> times;
    for (QStringView piece : hours.split(u',')) {
        int ms = 0;
        if (sheReadTime(piece.trimmed(), true, ms))
            times << ms;
    }
    return times;
}

bool IsDayPlanned(QStringView plantype, QStringView days, TDateTime planstop, TDateTime planstart,
                  TDateTime day)
{
    if (!sheValid({planstop, planstart, day}))
        return false;
    const SheMoment start = sheSplit(planstart);
    const SheMoment stop = sheSplit(planstop);
    const double d = sheSplit(day).day;
    // The stop's day counts only if its time reaches the start's time of day. A start at 08:00 and
    // a stop on the 10th at 06:00 make the 9th the last day.
    const double lastDay = stop.ms < start.ms ? stop.day - 1 : stop.day;
    if (d < start.day || d > lastDay)
        return false;
    if (sheTypeIs(plantype, {u"1"}))
        return d == start.day;
    if (sheTypeIs(plantype, {u"d", u"a"}))
        return true;
    // d is not before the start day here, so the remainder is never negative; 14 days after the
    // start gives 0.
    if (sheTypeIs(plantype, {u"t", u"w"}))
        return std::fmod(d - start.day, 7.0) == 0;
    // A start on the 31st plans only months that have a 31st.
    if (sheTypeIs(plantype, {u"m"}))
        return sheDayOfMonth(d) == sheDayOfMonth(start.day);
    // DayOfWeek counts from Sunday = 1, the list from Monday = 1: Sunday becomes (1 + 5) % 7 + 1 =
    // 7 and Monday (2 + 5) % 7 + 1 = 1.
    if (sheTypeIs(plantype, {u"dvt", u"dow"}))
        return sheDayInList((DayOfWeek(d) + 5) % 7 + 1, days);
    if (sheTypeIs(plantype, {u"dvm", u"dom"}))
        return sheDayInList(sheDayOfMonth(d), days);
    return false;
}

bool FindTimeOnDay(bool forward, bool firstDay, TDateTime &found, QStringView hours,
                   TDateTime planstop, TDateTime planstart, TDateTime moment)
{
    const SheMoment start = sheSplit(planstart);
    const SheMoment stop = sheSplit(planstop);
    const SheMoment ref = sheSplit(moment);
    if (hours.trimmed().isEmpty()) {
        // Days after the first lie wholly beyond the reference, so its time of day no longer
        // matters. The stop's time needs no test here, as IsDayPlanned has already dropped a stop
        // day that ends before the start's time.
        const bool ok = !firstDay || (forward ? ref.ms < start.ms : ref.ms >= start.ms);
        if (ok)
            found = sheJoin(ref.day, start.ms);
        return ok;
    }
    // The start and stop days are only partly inside the plan, so their times are trimmed to it;
    // both ends are included.
    const int lo = ref.day == start.day ? start.ms : 0;
    const int hi = ref.day == stop.day ? stop.ms : cSheLastMs;
    QList<int> times = PlanHourTimes(hours);
    times.removeIf([lo, hi](int t) { return t < lo || t > hi; });
    std::sort(times.begin(), times.end());
    int chosen = -1;
    // With "08:00,12:30" and a reference of 12:30 on the first day, forward finds nothing and
    // backward finds 12:30. A run exactly at a planned time is therefore not planned again.
    if (forward) {
        for (int t : times) {
            if (!firstDay || t > ref.ms) {
                chosen = t;
                break;
            }
        }
    } else {
        for (auto it = times.crbegin(); it != times.crend(); ++it) {
            if (!firstDay || *it <= ref.ms) {
                chosen = *it;
                break;
            }
        }
    }
    if (chosen < 0)
        return false;
    found = sheJoin(ref.day, chosen);
    return true;
}

bool PlanDTOnDay(bool forward, bool firstDay, TDateTime &found, QStringView hours, QStringView days,
                 QStringView plantype, TDateTime planstop, TDateTime planstart, TDateTime moment)
{
    if (IsDayPlanned(plantype, days, planstop, planstart, moment) &&
        FindTimeOnDay(forward, firstDay, found, hours, planstop, planstart, moment))
        return true;
    // FindTimeOnDay leaves found untouched on failure, so it is reset here.
    found = 0;
    return false;
}

TDateTime PlanDTForward(QStringView plantype, QStringView days, QStringView hours, int kind,
                        TDateTime ref, TDateTime planstop, TDateTime planstart)
{
    const TDateTime none = DateTimeOfKind(kind);
    if (plantype.isEmpty() || !sheValid({ref, planstop, planstart}))
        return none;
    const int64_t refMs = sheMs(ref);
    const int64_t startMs = sheMs(planstart);
    const int64_t stopMs = sheMs(planstop);
    int64_t search = std::max(refMs, startMs);
    if (refMs > stopMs)
        return none;
    // Each millisecond within the plan is due, so the strictly later moment is simply one
    // millisecond on.
    if (sheTypeIs(plantype, {u"a"}))
        return search + 1 <= stopMs ? sheDateTime(search + 1) : none;
    // The single moment of this type is the start, which only PlanDTBackward returns.
    if (sheTypeIs(plantype, {u"1"}))
        return none;
    for (int i = 0; i < cSheSearchDays; ++i) {
        TDateTime found = 0;
        if (PlanDTOnDay(true, i == 0, found, hours, days, plantype, planstop, planstart,
                        sheDateTime(search)))
            return found;
        search += MSecsPerDay;
        if (search > stopMs)
            break;
    }
    return none;
}

TDateTime PlanDTBackward(QStringView plantype, QStringView days, QStringView hours, int kind,
                         TDateTime ref, TDateTime planstop, TDateTime planstart)
{
    const TDateTime none = DateTimeOfKind(kind);
    if (plantype.isEmpty() || !sheValid({ref, planstop, planstart}))
        return none;
    const int64_t refMs = sheMs(ref);
    const int64_t startMs = sheMs(planstart);
    const int64_t stopMs = sheMs(planstop);
    // A reference after the stop is pulled back to it, so an ended plan still reports its last due
    // moment.
    int64_t search = std::min(refMs, stopMs);
    if (refMs < startMs)
        return none;
    if (sheTypeIs(plantype, {u"a"}))
        return search >= startMs ? sheDateTime(search) : none;
    if (sheTypeIs(plantype, {u"1"}))
        return startMs <= search ? sheDateTime(startMs) : none;
    for (int i = 0; i < cSheSearchDays; ++i) {
        TDateTime found = 0;
        if (PlanDTOnDay(false, i == 0, found, hours, days, plantype, planstop, planstart,
                        sheDateTime(search)))
            return found;
        search -= MSecsPerDay;
        if (search < startMs)
            break;
    }
    return none;
}

TDateTime NextPlanDT(QStringView plantype, QStringView days, QStringView hours, bool lastOK,
                     TDateTime lastStart, TDateTime planstop, TDateTime planstart)
{
    // A last run before the plan began says nothing about this plan. It is treated as not done,
    // and the backward search starts at the end of the start day, so the start's own moment can be
    // found: with empty hours, a start at 08:00 on a planned day yields 08:00.
    if (sheValid({planstart, lastStart}) && sheMs(planstart) > sheMs(lastStart)) {
        lastOK = false;
        lastStart = sheJoin(sheSplit(planstart).day, cSheLastMs);
    }
    const TDateTime result =
        lastOK ? PlanDTForward(plantype, days, hours, 4, lastStart, planstop, planstart)
               : PlanDTBackward(plantype, days, hours, 4, lastStart, planstop, planstart);
    return result == 0 ? DateTimeOfKind(4) : result;
}

bool IsPlanWindowActive(QStringView plantype, QStringView days, bool negate, TDateTime now,
                        TDateTime duration, TDateTime planstop, TDateTime planstart)
{
    if (now == 0)
        now = Now();
    // An undecidable window counts as inactive, and negate still applies to that.
    if (!sheValid({now, planstop, planstart}))
        return negate;
    bool active = false;
    if (duration != 0) {
        const int64_t nowMs = sheMs(now);
        const int64_t lastMs =
            sheMs(PlanDTBackward(plantype, days, {}, 4, now, planstop, planstart));
        // The window runs from the last due moment and may cross midnight: daily at 22:00 with
        // duration 0.25 is still active at 03:00, five of six hours in. Both ends are included.
        active = lastMs <= nowMs && nowMs <= lastMs + sheSpanMs(duration);
    } else {
        const int t = sheSplit(now).ms;
        // Without a duration today itself must be planned, and the time must lie between the two
        // times of day, both included.
        active = IsDayPlanned(plantype, days, planstop, planstart, now) &&
                 sheSplit(planstart).ms <= t && t <= sheSplit(planstop).ms;
    }
    return active != negate;
}
