// The stop flags that every wait consults, waiting with event processing, and time.
#pragma once

#include <cstdint>

// True on the thread of the running application object (none: False).
bool IsApplicationThread();
// True when the terminate request or the terminate hook flag is set; any thread may ask.
bool IsAppTerminating();
// Sets the terminate request (the system asks the session to end, a stop signal came); safe
// to call from a signal handler.
void RequestTerminate();
// The terminate hook flag: set when the application is closing (the framework start
// registers the hook with the application's shut-down).
void SetAppTerminateHookFlag(bool Value);
// Clears both flags (a new run in the same process, tests).
void ResetAppTerminateFlags();

// Nothing for Ms < 0; else processes pending events, then sleeps in slices of SliceMs (at
// least 1) processing events after each, until Ms have passed or the application is
// terminating.
void DelayWithMessages(int Ms, int SliceMs = 100);
// Ends the slices the delays sleep in now, so that they see a terminate request at once: the
// event loop's side of a stop signal, whose handler can only raise the request.
void WakeDelaysForTerminate();
// The application's event processing and its quit call (both need a QCoreApplication).
void AppProcessMessages();
// The same at most once every Ms milliseconds (all callers together): work done once per
// command line keeps windows, timers and signals served without a poll per line.
void AppProcessMessagesEvery(int Ms);
// Whether AppProcessMessagesEvery(Ms) would serve events now, as far as the clock goes.
bool AppProcessMessagesDue(int Ms);
void AppTerminate();

// Milliseconds of a monotonic clock.
int64_t TickCount();
uint32_t CurrentThreadID();
// Sleeps Ms milliseconds; answers 0 (no alertable wake-ups on this system).
uint32_t SleepAlertable(int Ms, bool fAlertable);
