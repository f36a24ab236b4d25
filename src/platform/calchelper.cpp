/*
 * Runs the spreadsheet helper as a child process and talks to it in JSON lines: one request at the
 * start, answers and further messages after it. CalcHelperProcess::start gives the run a temporary
 * folder through the environment; finish ends the helper, then an office it reported, and only
 * then removes pipes and folders, since those may go only when nobody uses them. What killed runs
 * left is collected at the next start. runCalcHelper puts these steps together for a single
 * request and tells a stop signal, a time-out and an answer apart.
 */
#include "calchelper.h"

#include "ownedtempfolder.h"
#include "owntempfile.h"
#include "paths.h"
#include "processes.h"
#include "systemevents.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

QString calcHelperProgram()
{
    const QString env = qEnvironmentVariable("TESSMAR_CALC");
    if (!env.isEmpty())
        return env;
    // beside the executable, also when TESSMAR_APPDIR moves the program folder elsewhere
    const QFileInfo exe(runningProgramFile());
    // The canonical path resolves symbolic links, so a program started through a link still finds
    // the helper beside the real file.
    return QFileInfo(exe.canonicalFilePath()).absolutePath() + u"/tessmar-calc"_s;
}

QString calcHelperPipe()
{
    return qEnvironmentVariable("TESSMAR_CALC_PIPE");
}

namespace {

// Whether Name is still a socket of the effective user's that some process listens on; false
// too for what is no such socket.
bool listenedSocket(const QByteArray &Name, bool &IsOwnSocket)
{
    struct stat st
    {
    };
    sockaddr_un addr{};
    // lstat does not follow links, so a symbolic link to a socket does not count. The name must
    // also leave room for the ending zero in sun_path.
    IsOwnSocket = ::lstat(Name.constData(), &st) == 0 && S_ISSOCK(st.st_mode) &&
                  st.st_uid == ::geteuid() && std::size_t(Name.size()) < sizeof addr.sun_path;
    if (!IsOwnSocket)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, Name.constData(), std::size_t(Name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // With no socket to probe with, the name counts as listened on, which keeps the file from
    // being removed.
    if (fd < 0)
        return true;
    // Only a refused connection shows that nobody listens; after another error the socket counts
    // as live and stays. errno is read here, before close can change it.
    const bool listened =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 ||
        errno != ECONNREFUSED;
    ::close(fd);
    return listened;
}

// The name of the note in the run's folder where the helper lists its office's pipes.
constexpr char kPipesNote[] = "office-pipes";

QString calcFolderPrefix()
{
    return tempFolder() + u"tessmar-calchelper-"_s;
}

// The office pipes noted in the open folder: only sockets of the effective user's offices
// ("OSL_PIPE_<uid>_").
QStringList notedPipes(int FolderFd)
{
    QStringList pipes;
    // O_NOFOLLOW refuses a symbolic link in the note's place, and O_NONBLOCK keeps the open from
    // hanging on a FIFO of that name.
    const int fd = ::openat(FolderFd, kPipesNote, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return pipes;
    QFile note;
    // Once open succeeds the QFile closes the descriptor; when it fails, that is still to be done
    // by hand.
    if (note.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const QByteArray own = "/OSL_PIPE_" + QByteArray::number(::geteuid()) + '_';
        // At most 64 KiB are read. For uid 1000 a line like "/tmp/OSL_PIPE_1000_x" is taken; a
        // relative path, another user's id or a "/.." in the path rules a line out.
        for (const QByteArray &line : note.read(1 << 16).split('\n')) {
            if (line.startsWith('/') && line.contains(own) && !line.contains("/.."))
                pipes << QFile::decodeName(line);
        }
    } else {
        ::close(fd);
    }
    return pipes;
}

// After the helper: its office, killed with it, may take a moment to let go of its pipes.
void removeNotedPipes(const OwnedTempFolder &Folder)
{
    const int fd = ::open(QFile::encodeName(Folder.path()).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    const QStringList pipes = notedPipes(fd);
    ::close(fd);
    const auto anyListened = [&pipes] {
        return std::any_of(pipes.begin(), pipes.end(), [](const QString &Pipe) {
            bool own = false;
            return listenedSocket(QFile::encodeName(Pipe), own);
        });
    };
    // Up to 20 waits of 0.1 s, two seconds in all; a pipe still listened on after that is left in
    // place by the removal.
    for (int i = 0; i < 20 && anyListened(); ++i)
        ::usleep(100000);
    removeOfficePipeFiles(pipes);
}

} // namespace

void removeDeadCalcHelperFolders()
{
    (void)removeDeadTempFolders(calcFolderPrefix(), {},
                                [](int FolderFd) { removeOfficePipeFiles(notedPipes(FolderFd)); });
}

CalcHelperProcess::CalcHelperProcess()
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Nothing here reads the helper's standard error, so it is dropped and cannot mix with the
    // JSON lines on standard output.
    m_process.setStandardErrorFile(QProcess::nullDevice());
    startWithStartSignals(m_process);
}

CalcHelperProcess::~CalcHelperProcess()
{
    // No time is granted here: a helper that still runs is killed. After an earlier finish there
    // is little left to do.
    finish(0);
}

bool CalcHelperProcess::start(QJsonObject request, QString &error)
{
    if (!request.contains(u"pipe"_s))
        request.insert(u"pipe"_s, calcHelperPipe());
    removeDeadCalcHelperFolders();
    // The helper writes beside these under a folder of the program's; those of a killed run go.
    for (const QString &key : {u"csv"_s, u"workbook"_s}) {
        const QString file = request.value(key).toString();
        if (file.isEmpty())
            continue;
        m_besideFolders << OwnTempFile::folderOf(QFile::encodeName(file));
        collectDeadOwnTempFilesOnce(m_besideFolders.last());
    }
    m_folder = std::make_unique<OwnedTempFolder>(calcFolderPrefix());
    // Without a valid folder the helper is still started, with the environment unchanged and no
    // place given for the note of the pipes.
    if (m_folder->isValid()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TMPDIR"_s, m_folder->path());
        env.insert(u"TESSMAR_CALC_PIPES"_s, m_folder->filePath(QString::fromLatin1(kPipesNote)));
        m_process.setProcessEnvironment(env);
    }
    m_process.start(calcHelperProgram(), {});
    // After a failed start the run's folder stays until finish removes it, which the destructor
    // calls too.
    if (!m_process.waitForStarted(10000)) {
        error = calcHelperProgram() + u": "_s + m_process.errorString();
        return false;
    }
    // The channel stays open for send, so the newline, not the end of the input, marks the end of
    // the request.
    m_process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    m_process.waitForBytesWritten(10000);
    return true;
}

bool CalcHelperProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

std::optional<QJsonObject> CalcHelperProcess::parseLine(const QByteArray &line)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    // A line that is no JSON object is handed on too, its first 200 bytes under "nonsense", from
    // which calcHelperAnswer makes an error text.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return QJsonObject{{u"nonsense"_s, QString::fromUtf8(line.left(200))}};
    QJsonObject obj = doc.object();
    // The office's process id is kept for finish. The caller gets nullopt for this line, so the
    // readers go on to the next one.
    if (obj.contains(u"soffice_pid"_s)) {
        m_officePid = obj.value(u"soffice_pid"_s).toInteger();
        return std::nullopt;
    }
    return obj;
}

std::optional<QJsonObject> CalcHelperProcess::takeLine()
{
    // Goes past the lines that parseLine keeps to itself, so nullopt means that no complete line
    // is waiting.
    while (m_process.canReadLine()) {
        if (auto obj = parseLine(m_process.readLine().trimmed()))
            return obj;
    }
    return std::nullopt;
}

std::optional<QJsonObject> CalcHelperProcess::nextLine(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (auto obj = takeLine())
            return obj;
        if (deadline.hasExpired() || stopSignalArrived())
            return std::nullopt;
        // Complete lines were taken above before this test, so the answer of a helper that ended
        // right after writing it is not lost.
        if (!isRunning()) {
            // the last bytes may have come with the end
            if (m_process.bytesAvailable() > 0 && !m_process.canReadLine())
                return parseLine(m_process.readAll().trimmed());
            return std::nullopt;
        }
        // The wait is cut into slices of 200 ms, so a stop signal is noticed soon even when the
        // helper stays silent.
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
    }
}

void CalcHelperProcess::send(const QJsonObject &message)
{
    if (!isRunning())
        return;
    m_process.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    m_process.waitForBytesWritten(5000);
}

void CalcHelperProcess::finish(int timeoutMs)
{
    if (isRunning()) {
        // The end of its standard input lets the helper finish by itself and close its office; it
        // is killed only when the time runs out.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(timeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The office the helper said it started, also when that line was not read yet.
    while (m_process.canReadLine())
        (void)parseLine(m_process.readLine().trimmed());
    // An office still running after its helper is one the helper could not end; its pipes
    // go with it.
    if (m_officePid > 0 && ::kill(pid_t(m_officePid), 0) == 0) {
        // Read before the kill, because the list comes from the process's entries in /proc, which
        // are gone once it has ended.
        const QStringList pipes = officePipeFiles(m_officePid);
        ::kill(pid_t(m_officePid), SIGKILL);
        // Up to five seconds for the kill to take effect, as a pipe is removed only when nobody
        // listens on it.
        for (int i = 0; i < 50 && processAlive(m_officePid); ++i)
            ::usleep(100000);
        removeOfficePipeFiles(pipes);
    }
    // Forgotten, so that a second finish cannot kill another process that was given the same id
    // later.
    m_officePid = 0;
    // The helper is gone: its office's pipes that nobody listens on and its folder with the
    // profile and the office's temporary files go too.
    if (m_folder && !isRunning()) {
        // The note lies in this folder, so it must be read before the reset removes the folder.
        if (m_folder->isValid())
            removeNotedPipes(*m_folder);
        m_folder.reset();
        for (const QByteArray &folder : std::as_const(m_besideFolders))
            (void)collectDeadOwnTempFiles(folder);
        m_besideFolders.clear();
    }
}

CalcHelperAnswer calcHelperAnswer(const std::optional<QJsonObject> &line)
{
    CalcHelperAnswer answer;
    // A missing line and a line without "ok" both give the kind "answer" with ok left false; only
    // the error text differs.
    if (!line || !line->contains(u"ok"_s)) {
        answer.kind = u"answer"_s;
        answer.error = line ? u"no answer: "_s + line->value(u"nonsense"_s).toString()
                            : u"the helper gave no answer"_s;
        return answer;
    }
    answer.ok = line->value(u"ok"_s).toBool();
    answer.kind = line->value(u"kind"_s).toString();
    answer.error = line->value(u"error"_s).toString();
    answer.data = *line;
    return answer;
}

CalcHelperAnswer runCalcHelper(const QJsonObject &request, int timeoutMs)
{
    CalcHelperProcess helper;
    CalcHelperAnswer answer;
    QString error;
    if (!helper.start(request, error)) {
        answer.kind = u"start"_s;
        answer.error = error;
        return answer;
    }
    QDeadlineTimer deadline(timeoutMs);
    std::optional<QJsonObject> line = helper.nextLine(timeoutMs);
    // nextLine returns the same nullopt for a stop signal, a time-out and the helper's end. The
    // tests here tell them apart, and a helper that ended without a line falls through to
    // calcHelperAnswer.
    if (!line && helper.isRunning() && stopSignalArrived()) {
        // Its office ends with it as at any end (the helper's stdin closed).
        helper.finish(1000);
        answer.kind = u"stopped"_s;
        answer.error = u"a stop signal ended the wait"_s;
        return answer;
    }
    if (!line && helper.isRunning() && deadline.hasExpired()) {
        helper.finish(0);
        answer.kind = u"timeout"_s;
        answer.error = u"the spreadsheet helper did not answer within %1 ms"_s.arg(timeoutMs);
        return answer;
    }
    // The helper gets the rest of the time to end, but at least a second: with 5000 ms allowed and
    // an answer after 4800 ms it gets 1000 ms, not 200.
    helper.finish(int(qMax<qint64>(deadline.remainingTime(), 1000)));
    return calcHelperAnswer(line);
}

QStringList officePipeFiles(int64_t Pid)
{
    QSet<QByteArray> inodes;
    const QString fdDir = u"/proc/%1/fd"_s.arg(Pid);
    // The links of open sockets point to no real file, and QDir lists such links only with the
    // System filter.
    for (const QString &fd : QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char link[64] = {};
        const QByteArray name = QFile::encodeName(fdDir + u'/' + fd);
        // The link "socket:[12345]" gives the inode "12345": the first eight bytes and the closing
        // bracket are cut off. readlink writes no ending zero, so the last byte of the buffer is
        // kept free for it.
        if (::readlink(name.constData(), link, sizeof link - 1) > 0 &&
            std::strncmp(link, "socket:[", 8) == 0)
            inodes.insert(QByteArray(link + 8).chopped(1));
    }
    QStringList files;
    QFile table(u"/proc/net/unix"_s);
    if (inodes.isEmpty() || !table.open(QIODevice::ReadOnly))
        return files;
    // Num RefCount Protocol Flags Type St Inode Path
    while (!table.atEnd()) {
        // Counted from 0, field 6 is the inode and field 7 the path. A socket without a name has
        // no path field, hence the test of the size.
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() >= 8 && inodes.contains(fields[6]) && fields[7].contains("/OSL_PIPE_"))
            files << QFile::decodeName(fields[7]);
    }
    return files;
}

void removeOfficePipeFiles(const QStringList &Files)
{
    for (const QString &file : Files) {
        const QByteArray name = QFile::encodeName(file);
        bool own = false;
        // Both conditions are needed: listenedSocket is also false for a file that is no socket of
        // this user's, and such a file must stay.
        if (!listenedSocket(name, own) && own)
            (void)::unlink(name.constData());
    }
}
