// Locks that another user of the machine can take never hold a run up: the instance guard's
// gates in the shared lock folder, the result folder's lock there, and the folder and settings
// file of an installed copy. The real program runs as one user while another holds what it can
// (tests/support/lockholder.h); a stop ends a wait for a lock at once, and a pipe planted at a
// lock's or a settings file's name is no lock and no settings file.
#include "app/tessmarbinary.h"
#include "support/eventwait.h"
#include "support/lockholder.h"
#include "support/unluckyrun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Another user of the machine, who holds what it can open.
constexpr uid_t kHoldingUser = 12345;

// The main thread sleeps between two tries of a lock.
bool sleepsBetweenTries(qint64 Pid)
{
    const QByteArray stat = readFile(u"/proc/%1/stat"_s.arg(Pid), {});
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.mid(close + 2, 1) == "S" &&
           readFile(u"/proc/%1/wchan"_s.arg(Pid), {}).contains("nanosleep");
}

class TessmarLocks : public TessmarAsUserTest
{
protected:
    void SetUp() override
    {
        TessmarAsUserTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The shared lock folder, as /run/lock and /tmp are.
        locks = path(u"locks"_s);
        ASSERT_TRUE(QDir().mkpath(locks));
        ASSERT_EQ(::chmod(QFile::encodeName(locks).constData(), 01777), 0);
        // An installed copy: its folder and what lies there belong to root.
        bin = path(u"bin"_s);
        QString why;
        ASSERT_FALSE(copyForUser(tessmarBinary(), bin, kUnprivilegedUser, why).isEmpty())
            << qPrintable(why);
        writeFile(bin + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
        writeFile(bin + u"/Tessmar.tsc"_s, "@^%APPDIR%out.txt=ran\r\n");
        own = home + u"/.local/share/tessmar"_s;
    }
    void TearDown() override
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished();
        }
    }
    QProcessEnvironment userEnv() const
    {
        QProcessEnvironment env = TessmarAsUserTest::userEnv();
        env.insert(u"TESSMAR_LOCK_DIR"_s, locks);
        env.remove(u"TESSMAR_APPDIR"_s);
        return env;
    }
    QStringList userCommand() const
    {
        const UnprivilegedCommand command = unprivilegedCommand(bin + u"/tessmar"_s, {});
        return QStringList{command.program} + command.args;
    }
    ProcessResult runAsUser() const
    {
        const QStringList command = userCommand();
        return runProcess(command.first(), command.mid(1), {}, userEnv());
    }
    // The name of the user's own lock file Name in the shared lock folder.
    static QString userLock(const QString &Name)
    {
        return u"tessmar-"_s + QString::number(kUnprivilegedUser) + u'-' + Name;
    }
    // A file the other user made in the shared lock folder, as it may before any run.
    QString plantedLock(const QString &Name)
    {
        const QString file = locks + u"/"_s + Name;
        writeFile(file, {});
        EXPECT_EQ(::chown(QFile::encodeName(file).constData(), kHoldingUser, kHoldingUser), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        return file;
    }
    // The gates of both instance locks and of the result folder's lock, held by the other user.
    void holdEveryGate()
    {
        const QByteArray results =
            QCryptographicHash::hash(QFile::encodeName(own), QCryptographicHash::Sha1).toHex();
        for (const QString &name :
             {u"MUTEX_QZAPP_GLOBAL_tessmar.lock.gate"_s,
              userLock(u"MUTEX_QZAPP_LOCAL_tessmar.lock.gate"_s),
              userLock(u"tessmar-results-"_s + QString::fromLatin1(results) + u".lock.gate"_s)}) {
            holders.push_back(std::make_unique<LockHolder>(
                plantedLock(name), QStringList{u"flock-file"_s}, kHoldingUser));
            ASSERT_TRUE(holders.back()->holds()) << holders.back()->errors().constData();
        }
    }
    QByteArray userLog() const { return readFile(own + u"/Data/Log/tessmar.log"_s); }

    QString locks, bin, own;
    std::vector<std::unique_ptr<LockHolder>> holders;
    QProcess proc;
};

} // namespace

// The other user holds every gate in the shared lock folder, and the folder and settings file
// beside an installed copy (flock of both, a read lock over the file): the run reads the
// settings, does its work and writes its results; the program log names each gate it could
// not take in time, and no other run is claimed.
TEST_F(TessmarLocks, LocksOfAnotherUserHoldNoRunUp)
{
    holdEveryGate();
    LockHolder beside(bin + u"/tessmar.ini"_s, {u"flock-folder"_s, u"flock-file"_s, u"read-lock"_s},
                      kHoldingUser);
    ASSERT_TRUE(beside.holds()) << beside.errors().constData();
    const ProcessResult r = runAsUser();
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // A gate held past its time tells nothing of another run.
    EXPECT_EQ(r.err, QByteArray());
    EXPECT_EQ(readFile(own + u"/out.txt"_s), "ran");
    EXPECT_EQ(readFile(own + u"/Tessmar.end"_s), "0");
    // ClearCommandLog=0 of the tessmar.ini beside the executable kept it.
    EXPECT_TRUE(readFile(own + u"/Commands.log"_s).contains("END;00000;"));
    const QByteArray log = userLog();
    for (const char *gate : {"MUTEX_QZAPP_GLOBAL_tessmar.lock.gate", "tessmar-results-"})
        EXPECT_TRUE(log.contains(" not taken: another process held it for 1000 ms") &&
                    log.contains(gate))
            << gate << "\n"
            << log.constData();
}

// Another user's run (root's) used the shared lock folder before and left its lock files
// there, which the user cannot open: the user's run still tells that no other copy of his
// runs, and removes its work folder from his runtime folder at the end.
TEST_F(TessmarLocks, AnotherUsersLockFilesLeaveTheUsersOwnToHim)
{
    const QString rootApp = path(u"rootapp"_s);
    ASSERT_TRUE(QDir().mkpath(rootApp));
    writeFile(rootApp + u"/Tessmar.tsc"_s, "@^%APPDIR%out.txt=ran\r\n");
    QProcessEnvironment rootEnv = QProcessEnvironment::systemEnvironment();
    rootEnv.insert(u"TESSMAR_LOCK_DIR"_s, locks);
    rootEnv.insert(u"TESSMAR_APPDIR"_s, rootApp);
    const ProcessResult first = runProcess(tessmarBinary(), {}, {}, rootEnv);
    ASSERT_EQ(first.exitCode, 0) << first.err.constData();
    ASSERT_EQ(readFile(rootApp + u"/out.txt"_s), "ran");

    const QString runtime = ownFolder(u"run"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    QProcessEnvironment env = userEnv();
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    const QStringList command = userCommand();
    const ProcessResult r = runProcess(command.first(), command.mid(1), {}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(readFile(own + u"/out.txt"_s), "ran");
    EXPECT_TRUE(QDir(runtime).isEmpty()) << userLog().constData();
}

// A stop while the start waits for a gate another user holds ends the wait at once: the run
// ends with 104, runs no command, and the log says why the lock was not taken.
TEST_F(TessmarLocks, StopEndsTheWaitForALock)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        holders.clear();
        holdEveryGate();
        QFile::remove(own + u"/out.txt"_s);
        QFile::remove(own + u"/Data/Log/tessmar.log"_s);
        const QStringList command = userCommand();
        proc.setProcessEnvironment(userEnv());
        proc.start(command.first(), command.mid(1));
        ASSERT_TRUE(proc.waitForStarted());
        ASSERT_TRUE(processEventsUntil([&] {
            return sleepsBetweenTries(proc.processId()) || proc.state() == QProcess::NotRunning;
        }));
        QElapsedTimer sinceStop;
        sinceStop.start();
        ASSERT_EQ(::kill(pid_t(proc.processId()), signal), 0);
        ASSERT_TRUE(waitForStopEnd(proc, sinceStop, kAtOnceLimitMs));
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(proc.exitCode(), 104) << proc.readAllStandardError().constData();
        EXPECT_EQ(readFile(own + u"/Tessmar.end"_s), "104");
        EXPECT_FALSE(QFileInfo::exists(own + u"/out.txt"_s));
        EXPECT_TRUE(userLog().contains(" not taken: the program is stopping"))
            << userLog().constData();
    }
}

// Pipes planted at the names of the gates, the lock files and the settings file: none is
// opened as a lock or read as settings, and the run does its work.
TEST_F(TessmarLocks, PipesAtLockAndSettingsNamesHoldNoRunUp)
{
    for (const QString &name : {u"MUTEX_QZAPP_GLOBAL_tessmar.lock.gate"_s,
                                userLock(u"MUTEX_QZAPP_LOCAL_tessmar.lock"_s)}) {
        const QByteArray fifo = QFile::encodeName(locks + u"/"_s + name);
        ASSERT_EQ(::mkfifo(fifo.constData(), 0666), 0);
        ASSERT_EQ(::chown(fifo.constData(), kHoldingUser, kHoldingUser), 0);
    }
    ASSERT_TRUE(QFile::remove(bin + u"/tessmar.ini"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(bin + u"/tessmar.ini"_s).constData(), 0644), 0);
    const ProcessResult r = runAsUser();
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(readFile(own + u"/out.txt"_s), "ran");
    EXPECT_EQ(readFile(own + u"/Tessmar.end"_s), "0");
}

// Another user makes the shared memory block's name a pipe that the run may only read, and
// pipes lie at the error tables' names beside the program: the guard goes on without its block,
// the first error finds the built-in texts, and the run does its work and ends.
TEST_F(TessmarLocks, PipesAtTheSharedBlockAndErrorTablesHoldNoRunUp)
{
    const QByteArray block =
        QFile::encodeName(locks + u"/tessmar-all-SHAREDMEM_QZAPP_GLOBAL_tessmar"_s);
    ASSERT_EQ(::mkfifo(block.constData(), 0644), 0);
    for (const QString &name : {u"tessmar.errors.ini"_s, u"QZerrors.ini"_s})
        ASSERT_EQ(::mkfifo(QFile::encodeName(bin + u"/"_s + name).constData(), 0644), 0);
    // The program folder is root's: the second line fails with 114.
    writeFile(bin + u"/Tessmar.tsc"_s,
              "@^%APPDIR%out.txt=ran\r\n@^" + QFile::encodeName(bin) + "/x.txt=1\r\n");
    const ProcessResult r = runAsUser();
    EXPECT_NE(r.exitCode, -1) << r.err.constData();
    EXPECT_EQ(readFile(own + u"/out.txt"_s), "ran");
    EXPECT_EQ(readFile(own + u"/Tessmar.end"_s), "114");
    EXPECT_TRUE(readFile(own + u"/Commands.log"_s).contains("CMD;00114;"))
        << readFile(own + u"/Commands.log"_s).constData();
    struct stat st
    {
    };
    ASSERT_EQ(::lstat(block.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
