#include "kelvo/server/appmodulebase.h"

#include "sessionfixture.h"

#include "support/qtprinters.h"
#include "support/simserver.h"

#include "framework/base/errorobject.h"
#include "framework/net/tcpclient.h"
#include "framework/text/bytearrays.h"
#include "framework/text/compatcodes.h"
#include "framework/text/encodings.h"
#include "kelvo/server/sessioninteraction.h"
#include "kelvo/server/srvtexts.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr uint64_t kSessionKey = 6491117354896417759ull;

// What the session showed and asked, recorded by the test's interaction routines.
struct Seen
{
    QStringList busy;
    QStringList progress; // "pos/max/text input:<GeneralCanAcceptInput>"
    QStringList infos;
    QStringList errors;
    int resets = 0;
};

class Session : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }

    void SetUp() override { install(); }
    void TearDown() override
    {
        module.reset();
        clockGuard.check();
        InstallKelvoServerHooks({});
        ClearCompatibilityCodes();
    }

    // canAnswer: someone can press stop; stopPressed: they did.
    void install(bool canAnswer = false, bool stopPressed = false)
    {
        TSessionInteraction ui;
        ui.UserCanAnswer = [canAnswer] { return canAnswer; };
        ui.ProgressVisible = [] { return false; };
        ui.ProgressStopped = [stopPressed] { return stopPressed; };
        ui.ProgressBusy = [this](const QString &Text, bool) { seen.busy << Text; };
        ui.ProgressSet = [this](int32_t Pos, int32_t Max, const QString &Text) {
            seen.progress << u"%1/%2/%3 input:%4"_s.arg(Pos).arg(Max).arg(Text).arg(
                module && module->GeneralCanAcceptInput ? 1 : 0);
        };
        ui.ProgressReset = [this] { ++seen.resets; };
        ui.ShowInfo = [this](const QString &Msg) { seen.infos << Msg; };
        ui.ShowError = [this](int32_t Code, const QString &Msg) {
            seen.errors << QString::number(Code) + u':' + Msg;
        };
        ui.AskYesNoErr = [](const QString &, bool) { return false; };
        ui.FatalExit = [](int32_t, const QString &) { ADD_FAILURE() << "fatal exit"; };
        InstallKelvoServerHooks({.Interaction = ui});
    }

    // A module connected to the simulator (initialization included).
    void connectTo(const SimServer &sim, TClientType type = ctTessmar,
                   const QString &node = u"TESSMAR"_s)
    {
        ASSERT_TRUE(sim.isRunning());
        module = std::make_unique<TAppModuleBase>(&err, nullptr, type);
        module->SetTCPNode(node);
        module->ClientVersion = u"1.2.3.4"_s;
        module->SetIPAddress(sim.address());
        int32_t errNr = -1;
        ASSERT_TRUE(module->DataModuleInit(nullptr, errNr)) << err.EStr().toStdString();
        EXPECT_EQ(errNr, 0);
    }

    QString send(QStringView tab, int32_t &code, int32_t customTimeout = -1, QStringView par = {},
                 bool ignoreServerErrors = false)
    {
        return module->SendCMDResEx(u"T", tab, par, code, false, customTimeout, true,
                                    ignoreServerErrors);
    }

    WallClockGuard clockGuard;
    TErr err;
    Seen seen;
    std::unique_ptr<TAppModuleBase> module;
};

const QString kScenario = u"tests/kelvo/server/data/session.json"_s;

} // namespace

TEST_F(Session, ConnectsWithHelloConfirmationAndScrambledRequests)
{
    SimServer sim(kScenario);
    connectTo(sim);
    EXPECT_EQ(module->ConnectedServerVerStr, u"2.5.0.14"_s);
    EXPECT_EQ(module->ComProtVers(), 3);
    EXPECT_EQ(module->AppLoginStyle(), alsHashMD5);
    EXPECT_EQ(module->SrvComBase().SessionHash(), kSessionKey);
    // "1,3" does not list "2": the long time-out of the server is allowed.
    EXPECT_TRUE(module->UseServerProgressTimeout());

    int32_t code = -1;
    EXPECT_EQ(send(u"ECHO", code, -1, u"žluťoučký kůň"), u"OK#žluťoučký kůň"_s);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(module->ReplyTableCount(), 0);
    EXPECT_FALSE(module->GetSendCmdProcessing());
    module->SendDisplay(u"Na displej");

    const auto display = sim.waitForLine([](const QJsonObject &l) { return l[u"type"_s] == 6; });
    ASSERT_TRUE(display);
    EXPECT_EQ((*display)[u"text"_s].toString(), u"Na displej"_s);
    const QList<QJsonObject> packets = sim.records();
    ASSERT_GE(packets.size(), 3);
    // The confirmation repeats the key unscrambled, then the identification follows.
    EXPECT_EQ(packets[0][u"type"_s].toInt(), 11);
    EXPECT_EQ(packets[0][u"text"_s].toString(), QString::number(kSessionKey));
    EXPECT_FALSE(packets[0].contains(u"key_mismatch"_s));
    EXPECT_EQ(packets[1][u"type"_s].toInt(), 3);
    EXPECT_TRUE(packets[1][u"text"_s].toString().startsWith(u"TESSMAR\x1e"
                                                            u"1.2.3.4\x1e\x1e\x1e"_s));
    EXPECT_TRUE(packets[1][u"text"_s].toString().endsWith(u"\x1e"
                                                          u"3"_s));
    for (const QJsonObject &p : packets)
        EXPECT_FALSE(p.contains(u"bad"_s));
}

TEST_F(Session, RequestIdsCarryTheCounterAndTheNodeId)
{
    SimServer sim(kScenario);
    connectTo(sim, ctOrderman, u"PNA_12"_s);
    EXPECT_EQ(module->PacketResultNodeId(), 1548);
    int32_t code = 0;
    send(u"ECHO", code, -1, u"a");
    send(u"ECHO", code, -1, u"b");
    QList<uint32_t> ids;
    for (const QJsonObject &p : sim.records())
        if (p[u"tab"_s] == u"ECHO"_s)
            ids << uint32_t(p[u"id"_s].toDouble());
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids[0] & 0xFFFF, 1548u);
    EXPECT_EQ(ids[1], ids[0] + 0x10000u);
}

TEST_F(Session, DeliversRepliesHoweverTheStreamIsCut)
{
    SimServer sim(kScenario);
    connectTo(sim);
    struct Case
    {
        QString tab, reply, progress;
    };
    const Case cases[] = {
        {u"SPLIT3"_s, u"OK#arrived in three reads"_s, {}},
        {u"MERGED"_s, u"OK#merged"_s, u"2/5/Krok dva input:1"_s},
        // A reply for an id nobody waits for is dropped; the request goes on waiting.
        {u"STRAY"_s, u"OK#real"_s, u"1/1/po input:1"_s},
        // A scrambled payload too short for its prefix is dropped alone.
        {u"BADDATA"_s, u"OK#after bad"_s, {}},
    };
    for (const Case &c : cases) {
        seen.progress.clear();
        int32_t code = -1;
        EXPECT_EQ(send(c.tab, code), c.reply) << c.tab.toStdString();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(module->ReplyTableCount(), 0);
        EXPECT_EQ(seen.progress, c.progress.isEmpty() ? QStringList() : QStringList{c.progress});
    }
    EXPECT_TRUE(err.NoError()) << err.EStr().toStdString();
}

TEST_F(Session, ParIsSentRawWhenItParses)
{
    SimServer sim(kScenario);
    connectTo(sim);
    struct Case
    {
        QString par, atServer;
    };
    const Case cases[] = {
        {u"a&amp;b"_s, u"a&b"_s},
        {u"x < y & z"_s, u"x < y & z"_s},
        {u"<a>1</a>"_s, u"<a>1</a>"_s},
        {u""_s, u""_s},
    };
    for (const Case &c : cases) {
        int32_t code = -1;
        EXPECT_EQ(send(u"ECHO", code, -1, c.par), u"OK#"_s + c.atServer);
    }
}

TEST_F(Session, SilenceEndsTheWaitByTheTimeOuts)
{
    struct Case
    {
        const char *name;
        bool canAnswer, stopPressed;
        uint32_t global;
        int32_t custom;
        bool errorAdded;
        int minMs;
    };
    const Case cases[] = {
        {"custom time-out", false, false, 0, 1200, true, 1200},
        {"headless global time-out", false, false, 1000, -1, true, 1000},
        {"stop pressed at the global time-out", true, true, 1000, -1, false, 1000},
        // Someone could press stop but does not: the custom time-out ends it.
        {"global question, then custom", true, false, 1000, 2500, true, 2500},
    };
    SimServer sim(kScenario);
    connectTo(sim);
    for (const Case &c : cases) {
        install(c.canAnswer, c.stopPressed);
        seen = {};
        err.ClearError();
        module->SetGlobalCommandTimeout(c.global);
        int32_t code = -1;
        QElapsedTimer clock;
        clock.start();
        const QString reply = send(u"SILENT", code, c.custom);
        EXPECT_GE(clock.elapsed(), c.minMs) << c.name;
        EXPECT_EQ(code, 6) << c.name;
        EXPECT_TRUE(reply.startsWith(u" SYSTEM ERROR! [11026]"_s)) << c.name;
        EXPECT_EQ(err.XLastError() == 11026, c.errorAdded) << c.name;
        EXPECT_EQ(module->ReplyTableCount(), 0) << c.name;
        if (c.global) {
            EXPECT_TRUE(seen.busy.contains(u"Čekání na odpověď serveru..."_s)) << c.name;
            EXPECT_GE(seen.resets, 1) << c.name;
        }
    }
}

TEST_F(Session, OrderClientGlobalTimeOutMarksTheConnectionBroken)
{
    SimServer sim(kScenario);
    connectTo(sim, ctOrderman, u"PNA_1"_s);
    module->SetGlobalCommandTimeout(1000);
    int32_t code = -1;
    EXPECT_TRUE(send(u"SILENT", code).startsWith(u" SYSTEM ERROR! [11026]"_s));
    EXPECT_EQ(code, 6);
    EXPECT_TRUE(err.NoError());
    EXPECT_FALSE(module->ServerConnected());
    EXPECT_TRUE(seen.busy.isEmpty());
    // Known broken: later requests fail at once, without a reply text or an error entry.
    EXPECT_EQ(send(u"ECHO", code), u""_s);
    EXPECT_EQ(code, 11013);
    EXPECT_TRUE(err.NoError());
}

// A timer that fires during a wait runs its own exchange inside it; ids keep the replies apart.
TEST_F(Session, NestedExchangeFromATimerRunsInsideTheWait)
{
    SimServer sim(kScenario);
    connectTo(sim);
    QString inner;
    QTimer::singleShot(50, [&] { inner = module->SendCMDRes(u"T", u"ECHO", u"inner"); });
    int32_t code = -1;
    EXPECT_EQ(send(u"SLOWREPLY", code), u"OK#slow"_s);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(inner, u"OK#inner"_s);
    EXPECT_EQ(module->ReplyTableCount(), 0);
}

TEST_F(Session, ProgressPacketsExtendTheWait)
{
    SimServer sim(kScenario);
    connectTo(sim);
    // Progress comes every 600 ms: well inside the limit, though the four take longer.
    module->SetGlobalCommandTimeout(2000);
    int32_t code = -1;
    EXPECT_EQ(send(u"PROGRESS", code), u"OK#done"_s);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen.progress.size(), 4);
    EXPECT_TRUE(seen.busy.isEmpty());
}

TEST_F(Session, LostConnectionEndsTheWaitAndLaterRequestsFailAtOnce)
{
    SimServer sim(kScenario);
    connectTo(sim);
    int32_t code = -1;
    EXPECT_EQ(send(u"DROP", code), ConnectionLostReply(nullptr, nullptr, u"5"));
    EXPECT_EQ(code, 11013);
    EXPECT_TRUE(err.NoError());
    EXPECT_FALSE(module->ServerConnected());

    EXPECT_EQ(send(u"ECHO", code), ConnectionLostReply(nullptr, nullptr, u"1"));
    EXPECT_EQ(code, 11013);
    EXPECT_EQ(err.XLastError(), 11013);
}

TEST_F(Session, ServerErrorsReachTheErrorObject)
{
    SimServer sim(kScenario);
    connectTo(sim);
    int32_t code = -1;
    const QString sysErr = u" SYSTEM ERROR! [E4002]Soubor nenalezen"_s;
    EXPECT_EQ(send(u"SYSERR", code, -1, {}, true), sysErr);
    EXPECT_TRUE(err.NoError());
    EXPECT_EQ(send(u"SYSERR", code), sysErr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(err.XLastError(), 10400200);
    err.ClearError();

    // An error in the header is added with the payload's errdesc.
    send(u"HDRERR", code);
    EXPECT_EQ(err.XLastError(), 14005);
    EXPECT_TRUE(err.EStr().contains(u"Chyba v hlavičce"_s)) << err.EStr().toStdString();
}

TEST_F(Session, ServerMessagesAreShownOrPassedOn)
{
    SimServer sim(kScenario);
    connectTo(sim);
    QStringList actions;
    module->OnServerActionExec = [&](ObjectRef, const QString &Cmd, const QString &From) {
        actions << From + u'>' + Cmd;
        return true;
    };
    int32_t code = -1;
    EXPECT_EQ(send(u"MESSAGES", code), u"OK"_s);
    EXPECT_EQ(seen.infos, QStringList{u"Hotovo"_s});
    EXPECT_EQ(seen.errors, QStringList{u"0:Pozor"_s});
    EXPECT_EQ(actions, QStringList{u"SERVER>RELOAD#WGCONFIG"_s});
}

TEST_F(Session, PrintCommandsBlockInputWhileWaiting)
{
    SimServer sim(kScenario);
    connectTo(sim);
    EXPECT_EQ(module->SendCMDRes(u"PRINTLAST", {}, {}), u"OK"_s);
    EXPECT_EQ(module->SendCMDRes(u"print", {}, {}), u"OK"_s);
    EXPECT_EQ(seen.progress, (QStringList{u"1/1/tisk input:0"_s, u"1/1/tisk input:1"_s}));
    EXPECT_TRUE(module->GeneralCanAcceptInput);
}

TEST_F(Session, HelloWithoutPrefixFailsTheConnection)
{
    SimServer sim(u"{\"hello\": {\"text\": \"BADHELLO\"}}"_s);
    ASSERT_TRUE(sim.isRunning());
    module = std::make_unique<TAppModuleBase>(&err, nullptr, ctTessmar);
    module->SetServerHelloTimeOut(1000);
    module->SetIPAddress(sim.address());
    int32_t errNr = 0;
    EXPECT_FALSE(module->DataModuleInit(nullptr, errNr));
    EXPECT_EQ(errNr, 11012);
    EXPECT_EQ(err.XLastError(), 11012);
    EXPECT_FALSE(module->ServerConnected());
}

TEST_F(Session, OldPacketFormIsNeverScrambled)
{
    SetCompatibilityCodes(u"3m", 0);
    SimServer sim(
        u"{\"session_key\": 6491117354896417759, \"client_old_form\": true,"
        " \"rules\": [{\"match\": {\"inal\": \"T\"}, \"reply_template\": \"OK#{par}\"}]}"_s);
    connectTo(sim);
    int32_t code = -1;
    EXPECT_EQ(send(u"X", code, -1, u"čisté"), u"OK#čisté"_s);
    EXPECT_EQ(code, 0);
}

// A header announcing more than the packet limit: the simulator cannot frame such bytes, so a
// small peer plays the server here.
TEST_F(Session, OversizedHeaderDropsTheConnection)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket *peer = nullptr;
    QByteArray received;
    const TSrvComBase plain; // no session key: nothing is scrambled
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        peer->write(plain.GetTCPPacket(
            1, u"MERIDEL\x0e\0\x05\0\0\0\x02\0@20240101120000000@1@3@0"_s, 0, 0));
        QObject::connect(peer, &QTcpSocket::readyRead, [&] {
            received += peer->readAll();
            TSrvPacketHeader h;
            while (ReadSrvPacketHeader(received, h) &&
                   received.size() >= 13 + qsizetype(h.Length)) {
                const QByteArray payload = received.mid(13, h.Length);
                received.remove(0, 13 + h.Length);
                if (payload.contains("HUGE")) {
                    QByteArray header;
                    AppendByte(header, 1);
                    AppendUInt32BE(header, cSrvPacketMaxPayload + 1);
                    AppendUInt32BE(header, h.PacketId);
                    AppendUInt32BE(header, 0);
                    peer->write(header + "xx");
                } else if (h.PacketType == 1 || h.PacketType == 3) {
                    peer->write(plain.GetTCPPacket(1, u"OK#"_s, h.PacketId, 0));
                }
            }
        });
    });
    module = std::make_unique<TAppModuleBase>(&err, nullptr, ctTessmar);
    module->SetIPAddress(u"127.0.0.1:"_s + QString::number(server.serverPort()));
    int32_t errNr = -1;
    ASSERT_TRUE(module->DataModuleInit(nullptr, errNr)) << err.EStr().toStdString();
    EXPECT_EQ(module->ConnectedServerVerStr, u"2.0.5.14"_s);
    EXPECT_EQ(module->AppLoginStyle(), alsHashMD5);

    int32_t code = -1;
    EXPECT_EQ(send(u"HUGE", code), ConnectionLostReply(nullptr, nullptr, u"5"));
    EXPECT_EQ(code, 11013);
    EXPECT_EQ(err.XFirstError(), 11032);
    EXPECT_FALSE(module->ServerConnected());
}
