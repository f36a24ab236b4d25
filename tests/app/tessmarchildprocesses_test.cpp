// What a run starts ends with it: a run killed with SIGKILL takes the helpers and programs it
// waits for along (the archiver, the spreadsheet helper, a program run with a time-out), while
// a program started without waiting stays the user's. The working folder that a killed backup
// left beside its archive is removed by the next backup into that folder; one that a live run
// holds, and anything not of the program's own naming or not its user's, stays.
#include "app/tessmarbinary.h"
#include "support/eventwait.h"
#include "support/peerwait.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A stand-in that notes its pid and the signal it gets when its parent ends (PR_GET_PDEATHSIG)
// in "<script>.pid", then sleeps; the archiver's would go on to make the archive.
constexpr char kStandIn[] =
    "exec python3 -c '\n"
    "import ctypes, os, sys, time\n"
    "sig = ctypes.c_int(0)\n"
    "ctypes.CDLL(None).prctl(2, ctypes.byref(sig))\n"
    "open(sys.argv[1] + \".tmp\", \"w\").write(\"%d %d\" % (os.getpid(), sig.value))\n"
    "os.rename(sys.argv[1] + \".tmp\", sys.argv[1] + \".pid\")\n"
    "time.sleep(60)\n"
    "if sys.argv[2:3] == [\"a\"]:\n"
    "    os.execvp(\"7zz\", [\"7zz\"] + sys.argv[2:])\n"
    "' \"$0\" \"$@\"\n";

// Ended: gone, or a zombie that nobody has collected yet.
bool hasEnded(qint64 Pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(Pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.size() < close + 3 || text[close + 2] == 'Z' || text[close + 2] == 'X';
}

struct StandInNote
{
    qint64 pid = 0;
    int deathSignal = -1;
};

class TessmarChildProcesses : public TessmarBinaryTest
{
protected:
    void SetUp() override
    {
        TessmarBinaryTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(path(u"data"_s)) && QDir().mkpath(path(u"bak"_s)) &&
                    QDir().mkpath(path(u"tmp"_s)));
        writeFile(path(u"data/a.txt"_s), "a\r\n");
        writeFile(path(u"a.csv"_s), "a;b\r\n");
    }
    // Starts a run of Commands with the stand-ins in the way, in AppDir (the scratch folder when
    // empty).
    void startRun(QProcess &Run, const QByteArray &Commands, const QString &AppDir = {})
    {
        const QString appDir = AppDir.isEmpty() ? dir.path() : AppDir;
        writeFile(appDir + u"/Tessmar.tsc"_s, Commands);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TESSMAR_APPDIR"_s, appDir);
        env.insert(u"TESSMAR_7ZZ"_s, standIn(u"7zz"_s));
        env.insert(u"TESSMAR_CALC"_s, standIn(u"calc"_s));
        Run.setProcessEnvironment(env);
        Run.start(tessmarBinary(), {});
        ASSERT_TRUE(Run.waitForStarted());
    }
    QString standIn(const QString &Name)
    {
        const QString script = path(u"standin-"_s + Name + u".sh"_s);
        if (!QFile::exists(script))
            writeScript(script, kStandIn);
        return script;
    }
    // What the stand-in noted once it runs; pid 0 when it did not come within the limit.
    StandInNote noteOf(const QString &Name)
    {
        const QString note = path(u"standin-"_s + Name + u".sh.pid"_s);
        if (!processEventsUntil([&] { return QFile::exists(note); }))
            return {};
        const QList<QByteArray> parts = readFile(note).split(' ');
        return {parts.value(0).toLongLong(), parts.value(1).toInt()};
    }
    // What a killed run leaves in the temporary folder stays in the scratch folder.
    ScopedEnv tmpDir{"TMPDIR", dir.filePath(u"tmp"_s).toUtf8()};
    // The working folders beside bak/a.7z, by name.
    QStringList workFolders() const
    {
        return QDir(path(u"bak"_s))
            .entryList({u".a.7z.*"_s}, QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
    }
    // The list folders of 7zz runs in the temporary folder.
    QStringList listFolders() const
    {
        return QDir(path(u"tmp"_s)).entryList({u"tessmar-7zlist.*"_s}, QDir::Dirs | QDir::Hidden);
    }
    void killRun(QProcess &Run)
    {
        Run.kill();
        ASSERT_TRUE(waitForRunEnd(Run));
    }
};

} // namespace

TEST_F(TessmarChildProcesses, AKilledRunTakesWhatItWaitsForAlong)
{
    struct Case
    {
        const char *name;
        QByteArray command;
        QString standIn;
        bool waited;
    };
    const QByteArray program = path(u"standin-program.sh"_s).toUtf8();
    const Case cases[] = {
        {"archiver",
         "FIL_COMPRESS(" + path(u"data"_s).toUtf8() + ",*.txt," + path(u"bak/a.7z"_s).toUtf8() +
             ")",
         u"7zz"_s, true},
        {"spreadsheet helper", "FIL_CSV2XLS(a.csv,a.xls)", u"calc"_s, true},
        {"program waited for", "EXECUTEEXT(" + program + ",,,600000)", u"program"_s, true},
        {"program not waited for", "EXECUTEEXT(" + program + ",,,0)", u"program"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        (void)standIn(c.standIn);
        QFile::remove(path(u"standin-"_s + c.standIn + u".sh.pid"_s));
        QProcess run;
        startRun(run, c.command + "\r\n");
        const StandInNote note = noteOf(c.standIn);
        ASSERT_GT(note.pid, 0) << run.readAllStandardError().constData();
        EXPECT_EQ(note.deathSignal, c.waited ? SIGKILL : 0);
        killRun(run);
        if (c.waited) {
            EXPECT_TRUE(processEventsUntil([&] { return hasEnded(note.pid); }));
        } else {
            EXPECT_FALSE(hasEnded(note.pid));
            ::kill(pid_t(note.pid), SIGKILL);
        }
    }
    // The archive was never made, and its working folder stays for the next backup.
    EXPECT_FALSE(QFile::exists(path(u"bak/a.7z"_s)));
    EXPECT_EQ(workFolders().size(), 1) << workFolders().join(u' ').toStdString();
}

TEST_F(TessmarChildProcesses, TheNextBackupRemovesWhatAKilledOneLeft)
{
    const QByteArray backup = "FIL_COMPRESS(" + path(u"data"_s).toUtf8() + ",*.txt," +
                              path(u"bak/a.7z"_s).toUtf8() + ")\r\n";
    // A run killed while its archiver runs.
    QProcess killed;
    startRun(killed, backup);
    const StandInNote first = noteOf(u"7zz"_s);
    ASSERT_GT(first.pid, 0);
    killRun(killed);
    ASSERT_TRUE(processEventsUntil([&] { return hasEnded(first.pid); }));
    const QStringList left = workFolders();
    ASSERT_EQ(left.size(), 1);
    const QString dead = path(u"bak/"_s + left[0]);
    // What it holds goes, a link as a link.
    writeFile(path(u"outside.txt"_s), "keep");
    writeFile(dead + u"/part.7z"_s, "partial");
    ASSERT_TRUE(QDir().mkpath(dead + u"/sub"_s));
    ASSERT_TRUE(QFile::link(path(u"outside.txt"_s), dead + u"/sub/link"_s));
    ASSERT_TRUE(QFile::link(path(u"data"_s), dead + u"/data"_s));

    // A run that is still in the middle of its backup, from another program folder.
    QFile::remove(path(u"standin-7zz.sh.pid"_s));
    ASSERT_TRUE(QDir().mkpath(path(u"live"_s)));
    writeFile(path(u"live/tessmar.ini"_s), "[General]\r\nClearCommandLog=0\r\n");
    QProcess live;
    startRun(live, backup, path(u"live"_s));
    const StandInNote second = noteOf(u"7zz"_s);
    ASSERT_GT(second.pid, 0);
    QStringList held = workFolders();
    held.removeAll(left[0]);
    ASSERT_EQ(held.size(), 1);

    // Beside them what is not of the program's naming, not a folder, not its user's, or held.
    struct Entry
    {
        QString name;
        enum Kind { Folder, File, Link, OtherUsers, Locked } kind;
    };
    const Entry entries[] = {
        {u".a.7z.Abc12"_s, Entry::Folder},   {u".a.7z.Abc1234"_s, Entry::Folder},
        {u".a.7z.Ab-123"_s, Entry::Folder},  {u".b.7z.Abc123"_s, Entry::Folder},
        {u"x.a.7z.Abc123"_s, Entry::Folder}, {u".a.7z.FileAb"_s, Entry::File},
        {u".a.7z.LinkAb"_s, Entry::Link},    {u".a.7z.UserAb"_s, Entry::OtherUsers},
        {u".a.7z.HeldAb"_s, Entry::Locked},
    };
    int lockFd = -1;
    for (const Entry &e : entries) {
        const QString name = path(u"bak/"_s + e.name);
        switch (e.kind) {
        case Entry::File:
            writeFile(name, "x");
            break;
        case Entry::Link:
            ASSERT_TRUE(QFile::link(path(u"data"_s), name));
            break;
        default:
            ASSERT_TRUE(QDir().mkpath(name));
            writeFile(name + u"/in"_s, "x");
            break;
        }
        if (e.kind == Entry::OtherUsers) {
            ASSERT_EQ(
                ::chown(QFile::encodeName(name).constData(), kUnprivilegedUser, kUnprivilegedUser),
                0);
        }
        if (e.kind == Entry::Locked) {
            lockFd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY);
            ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
        }
    }

    // The next backup with the real archiver.
    QProcess next;
    writeTsc(backup);
    next.start(tessmarBinary(), {});
    ASSERT_TRUE(waitForRunEnd(next));
    EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().constData();
    EXPECT_EQ(endFile(), "0") << readFile(path(u"Commands.log"_s)).constData();
    EXPECT_TRUE(QFile::exists(path(u"bak/a.7z"_s)));
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_EQ(readFile(path(u"outside.txt"_s)), "keep");
    EXPECT_TRUE(QFile::exists(path(u"data/a.txt"_s)));
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_TRUE(QFileInfo(path(u"bak/"_s + e.name)).exists() ||
                    QFileInfo(path(u"bak/"_s + e.name)).isSymLink());
    }
    EXPECT_TRUE(QFileInfo::exists(path(u"bak/"_s + held[0])));
    // Of the list folders in the temporary folder only the live run's is left.
    EXPECT_EQ(listFolders().size(), 1) << listFolders().join(u' ').toStdString();
    ::close(lockFd);

    killRun(live);
    ASSERT_TRUE(processEventsUntil([&] { return hasEnded(second.pid); }));
}
