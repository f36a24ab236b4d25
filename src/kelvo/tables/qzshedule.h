// When a plan is due: its plan days, its times of day, the next planned moment after a time,
// the last one at or before a time, and whether a time lies in its daily window. Stateless;
// moments are local date-times, times of day are compared to the millisecond.
//
// Plan types (any case): "1" once, "a" always, "d" every day, "t"/"w" every 7 days, "m" monthly,
// "dvt"/"dow" the listed weekdays (1 = Monday), "dvm"/"dom" the listed days of the month.
// Hours: empty (the start's time of day), a list "08:00,12:30", or an interval
// "h=2[,,from,to]" / "m=90[,,from,to]" (step in hours or minutes, window default 00:00-23:00).
#pragma once

#include "platform/datetime.h"

#include <QString>
#include <QStringView>

bool IsDayPlanned(QStringView plantype, QStringView days, TDateTime planstop, TDateTime planstart,
                  TDateTime day);
// The moment's day is searched; with firstDay the moment's time of day is the reference
// (forward: strictly later, backward: not later).
bool FindTimeOnDay(bool forward, bool firstDay, TDateTime &found, QStringView hours,
                   TDateTime planstop, TDateTime planstart, TDateTime moment);
bool PlanDTOnDay(bool forward, bool firstDay, TDateTime &found, QStringView hours, QStringView days,
                 QStringView plantype, TDateTime planstop, TDateTime planstart, TDateTime moment);
// The first planned moment after ref; DateTimeOfKind (kind) when there is none.
TDateTime PlanDTForward(QStringView plantype, QStringView days, QStringView hours, int kind,
                        TDateTime ref, TDateTime planstop, TDateTime planstart);
// The last planned moment at or before ref; DateTimeOfKind (kind) when there is none.
TDateTime PlanDTBackward(QStringView plantype, QStringView days, QStringView hours, int kind,
                         TDateTime ref, TDateTime planstop, TDateTime planstart);
// After a successful run the next moment, else the last due one (run again).
TDateTime NextPlanDT(QStringView plantype, QStringView days, QStringView hours, bool lastOK,
                     TDateTime lastStart, TDateTime planstop, TDateTime planstart);
// now 0 is the current time; duration in days (0: the daily window from the start's to the
// stop's time of day on plan days).
bool IsPlanWindowActive(QStringView plantype, QStringView days, bool negate, TDateTime now,
                        TDateTime duration, TDateTime planstop, TDateTime planstart);

// The times of day (milliseconds) an hour specification names, unsorted.
QList<int> PlanHourTimes(QStringView hours);
