// Schedule specifications: plan type, day list and hour specification from the input, the start,
// stop and reference moments from its last part (three compact stamps). A next planned moment
// is never before the moment asked about, a last one never after it, and both lie inside the
// plan's start and stop. An always-plan has a next moment from every moment before its stop,
// and that moment is planned.
#include "fuzzsupport.h"

#include "framework/text/formatbase.h"
#include "kelvo/tables/qzshedule.h"

using namespace Qt::StringLiterals;

namespace {

// A compact stamp read from the text, or the fallback when it does not read. Moments before
// 1899-12-30 are left out: the platform's date-times do not keep their order there.
TDateTime scheduleMoment(const QString &text, TDateTime fallback)
{
    bool ok = false;
    const TDateTime value = TryCompactToDateTime(text, ok, 0, true, false, false);
    return ok && value >= 0 ? value : fallback;
}

// Moments compared as the millisecond stamps they stand for.
QString scheduleStamp(TDateTime x)
{
    return DateTimeToCompactText(x);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool once = [] {
        fuzz::isolate();
        return true;
    }();
    (void)once;
    const QStringList parts = fuzz::partsOf(data, size, 4);
    const QString &type = parts[0];
    const QString &days = parts[1];
    const QString &hours = parts[2];
    const QStringList stamps = parts[3].split(u' ');
    const TDateTime start = scheduleMoment(stamps.value(0), 45292.5);
    const TDateTime stop = scheduleMoment(stamps.value(1), DateTimeOfKind(4));
    const TDateTime ref = scheduleMoment(stamps.value(2), 45300.25);

    (void)PlanHourTimes(hours);
    const TDateTime next = PlanDTForward(type, days, hours, 4, ref, stop, start);
    if (next != DateTimeOfKind(4)) {
        const QString n = scheduleStamp(next);
        fuzz::require(n > scheduleStamp(ref), "a next moment is after the moment asked about");
        fuzz::require(n >= scheduleStamp(start) && n <= scheduleStamp(stop),
                      "a next moment lies inside the plan");
    }
    const QString from = std::max(scheduleStamp(ref), scheduleStamp(start));
    if (type.compare(u"a", Qt::CaseInsensitive) == 0 && from < scheduleStamp(stop)) {
        const QString n = scheduleStamp(next);
        fuzz::require(n > from && n <= scheduleStamp(stop),
                      "an always-plan has a next moment before its stop");
        fuzz::require(scheduleStamp(PlanDTBackward(type, days, hours, 5, next, stop, start)) == n,
                      "an always-plan's next moment is planned");
    }
    const TDateTime last = PlanDTBackward(type, days, hours, 5, ref, stop, start);
    if (last != DateTimeOfKind(5)) {
        const QString l = scheduleStamp(last);
        fuzz::require(l <= scheduleStamp(ref), "a last moment is not after the moment asked about");
        fuzz::require(l >= scheduleStamp(start) && l <= scheduleStamp(stop),
                      "a last moment lies inside the plan");
    }
    (void)NextPlanDT(type, days, hours, true, ref, stop, start);
    (void)NextPlanDT(type, days, hours, false, ref, stop, start);
    (void)IsPlanWindowActive(type, days, false, ref, 0, stop, start);
    (void)IsPlanWindowActive(type, days, true, ref, 0.25, stop, start);
    (void)IsDayPlanned(type, days, stop, start, ref);
    return 0;
}
