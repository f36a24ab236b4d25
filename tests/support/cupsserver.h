// A private CUPS scheduler for one test program: its own ServerRoot in a scratch folder
// (cupsd.conf listening on a socket there, cups-files.conf with scratch spool, cache, state and
// log folders), started as a child process and stopped by its process handle. Queues are added
// with lpadmin; each writes the jobs it gets to a file of the scratch folder through a capture
// backend of the server's own. CUPS_SERVER points this process (and its children) at it.
// Never the system service.
#pragma once

#include "runprocess.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

class CupsServer
{
public:
    CupsServer();
    ~CupsServer();
    CupsServer(const CupsServer &) = delete;
    CupsServer &operator=(const CupsServer &) = delete;

    bool isRunning() const { return m_running; }
    QString error() const { return m_error; }
    QString socketPath() const;

    // An enabled queue that accepts jobs; false with error() when lpadmin failed.
    bool addQueue(const QString &name);
    bool removeQueue(const QString &name);
    bool setDefault(const QString &name);
    // A stopped queue keeps its jobs.
    bool disableQueue(const QString &name);
    bool enableQueue(const QString &name);
    bool cancelAll(const QString &name);
    // Everything the queue's jobs wrote so far.
    QByteArray output(const QString &name) const;
    QString outputPath(const QString &name) const;
    // Removes the output once the jobs sent before are printed.
    void clearOutput(const QString &name) const;
    // Waits until the queue has no pending jobs (kPeerStartLimitMs at most).
    bool waitIdle(const QString &name) const;
    ProcessResult tool(const QString &program, const QStringList &args) const;

private:
    bool prepareRoot();
    bool startServer();

    std::unique_ptr<QTemporaryDir> m_root;
    QProcessEnvironment m_env;
    QProcess m_process;
    bool m_running = false;
    QString m_error;
};
