/*
 * Runs Python server scripts as child processes and reads back what they recorded. PythonPeer
 * starts a script and learns its port from the first output line; FtpPeer and SmtpPeer build the
 * arguments and own one PythonPeer each. What a server received comes back through files in a
 * temporary folder, read afresh on each query, so a later call can return more. That folder is
 * declared before the peer in both classes, so the process is stopped before its folder is
 * removed.
 */
#include "peerservers.h"

#include "peerwait.h"
#include "python.h"
#include "runprocess.h"
#include "simserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

QString peerScript(const QString &name)
{
    return QDir(SimServer::sourceDir()).absoluteFilePath(u"tests/support/"_s + name);
}

// Secrets go to the peer through a file, not its command line.
QString writePeerSecret(const QTemporaryDir &dir, const QString &text)
{
    const QString path = dir.filePath(u"secret.txt"_s);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text.toUtf8());
    return path;
}

} // namespace

// Blocks until the script has printed a line, has exited or the limit has passed. "PORT 40123"
// gives m_port 40123; a failed start, another first line or an unreadable number leaves 0, which
// isRunning() reports as not running.
PythonPeer::PythonPeer(const QString &script, const QStringList &args)
{
    m_process.start(pythonProgram(), QStringList{script} + args);
    if (!m_process.waitForStarted(kPeerStartLimitMs))
        return;
    QDeadlineTimer deadline(kPeerStartLimitMs);
    // Waiting in slices of 100 ms lets the loop notice the deadline, and the state check ends it
    // early when the script dies before printing.
    while (!m_process.canReadLine() && !deadline.hasExpired() &&
           m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(100);
    const QByteArray line = m_process.readLine().trimmed();
    if (line.startsWith("PORT "))
        m_port = quint16(line.mid(5).toUInt());
}

PythonPeer::~PythonPeer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // A script that ignores the polite request for 5 s is killed, so the destructor does not leave
    // it running.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString PythonPeer::address() const
{
    return u"127.0.0.1:"_s + QString::number(m_port);
}

QByteArray PythonPeer::errorOutput()
{
    return m_process.readAllStandardError();
}

bool makeTestCertificate(const QString &folder)
{
    // The address is also given as subjectAltName, since TLS clients match an IP address there.
    // With -nodes the key is unencrypted, so a server can load it without a passphrase.
    const ProcessResult r =
        runProcess(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s,
                                  u"-days"_s, u"1"_s, u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s,
                                  u"subjectAltName=IP:127.0.0.1"_s, u"-keyout"_s,
                                  folder + u"/key.pem"_s, u"-out"_s, folder + u"/cert.pem"_s});
    return r.exitCode == 0;
}

FtpPeer::FtpPeer(const QString &root, const QString &user, const QString &password,
                 const PeerTls &tls)
    : m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/tessmar-ftp-XXXXXX"_s))
{
    m_log = m_dir->filePath(u"commands.log"_s);
    QStringList args{u"--root"_s,          root,
                     u"--user"_s,          user,
                     u"--password-file"_s, writePeerSecret(*m_dir, password),
                     u"--log"_s,           m_log};
    if (!tls.cert.isEmpty())
        args << u"--cert"_s << tls.cert << u"--key"_s << tls.key;
    m_peer = std::make_unique<PythonPeer>(peerScript(u"ftppeer.py"_s), args);
}

// Defaulted here because the header only forward-declares QTemporaryDir, and unique_ptr needs the
// complete type to delete it.
FtpPeer::~FtpPeer() = default;

QList<QJsonObject> FtpPeer::commands() const
{
    QList<QJsonObject> list;
    QFile f(m_log);
    if (!f.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        // The piece after the last newline is empty and does not parse to an object, so it is
        // skipped, as is a line only partly written.
        if (doc.isObject())
            list << doc.object();
    }
    return list;
}

QStringList FtpPeer::argsOf(const QString &Cmd) const
{
    QStringList args;
    for (const QJsonObject &c : commands())
        if (c.value(u"cmd"_s).toString() == Cmd)
            args << c.value(u"arg"_s).toString();
    return args;
}

SmtpPeer::SmtpPeer(const QString &user, const QString &password, const PeerTls &tls)
    : m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/tessmar-smtp-XXXXXX"_s))
{
    QStringList args{u"--folder"_s, m_dir->path()};
    if (!user.isEmpty())
        args << u"--user"_s << user << u"--password-file"_s << writePeerSecret(*m_dir, password);
    if (!tls.cert.isEmpty())
        args << u"--cert"_s << tls.cert << u"--key"_s << tls.key;
    m_peer = std::make_unique<PythonPeer>(peerScript(u"smtppeer.py"_s), args);
}

SmtpPeer::~SmtpPeer() = default;

int SmtpPeer::messageCount() const
{
    // Counting only the .json files leaves out the .eml texts and the password file, which lie in
    // the same folder.
    return int(QDir(m_dir->path()).entryList({u"*.json"_s}, QDir::Files).size());
}

QByteArray SmtpPeer::message(int index) const
{
    // Files are numbered from 1 and index from 0, so message(0) reads 1.eml and envelope(0) reads
    // 1.json. A missing file gives an empty result.
    QFile f(m_dir->filePath(QString::number(index + 1) + u".eml"_s));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject SmtpPeer::envelope(int index) const
{
    QFile f(m_dir->filePath(QString::number(index + 1) + u".json"_s));
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object()
                                       : QJsonObject();
}
