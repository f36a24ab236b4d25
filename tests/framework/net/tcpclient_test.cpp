/*
 * Runs TTCPClientQZ over real loopback sockets, with a peer for normal traffic, a refusing port
 * for failed connects and a full listener for connects that hang. The fixture collects lines of
 * the global log and of the client's events, so a connect is judged by its log as well as by its
 * result. A typical test makes a client, sets callbacks, connects, lets the peer send or close,
 * and then reads directly or waits until a data event has done its part. The settings changed here
 * belong to the whole process, so the fixture saves them before a test and puts them back after
 * it.
 */
#include "framework/net/tcpclient.h"
#include "framework/net/tcpclient_p.h"

#include "framework/base/appwait.h"
#include "framework/base/commlog.h"
#include "framework/base/log.h"
#include "framework/base/logengine.h"
#include "framework/net/connectthread.h"
#include "support/loopbackpeer.h"
#include "support/peerwait.h"
#include "support/qtprinters.h"
#include "support/refusingport.h"
#include "support/scopedsetting.h"
#include "support/simserver.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Lines of the global log and of the client's own log events, kept for the checks.
class Lines
{
public:
    // Takes the lock because the global log is shared by the process:
    // ThreadedEventRunsOnTheClientsThread connects on a worker thread, so a line may arrive while
    // the main thread reads.
    void add(const QString &line)
    {
        QMutexLocker lock(&m_mutex);
        m_lines << line;
    }
    // Hands out a copy made under the lock, so a caller can walk through it while further lines
    // come in.
    QStringList all() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // Counts whole lines equal to the text, not lines that contain it: a line "CliDis x" would not
    // count for "CliDis".
    int count(const QString &text) const { return int(all().count(text)); }
    bool anyStartsWith(const QString &prefix) const
    {
        for (const QString &line : all())
            if (line.startsWith(prefix))
                return true;
        return false;
    }

private:
    // Mutable so that the const readers can lock it too.
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// gtest builds a new fixture for each test, so the three line lists start empty. The order of the
// members matters for the way it is taken down.
class TcpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        GlobalLog().SetDisplayLogLines(dllNever);
        // The handler holds this fixture, so it must be replaced before the fixture is gone;
        // keepRawLog does that.
        GlobalLog().OnRawLog = [this](ObjectRef, uint8_t, bool, bool, int32_t, const QString &,
                                      const QString &What) { global.add(What); };
        // Puts default-constructed settings in force, so that a test's connects do not depend on
        // what was set before it.
        SetNetConnectSettings({});
    }

    // A client whose log events are kept in own and errors.
    std::unique_ptr<TTCPClientQZ> newClient()
    {
        auto client = std::make_unique<TTCPClientQZ>();
        client->ConnectTryPause = 1;
        // Both handlers refer to the fixture's lists, so a client from here must be gone before
        // the fixture; a local variable of the test body is.
        client->OnLogP = [this](ObjectRef, int32_t, const QString &text) { own.add(text); };
        client->OnLog = [this](ObjectRef, int32_t code, const QString &text) {
            // Code and text become one line, for example 105 and "handler broke" become "105
            // handler broke".
            errors.add(QString::number(code) + u' ' + text);
        };
        return client;
    }

    Lines global;
    // Shared by the clients of one test: where a test makes two, a count covers the lines of both.
    Lines own;
    Lines errors;
    // The process-wide settings the tests change, given back when the test ends (before the
    // lines above go, as the log writes into them).
    const ScopedRestore keepConnectSettings =
        saveSetting(NetConnectSettings, SetNetConnectSettings);
    // Initialised while the fixture is built, before SetUp changes anything, so the saved values
    // are those from before the test. Members are destroyed in reverse order: the log handler goes
    // back first, and the lists it wrote into go last.
    const ScopedRestore keepDisplayLogLines =
        saveSetting([] { return GlobalLog().DisplayLogLines(); },
                    [](TDisplayLogLines Value) { GlobalLog().SetDisplayLogLines(Value); });
    const ScopedRestore keepRawLog =
        saveSetting([] { return GlobalLog().OnRawLog; },
                    [](const TMMsgRawLogObj &Value) { GlobalLog().OnRawLog = Value; });
};

// A loopback port whose connects hang: a listener with a full backlog drops every new SYN.
class BlackHole
{
public:
    // Nothing ever accepts from the listener, so the one filler connection stays in its queue and
    // takes up the backlog of 0. An early return leaves m_works false, which makes the caller skip
    // its test.
    BlackHole()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const quint16 port = bindToLoopback(m_listener);
        if (port == 0 || ::listen(m_listener, 0) != 0)
            return;
        m_port = port;
        m_filler.connectToHost(QHostAddress::LocalHost, m_port);
        m_filler.waitForConnected(kPeerStartLimitMs);
        // Only a probe that stays pending proves the backlog is full.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        // Both halves are needed: the filler must be in the queue, and a further connect must
        // still be pending after 150 ms. On a system that queues more connections the probe gets
        // through, and works() answers false.
        m_works =
            m_filler.state() == QAbstractSocket::ConnectedState && !probe.waitForConnected(150);
        probe.abort();
    }
    ~BlackHole()
    {
        m_filler.abort();
        // The descriptor is negative when the socket could not be made, and then there is nothing
        // to close.
        if (m_listener >= 0)
            ::close(m_listener);
    }
    // To be asked before address() is used, as the address says nothing about whether connects to
    // it hang.
    bool works() const { return m_works; }
    QString address() const { return u"127.0.0.1:"_s + QString::number(m_port); }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    QTcpSocket m_filler;
    bool m_works = false;
};

} // namespace

// Follows one connection through its whole use: connect, log lines, write, a partial read, the
// rest, and the data log of these steps.
TEST_F(TcpClientTest, ConnectsWritesAndReadsAgainstAPeer)
{
    LoopbackPeer peer;
    auto client = newClient();
    std::vector<std::pair<TDataEventLogType, QByteArray>> logged;
    client->OnLogData = [&](ObjectRef, const QString &name, TDataEventLogType kind,
                            const QByteArray &data) {
        EXPECT_EQ(name, u"TCP "_s + peer.address());
        logged.emplace_back(kind, data);
    };

    ASSERT_TRUE(client->ConnectTo(peer.address()));
    EXPECT_EQ(client->ConnectionState(), csConnected);
    EXPECT_EQ(client->GetRemoteAddressStr(), u"127.0.0.1"_s);
    EXPECT_EQ(client->TCPClientIndy()->Port, peer.port());
    // The total of 2 is the number of attempts a client makes unless ConnectTryCnt is changed; the
    // first one succeeds here, so it is the first line logged.
    EXPECT_EQ(own.all().first(), u"Pokus o připojení 1/2"_s);
    EXPECT_TRUE(own.all().contains(u"Connected."_s));
    EXPECT_TRUE(global.anyStartsWith(u"ITC "_s));
    // The connect's result line must be the last one in the global log, and "res 1" marks success
    // as "res 0" marks failure in the refused test.
    EXPECT_TRUE(global.all().last().endsWith(u" res 1 "_s)) << global.all().last().toStdString();

    // The text leaves in a single-byte encoding: "č" becomes the byte E8, as in Windows-1250, and
    // not the two bytes of UTF-8. The peer therefore gets two bytes.
    ASSERT_TRUE(client->WriteStr(u"Kč"));
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return peer.received() == "K\xE8"; }));

    // 12 bytes waiting, 10 asked: exactly 10 are taken, the other 2 stay for the next read.
    peer.send("0123456789AB");
    QByteArray data;
    int32_t readed = 0;
    // Starts at -1 so that the 0 checked below proves the read has set it.
    int32_t errNr = -1;
    ASSERT_TRUE(client->ReadBytesEx(10, data, readed, errNr, kPeerStartLimitMs, false, false));
    EXPECT_EQ(data, "0123456789");
    EXPECT_EQ(errNr, 0);
    EXPECT_EQ(client->ReadStrRB(2), "AB");

    // Stops here if entries are missing, as the indexes below would reach past the end. The last
    // entry is taken with back(), so further entries between the second and the last are allowed.
    ASSERT_GE(logged.size(), 3u);
    EXPECT_EQ(logged[0], std::make_pair(dtSend, QByteArray("K\xE8")));
    EXPECT_EQ(logged[1], std::make_pair(dtReceive, QByteArray("0123456789")));
    EXPECT_EQ(logged.back(), std::make_pair(dtReceive, QByteArray("AB")));
    EXPECT_TRUE(errors.all().isEmpty()) << errors.all().join(u'|').toStdString();
}

// Shows three ways for a waiting read to end: the full count has come, the time has run out, or
// the terminator was found.
TEST_F(TcpClientTest, TimedReadsWaitForSplitDataAndGiveUpOnSilence)
{
    LoopbackPeer peer;
    auto client = newClient();
    ASSERT_TRUE(client->ConnectTo(peer.address()));

    // Arriving in three parts while the read waits.
    peer.send("abcd");
    peer.send("efg", 30);
    peer.send("hij", 60);
    QByteArray data;
    int32_t readed = 0;
    int32_t errNr = -1;
    // The 10 bytes are there only once the third part has come, 4 + 3 + 3, so a read that returned
    // after the first part would fail here.
    EXPECT_TRUE(client->ReadBytesEx(10, data, readed, errNr, kPeerStartLimitMs, true, false));
    EXPECT_EQ(data, "abcdefghij");

    // Four of ten, then nothing: the time-out ends it with what came.
    peer.send("wxyz");
    // The four bytes must be readable before the timed read begins; otherwise its 200 ms would
    // also measure how long they take to arrive.
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return client->AvailableToRead() == 4; }));
    // A read that fails on time still hands over what came, so the caller must look at readed and
    // data as well as at the result.
    EXPECT_FALSE(client->ReadBytesEx(10, data, readed, errNr, 200, false, false));
    EXPECT_EQ(readed, 4);
    EXPECT_EQ(data, "wxyz");
    EXPECT_EQ(errNr, 139);

    peer.send("OK\r\nnext");
    // The terminator is handed over with the data, and the bytes after it stay: "next" is still
    // waiting, 4 bytes, for the read below.
    EXPECT_EQ(client->ReadDataWaitFor("\r\n", data, kPeerStartLimitMs), 1);
    EXPECT_EQ(data, "OK\r\n");
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return client->AvailableToRead() == 4; }));
    EXPECT_EQ(client->ReadAvailableRB(), "next");
    EXPECT_EQ(client->AvailableToRead(), 0);
}

// The long limits of 60000 are there to make a wrong wait noticeable as a very slow test; nothing
// here measures the time.
TEST_F(TcpClientTest, ReadsAndWritesWhileNotConnectedFailAtOnce)
{
    auto client = newClient();
    // The old content and the -1 below show that a failed read clears its outputs instead of
    // leaving the caller's values in them.
    QByteArray data("old");
    int32_t readed = -1;
    int32_t errNr = 0;
    EXPECT_FALSE(client->ReadBytesEx(4, data, readed, errNr, 60000, false, false));
    EXPECT_EQ(errNr, 138);
    EXPECT_EQ(readed, 0);
    EXPECT_TRUE(data.isEmpty());
    // This routine has its own result numbers: -4 without a connection, against 1 when the
    // terminator is found.
    EXPECT_EQ(client->ReadDataWaitFor("\r\n", data, 60000), -4);
    EXPECT_FALSE(client->WriteStr(u"x"));
    EXPECT_EQ(client->AvailableToRead(), 0);
    EXPECT_TRUE(client->ReadAvailableRB().isEmpty());
    EXPECT_TRUE(client->GetRemoteAddressStr().isEmpty());
    EXPECT_TRUE(client->HasSocket(true));
    bool timedOut = true;
    EXPECT_TRUE(client->IsSendBufferEmpty(timedOut));
}

// Two attempts fail, and only then is the socket object replaced, once, with the address carried
// over to the new one.
TEST_F(TcpClientTest, RefusedConnectRetriesThenRecreatesTheSocket)
{
    const RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const quint16 port = refusing.port();
    auto client = newClient();
    client->RecreateOnFailedConnect = true;
    client->SetIPAndPort(u"127.0.0.1:"_s + QString::number(port));
    // Kept for comparing addresses only. After Connect it must not be used, as the client has put
    // another socket in its place.
    TcpSocketClient *before = client->TCPClientIndy();
    int closes = 0;
    client->OnClose = [&](TNetClientBaseQZ *) { ++closes; };

    EXPECT_FALSE(client->Connect());
    EXPECT_FALSE(client->Connected());
    EXPECT_TRUE(client->ConnectErrorOrTimeout());
    EXPECT_EQ(client->ConnectionState(), csDisconnected);
    EXPECT_EQ(own.count(u"Pokus o připojení 1/2"_s), 1);
    EXPECT_EQ(own.count(u"Pokus o připojení 2/2"_s), 1);
    int failures = 0;
    // Every failed attempt writes one such line, so two attempts give two.
    for (const QString &line : global.all())
        if (line.startsWith(u"ITC "_s) && line.contains(u" res 0 "_s))
            ++failures;
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(global.count(u"RecreateIndyClient"_s), 1);
    // No connection came about, so there was nothing whose end OnClose could tell.
    EXPECT_EQ(closes, 0);

    TcpSocketClient *after = client->TCPClientIndy();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    // Host and port are taken over, so the client can connect again without SetIPAndPort being
    // called anew.
    EXPECT_EQ(after->Host, u"127.0.0.1"_s);
    EXPECT_EQ(after->Port, port);
}

// Two limits can end a hanging connect, and they look different from outside: the outer one breaks
// the socket off and fires OnClose, the socket's own one counts as a plain failure.
TEST_F(TcpClientTest, ConnectThatHangsIsBrokenOffAfterTheTimeout)
{
    BlackHole hole;
    if (!hole.works())
        GTEST_SKIP() << "loopback connects cannot be made to hang here";
    // The outer limit of 300 ends this attempt. The second value is the socket's own limit, as the
    // ConnectTimeout check further down shows, and 0 keeps it out of the way.
    SetNetConnectSettings({300, 0, 1});
    auto client = newClient();
    // A single attempt, so that the counts of 1 below belong to one broken-off connect.
    client->ConnectTryCnt = 1;
    int closes = 0;
    client->OnClose = [&](TNetClientBaseQZ *) { ++closes; };
    EXPECT_FALSE(client->ConnectTo(hole.address()));
    EXPECT_FALSE(client->Connected());
    EXPECT_TRUE(client->ConnectErrorOrTimeout());
    // Breaking off the connect is a disconnect on this side outside DisconnectClient.
    EXPECT_EQ(own.count(u"CliDis"_s), 1);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(global.all().last().contains(u"timed out"_s)) << global.all().last().toStdString();

    // The socket's own connect time-out ends the attempt first: a failure, not a disconnect.
    SetNetConnectSettings({5000, 100, 1});
    // Made after the settings have changed, because the limit is already in the new client's
    // socket before it connects, as the check on ConnectTimeout shows.
    auto own2 = newClient();
    own2->ConnectTryCnt = 1;
    EXPECT_EQ(own2->TCPClientIndy()->ConnectTimeout, 100);
    int closes2 = 0;
    own2->OnClose = [&](TNetClientBaseQZ *) { ++closes2; };
    EXPECT_FALSE(own2->ConnectTo(hole.address()));
    EXPECT_EQ(closes2, 0);
    EXPECT_TRUE(global.all().last().contains(u"Connect timed out."_s))
        << global.all().last().toStdString();
}

// Contrasts a disconnect asked for through the client, which is logged but not announced, with one
// that happens beneath it, which calls OnClose.
TEST_F(TcpClientTest, DisconnectByTheOwnerLogsButDoesNotFireOnClose)
{
    LoopbackPeer peer;
    auto client = newClient();
    int closes = 0;
    client->OnClose = [&](TNetClientBaseQZ *) { ++closes; };
    ASSERT_TRUE(client->ConnectTo(peer.address()));
    EXPECT_TRUE(client->DisConnect());
    EXPECT_EQ(own.count(u"CliDis"_s), 1);
    EXPECT_EQ(closes, 0);
    // The flag must be set after DisConnect, or the close provoked below would go unannounced.
    EXPECT_TRUE(client->CanCallOnClose);

    // A second connect on the same socket, then a reset by a later attempt: that one is a
    // disconnect outside DisconnectClient, so OnClose fires.
    ASSERT_TRUE(client->Connect());
    EXPECT_TRUE(LoopbackPeer::waitUntil([&] { return peer.connections() == 2; }));
    bool connected = false;
    // Called past the client, on its socket that is still connected: the present connection is
    // dropped and a new one made, which the peer counts as its third.
    ConnectSocketWithTimeout(client->TCPClientIndy(), false, connected, client.get());
    EXPECT_TRUE(connected);
    EXPECT_TRUE(LoopbackPeer::waitUntil([&] { return peer.connections() == 3; }));
    EXPECT_EQ(closes, 1);
}

// Follows the reader through its life: none before the connect, started by it, stopped when the
// event is taken away, started again when one is assigned to a connected client.
TEST_F(TcpClientTest, DataEventRunsOnTheMainThreadAndItsAnswerGoesBack)
{
    LoopbackPeer peer;
    auto client = newClient();
    QList<QByteArray> blocks;
    client->SetOnClientDataEvent([&](ObjectRef sender, const QByteArray &data, QByteArray &answer) {
        EXPECT_EQ(sender.qobject(), client.get());
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        blocks << data;
        // What the handler puts into answer is sent to the peer after it returns, with no write
        // call of its own.
        if (data == "ping")
            answer = "pong";
    });
    // Setting an event does not start the reader yet; the connect does.
    EXPECT_EQ(client->ReadThread(), nullptr);
    ASSERT_TRUE(client->ConnectTo(peer.address()));
    ASSERT_NE(client->ReadThread(), nullptr);
    EXPECT_TRUE(client->ReadThread()->Connected());

    peer.send("ping");
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return peer.received() == "pong"; }));
    EXPECT_EQ(blocks, QList<QByteArray>{"ping"});

    // Without an event the reader stops and Connected follows the socket itself.
    client->SetOnClientDataEvent(nullptr);
    EXPECT_EQ(client->ReadThread(), nullptr);
    EXPECT_TRUE(client->Connected());
    peer.send("kept");
    QByteArray data;
    // With the reader gone nothing else takes bytes from the socket, so a direct read gets them.
    EXPECT_TRUE(client->ReadBytes(4, data, kPeerStartLimitMs));
    EXPECT_EQ(data, "kept");

    // Assigned while connected: the reader starts at once and takes what is already waiting.
    peer.send("early");
    // Makes sure that the bytes came before the event is assigned, so their delivery cannot be due
    // to a later arrival.
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return client->AvailableToRead() == 5; }));
    blocks.clear();
    client->SetOnClientDataEvent(
        [&](ObjectRef, const QByteArray &data, QByteArray &) { blocks << data; });
    ASSERT_NE(client->ReadThread(), nullptr);
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return !blocks.isEmpty(); }));
    EXPECT_EQ(blocks, QList<QByteArray>{"early"});
}

// TCP keeps the bytes and their order but not the pieces, so the blocks are joined and compared as
// one stream, and their number is left open.
TEST_F(TcpClientTest, DataEventGetsAStreamWholeAndInOrderUpToThePeersClose)
{
    LoopbackPeer peer;
    auto client = newClient();
    QByteArray got;
    int blocks = 0;
    client->SetOnClientDataEvent([&](ObjectRef, const QByteArray &data, QByteArray &) {
        got += data;
        ++blocks;
    });
    ASSERT_TRUE(client->ConnectTo(peer.address()));
    // More than one read takes at once, in pieces of many sizes, then the close.
    QByteArray sent;
    for (int i = 0; sent.size() < 300000; ++i) {
        // Sizes run from 1 to 40000 and are never 0: 1 for i = 0, 7920 for i = 1, 15839 for i = 2,
        // and 7515 for i = 6, where 47514 has wrapped round.
        QByteArray piece(1 + (i * 7919) % 40000, char('a' + i % 26));
        // Marks the start of the piece, so that lost or exchanged pieces show. The very first
        // piece is a single zero byte, which also shows that the data is not handled as
        // zero-terminated text.
        piece[0] = char(i % 251);
        sent += piece;
        peer.send(piece);
    }
    peer.closeClient();
    // Connected may turn false only after the bytes sent before the close have been delivered,
    // since the sizes are compared straight after this wait.
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return !client->Connected(); }));
    EXPECT_EQ(got.size(), sent.size());
    // Compared inside EXPECT_TRUE, so that a difference does not print 300000 bytes.
    EXPECT_TRUE(got == sent);
    EXPECT_GE(blocks, 1);
}

TEST_F(TcpClientTest, ClientMayBeFreedFromItsOwnDataEvent)
{
    for (const bool freeOnTerminate : {false, true}) {
        LoopbackPeer peer;
        auto client = newClient();
        client->ReadThreadFreeOnTerminate = freeOnTerminate;
        bool freed = false;
        client->SetOnClientDataEvent([&](ObjectRef, const QByteArray &, QByteArray &answer) {
            // Destroys the client while it is still calling this handler. The two lines after it
            // run too, so the handler and the answer must outlive the client until the call
            // returns.
            client.reset();
            freed = true;
            answer = "late";
        });
        ASSERT_TRUE(client->ConnectTo(peer.address()));
        peer.send("bye");
        ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return freed; }));
        // The socket and the reader go with the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The answer "late" has no client left to send it and must be dropped.
        EXPECT_TRUE(peer.received().isEmpty());
    }
}

// An exception from the handler must not get out into the event loop: it becomes a log event with
// its text, and the reader goes on.
TEST_F(TcpClientTest, FailingDataEventIsLoggedAndDeliveryGoesOn)
{
    LoopbackPeer peer;
    auto client = newClient();
    QList<QByteArray> blocks;
    client->SetOnClientDataEvent([&](ObjectRef, const QByteArray &data, QByteArray &) {
        blocks << data;
        if (data == "bad")
            throw std::runtime_error("handler broke");
    });
    ASSERT_TRUE(client->ConnectTo(peer.address()));
    peer.send("bad");
    // The first block must be handled before more is sent; otherwise both could come as one block
    // "badgood", which matches nothing in the handler and throws nothing.
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return blocks.size() == 1; }));
    peer.send("good");
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return blocks.size() == 2; }));
    EXPECT_EQ(blocks.last(), "good");
    EXPECT_EQ(errors.all(), QStringList{u"105 handler broke"_s});
}

TEST_F(TcpClientTest, PeerCloseEndsAWaitingReadAndLeavesNoBusyLoop)
{
    LoopbackPeer peer;
    auto client = newClient();
    int closes = 0;
    client->OnClose = [&](TNetClientBaseQZ *) { ++closes; };
    ASSERT_TRUE(client->ConnectTo(peer.address()));

    // A long read: the close of the peer, not the time-out, ends it (a time-out gives 139).
    peer.send("abcd");
    peer.closeClient(50);
    QByteArray data;
    int32_t readed = 0;
    int32_t errNr = 0;
    EXPECT_FALSE(client->ReadBytesEx(10, data, readed, errNr, 60000, false, false));
    // The same code as for a read without any connection. The four bytes that came before the
    // close are still handed over.
    EXPECT_EQ(errNr, 138);
    EXPECT_EQ(data, "abcd");
    EXPECT_FALSE(client->Connected());
    // The end came from the peer, so neither this side's disconnect line nor OnClose may appear.
    EXPECT_EQ(own.count(u"CliDis"_s), 0);
    EXPECT_EQ(closes, 0);

    // With the reader on a closed socket, an idle stretch of the event loop stays idle.
    auto watched = newClient();
    // An empty handler is enough, as it is the presence of an event that starts the reader.
    watched->SetOnClientDataEvent([](ObjectRef, const QByteArray &, QByteArray &) {});
    ASSERT_TRUE(watched->ConnectTo(peer.address()));
    peer.closeClient();
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return !watched->Connected(); }));
    int wakeups = 0;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    // Counts how often the event loop wakes. A closed socket stays readable, so a notifier left on
    // it would wake the loop without pause and go far past 20 within 100 ms.
    auto counter =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++wakeups; });
    QEventLoop idle;
    QTimer::singleShot(100, &idle, &QEventLoop::quit);
    idle.exec();
    // The handler refers to a local variable, while the dispatcher lives on after the test.
    QObject::disconnect(counter);
    EXPECT_LT(wakeups, 20);
    EXPECT_EQ(own.count(u"CliDis"_s), 0);
}

// The client lives on a worker thread here, and ThreadedEvent decides where its event runs: on
// that thread when true, on the main thread when false.
TEST_F(TcpClientTest, ThreadedEventRunsOnTheClientsThread)
{
    for (const bool threaded : {true, false}) {
        LoopbackPeer peer;
        QThread worker;
        worker.start();
        QObject context;
        // Calls sent to this object run on the worker, which is how the client is created,
        // connected and deleted there.
        context.moveToThread(&worker);
        TTCPClientQZ *client = nullptr;
        // Atomic because the handler writes it on the worker while the main thread reads it.
        std::atomic<QThread *> eventThread{nullptr};
        bool connected = false;
        QMetaObject::invokeMethod(
            &context,
            [&] {
                // Created on the worker so that the worker is its thread. The blocking call
                // returns after the connect, so client and connected can be read here without a
                // lock.
                client = new TTCPClientQZ;
                client->ThreadedEvent = threaded;
                client->SetOnClientDataEvent(
                    [&](ObjectRef, const QByteArray &, QByteArray &answer) {
                        eventThread = QThread::currentThread();
                        answer = "ack";
                    });
                connected = client->ConnectTo(peer.address());
            },
            Qt::BlockingQueuedConnection);
        ASSERT_TRUE(connected);
        peer.send("data");
        // The main thread goes on serving its events, as the hand-over needs.
        ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return peer.received() == "ack"; }));
        EXPECT_EQ(eventThread.load(), threaded ? &worker : QThread::currentThread());
        // Deleted on its own thread, and before quit, since a queued call needs the worker's event
        // loop to be running.
        QMetaObject::invokeMethod(
            &context, [&] { delete client; }, Qt::BlockingQueuedConnection);
        worker.quit();
        // A QThread must have finished before it is destroyed, which happens at the end of this
        // round.
        worker.wait();
    }
}

TEST_F(TcpClientTest, SmallWritesLeaveAtOnceWithoutDelay)
{
    LoopbackPeer peer;
    auto client = newClient();
    ASSERT_TRUE(client->ConnectTo(peer.address()));
    // A value of 1 switches off Nagle's algorithm, which would hold back small writes while
    // earlier ones are unacknowledged.
    EXPECT_EQ(client->TCPClientIndy()->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
    // Written one after another, in order, whether they leave directly or through the queue.
    QByteArray expected;
    for (int i = 0; i < 50; ++i) {
        const QByteArray chunk = QByteArray::number(i) + ';';
        ASSERT_TRUE(client->WriteBytes(chunk));
        expected += chunk;
    }
    // Meant to be more than the system takes in one go, so that a part has to queue. The "end"
    // written next must not overtake that part.
    const QByteArray big(4 * 1024 * 1024, 'x');
    ASSERT_TRUE(client->WriteBytes(big));
    expected += big;
    ASSERT_TRUE(client->WriteBytes("end"));
    expected += "end";
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return peer.received().size() >= expected.size(); }));
    EXPECT_TRUE(peer.received() == expected);
}

// Shows DeliverWaitingData calling the event by itself: nothing here runs the event loop between
// the peer's send and the delivery.
TEST_F(TcpClientTest, WaitingBytesAreDeliveredAtOnceWithoutTheEventLoop)
{
    LoopbackPeer peer;
    auto client = newClient();
    QByteArray got;
    client->SetOnClientDataEvent(
        [&](ObjectRef, const QByteArray &data, QByteArray &) { got += data; });
    ASSERT_TRUE(client->ConnectTo(peer.address()));
    QCoreApplication::processEvents();
    EXPECT_FALSE(client->DeliverWaitingData()); // nothing waiting yet

    peer.send("reply");
    // Waits for the bytes in the system, not through the event loop.
    pollfd waiting{int(client->TCPClientIndy()->socketDescriptor()), POLLIN, 0};
    // poll asks the system and lets no Qt event run, so the reader cannot have taken the bytes
    // before the call below.
    ASSERT_EQ(::poll(&waiting, 1, kPeerStartLimitMs), 1);
    EXPECT_TRUE(client->DeliverWaitingData());
    EXPECT_EQ(got, "reply");

    // The end of the stream is left to the socket, which still finds it.
    peer.closeClient();
    // A closed connection also counts as readable, so poll returns although no bytes are waiting;
    // the call must then answer false and leave the close for the socket to notice.
    ASSERT_EQ(::poll(&waiting, 1, kPeerStartLimitMs), 1);
    EXPECT_FALSE(client->DeliverWaitingData());
    ASSERT_TRUE(LoopbackPeer::waitUntil([&] { return !client->Connected(); }));
    EXPECT_EQ(got, "reply");
}
