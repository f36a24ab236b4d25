// File download throughput: a 16 MB file fetched through the session (type-9 steps written
// through a temporary file) from the server simulator, beside a raw loopback socket copy of the
// same bytes into a file. Session key 0: the simulator's scrambler is plain Python and would be
// measured instead of the client.
#include "benchsocket.h"
#include "benchtable.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/base/logengine.h"
#include "kelvo/server/appmodulebase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kFileSize = 16 * 1024 * 1024;
constexpr int kRuns = 5;

QByteArray fileBytes()
{
    QByteArray data(kFileSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < kFileSize; ++i)
        data[i] = char((i * 131 + i / 977) & 0xFF);
    return data;
}

// The simulator on a free port, serving the files of Dir; stopped with the object.
class Simulator
{
public:
    explicit Simulator(const QString &Dir)
    {
        const QString sim = QFileInfo(QStringLiteral(__FILE__))
                                .absoluteDir()
                                .filePath(u"../tests/sim/kelvosim.py"_s);
        const QString scenario = Dir + u"/scenario.json"_s;
        QFile f(scenario);
        if (f.open(QIODevice::WriteOnly))
            f.write(R"({"session_key": 0})");
        f.close();
        m_process.start(u"python3"_s, {sim, u"--scenario"_s, scenario, u"--files"_s, Dir});
        if (m_process.waitForReadyRead(10000)) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("PORT "))
                m_port = line.mid(5).toUShort();
        }
    }
    ~Simulator()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    uint16_t port() const { return m_port; }

private:
    QProcess m_process;
    uint16_t m_port = 0;
};

// Sends Data to one client of the listener per run and copies it to File on this side.
void rawCopy(const QByteArray &Data, const QString &File)
{
    uint16_t port = 0;
    const int listener = benchsocket::listenLoopback(port);
    std::thread sender([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        benchsocket::writeAll(fd, Data.constData(), size_t(Data.size()));
        ::close(fd);
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    QFile out(File);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    std::vector<char> buffer(512000);
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        out.write(buffer.data(), got);
    }
    out.close();
    ::close(fd);
    sender.join();
    ::close(listener);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir logDir;
    TLogQZ &log = GlobalLog();
    log.SetDoDeleteLogsOnDestroy(false);
    log.SetDisplayLogLines(dllNever);
    log.SetLogDirInt(logDir.path() + u'/');
    log.SetLogToFileLevel(cLogLevelNormal);

    QTemporaryDir serverDir;
    QTemporaryDir localDir;
    const QByteArray data = fileBytes();
    QFile file(serverDir.filePath(u"big.bin"_s));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return 1;
    file.close();

    Simulator sim(serverDir.path());
    TErr err;
    TAppModuleBase module(&err, nullptr, ctTessmar);
    module.SetTCPNode(u"TESSMAR"_s);
    module.SetIPAddress(u"127.0.0.1:"_s + QString::number(sim.port()));
    int32_t errNr = 0;
    if (sim.port() == 0 || !module.DataModuleInit(nullptr, errNr)) {
        std::printf("no connection to the simulator (%d %s)\n", errNr, qPrintable(err.EStr()));
        return 1;
    }
    const QString target = localDir.path() + u'/';
    const auto [project, peer] = benchtable::interleaved(
        kRuns,
        [&] {
            if (!module.GetFileFromServer(u"big.bin"_s, {}, target, gfoNoTestChanged))
                std::printf("download failed\n");
        },
        [&] { rawCopy(data, localDir.filePath(u"raw.bin"_s)); });
    const double mb = double(kFileSize) / (1024.0 * 1024.0);
    benchtable::row("File download 16 MB", mb / project, mb / peer, "MB/s", "informative");
    log.WriteNowAll();
    return 0;
}
