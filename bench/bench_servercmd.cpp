// Sequential server commands through the whole program: the tessmar executable runs a command
// file that logs in to a lean C++ server peer and sends TESSMARCMD requests one after the other,
// writing Commands.log and its result files as usual. Beside it, a raw blocking ping-pong of
// 32-byte messages with a C++ loopback echo peer (TCP_NODELAY on both ends). Both figures are
// requests per second; the program's run includes its start, connect and login. Everything runs
// on one CPU, as bench_request does: free to move, each side waits for an idle CPU to wake up
// (tens of microseconds on a virtual machine), which times the scheduler rather than the code.
#include "benchserverpeer.h"
#include "benchtable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Enough commands that the program's start (loading its libraries, connect, login: some tens
// of milliseconds) is a small part of the run, as in a real command file of this size.
constexpr int kDefaultCommands = 20000;
constexpr int kRuns = 5;
constexpr size_t kMessage = 32;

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
    benchpeer::noDelay(fd);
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
    // Before any thread or child starts: they inherit it.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    QCoreApplication app(argc, argv);
    // The number of commands per run may be given (a small one shows the start-up's share).
    const int kCommands = argc > 1 ? std::max(1, atoi(argv[1])) : kDefaultCommands;
    const QString tessmar =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(u"../tessmar"_s);
    if (!QFileInfo::exists(tessmar)) {
        std::fprintf(stderr, "bench_servercmd: %s is not built\n", qPrintable(tessmar));
        return 1;
    }
    QTemporaryDir dir;
    benchpeer::LoopbackServer server(benchpeer::serveSession);
    benchpeer::LoopbackServer echo(benchpeer::serveEcho<kMessage>);

    QByteArray commands = "IP=127.0.0.1:" + QByteArray::number(server.port()) +
                          "\r\nLOGINPASS=bench-pass\r\nLOGIN\r\n";
    for (int i = 0; i < kCommands; ++i)
        commands += "PING=" + QByteArray::number(i) + "\r\n";
    {
        QFile f(dir.filePath(u"Tessmar.tsc"_s));
        f.open(QIODevice::WriteOnly);
        f.write(commands);
    }
    {
        // Commands.log stays after the run, for the check below.
        QFile ini(dir.filePath(u"tessmar.ini"_s));
        ini.open(QIODevice::WriteOnly);
        ini.write("[General]\r\nClearCommandLog=0\r\n");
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
        [&] { ok = ok && pingPong(echo.port(), kCommands); });

    QFile end(dir.filePath(u"Tessmar.end"_s));
    if (!ok || !end.open(QIODevice::ReadOnly) || end.readAll() != "0") {
        std::fprintf(stderr, "bench_servercmd: the run failed\n");
        return 1;
    }
    // Every command must have gone through without an error (a refused right would still end
    // the run with 0).
    QFile log(dir.filePath(u"Commands.log"_s));
    if (!log.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_servercmd: no Commands.log\n");
        return 1;
    }
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (line.startsWith("CMD;") && !line.startsWith("CMD;00000;")) {
            std::fprintf(stderr, "bench_servercmd: a command failed: %s\n", line.constData());
            return 1;
        }
    }
    benchtable::row("TESSMARCMD sequential, whole program vs raw ping-pong (one CPU)",
                    kCommands / program, kCommands / raw, "req/s", ">= 0.3");
    return 0;
}
