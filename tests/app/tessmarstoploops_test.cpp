// A stop signal during a long step of the real program's own (a copy, a merge): the step reads
// the stop between two blocks, the run ends as stopped (104) without the net, and what the step
// made for this run is gone while the old target stays. A step held in a call that never
// returns leaves no temporary file either: the net removes it. The next run collects what a
// dead run of the user left, and nothing of a live run's or another user's.
#include "platform/processes.h"

#include "app/tessmarbinary.h"
#include "support/calcoffice.h"
#include "support/eventwait.h"
#include "support/simserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Reads of 64 KiB that the preload library slows to 20 ms each: about 20 s of copying.
constexpr qint64 kSlowSourceSize = 64LL << 20;

class TessmarStopLoops : public TessmarBinaryTest
{
protected:
    void SetUp() override
    {
        TessmarBinaryTest::SetUp();
        // The waits below see the run end through the event loop.
        ensureCoreApplication();
        ASSERT_TRUE(QFileInfo::exists(hangShim())) << qPrintable(hangShim());
        for (const char *folder : {"locks", "tmp", "out", "parts"})
            ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(folder))));
    }
    void TearDown() override
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished();
        }
    }

    QProcessEnvironment environment(const QString &SlowRead, const QString &HeldOpen = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LD_PRELOAD"_s, hangShim());
        env.insert(u"TESSMAR_SLOW_READ"_s, SlowRead);
        env.insert(u"TESSMAR_HANG_OPEN"_s, HeldOpen);
        env.insert(u"TESSMAR_HANG_MARK"_s, path(u"held.mark"_s));
        const QString asan = env.value(u"ASAN_OPTIONS"_s);
        env.insert(u"ASAN_OPTIONS"_s,
                   asan + (asan.isEmpty() ? u""_s : u":"_s) + u"verify_asan_link_order=0"_s);
        return env;
    }
    void makeSlowSource(const QString &Name)
    {
        QFile file(Name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kSlowSourceSize));
    }
    // The temporary files the step makes in Folder.
    QStringList tempFiles(const QString &Folder) const
    {
        return QDir(Folder).entryList({u"*.tmp"_s, u".*.??????"_s},
                                      QDir::Files | QDir::Hidden | QDir::System);
    }
    // Runs Tessmar.tsc and sends SIGTERM once Ready holds; the run ends as stopped, within
    // BoundMs.
    void runAndStop(const QProcessEnvironment &Env, const std::function<bool()> &Ready,
                    qint64 BoundMs = kAtOnceLimitMs)
    {
        proc.setProcessEnvironment(Env);
        proc.start(tessmarBinary(), {path(u"Tessmar.tsc"_s)});
        ASSERT_TRUE(proc.waitForStarted());
        ASSERT_TRUE(processEventsUntil(
            [&] { return Ready() || proc.state() == QProcess::NotRunning; }, kRunLimitMs));
        ASSERT_EQ(proc.state(), QProcess::Running) << proc.readAllStandardError().constData();
        QElapsedTimer sinceStop;
        sinceStop.start();
        ASSERT_EQ(::kill(pid_t(proc.processId()), SIGTERM), 0);
        ASSERT_TRUE(waitForStopEnd(proc, sinceStop, BoundMs)) << "still running after the stop";
        errors = proc.readAllStandardError();
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit) << errors.constData();
        EXPECT_EQ(proc.exitCode(), 104) << errors.constData();
        EXPECT_EQ(endFile(), "104");
    }
    QByteArray cmdCode(const QByteArray &Name) const
    {
        for (const QByteArray &line : cmdLines()) {
            if (line.contains(Name))
                return line.mid(4, 5);
        }
        return "<none>";
    }

    ScopedEnv lockDir{"TESSMAR_LOCK_DIR", dir.filePath(u"locks"_s).toUtf8()};
    ScopedEnv tmpDir{"TMPDIR", dir.filePath(u"tmp"_s).toUtf8()};
    ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", std::nullopt};
    QProcess proc;
    QByteArray errors;
};

// Whether some process listens on the socket Name, as the kernel's table of local sockets says:
// looking connects to nothing.
bool socketListened(const QByteArray &Name)
{
    // Num RefCount Protocol Flags Type St Inode Path; a listener's flags hold 0x10000.
    for (const QByteArray &line : readFile(u"/proc/net/unix"_s, {}).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && fields[7] == Name && (fields[3].toUInt(nullptr, 16) & 0x10000))
            return true;
    }
    return false;
}

// The live processes that were started with Folder as their temporary folder: the spreadsheet
// helper and the offices it started.
QList<int64_t> processesStartedIn(const QString &Folder)
{
    const QByteArray entry = "TMPDIR=" + QFile::encodeName(Folder);
    QList<int64_t> found;
    for (const ProcessEntry &process : processSnapshot()) {
        if (readFile(u"/proc/%1/environ"_s.arg(process.pid), {}).split('\0').contains(entry))
            found << process.pid;
    }
    return found;
}

} // namespace

// COPYFILE, COPYFILES and MERGEFILES over an old target, stopped while the slow source is being
// read: the step ends at once (not by the net), the command's line says 104, nothing it made is
// left and the old target is as it was.
TEST_F(TessmarStopLoops, AStopDuringALongStepEndsItAndKeepsTheOldTarget)
{
    struct Case
    {
        const char *name;
        QByteArray commands;
        QString source;
        QString target;
        // The step is under way: what it makes first is there.
        std::function<bool()> started;
    };
    const QString out = path(u"out"_s);
    const Case cases[] = {
        {"COPYFILE", "COPYFILE(" + path(u"big.dat"_s).toUtf8() + "," + out.toUtf8() + "/t.dat)",
         path(u"big.dat"_s), out + u"/t.dat"_s, [&] { return !tempFiles(out).isEmpty(); }},
        {"COPYFILES", "COPYFILES(" + path(u"parts/*.dat"_s).toUtf8() + "," + out.toUtf8() + "/,3)",
         path(u"parts/big.dat"_s), out + u"/big.dat"_s, [&] { return !tempFiles(out).isEmpty(); }},
        {"MERGEFILES",
         "MERGEFILES(" + path(u"parts/*.dat"_s).toUtf8() + "," + out.toUtf8() + "/t.dat)",
         path(u"parts/big.dat"_s), out + u"/t.dat"_s,
         [&] {
             const QStringList made = tempFiles(out);
             return !made.isEmpty() && QFileInfo(out + u'/' + made.first()).size() > 3;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeSlowSource(c.source);
        writeFile(c.target, "old");
        QFile::remove(path(u"Commands.log"_s));
        writeTsc(c.commands + "\r\n@^" + path(u"after.txt"_s).toUtf8() + "=1\r\n");
        runAndStop(environment(c.source), c.started);
        EXPECT_FALSE(errors.contains("after the stop signal")) << errors.constData();
        EXPECT_EQ(cmdCode(c.name), "00104") << readFile(path(u"Commands.log"_s)).constData();
        EXPECT_EQ(readFile(c.target), "old");
        EXPECT_TRUE(tempFiles(out).isEmpty()) << tempFiles(out).join(u' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(path(u"after.txt"_s)));
        QFile::remove(c.source);
        QFile::remove(c.target);
    }
}

// COPYFILE and MERGEFILES (appending to the old target and starting a new one) killed with
// SIGKILL while the slow source is being read: the target holds the old file whole, and the
// temporary file the run left (its lock gone with it) is removed by the next run that works in
// that folder, a plain one whose current folder it is included.
TEST_F(TessmarStopLoops, WhatAKilledRunLeftTheNextRunCollects)
{
    const QString out = path(u"out"_s);
    const QByteArray target = out.toUtf8() + "/t.dat";
    const QByteArray sources = path(u"parts/*.dat"_s).toUtf8();
    struct Case
    {
        QByteArray killed;
        QByteArray next; // run in the folder out
    };
    const Case cases[] = {
        {"COPYFILE(" + path(u"parts/big.dat"_s).toUtf8() + "," + target + ")", "@x=1"},
        {"MERGEFILES(" + sources + "," + target + ")", "@x=1"},
        {"MERGEFILES(" + sources + "," + target + ",1)",
         "COPYFILE(" + path(u"small.txt"_s).toUtf8() + "," + out.toUtf8() + "/u.txt)"},
    };
    writeFile(path(u"small.txt"_s), "small");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.killed.constData());
        makeSlowSource(path(u"parts/big.dat"_s));
        writeFile(QString::fromUtf8(target), "old");
        writeTsc(c.killed + "\r\n");
        proc.setProcessEnvironment(environment(path(u"parts/big.dat"_s)));
        proc.setWorkingDirectory(dir.path());
        proc.start(tessmarBinary(), {path(u"Tessmar.tsc"_s)});
        ASSERT_TRUE(proc.waitForStarted());
        ASSERT_TRUE(processEventsUntil(
            [&] {
                const QStringList made = tempFiles(out);
                return (!made.isEmpty() && QFileInfo(out + u'/' + made.first()).size() > 3) ||
                       proc.state() == QProcess::NotRunning;
            },
            kRunLimitMs));
        ASSERT_EQ(proc.state(), QProcess::Running) << proc.readAllStandardError().constData();
        ASSERT_EQ(::kill(pid_t(proc.processId()), SIGKILL), 0);
        ASSERT_TRUE(waitForRunEnd(proc));
        EXPECT_EQ(readFile(QString::fromUtf8(target)), "old");
        EXPECT_EQ(tempFiles(out).size(), 1) << tempFiles(out).join(u' ').toStdString();

        writeTsc(c.next + "\r\n");
        proc.setProcessEnvironment(environment({}));
        proc.setWorkingDirectory(out);
        proc.start(tessmarBinary(), {path(u"Tessmar.tsc"_s)});
        ASSERT_TRUE(waitForRunEnd(proc));
        EXPECT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().constData();
        EXPECT_TRUE(tempFiles(out).isEmpty()) << tempFiles(out).join(u' ').toStdString();
        EXPECT_EQ(readFile(QString::fromUtf8(target)), "old");
        QFile::remove(path(u"parts/big.dat"_s));
        QFile::remove(out + u"/u.txt"_s);
    }
}

// A copy held for good in the open of its source, after it made its temporary file beside the
// target: the net ends the run, and the temporary file goes with it.
TEST_F(TessmarStopLoops, TheNetRemovesTheTemporaryFileOfAHeldCopy)
{
    const QString out = path(u"out"_s);
    const QByteArray held = path(u"parts/a.dat"_s).toUtf8();
    const QByteArray target = out.toUtf8() + "/t.dat";
    // A copy held in the open of its source; a merge that set the old target aside first.
    const QByteArray lines[] = {"COPYFILE(" + held + "," + target + ")",
                                "MERGEFILES(" + path(u"parts/*.dat"_s).toUtf8() + "," + target +
                                    ",1)"};
    for (const QByteArray &line : lines) {
        SCOPED_TRACE(line.constData());
        QFile::remove(path(u"held.mark"_s));
        writeFile(QString::fromUtf8(held), "new");
        writeFile(out + u"/t.dat"_s, "old");
        writeTsc(line + "\r\n");
        runAndStop(
            environment({}, QString::fromUtf8(held)),
            [&] { return QFileInfo::exists(path(u"held.mark"_s)); }, kStopNetLimitMs);
        EXPECT_TRUE(errors.contains("after the stop signal: ended")) << errors.constData();
        EXPECT_EQ(readFile(out + u"/t.dat"_s), "old");
        EXPECT_TRUE(tempFiles(out).isEmpty()) << tempFiles(out).join(u' ').toStdString();
    }
}

// The next run removes the private folder and the temporary files that runs of the user which
// are gone left (no lock held on them); a live run's (its lock held here), another user's, a
// live run's link and a name of another form stay.
TEST_F(TessmarStopLoops, TheNextRunCollectsWhatADeadRunLeft)
{
    const bool root = ::geteuid() == 0;
    const auto folder = [this](const char *Name) {
        const QString made = path(u"tmp/"_s + QString::fromLatin1(Name));
        EXPECT_TRUE(QDir().mkpath(made + u"/sub"_s));
        EXPECT_EQ(::chmod(QFile::encodeName(made).constData(), 0700), 0);
        writeFile(made + u"/sub/f.txt"_s, "x");
        return made;
    };
    // A temporary file of a run's (".tessmar-<pid>-<kind>.XXXXXX"): Pid 0 for a run that is gone.
    const pid_t gone = goneProcessId();
    const auto hidden = [&](const char *Name, pid_t Pid = 0) {
        const QString made =
            path(u".tessmar-%1-new."_s.arg(Pid ? Pid : gone) + QString::fromLatin1(Name));
        writeFile(made, "104");
        return made;
    };
    const auto lockHeld = [](const QString &Name, int Flags) {
        const int fd = ::open(QFile::encodeName(Name).constData(), Flags | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    };
    const QStringList dead = {folder("tessmar-dead01"), hidden("dead01")};
    const QStringList kept = {folder("tessmar-live01"),  folder("tessmar-other1"),
                              folder("tessmar-notours"), hidden("live01"),
                              hidden("other1"),          hidden("notours")};
    const int heldFolder = lockHeld(kept[0], O_RDONLY | O_DIRECTORY);
    const int heldFile = lockHeld(kept[3], O_RDONLY);
    if (root) {
        for (const QString &others : {kept[1], kept[4]})
            ASSERT_EQ(::chown(QFile::encodeName(others).constData(), 12345, 12345), 0);
    }
    writeFile(path(u"outside.txt"_s), "keep");
    // A link holds no lock: it stays while the run named in it lives (this one).
    const QString link = path(u".tessmar-%1-lnk.link01"_s.arg(::getpid()));
    ASSERT_TRUE(QFile::link(path(u"outside.txt"_s), link));
    writeTsc("@^" + path(u"r.txt"_s).toUtf8() + "=1\r\n");
    const ProcessResult result = run({path(u"Tessmar.tsc"_s)});
    ::close(heldFolder);
    ::close(heldFile);
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    EXPECT_EQ(endFile(), "0");
    for (const QString &name : dead)
        EXPECT_FALSE(QFileInfo::exists(name)) << qPrintable(name);
    for (const QString &name : kept) {
        if (root || !name.contains(u"other"_s)) {
            EXPECT_TRUE(QFileInfo::exists(name)) << qPrintable(name);
        }
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(path(u"outside.txt"_s)), "keep");
    // The run's own folder went at its end.
    const QStringList left = QDir(path(u"tmp"_s)).entryList({u"tessmar-*"_s}, QDir::Dirs);
    EXPECT_EQ(left, (QStringList{u"tessmar-live01"_s, u"tessmar-notours"_s, u"tessmar-other1"_s}));
}

// A conversion whose spreadsheet helper never answers: the stop ends the wait at once (not by
// the net), the line says 104, and the helper is gone with the run.
TEST_F(TessmarStopLoops, AStopEndsTheWaitForTheSpreadsheetHelper)
{
    const QString helper = path(u"helper.sh"_s);
    writeFile(helper, "#!/bin/sh\necho $$ > '" + path(u"helper.pid"_s).toUtf8() +
                          "'\nexec cat > /dev/null\n");
    ASSERT_TRUE(
        QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    writeFile(path(u"in.csv"_s), "a;b\r\n1;2\r\n");
    writeFile(path(u"out/t.xls"_s), "old");
    writeTsc("FIL_CSV2XLS(" + path(u"in.csv"_s).toUtf8() + "," + path(u"out/t.xls"_s).toUtf8() +
             ")\r\n");
    QProcessEnvironment env = environment({});
    env.insert(u"TESSMAR_CALC"_s, helper);
    runAndStop(env, [&] { return QFileInfo(path(u"helper.pid"_s)).size() > 1; });
    EXPECT_FALSE(errors.contains("after the stop signal")) << errors.constData();
    EXPECT_EQ(cmdCode("CSV2XLS"), "00104") << readFile(path(u"Commands.log"_s)).constData();
    EXPECT_EQ(readFile(path(u"out/t.xls"_s)), "old");
    const pid_t pid = readFile(path(u"helper.pid"_s)).trimmed().toInt();
    ASSERT_GT(pid, 0);
    EXPECT_NE(::kill(pid, 0), 0) << "the helper outlived the run";
}

// A conversion whose helper started an office of its own, stopped with SIGTERM and killed with
// SIGKILL once the office is up: the stopped run removes the office's pipes and the run's
// folder (profile, the office's temporary files) itself; after the killed one, the next plain
// run of the user removes them. Its input is a pipe that the test holds open and never writes:
// the conversion goes on until the test stops it.
TEST_F(TessmarStopLoops, AStoppedOrKilledConversionLeavesNothingBehind)
{
    if (!QFileInfo::exists(u"/usr/lib/libreoffice/program/soffice.bin"_s) ||
        QProcess::execute(u"/usr/bin/python3"_s, {u"-c"_s, u"import uno"_s}) != 0)
        GTEST_SKIP() << "needs LibreOffice and its Python bridge";
    const QByteArray input = QFile::encodeName(path(u"big.csv"_s));
    ASSERT_EQ(::mkfifo(input.constData(), 0600), 0);
    const int held = ::open(input.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const auto closeInput = qScopeGuard([held] { ::close(held); });
    const QString tmp = path(u"tmp"_s);
    const auto runFolders = [&] {
        return QDir(tmp).entryList({u"tessmar-calchelper-*"_s}, QDir::Dirs | QDir::Hidden);
    };
    const auto notedPipes = [&] {
        QByteArrayList pipes;
        const QStringList folders = runFolders();
        if (folders.isEmpty())
            return pipes;
        for (const QByteArray &line :
             readFile(tmp + u'/' + folders.first() + u"/office-pipes"_s).split('\n')) {
            if (!line.isEmpty())
                pipes << line;
        }
        return pipes;
    };
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        writeFile(path(u"out/big.xlsx"_s), "old");
        writeTsc("FIL_CSV2XLS(" + path(u"big.csv"_s).toUtf8() + "," +
                 path(u"out/big.xlsx"_s).toUtf8() + ")\r\n");
        QProcessEnvironment env = environment({});
        env.insert(u"TESSMAR_CALC"_s, calcHelperScript());
        env.remove(u"TESSMAR_CALC_PIPE"_s);
        proc.setProcessEnvironment(env);
        proc.setWorkingDirectory(dir.path());
        proc.start(tessmarBinary(), {path(u"Tessmar.tsc"_s)});
        ASSERT_TRUE(proc.waitForStarted());
        // The conversion is under way once the office that stays (one on a new profile first
        // sets it up and ends) answers on the helper's pipe; its own pipe is noted by then.
        ASSERT_TRUE(processEventsUntil(
            [&] {
                const QByteArrayList noted = notedPipes();
                const auto has = [&](const std::function<bool(const QByteArray &)> &Pipe) {
                    return std::any_of(noted.begin(), noted.end(), Pipe);
                };
                return (has([](const QByteArray &Pipe) {
                            return Pipe.contains("SingleOfficeIPC");
                        }) &&
                        has([](const QByteArray &Pipe) {
                            return Pipe.contains("tessmarcalc") && socketListened(Pipe);
                        })) ||
                       proc.state() == QProcess::NotRunning;
            },
            kRunLimitMs));
        ASSERT_EQ(proc.state(), QProcess::Running) << proc.readAllStandardError().constData();
        const QByteArrayList pipes = notedPipes();
        const QList<int64_t> conversion = processesStartedIn(tmp + u'/' + runFolders().value(0));
        ASSERT_GE(conversion.size(), 2) << "no helper and office found";
        QElapsedTimer sinceStop;
        sinceStop.start();
        ASSERT_EQ(::kill(pid_t(proc.processId()), signal), 0);
        ASSERT_TRUE(signal == SIGKILL ? waitForRunEnd(proc)
                                      : waitForStopEnd(proc, sinceStop, kAtOnceLimitMs));
        // The office goes with its helper, and the helper with the run.
        EXPECT_TRUE(processEventsUntil(
            [&] {
                return std::none_of(conversion.begin(), conversion.end(),
                                    [](int64_t Pid) { return processAlive(Pid); });
            },
            kAtOnceLimitMs))
            << "the office outlived the run";
        if (signal == SIGTERM) {
            EXPECT_EQ(proc.exitCode(), 104) << proc.readAllStandardError().constData();
        } else {
            // Then a plain run.
            EXPECT_FALSE(runFolders().isEmpty());
            writeTsc("@x=1\r\n");
            proc.setProcessEnvironment(environment({}));
            proc.start(tessmarBinary(), {path(u"Tessmar.tsc"_s)});
            ASSERT_TRUE(waitForRunEnd(proc));
            EXPECT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().constData();
        }
        EXPECT_EQ(readFile(path(u"out/big.xlsx"_s)), "old");
        EXPECT_EQ(runFolders(), QStringList());
        // The profile and the office's own temporary files were in the run's folder.
        EXPECT_EQ(
            QDir(tmp).entryList({u"lu*"_s, u"tessmar-calc-*"_s}, QDir::AllEntries | QDir::Hidden),
            QStringList());
        EXPECT_EQ(
            QDir(path(u"out"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{u"big.xlsx"_s});
        for (const QByteArray &pipe : pipes)
            EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(pipe))) << pipe.constData();
    }
}
