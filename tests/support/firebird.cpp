/*
 * Builds a root folder in a temporary directory, creates the security database there through
 * isql-fb, then runs the server as a child process. The constructor drives this in a fixed order:
 * prepareRoot fills m_env, which the server and the tools need to find the root, and startServer
 * settles the final port. After that the clients go over TCP as SYSDBA to that port. A failed step
 * leaves m_running false.
 */
#include "firebird.h"

#include "peerwait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

const QString kServer = u"/usr/sbin/firebird"_s;
const QString kIsql = u"isql-fb"_s;
const QString kFbLibDir = u"/usr/lib/x86_64-linux-gnu/firebird/3.0"_s;
const QString kSecuritySql = u"/usr/share/firebird/3.0/security.sql"_s;
const QString kPassword = u"masterkey"_s;

// Port 0 makes the kernel choose. The probe closes on return, so the port is only likely to be
// still free when the server binds it. A result of 0 means failure, and writeServerConfig refuses
// it.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool writeText(const QString &path, const QString &text)
{
    QFile f(path);
    // WriteOnly truncates, so writing firebird.conf again for a retry leaves nothing of the old
    // text.
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0;
}

// The server's settings: its port and the security database in the root folder.
bool writeServerConfig(const QDir &root, quint16 port)
{
    // The first arg fills both %1 markers, the second the path. Port 40123 gives RemoteServicePort
    // = 40123 and IpcName = tessmar_fb_40123, which keeps servers on different ports apart there
    // too.
    const QString conf = u"RemoteServicePort = %1\n"
                         "RemoteBindAddress = 127.0.0.1\n"
                         "SecurityDatabase = %2\n"
                         "ServerMode = Super\n"
                         "UdfAccess = None\n"
                         "IpcName = tessmar_fb_%1\n"_s.arg(port)
                             .arg(root.filePath(u"security3.fdb"_s));
    return port != 0 && writeText(root.filePath(u"firebird.conf"_s), conf);
}

// The inodes of the sockets that listen on the TCP port, from the kernel's tables.
QList<QByteArray> listenerInodes(quint16 port)
{
    // The tables write ports as four upper-case hex digits: 3050 becomes "BEA" and is padded to
    // "0BEA".
    const QByteArray portHex = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    QList<QByteArray> inodes;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        // One table may be absent, as tcp6 is without IPv6; the other is still read.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            // State 0A is a listening socket. The size check also drops the empty piece after the
            // last newline, and the inode is the tenth field.
            if (fields.size() > 9 && fields[3] == "0A" && fields[1].endsWith(':' + portHex))
                inodes << fields[9];
        }
    }
    return inodes;
}

// True when one of the process's descriptors is one of the sockets.
bool holdsSocket(qint64 pid, const QList<QByteArray> &inodes)
{
    const QDir fds(u"/proc/%1/fd"_s.arg(pid));
    // The entries are links to names such as "socket:[48213]" that exist nowhere as files; QDir
    // lists such dangling links only with the System filter. A folder that cannot be read gives no
    // entries, hence false.
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        // symLinkTarget returns an absolute path, such as /proc/812/fd/socket:[48213], so only the
        // end is compared.
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        for (const QByteArray &inode : inodes) {
            if (target.endsWith(u"socket:["_s + QString::fromLatin1(inode) + u']'))
                return true;
        }
    }
    return false;
}

} // namespace

FirebirdServer::FirebirdServer() : m_root(std::make_unique<QTemporaryDir>())
{
    if (!QFileInfo::exists(kServer)) {
        m_error = u"Firebird 3 server not installed (%1); run scripts/install-deps"_s.arg(kServer);
        return;
    }
    if (!m_root->isValid() || !prepareRoot())
        return;
    m_running = startServer();
}

// The server is stopped here, before the members are destroyed, because m_root deletes the folder
// that holds its open files. It gets ten seconds to end by itself before it is killed.
FirebirdServer::~FirebirdServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool FirebirdServer::prepareRoot()
{
    const QDir root(m_root->path());
    for (const char *sub : {"lock", "tmp", "data"})
        root.mkpath(QString::fromLatin1(sub));
    // A provisional port that completes the configuration for the isql-fb runs below; startServer
    // picks another and rewrites the file.
    m_port = freePort();
    const QString sec = root.filePath(u"security3.fdb"_s);
    bool ok = writeServerConfig(root, m_port) &&
              writeText(root.filePath(u"databases.conf"_s), u"security.db = "_s + sec + u'\n');
    // FIREBIRD will point at the new root, so these installed files have to appear there as well.
    for (const QString &name : {u"firebird.msg"_s, u"plugins.conf"_s})
        ok = ok && QFile::link(kFbLibDir + u'/' + name, root.filePath(name));
    if (!ok) {
        m_error = u"cannot prepare the Firebird root folder "_s + root.path();
        return false;
    }
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(u"FIREBIRD"_s, root.path());
    m_env.insert(u"FIREBIRD_LOCK"_s, root.filePath(u"lock"_s));
    m_env.insert(u"FIREBIRD_TMP"_s, root.filePath(u"tmp"_s));
    m_env.insert(u"LANG"_s, u"C"_s);
    // A login inherited from the caller must not reach isql-fb; fbToolEnv adds the test's own for
    // gbak and gfix alone.
    m_env.remove(u"ISC_USER"_s);
    m_env.remove(u"ISC_PASSWORD"_s);

    // The security database, made through the embedded engine as Debian's postinst does.
    const ProcessResult created = runTool(kIsql, {u"-q"_s}, u"create database '%1';\n"_s.arg(sec));
    // The order matters: this script fills the database just created, and the user below needs the
    // tables it makes.
    const ProcessResult schema =
        runTool(kIsql, {u"-q"_s, u"-user"_s, u"SYSDBA"_s, u"-i"_s, kSecuritySql, sec}, {});
    const ProcessResult user = runTool(
        kIsql, {u"-q"_s, u"-user"_s, u"SYSDBA"_s, sec},
        u"create or alter user SYSDBA password '%1' using plugin Srp;\ncommit;\n"_s.arg(kPassword));
    // Checked in the order they ran, so the message comes from the first failure and not from one
    // that follows from it.
    for (const ProcessResult *r : {&created, &schema, &user}) {
        if (r->exitCode != 0) {
            m_error = u"cannot create the security database: "_s + QString::fromLocal8Bit(r->err);
            return false;
        }
    }
    return true;
}

bool FirebirdServer::startServer()
{
    m_process.setProcessEnvironment(m_env);
    m_process.setWorkingDirectory(m_root->path());
    // Standard error is merged in so that readAll below also returns what the server writes there.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The port is free when picked, but a test running beside may take it before the server
    // binds it; then the server waits for it silently, and it is started on another one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The server of the last attempt may still be waiting for its port, and a QProcess cannot
        // be started again while it runs.
        if (attempt > 0) {
            m_process.kill();
            m_process.waitForFinished(kPeerStartLimitMs);
        }
        m_port = freePort();
        // Rewritten before each start, since the port reaches the server only through this file.
        if (!writeServerConfig(QDir(m_root->path()), m_port)) {
            m_error = u"cannot write the Firebird configuration"_s;
            return false;
        }
        m_process.start(kServer, {});
        if (!m_process.waitForStarted(kPeerStartLimitMs)) {
            m_error = u"cannot start "_s + kServer + u": "_s + m_process.errorString();
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kPeerStartLimitMs) {
            if (m_process.state() == QProcess::NotRunning) {
                m_error = u"the Firebird server ended at start: "_s +
                          QString::fromLocal8Bit(m_process.readAll());
                return false;
            }
            // One reading answers both questions below. No listener means the server is not ready
            // yet, so polling goes on; a listener it holds means success; a listener it does not
            // hold means the port is lost and the next attempt takes another.
            const QList<QByteArray> listeners = listenerInodes(m_port);
            if (holdsSocket(m_process.processId(), listeners))
                return true;
            if (!listeners.isEmpty())
                break; // someone else's
            QThread::msleep(50);
        }
        // Reached with time left only when the port was lost. After a full wait a new port would
        // not help, so the remaining attempts are dropped.
        if (waited.elapsed() >= kPeerStartLimitMs)
            break;
    }
    m_error = u"the Firebird server did not listen on port "_s + QString::number(m_port);
    return false;
}

ProcessResult FirebirdServer::runTool(const QString &program, const QStringList &args,
                                      const QString &input) const
{
    return runProcess(program, args, input.toUtf8(), m_env);
}

QString FirebirdServer::createDatabase(const QString &name)
{
    const QString path = QDir(m_root->path()).filePath(u"data/"_s + name);
    const QString conn = u"127.0.0.1/%1:%2"_s.arg(m_port).arg(path);
    const ProcessResult r =
        runTool(kIsql, {u"-q"_s},
                u"create database '%1' user 'SYSDBA' password '%2';\n"_s.arg(conn, kPassword));
    return r.exitCode == 0 ? conn : QString();
}

ProcessResult FirebirdServer::isql(const QString &database, const QString &script) const
{
    // -bail: the first failing statement ends the run with a non-zero exit code.
    return runTool(kIsql,
                   {u"-q"_s, u"-bail"_s, u"-ch"_s, u"UTF8"_s, u"-user"_s, u"SYSDBA"_s,
                    u"-password"_s, kPassword, database},
                   script);
}

namespace {
// Works on a copy, so m_env stays without a login.
QProcessEnvironment fbToolEnv(QProcessEnvironment env)
{
    env.insert(u"ISC_USER"_s, u"SYSDBA"_s);
    env.insert(u"ISC_PASSWORD"_s, kPassword);
    return env;
}
} // namespace

ProcessResult FirebirdServer::gbak(const QStringList &args) const
{
    // The login comes from the environment, so the arguments need no user or password.
    return runProcess(u"gbak"_s, args, {}, fbToolEnv(m_env));
}

ProcessResult FirebirdServer::gfix(const QStringList &args) const
{
    return runProcess(u"gfix"_s, args, {}, fbToolEnv(m_env));
}

QString FirebirdServer::address() const
{
    return u"127.0.0.1/%1"_s.arg(m_port);
}

QString FirebirdServer::password()
{
    return kPassword;
}
