// Starts the server simulator (tests/sim/kelvosim.py) on a free loopback port for one test and
// stops it, by its own process handle, when the object goes.
#pragma once

#include "peerwait.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QTemporaryDir;

class SimServer
{
public:
    // Scenario: a file path (relative paths are taken from the source tree), or, when
    // it starts with "{", the scenario's JSON text itself.
    explicit SimServer(const QString &scenario, const QStringList &extraArgs = {});
    ~SimServer();
    SimServer(const SimServer &) = delete;
    SimServer &operator=(const SimServer &) = delete;

    // True once the simulator printed its port.
    bool isRunning() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // "127.0.0.1:<port>"
    QString address() const;
    QString logPath() const { return m_logPath; }
    // Standard error so far (for failure messages).
    QByteArray errorOutput();

    // Every line of the request log; records() keeps packets only (no "event" lines).
    QList<QJsonObject> logLines() const;
    QList<QJsonObject> records() const;
    // Waits (processing events) until a log line matches, or timeoutMs passes.
    std::optional<QJsonObject> waitForLine(const std::function<bool(const QJsonObject &)> &match,
                                           int timeoutMs = kPeerStartLimitMs) const;

    // The source tree (TESSMAR_SOURCE_DIR, else the folder this file was compiled from).
    static QString sourceDir();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_process;
    QString m_logPath;
    quint16 m_port = 0;
};

// A QCoreApplication for tests that need an event loop (created once, kept to the end).
void ensureCoreApplication();
