/*
 * Checks how an Outcome turns into a success flag plus an error number, and how a StopSignal
 * remembers why work has to stop. The terminate flags are shared by the whole process, so the
 * second test clears them before it starts and again after its request.
 */
#include "framework/base/outcome.h"

#include "framework/base/appwait.h"
#include "framework/base/stopsignal.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(Outcome, ReportAddsTheNumberedErrorOfAFailureOrStopOnly)
{
    struct Case
    {
        Outcome result;
        bool done;
        int32_t lastError;
    } cases[] = {
        {Outcome::ok(), true, 0},
        {Outcome::failed(cErrCodeServiceStop, u"cron"_s), false, cErrCodeServiceStop},
        {Outcome::stopped(), false, cErrCodeUserAbort},
        // Code 0: the back-end reported the error already.
        {Outcome::failed(0), false, 0},
    };
    for (const Case &c : cases) {
        // A new error object per case, so that no number is left over from the case before.
        TErr err;
        EXPECT_EQ(ReportOutcome(c.result, &err), c.done) << c.result.code;
        EXPECT_EQ(err.XLastError(), c.lastError) << c.result.code;
        // The error object is optional; the answer must be the same without one.
        EXPECT_EQ(ReportOutcome(c.result, nullptr), c.done) << c.result.code;
    }
}

TEST(StopSignal, TerminateIsSeenAndAStopStaysLatched)
{
    ResetAppTerminateFlags();
    StopSignal signal;
    EXPECT_FALSE(signal.stopRequested());
    EXPECT_EQ(currentStopCause(), StopCause::None);

    RequestTerminate();
    EXPECT_EQ(currentStopCause(), StopCause::Terminate);
    EXPECT_TRUE(signal.stopRequested());
    EXPECT_EQ(signal.cause(), StopCause::Terminate);
    // Clears the shared flags only; the signal keeps the stop it has already seen until its own
    // reset().
    ResetAppTerminateFlags();
    EXPECT_TRUE(signal.stopRequested()) << "a seen stop stays";

    signal.reset();
    EXPECT_FALSE(signal.stopRequested());
    signal.stopByUser();
    EXPECT_EQ(signal.cause(), StopCause::User);
    EXPECT_TRUE(signal.stopRequested());
}
