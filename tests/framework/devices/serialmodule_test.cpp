/*
 * Checks TComModule's sending, reading, parameters and modem lines, then the idle timer of
 * TComModuleTmr and the registry TComModulesTmr. Tests that need real bytes and waiting use
 * SerialPtyTest, where port 3 is one end of a socat pair and m_peer the other; the rest use
 * FakeSerialOpener, whose shared state both sets how the device behaves and records what was done
 * to it. Sends and reads answer 1 when done, 0 when refused or without a port, -1 after an abort
 * and -4 after a time-out. Many calls open the port by themselves, so the fake or the path must be
 * in place first.
 */
#include "framework/devices/serialmodule.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/base/logengine.h"
#include "framework/devices/comportname.h"
#include "framework/devices/transferresult.h"
#include "support/eventwait.h"
#include "support/fakeserialdevice.h"
#include "support/loggedcodes.h"
#include "support/peerwait.h"
#include "support/ptypair.h"
#include "support/simserver.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The other end of a pty pair, raw, for the test to write and read.
std::unique_ptr<SerialDevice> serialPeer(const QString &Path)
{
    QString error;
    std::unique_ptr<SerialDevice> peer = openSystemSerialDevice(Path, error);
    // A failed open gives a null pointer, which SetUp asserts on; the error texts are dropped.
    if (peer) {
        QString ignored;
        peer->writeConfig(SerialConfig(), ignored);
    }
    return peer;
}

// A pty pair whose end "a" is port 3.
class SerialPtyTest : public ::testing::Test
{
protected:
    // The pair has to run before its ends have paths to hand out. A skip or a failed assertion
    // here keeps the test body from running.
    void SetUp() override
    {
        ensureCoreApplication();
        if (!m_pair.start())
            GTEST_SKIP() << "socat is not installed";
        setSerialDevicePath(3, m_pair.endA());
        m_peer = serialPeer(m_pair.endB());
        ASSERT_TRUE(m_peer);
    }
    // Runs after a skip or a failed assertion too, so the next test doesn't find port 3 mapped to
    // a pair that is gone.
    void TearDown() override { clearSerialDevicePaths(); }

    // Declared before m_peer and so destroyed after it: the peer closes its end while the pair
    // still exists.
    PtyPair m_pair;
    std::unique_ptr<SerialDevice> m_peer;
};

// Starts from default parameters, so what the text leaves out keeps its default: "COM3" alone must
// end up as a default SerialConfig.
TComParams comParams(const QString &Text)
{
    TComParams p;
    p.SetComParamsFromStr(Text);
    return p;
}

} // namespace

TEST_F(SerialPtyTest, BytesBothWaysInTheAnsiCodePage)
{
    TComModule module;
    module.SetComPortNr(3);
    ASSERT_TRUE(module.ComSetParams(comParams(u"COM3,19200,e,7,2,rtscts;xonxoff"_s), true));
    QList<QPair<TDataEventLogType, QByteArray>> logged;
    module.OnLogData = [&logged](ObjectRef, const QString &Name, TDataEventLogType Type,
                                 const QByteArray &Data) {
        EXPECT_EQ(Name, u"COM3"_s);
        logged.append({Type, Data});
    };
    EXPECT_EQ(module.ComSendString(u"Účet Š"_s, 1000), 1);
    // Six characters become six bytes, with the Windows-1250 values DA, E8 and 8A for the accented
    // letters; UTF-8 would take nine. The literal is split so that the "e" isn't read as part of
    // the hex escape.
    EXPECT_EQ(readSerialPeer(*m_peer, 6), QByteArray("\xDA\xE8"
                                                     "et \x8A"));

    m_peer->write("OK\x9A", 3, 100);
    QString answer;
    EXPECT_EQ(module.ComReadString(3, answer, kPeerStartLimitMs), 1);
    EXPECT_EQ(answer, u"OKš"_s);
    // One entry for the send and one for the read, not one per byte. The assertion also guards the
    // indexing below.
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[0].first, dtSend);
    EXPECT_EQ(logged[1], qMakePair(dtReceive, QByteArray("OK\x9A")));

    m_peer->write("xyz", 3, 100);
    // the bytes pass through socat: waited for, not timed
    processEventsUntil([&] { return module.AvailableToRead() >= 3; });
    EXPECT_EQ(module.AvailableToRead(), 3);
    EXPECT_EQ(module.ComReadAvailableRB(500), QByteArray("xyz"));
    uint8_t byte = 0;
    // The three bytes were all taken by the read before, so this one finds nothing and times out.
    EXPECT_EQ(module.ComReadByte(byte, 100), -4);
    EXPECT_EQ(module.GetComParamsStr(), u"COM3,19200,e,7,2,rtscts;xonxoff"_s);
}

TEST_F(SerialPtyTest, ReadTimeoutCountsFromTheLastByte)
{
    TComModule module;
    module.SetComPortNr(3);
    // One byte every 600 ms never runs into a 1500 ms time-out, though the three take longer;
    // the gap leaves room for a slow pass through socat.
    int64_t next = TickCount() + 600;
    int sent = 0;
    // The read blocks this thread, so its idle event plays the peer. Three bytes 600 ms apart take
    // about 1800 ms, more than the 1500 ms allowed, so the read succeeds only if each byte starts
    // the time-out anew.
    module.OnIdleAbortEventObj = [&](ObjectRef, bool &) {
        if (sent < 3 && TickCount() >= next) {
            m_peer->write(&"abc"[sent], 1, 100);
            ++sent;
            next = TickCount() + 600;
        }
    };
    QByteArray got;
    EXPECT_EQ(module.ComReadBytes(3, got, 1500), 1);
    EXPECT_EQ(got, QByteArray("abc"));

    // Nothing comes: -4 after the time-out, with what came so far.
    sent = 2;
    // With sent at 2 only "c" is still to go, and it goes at the first idle call. The read wants 4
    // bytes, gets 1 and gives up 500 ms later.
    next = TickCount();
    const int64_t start = TickCount();
    EXPECT_EQ(module.ComReadBytes(4, got, 500), -4);
    EXPECT_GE(TickCount() - start, 450);
    EXPECT_EQ(got, QByteArray("c"));
}

TEST_F(SerialPtyTest, IdleAbortStopsTheReadAndAReadInsideItIsRefused)
{
    TComModule module;
    module.SetComPortNr(3);
    LoggedCodes codes;
    // 99 is no result expected here, so the 0 checked below proves that the nested read ran and
    // was refused.
    int32_t inner = 99;
    module.OnIdleAbortEventObj = [&](ObjectRef, bool &Abort) {
        QString nested;
        inner = module.ComReadString(1, nested, 10);
        Abort = true;
    };
    QString text;
    EXPECT_EQ(module.ComReadString(5, text, 5000), -1);
    EXPECT_EQ(inner, 0);
    EXPECT_TRUE(codes.codes.contains(cErrCodeFileIO));
}

// The application's end (a stop signal) stops a read that waits for bytes and a send that
// nobody takes.
TEST_F(SerialPtyTest, ApplicationsEndStopsReadAndSend)
{
    TComModule module;
    module.SetComPortNr(3);
    module.OnIdleAbortEventObj = [](ObjectRef, bool &) { RequestTerminate(); };
    QByteArray got;
    EXPECT_EQ(module.ComReadBytes(5, got, 60000), cTransferStopped);
    // A megabyte is more than the pair takes in while nobody reads the other end, so the send has
    // to wait and can be stopped.
    EXPECT_EQ(module.ComSendBytes(QByteArray(1 << 20, 'x'), 60000), cTransferStopped);
    // The request to end holds for the whole process; left set, it would stop the waits of later
    // tests as well.
    ResetAppTerminateFlags();
}

TEST_F(SerialPtyTest, MissingPortFailsWithTheConnectLine)
{
    setSerialDevicePath(4, m_pair.endA() + u"-gone"_s);
    TComModule module;
    module.SetComPortNr(4);
    LoggedCodes codes;
    // The send tries to open the port itself; the failed open gives 0 and is logged as a port
    // error, not as a time-out.
    EXPECT_EQ(module.ComSendString(u"x"_s, 100), 0);
    EXPECT_FALSE(module.ComConnected());
    EXPECT_TRUE(codes.codes.contains(cErrCodePortInit));
}

TEST(SerialModule, OutOfRangePortIsNeverOpened)
{
    ensureCoreApplication();
    FakeSerialOpener fake;
    TComModule module;
    // The cast alone would turn 300 into 44, a valid port number, so the text has to be refused
    // before it: the result must be 0.
    module.SetComPortNr(uint8_t(ComPortNrFromText(u"COM300")));
    EXPECT_EQ(module.ComPortNr(), 0);
    EXPECT_EQ(module.ComSendString(u"x"_s, 100), 0);
    EXPECT_FALSE(module.ComSetParams(TComParams(), true));
    EXPECT_EQ(fake.state->opens, 0);
}

TEST(SerialModule, ParameterTextsReachTheDevice)
{
    ensureCoreApplication();
    struct Case
    {
        QString text;
        bool ok;
        // Baud rate, data bits, stop bits, parity, then the rtscts and xonxoff flags. 1.5 stop
        // bits with 5 data bits are written as 2, but with 8 data bits they are refused.
        SerialConfig config;
        // With rtscts on, only DTR is listed: RTS then belongs to the flow control and must not be
        // set by hand.
        QList<QPair<int, bool>> lines; // modem lines set (true) and cleared
    } cases[] = {
        {u"COM3,19200,e,7,2,rtscts;xonxoff"_s,
         true,
         {19200, 7, 2, SerialParity::Even, true, true},
         {{SerialDtr, false}}},
        {u"COM3"_s, true, {}, {{SerialRts, false}, {SerialDtr, false}}},
        {u"COM3,56000,m,5,1.5"_s,
         true,
         {56000, 5, 2, SerialParity::Mark, false, false},
         {{SerialRts, false}, {SerialDtr, false}}},
        {u"COM3,115200,s,6,1,nonertsdtronx"_s,
         true,
         {115200, 6, 1, SerialParity::Space, false, false},
         {{SerialRts, true}, {SerialDtr, true}}},
        {u"COM3,9600,o,8,1,rtsctsdtron"_s,
         true,
         {9600, 8, 1, SerialParity::Odd, true, false},
         {{SerialDtr, true}}},
        // What this system cannot do fails with an error line, nothing written.
        {u"COM3,9600,n,9,1"_s, false, {}, {}},
        {u"COM3,9600,n,8,1.5"_s, false, {}, {}},
        {u"COM3,9600,n,8,1,dtrdsr"_s, false, {}, {}},
        {u"COM3,9600,n,8,1,nonertsdtron"_s, false, {}, {}},
        {u"COM3,9600,n,8,1,dtrdsrrtson"_s, false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Has to exist before the module opens its port, and is new for each case so that the
        // counts start at zero.
        FakeSerialOpener fake;
        fake.state->config.baud = 1; // differs from every setting
        TComModule module;
        module.SetComPortNr(3);
        LoggedCodes codes;
        EXPECT_EQ(module.ComSetParams(comParams(c.text), true), c.ok);
        if (c.ok) {
            EXPECT_EQ(fake.state->config, c.config);
            EXPECT_EQ(fake.state->lineCalls, c.lines);
        } else {
            EXPECT_EQ(fake.state->configWrites, 0);
            EXPECT_TRUE(codes.codes.contains(cErrCodePortInit));
            EXPECT_EQ(fake.state->opens, 2) << "closed and tried once more";
        }
    }
}

TEST(SerialModule, ConfigurationIsWrittenOnlyWhenItChanges)
{
    ensureCoreApplication();
    FakeSerialOpener fake;
    TComModule module;
    module.SetComPortNr(3);
    const TComParams params = comParams(u"COM3,19200"_s);
    EXPECT_TRUE(module.ComSetParams(params, true));
    EXPECT_EQ(fake.state->configWrites, 1);
    EXPECT_TRUE(module.ComSetParams(params, true));
    EXPECT_EQ(fake.state->configWrites, 1);
    // With this option the same parameters are written again, on the port that is already open:
    // writes go from 1 to 2, opens stay at 1.
    module.SetRSCompatibilityOptions(u"a"_s);
    EXPECT_TRUE(module.ComSetParams(params, true));
    EXPECT_EQ(fake.state->configWrites, 2);
    EXPECT_EQ(fake.state->opens, 1);
}

TEST(SerialModule, HeldLineEndsTheSendByTimeout)
{
    ensureCoreApplication();
    FakeSerialOpener fake;
    // The device stays open but accepts no byte, so a send can end only by time-out or abort.
    fake.state->takesBytes = false;
    TComModule module;
    module.SetComPortNr(3);
    ASSERT_TRUE(module.ComSetParams(TComParams(), true));
    QList<TDataEventLogType> logged;
    module.OnLogData = [&logged](ObjectRef, const QString &, TDataEventLogType Type,
                                 const QByteArray &) { logged.append(Type); };
    LoggedCodes codes;
    EXPECT_EQ(module.ComSendString(u"0123456789"_s, 300), -4);
    // The failed send is logged as an error alone, with no dtSend entry for bytes that never left.
    EXPECT_EQ(logged, QList<TDataEventLogType>{dtError});
    EXPECT_TRUE(codes.codes.contains(cErrCodeFileIO));
    // 0 is the time the bytes take plus a second, never an endless wait.
    const int64_t start = TickCount();
    EXPECT_EQ(module.ComSendString(u"0123456789"_s, 0), -4);
    EXPECT_GE(TickCount() - start, 1000);

    // A send while another one waits is refused.
    int32_t inner = 99;
    // The inner send runs while the outer one waits: it gets 0 at once, and the abort then ends
    // the outer one with -1, long before its 5000 ms.
    module.OnIdleAbortEventObj = [&](ObjectRef, bool &Abort) {
        inner = module.ComSendString(u"y"_s, 10);
        Abort = true;
    };
    EXPECT_EQ(module.ComSendString(u"x"_s, 5000), -1);
    EXPECT_EQ(inner, 0);
}

TEST(SerialModule, CompatibilityOptionsKeepAClosedPortClosed)
{
    ensureCoreApplication();
    struct Case
    {
        QString option;
        // Results expected on a closed port. Option 5 keeps a send from opening it, 6 a read, and
        // 7 the status and line calls; the others still open it and succeed.
        int32_t send, read, read0, dsr;
        bool rts;
    } cases[] = {
        {u"5"_s, 0, 1, 1, 1, true},
        {u"6"_s, 1, 0, 1, 1, true},
        {u"7"_s, 1, 1, 1, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option.toStdString());
        FakeSerialOpener fake;
        // DSR is on and one byte waits, so a call fails only when the option keeps the port
        // closed.
        fake.state->lines = SerialDsr;
        fake.state->input = "z";
        TComModule module;
        module.SetComPortNr(3);
        module.SetRSCompatibilityOptions(c.option);
        EXPECT_EQ(module.ComSendString(u"x"_s, 100), c.send);
        // Closed again before each following check, or a port opened by one call would hide that
        // the next may not open it.
        module.ComDisconnect(true);
        QString text;
        EXPECT_EQ(module.ComReadString(1, text, 100), c.read);
        module.ComDisconnect(true);
        // Reading no characters as text gives 1 under option 6 too, where the port stays closed;
        // ComReadData below differs.
        EXPECT_EQ(module.ComReadString(0, text, 100), c.read0);
        int32_t got = 0;
        char buf[1];
        EXPECT_EQ(module.ComReadData(0, buf, got, 100), c.read) << "length 0 needs the port";
        module.ComDisconnect(true);
        EXPECT_EQ(module.ComGetDSRStatus(false), c.dsr);
        module.ComDisconnect(true);
        EXPECT_EQ(module.ComSetRTSState(true), c.rts);
    }
}

TEST(SerialModule, ModemLines)
{
    ensureCoreApplication();
    FakeSerialOpener fake;
    TComModule module;
    module.SetComPortNr(3);
    fake.state->lines = SerialDsr | SerialRing;
    uint32_t status = 0;
    EXPECT_TRUE(module.ComGetStatus(status, true));
    EXPECT_EQ(status, cComStatusDSR | cComStatusRing);
    EXPECT_EQ(module.ComGetDSRStatus(false), 1);
    EXPECT_EQ(module.ComGetCTSStatus(false), 0);
    EXPECT_TRUE(module.ComSetDTRState(false));
    EXPECT_EQ(fake.state->lineCalls.last(), qMakePair(int(SerialDtr), false));
    // The lines can no longer be read, which must give -1 and not the 0 of a line that is off.
    fake.state->hasLines = false;
    EXPECT_EQ(module.ComGetCTSStatus(false), -1);
    // A port that went away is closed by the check.
    fake.state->exists = false;
    EXPECT_FALSE(module.ComConnected());
    EXPECT_EQ(fake.state->open, 0);
}

TEST(SerialModule, DeactivationTimerClosesAnIdlePort)
{
    ensureCoreApplication();
    FakeSerialOpener fake;
    TComModuleTmr module;
    module.SetComPortNr(3);
    module.SetComDeactRSInterval(200);
    // The 200 ms asked for is raised to 1000 ms.
    EXPECT_EQ(module.DeactTimerInterval(), 1000);
    EXPECT_FALSE(module.DeactTimerEnabled()) << "written while the port is closed";
    ASSERT_TRUE(module.ComConnect(false));
    // Set once more now that the port is open, which starts the timer; the call before the connect
    // only stored the interval.
    module.SetComDeactRSInterval(1000);
    EXPECT_TRUE(module.DeactTimerEnabled());
    processEventsUntil([&] { return fake.state->open == 0; });
    EXPECT_EQ(fake.state->open, 0);
    EXPECT_FALSE(module.DeactTimerEnabled());
    // The next send opens the port again.
    EXPECT_EQ(module.ComSendString(u"x"_s, 100), 1);
    module.SetComDeactRSInterval(0);
    // An interval of 0 means no idle closing, so even a direct start leaves the timer off.
    module.StarttmrDeActRS();
    EXPECT_FALSE(module.DeactTimerEnabled());
}

TEST(SerialModule, RegistryKeepsOneModulePerPort)
{
    ensureCoreApplication();
    TComModulesTmr modules;
    modules.SetComDeactRSInterval(1500);
    TComModuleTmr *three = modules.GetComPortNrModule(3);
    EXPECT_EQ(three->ComPortNr(), 3);
    // The module is made on first request and takes over the interval set on the registry before.
    EXPECT_EQ(three->DeactTimerInterval(), 1500);
    EXPECT_EQ(modules.GetComPortNrModule(3), three);
    TComModules &base = modules;
    EXPECT_NE(base.GetComPortNrModule(4), three);
    modules.SetComDeactRSInterval(2000);
    // A new interval also reaches modules handed out earlier, here from 1500 to 2000.
    EXPECT_EQ(three->DeactTimerInterval(), 2000);
}
