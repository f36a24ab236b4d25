// Runs Python 3 as a reference peer: tests compare our results with the standard library's.
#pragma once

#include "runprocess.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

using PythonResult = ProcessResult;

// Debian's own interpreter (/usr/bin/python3), whose packages the peers use (pyftpdlib, aiosmtpd,
// dbusmock, openpyxl, uno); "python3" from PATH where it is missing.
QString pythonProgram();

// Runs `python3 -c script args...` with input on stdin.
PythonResult runPython(const QString &script, const QStringList &args = {},
                       const QByteArray &input = {});

// Runs the script and returns its stdout; fails the current test when the script fails.
QByteArray pythonOutput(const QString &script, const QStringList &args = {},
                        const QByteArray &input = {});

// Results of a Python expression over (a, b) text pairs, as one JSON list; setup runs first
// (imports).
QJsonArray pythonOverPairs(const QString &setup, const QString &expr,
                           const QList<std::pair<QString, QString>> &pairs);

// Python evaluates each expression (with datetime, date, timedelta, and today = midnight of
// date.today()) to a datetime; the results are days since 1899-12-30 with the fraction of the
// day to the millisecond, 0 for an empty expression.
QList<double> pythonDaysSince1899(const QStringList &exprs);
