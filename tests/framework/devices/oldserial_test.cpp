/*
 * Exercises TComModuleOld, which addresses serial ports by number or by a name such as COM3. A
 * pseudo-terminal pair shows the bytes that really travel, while a fake opener counts open ports
 * for the tests about closing them and about the deactivation timer. ComSetParams opens a port,
 * and ComDisconnectAll closes them in a run that a job can hold off or stop through
 * SetAllowDonePorts. Some outcomes show only in the log, so tests listen to the global log through
 * its single OnRawLog handler, which has to be taken out again before its captured objects end.
 */
#include "framework/devices/oldserial.h"

#include "framework/base/logengine.h"
#include "support/fakeserialdevice.h"
#include "support/peerwait.h"
#include "support/ptypair.h"
#include "support/scopedsetting.h"
#include "support/simserver.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The texts the global log receives while it lives.
struct OldSerialLogLines
{
    // Takes over the one handler of the global log, so two of these objects must not live at the
    // same time. Both text parts are joined, and a search can match across them.
    OldSerialLogLines()
    {
        GlobalLog().OnRawLog = [this](ObjectRef, uint8_t, bool, bool, int32_t, const QString &A,
                                      const QString &B) { lines.append(A + B); };
    }
    ~OldSerialLogLines() { GlobalLog().OnRawLog = nullptr; }
    bool has(const QString &Text) const
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString &l) { return l.contains(Text); });
    }
    QStringList lines;
};

} // namespace

TEST(OldSerial, PortNumberComesFromCharactersFourToSix)
{
    // Only the position counts, not the prefix: LPT2 gives 2, and COM12345 gives 123 because the
    // rest is cut off. A number above 255, a letter or an empty part gives -1, while 0 is
    // accepted.
    struct Case
    {
        QString name;
        int32_t nr;
    } cases[] = {
        {u"COM3"_s, 3}, {u"COM255"_s, 255}, {u"COM0"_s, 0}, {u"COM256"_s, -1},    {u"COMx"_s, -1},
        {u"COM"_s, -1}, {u""_s, -1},        {u"LPT2"_s, 2}, {u"COM12345"_s, 123},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TComModuleOld::PortNrOfName(c.name), c.nr) << c.name.toStdString();
}

TEST(OldSerial, SendsAndReadsByPortOverAPtyPair)
{
    ensureCoreApplication();
    PtyPair pair;
    if (!pair.start())
        GTEST_SKIP() << "socat is not installed";
    setSerialDevicePath(3, pair.endA());
    const ScopedRestore paths([] { clearSerialDevicePaths(); });
    QString error;
    std::unique_ptr<SerialDevice> peer = openSystemSerialDevice(pair.endB(), error);
    ASSERT_TRUE(peer) << error.toStdString();

    OldSerialLogLines log;
    TComModuleOld module;
    TComParams params;
    params.SetComParamsFromStr(u"COM3,19200,e,7,1");
    ASSERT_TRUE(module.ComSetParams(3, params, true));
    // Sending by name returns 1 when the text went out and 0 when the name has no port number.
    EXPECT_EQ(module.ComSendString(u"COM3", u"Tisk č.1"_s, 1000), 1);
    EXPECT_EQ(readSerialPeer(*peer, 8), QByteArray("Tisk \xE8.1"));

    // No number: nothing goes out, and the caller hears so.
    EXPECT_EQ(module.ComSendString(u"COMx", u"lost"_s, 1000), 0);
    EXPECT_TRUE(log.has(u"COMx"_s));
    EXPECT_EQ(module.ComGetDSRStatus(u"COMx", false), -1);
    // Waits 200 ms on the other end to show that the text sent to COMx did not end up on the port
    // that is open.
    EXPECT_FALSE(peer->waitReadable(200));

    // The answer is written before the read starts, so the read needs no second thread and finds
    // both bytes waiting or on their way.
    ASSERT_EQ(peer->write("OK", 2, 100), 2);
    QByteArray answer;
    EXPECT_EQ(module.ComReadBytes(3, 2, answer, kPeerStartLimitMs), 1);
    EXPECT_EQ(answer, QByteArray("OK"));
}

TEST(OldSerial, CloseAllRunKeepsStaticPortsUnlessAsked)
{
    ensureCoreApplication();
    FakeSerialOpener fake;
    OldSerialLogLines log;
    TComModuleOld module;
    TComParams params;
    ASSERT_TRUE(module.ComSetParams(3, params, false));
    // The option is set before the port is opened. Port 3 keeps the default and serves as the
    // ordinary port in this test.
    module.ComPortPars(4).ComPortParsOpts = cppoStatic;
    ASSERT_TRUE(module.ComSetParams(4, params, false));
    ASSERT_EQ(fake.state->open, 2);

    // While this is off, a close-all run closes nothing, even with both arguments true.
    module.SetAllowDonePorts(false);
    module.ComDisconnectAll(true, true);
    EXPECT_EQ(fake.state->open, 2) << "a job holds the run off";
    module.SetAllowDonePorts(true);

    // With false as the first argument the static port 4 survives and only port 3 closes; the
    // later call with true closes port 4 as well.
    module.ComDisconnectAll(false, false);
    EXPECT_EQ(fake.state->open, 1);
    EXPECT_TRUE(module.ComConnected(4));
    EXPECT_TRUE(log.has(u"DONEAllPorts (1) end"_s));
    module.ComDisconnectAll(true, false);
    EXPECT_EQ(fake.state->open, 0);
    EXPECT_FALSE(module.IsInDonePortsProcessing());

    // No run is in progress here, so the wait succeeds and logs its line.
    EXPECT_TRUE(module.WaitForDoneIfDone(150));
    EXPECT_TRUE(log.has(u"WFDD OK"_s));
}

TEST(OldSerial, OneDeactivationTimerForAllPorts)
{
    ensureCoreApplication();
    FakeSerialOpener fake;
    TComModuleOld module;
    // An interval of 500 is raised to 1000, but with no open port the timer does not run yet.
    module.SetComDeactRSInterval(500);
    EXPECT_EQ(module.ComDeactRSInterval(), 1000u);
    EXPECT_FALSE(module.DeactTimerEnabled()) << "no port is open";
    ASSERT_TRUE(module.ComSetParams(7, TComParams(), false));
    // Setting an interval while port 7 is open starts the timer.
    module.SetComDeactRSInterval(1500);
    EXPECT_TRUE(module.DeactTimerEnabled());
    EXPECT_EQ(module.ComSendBytes(7, "x", 1000), 1);
    EXPECT_FALSE(module.DeactTimerEnabled()) << "a send stops it";
    // The send leaves the timer stopped, so it has to be started again explicitly. An interval of
    // 0 then switches it off although the port is still open.
    module.StarttmrDeActRS();
    EXPECT_TRUE(module.DeactTimerEnabled());
    module.SetComDeactRSInterval(0);
    EXPECT_FALSE(module.DeactTimerEnabled());
}

TEST(OldSerial, AJobStopsACloseAllRunAfterTheCurrentPort)
{
    ensureCoreApplication();
    FakeSerialOpener fake;
    TComModuleOld module;
    // Three ports, so that a run stopped after the first one leaves a number that differs both
    // from none closed and from all closed.
    for (const uint8_t port : {2, 5, 9})
        ASSERT_TRUE(module.ComSetParams(port, TComParams(), false));
    ASSERT_EQ(fake.state->open, 3);
    QStringList lines;
    // A job that starts while the first port closes.
    GlobalLog().OnRawLog = [&](ObjectRef, uint8_t, bool, bool, int32_t, const QString &A,
                               const QString &B) {
        lines.append(A + B);
        if ((A + B).contains(u"Disconnect"_s))
            module.SetAllowDonePorts(false);
    };
    module.ComDisconnectAll(false, false);
    // The handler refers to locals of this test, so it is removed before they go out of scope.
    GlobalLog().OnRawLog = nullptr;
    EXPECT_EQ(fake.state->open, 2);
    EXPECT_FALSE(module.IsInDonePortsProcessing());
    // A completed run logs a line such as "DONEAllPorts (1) end"; a stopped run must not claim to
    // have ended that way.
    EXPECT_FALSE(lines.join(u'\n').contains(u") end"_s)) << "no end line";
    module.SetAllowDonePorts(true);
}
