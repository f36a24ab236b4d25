// FTP upload: a 100 MB file sent to the local test server (pyftpdlib, tests/support/ftppeer.py)
// by FTPUploadFile, beside `curl -T` sending the same file to the same server.
#include "benchtable.h"
#include "framework/base/errorobject.h"
#include "framework/services/ftpclient.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// 104,857,600 bytes. It has to stay a multiple of the 1 MiB block, because main writes whole
// blocks and then expects exactly this size on the server.
constexpr qint64 kFileSize = 100 << 20;
constexpr int kRuns = 5;

// The test server on a free loopback port; stopped with the object.
class FtpBenchServer
{
public:
    // Returns once the server has reported its port or the wait has run out; it reports failure
    // only through port() being 0.
    FtpBenchServer(const QString &root, const QString &secretFile, const QString &log)
    {
        m_process.start(u"/usr/bin/python3"_s,
                        {QStringLiteral(TESSMAR_SOURCE_DIR) + u"/tests/support/ftppeer.py"_s,
                         u"--root"_s, root, u"--user"_s, u"bench"_s, u"--password-file"_s,
                         secretFile, u"--log"_s, log});
        m_process.waitForStarted(10000);
        // Waits for a whole line, since the first data to arrive may be only part of one. 150
        // waits of 100 ms give the server up to about 15 seconds.
        for (int i = 0; i < 150 && !m_process.canReadLine(); ++i)
            m_process.waitForReadyRead(100);
        const QByteArray line = m_process.readLine().trimmed();
        // "PORT 40123" gives 40123; any other line, or none, leaves m_port at 0.
        if (line.startsWith("PORT "))
            m_port = uint16_t(line.mid(5).toUInt());
    }
    ~FtpBenchServer()
    {
        // Asks the server to end first and kills it only after five seconds, so the process is
        // gone before m_process is destroyed.
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    uint16_t port() const { return m_port; }

private:
    QProcess m_process;
    uint16_t m_port = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    QFile secret(work.filePath(u"secret"_s));
    if (!secret.open(QIODevice::WriteOnly) || secret.write("pw") != 2)
        return 1;
    // Closing flushes the password to disk before the server is started with this file.
    secret.close();
    const QString root = work.filePath(u"root"_s);
    QDir().mkpath(root);
    const QString file = work.filePath(u"upload.bin"_s);
    {
        // The inner scope closes f, so all of the data is in the file before the first upload
        // reads it.
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 i = 0; i < block.size(); ++i)
            block[i] = char((i * 131 + i / 977) & 0xFF);
        for (qint64 done = 0; done < kFileSize; done += block.size())
            f.write(block);
    }
    // Declared after work, so the server is stopped before its root folder and log are deleted.
    FtpBenchServer server(root, secret.fileName(), work.filePath(u"commands.log"_s));
    if (!server.port()) {
        std::fprintf(stderr, "the FTP server did not start\n");
        return 1;
    }
    const QString address = u"127.0.0.1:"_s + QString::number(server.port());
    TErr err;
    bool ok = true;
    const auto [project, peer] = benchtable::interleaved(
        kRuns,
        [&] {
            // ok is shared by both sides: after one failed upload the later ones are skipped. The
            // two sides write different names, so neither replaces the other's file.
            ok = ok && FTPUploadFile(&err, file, address + u"//ours.bin"_s, {}, false,
                                     ftxoPassive | ftxoForceBinary, u"pw", u"bench");
        },
        [&] {
            // execute gives curl's exit code, or a negative number when curl cannot start or
            // crashes, so a machine without curl counts as a failure.
            ok = ok && QProcess::execute(u"curl"_s,
                                         {u"-sS"_s, u"--ftp-pasv"_s, u"-T"_s, file,
                                          u"ftp://bench:pw@"_s + address + u"/peer.bin"_s}) == 0;
        });
    // Reads the uploaded size straight from the server's root folder, so a truncated file fails
    // even if FTPUploadFile reported success.
    if (!ok || QFile(root + u"/ours.bin"_s).size() != kFileSize) {
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(err.EStr()));
        return 1;
    }
    benchtable::row("FTP upload 100 MB", project, peer, "s", "<= 1.1");
    return 0;
}
