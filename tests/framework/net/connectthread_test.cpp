/*
 * Checks that loading from an ini object fills the process-wide connect settings from its Network
 * section, and that connecting without a socket reports failure.
 */
#include "framework/net/connectthread.h"

#include "framework/base/inifiles.h"
#include "support/scopedsetting.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ConnectSettings, ReadFromSectionNetworkWithDefaultsForMissingKeys)
{
    const auto keep = saveSetting(NetConnectSettings, SetNetConnectSettings);
    TMemIniFile ini;
    ini.WriteString(u"Network", u"tcp_connect_timeout_indy_thread", u"1500");
    ini.WriteString(u"Network", u"tcp_connect_sleep_indy", u"0");
    // A known key in a foreign section must not be picked up, so ConnectTimeout stays 0 instead of
    // 77.
    ini.WriteString(u"Other", u"tcp_connect_timeout_indy", u"77");
    LoadNetConnectSettings(ini);
    const TNetConnectSettings s = NetConnectSettings();
    EXPECT_EQ(s.ConnectTimeoutThread, 1500);
    EXPECT_EQ(s.ConnectTimeout, 0);
    EXPECT_EQ(s.ConnectSleep, 0);

    // Loading again replaces 1500 and 0 with the defaults, so no earlier value lingers.
    TMemIniFile empty;
    LoadNetConnectSettings(empty);
    EXPECT_EQ(NetConnectSettings().ConnectTimeoutThread, 5000);
    EXPECT_EQ(NetConnectSettings().ConnectSleep, 1);
}

TEST(ConnectSettings, NoSocketMeansNoAttempt)
{
    // Starts true so the check proves that the call clears it.
    bool connected = true;
    ConnectSocketWithTimeout(nullptr, true, connected, nullptr);
    EXPECT_FALSE(connected);
}
