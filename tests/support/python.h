// Runs Python 3 as a reference peer: tests compare our results with the standard library's.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct PythonResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs `python3 -c script args...` with input on stdin.
PythonResult runPython(const QString &script, const QStringList &args = {},
                       const QByteArray &input = {});

// Runs the script and returns its stdout; fails the current test when the script fails.
QByteArray pythonOutput(const QString &script, const QStringList &args = {},
                        const QByteArray &input = {});
