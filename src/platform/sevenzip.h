// The 7-zip archive engine: Debian's `7zz` program driven as a process.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

struct SevenZipResult
{
    int exitCode = -1;    // -1: the program could not be started or did not end
    QString output;       // standard output and error, merged
    bool stopped = false; // the watcher asked to stop and the program was ended
};

// The program to run: $TESSMAR_7ZZ when set, else "7zz" from PATH.
QString sevenZipProgram();
// Runs the program with the arguments in workDir (empty: the current folder), waiting up to
// timeoutMs; no shell is involved, so file names are passed as they are.
SevenZipResult runSevenZip(const QStringList &args, const QString &workDir = {},
                           int timeoutMs = 600000);

// Runs the program as runSevenZip does, without a time limit, handing each piece of its merged
// output to onOutput as it comes (and about every 200 ms with nothing new, so that a stop
// request is seen); when onOutput answers false the program is ended and `stopped` is set.
// Either run leads a process group of its own, which a stop or the time limit ends whole.
SevenZipResult runSevenZipWatched(const QStringList &args, const QString &workDir,
                                  const std::function<bool(QByteArrayView chunk)> &onOutput);
// The same in the folder that workFolderFd has open, whatever has become of its name: relative
// names reach from that very folder.
SevenZipResult runSevenZipWatched(const QStringList &args, int workFolderFd,
                                  const std::function<bool(QByteArrayView chunk)> &onOutput);

// Makes the folder Name in the folder that DirFd has open, holding for each first part of Names
// (relative names below Root) a symbolic link to that part in Root, and answers its descriptor
// (the caller closes it), -1 with errno. 7zz run there takes each of Names by that very name,
// as it stores it, and "../X" reaches X in DirFd's folder: what it writes there needs no name
// that another user could lead elsewhere.
int sevenZipSourceFolder(int DirFd, const char *Name, const QString &Root,
                         const QStringList &Names);

// Whether a list line can carry the name exactly: 7zz reads a list file as UTF-8 lines (line
// ends "\n", "\r\n"), trims blanks and tabs at both ends of a line and then takes off one pair
// of double quotes around it. A name holding a line end cannot be carried, nor one holding
// U+FFFD, which stands for bytes of a name that were not UTF-8.
bool sevenZipListableName(QStringView name);
// The list file for 7zz's "@file": one name a line, each in double quotes, so that blanks at its
// ends, quotes, "-", "@" and wildcard characters (with -spd) stay part of the name. Only for
// listable names.
QByteArray sevenZipListFile(const QStringList &names);

// The file an archive run "a" writes for archiveName when the name mode is not exact (-sae):
// 7zz adds ".7z" to a name without an extension (nothing for a self-extracting archive) and
// drops a trailing ".".
QString sevenZipArchiveFileName(QStringView archiveName, bool sfx);
