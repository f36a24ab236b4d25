/*
 * Runs the 7zz program as a child process and prepares the folders, list files and archive names
 * it works with. Both ways of running merge the output streams, put the child in its own process
 * group and close its input. runSevenZip waits once with a time limit, while the two
 * runSevenZipWatched forms share a loop that polls and lets a callback stop the run. An exit code
 * of -1 covers a failed start, a crash, a timeout and a stop, and only the last also sets stopped.
 */
#include "sevenzip.h"

#include "paths.h"
#include "processes.h"

#include <QFile>
#include <QProcess>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// 7zz gets this long to clean up after itself (its new archive's temporary file) on SIGTERM.
constexpr int kEndGraceMs = 1000;

// 7zz and whatever it started, all of it collected.
void endSevenZip(QProcess &p)
{
    (void)endProcessGroup(p.processId(), kEndGraceMs);
    // Lets QProcess take in the child's end, for at most five seconds, before the caller collects
    // the remaining output.
    p.waitForFinished(5000);
}

} // namespace

QString sevenZipProgram()
{
    const QString env = qEnvironmentVariable("TESSMAR_7ZZ");
    return env.isEmpty() ? u"7zz"_s : env;
}

SevenZipResult runSevenZip(const QStringList &args, const QString &workDir, int timeoutMs)
{
    SevenZipResult r;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    startInOwnProcessGroup(p);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(sevenZipProgram(), args);
    if (!p.waitForStarted(10000)) {
        // exitCode keeps its initial -1, and the output carries Qt's reason instead of the
        // program's text.
        r.output = p.errorString();
        return r;
    }
    // The program sees end of input if it asks a question, instead of waiting for an answer that
    // never comes.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        endSevenZip(p);
        r.output = QString::fromLocal8Bit(p.readAll());
        return r;
    }
    r.output = QString::fromLocal8Bit(p.readAll());
    // After a crash QProcess has no meaningful exit code, so -1 stands in.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

namespace {

// runSevenZipWatched in workDir by its name, or in the folder workFolderFd has open.
SevenZipResult runWatched(const QStringList &args, const QString &workDir, int workFolderFd,
                          const std::function<bool(QByteArrayView chunk)> &onOutput)
{
    SevenZipResult r;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    startInOwnProcessGroup(p, workFolderFd);
    // An open folder descriptor takes precedence; the path is used only when workFolderFd is
    // negative.
    if (workFolderFd < 0 && !workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(sevenZipProgram(), args);
    if (!p.waitForStarted(10000)) {
        r.output = p.errorString();
        return r;
    }
    p.closeWriteChannel();
    QByteArray all;
    bool running = true;
    while (running) {
        // waitForFinished also answers false for a process that has already ended, so the state is
        // tested first; otherwise the loop would not stop.
        running = p.state() != QProcess::NotRunning && !p.waitForFinished(200);
        const QByteArray chunk = p.readAll();
        all += chunk;
        // The last chunk is handed over too, but by then running is false and a refusal no longer
        // counts: a run that ended by itself keeps its exit code.
        if (onOutput && !onOutput(chunk) && running) {
            endSevenZip(p);
            r.stopped = true;
            running = false;
        }
    }
    // Output that arrived while the program was being ended goes into the result, not to onOutput.
    all += p.readAll();
    // Decoded in one piece, because a chunk may end in the middle of a UTF-8 character.
    r.output = QString::fromUtf8(all);
    if (!r.stopped)
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

} // namespace

SevenZipResult runSevenZipWatched(const QStringList &args, const QString &workDir,
                                  const std::function<bool(QByteArrayView chunk)> &onOutput)
{
    return runWatched(args, workDir, -1, onOutput);
}

SevenZipResult runSevenZipWatched(const QStringList &args, int workFolderFd,
                                  const std::function<bool(QByteArrayView chunk)> &onOutput)
{
    return runWatched(args, {}, workFolderFd, onOutput);
}

int sevenZipSourceFolder(int DirFd, const char *Name, const QString &Root, const QStringList &Names)
{
    if (::mkdirat(DirFd, Name, 0700) != 0)
        return -1;
    // O_PATH gives a handle that serves only to reach the folder, and O_NOFOLLOW refuses a
    // symbolic link put in its place.
    const int fd = ::openat(DirFd, Name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    QByteArray root = QFile::encodeName(nativePath(Root));
    if (!root.endsWith('/'))
        root += '/';
    // Names sharing a first part need one link: "a/x", "a/y" and "b" make the links "a" and "b". A
    // second symlinkat for "a" would fail with EEXIST.
    QSet<QByteArray> made;
    for (const QString &name : Names) {
        const QByteArray first = QFile::encodeName(name.section(u'/', 0, 0));
        if (made.contains(first))
            continue;
        if (::symlinkat((root + first).constData(), fd, first.constData()) != 0) {
            // close may change errno, which the caller reads. The folder and the links made so far
            // stay.
            const int reason = errno;
            ::close(fd);
            errno = reason;
            return -1;
        }
        made.insert(first);
    }
    return fd;
}

bool sevenZipListableName(QStringView name)
{
    return !name.isEmpty() && !name.contains(u'\n') && !name.contains(u'\r') &&
           !name.contains(QChar::ReplacementCharacter);
}

QByteArray sevenZipListFile(const QStringList &names)
{
    QByteArray list;
    // Quotes inside a name are not escaped, since only the outer pair is taken off.
    for (const QString &name : names)
        list += '"' + name.toUtf8() + "\"\n";
    return list;
}

QString sevenZipArchiveFileName(QStringView archiveName, bool sfx)
{
    const QString path = nativePath(archiveName);
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView name = QStringView(path).sliced(slash + 1);
    if (name.isEmpty())
        return path;
    // Searched in the last path part only, so a dot in a folder name is no extension: "a.b/c"
    // becomes "a.b/c.7z", or stays as it is with sfx.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return sfx ? path : path + u".7z"_s;
    // "x." becomes "x", without ".7z" added.
    if (dot == name.size() - 1)
        return path.chopped(1);
    return path;
}
