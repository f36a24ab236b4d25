/*
 * Runs the Python simulator as a child process in a temporary folder and reads back what it logs.
 * The constructor does all the starting: it settles the scenario path, launches the script and
 * blocks until the port line arrives; a port other than 0 is the one sign of success. After that
 * the log file carries the results: logLines() parses it afresh on each call, and records() and
 * waitForLine() build on it, so no reading position is kept between calls.
 */
#include "simserver.h"

#include "peerwait.h"
#include "python.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

using namespace Qt::StringLiterals;

QString SimServer::sourceDir()
{
    const QByteArray env = qgetenv("TESSMAR_SOURCE_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    // tests/support/simserver.cpp lies two folders below the root, hence "../..". A relative
    // __FILE__ would be resolved against the test's working directory.
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(u"../.."_s);
}

SimServer::SimServer(const QString &scenario, const QStringList &extraArgs)
    : m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/tessmar-sim-XXXXXX"_s))
{
    const QString root = sourceDir();
    QString scenarioPath = scenario;
    if (scenario.startsWith(u'{')) {
        scenarioPath = m_dir->filePath(u"scenario.json"_s);
        // The file closes at the end of this branch, which flushes the text to disk before the
        // simulator starts.
        QFile f(scenarioPath);
        if (f.open(QIODevice::WriteOnly))
            f.write(scenario.toUtf8());
    } else if (QFileInfo(scenario).isRelative()) {
        scenarioPath = QDir(root).absoluteFilePath(scenario);
    }
    m_logPath = m_dir->filePath(u"requests.log"_s);
    QStringList args{QDir(root).absoluteFilePath(u"tests/sim/kelvosim.py"_s),
                     u"--scenario"_s,
                     scenarioPath,
                     u"--port"_s,
                     u"0"_s,
                     u"--log"_s,
                     m_logPath,
                     u"--files"_s,
                     m_dir->filePath(u"files"_s)};
    QDir(m_dir->path()).mkpath(u"files"_s);
    args += extraArgs;
    m_process.start(pythonProgram(), args);
    if (!m_process.waitForStarted(kPeerStartLimitMs))
        return;
    // The first line is "PORT <n>".
    QDeadlineTimer deadline(kPeerStartLimitMs);
    // Waits for a whole line, since readLine() would also hand out half of one. The short waits
    // let the loop notice an early exit of the script.
    while (!m_process.canReadLine() && !deadline.hasExpired() &&
           m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(100);
    const QByteArray line = m_process.readLine().trimmed();
    // "PORT 40123" gives 40123; other output, or none, leaves the port 0.
    if (line.startsWith("PORT "))
        m_port = static_cast<quint16>(line.mid(5).toUInt());
}

SimServer::~SimServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks first and kills after 5 seconds. The process must be gone before m_dir removes the
    // folder it writes to.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString SimServer::address() const
{
    return u"127.0.0.1:"_s + QString::number(m_port);
}

QByteArray SimServer::errorOutput()
{
    return m_process.readAllStandardError();
}

QList<QJsonObject> SimServer::logLines() const
{
    QList<QJsonObject> lines;
    QFile f(m_logPath);
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    const QList<QByteArray> raw = f.readAll().split('\n');
    for (const QByteArray &line : raw) {
        // A line being written has no end yet: it parses as nothing and is read next time.
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            lines.append(doc.object());
    }
    return lines;
}

QList<QJsonObject> SimServer::records() const
{
    QList<QJsonObject> packets;
    const QList<QJsonObject> lines = logLines();
    for (const QJsonObject &line : lines)
        if (!line.contains(u"event"_s))
            packets.append(line);
    return packets;
}

std::optional<QJsonObject>
SimServer::waitForLine(const std::function<bool(const QJsonObject &)> &match, int timeoutMs) const
{
    // The log is read before the deadline is checked, so even a timeout of 0 gets one look. Lines
    // logged before the call match too.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QList<QJsonObject> lines = logLines();
        for (const QJsonObject &line : lines)
            if (match(line))
                return line;
        if (deadline.hasExpired())
            return std::nullopt;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
}

void ensureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    // Static because QCoreApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "tessmar-test";
    static char *argv[] = {name, nullptr};
    // Kept to the end of the process: sockets and timers of every test need it.
    new QCoreApplication(argc, argv);
}
