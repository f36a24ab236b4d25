#include "runprocess.h"

#include <QProcess>

#include <gtest/gtest.h>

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
    if (!p.waitForStarted(10000))
        return r;
    p.write(input);
    p.closeWriteChannel();
    const bool finished = p.waitForFinished(60000);
    r.exitCode = finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QByteArray processOutput(const QString &program, const QStringList &args, const QByteArray &input)
{
    const ProcessResult r = runProcess(program, args, input);
    EXPECT_EQ(r.exitCode, 0) << program.toStdString() << " failed: " << r.err.toStdString();
    return r.out;
}
