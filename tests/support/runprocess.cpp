/*
 * Runs child processes for tests, either to their end with output collected or in the background.
 * The runProcess() overloads and processOutput() share one path, which ends in waitForRunEnd(),
 * where a hang becomes a test failure. BackgroundProcess keeps only a process id and discards the
 * output.
 */
#include "runprocess.h"

#include "peerwait.h"

#include <QProcess>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

bool waitForRunEnd(QProcess &Process)
{
    // The state is checked first because waitForFinished() returns false for a process that has
    // already ended.
    if (Process.state() == QProcess::NotRunning || Process.waitForFinished(kRunLimitMs))
        return true;
    // Reported before the kill, since the process id is no longer available once the child has
    // ended.
    ADD_FAILURE() << Process.program().toStdString() << " (process " << Process.processId()
                  << ") did not end within " << kRunLimitMs / 1000 << " s: killed";
    Process.kill();
    Process.waitForFinished(-1);
    return false;
}

bool waitForStopEnd(QProcess &Process, const QElapsedTimer &SinceStop, qint64 BoundMs)
{
    const bool ended = waitForRunEnd(Process);
    const qint64 took = SinceStop.elapsed();
    // A child that had to be killed has already failed the test, so lateness is reported only for
    // one that ended by itself.
    if (ended && took > BoundMs)
        ADD_FAILURE() << Process.program().toStdString() << " ended " << took
                      << " ms after the stop, later than the " << BoundMs << " ms it is bound to";
    return ended;
}

ProcessResult runProcess(const QString &program, const QStringList &args, const QByteArray &input)
{
    return runProcess(program, args, input, QProcessEnvironment::systemEnvironment());
}

ProcessResult runProcess(const QString &program, const QStringList &args, const QByteArray &input,
                         const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProcessResult r;
    if (!p.waitForStarted(kPeerStartLimitMs))
        return r;
    p.write(input);
    // Closing stdin lets a child that reads to the end of its input finish; Qt first writes out
    // what is still buffered.
    p.closeWriteChannel();
    const bool finished = waitForRunEnd(p);
    // A crash or a kill gives -1, and the output gathered until then is still returned.
    r.exitCode = finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QByteArray processOutput(const QString &program, const QStringList &args, const QByteArray &input)
{
    const ProcessResult r = runProcess(program, args, input);
    // EXPECT does not stop the test, so the caller still receives whatever was printed.
    EXPECT_EQ(r.exitCode, 0) << program.toStdString() << " failed: " << r.err.toStdString();
    return r.out;
}

BackgroundProcess::~BackgroundProcess()
{
    stop();
}

bool BackgroundProcess::start(const QString &program, const QStringList &args,
                              const QString &workDir)
{
    // One object holds one process, so an earlier one is stopped before its id is overwritten.
    stop();
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setWorkingDirectory(workDir);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    return p.startDetached(&m_pid);
}

void BackgroundProcess::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(pid_t(m_pid), SIGTERM);
    // Reaped here: a detached child of ours stays a zombie otherwise.
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        const pid_t done = ::waitpid(pid_t(m_pid), &status, WNOHANG);
        if (done == pid_t(m_pid) || done < 0)
            break;
        ::usleep(10000);
    }
    // Zero means no process, so a second stop(), such as the destructor's, does not signal an id
    // the system may have reused.
    m_pid = 0;
}
