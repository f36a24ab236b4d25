// The waits of the server session: steps during which the application's events keep being
// processed, woken at once when a reply arrives or the connection breaks; the step ticks of
// the waits that sleep in the event loop come from one timer shared by all of them.
#pragma once

#include "framework/text/functionref.h"
#include "kelvo/server/appsessioncore.h"

#include <memory>
#include <optional>
#include <vector>

class QEventLoop;
class QTimer;

// How a wait of the session ended.
enum class TWaitOutcome {
    Reply,          // the awaited packet arrived
    TimedOut,       // a time-out passed, or the wait was broken off
    Stopped,        // stop was pressed
    Unattended,     // the global time-out passed with nobody to press stop
    GivenUp,        // an order client's global time-out: the connection is given up
    ConnectionLost, // the connection went during the wait
    Terminating,    // the program is ending
    Aborted,        // connecting was aborted
};

// The step of a wait: one that processes the events, or a step of the retry pause (under
// ccPlainRetryPause a plain sleep).
enum class TWaitStepKind { Events, RetryPause };

class TAppWaits
{
public:
    using TWaitCheck = FunctionRef<std::optional<TWaitOutcome>()>;

    explicit TAppWaits(const TAppSessionCore &Core);
    ~TAppWaits();
    TAppWaits(const TAppWaits &) = delete;
    TAppWaits &operator=(const TAppWaits &) = delete;

    // Steps of StepMs until the slot (when given) is filled, which is a Reply, or Check names
    // the outcome that ends the wait. Event steps on the application's thread become one sleep
    // in the event loop with a ticking timer.
    TWaitOutcome AwaitOutcome(const TAppModData *Slot, int StepMs, const TWaitCheck &Check,
                              TWaitStepKind Kind = TWaitStepKind::Events);
    // One step of every wait: the pending events are processed; the step ends after at most
    // Ms, or as soon as a reply arrives or the connection breaks.
    void WaitStep(int Ms);
    // Ends the running wait steps at once (a reply or a break arrived).
    void WakeWaits();
    // Waits run the event loop only on the application's thread.
    static bool PumpsEvents();

private:
    void PauseStep(int Ms);
    // Runs Loop until it is quit (a tick or WakeWaits); without a loop (off the application's
    // thread) a plain sleep of Ms.
    void SleepIn(QEventLoop *Loop, int Ms);
    // Processes the events that come, sleeping until there are some; at once after WakeWaits.
    void SleepUntilEvents();
    // Kept running between back-to-back waits and stopped by its first tick outside a wait.
    void StartWaitTick(int StepMs);

    const TAppSessionCore &m_core;
    std::vector<QEventLoop *> m_waitLoops;
    bool m_wakePending = false;
    std::unique_ptr<QTimer> m_waitTick;
    int m_tickWaits = 0;
};
