// A stop signal that finds the real program held in a call that never returns (a preload
// library makes an open, or the wait for a child, sleep for good): the program still ends a
// fixed time later, with 104 as its exit status and in the end file that the run would write,
// and the programs it waits for end with it.
#include "app/tessmarbinary.h"
#include "support/eventwait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

bool processGone(qint64 Pid)
{
    const QByteArray stat = readFile(u"/proc/%1/stat"_s.arg(Pid), {});
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.size() < close + 3 || stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

// The signal was sent and not yet taken by a handler.
bool signalWaitsForHandler(qint64 Pid, int Signal)
{
    for (const QByteArray &line : readFile(u"/proc/%1/status"_s.arg(Pid), {}).split('\n')) {
        if (line.startsWith("ShdPnd:") || line.startsWith("SigPnd:")) {
            if (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (Signal - 1)))
                return true;
        }
    }
    return false;
}

class TessmarStopNet : public TessmarBinaryTest
{
protected:
    void SetUp() override
    {
        TessmarBinaryTest::SetUp();
        ASSERT_TRUE(QFileInfo::exists(hangShim())) << qPrintable(hangShim());
        shim = hangShim();
        // A copy of its own; its shared memory block, which a process ended by the net leaves
        // as a killed one does, lies in the scratch lock folder.
        name = u"tstopnet-"_s + QFileInfo(dir.path()).fileName().section(u'-', -1);
        program = path(u"bin/"_s + name);
        ASSERT_TRUE(QDir().mkpath(path(u"bin"_s)));
        ASSERT_TRUE(QDir().mkpath(path(u"locks"_s)));
        ASSERT_TRUE(QDir().mkpath(path(u"run"_s)));
        ASSERT_TRUE(QFile::copy(tessmarBinary(), program));
        writeFile(path(name + u".ini"_s), "[General]\r\nClearCommandLog=0\r\n");
    }
    void TearDown() override
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished();
        }
    }

    // Starts the run of run/Tessmar.tsc with the open of Held (or the wait for a child) held
    // for good; true once the program sleeps there.
    bool startHeld(const QString &Held, bool HoldChildWait = false,
                   const QProcessEnvironment &Base = QProcessEnvironment::systemEnvironment(),
                   bool AsUser = false)
    {
        QProcessEnvironment env = Base;
        env.insert(u"LD_PRELOAD"_s, shim);
        env.insert(u"TESSMAR_HANG_OPEN"_s, Held);
        if (!heldPrefix.isEmpty())
            env.insert(u"TESSMAR_HANG_OPEN_PREFIX"_s, heldPrefix);
        // Where the library says that it holds: the caller's place, or the scratch folder.
        const QString mark = env.value(u"TESSMAR_HANG_MARK"_s, path(u"held.mark"_s));
        env.insert(u"TESSMAR_HANG_MARK"_s, mark);
        if (HoldChildWait)
            env.insert(u"TESSMAR_HANG_PIDFD_POLL"_s, u"1"_s);
        // The preload library comes before the sanitizer's runtime.
        const QString asan = env.value(u"ASAN_OPTIONS"_s);
        env.insert(u"ASAN_OPTIONS"_s,
                   asan + (asan.isEmpty() ? u""_s : u":"_s) + u"verify_asan_link_order=0"_s);
        proc.setProcessEnvironment(env);
        if (AsUser) {
            const UnprivilegedCommand user =
                unprivilegedCommand(program, {path(u"run/Tessmar.tsc"_s)});
            proc.start(user.program, user.args);
        } else {
            proc.start(program, {path(u"run/Tessmar.tsc"_s)});
        }
        if (!proc.waitForStarted())
            return false;
        return processEventsUntil([&] {
                   return QFileInfo::exists(mark) || proc.state() == QProcess::NotRunning;
               }) &&
               proc.state() != QProcess::NotRunning;
    }
    // Sends Signal: the program ends as stopped, and EndFile says so.
    void stopAndCheck(int Signal, const QString &EndFile)
    {
        QElapsedTimer sinceStop;
        sinceStop.start();
        ASSERT_EQ(::kill(pid_t(proc.processId()), Signal), 0);
        ASSERT_TRUE(waitForStopEnd(proc, sinceStop, kStopNetLimitMs))
            << "still running after the stop";
        const QByteArray errors = stopErrors = proc.readAllStandardError();
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit) << errors.constData();
        EXPECT_EQ(proc.exitCode(), 104) << errors.constData();
        EXPECT_EQ(readFile(EndFile), "104");
        EXPECT_TRUE(errors.contains(": still running 5 s after the stop signal: ended"))
            << errors.constData();
        EXPECT_FALSE(QFileInfo::exists(path(u"after.txt"_s)));
        // Nothing half-made is left beside it.
        const QStringList left = QFileInfo(EndFile).dir().entryList(
            {u".tessmar-*"_s}, QDir::Files | QDir::Hidden | QDir::System);
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    }

    ScopedEnv lockDir{"TESSMAR_LOCK_DIR", dir.filePath(u"locks"_s).toUtf8()};
    // Every open of a path that begins so is held as well (the net's own writes).
    QString heldPrefix;
    // What the program said on standard error, read by stopAndCheck.
    QByteArray stopErrors;
    QString name;
    QString program;
    // The preload library the run loads (a copy the user reaches for its runs).
    QString shim;
    QProcess proc;
};

} // namespace

// Each stop signal, a run held in an open after it moved its results elsewhere, and a start
// held before any run: the end file is the one the run would write at that moment, and it is
// written as the run writes it.
TEST_F(TessmarStopNet, EachStopSignalEndsAProgramHeldInAnOpen)
{
    struct Case
    {
        const char *name;
        int signal;
        QString held;
        QString endFile;
    };
    const Case cases[] = {
        {"SIGTERM in a read", SIGTERM, path(u"run/hang.txt"_s), path(u"res/Tessmar.end"_s)},
        {"SIGINT in a read", SIGINT, path(u"run/hang.txt"_s), path(u"res/Tessmar.end"_s)},
        {"SIGHUP in a read", SIGHUP, path(u"run/hang.txt"_s), path(u"res/Tessmar.end"_s)},
        {"SIGTERM at the start", SIGTERM, path(name + u".ini"_s), path(u"Tessmar.end"_s)},
    };
    ASSERT_TRUE(QDir().mkpath(path(u"res"_s)));
    writeTsc("CMDRESDIR=" + path(u"res"_s).toUtf8() + "\r\n@x=@^" +
                 path(u"run/hang.txt"_s).toUtf8() + "\r\n@^" + path(u"after.txt"_s).toUtf8() +
                 "=1\r\n",
             u"run/Tessmar.tsc"_s);
    writeFile(path(u"run/hang.txt"_s), "text");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An old end file at every name: only the one the run would write says 104.
        for (const QString &folder : {u""_s, u"run/"_s, u"res/"_s})
            writeFile(path(folder + u"Tessmar.end"_s), "0");
        QFile::remove(path(u"held.mark"_s));
        ASSERT_TRUE(startHeld(c.held)) << proc.readAllStandardError().constData();
        // A link planted at the end file's name is replaced, never followed.
        writeFile(path(u"outside.txt"_s), "keep");
        QFile::remove(c.endFile);
        ASSERT_TRUE(QFile::link(path(u"outside.txt"_s), c.endFile));
        stopAndCheck(c.signal, c.endFile);
        EXPECT_FALSE(QFileInfo(c.endFile).isSymLink());
        EXPECT_EQ(readFile(path(u"outside.txt"_s)), "keep");
        for (const QString &folder : {u""_s, u"run/"_s, u"res/"_s}) {
            const QString other = path(folder + u"Tessmar.end"_s);
            if (other != c.endFile) {
                EXPECT_NE(readFile(other, {}), "104") << qPrintable(other);
            }
        }
    }
}

// The run (its results in the program folder) waits for a program, which leads a group with a
// program of its own; the wait never returns. Both programs end with the run.
TEST_F(TessmarStopNet, TheProgramsARunWaitsForEndWithIt)
{
    const QString script = path(u"waited.sh"_s);
    writeFile(script, "#!/bin/sh\nsleep 600 &\necho $$ $! > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\n"
                      "exec sleep 600\n");
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther));
    writeTsc("EXECUTEEXT(" + script.toUtf8() + "," + path(u"pids"_s).toUtf8() + ",,600000)\r\n@^" +
                 path(u"after.txt"_s).toUtf8() + "=1\r\n",
             u"run/Tessmar.tsc"_s);
    ASSERT_TRUE(startHeld({}, true)) << proc.readAllStandardError().constData();
    ASSERT_TRUE(processEventsUntil([&] { return QFileInfo::exists(path(u"pids"_s)); }));
    const QList<QByteArray> pids = readFile(path(u"pids"_s)).trimmed().split(' ');
    ASSERT_EQ(pids.size(), 2);
    const qint64 leader = pids[0].toLongLong();
    const qint64 member = pids[1].toLongLong();
    ASSERT_FALSE(processGone(leader));
    ASSERT_FALSE(processGone(member));
    stopAndCheck(SIGTERM, path(u"Tessmar.end"_s));
    EXPECT_TRUE(processEventsUntil([&] { return processGone(leader) && processGone(member); },
                                   kAtOnceLimitMs));
    for (const qint64 pid : {leader, member}) {
        if (!processGone(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
}

// Ctrl+C twice ends a held program at once, as the second one always did: killed by SIGINT, not
// ended by the net, and the old end file is left as it was.
TEST_F(TessmarStopNet, ASecondInterruptStillEndsAHeldProgramAtOnce)
{
    writeTsc("@x=@^" + path(u"run/hang.txt"_s).toUtf8() + "\r\n", u"run/Tessmar.tsc"_s);
    writeFile(path(u"run/hang.txt"_s), "text");
    ASSERT_TRUE(startHeld(path(u"run/hang.txt"_s))) << proc.readAllStandardError().constData();
    writeFile(path(u"Tessmar.end"_s), "0");
    const qint64 pid = proc.processId();
    ASSERT_EQ(::kill(pid_t(pid), SIGINT), 0);
    ASSERT_TRUE(processEventsUntil([&] { return !signalWaitsForHandler(pid, SIGINT); }));
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    ASSERT_EQ(::kill(pid_t(pid), SIGINT), 0);
    ASSERT_TRUE(waitForStopEnd(proc, sinceSecond, kAtOnceLimitMs));
    EXPECT_EQ(proc.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(endFile(), "0");
    EXPECT_FALSE(proc.readAllStandardError().contains("after the stop signal"));
}

// Run as a user, the net's end file in a sticky result folder is another user's file, which
// the run may neither replace nor remove: it is left as it was, and the run says so (74).
TEST_F(TessmarStopNet, AnotherUsersEndFileInAStickyFolderIsLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the program as another user, which needs root";
    constexpr uid_t kPlantingUser = 12345;
    const auto encoded = [](const QString &Name) { return QFile::encodeName(Name); };
    ASSERT_EQ(::chmod(encoded(dir.path()).constData(), 0755), 0);
    // The user runs the program and the preload library from copies it can reach.
    QString why;
    shim = copyForUser(hangShim(), path(u"bin"_s), kUnprivilegedUser, why);
    if (shim.isEmpty() || copyForUser(program, path(u"bin"_s), kUnprivilegedUser, why).isEmpty())
        GTEST_SKIP() << qPrintable(why);
    const QString app = path(u"app"_s);
    ASSERT_TRUE(QDir().mkpath(app));
    writeFile(app + u'/' + name + u".ini"_s, "[General]\r\nClearCommandLog=0\r\n");
    ASSERT_TRUE(QDir().mkpath(path(u"res"_s)));
    for (const QString &folder : {app, path(u"locks"_s), path(u"res"_s)})
        ASSERT_EQ(::chmod(encoded(folder).constData(), 01777), 0);
    // The old end file cannot be removed there either (108): the run goes on to the held read.
    writeTsc("stoponerror=0\r\nCMDRESDIR=" + path(u"res"_s).toUtf8() + "\r\n@x=@^" +
                 path(u"run/hang.txt"_s).toUtf8() + "\r\n",
             u"run/Tessmar.tsc"_s);
    writeFile(path(u"run/hang.txt"_s), "text");
    const QString planted = path(u"res/Tessmar.end"_s);
    writeFile(planted, "0");
    ASSERT_EQ(::chown(encoded(planted).constData(), kPlantingUser, kPlantingUser), 0);
    ASSERT_EQ(::chmod(encoded(planted).constData(), 0666), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TESSMAR_APPDIR"_s, app);
    env.insert(u"HOME"_s, app);
    env.insert(u"XDG_CONFIG_HOME"_s, app + u"/config"_s);
    env.insert(u"KELVO_REGISTRY_DIR"_s, app + u"/registry"_s);
    env.insert(u"TESSMAR_LOCK_DIR"_s, path(u"locks"_s));
    env.remove(u"XDG_RUNTIME_DIR"_s);
    env.insert(u"TESSMAR_HANG_MARK"_s, app + u"/held.mark"_s);
    ASSERT_TRUE(startHeld(path(u"run/hang.txt"_s), false, env, true))
        << proc.readAllStandardError().constData();
    QElapsedTimer sinceStop;
    sinceStop.start();
    ASSERT_EQ(::kill(pid_t(proc.processId()), SIGTERM), 0);
    ASSERT_TRUE(waitForStopEnd(proc, sinceStop, kStopNetLimitMs)) << "still running after the stop";
    const QByteArray errors = proc.readAllStandardError();
    EXPECT_EQ(proc.exitCode(), 74) << errors.constData();
    EXPECT_TRUE(errors.contains("still running 5 s after the stop signal")) << errors.constData();
    EXPECT_EQ(readFile(planted), "0");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(encoded(planted).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, kPlantingUser);
}

// The net names the command it found held, its secrets masked, on standard error and in a 104
// line of Commands.log, and the program log keeps the lines it had cached. A run held before
// its first command is named by no command.
TEST_F(TessmarStopNet, TheNetNamesTheHeldCommandAndKeepsTheLog)
{
    // The held file's name holds the password, which every line shows masked.
    const QString held = path(u"run/robot-pass.txt"_s);
    writeTsc("LOGINPASS=robot-pass\r\n@x=1\r\n@x=@^" + held.toUtf8() + "\r\n@^" +
                 path(u"after.txt"_s).toUtf8() + "=1\r\n",
             u"run/Tessmar.tsc"_s);
    writeFile(held, "text");
    ASSERT_TRUE(startHeld(held)) << proc.readAllStandardError().constData();
    stopAndCheck(SIGTERM, path(u"Tessmar.end"_s));
    const QByteArray &errors = stopErrors;
    const QByteArray shown = "@x=@^" + path(u"run/***.txt"_s).toUtf8();
    EXPECT_TRUE(errors.contains(
        ": still running 5 s after the stop signal: ended in command 3: " + shown + "\n"))
        << errors.constData();
    const QList<QByteArray> lines = readFile(path(u"Commands.log"_s)).split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].startsWith("CMD;00104;" + shown + ";"))
        << lines[lines.size() - 2].constData();
    EXPECT_TRUE(lines.last().isEmpty());
    EXPECT_FALSE(readFile(path(u"Commands.log"_s)).contains("robot-pass"));
    const QByteArray log = readFile(path(u"Data/Log/"_s + name + u".log"_s));
    EXPECT_TRUE(log.contains("@x=1")) << log.constData();
    EXPECT_FALSE(log.contains("robot-pass"));
    EXPECT_FALSE(errors.contains("cached lines")) << errors.constData();
}

// The net's line is the line of a stopped command as the run writes it, byte for byte: for a
// plain text (which the net puts together itself), one that the field quotes, and one beyond
// ASCII (written in the ANSI code page).
TEST_F(TessmarStopNet, TheNetsLineIsAStoppedCommandsLine)
{
    const QByteArray command = "@x=@^" + path(u"run/"_s).toUtf8();
    const QByteArray stopped = ";[104]:P\xF8"
                               "eru\x9A"
                               "eno u\x9E"
                               "ivatelem\r\n";
    struct Case
    {
        QString held; // below run/
        QByteArray field;
    } cases[] = {
        {u"held.txt"_s, command + "held.txt"},
        {u"held;x.txt"_s, '"' + command + "held;x.txt\""},
        {u"\u010Desky.txt"_s, command + "\xE8"
                                        "esky.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.held.toStdString());
        const QString held = path(u"run/"_s + c.held);
        writeTsc("\xEF\xBB\xBF@x=@^" + held.toUtf8() + "\r\n@^" + path(u"after.txt"_s).toUtf8() +
                     "=1\r\n",
                 u"run/Tessmar.tsc"_s);
        writeFile(held, "text");
        QFile::remove(path(u"Commands.log"_s));
        QFile::remove(path(u"held.mark"_s));
        ASSERT_TRUE(startHeld(held)) << proc.readAllStandardError().constData();
        stopAndCheck(SIGTERM, path(u"Tessmar.end"_s));
        const QByteArray log = readFile(path(u"Commands.log"_s));
        EXPECT_TRUE(log.endsWith("\nCMD;00104;" + c.field + stopped)) << log.constData();
    }
}

// The net's own end-file write held as well: the process still ends, with 74, and the line
// names the end file, as for every 74.
TEST_F(TessmarStopNet, AHeldEndFileWriteIsSaid)
{
    writeTsc("@x=@^" + path(u"run/hang.txt"_s).toUtf8() + "\r\n", u"run/Tessmar.tsc"_s);
    writeFile(path(u"run/hang.txt"_s), "text");
    heldPrefix = path(u".tessmar-"_s);
    ASSERT_TRUE(startHeld(path(u"run/hang.txt"_s))) << proc.readAllStandardError().constData();
    QElapsedTimer sinceStop;
    sinceStop.start();
    ASSERT_EQ(::kill(pid_t(proc.processId()), SIGTERM), 0);
    ASSERT_TRUE(waitForStopEnd(proc, sinceStop, kStopNetHeldEndFileLimitMs))
        << "still running after the stop";
    const QByteArray errors = proc.readAllStandardError();
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit) << errors.constData();
    EXPECT_EQ(proc.exitCode(), 74) << errors.constData();
    EXPECT_TRUE(errors.contains(": still running 5 s after the stop signal: ended in command 1: "))
        << errors.constData();
    EXPECT_TRUE(errors.contains(": cannot write " + path(u"Tessmar.end"_s).toUtf8() + ": "))
        << errors.constData();
}
