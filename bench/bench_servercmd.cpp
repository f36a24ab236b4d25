// Sequential server commands through the whole program: the tessmar executable runs a command
// file that logs in to the Python server simulator and sends TESSMARCMD requests one after the
// other, writing Commands.log and its result files as usual. Beside it, a raw blocking
// ping-pong of 32-byte messages with a Python loopback echo peer. Both figures are requests
// per second; the program's run includes its start, connect and login.
#include "benchsocket.h"
#include "benchtable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <netinet/tcp.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kCommands = 2000;
constexpr int kRuns = 5;
constexpr size_t kMessage = 32;

QString sourceDir()
{
    return QStringLiteral(TESSMAR_SOURCE_DIR);
}

// Starts a Python peer that prints "PORT <n>" first; the port, 0 when it did not start.
uint16_t startPeer(QProcess &Process, const QStringList &Args)
{
    Process.start(u"python3"_s, Args);
    if (!Process.waitForStarted(10000))
        return 0;
    do {
        while (Process.canReadLine()) {
            const QByteArray line = Process.readLine().trimmed();
            if (line.startsWith("PORT "))
                return uint16_t(line.mid(5).toUInt());
        }
    } while (Process.waitForReadyRead(10000));
    return 0;
}

void stopPeer(QProcess &Process)
{
    Process.terminate();
    if (!Process.waitForFinished(5000))
        Process.kill();
    Process.waitForFinished(5000);
}

constexpr char kEchoPeer[] = R"(
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
print("PORT", s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    while True:
        d = c.recv(65536)
        if not d: break
        c.sendall(d)
    c.close()
)";

bool pingPong(uint16_t Port, int Count)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(Port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char message[kMessage];
    std::memset(message, 'x', sizeof message);
    bool ok = true;
    for (int i = 0; i < Count && ok; ++i)
        ok = benchsocket::writeAll(fd, message, sizeof message) &&
             benchsocket::readAll(fd, message, sizeof message);
    ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString tessmar =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(u"../tessmar"_s);
    if (!QFileInfo::exists(tessmar)) {
        std::fprintf(stderr, "bench_servercmd: %s is not built\n", qPrintable(tessmar));
        return 1;
    }
    QTemporaryDir dir;
    const QString scenario = dir.filePath(u"scenario.json"_s);
    {
        QFile f(scenario);
        f.open(QIODevice::WriteOnly);
        f.write(R"({"session_key": "random",
            "users": [{"id": "5", "name": "bench", "password": "bench-pass", "permits": "TESSMAR=+"}],
            "rules": [{"match": {"inal": "TESSMARCMD"}, "reply": "OK#1"}]})");
    }
    QProcess sim;
    const uint16_t simPort =
        startPeer(sim, {sourceDir() + u"/tests/sim/kelvosim.py"_s, u"--scenario"_s, scenario});
    QProcess echo;
    const uint16_t echoPort = startPeer(echo, {u"-c"_s, QString::fromLatin1(kEchoPeer)});
    if (simPort == 0 || echoPort == 0) {
        std::fprintf(stderr, "bench_servercmd: a peer did not start (%d, %d): %s\n", simPort,
                     echoPort, sim.readAllStandardError().constData());
        return 1;
    }

    QByteArray commands =
        "IP=127.0.0.1:" + QByteArray::number(simPort) + "\r\nLOGINPASS=bench-pass\r\nLOGIN\r\n";
    for (int i = 0; i < kCommands; ++i)
        commands += "PING=" + QByteArray::number(i) + "\r\n";
    {
        QFile f(dir.filePath(u"Tessmar.tsc"_s));
        f.open(QIODevice::WriteOnly);
        f.write(commands);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TESSMAR_APPDIR"_s, dir.path());
    env.insert(u"KELVO_REGISTRY_DIR"_s, dir.filePath(u"registry"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);

    bool ok = true;
    const auto [program, raw] = benchtable::interleaved(
        kRuns,
        [&] {
            QProcess run;
            run.setProcessEnvironment(env);
            run.setWorkingDirectory(dir.path());
            run.start(tessmar, {});
            ok = ok && run.waitForFinished(300000);
        },
        [&] { ok = ok && pingPong(echoPort, kCommands); });
    stopPeer(sim);
    stopPeer(echo);

    QFile end(dir.filePath(u"Tessmar.end"_s));
    if (!ok || !end.open(QIODevice::ReadOnly) || end.readAll() != "0") {
        std::fprintf(stderr, "bench_servercmd: the run failed\n");
        return 1;
    }
    benchtable::row("TESSMARCMD sequential, whole program vs raw ping-pong", kCommands / program,
                    kCommands / raw, "req/s", ">= 0.3");
    return 0;
}
