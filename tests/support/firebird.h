// A private Firebird 3 server for one test: its own root folder (configuration, security
// database, lock and data folders) and a free loopback port; started as a child process and
// stopped by its process handle. Never the system service.
#pragma once

#include "runprocess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

class QTemporaryDir;

class FirebirdServer
{
public:
    FirebirdServer();
    ~FirebirdServer();
    FirebirdServer(const FirebirdServer &) = delete;
    FirebirdServer &operator=(const FirebirdServer &) = delete;

    bool isRunning() const { return m_running; }
    // Why it did not start (for the failure message).
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }

    // Creates an empty database in the data folder; its connection string, or empty.
    QString createDatabase(const QString &name);
    // Runs isql-fb on the database with the script on stdin (as SYSDBA over TCP).
    ProcessResult isql(const QString &database, const QString &script) const;
    // gbak and gfix with the arguments (as SYSDBA, the password through ISC_PASSWORD).
    ProcessResult gbak(const QStringList &args) const;
    ProcessResult gfix(const QStringList &args) const;
    // "127.0.0.1/<port>", the server address as the tools name it.
    QString address() const;
    static QString password();

private:
    bool prepareRoot();
    bool startServer();
    ProcessResult runTool(const QString &program, const QStringList &args,
                          const QString &input) const;

    std::unique_ptr<QTemporaryDir> m_root;
    QProcessEnvironment m_env;
    QProcess m_process;
    quint16 m_port = 0;
    bool m_running = false;
    QString m_error;
};
