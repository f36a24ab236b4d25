// The 7-zip archive engine: Debian's `7zz` program driven as a process.
#pragma once

#include <QString>
#include <QStringList>

struct SevenZipResult
{
    int exitCode = -1; // -1: the program could not be started or did not end
    QString output;    // standard output and error, merged
};

// The program to run: $TESSMAR_7ZZ when set, else "7zz" from PATH.
QString sevenZipProgram();
// Runs the program with the arguments in workDir (empty: the current folder), waiting up to
// timeoutMs; no shell is involved, so file names are passed as they are.
SevenZipResult runSevenZip(const QStringList &args, const QString &workDir = {},
                           int timeoutMs = 600000);
