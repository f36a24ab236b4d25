/*
 * Checks the free functions that work on a session through a pointer, first with a null pointer
 * and then with a live session against a simulated server. A null session falls back to the global
 * error object and records 11030 there. A live session reports into the TErr it was constructed
 * with. The second test runs a good exchange, a time-out and a dropped connection over one
 * connection setup, so the order of the steps matters.
 */
#include "kelvo/server/appmodulelinks.h"

#include "sessionfixture.h"

#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/simserver.h"

#include "framework/base/errorobject.h"
#include "framework/text/stringlist.h"
#include "kelvo/server/appmodulebase.h"
#include "kelvo/server/sessioninteraction.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(AppModuleLinks, SomethingElseThanASessionGivesEmptyReplyAndError11030)
{
    GlobalErr()->ClearError();
    TAppModuleBase *const noSession = nullptr;
    EXPECT_EQ(AppModuleErrLink(noSession), GlobalErr());
    EXPECT_EQ(AppModuleSendCMDRes(noSession, u"T", u"ECHO", u"x", false, -1, false), u""_s);
    EXPECT_EQ(GlobalErr()->XLastError(), 11030);
    GlobalErr()->ClearError();
}

TEST(AppModuleLinks, FailedExchangesLeaveTheirErrorInTheSession)
{
    ensureCoreApplication();
    const WallClockGuard clockGuard;
    const ScopedRestore checkClock([&] { clockGuard.check(); });
    TSessionInteraction ui;
    ui.UserCanAnswer = [] { return true; };
    ui.ProgressStopped = [] { return true; }; // stop pressed: the exchange adds nothing itself
    InstallKelvoServerHooks({.Interaction = ui});
    // The hooks are process-wide, so an empty set is installed again when the test ends, early
    // returns from ASSERT included.
    const ScopedRestore keepInteraction([] { InstallKelvoServerHooks({}); });

    SimServer sim(u"tests/kelvo/server/data/session.json"_s);
    ASSERT_TRUE(sim.isRunning());
    TErr err;
    TAppModuleBase session(&err, nullptr, ctTessmar);
    EXPECT_EQ(AppModuleErrLink(&session), &err);
    session.SetIPAddress(sim.address());
    int32_t errNr = 0;
    ASSERT_TRUE(session.DataModuleInit(nullptr, errNr));

    EXPECT_EQ(AppModuleSendCMDRes(&session, u"T", u"ECHO", u"x", false, -1, false), u"OK#x"_s);
    EXPECT_TRUE(err.NoError());

    session.SetGlobalCommandTimeout(1000);
    EXPECT_TRUE(AppModuleSendCMDRes(&session, u"T", u"SILENT", {}, false, -1, false)
                    .startsWith(u" SYSTEM ERROR! [11026]"_s));
    EXPECT_EQ(err.XLastError(), 11026);
    // The next exchange must report its own code, so the 11026 of the time-out is removed first.
    err.ClearError();

    // The drop, not the time-out, ends this one, however late the simulator gets to it.
    session.SetGlobalCommandTimeout(kPeerStartLimitMs);
    EXPECT_TRUE(AppModuleSendCMDRes(&session, u"T", u"DROP", {}, false, -1, false)
                    .startsWith(u" SYSTEM ERROR! [11025]"_s));
    // The reply text and the error object carry different codes here: 11025 in the reply, 11013 as
    // the last error.
    EXPECT_EQ(err.XLastError(), 11013);
}
