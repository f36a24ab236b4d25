// The one stop question that long back-end work asks between its steps: the user stopped the
// work (the progress display's stop button, or the work's own progress answered "stop"), or the
// application is ending (a system shut-down, SIGTERM, SIGINT or SIGHUP, the main window closing).
#pragma once

enum class StopCause { None, User, Terminate };

class TErr;

// What the sources say now, without latching: Terminate (the application's ending, or a stop
// signal that has arrived) before User.
StopCause currentStopCause();
// Work that ended (or is about to end) on the application ending says so: error 104 on aErr
// (when given and not its last error already), true. False, with nothing added, while the
// application goes on.
bool ReportTerminateStop(TErr *aErr);

// One piece of work's view of the signal: a stop seen once stays seen until reset, so the
// work does not resume after a stop it has already answered.
class StopSignal
{
public:
    // Asks the sources (unless a stop is already latched) and answers whether to stop.
    bool stopRequested();
    // The latched cause (None while running).
    StopCause cause() const { return m_cause; }
    // The work's own progress call answered "stop": latches User.
    void stopByUser();
    // A new run of the work.
    void reset() { m_cause = StopCause::None; }

private:
    StopCause m_cause = StopCause::None;
};
