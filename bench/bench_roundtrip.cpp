// Request round trips of the server session on loopback against a minimal echo
// peer (a thread with plain sockets that answers every request with its own
// text), small requests one after another and 1 MB payloads for throughput; and
// the packet cutter alone on a buffer of packets.

#include "benchserverpeer.h"
#include "benchsocket.h"
#include "framework/base/errorobject.h"
#include "kelvo/server/appmodulebase.h"
#include "kelvo/server/srvcombase.h"

#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

using benchsocket::readAll;

// Both ends must hold the same key: EchoPeer sends it in its hello text and sets it on its own
// side, while BM_CutPackets sets it directly.
constexpr uint64_t kKey = 6491117354896417759ull;

bool writeAll(int fd, const QByteArray &bytes)
{
    return benchsocket::writeAll(fd, bytes.constData(), size_t(bytes.size()));
}

// Serves one connection: the hello, then every request is answered with its own
// text.
class EchoPeer
{
public:
    // Listening starts before the thread does, so address() has its port and a client may connect
    // before serve() reaches accept.
    EchoPeer()
    {
        m_listen = benchsocket::listenLoopback(m_port);
        m_thread = std::thread([this] { serve(); });
    }
    // Shutting the listening socket down wakes a thread still blocked in accept. It does not touch
    // an accepted connection, so the join then waits until serve() sees a quit packet, a failed
    // read or a failed write.
    ~EchoPeer()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        if (m_thread.joinable())
            m_thread.join();
    }
    QString address() const { return u"127.0.0.1:"_s + QString::number(m_port); }

private:
    void serve()
    {
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The hello goes out before any session key is set here; the key is set only once the
        // client confirms, and that confirmation gets no reply.
        TSrvComBase com;
        const QString hello = benchpeer::helloText(kKey);
        writeAll(fd, com.GetTCPPacket(cSrvPktCommand, hello, 0, 0));
        QByteArray header(cSrvPacketHeaderSize, '\0');
        for (;;) {
            TSrvPacketHeader h;
            if (!readAll(fd, header.data(), size_t(header.size())) ||
                !ReadSrvPacketHeader(header, h))
                break;
            // An empty payload skips the read, and the loop goes on with the header alone.
            QByteArray payload(qsizetype(h.Length), '\0');
            if (h.Length && !readAll(fd, payload.data(), h.Length))
                break;
            if (h.PacketType == cSrvPktHelloConfirm) {
                com.SetSessionHash(kKey);
                continue;
            }
            if (h.PacketType == cSrvPktQuit)
                break;
            // A payload the key cannot open is echoed as it came.
            static_cast<void>(com.DecodeData(payload));
            // Latin-1 turns each payload byte into one character, so the text keeps the payload's
            // length. Packets of other types get a bare OK#, and each reply carries the id of its
            // request.
            const QString text =
                h.PacketType == cSrvPktCommand ? QString::fromLatin1(payload) : u"OK#"_s;
            if (!writeAll(fd, com.GetTCPPacket(cSrvPktCommand, text, h.PacketId, 0)))
                break;
        }
        ::close(fd);
    }

    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

// Member order matters: the peer is built first, so its port is known when the module connects.
// Destruction runs in reverse: the module goes before the err it points to, and the peer, which
// joins its thread, goes last.
struct Connected
{
    Connected()
    {
        module = std::make_unique<TAppModuleBase>(&err, nullptr, ctTessmar);
        module->SetTCPNode(u"TESSMAR"_s);
        module->SetIPAddress(peer.address());
        int32_t errNr = 0;
        ok = module->DataModuleInit(nullptr, errNr);
    }
    EchoPeer peer;
    TErr err;
    std::unique_ptr<TAppModuleBase> module;
    bool ok = false;
};

void BM_RoundTripSmall(benchmark::State &state)
{
    // Connecting happens outside the timed loop, so only request and reply are measured.
    Connected c;
    if (!c.ok) {
        state.SkipWithError("no connection");
        return;
    }
    for (auto _ : state) {
        const QString reply = c.module->SendCMDRes(u"T", u"ECHO", u"x");
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTripSmall)->Unit(benchmark::kMicrosecond);

void BM_RoundTripMegabyte(benchmark::State &state)
{
    Connected c;
    if (!c.ok) {
        state.SkipWithError("no connection");
        return;
    }
    const QString par(1024 * 1024, u'a');
    for (auto _ : state) {
        const QString reply = c.module->SendCMDRes(u"T", u"ECHO", par);
        // At least 1,048,576 characters must return; a longer reply passes, a truncated or empty
        // one is an error.
        if (reply.size() < par.size())
            state.SkipWithError("short reply");
    }
    // Both directions carry the megabyte.
    state.SetBytesProcessed(state.iterations() * 2 * int64_t(par.size()));
}
BENCHMARK(BM_RoundTripMegabyte)->Unit(benchmark::kMillisecond);

// The cutter alone: 1000 scrambled packets for ids nobody waits for, in one
// buffer.
void BM_CutPackets(benchmark::State &state)
{
    TErr err;
    TAppModuleBase module(&err, nullptr, ctTessmar);
    // No connection is made here, so no hello delivers the key.
    module.SrvComBase().SetSessionHash(kKey);
    QByteArray stream;
    // Ids run from 1 to 1000, and the buffer is built once, before timing; each iteration cuts the
    // same bytes again.
    for (int i = 0; i < 1000; ++i)
        stream += module.SrvComBase().GetTCPPacket(cSrvPktCommand, u"OK#reply text of a request"_s,
                                                   uint32_t(i + 1), 0);
    for (auto _ : state)
        module.ClientData(stream);
    state.SetItemsProcessed(state.iterations() * 1000);
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_CutPackets)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Takes the benchmark options out of argv before the run, so a filter given there applies.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
