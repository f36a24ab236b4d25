// File download throughput: a 64 MB file fetched through the session (type-9 steps written
// through a temporary file) from a lean loopback peer that sends the steps the server simulator
// sends, scrambled with a real session key beforehand, beside a raw loopback socket copy of the
// same bytes into a file written the same durable way (synced, renamed into place). Both files
// are compared with the bytes afterwards.
#include "benchserverpeer.h"
#include "benchsocket.h"
#include "benchtable.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/base/logengine.h"
#include "kelvo/server/appmodulebase.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kFileSize = 64 * 1024 * 1024;
constexpr int kRuns = 5;

QByteArray fileBytes()
{
    QByteArray data(kFileSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < kFileSize; ++i)
        data[i] = char((i * 131 + i / 977) & 0xFF);
    return data;
}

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
    // The same file work as a download: a temporary file, its data synced, renamed into place.
    QSaveFile out(File);
    out.open(QIODevice::WriteOnly);
    std::vector<char> buffer(512000);
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        out.write(buffer.data(), got);
    }
    out.commit();
    ::close(fd);
    sender.join();
    ::close(listener);
}

bool sameBytes(const QString &Path, const QByteArray &Data)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == Data;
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

    QTemporaryDir localDir;
    const QByteArray data = fileBytes();
    const benchpeer::DownloadFile served = benchpeer::downloadFile(u"big.bin"_s, data);
    benchpeer::LoopbackServer peer([&served](int fd) { benchpeer::serveDownloads(fd, served); });
    TErr err;
    TAppModuleBase module(&err, nullptr, ctTessmar);
    module.SetTCPNode(u"TESSMAR"_s);
    module.SetIPAddress(u"127.0.0.1:"_s + QString::number(peer.port()));
    int32_t errNr = 0;
    if (!module.DataModuleInit(nullptr, errNr)) {
        std::printf("no connection to the peer (%d %s)\n", errNr, qPrintable(err.EStr()));
        return 1;
    }
    const QString target = localDir.path() + u'/';
    const auto [project, raw] = benchtable::interleaved(
        kRuns,
        [&] {
            if (!module.GetFileFromServer(u"big.bin"_s, {}, target, gfoNoTestChanged))
                std::printf("download failed\n");
        },
        [&] { rawCopy(data, localDir.filePath(u"raw.bin"_s)); });
    const double mb = double(kFileSize) / (1024.0 * 1024.0);
    const bool same = sameBytes(localDir.filePath(u"big.bin"_s), data) &&
                      sameBytes(localDir.filePath(u"raw.bin"_s), data);
    benchtable::row("File download 64 MB", mb / project, mb / raw, "MB/s", ">= 0.5");
    log.WriteNowAll();
    if (!same)
        std::printf("downloaded bytes differ\n");
    return same ? 0 : 1;
}
