/*
 * Exercises TNetClientBaseQZ without a socket, through a subclass whose connect attempts, chunk
 * writes and reads follow a script and are recorded. A test sets the script fields, calls public
 * methods such as Connect, WriteBytes or ReadBytesEx, and compares the recorded calls, log lines
 * and results with the expected ones. Control runs from the public base method into the protected
 * override and back through return values, reference parameters or exceptions. The script has to
 * be set before the call, because attempts and chunks are numbered from what has already been
 * recorded. A second subclass leaves reading to the base class, to pin its fallback results.
 */
#include "framework/net/netclientbase.h"

#include "framework/base/appwait.h"
#include "framework/base/commlog.h"
#include "framework/text/compatcodes.h"
#include "support/peerwait.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/simserver.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// One captured log event. Code 105 is expected both for a raising connect attempt and for a
// raising write, so the text is needed to tell them apart.
struct LogLine
{
    int32_t code;
    QString text;
};

// A transport whose attempts, chunks and reads are scripted by the test.
class FakeClient : public TNetClientBaseQZ
{
public:
    // Replaces the two log handlers the base class installs by itself, so lines land in logs and
    // logsP. The lambdas capture this, so a copied or moved client would still log into the
    // original object.
    FakeClient()
    {
        OnLog = [this](ObjectRef, int32_t code, const QString &text) {
            logs.push_back({code, text});
        };
        OnLogP = [this](ObjectRef, int32_t code, const QString &text) {
            logsP.push_back({code, text});
        };
    }

    // Answers from a plain flag, which a test may also set directly to start out connected.
    bool Connected() override { return connected; }

    // Attempts: the number of the attempt that succeeds (0: none), one that raises, and a hook.
    int succeedAt = 0;
    // Counted from 1, so the default 0 matches no attempt.
    int raiseAt = 0;
    std::function<void(int attempt)> onAttempt;
    struct Attempt
    {
        bool isFirst;
        bool isLast;
        TConnectionState state;
    };
    // The state is stored during the attempt, because Connect has already moved it on to its final
    // value by the time a test can look.
    std::vector<Attempt> attempts;

    // Chunks written (length, offset); a chunk number that fails or raises.
    std::vector<std::pair<int32_t, int32_t>> chunks;
    // Filled in step with chunks, so equal indexes describe the same write and differences give
    // the pause between two writes.
    std::vector<int64_t> chunkTicks;
    QByteArray lastData;
    int failChunk = 0;
    int raiseChunk = 0;

    // Reads: every call takes the next block (none left: nothing); readError fails every call.
    std::deque<QByteArray> blocks;
    // Any nonzero value is handed back as the error number, ahead of the queued blocks.
    int32_t readError = 0;
    int readCalls = 0;

    // Port and host changes share one list so that their relative order can be checked.
    std::vector<QString> changes;
    std::vector<LogLine> logs;
    std::vector<LogLine> logsP;
    bool connected = false;

    using TNetClientBaseQZ::DoLogData;

protected:
    // Reads the port back instead of taking an argument, so an entry such as "port 70" also proves
    // that the new value was stored before the notification.
    void PortChanged() override { changes.push_back(u"port "_s + PortStr()); }
    void HostChanged() override { changes.push_back(u"host "_s + Host()); }

    void ConnectAttempt(bool isFirst, bool isLast) override
    {
        // The attempt is recorded before the hook runs or an exception is thrown, so aborted and
        // raising attempts count too.
        const int number = int(attempts.size()) + 1;
        attempts.push_back({isFirst, isLast, ConnectionState()});
        if (onAttempt)
            onAttempt(number);
        if (number == raiseAt)
            throw std::runtime_error("refused");
        // Assigned on each attempt that does not raise. With succeedAt at 0 the comparison never
        // holds, since numbers start at 1, and the client stays disconnected.
        connected = number == succeedAt;
    }
    void DisconnectClient(bool) override { connected = false; }

    bool WriteChunk(const QByteArray &data, int32_t length, int32_t offset) override
    {
        // Length and offset are kept exactly as passed, so a length of -1 shows up as -1.
        // Recording comes first, which is why a failing chunk is still counted.
        chunks.emplace_back(length, offset);
        chunkTicks.push_back(TickCount());
        lastData = data;
        if (int(chunks.size()) == raiseChunk)
            throw std::runtime_error("broken pipe");
        // The size is at least 1 here, so a failChunk of 0 means that no chunk fails.
        return int(chunks.size()) != failChunk;
    }

    // Ignores the requested count and hands over one whole block, which lets a test deliver more
    // than was asked for. An empty queue is a success with zero bytes, not an error, so giving up
    // after a time is left to the caller.
    bool ReadChunk(int32_t, QByteArray &data, int32_t &readCount, int32_t &ErrNr, bool,
                   bool clearBefore) override
    {
        ++readCalls;
        if (clearBefore)
            data.clear();
        readCount = 0;
        if (readError) {
            ErrNr = readError;
            return false;
        }
        if (!blocks.empty()) {
            // Appends, so earlier chunks survive unless the caller asked for clearing; readCount
            // covers this block alone.
            data += blocks.front();
            readCount = int32_t(blocks.front().size());
            blocks.pop_front();
        }
        ErrNr = 0;
        return true;
    }
};

// The base with no transport behind it: every read is unsupported.
class BareClient : public TNetClientBaseQZ
{
public:
    bool Connected() override { return false; }

protected:
    void ConnectAttempt(bool, bool) override {}
    void DisconnectClient(bool) override {}
    bool WriteChunk(const QByteArray &, int32_t, int32_t) override { return false; }
};

std::vector<QString> texts(const std::vector<LogLine> &lines)
{
    std::vector<QString> result;
    for (const LogLine &line : lines)
        result.push_back(line.text);
    return result;
}

} // namespace

TEST(NetClientBase, StartsWithTheDocumentedDefaults)
{
    FakeClient c;
    EXPECT_EQ(c.ConnectTryCnt, 2);
    EXPECT_EQ(c.ConnectTryPause, 2000u);
    EXPECT_EQ(c.SendTimeout, 10000u);
    EXPECT_EQ(c.ResponseTimeout, 4000u);
    EXPECT_EQ(c.WritePacketMaxSize, -1);
    EXPECT_EQ(c.WritePacketBetweenDelay, 0);
    EXPECT_TRUE(c.CanCallOnClose);
    EXPECT_EQ(c.Port(), 0);
    EXPECT_EQ(c.Host(), u""_s);
    EXPECT_EQ(c.ConnectionState(), csDisconnected);

    // FakeClient has put its own log handlers in place, so the ones the base installs can be
    // checked on a BareClient only.
    BareClient bare;
    EXPECT_TRUE(bare.LogTCPStatusLog);
    EXPECT_TRUE(bare.LogClientConnections);
    EXPECT_TRUE(bare.OnLog);
    EXPECT_TRUE(bare.OnLogP);
    // A handler is set first, otherwise finding it empty after DisableLogEvents would prove
    // nothing.
    bare.OnLogData = [](ObjectRef, const QString &, TDataEventLogType, const QByteArray &) {};
    bare.DisableLogEvents();
    EXPECT_FALSE(bare.OnLog);
    EXPECT_FALSE(bare.OnLogP);
    EXPECT_FALSE(bare.OnLogData);
    EXPECT_FALSE(bare.LogTCPStatusLog);
    EXPECT_FALSE(bare.LogClientConnections);
}

TEST(NetClientBase, AddressTextsSetPortThenHost)
{
    struct Case
    {
        QString text;
        QString host;
        uint16_t port;
    };
    // A missing port or one above 65535, such as 99999, becomes 80. Leading zeros are dropped and
    // the digits read as decimal, so 010 gives 10 and 0100 gives 100. A host that is a name
    // instead of an address becomes 127.0.0.1.
    const Case cases[] = {
        {u"10.0.0.5:9100"_s, u"10.0.0.5"_s, 9100},       {u"10.0.0.5"_s, u"10.0.0.5"_s, 80},
        {u"010.000.000.005:0100"_s, u"10.0.0.5"_s, 100}, {u"printer:9100"_s, u"127.0.0.1"_s, 9100},
        {u"10.0.0.5:99999"_s, u"10.0.0.5"_s, 80},
    };
    for (const Case &c : cases) {
        FakeClient client;
        client.SetIPAndPort(c.text);
        EXPECT_EQ(client.Host(), c.host) << c.text.toStdString();
        EXPECT_EQ(client.Port(), c.port) << c.text.toStdString();
        EXPECT_EQ(client.IPAndPort(), c.host + u':' + QString::number(c.port));
        // A new client has port 0 and an empty host, so each case changes both, and the port must
        // be reported first.
        ASSERT_EQ(client.changes.size(), 2u);
        EXPECT_TRUE(client.changes[0].startsWith(u"port"_s));
        EXPECT_TRUE(client.changes[1].startsWith(u"host"_s));
    }
}

TEST(NetClientBase, PortTextThatIsNoPortBecomes80AndIsLogged)
{
    struct Case
    {
        QString text;
        uint16_t port;
        bool logged;
    };
    // A dollar sign marks hexadecimal, so $1F is 16 + 15 = 31. Empty, negative, non-numeric and
    // too large texts all fall back to 80 and leave a log line.
    const Case cases[] = {
        {u"8080"_s, 8080, false}, {u"$1F"_s, 31, false},  {u"abc"_s, 80, true},
        {u""_s, 80, true},        {u"70000"_s, 80, true}, {u"-1"_s, 80, true},
    };
    for (const Case &c : cases) {
        FakeClient client;
        client.SetPortStr(c.text);
        EXPECT_EQ(client.PortInt(), c.port) << c.text.toStdString();
        EXPECT_EQ(client.PortStr(), QString::number(c.port));
        EXPECT_EQ(!client.logs.empty(), c.logged) << c.text.toStdString();
        if (c.logged) {
            EXPECT_TRUE(client.logs[0].text.contains(u"80"_s));
        }
    }
}

TEST(NetClientBase, PortChangeHandlerMayAlterOrVeto)
{
    FakeClient client;
    // Sets the starting port before the handler exists, then drops the recorded change so that
    // later entries come from the handled calls.
    client.SetPortInt(100);
    client.changes.clear();

    // The handler gets the proposed port by reference: 666 is vetoed through canChange and leaves
    // 100 in place, while 7 is rewritten to 70 and stored as such.
    client.OnPortChange = [](ObjectRef, uint16_t before, uint16_t &to, bool &canChange) {
        EXPECT_EQ(before, 100);
        canChange = to != 666;
        if (to == 7)
            to = 70;
    };
    client.SetPortInt(666);
    EXPECT_EQ(client.Port(), 100);
    EXPECT_TRUE(client.changes.empty());

    client.SetPortInt(7);
    EXPECT_EQ(client.Port(), 70);
    EXPECT_EQ(client.changes, std::vector<QString>{u"port 70"_s});
}

TEST(NetClientBase, ConnectLoopLogsEachAttemptAndStopsOnSuccess)
{
    struct Case
    {
        int tryCnt;
        int succeedAt;
        std::vector<QString> lines;
        std::vector<std::pair<bool, bool>> flags;
        bool connected;
    };
    // A count of 0 still makes one attempt, logged without numbering and flagged as both first and
    // last. In the final case attempt 2 of 3 succeeds with isLast false, because the flag follows
    // the configured count and not the outcome.
    const Case cases[] = {
        {1, 0, {u"Připojení 10.1.2.3:9100"_s}, {{true, true}}, false},
        {0, 0, {u"Připojení 10.1.2.3:9100"_s}, {{true, true}}, false},
        {3,
         0,
         {u"Pokus o připojení 1/3"_s, u"Pokus o připojení 2/3"_s, u"Pokus o připojení 3/3"_s},
         {{true, false}, {false, false}, {false, true}},
         false},
        {3,
         2,
         {u"Pokus o připojení 1/3"_s, u"Pokus o připojení 2/3"_s},
         {{true, false}, {false, false}},
         true},
    };
    ensureCoreApplication();
    for (const Case &c : cases) {
        FakeClient client;
        client.SetIPAndPort(u"10.1.2.3:9100");
        client.ConnectTryCnt = c.tryCnt;
        client.ConnectTryPause = 1;
        client.succeedAt = c.succeedAt;
        EXPECT_EQ(client.Connect(), c.connected) << c.tryCnt;
        EXPECT_EQ(texts(client.logsP), c.lines) << c.tryCnt;
        ASSERT_EQ(client.attempts.size(), c.flags.size()) << c.tryCnt;
        for (size_t i = 0; i < c.flags.size(); ++i) {
            EXPECT_EQ(client.attempts[i].isFirst, c.flags[i].first);
            EXPECT_EQ(client.attempts[i].isLast, c.flags[i].second);
            EXPECT_EQ(client.attempts[i].state, csConnecting);
        }
        EXPECT_FALSE(client.Connecting());
        EXPECT_EQ(client.ConnectionState(), c.connected ? csConnected : csDisconnected);
    }
}

TEST(NetClientBase, ConnectWhenConnectedDoesNothingAndDisconnectReports)
{
    FakeClient client;
    client.connected = true;
    EXPECT_TRUE(client.Connect());
    EXPECT_TRUE(client.attempts.empty());
    EXPECT_TRUE(client.DisConnect());
    EXPECT_FALSE(client.Connected());
}

TEST(NetClientBase, RaisingAttemptIsLoggedAndTheLoopGoesOn)
{
    ensureCoreApplication();
    FakeClient client;
    client.SetIPAndPort(u"10.1.2.3:9100");
    client.ConnectTryPause = 1;
    // The default of two attempts leaves one more after the exception, and that one succeeds, so
    // Connect returns true with a single log entry.
    client.raiseAt = 1;
    client.succeedAt = 2;
    EXPECT_TRUE(client.Connect());
    ASSERT_EQ(client.logs.size(), 1u);
    EXPECT_EQ(client.logs[0].code, 105);
    EXPECT_EQ(client.logs[0].text, u"Cannot connect to TCP [10.1.2.3:9100]"_s);
}

TEST(NetClientBase, AbortEndsTheLoopWithoutAnotherPause)
{
    ensureCoreApplication();
    FakeClient idle;
    // With no connect running the request must not stick, or it would still be pending when a
    // later Connect starts.
    idle.AbortConnecting();
    EXPECT_FALSE(idle.AbortConnectingRequested());

    // Asked during the first attempt: no pause (it would last a minute) and no second attempt.
    FakeClient client;
    client.ConnectTryCnt = 3;
    client.ConnectTryPause = 60000;
    client.onAttempt = [&](int) { client.AbortConnecting(); };
    EXPECT_FALSE(client.Connect());
    EXPECT_EQ(client.attempts.size(), 1u);
    // The request is cleared by the time Connect returns, so the client can be used again.
    EXPECT_FALSE(client.AbortConnectingRequested());

    // Asked by an event served during the pause: the loop ends before the next attempt.
    FakeClient paused;
    paused.ConnectTryCnt = 3;
    paused.ConnectTryPause = 60000;
    // The timer can fire only if the pause keeps serving events, which also needs the application
    // object created above. A blocking pause would hold the test for the full minute.
    QTimer::singleShot(20, [&] { paused.AbortConnecting(); });
    EXPECT_FALSE(paused.Connect());
    EXPECT_EQ(paused.attempts.size(), 1u);
}

TEST(NetClientBase, ChunkedWritesCoverTheRequestedRange)
{
    using Chunks = std::vector<std::pair<int32_t, int32_t>>;
    struct Case
    {
        int32_t maxSize;
        int32_t length;
        int32_t offset;
        Chunks chunks;
    };
    // A maximum size of 0 or below passes length and offset through untouched. Otherwise -1 means
    // up to the end, a negative offset counts as 0, and the length is cut to what is left: 500
    // from offset 200 of 250 bytes gives 50. 150 bytes from offset 30 go out as 100 at 30 and 50
    // at 130. A length of 0 writes nothing and still succeeds.
    const Case cases[] = {
        {-1, -1, 0, {{-1, 0}}},
        {0, 10, 5, {{10, 5}}},
        {100, -1, 0, {{100, 0}, {100, 100}, {50, 200}}},
        {100, 150, 30, {{100, 30}, {50, 130}}},
        {100, -1, -5, {{100, 0}, {100, 100}, {50, 200}}},
        {100, 500, 200, {{50, 200}}},
        {100, 0, 0, {}},
    };
    const QByteArray data(250, 'x');
    for (const Case &c : cases) {
        FakeClient client;
        client.WritePacketMaxSize = c.maxSize;
        EXPECT_TRUE(client.WriteBytes(data, c.length, c.offset)) << c.maxSize << " " << c.length;
        EXPECT_EQ(client.chunks, c.chunks) << c.maxSize << " " << c.length << " " << c.offset;
    }
}

TEST(NetClientBase, ChunksArePausedBetweenAndAFailureStops)
{
    FakeClient client;
    client.WritePacketMaxSize = 100;
    client.WritePacketBetweenDelay = 30;
    ASSERT_TRUE(client.WriteBytes(QByteArray(250, 'x')));
    ASSERT_EQ(client.chunkTicks.size(), 3u);
    // Only a lower bound is checked, since a busy machine may stretch the gap.
    EXPECT_GE(client.chunkTicks[1] - client.chunkTicks[0], 30);
    EXPECT_GE(client.chunkTicks[2] - client.chunkTicks[1], 30);

    FakeClient failing;
    failing.WritePacketMaxSize = 100;
    // 250 bytes would take three chunks; the failure of the second must keep the third from being
    // written.
    failing.failChunk = 2;
    EXPECT_FALSE(failing.WriteBytes(QByteArray(250, 'x')));
    EXPECT_EQ(failing.chunks.size(), 2u);

    FakeClient raising;
    raising.SetIPAndPort(u"10.1.2.3:9100");
    // The exception must not leave WriteBytes; it turns into a false result and a log line naming
    // the peer.
    raising.raiseChunk = 1;
    EXPECT_FALSE(raising.WriteBytes(QByteArray(10, 'x')));
    ASSERT_EQ(raising.logs.size(), 1u);
    EXPECT_EQ(raising.logs[0].code, 105);
    EXPECT_EQ(raising.logs[0].text, u"Write Err [10.1.2.3:9100]"_s);
}

TEST(NetClientBase, WriteStrSendsAnsiBytes)
{
    FakeClient client;
    ASSERT_TRUE(client.WriteStr(u"Kč ř€"));
    // These are the Windows-1250 codes: E8 for č, F8 for ř and 80 for the euro sign, one byte per
    // character.
    EXPECT_EQ(client.lastData, QByteArray("K\xE8 \xF8\x80"));
    // The explicit length is needed because the data starts with a zero byte, which would
    // otherwise end the string at once.
    ASSERT_TRUE(client.WriteStrRB(QByteArray("\x00\xFF", 2)));
    EXPECT_EQ(client.lastData, QByteArray("\x00\xFF", 2));
}

TEST(NetClientBase, TimedReadGathersChunksUntilTheCountIsComplete)
{
    struct Case
    {
        const char *name;
        std::deque<QByteArray> blocks;
        int32_t count;
        bool compat2e;
        bool clearBefore;
        bool result;
        int32_t errNr;
        QByteArray data;
    };
    // Blocks add up until the count is met: "ab", "", "c" and "d" make 4, the empty one being no
    // reason to stop. With "ab" and "cdef" 6 bytes arrive for 4, which is error 162 unless code 2e
    // is set; the surplus stays in the data either way. Too few bytes end in 139 with the partial
    // data kept.
    const Case cases[] = {
        {"split", {"ab", "", "c", "d"}, 4, false, false, true, 0, "abcd"},
        {"split, clearing first", {"ab", "cd"}, 4, false, true, true, 0, "abcd"},
        {"exact", {"abcd"}, 4, false, false, true, 0, "abcd"},
        {"too much", {"ab", "cdef"}, 4, false, false, false, 162, "abcdef"},
        {"too much with 2e", {"abcdef"}, 4, true, false, true, 0, "abcdef"},
        {"short", {"ab"}, 4, false, false, false, 139, "ab"},
        {"nothing asked", {}, 0, false, false, true, 0, ""},
    };
    // The compatibility codes outlive the test, so they are cleared on leaving it, even when an
    // ASSERT returns early.
    const ScopedRestore clearCodes([] { ClearCompatibilityCodes(); });
    for (const Case &c : cases) {
        SetCompatibilityCodes(c.compat2e ? u"2e" : u"", 0);
        FakeClient client;
        client.blocks = c.blocks;
        // Old content must be gone in each case, including those with clearBefore false and the
        // one that asks for 0 bytes.
        QByteArray data("stale");
        int32_t readed = -1;
        int32_t errNr = -1;
        // Only the short read waits its time-out out; the others must not meet theirs on a busy
        // machine.
        const int32_t timeout = c.errNr == 139 ? 30 : kPeerStartLimitMs;
        EXPECT_EQ(client.ReadBytesEx(c.count, data, readed, errNr, timeout, c.clearBefore, true),
                  c.result)
            << c.name;
        EXPECT_EQ(errNr, c.errNr) << c.name;
        EXPECT_EQ(data, c.data) << c.name;
        EXPECT_EQ(readed, c.data.size()) << c.name;
        ASSERT_FALSE(client.logsP.empty()) << c.name;
        EXPECT_EQ(client.logsP.back().text, u"Readed "_s + QString::number(c.data.size()));
    }
}

TEST(NetClientBase, FailingChunkReadEndsTheWaitAtOnce)
{
    // A minute-long time-out: the read must give up on the first failure, not wait.
    FakeClient client;
    // The script repeats this error on each call, so a read that retried would show up as more
    // than one call.
    client.readError = 138;
    QByteArray data;
    int32_t readed = -1;
    int32_t errNr = 0;
    EXPECT_FALSE(client.ReadBytesEx(4, data, readed, errNr, 60000, false, false));
    EXPECT_EQ(errNr, 138);
    EXPECT_EQ(readed, 0);
    EXPECT_EQ(client.readCalls, 1);

    BareClient bare;
    // BareClient does not override ReadChunk, so the base version answers with 141.
    EXPECT_FALSE(bare.ReadBytesEx(4, data, readed, errNr, 60000, false, false));
    EXPECT_EQ(errNr, 141);
    uint8_t b = 0;
    EXPECT_FALSE(bare.ReadByteEx(b));
    // On failure the argument comes back as the substitute value.
    EXPECT_EQ(bare.ReadByte(0x55), 0x55);
    // The same -4 is returned when the wait simply runs out, as the silent client in the next test
    // shows, so it does not tell the two causes apart.
    EXPECT_EQ(bare.ReadDataWaitFor("\r\n", data, 60000), -4);
    EXPECT_FALSE(bare.ReadStrRB(3, data));
    EXPECT_TRUE(bare.ReadStrRB(3).isEmpty());
}

TEST(NetClientBase, WaitForTerminatorReadsByteByByte)
{
    FakeClient client;
    client.ResponseTimeout = 20;
    // One block per character, because the scripted read hands over a whole block at a time and a
    // longer one would run past the terminator.
    for (char ch : QByteArray("OK\r\nrest"))
        client.blocks.push_back(QByteArray(1, ch));
    QByteArray data;
    EXPECT_EQ(client.ReadDataWaitFor("\r\n", data, 1000), 1);
    // The terminator is part of the returned data, and the next byte read is 'r', so nothing
    // behind it was consumed.
    EXPECT_EQ(data, "OK\r\n");
    EXPECT_EQ(client.ReadByte(0), 'r');

    FakeClient silent;
    silent.ResponseTimeout = 10;
    EXPECT_EQ(silent.ReadDataWaitFor("\r\n", data, 30), -4);
    // The variable still held "OK\r\n" from the first client, so this shows that the call empties
    // it.
    EXPECT_TRUE(data.isEmpty());
}

TEST(NetClientBase, DataLogPassesTheLastBytesOnly)
{
    FakeClient client;
    std::vector<std::pair<TDataEventLogType, QByteArray>> seen;
    client.OnLogData = [&](ObjectRef, const QString &name, TDataEventLogType kind,
                           const QByteArray &data) {
        EXPECT_EQ(name, u"TCP x"_s);
        seen.emplace_back(kind, data);
    };
    // The flag selects receive or send, and the number limits the data to its last bytes: 2 of
    // "abcd" gives "cd". A limit of 0 means no limit, and 9 is more than there is, so both pass
    // all four bytes. Empty data raises no event, hence three entries for four calls.
    client.DoLogData(u"TCP x"_s, false, 2, "abcd");
    client.DoLogData(u"TCP x"_s, true, 0, "abcd");
    client.DoLogData(u"TCP x"_s, true, 9, "abcd");
    client.DoLogData(u"TCP x"_s, true, 0, {});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(dtReceive, QByteArray("cd")));
    EXPECT_EQ(seen[1], std::make_pair(dtSend, QByteArray("abcd")));
    EXPECT_EQ(seen[2], std::make_pair(dtSend, QByteArray("abcd")));
}

TEST(NetClientBase, CloseEventHonoursItsSwitch)
{
    FakeClient client;
    int closes = 0;
    client.OnClose = [&](TNetClientBaseQZ *sender) {
        EXPECT_EQ(sender, &client);
        ++closes;
    };
    client.DoClose();
    // The handler stays assigned; the switch alone has to suppress the second call, so the count
    // remains 1.
    client.CanCallOnClose = false;
    client.DoClose();
    EXPECT_EQ(closes, 1);
    // Starts true so the check proves that the base class resets it while reporting an empty
    // buffer.
    bool timedOut = true;
    EXPECT_TRUE(client.IsSendBufferEmpty(timedOut));
    EXPECT_FALSE(timedOut);
}
