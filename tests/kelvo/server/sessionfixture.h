// A session test against the server simulator: interaction routines that record what the
// session showed and answer questions with No, and a module connected to the simulator.
#pragma once

#include "support/simserver.h"
#include "support/wallclockguard.h"

#include "framework/base/errorobject.h"
#include "framework/text/compatcodes.h"
#include "kelvo/server/appmodulecmd.h"
#include "kelvo/server/sessioninteraction.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

class SessionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }

    void SetUp() override
    {
        TSessionInteraction ui;
        // Reports that nobody can answer, and the progress callbacks do nothing, so a session can
        // run unattended.
        ui.UserCanAnswer = [] { return false; };
        ui.ProgressVisible = [] { return false; };
        ui.ProgressStopped = [] { return false; };
        ui.ProgressBusy = [](const QString &, bool) {};
        ui.ProgressSet = [](int32_t, int32_t, const QString &) {};
        ui.ProgressReset = [] {};
        ui.ShowInfo = [this](const QString &Msg) { infos << Msg; };
        ui.ShowError = [this](int32_t, const QString &Msg) { errors << Msg; };
        ui.AskYesNoErr = [](const QString &, bool) { return false; };
        // A fatal exit must not end the test process, so it is recorded as a failure and the call
        // returns.
        ui.FatalExit = [](int32_t, const QString &) { ADD_FAILURE() << "fatal exit"; };
        // The hooks are process-wide and their lambdas hold this fixture, so TearDown has to
        // replace them before the fixture goes.
        InstallKelvoServerHooks({.Interaction = ui});
    }
    void TearDown() override
    {
        // The module goes first, while the hooks and err that it may still use are in place.
        module.reset();
        clockGuard.check();
        InstallKelvoServerHooks({});
        ClearCompatibilityCodes();
    }

    // Connects and initializes; the result of DataModuleInit.
    bool connectTo(const SimServer &sim, int32_t &errNr, TClientType type = ctTessmar,
                   const QString &node = QStringLiteral("TESSMAR"))
    {
        module = std::make_unique<TAppModuleCmd>(&err, nullptr, type);
        // Node, version and address must be set before DataModuleInit, which opens the connection
        // with them.
        module->SetTCPNode(node);
        module->ClientVersion = QStringLiteral("1.2.3.4");
        module->SetIPAddress(sim.address());
        return module->DataModuleInit(nullptr, errNr);
    }
    // A failed ASSERT returns from this helper but not from the calling test.
    void connectOK(SimServer &sim)
    {
        ASSERT_TRUE(sim.isRunning()) << sim.errorOutput().toStdString();
        // Starts at -1, so the zero checked below must have been written by the initialisation.
        int32_t errNr = -1;
        ASSERT_TRUE(connectTo(sim, errNr)) << err.EStr().toStdString();
        ASSERT_EQ(errNr, 0);
    }

    WallClockGuard clockGuard;
    // Declared before module, which keeps a pointer to it and is therefore destroyed first.
    TErr err;
    QStringList infos;
    QStringList errors;
    std::unique_ptr<TAppModuleCmd> module;
};
