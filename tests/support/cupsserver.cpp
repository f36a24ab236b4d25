/*
 * Runs a print scheduler of the test's own and captures what its queues print. The constructor
 * builds a scratch root with the configuration and a capture backend, starts cupsd on it and polls
 * until it answers. The queue methods run the CUPS command line tools through tool(), whose
 * environment names the private socket. Printed bytes collect in one file per queue, which
 * output() reads and clearOutput() removes; a caller waits with waitIdle() before reading, since
 * printing goes on in other processes.
 */
#include "cupsserver.h"

#include "peerwait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <signal.h>

using namespace Qt::StringLiterals;

namespace {

const QString kCupsd = u"/usr/sbin/cupsd"_s;

// Permissions are set after the write, so the capture script can get its execute bit here; the
// default leaves a file readable and writable by its owner only.
bool cupsWriteFile(const QString &path, const QString &text,
                   QFileDevice::Permissions perms = QFileDevice::ReadOwner |
                                                    QFileDevice::WriteOwner)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0 && f.setPermissions(perms);
}

// Appends the job's document (a file argument or stdin) to the file the device URI names.
const char kCaptureBackend[] = "#!/bin/sh\n"
                               "[ $# -eq 0 ] && exit 0\n"
                               "out=\"${DEVICE_URI#capture:}\"\n"
                               "if [ -n \"$6\" ]; then cat \"$6\" >> \"$out\"; "
                               "else cat >> \"$out\"; fi\n";

} // namespace

CupsServer::CupsServer() : m_root(std::make_unique<QTemporaryDir>(u"/tmp/tcups-XXXXXX"_s))
{
    if (!QFileInfo::exists(kCupsd)) {
        m_error = u"cupsd not installed; run scripts/install-deps"_s;
        return;
    }
    if (!m_root->isValid() || !prepareRoot())
        return;
    // Records only that the start succeeded; it is not reset when the scheduler ends later.
    m_running = startServer();
}

CupsServer::~CupsServer()
{
    // The scheduler is found by its configuration in this server's folder and ended by its
    // process id first: a widget test program frees its server only after the application
    // object, when the process object can no longer be relied on.
    if (m_root && m_root->isValid()) {
        // startServer() passes this same path after -c, so comparing whole arguments picks out
        // this server and passes over a system cupsd or that of another test.
        const QByteArray conf = QDir(m_root->path()).filePath(u"cupsd.conf"_s).toUtf8();
        const QStringList pids = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &pid : pids) {
            bool number = false;
            const qint64 id = pid.toLongLong(&number);
            if (!number)
                continue;
            QFile cmdline(u"/proc/"_s + pid + u"/cmdline"_s);
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> args = cmdline.readAll().split('\0');
            if (!args.isEmpty() && args[0].endsWith("cupsd") && args.contains(conf))
                ::kill(pid_t(id), SIGTERM);
        }
    }
    // After SIGTERM the scheduler has 10 seconds to end by itself before it is killed. m_root is
    // declared before m_process and so is destroyed after it: the folder outlives the process that
    // writes there.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// The Listen line, CUPS_SERVER and the start check all take the path from here, so they must keep
// sharing it.
QString CupsServer::socketPath() const
{
    return QDir(m_root->path()).filePath(u"cups.sock"_s);
}

bool CupsServer::prepareRoot()
{
    const QDir root(m_root->path());
    // mkpath also makes the parents, so "spool/tmp" gives the RequestRoot folder and "bin/backend"
    // the ServerBin folder.
    for (const char *sub : {"spool/tmp", "cache", "state", "log", "out", "bin/backend"})
        root.mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root.filePath(u"out"_s), QFileDevice::Permissions(0x7777));
    const QString conf = u"Listen %1\n"
                         "LogLevel warn\n"
                         "WebInterface No\n"
                         "Browsing No\n"
                         "DefaultAuthType None\n"
                         "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                         "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                         "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                         "</Policy>\n"_s.arg(socketPath());
    // arg() replaces each %1 with the root. With ServerBin inside it, cupsd looks up backends
    // there: a device URI starting with "capture:" runs bin/backend/capture.
    const QString files = u"FileDevice Yes\n"
                          "ServerRoot %1\n"
                          "ServerBin %1/bin\n"
                          "RequestRoot %1/spool\n"
                          "TempDir %1/spool/tmp\n"
                          "CacheDir %1/cache\n"
                          "StateDir %1/state\n"
                          "AccessLog %1/log/access_log\n"
                          "ErrorLog %1/log/error_log\n"
                          "PageLog %1/log/page_log\n"
                          "Sandboxing Relaxed\n"_s.arg(root.path());
    // The chain stops at the first step that fails. The link is needed because ServerBin no longer
    // points at the installed folder, where cupsd's own helper programs are.
    const bool ok =
        cupsWriteFile(root.filePath(u"cupsd.conf"_s), conf) &&
        cupsWriteFile(root.filePath(u"cups-files.conf"_s), files) &&
        cupsWriteFile(root.filePath(u"bin/backend/capture"_s), QString::fromLatin1(kCaptureBackend),
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) &&
        QFile::link(u"/usr/lib/cups/daemon"_s, root.filePath(u"bin/daemon"_s));
    QFile::setPermissions(root.filePath(u"spool/tmp"_s), QFileDevice::Permissions(0x7777));
    if (!ok) {
        m_error = u"cannot prepare the CUPS root folder "_s + root.path();
        return false;
    }
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(u"CUPS_SERVER"_s, socketPath());
    m_env.insert(u"LC_ALL"_s, u"C"_s);
    // m_env reaches only the processes started with it; this call also redirects CUPS clients
    // inside the test program and children that inherit its environment.
    qputenv("CUPS_SERVER", socketPath().toLocal8Bit());
    return true;
}

bool CupsServer::startServer()
{
    const QDir root(m_root->path());
    m_process.setProcessEnvironment(m_env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(kCupsd, {u"-f"_s, u"-c"_s, root.filePath(u"cupsd.conf"_s), u"-s"_s,
                             root.filePath(u"cups-files.conf"_s)});
    // This shows only that the process exists; the loop below waits until it serves requests.
    if (!m_process.waitForStarted(kPeerStartLimitMs)) {
        m_error = u"cannot start cupsd: "_s + m_process.errorString();
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kPeerStartLimitMs) {
        if (m_process.state() == QProcess::NotRunning) {
            m_error = u"cupsd ended at start: "_s + QString::fromLocal8Bit(m_process.readAll());
            return false;
        }
        // The socket file alone does not prove that the scheduler answers, so lpstat has to
        // succeed over it as well.
        if (QFileInfo::exists(socketPath()) && tool(u"lpstat"_s, {u"-r"_s}).exitCode == 0)
            return true;
        QThread::msleep(50);
    }
    m_error = u"cupsd did not listen on "_s + socketPath();
    return false;
}

ProcessResult CupsServer::tool(const QString &program, const QStringList &args) const
{
    return runProcess(program, args, {}, m_env);
}

// For a queue "q1" this is out/q1.out in the scratch root. addQueue() puts the path into the
// device URI, so writer and readers meet at the same file.
QString CupsServer::outputPath(const QString &name) const
{
    return QDir(m_root->path()).filePath(u"out/"_s + name + u".out"_s);
}

bool CupsServer::addQueue(const QString &name)
{
    // The backend strips "capture:" from the URI and appends to the path that is left. The -E has
    // to follow -p: there it enables the queue and accepts jobs, while before it lpadmin takes it
    // as a request for encryption.
    const ProcessResult r =
        tool(u"lpadmin"_s, {u"-p"_s, name, u"-v"_s, u"capture:"_s + outputPath(name), u"-E"_s});
    if (r.exitCode != 0)
        m_error = QString::fromLocal8Bit(r.err);
    return r.exitCode == 0;
}

bool CupsServer::removeQueue(const QString &name)
{
    return tool(u"lpadmin"_s, {u"-x"_s, name}).exitCode == 0;
}

bool CupsServer::setDefault(const QString &name)
{
    return tool(u"lpadmin"_s, {u"-d"_s, name}).exitCode == 0;
}

// Jobs held by a stopped queue still count as pending, so waitIdle() and clearOutput() on it run
// to their time limit unless the jobs are cancelled or the queue is enabled again.
bool CupsServer::disableQueue(const QString &name)
{
    return tool(u"cupsdisable"_s, {name}).exitCode == 0;
}

bool CupsServer::enableQueue(const QString &name)
{
    return tool(u"cupsenable"_s, {name}).exitCode == 0;
}

bool CupsServer::cancelAll(const QString &name)
{
    return tool(u"cancel"_s, {u"-a"_s, name}).exitCode == 0;
}

// Empty both when nothing was printed yet and when the file cannot be opened.
QByteArray CupsServer::output(const QString &name) const
{
    QFile f(outputPath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void CupsServer::clearOutput(const QString &name) const
{
    // A job sent before and still printing would write into the output of what comes next.
    waitIdle(name);
    // The backend appends, so without the removal the next job's bytes would follow the old ones.
    // The next job creates the file anew.
    QFile::remove(outputPath(name));
}

bool CupsServer::waitIdle(const QString &name) const
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kPeerStartLimitMs) {
        // lpstat -o lists the queue's unfinished jobs, so blank output means idle. A failing
        // lpstat does not count as idle and is tried again.
        const ProcessResult r = tool(u"lpstat"_s, {u"-o"_s, name});
        if (r.exitCode == 0 && r.out.trimmed().isEmpty())
            return true;
        QThread::msleep(50);
    }
    return false;
}
