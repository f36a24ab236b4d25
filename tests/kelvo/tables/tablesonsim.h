// Tables bound to a real server session talking to the simulator.
#pragma once

#include "support/simserver.h"

#include "framework/base/errorobject.h"
#include "framework/text/compatcodes.h"
#include "kelvo/server/appmodulebase.h"

#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// Compatibility codes that a test sets are cleared afterwards.
class TablesOnSim : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }
    void TearDown() override { ClearCompatibilityCodes(); }

    void connectTo(SimServer &sim)
    {
        ASSERT_TRUE(sim.isRunning()) << sim.errorOutput().toStdString();
        module = std::make_unique<TAppModuleBase>(&err, nullptr, ctTessmar);
        module->SetTCPNode(QStringLiteral("TESSMAR"));
        module->SetIPAddress(sim.address());
        int32_t errNr = -1;
        ASSERT_TRUE(module->DataModuleInit(nullptr, errNr)) << err.EStr().toStdString();
    }

    // The TAB of every GETRELOADDATA request, in the order the simulator got them.
    QStringList reloadRequests(const SimServer &sim) const
    {
        QStringList tabs;
        for (const QJsonObject &r : sim.records()) {
            if (r.value(QStringLiteral("inal")).toString() == u"GETRELOADDATA")
                tabs << r.value(QStringLiteral("tab")).toString() + u'/' +
                            r.value(QStringLiteral("par")).toString();
        }
        return tabs;
    }

    TErr err;
    std::unique_ptr<TAppModuleBase> module;
};
