// Ctrl+C (SIGINT) and a closed terminal (SIGHUP) sent to the real program while it waits: the
// run stops as with SIGTERM, with 104 in its END line, in Tessmar.end and as the exit status,
// and its shared memory block is gone. A stop before the run (start-up, -startwait) ends it as
// stopped too; a result folder's old end file goes as soon as the run takes the folder; a
// second run with the same result folder is told so.
#include "platform/processes.h"
#include "platform/sharedmemblock.h"

#include "app/tessmarbinary.h"
#include "support/eventwait.h"
#include "support/simserver.h"
#include "support/xvfb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The main thread sleeps in an event loop's poll with a time-out: a wait, not the short steps
// between two commands (a lock or a write would sleep elsewhere).
bool sleepsInEventLoop(qint64 Pid)
{
    const QByteArray stat = readFile(u"/proc/%1/stat"_s.arg(Pid), {});
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.mid(close + 2, 1) == "S" &&
           readFile(u"/proc/%1/wchan"_s.arg(Pid), {}).contains("poll");
}

// The main thread sleeps in a timed wait: an event loop's poll or a plain sleep.
bool sleepsInATimedWait(qint64 Pid)
{
    const QByteArray stat = readFile(u"/proc/%1/stat"_s.arg(Pid), {});
    const qsizetype close = stat.lastIndexOf(')');
    const QByteArray wchan = readFile(u"/proc/%1/wchan"_s.arg(Pid), {});
    return close >= 0 && stat.mid(close + 2, 1) == "S" &&
           (wchan.contains("poll") || wchan.contains("nanosleep"));
}

// The process waits for an flock that another holds: it sleeps between two tries.
bool waitsForALock(qint64 Pid)
{
    const QByteArray stat = readFile(u"/proc/%1/stat"_s.arg(Pid), {});
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.mid(close + 2, 1) == "S" &&
           readFile(u"/proc/%1/wchan"_s.arg(Pid), {}).contains("nanosleep");
}

QList<qint64> childrenRunning(qint64 Pid, const QString &ExeName)
{
    QList<qint64> found;
    for (const ProcessEntry &entry : processSnapshot()) {
        if (entry.parentPid == Pid && entry.exeName == ExeName)
            found << entry.pid;
    }
    return found;
}

class TessmarStop : public TessmarBinaryTest
{
protected:
    void SetUp() override
    {
        TessmarBinaryTest::SetUp();
        // A copy of its own: the shared memory block is named after the program, and other
        // runs of tessmar may hold theirs.
        name = u"tstop-"_s + QFileInfo(dir.path()).fileName().section(u'-', -1);
        program = path(u"bin/"_s + name);
        ASSERT_TRUE(QDir().mkpath(path(u"bin"_s)));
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

    // Starts the run of Tessmar.tsc and waits until Ready holds (false: it never did).
    bool startUntil(const std::function<bool()> &Ready, const QStringList &Args = {})
    {
        proc.start(program, Args);
        if (!proc.waitForStarted())
            return false;
        return processEventsUntil([&] { return Ready() || proc.state() == QProcess::NotRunning; },
                                  kPeerStartLimitMs) &&
               proc.state() != QProcess::NotRunning;
    }
    bool commandLogged(const QByteArray &Prefix) const
    {
        for (const QByteArray &line : cmdLines()) {
            if (line.mid(10).startsWith(Prefix))
                return true;
        }
        return false;
    }
    QByteArray cmdLine(const QByteArray &Prefix) const
    {
        for (const QByteArray &line : cmdLines()) {
            if (line.mid(10).startsWith(Prefix))
                return line;
        }
        return "<no line " + Prefix + ">";
    }
    QString sharedMemFile() const
    {
        return sharedMemFilePath(u"Global\\SHAREDMEM_QZAPP_GLOBAL_"_s + name);
    }
    // Sends the signal and checks what the stopped run left behind; it ends within BoundMs.
    void stopAndCheck(int Signal, qint64 BoundMs = kAtOnceLimitMs)
    {
        EXPECT_TRUE(QFileInfo::exists(sharedMemFile())) << qPrintable(sharedMemFile());
        QElapsedTimer sinceStop;
        sinceStop.start();
        ASSERT_EQ(::kill(pid_t(proc.processId()), Signal), 0);
        ASSERT_TRUE(waitForStopEnd(proc, sinceStop, BoundMs));
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit) << proc.readAllStandardError().data();
        EXPECT_EQ(proc.exitCode(), 104);
        EXPECT_EQ(endFile(), "104");
        const QByteArray log = readFile(path(u"Commands.log"_s));
        EXPECT_TRUE(log.contains("\r\nEND;00104;Konec;")) << log.constData();
        EXPECT_FALSE(QFileInfo::exists(path(u"after.txt"_s)));
        EXPECT_FALSE(QFileInfo::exists(sharedMemFile()));
    }

    QString name;
    QString program;
    QProcess proc;
};

} // namespace

TEST_F(TessmarStop, InterruptStopsALongLoop)
{
    writeTsc("while 1=1 do begin\r\n@x=1\r\nend\r\n@^after.txt=1\r\n");
    ASSERT_TRUE(startUntil([&] { return !cmdLines().isEmpty(); }));
    stopAndCheck(SIGINT);
}

// With a window, even one that TESTSCR keeps open after the run.
TEST_F(TessmarStop, InterruptStopsARunWithAWindow)
{
    ChildrenOnXvfb x;
    if (!x.start())
        GTEST_SKIP() << "Xvfb not available";
    writeTsc("while 1=1 do begin\r\n@x=1\r\nend\r\n@^after.txt=1\r\n");
    ASSERT_TRUE(startUntil([&] { return !cmdLines().isEmpty(); }, {u"-TESTSCR"_s}));
    stopAndCheck(SIGINT);
}

// The SLEEP runs once the line before it is logged and the program sleeps in its event loop.
TEST_F(TessmarStop, HangUpStopsASleep)
{
    writeTsc("@^ready.txt=1\r\nSLEEP(600000)\r\n@^after.txt=1\r\n");
    ASSERT_TRUE(startUntil(
        [&] { return commandLogged("@^ready.txt") && sleepsInEventLoop(proc.processId()); }));
    stopAndCheck(SIGHUP);
    EXPECT_TRUE(cmdLine("SLEEP").startsWith("CMD;00104;")) << cmdLine("SLEEP").constData();
}

// A copy from a pipe that nobody writes does not hold the run where no stop reaches it: it is
// refused at once, the run goes on, and SIGTERM ends it as any other, with nothing left in the
// target folder.
TEST_F(TessmarStop, TermStopsARunThatCopiedFromAPipe)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(u"idle.fifo"_s)).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(path(u"out"_s)));
    writeTsc("COPYFILE(" + path(u"idle.fifo"_s).toUtf8() + "," + path(u"out/"_s).toUtf8() +
             ")\r\n@^ready.txt=@result\r\nSLEEP(600000)\r\n@^after.txt=1\r\n");
    ASSERT_TRUE(startUntil(
        [&] { return commandLogged("@^ready.txt") && sleepsInEventLoop(proc.processId()); }));
    stopAndCheck(SIGTERM);
    EXPECT_EQ(readFile(path(u"ready.txt"_s)), "False");
    EXPECT_EQ(QDir(path(u"out"_s))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
}

// A server that never answers: the reply wait ends on the stop, not at its time-out.
TEST_F(TessmarStop, InterruptStopsTheWaitForTheServer)
{
    SimServer sim(uR"({"session_key": "random", "config": {"GLOBALTIMEOUT": "600000"},
      "users": [{"id": "5", "name": "robot", "password": "robot-pass", "permits": "*=+"}],
      "rules": [{"match": {"tab": "HANG"}, "silence": true},
                {"match": {"inal": "TESSMARCMD"}, "reply": "OK"}]})"_s);
    ASSERT_TRUE(sim.isRunning());
    writeTsc("IP=" + sim.address().toUtf8() +
             "\r\nLOGINPASS=robot-pass\r\nHANG\r\n@^after.txt=1\r\n");
    ASSERT_TRUE(startUntil([&] {
        for (const QJsonObject &rec : sim.records()) {
            if (rec.value(u"tab"_s).toString() == u"HANG"_s)
                return true;
        }
        return false;
    }));
    stopAndCheck(SIGINT);
    EXPECT_TRUE(cmdLine("HANG").startsWith("CMD;00104;")) << cmdLine("HANG").constData();
}

// A forwarded command that uploaded files is stopped while the server holds an answer: the
// reply to the command, or an upload step of its second file. Its uploads are deleted on the
// server all the same, before the run disconnects, also when the server takes its time with
// each deletion: the server's folder is empty afterwards.
TEST_F(TessmarStop, TermDeletesTheUploadsOfAForwardedCommand)
{
    struct Case
    {
        QString rule;
        std::function<bool(const QJsonObject &)> held;
        bool commandSent;
    } const cases[] = {
        {uR"({"match": {"inal": "TESSMARCMD", "tab": "XMLIMPORTEX"}, "silence": true})"_s,
         [](const QJsonObject &Rec) { return Rec.value(u"tab"_s).toString() == u"XMLIMPORTEX"; },
         true},
        {uR"({"match": {"type": 9, "text_re": "^FILENAME.b[.]xml"}, "silence": true})"_s,
         [](const QJsonObject &Rec) {
             return Rec.value(u"type"_s).toInt() == 9 &&
                    Rec.value(u"text"_s).toString().endsWith(u"b.xml"_s);
         },
         false},
    };
    writeFile(path(u"a.csv"_s), "1;a\r\n");
    writeFile(path(u"b.xml"_s), "<b/>");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule.toStdString());
        const QString files = path(u"server"_s);
        QDir(files).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(files + u"/SRVTSMDIR"_s));
        SimServer sim(uR"({"session_key": "random", "config": {"GLOBALTIMEOUT": "600000"},
          "users": [{"id": "5", "name": "robot", "password": "robot-pass", "permits": "*=+"}],
          "rules": [{"match": {"inal": "EXCOMMANDS", "tab": "DELETEFILE"}, "delay_ms": 300,
                      "builtin": true}, )"_s +
                          c.rule + uR"(, {"match": {"inal": "TESSMARCMD"}, "reply": "OK"}]})"_s,
                      {u"--files"_s, files});
        ASSERT_TRUE(sim.isRunning()) << sim.errorOutput().constData();
        QFile::remove(path(u"Commands.log"_s));
        writeTsc("IP=" + sim.address().toUtf8() +
                 "\r\nLOGINPASS=robot-pass\r\nFILE=a.csv\r\nXMLIMPORTEX(x,b.xml)\r\n"
                 "@^after.txt=1\r\n");
        ASSERT_TRUE(startUntil([&] {
            for (const QJsonObject &rec : sim.records()) {
                if (c.held(rec))
                    return true;
            }
            return false;
        }));
        // Up to 2 s for each deletion.
        stopAndCheck(SIGTERM, 2 * 2000 + kAtOnceLimitMs);
        EXPECT_TRUE(cmdLine("XMLIMPORTEX").startsWith("CMD;00104;"))
            << cmdLine("XMLIMPORTEX").constData();
        QStringList deleted;
        bool commandSent = false;
        for (const QJsonObject &rec : sim.records()) {
            commandSent |= rec.value(u"tab"_s).toString() == u"XMLIMPORTEX";
            if (rec.value(u"tab"_s).toString() == u"DELETEFILE")
                deleted << rec.value(u"par"_s).toString();
        }
        EXPECT_EQ(commandSent, c.commandSent);
        EXPECT_TRUE(deleted.contains(u"a.csv#SRVTSMDIR"_s)) << deleted.join(u' ').toStdString();
        EXPECT_TRUE(deleted.contains(u"b.xml#SRVTSMDIR"_s)) << deleted.join(u' ').toStdString();
        EXPECT_EQ(QDir(files + u"/SRVTSMDIR"_s).entryList(QDir::Files | QDir::Hidden),
                  QStringList());
    }
}

// The real 7zz on data that keeps it busy: it is ended with the run, and with "ae" the stop is
// the command's error; the stopped new archive is removed and the old one stays.
TEST_F(TessmarStop, InterruptStopsASevenZipRun)
{
    ASSERT_TRUE(QDir().mkpath(path(u"data"_s)));
    QFile random(u"/dev/urandom"_s);
    QFile data(path(u"data/big.bin"_s));
    ASSERT_TRUE(random.open(QIODevice::ReadOnly) && data.open(QIODevice::WriteOnly));
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(data.write(random.read(1 << 20)), 1 << 20);
    data.close();
    writeFile(path(u"a.7z"_s), "the last backup");
    writeTsc("FIL_COMPRESS(" + path(u"data"_s).toUtf8() + ",*.bin," + path(u"a.7z"_s).toUtf8() +
             ",'ni,ae')\r\n@^after.txt=1\r\n");
    QList<qint64> sevenZip;
    ASSERT_TRUE(startUntil([&] {
        sevenZip = childrenRunning(proc.processId(), u"7zz"_s);
        return !sevenZip.isEmpty();
    }));
    stopAndCheck(SIGINT);
    EXPECT_TRUE(cmdLine("FIL_COMPRESS").startsWith("CMD;00104;"))
        << cmdLine("FIL_COMPRESS").constData();
    for (const qint64 pid : sevenZip)
        EXPECT_FALSE(processAlive(pid)) << "7zz " << pid;
    EXPECT_EQ(readFile(path(u"a.7z"_s)), "the last backup");
    EXPECT_TRUE(
        QDir(path(u"."_s)).entryList({u".a.7z.*"_s}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

// SIGTERM during -startwait ends the program at once as stopped: no command runs, and the end
// file says 104, never the old run's 0.
TEST_F(TessmarStop, TermSignalDuringStartWaitEndsAsStopped)
{
    writeFile(path(u"Tessmar.end"_s), "0");
    writeTsc("@^after.txt=1\r\n");
    ASSERT_TRUE(
        startUntil([&] { return sleepsInATimedWait(proc.processId()); }, {u"-startwait=600"_s}));
    QElapsedTimer sinceStop;
    sinceStop.start();
    ASSERT_EQ(::kill(pid_t(proc.processId()), SIGTERM), 0);
    ASSERT_TRUE(waitForStopEnd(proc, sinceStop, kAtOnceLimitMs));
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit) << proc.readAllStandardError().data();
    EXPECT_EQ(proc.exitCode(), 104);
    EXPECT_EQ(endFile(), "104");
    EXPECT_FALSE(QFileInfo::exists(path(u"after.txt"_s)));
    EXPECT_FALSE(QFileInfo::exists(path(u"Commands.log"_s)));
}

// A start held on the instance guard's gate (another holder keeps it): the signals are caught
// from the first moment, and the first stop ends the wait for the gate at once, while it is
// still held; the program ends as stopped. A Ctrl+C after SIGTERM is the first one and ends
// nothing by itself.
TEST_F(TessmarStop, StopEndsAStartHeldOnTheGate)
{
    const QString locks = path(u"locks"_s);
    ASSERT_TRUE(QDir().mkpath(locks));
    ScopedEnv lockDir{"TESSMAR_LOCK_DIR", locks.toUtf8()};
    writeTsc("@^after.txt=1\r\n");
    for (const int first : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(first);
        writeFile(path(u"Tessmar.end"_s), "0");
        QFile gate(locks + u"/tessmar-"_s + QString::number(::getuid()) + u"-MUTEX_QZAPP_LOCAL_"_s +
                   name + u".lock.gate"_s);
        ASSERT_TRUE(gate.open(QIODevice::ReadWrite));
        ASSERT_EQ(::flock(gate.handle(), LOCK_EX), 0);
        ASSERT_TRUE(startUntil([&] { return waitsForALock(proc.processId()); }));
        const pid_t pid = pid_t(proc.processId());
        QElapsedTimer sinceStop;
        sinceStop.start();
        ASSERT_EQ(::kill(pid, first), 0);
        if (first == SIGTERM)
            ::kill(pid, SIGINT);
        ASSERT_TRUE(waitForStopEnd(proc, sinceStop, kAtOnceLimitMs));
        gate.close();
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(proc.exitCode(), 104);
        EXPECT_EQ(endFile(), "104");
        EXPECT_FALSE(QFileInfo::exists(path(u"after.txt"_s)));
    }
}

// CMDRESDIR takes the folder's old end file away at once: it never answers for the run, not
// while it runs and not after it was killed.
TEST_F(TessmarStop, ResultFolderLosesItsOldEndFileWhenTheRunTakesIt)
{
    const QString res = path(u"res"_s);
    ASSERT_TRUE(QDir().mkpath(res));
    writeFile(res + u"/Tessmar.end"_s, "0");
    writeTsc("CMDRESDIR=" + res.toUtf8() + "\r\n@^ready.txt=1\r\nSLEEP(600000)\r\n");
    ASSERT_TRUE(startUntil([&] {
        return readFile(res + u"/Commands.log"_s).contains("@^ready.txt") &&
               sleepsInEventLoop(proc.processId());
    }));
    EXPECT_FALSE(QFileInfo::exists(res + u"/Tessmar.end"_s));
    proc.kill();
    ASSERT_TRUE(waitForRunEnd(proc));
    EXPECT_FALSE(QFileInfo::exists(res + u"/Tessmar.end"_s));
}

// Two runs at once with one result folder: the second says so in one line on standard error and
// runs on; another folder, or none shared, says nothing.
TEST_F(TessmarStop, SecondRunWithTheSameResultFolderSaysSo)
{
    const QString res = path(u"res"_s), other = path(u"other"_s);
    ASSERT_TRUE(QDir().mkpath(res) && QDir().mkpath(other));
    writeTsc("CMDRESDIR=" + res.toUtf8() + "\r\n@^ready.txt=1\r\nSLEEP(600000)\r\n",
             u"first.tsc"_s);
    ASSERT_TRUE(startUntil(
        [&] {
            return readFile(res + u"/Commands.log"_s).contains("@^ready.txt") &&
                   sleepsInEventLoop(proc.processId());
        },
        {path(u"first.tsc"_s)}));
    const QByteArray told = name.toUtf8() + ": another run uses the result folder ";
    struct Case
    {
        QByteArray resDir; // empty: no CMDRESDIR
        bool told;
    };
    const Case cases[] = {
        {res.toUtf8(), true},
        {res.toUtf8() + "/../res", true},
        {QByteArray(res.toUtf8()).replace('/', '\\'), true},
        {other.toUtf8(), false},
        {{}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.resDir.constData());
        writeTsc((c.resDir.isEmpty() ? QByteArray() : "CMDRESDIR=" + c.resDir + "\r\n") +
                     "@x=1\r\n",
                 u"second.tsc"_s);
        const ProcessResult r = runProcess(program, {path(u"second.tsc"_s)});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        if (c.told)
            EXPECT_TRUE(r.err.startsWith(told + QByteArray(c.resDir).replace('\\', '/')) &&
                        r.err.count('\n') == 1)
                << r.err.constData();
        else
            EXPECT_EQ(r.err, QByteArray());
    }
    EXPECT_EQ(proc.state(), QProcess::Running);
}

// A stop that comes once the run has written its end file changes neither the end file nor the
// exit status, also while the program ends and also as a second Ctrl+C. Each signal goes as soon
// as the end file is there, again and again, so that it meets each step of the program's end.
TEST_F(TessmarStop, AStopAfterTheEndFileChangesNothing)
{
    writeTsc("@x=1\r\n");
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE(run);
        QFile::remove(path(u"Tessmar.end"_s));
        proc.start(program, {});
        ASSERT_TRUE(proc.waitForStarted());
        while (!QFileInfo::exists(path(u"Tessmar.end"_s)) && proc.state() != QProcess::NotRunning) {
        }
        const pid_t pid = pid_t(proc.processId());
        if (pid > 0) {
            for (const int signal : run % 2 == 0 ? QList<int>{SIGTERM} : QList<int>{SIGINT, SIGINT})
                (void)::kill(pid, signal);
        }
        ASSERT_TRUE(waitForRunEnd(proc));
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit) << proc.readAllStandardError().data();
        EXPECT_EQ(proc.exitCode(), 0);
        EXPECT_EQ(endFile(), "0");
    }
}

// A server that floods the connection with packets of other ids while the program waits for
// its answer to the identification or to the login: a stop ends the wait, and the LOGIN line
// says 104, neither a wrong password nor a server out of reach.
TEST_F(TessmarStop, AStopDuringALoginToAFloodingServerSays104)
{
    struct Case
    {
        const char *name;
        const char *match;  // the request the server answers with the flood only
        const char *logged; // the request log's record that shows the wait
    };
    const Case cases[] = {
        {"login", R"({"inal": "USERLOGIN"})", "USERLOGIN"},
        {"identification", R"({"type": 3})", nullptr},
    };
    QString flood;
    for (int i = 0; i < 6000; ++i)
        flood +=
            (i ? u","_s : u""_s) + uR"({"type": 1, "id": 99999, "text": "OK", "delay_ms": 10})"_s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimServer sim(uR"({"session_key": "random", "config": {"GLOBALTIMEOUT": "600000"},
          "users": [{"id": "5", "name": "robot", "password": "robot-pass", "permits": "*=+"}],
          "rules": [{"match": %1, "silence": true, "after": [%2]}]})"_s.arg(
            QString::fromLatin1(c.match), flood));
        ASSERT_TRUE(sim.isRunning());
        writeTsc("IP=" + sim.address().toUtf8() + "\r\nLOGINPASS=robot-pass\r\nLOGIN\r\n");
        ASSERT_TRUE(startUntil([&] {
            for (const QJsonObject &rec : sim.records()) {
                if (c.logged ? rec.value(u"inal"_s).toString() == QLatin1String(c.logged)
                             : rec.value(u"type"_s).toInt() == 3)
                    return true;
            }
            return false;
        }));
        stopAndCheck(SIGTERM);
        EXPECT_TRUE(cmdLine("LOGIN;").startsWith("CMD;00104;")) << cmdLine("LOGIN;").constData();
    }
}

// A command that a stop ends writes one line that says 104 and nothing else, and the END line
// says it once: a command forwarded to a server that never answers, a login to a server that
// never answers.
TEST_F(TessmarStop, AStoppedCommandSays104Once)
{
    SimServer sim(uR"({"session_key": "random", "config": {"GLOBALTIMEOUT": "600000"},
      "users": [{"id": "5", "name": "robot", "password": "robot-pass", "permits": "*=+"}],
      "rules": [{"match": {"tab": "HANG"}, "silence": true}]})"_s);
    ASSERT_TRUE(sim.isRunning());
    SimServer silent(uR"({"session_key": "random", "config": {"GLOBALTIMEOUT": "600000"},
      "users": [{"id": "5", "name": "robot", "password": "robot-pass", "permits": "*=+"}],
      "rules": [{"match": {"inal": "USERLOGIN"}, "silence": true}]})"_s);
    ASSERT_TRUE(silent.isRunning());
    const auto asked = [](const SimServer &Server, const QString &Field, const QString &Value) {
        return [&Server, Field, Value] {
            for (const QJsonObject &rec : Server.records()) {
                if (rec.value(Field).toString() == Value)
                    return true;
            }
            return false;
        };
    };
    struct Case
    {
        const char *name;
        QByteArray commands;
        QByteArray command; // as its line names it
        std::function<bool()> held;
    } const cases[] = {
        {"forwarded", "IP=" + sim.address().toUtf8() + "\r\nLOGINPASS=robot-pass\r\nHANG\r\n",
         "HANG", asked(sim, u"tab"_s, u"HANG"_s)},
        {"login", "IP=" + silent.address().toUtf8() + "\r\nLOGINPASS=robot-pass\r\nLOGIN\r\n",
         "LOGIN", asked(silent, u"inal"_s, u"USERLOGIN"_s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path(u"Commands.log"_s));
        writeTsc(c.commands + "@^after.txt=1\r\n");
        ASSERT_TRUE(startUntil(c.held));
        stopAndCheck(SIGTERM);
        const QByteArray line = cmdLine(c.command + ";");
        EXPECT_TRUE(line.startsWith("CMD;00104;" + c.command + ";[104]:")) << line.constData();
        EXPECT_EQ(line.count('['), 1) << line.constData();
        const QByteArray log = readFile(path(u"Commands.log"_s));
        EXPECT_EQ(log.count(";" + c.command + ";"), 1) << log.constData();
        // "Přerušeno uživatelem" once.
        const QByteArray end = log.mid(log.indexOf("\r\nEND;") + 2);
        EXPECT_TRUE(end.startsWith("END;00104;Konec;")) << end.constData();
        EXPECT_EQ(end.count("u\x9eivatelem"), 1) << end.toHex().constData();
    }
}

// A 104 that a command sets or that the server answers, with no stop, is that command's error:
// its line and the END line keep its words, and the run is not taken as stopped.
TEST_F(TessmarStop, ACommandsOwn104IsNoStop)
{
    SimServer sim(uR"({"session_key": "random", "config": {"GLOBALTIMEOUT": "5000"},
      "users": [{"id": "5", "name": "robot", "password": "robot-pass", "permits": "*=+"}],
      "rules": [{"match": {"tab": "OWN"}, "reply": "ERR#[104]:server words"},
                {"match": {"inal": "TESSMARCMD"}, "reply": "OK"}]})"_s);
    ASSERT_TRUE(sim.isRunning());
    struct Case
    {
        const char *name;
        QByteArray commands;
        QByteArray command; // as its line names it
        QByteArray words;
    } const cases[] = {
        {"set", "SETERROR(104,my own words)\r\n", "SETERROR=104#my own words", "my own words"},
        {"answered", "IP=" + sim.address().toUtf8() + "\r\nLOGINPASS=robot-pass\r\nOWN\r\n", "OWN",
         "server words"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path(u"Commands.log"_s));
        writeTsc(c.commands);
        const ProcessResult r = runProcess(program, {});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(endFile(), "104");
        const QByteArray line = cmdLine(c.command + ";");
        EXPECT_TRUE(line.startsWith("CMD;00104;" + c.command + ";[104]:")) << line.constData();
        EXPECT_TRUE(line.mid(line.indexOf(";[104]:")).contains(c.words)) << line.constData();
        const QByteArray log = readFile(path(u"Commands.log"_s));
        const QByteArray end = log.mid(log.indexOf("\r\nEND;") + 2);
        EXPECT_TRUE(end.startsWith("END;00104;Konec;")) << end.constData();
        EXPECT_TRUE(end.contains(c.words)) << end.constData();
    }
}
