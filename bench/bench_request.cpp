// A small server request through the program's request path against a loopback echo peer (a
// thread speaking the packet protocol), beside a raw blocking ping-pong of 32-byte messages on
// loopback (TCP_NODELAY on both ends); with the log off and at its normal level.
#include "benchserverpeer.h"
#include "benchsocket.h"
#include "benchtable.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/base/logengine.h"
#include "kelvo/server/appmodulebase.h"
#include "kelvo/server/srvcombase.h"

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

using benchsocket::readAll;
using benchsocket::writeAll;

constexpr uint64_t kKey = 6491117354896417759ull;
constexpr int kRequests = 2000;
constexpr int kRuns = 31;
constexpr size_t kMessage = 32;

// The server's side of the packet protocol: the hello, then every request echoed as it came (its
// bytes are a valid reply: same type and id, scrambled with the session key), as the raw peer
// echoes its messages. It reads what has come, one call per request, and cuts the packets from it.
void servePackets(int fd)
{
    TSrvComBase com;
    const QString hello = benchpeer::helloText(kKey);
    const QByteArray helloPacket = com.GetTCPPacket(cSrvPktCommand, hello, 0, 0);
    writeAll(fd, helloPacket.constData(), size_t(helloPacket.size()));
    // The packets in data answered; false when the peer is to stop. Consumed tells how far whole
    // packets went.
    const auto answer = [&](QByteArrayView data, qsizetype &consumed) {
        consumed = 0;
        TSrvPacketHeader h;
        while (ReadSrvPacketHeader(data.sliced(consumed), h) &&
               data.size() - consumed >= cSrvPacketHeaderSize + qsizetype(h.Length)) {
            const qsizetype size = cSrvPacketHeaderSize + qsizetype(h.Length);
            const char *packet = data.data() + consumed;
            consumed += size;
            if (h.PacketType == cSrvPktHelloConfirm) {
                com.SetSessionHash(kKey);
                continue;
            }
            if (h.PacketType == cSrvPktQuit)
                return false;
            if (h.PacketType == cSrvPktCommand) {
                if (!writeAll(fd, packet, size_t(size)))
                    return false;
                continue;
            }
            const QByteArray reply = com.GetTCPPacket(cSrvPktCommand, u"OK#"_s, h.PacketId, 0);
            if (!writeAll(fd, reply.constData(), size_t(reply.size())))
                return false;
        }
        return true;
    };
    benchpeer::answerPackets(fd, answer);
}

// The raw peer's client: a blocking socket, TCP_NODELAY.
class RawClient
{
public:
    explicit RawClient(uint16_t Port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(Port);
        ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        benchpeer::noDelay(m_fd);
    }
    ~RawClient() { ::close(m_fd); }
    bool pingPong()
    {
        char buffer[kMessage] = "0123456789abcdef0123456789abcde";
        return writeAll(m_fd, buffer, kMessage) && readAll(m_fd, buffer, kMessage);
    }

private:
    int m_fd;
};

void requestRow(const char *Figure, const char *Goal)
{
    benchpeer::LoopbackServer packetPeer(servePackets);
    benchpeer::LoopbackServer echoPeer(benchpeer::serveEcho<kMessage>);
    TErr err;
    TAppModuleBase module(&err, nullptr, ctTessmar);
    module.SetTCPNode(u"TESSMAR"_s);
    module.SetIPAddress(u"127.0.0.1:"_s + QString::number(packetPeer.port()));
    int32_t errNr = 0;
    if (!module.DataModuleInit(nullptr, errNr)) {
        std::printf("no connection to the packet peer: %s\n", qPrintable(err.EStr()));
        return;
    }
    RawClient raw(echoPeer.port());
    // Both paths warm (caches, the peers' first reads) before the timed runs.
    for (int i = 0; i < kRequests; ++i) {
        static_cast<void>(module.SendCMDRes(u"T", u"ECHO", u"x"));
        raw.pingPong();
    }
    const auto [project, peer] = benchtable::interleaved(
        kRuns,
        [&] {
            for (int i = 0; i < kRequests; ++i)
                static_cast<void>(module.SendCMDRes(u"T", u"ECHO", u"x"));
        },
        [&] {
            for (int i = 0; i < kRequests; ++i)
                raw.pingPong();
        });
    benchtable::row(Figure, project / kRequests * 1e6, peer / kRequests * 1e6, "us", Goal);
}

} // namespace

int main(int argc, char **argv)
{
    // Everything on the CPU this starts on: both ping-pongs then measure their code paths. Free
    // to move, the threads of either may land on other CPUs, and on a virtual machine waking an
    // idle CPU costs tens of microseconds, as the scheduler happens to place them.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    TLogQZ &log = GlobalLog();
    log.SetDoDeleteLogsOnDestroy(false);
    log.SetDisplayLogLines(dllNever);
    log.SetLogDirInt(dir.path() + u'/');
    log.SetLogCacheSizeEx(65000, false);

    log.SetLogToFileLevel(cLogLevelOff);
    requestRow("Request round trip, log off", "<= 1.5");
    log.SetLogToFileLevel(cLogLevelNormal);
    requestRow("Request round trip, log at the normal level", "<= 1.7");
    log.WriteNowAll();
    return 0;
}
