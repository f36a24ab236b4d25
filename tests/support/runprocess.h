// Runs a program as a test peer (Python, xmllint, coreutils) and collects what it printed.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProcessResult
{
    int exitCode = -1; // -1 when it did not start, crashed or did not finish in time
    QByteArray out;
    QByteArray err;
};

// Waits for Process, a child the test started, to end: as long as its run takes (kRunLimitMs,
// peerwait.h). Past the limit (a hang) the test fails saying so, and the child is killed and
// reaped. True when it ended by itself.
bool waitForRunEnd(QProcess &Process);
// The same after a stop sent once SinceStop started, whose end the program promises within
// BoundMs (the promise plus kAtOnceLimitMs): a later end fails the test saying how late it was,
// a hang still fails at the run's limit. True when it ended by itself, in time or not.
bool waitForStopEnd(QProcess &Process, const QElapsedTimer &SinceStop, qint64 BoundMs);

// Runs program with args, input written to its stdin, and waits for its end (waitForRunEnd).
ProcessResult runProcess(const QString &program, const QStringList &args,
                         const QByteArray &input = {});
// The same in the given environment.
ProcessResult runProcess(const QString &program, const QStringList &args, const QByteArray &input,
                         const QProcessEnvironment &env);

// Runs it and returns its stdout; fails the current test when it does not exit with 0.
QByteArray processOutput(const QString &program, const QStringList &args,
                         const QByteArray &input = {});

// A peer that runs while the test works with it (socat, ...), started in a folder and stopped by
// its process id when the object goes.
class BackgroundProcess
{
public:
    BackgroundProcess() = default;
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess &) = delete;
    BackgroundProcess &operator=(const BackgroundProcess &) = delete;

    bool start(const QString &program, const QStringList &args, const QString &workDir);
    qint64 pid() const { return m_pid; }
    void stop();

private:
    qint64 m_pid = 0;
};
