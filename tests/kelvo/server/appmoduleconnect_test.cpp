#include "sessionfixture.h"

#include "kelvo/server/familybase.h"

using namespace Qt::StringLiterals;

namespace {

class Connect : public SessionTest
{
protected:
    void TearDown() override
    {
        SessionTest::TearDown();
        SetKelvoFamilyKey(cKelvoFamilyKeyDefault);
    }
};

} // namespace

TEST_F(Connect, HelloFieldsSetVersionKeysAndLoginStyle)
{
    struct Case
    {
        QString scenario;
        QString version;
        uint64_t sessionKey;
        uint32_t familyKey;
    };
    const Case cases[] = {
        // A version byte "@" (part 64) is read with the version, not taken as a separator.
        {uR"({"session_key": 77, "family_key": 12345,
              "hello": {"version_field_hex": "0e00400005000200"}})"_s,
         u"2.5.64.14"_s, 77, 12345},
        // Session key 0: nothing is scrambled; a family key that is no number keeps the old one.
        {uR"({"session_key": 0, "hello": {"family_key_field": "abc"}})"_s, u"2.5.0.14"_s, 0,
         cKelvoFamilyKeyDefault},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version.toStdString());
        SetKelvoFamilyKey(cKelvoFamilyKeyDefault);
        SimServer sim(c.scenario);
        connectOK(sim);
        EXPECT_EQ(module->ConnectedServerVerStr, c.version);
        EXPECT_EQ(module->SrvComBase().SessionHash(), c.sessionKey);
        EXPECT_EQ(KelvoFamilyKey(), c.familyKey);
        EXPECT_EQ(module->AppLoginStyle(), alsHashMD5);
        EXPECT_TRUE(module->SendCMDRes(u"EXCOMMANDS", u"GETSERVERINFO", {}).startsWith(u"OK#"));
        for (const QJsonObject &r : sim.records())
            EXPECT_FALSE(r.contains(u"bad"_s));
        module->DataModuleDone(nullptr);
    }
}

TEST_F(Connect, RefusedConnectionsGiveTheirErrors)
{
    struct Case
    {
        QString scenario;
        int32_t errNr;
    };
    const Case cases[] = {
        // The client needs at least 1.2.1.0.
        {uR"({"server_version": "1.2.0.0"})"_s, 11062},
        // The clocks differ by an hour; this machine's clock is not set from the server.
        {uR"({"time_offset_s": 3600})"_s, 16024},
        // The server closes without a hello.
        {uR"({"hello": {"drop": true}})"_s, 11012},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario.toStdString());
        err.ClearError();
        SimServer sim(c.scenario);
        ASSERT_TRUE(sim.isRunning());
        int32_t errNr = 0;
        EXPECT_FALSE(connectTo(sim, errNr));
        EXPECT_FALSE(module->ServerConnected());
        EXPECT_TRUE(err.XFirstError() == c.errNr || errNr == c.errNr)
            << err.EStr().toStdString() << " errNr " << errNr;
    }
}

TEST_F(Connect, ServerCannotSetTheClockWithoutTheLocalSetting)
{
    // "z2" counts only when the local setting allows it; the clock is never touched here.
    SetCompatZ2Allowed(false);
    SetCompatibilityCodes(u"z2", 0);
    SimServer sim(uR"({"time_offset_s": -7200})"_s);
    int32_t errNr = 0;
    EXPECT_FALSE(connectTo(sim, errNr));
    EXPECT_EQ(err.XFirstError(), 16024);
    EXPECT_TRUE(err.EStr().contains(u"Opravte datum a čas"_s)) << err.EStr().toStdString();
}

TEST_F(Connect, SameNodeLoggedInIsRefusedUnderZr3)
{
    SetCompatibilityCodes(u"zr3", 0);
    SimServer sim(uR"({"rules": [{"match": {"inal": "CLIENTSINFO"},
                                  "reply": "OK#<clients><node>TESSMAR</node></clients>"}]})"_s);
    int32_t errNr = 0;
    EXPECT_FALSE(connectTo(sim, errNr));
    EXPECT_EQ(errNr, 11003);
    EXPECT_EQ(module->StopMobileDeviceError, 11003);
    EXPECT_EQ(module->StopMobileDeviceErrorText, u"TESSMAR"_s);
    EXPECT_FALSE(module->ServerConnected());
}

TEST_F(Connect, LostConnectionThenCloseOnlyLogs)
{
    SimServer sim(uR"({"rules": [{"match": {"inal": "BYE"}, "drop": true}]})"_s);
    connectOK(sim);
    module->SendCMDRes(u"BYE", {}, {});
    EXPECT_FALSE(module->ServerConnected());
    EXPECT_TRUE(module->DataModuleDone(nullptr));
    EXPECT_TRUE(module->DataModuleDone(nullptr));
}
