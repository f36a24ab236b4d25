// The run's own folders, each opened once: another user who exchanges the program folder (or
// the folder above it) for his own while the run writes gets nothing of it, a program folder
// of another user's is refused at the start, a result folder that cannot be used still lets
// the commands run, and the result-file commands work on the file the results go to.
#include "app/tessmarbinary.h"
#include "platform/sevenzip.h"
#include "support/eventwait.h"
#include "support/filetree.h"
#include "support/listedmember.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr uid_t kVictim = kUnprivilegedUser;
constexpr uid_t kHostile = 1234;

class TessmarRunFolders : public TessmarAsUserTest
{
protected:
    // A folder of the scratch folder that Uid owns, with Mode.
    QString folderOf(const QString &Name, uid_t Uid, mode_t Mode)
    {
        const QString folder = path(Name);
        EXPECT_TRUE(QDir().mkpath(folder));
        const QByteArray name = QFile::encodeName(folder);
        EXPECT_EQ(::chown(name.constData(), Uid, Uid), 0);
        EXPECT_EQ(::chmod(name.constData(), Mode), 0);
        return folder;
    }
    void fileOf(const QString &Name, const QByteArray &Text, uid_t Uid)
    {
        writeFile(Name, Text);
        ASSERT_EQ(::chown(QFile::encodeName(Name).constData(), Uid, Uid), 0);
    }
    // Meanwhile, when given, runs once the run started and is polled until it is ready.
    ProcessResult runAsUser(const QStringList &Args, const QProcessEnvironment &Env,
                            const QString &WorkDir = {}, const QString &Program = {},
                            const std::function<void(QProcess &)> &Meanwhile = {}) const
    {
        const UnprivilegedCommand command =
            unprivilegedCommand(Program.isEmpty() ? userProgram : Program, Args);
        QProcess proc;
        if (!WorkDir.isEmpty())
            proc.setWorkingDirectory(WorkDir);
        proc.setProcessEnvironment(Env);
        proc.start(command.program, command.args);
        ProcessResult r;
        const bool started = proc.waitForStarted();
        if (started && Meanwhile)
            Meanwhile(proc);
        if (started && waitForRunEnd(proc) && proc.exitStatus() == QProcess::NormalExit)
            r.exitCode = proc.exitCode();
        r.out = proc.readAllStandardOutput();
        r.err = proc.readAllStandardError();
        return r;
    }
    QProcessEnvironment envWithApp(const QString &App) const
    {
        QProcessEnvironment env = userEnv();
        env.insert(u"TESSMAR_APPDIR"_s, App);
        return env;
    }
};

// The one line of a program folder refused at the start for Why.
QByteArray refusedProgramFolderLine(const QString &App, const QString &Why)
{
    return "tessmar: cannot write " + QFile::encodeName(App) + ": " + Why.toUtf8() +
           ", never used as the program folder\n";
}

// As the hostile user: at each change of Events in Watched (at the first only, with Once), Step
// runs. A byte to Done says that the watch is in place, one more for each step done.
pid_t startWatcher(const QString &Watched, uint32_t Events, bool Once,
                   const std::function<bool()> &Step, int Done)
{
    const std::string watched = QFile::encodeName(Watched).toStdString();
    ChildLimits limits;
    limits.unprivileged = true;
    limits.uid = kHostile;
    return startInChild(
        [&] {
            const int in = ::inotify_init1(IN_CLOEXEC);
            if (in < 0 || ::inotify_add_watch(in, watched.c_str(), Events) < 0)
                return 1;
            (void)!::write(Done, "w", 1);
            char events[4096];
            for (;;) {
                if (::read(in, events, sizeof events) <= 0)
                    return 2;
                const bool done = Step();
                if (done)
                    (void)!::write(Done, "x", 1);
                if (Once)
                    return done ? 0 : 2;
            }
        },
        limits);
}

// Opens root's Folder to everyone (0777, not sticky) once Ready holds in the run Proc: its run
// folders in Folder were taken before (a folder there is not taken).
void openOnceReady(QProcess &Proc, const QString &Folder, const std::function<bool()> &Ready)
{
    (void)processEventsUntil([&] { return Ready() || Proc.state() != QProcess::Running; });
    ASSERT_TRUE(Ready()) << "the run ended first";
    ASSERT_EQ(::chmod(QFile::encodeName(Folder).constData(), 0777), 0);
}

// As the hostile user: each time something happens in Watched, A and B are exchanged. A byte
// to Done says that the watch is in place, one more each exchange done.
pid_t startExchanger(const QString &Watched, const QString &A, const QString &B, int Done)
{
    const std::string a = QFile::encodeName(A).toStdString();
    const std::string b = QFile::encodeName(B).toStdString();
    return startWatcher(
        Watched, IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE, false,
        [&] {
            return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(),
                             RENAME_EXCHANGE) == 0;
        },
        Done);
}

// Runs Run while the hostile user's watcher exchanges A and B at every change in Watched; the
// exchanges it made.
int whileExchanging(const QString &Watched, const QString &A, const QString &B,
                    const std::function<void()> &Run)
{
    int done[2];
    if (::pipe2(done, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return 0;
    }
    const pid_t exchanger = startExchanger(Watched, A, B, done[1]);
    char ready = 0;
    const bool watching = exchanger > 0 && ::read(done[0], &ready, 1) == 1;
    EXPECT_TRUE(watching) << "the watcher did not start";
    if (watching)
        Run();
    if (exchanger > 0) {
        ::kill(exchanger, SIGKILL);
        (void)waitForChild(exchanger);
    }
    ::close(done[1]);
    int exchanges = 0;
    char buffer[256];
    for (ssize_t n; (n = ::read(done[0], buffer, sizeof buffer)) > 0;)
        exchanges += int(n);
    ::close(done[0]);
    return exchanges;
}

// As the hostile user: once an entry is moved out of Watched, his folder is made at Name, with
// his Files (name, content) in it. A byte to Done says that the watch is in place, one more when
// done.
pid_t startFolderMaker(const QString &Watched, const QString &Name, int Done,
                       const QList<std::pair<QString, QByteArray>> &Files = {})
{
    const std::string name = QFile::encodeName(Name).toStdString();
    std::vector<std::pair<std::string, QByteArray>> files;
    for (const auto &[file, text] : Files)
        files.emplace_back(QFile::encodeName(Name + u'/' + file).toStdString(), text);
    return startWatcher(
        Watched, IN_MOVED_FROM, true,
        [&] {
            if (::mkdir(name.c_str(), 0777) != 0)
                return false;
            for (const auto &[file, text] : files) {
                const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd < 0 || ::write(fd, text.constData(), size_t(text.size())) != text.size())
                    return false;
                ::close(fd);
            }
            return true;
        },
        Done);
}

} // namespace

// In a folder of root's that everyone may write once the run took its folders, another user
// exchanges the victim's program folder (or the folder above it) with his own at every file the
// run makes there: every own
// file, the program log, the settings and registry writes and the settings read stay in the
// victim's folder; nothing lands in the other user's, and no command answers OK for a write
// that went elsewhere.
TEST_F(TessmarRunFolders, ProgramFolderExchangedDuringTheRunGetsNothing)
{
    struct Case
    {
        const char *what;
        QString victimSwapped; // the victim's folder that is exchanged
        QString hostileSwapped;
        QString below; // the program folder below the exchanged one
    };
    const Case cases[] = {
        {"the program folder", u"open/v"_s, u"open/h"_s, {}},
        {"the folder above it", u"open/vp"_s, u"open/hp"_s, u"/app"_s},
    };
    QByteArray tsc;
    for (int i = 0; i < 5; ++i)
        tsc += "FIL_READINI(%APPDIR%one.ini,S,k,none)\r\n"
               "@^%APPDIR%res.txt=@&|@result\r\n"
               "FIL_WRITEINI(%APPDIR%one.ini,S,w" +
               QByteArray::number(i) +
               ",1)\r\n"
               "SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,n" +
               QByteArray::number(i) + ",v)\r\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(path(u"open"_s)).removeRecursively();
        const QString open = folderOf(u"open"_s, 0, 0755);
        const QString victimTop = folderOf(c.victimSwapped, kVictim, 0755);
        const QString hostileTop = folderOf(c.hostileSwapped, kHostile, 0777);
        const QString app = victimTop + c.below;
        const QString hostileApp = hostileTop + c.below;
        (void)folderOf(c.victimSwapped + c.below, kVictim, 0755);
        (void)folderOf(c.hostileSwapped + c.below, kHostile, 0777);
        (void)folderOf(c.victimSwapped + c.below + u"/registry"_s, kVictim, 0755);
        fileOf(app + u"/Tessmar.tsc"_s, tsc, kVictim);
        fileOf(app + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n", kVictim);
        fileOf(app + u"/one.ini"_s, "[S]\r\nk=victim\r\n", kVictim);
        fileOf(hostileApp + u"/one.ini"_s, "[S]\r\nk=forged\r\n", kHostile);
        fileOf(hostileApp + u"/Tessmar.tsc"_s, "@^%APPDIR%res.txt=forged\r\n", kHostile);
        const FileTree hostileBefore = treeOf(hostileTop);
        QProcessEnvironment env = envWithApp(app);
        env.insert(u"KELVO_REGISTRY_DIR"_s, app + u"/registry"_s);
        int exchanges = 0;
        for (int run = 0; run < 8; ++run) {
            SCOPED_TRACE(run);
            // Each run starts with the folders where they belong, and its watcher in place.
            struct stat st;
            ASSERT_EQ(::stat(QFile::encodeName(victimTop).constData(), &st), 0);
            if (st.st_uid != kVictim) {
                ASSERT_EQ(::syscall(SYS_renameat2, AT_FDCWD,
                                    QFile::encodeName(victimTop).constData(), AT_FDCWD,
                                    QFile::encodeName(hostileTop).constData(), RENAME_EXCHANGE),
                          0);
            }
            QFile::remove(app + u"/res.txt"_s);
            QFile::remove(app + u"/Commands.log"_s);
            ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
            ProcessResult r;
            exchanges += whileExchanging(app, victimTop, hostileTop, [&] {
                r = runAsUser({}, env, {}, {}, [&](QProcess &Run) {
                    openOnceReady(Run, open,
                                  [&] { return QFileInfo::exists(app + u"/Commands.log"_s); });
                });
            });
            // Where the folders are now, the victim's is the one he owns.
            ASSERT_EQ(::stat(QFile::encodeName(victimTop).constData(), &st), 0);
            const QString victimNow = st.st_uid == kVictim ? victimTop : hostileTop;
            const QString hostileNow = st.st_uid == kVictim ? hostileTop : victimTop;
            EXPECT_EQ(treeOf(hostileNow).keys(), hostileBefore.keys());
            EXPECT_EQ(treeOf(hostileNow), hostileBefore);
            EXPECT_EQ(r.exitCode, 0) << r.err.constData();
            EXPECT_EQ(r.err, "");
            const QString victimApp = victimNow + c.below;
            EXPECT_EQ(readFile(victimApp + u"/res.txt"_s), "|victim|victim|victim|victim|victim");
            EXPECT_EQ(readFile(victimApp + u"/Tessmar.end"_s), "0");
            const QByteArray log = readFile(victimApp + u"/Commands.log"_s);
            EXPECT_EQ(log.count("CMD;00000;"), 20) << log.constData();
            EXPECT_EQ(log.count("CMD;"), 20) << log.constData();
            EXPECT_TRUE(readFile(victimApp + u"/one.ini"_s).contains("w4=1"));
            EXPECT_TRUE(readFile(victimApp + u"/registry/HKCU.reg"_s).contains("n4"));
            EXPECT_TRUE(QFileInfo::exists(victimApp + u"/Data/Log/tessmar.log"_s));
        }
        // The watchers did exchange the folders while the runs wrote.
        EXPECT_GT(exchanges, 8);
    }
}

// A program folder of another user's, whatever its mode, is used where only root or the user
// could have put it and each folder on its way at their names (a shop's folder under root's
// folders, root's folder in a sticky folder); where another user could have (his folder in a
// folder others write, sticky or not, also reached through a link of the user's), one line that
// says who could have and what makes it usable, exit 74, no command run and nothing written
// there. The user's own folder in root's folder that root's group writes is used: that group
// lists nobody else.
TEST_F(TessmarRunFolders, ProgramFolderOfAnotherUserIsUsedOnlyWhereNoOtherCouldHavePutIt)
{
    constexpr gid_t kShopGroup = 4321;
    struct Case
    {
        const char *what;
        QString parent;
        uid_t parentOwner;
        mode_t parentMode;
        uid_t owner;
        mode_t mode;
        bool viaLink;
        bool used;
        QString why; // the refusal's words, after the folder's name
    };
    const Case cases[] = {
        {"a shop's folder under root's", u"opt"_s, 0, 0755, kHostile, 02775, false, true, {}},
        {"root's folder in a sticky folder", u"tmpish"_s, 0, 01777, 0, 0777, false, true, {}},
        {"his sticky folder in a sticky folder", u"tmpish"_s, 0, 01777, kHostile, 01777, false,
         false,
         u" is another user's entry in a sticky folder; a folder of one's own makes it usable"_s},
        {"his folder in a folder everyone writes", u"open"_s, 0, 0777, kHostile, 0755, false, false,
         u" may be written by anyone (its mode lets others write), who could have put what is there; a folder of one's own makes it usable"_s},
        {"the same through the user's link", u"open"_s, 0, 0777, kHostile, 0755, true, false,
         u" may be written by anyone (its mode lets others write), who could have put what is there; a folder of one's own makes it usable"_s},
        {"his own folder in a folder root's group writes",
         u"group"_s,
         0,
         0775,
         kVictim,
         02775,
         false,
         true,
         {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        (void)folderOf(c.parent, c.parentOwner, c.parentMode);
        const QString app = folderOf(c.parent + u"/app"_s + QString::number(++n), c.owner, c.mode);
        ASSERT_EQ(::chown(QFile::encodeName(app).constData(), c.owner, kShopGroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(app).constData(), c.mode), 0);
        fileOf(app + u"/Tessmar.tsc"_s, "@^%APPDIR%o.txt=ran\r\n", c.owner);
        QString named = app;
        if (c.viaLink) {
            named = home + u"/app"_s;
            ASSERT_TRUE(QFile::link(app, named));
            ASSERT_EQ(::lchown(QFile::encodeName(named).constData(), kVictim, kVictim), 0);
        }
        const FileTree before = treeOf(app);
        // As a member of the shop's group, with the group's umask.
        QProcess proc;
        proc.setProcessEnvironment(envWithApp(named));
        proc.start(u"sh"_s, {u"-c"_s,
                             u"umask 002 && exec setpriv --reuid=%1 --regid=%1 "
                             "--groups=%2 \"$0\""_s.arg(kVictim)
                                 .arg(kShopGroup),
                             userProgram});
        ASSERT_TRUE(proc.waitForStarted());
        ASSERT_TRUE(waitForRunEnd(proc));
        const QByteArray err = proc.readAllStandardError();
        if (c.used) {
            EXPECT_EQ(proc.exitCode(), 0) << err.constData();
            EXPECT_EQ(readFile(app + u"/o.txt"_s), "ran");
            EXPECT_EQ(readFile(app + u"/Tessmar.end"_s), "0");
            continue;
        }
        EXPECT_EQ(proc.exitCode(), 74);
        const QString shown = c.why.startsWith(u" is") ? app : path(c.parent);
        EXPECT_EQ(err, refusedProgramFolderLine(app, shown + c.why));
        EXPECT_EQ(treeOf(app), before);
    }
}

// A result folder that cannot be used: the commands run, the end file that cannot be there
// counts as removed, the line says what could not be written, and the run ends with 74.
TEST_F(TessmarRunFolders, UnusableResultFolderStillRunsTheCommands)
{
    const QString work = folderOf(u"work"_s, kVictim, 0755);
    const QString file = work + u"/afile"_s;
    fileOf(file, "text", kVictim);
    const QString closed = folderOf(u"closed"_s, kVictim, 0600);
    const QByteArray out = QFile::encodeName(work) + "/o.txt";
    // A copy in a folder the user may not write is an installed one.
    QString why;
    const QString installed = copyForUser(tessmarBinary(), path(u"installed"_s), kVictim, why);
    ASSERT_FALSE(installed.isEmpty()) << qPrintable(why);
    struct Case
    {
        const char *what;
        QString app;         // TESSMAR_APPDIR; empty: an installed copy with HOME=/dev/null
        QByteArray commands; // before the one that writes o.txt
        QString endFolder;   // where Tessmar.end could not be written
    };
    const Case cases[] = {
        {"/dev/null", u"/dev/null"_s, "", u"/dev/null"_s},
        {"a regular file", file, "", file},
        {"a 0600 folder", closed, "", closed},
        {"an installed copy with HOME=/dev/null", {}, "", u"/dev/null/.local/share/tessmar"_s},
        {"CMDRESDIR naming a file", work, "CMDRESDIR=" + QFile::encodeName(file) + "\r\n", file},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(QFile::decodeName(out));
        QProcessEnvironment env = userEnv();
        if (c.app.isEmpty()) {
            env.remove(u"TESSMAR_APPDIR"_s);
            env.insert(u"HOME"_s, u"/dev/null"_s);
            env.remove(u"XDG_CONFIG_HOME"_s);
        } else {
            env.insert(u"TESSMAR_APPDIR"_s, c.app);
        }
        const ProcessResult r =
            runAsUser({u"-cmd="_s + QString::fromUtf8(c.commands + "@^" + out + "=ran")}, env, work,
                      c.app.isEmpty() ? installed : userProgram);
        EXPECT_EQ(r.exitCode, 74) << r.err.constData();
        EXPECT_EQ(readFile(QFile::decodeName(out)), "ran") << r.err.constData();
        EXPECT_FALSE(r.err.contains("cannot remove")) << r.err.constData();
        EXPECT_TRUE(
            r.err.contains("cannot write " + QFile::encodeName(c.endFolder) + "/Tessmar.end: "))
            << r.err.constData();
    }
}

// NEWFILE and DELETEACTUALFILE without a name work on the file the result lines go to (the
// result.csv of the folder the run started in), not on one beside the command file; a name
// still chooses the file beside the command file.
TEST_F(TessmarRunFolders, NewFileClearsTheFileTheResultsGoTo)
{
    const QString cwd = folderOf(u"cwd"_s, kVictim, 0755);
    const QString cmds = folderOf(u"cmds"_s, kVictim, 0755);
    struct Case
    {
        QByteArray clear;
        QByteArray inCwd;  // result.csv of the start folder afterwards
        QByteArray inCmds; // result.csv beside the command file afterwards
    };
    const Case cases[] = {
        {"NEWFILE", "b\r\n", "old cmds"},
        {"DELETEACTUALFILE", "b\r\n", "old cmds"},
        {"NEWFILE=result.csv", "old cwda\r\n", "b\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clear.constData());
        fileOf(cwd + u"/result.csv"_s, "old cwd", kVictim);
        fileOf(cmds + u"/result.csv"_s, "old cmds", kVictim);
        fileOf(cmds + u"/c.tsc"_s,
               "stoponerror=0\r\nWRITELINEACT=a\r\n" + c.clear + "\r\nWRITELINEACT=b\r\n", kVictim);
        const ProcessResult r = runAsUser({cmds + u"/c.tsc"_s}, envWithApp(home), cwd);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(readFile(cwd + u"/result.csv"_s), c.inCwd);
        EXPECT_EQ(readFile(cmds + u"/result.csv"_s), c.inCmds);
    }
}

// Another user's hard link at Commands.log in the user's sticky program folder: whether the
// log is kept or cleared at the start, it stays and the run says so on one line and ends 74.
TEST_F(TessmarRunFolders, OthersLinkAtCommandsLogStaysWhateverTheClearing)
{
    const QString app = folderOf(u"sticky"_s, kVictim, 01777);
    const QString others = folderOf(u"otherfiles"_s, kHostile, 0755);
    fileOf(others + u"/mine.log"_s, "his", kHostile);
    fileOf(app + u"/Tessmar.tsc"_s, "@x=1\r\n", kVictim);
    const QByteArray line = "tessmar: cannot write " + QFile::encodeName(app) +
                            "/Commands.log: another user's file in a sticky folder, never used\n";
    for (const char *clear : {"0", "1", "3"}) {
        SCOPED_TRACE(clear);
        QFile::remove(app + u"/Commands.log"_s);
        ASSERT_EQ(::link(QFile::encodeName(others + u"/mine.log"_s).constData(),
                         QFile::encodeName(app + u"/Commands.log"_s).constData()),
                  0);
        fileOf(app + u"/tessmar.ini"_s,
               QByteArray("[General]\r\nClearCommandLog=") + clear + "\r\n", kVictim);
        const ProcessResult r = runAsUser({}, envWithApp(app));
        EXPECT_EQ(r.exitCode, 74);
        EXPECT_TRUE(r.err.contains(line)) << r.err.constData();
        EXPECT_EQ(r.err.count("Commands.log"), 1) << r.err.constData();
        EXPECT_EQ(readFile(app + u"/Commands.log"_s), "his");
    }
}

// The debug lines of the log's cleaning name its folders by their paths, not by the descriptors
// they are reached through.
TEST_F(TessmarRunFolders, DebugLinesNameFoldersByTheirPaths)
{
    const QString app = folderOf(u"debugapp"_s, kVictim, 0755);
    fileOf(app + u"/Tessmar.tsc"_s, "@x=1\r\n", kVictim);
    fileOf(app + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=2\r\n", kVictim);
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(runAsUser({}, envWithApp(app)).exitCode, 0);
    // The backups are old enough to go.
    for (const QFileInfo &bak :
         QDir(app + u"/Data/Log/CommandLogBak"_s).entryInfoList(QDir::Files)) {
        const QByteArray name = QFile::encodeName(bak.filePath());
        const timespec times[2] = {{0, UTIME_OMIT}, {1577836800, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    }
    ASSERT_EQ(runAsUser({u"-debug"_s}, envWithApp(app)).exitCode, 0);
    const QByteArray log = readFile(app + u"/Data/Log/tessmar.log"_s);
    EXPECT_FALSE(log.contains("/proc/self/fd/")) << log.constData();
    EXPECT_TRUE(log.contains("DeleteFileEx in " + QFile::encodeName(app) + "/Data/Log/"))
        << log.constData();
    EXPECT_TRUE(log.contains("Dir " + QFile::encodeName(app) + "/Data/Log/CommandLogBak/"))
        << log.constData();
}

// What the user does with his own folders during a run keeps working: a result, data, registry
// or program folder removed and made again is the one the later lines write to, whatever the
// command; the result folder renamed or moved goes where he asks, its Commands.log lines with
// it, and the end file, whose folder is then gone, is said missing (74).
TEST_F(TessmarRunFolders, TheUsersOwnFolderMovesKeepWorking)
{
    struct Case
    {
        const char *what;
        QByteArray commands;
        QStringList written; // each holds the line "x" after the run (in the program folder)
        int exitCode;
        QString endFile; // holds "0"
    };
    const QByteArray writers = "WRITELINE(res/a.txt,x)\r\n"
                               "COPYFILE(src.txt,res/b.txt)\r\n"
                               "STRTOFILE(x,res/c.txt)\r\n"
                               "@^res/d.txt=x\r\n"
                               "MERGEFILES(src.txt,res/e.txt)\r\n";
    const QStringList writtenThere{u"res/a.txt"_s, u"res/b.txt"_s, u"res/c.txt"_s, u"res/d.txt"_s,
                                   u"res/e.txt"_s};
    const Case cases[] = {
        {"the result folder made again",
         "CREATEDIR(res)\r\nCMDRESDIR=res\r\nDELTREE(res)\r\nCREATEDIR(res)\r\n" + writers,
         writtenThere, 0, u"res/Tessmar.end"_s},
        {"Data made again",
         "DELTREE(%APPDIR%Data)\r\nCREATEDIR(%APPDIR%Data)\r\nWRITELINE(%APPDIR%Data/a.txt,x)\r\n",
         {u"Data/a.txt"_s},
         0,
         u"Tessmar.end"_s},
        {"the registry folder made again",
         "SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,n,v)\r\nDELTREE(%HOME%/registry)\r\n"
         "CREATEDIR(%HOME%/registry)\r\nSYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,m,x)\r\n"
         "SYS_GETREGSTRING(HKEY_CURRENT_USER\\Software\\T,m)\r\n@^%APPDIR%a.txt=@result\r\n",
         {u"a.txt"_s},
         0,
         u"Tessmar.end"_s},
        {"the program folder made again",
         "DELTREE(%APPDIR%)\r\nCREATEDIR(%APPDIR%)\r\nWRITELINE(%APPDIR%a.txt,x)\r\n",
         {u"a.txt"_s},
         0,
         u"Tessmar.end"_s},
        {"the result folder renamed",
         "CREATEDIR(res)\r\nCMDRESDIR=res\r\nRENAMEFILE(res,moved)\r\nWRITELINE(moved/a.txt,x)\r\n",
         {u"moved/a.txt"_s},
         74,
         {}},
        {"the result folder renamed, the run going on after the log's name check",
         "CREATEDIR(res)\r\nCMDRESDIR=res\r\nRENAMEFILE(res,moved)\r\nSLEEP(300)\r\n"
         "WRITELINE(moved/a.txt,x)\r\n",
         {u"moved/a.txt"_s},
         74,
         {}},
        {"the result folder moved, named with its slash",
         "CREATEDIR(res)\r\nCMDRESDIR=res\r\nMOVEFILE(res/,moved)\r\nWRITELINE(moved/a.txt,x)\r\n",
         {u"moved/a.txt"_s},
         74,
         {}},
    };
    (void)folderOf(u"mine"_s, kVictim, 0755);
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString app = folderOf(u"mine/own"_s + QString::number(++n), kVictim, 0755);
        fileOf(app + u"/src.txt"_s, "x", kVictim);
        fileOf(app + u"/Tessmar.tsc"_s, "stoponerror=0\r\n" + c.commands, kVictim);
        QProcessEnvironment env = envWithApp(app);
        env.insert(u"HOME"_s, home);
        const ProcessResult r = runAsUser({}, env, app);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.constData();
        for (const QString &file : c.written)
            EXPECT_EQ(readFile(app + u'/' + file).trimmed(), "x") << qPrintable(file);
        if (!c.endFile.isEmpty()) {
            EXPECT_EQ(readFile(app + u'/' + c.endFile), "0");
        } else {
            EXPECT_TRUE(r.err.contains("res/Tessmar.end: No such file or directory"))
                << r.err.constData();
        }
        if (c.exitCode == 74) {
            EXPECT_TRUE(readFile(app + u"/moved/Commands.log"_s).contains("WRITELINE=moved/a.txt"));
        }
        const QByteArray log = readFile(app + u"/Data/Log/tessmar.log"_s);
        EXPECT_FALSE(log.contains("Is a directory")) << log.constData();
    }
}

// The user renames his program folder during the run: nothing makes a new folder at its name
// on the way to a file there (the program log, the end file, a write into %APPDIR% or by a
// relative name), so the
// moved folder keeps the whole Commands.log and the end file is said missing (74); a folder he
// makes there himself is taken as the program folder.
TEST_F(TessmarRunFolders, AProgramFolderMovedAwayIsMadeAgainOnlyByTheUser)
{
    struct Case
    {
        const char *what;
        QByteArray commands; // after the rename
        bool madeAgain;
    };
    const Case cases[] = {
        {"moved away", "WRITELINE(%APPDIR%a.txt,x)\r\n@^../app/r.txt=x\r\n", false},
        {"made again by the user", "CREATEDIR(%APPDIR%)\r\nWRITELINE(%APPDIR%a.txt,x)\r\n", true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString mine = folderOf(u"moves"_s + QString::number(++n), kVictim, 0755);
        const QString app = folderOf(u"moves%1/app"_s.arg(n), kVictim, 0755);
        fileOf(app + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n", kVictim);
        fileOf(app + u"/Tessmar.tsc"_s,
               "stoponerror=0\r\nRENAMEFILE(%APPDIR%,%APPDIR%../moved)\r\n" + c.commands +
                   "WRITELINE(after.txt,z)\r\n",
               kVictim);
        const ProcessResult r = runAsUser({}, envWithApp(app), app);
        const QByteArray log = readFile(mine + u"/moved/Commands.log"_s);
        EXPECT_TRUE(log.contains("RENAMEFILE=")) << log.constData();
        if (c.madeAgain) {
            // The later lines went into the new folder, whose settings (none) clear them.
            EXPECT_EQ(r.exitCode, 0) << r.err.constData();
            EXPECT_EQ(readFile(app + u"/a.txt"_s).trimmed(), "x");
            EXPECT_EQ(readFile(app + u"/Tessmar.end"_s), "0");
            continue;
        }
        EXPECT_EQ(r.exitCode, 74);
        EXPECT_TRUE(log.contains("WRITELINE=after.txt#z;OK")) << log.constData();
        EXPECT_TRUE(log.contains("END;")) << log.constData();
        EXPECT_TRUE(r.err.contains(QFile::encodeName(app) + "/Tessmar.end: No such file"))
            << r.err.constData();
        EXPECT_TRUE(log.contains("CMD;00114;WRITELINE=%APPDIR%a.txt") ||
                    log.contains("CMD;00114;WRITELINE=" + QFile::encodeName(app)))
            << log.constData();
        EXPECT_FALSE(QFileInfo::exists(app));
    }
}

// Nothing of the run depends on /proc: without it (an empty folder there, as in a container),
// and for root with an ordinary folder tree at /proc that names descriptors, the run writes its
// files in its folders and makes nothing under /proc.
TEST_F(TessmarRunFolders, RunsWithoutProc)
{
    struct Case
    {
        const char *what;
        const char *setUp; // in the run's mount namespace, /proc an empty folder
        bool asUser;
    };
    const Case cases[] = {
        {"no /proc", "", true},
        {"root with folders at /proc", "for i in $(seq 0 40); do mkdir -p /proc/self/fd/$i; done",
         false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString app = folderOf(u"np"_s + QString::number(++n), c.asUser ? kVictim : 0, 0755);
        fileOf(app + u"/Tessmar.tsc"_s,
               "WRITELINE(%APPDIR%o.txt,x)\r\nFIL_WRITEINI(%APPDIR%s.ini,S,k,v)\r\n"
               "SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,n,v)\r\n",
               c.asUser ? kVictim : 0);
        const QString program = c.asUser ? userProgram : tessmarBinary();
        const QString run =
            c.asUser ? u"setpriv --reuid=%1 --regid=%1 --clear-groups \"$0\""_s.arg(kVictim)
                     : u"\"$0\""_s;
        QProcess proc;
        QProcessEnvironment env = envWithApp(app);
        env.insert(u"KELVO_REGISTRY_DIR"_s, app + u"/registry"_s);
        proc.setProcessEnvironment(env);
        proc.setWorkingDirectory(app);
        proc.start(u"unshare"_s, {u"-m"_s, u"sh"_s, u"-c"_s,
                                  u"mount -t tmpfs none /proc && %1 && %2; s=$?; "
                                  "test -z \"$(find /proc -mindepth 4)\" || s=99; exit $s"_s.arg(
                                      c.setUp[0] ? QString::fromLatin1(c.setUp) : u"true"_s, run),
                                  program});
        ASSERT_TRUE(proc.waitForStarted());
        ASSERT_TRUE(waitForRunEnd(proc));
        EXPECT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().constData();
        EXPECT_EQ(readFile(app + u"/o.txt"_s).trimmed(), "x");
        EXPECT_TRUE(readFile(app + u"/s.ini"_s).contains("k=v"));
        EXPECT_TRUE(readFile(app + u"/registry/HKCU.reg"_s).contains("\"n\"=\"v\""));
        EXPECT_EQ(readFile(app + u"/Tessmar.end"_s), "0");
    }
    // What the run could not write is said under the program's name there too.
    QProcess proc;
    proc.setProcessEnvironment(envWithApp(u"/dev/null"_s));
    proc.start(u"unshare"_s, {u"-m"_s, u"sh"_s, u"-c"_s,
                              u"mount -t tmpfs none /proc && exec setpriv --reuid=%1 --regid=%1 "
                              "--clear-groups \"$0\""_s.arg(kVictim),
                              userProgram});
    ASSERT_TRUE(proc.waitForStarted());
    ASSERT_TRUE(waitForRunEnd(proc));
    EXPECT_EQ(proc.exitCode(), 74);
    EXPECT_TRUE(proc.readAllStandardError().startsWith("tessmar: cannot write /dev/null"));
}

// Without /proc the commands that lean on the process itself work as with it: the arguments
// (a command file and a switch), an archive made and restored through the folders made for
// 7zz, and -savelog's archive, or its failure said. The process commands, which cannot see the
// processes then, fail saying why, and answer nothing about a program that runs.
TEST_F(TessmarRunFolders, CommandsRunWithoutProc)
{
    // A program of the user's that runs through the runs, under a name no other process has.
    const QString napper = folderOf(u"napbin"_s, kVictim, 0755) + u"/tessmar-napper"_s;
    ASSERT_TRUE(QFile::copy(u"/bin/sleep"_s, napper));
    ASSERT_EQ(::chmod(QFile::encodeName(napper).constData(), 0755), 0);
    const UnprivilegedCommand nap = unprivilegedCommand(napper, {u"1000"_s});
    QProcess sleeper;
    sleeper.start(nap.program, nap.args);
    ASSERT_TRUE(sleeper.waitForStarted());
    struct Case
    {
        const char *what;
        QByteArray commands; // Tessmar.tsc; %A is the program folder
        QStringList args;    // %A is the program folder
        int exitCode;
        std::function<void(const QString &App, const QByteArray &Err)> check;
    };
    const auto archived = [](const QString &Arc) {
        const SevenZipResult list = runSevenZip({u"l"_s, u"-ba"_s, u"-slt"_s, Arc});
        QStringList names;
        for (const QString &line : list.output.split(u'\n'))
            if (line.startsWith(u"Path = "_s))
                names << line.mid(7).trimmed();
        names.sort();
        return names;
    };
    const auto hidden = [](const QString &Folder) {
        return QDir(Folder).entryList({u".*"_s},
                                      QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const Case cases[] = {
        {"a command file and a switch",
         "WRITELINE(%A/default.txt,x)\r\n",
         {u"job.tsc"_s, u"-debug"_s},
         0,
         [](const QString &App, const QByteArray &) {
             EXPECT_EQ(readFile(App + u"/job.txt"_s).trimmed(), "y");
             EXPECT_FALSE(QFileInfo::exists(App + u"/default.txt"_s));
             EXPECT_EQ(readFile(App + u"/Tessmar.end"_s), "0");
         }},
        {"an archive made and restored",
         "FIL_COMPRESS(%A/data,*.txt,%A/a.7z,'s,ni')\r\n@^%A/r1.txt=@result\r\n"
         "FIL_DECOMPRESS(%A/a.7z,%A/out,ni)\r\n@^%A/r2.txt=@result\r\n",
         {},
         0,
         [&](const QString &App, const QByteArray &) {
             EXPECT_EQ(readFile(App + u"/r1.txt"_s), "1");
             EXPECT_EQ(readFile(App + u"/r2.txt"_s), "1");
             EXPECT_EQ(archived(App + u"/a.7z"_s), (QStringList{u"a.txt"_s, u"sub/b.txt"_s}));
             EXPECT_EQ(readFile(App + u"/out/a.txt"_s), "one");
             EXPECT_EQ(readFile(App + u"/out/sub/b.txt"_s), "two");
             EXPECT_EQ(hidden(App), QStringList());
             EXPECT_EQ(hidden(App + u"/out"_s), QStringList());
             EXPECT_EQ(readFile(App + u"/Tessmar.end"_s), "0");
         }},
        {"the process commands",
         "stoponerror=0\r\nSYS_TASKRUNNING(tessmar-napper)\r\n@^%A/r1.txt=@result\r\n"
         "SYS_KILLTASK(tessmar-napper)\r\n"
         "SYS_TASKNOTRUNNING(tessmar-napper)\r\n@^%A/r3.txt=@result\r\n",
         {},
         0,
         [&](const QString &App, const QByteArray &) {
             const QList<QByteArray> lines = readFile(App + u"/Commands.log"_s).split('\n');
             for (const char *command : {"SYS_TASKRUNNING", "SYS_KILLTASK", "SYS_TASKNOTRUNNING"}) {
                 const QByteArray label = ';' + QByteArray(command) + '=';
                 const auto line =
                     std::find_if(lines.begin(), lines.end(),
                                  [&](const QByteArray &l) { return l.contains(label); });
                 ASSERT_NE(line, lines.end()) << command;
                 EXPECT_TRUE(line->startsWith("CMD;00114;") &&
                             line->contains("No such file or directory /proc"))
                     << line->constData();
             }
             EXPECT_EQ(readFile(App + u"/r1.txt"_s), "False");
             EXPECT_EQ(readFile(App + u"/r3.txt"_s), "False");
             EXPECT_EQ(readFile(App + u"/Tessmar.end"_s), "114");
             EXPECT_EQ(sleeper.state(), QProcess::Running);
         }},
        {"-savelog that makes an archive",
         {},
         {u"-savelog=%A/logs.7z"_s},
         0,
         [&](const QString &App, const QByteArray &Err) {
             EXPECT_EQ(archived(App + u"/logs.7z"_s), QStringList{u"Tessmar.log"_s});
             EXPECT_EQ(hidden(App), QStringList());
             EXPECT_EQ(Err, QByteArray());
         }},
        {"-savelog that cannot make one",
         {},
         {u"-savelog=%A/closed/logs.7z"_s},
         74,
         [](const QString &App, const QByteArray &Err) {
             EXPECT_TRUE(Err.startsWith("tessmar: cannot write " +
                                        QFile::encodeName(App + u"/closed/logs.7z"_s) + ": "))
                 << Err.constData();
             EXPECT_EQ(Err.count('\n'), 1) << Err.constData();
             EXPECT_FALSE(QFileInfo::exists(App + u"/closed/logs.7z"_s));
         }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString app = folderOf(u"npc"_s + QString::number(++n), kVictim, 0755);
        const QByteArray appName = QFile::encodeName(app);
        fileOf(app + u"/Tessmar.tsc"_s, QByteArray(c.commands).replace("%A", appName), kVictim);
        fileOf(app + u"/job.tsc"_s, "WRITELINE(" + appName + "/job.txt,y)\r\n", kVictim);
        fileOf(app + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n", kVictim);
        (void)folderOf(u"npc%1/data/sub"_s.arg(n), kVictim, 0755);
        fileOf(app + u"/data/a.txt"_s, "one", kVictim);
        fileOf(app + u"/data/sub/b.txt"_s, "two", kVictim);
        (void)folderOf(u"npc%1/Data/Log"_s.arg(n), kVictim, 0755);
        fileOf(app + u"/Data/Log/Tessmar.log"_s, "line\r\n", kVictim);
        (void)folderOf(u"npc%1/closed"_s.arg(n), 0, 0555);
        QStringList args{u"-m"_s, u"sh"_s, u"-c"_s,
                         u"mount -t tmpfs none /proc && exec setpriv --reuid=%1 --regid=%1 "
                         "--clear-groups \"$0\" \"$@\""_s.arg(kVictim),
                         userProgram};
        for (const QString &arg : c.args)
            args << QString(arg).replace(u"%A"_s, app);
        QProcess proc;
        QProcessEnvironment env = envWithApp(app);
        env.insert(u"KELVO_REGISTRY_DIR"_s, app + u"/registry"_s);
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        proc.setProcessEnvironment(env);
        proc.setWorkingDirectory(app);
        proc.start(u"unshare"_s, args);
        ASSERT_TRUE(proc.waitForStarted());
        ASSERT_TRUE(waitForRunEnd(proc));
        const QByteArray err = proc.readAllStandardError();
        EXPECT_EQ(proc.exitCode(), c.exitCode) << err.constData();
        c.check(app, err);
    }
    sleeper.kill();
    EXPECT_TRUE(sleeper.waitForFinished());
}

// Without /proc and without TESSMAR_APPDIR the program folder is the folder of the file that
// runs, also when the program was started under another name (argv[0]) that a folder on PATH
// holds: nothing of the run lands there.
TEST_F(TessmarRunFolders, WithoutProcTheProgramFolderIsTheRunningFilesOne)
{
    const QString bin = folderOf(u"own"_s, kVictim, 0755);
    const QString decoy = folderOf(u"decoy"_s, kVictim, 0755);
    const QString program = bin + u"/tessmar"_s;
    ASSERT_TRUE(QFile::copy(userProgram, program));
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    fileOf(decoy + u"/tessmar"_s, "#!/bin/sh\n", kVictim);
    ASSERT_EQ(::chmod(QFile::encodeName(decoy + u"/tessmar"_s).constData(), 0755), 0);
    fileOf(bin + u"/Tessmar.tsc"_s, "WRITELINE(%APPDIR%o.txt,x)\r\n", kVictim);
    QProcessEnvironment env = userEnv();
    env.remove(u"TESSMAR_APPDIR"_s);
    env.insert(u"PATH"_s, decoy + u':' + env.value(u"PATH"_s));
    QProcess proc;
    proc.setProcessEnvironment(env);
    proc.setWorkingDirectory(home);
    proc.start(u"unshare"_s,
               {u"-m"_s, u"sh"_s, u"-c"_s,
                u"mount -t tmpfs none /proc && exec setpriv --reuid=%1 --regid=%1 "
                "--clear-groups bash -c 'exec -a tessmar \"$0\"' \"$0\""_s.arg(kVictim),
                program});
    ASSERT_TRUE(proc.waitForStarted());
    ASSERT_TRUE(waitForRunEnd(proc));
    EXPECT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().constData();
    EXPECT_EQ(readFile(bin + u"/o.txt"_s).trimmed(), "x");
    EXPECT_EQ(readFile(bin + u"/Tessmar.end"_s), "0");
    EXPECT_EQ(QDir(decoy).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"tessmar"_s});
}

// Another user's folder at a run folder's name before the run first uses it (in a folder of
// root's that everyone writes): the registry, result and work folders are checked as the
// program folder is, so nothing of the run lands in his folder and nothing he put there is read;
// a program folder that the run makes, exchanged with his while the run writes, the same.
TEST_F(TessmarRunFolders, AnotherUsersFolderAtARunFolderNameGetsNothing)
{
    const QString open = folderOf(u"open"_s, 0, 0777);
    const QString his = folderOf(u"open/his"_s, kHostile, 0777);
    fileOf(his + u"/HKCU.reg"_s,
           "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_CURRENT_USER\\Software\\T]\r\n\"Name\"=\"forged\"\r\n",
           kHostile);
    (void)folderOf(u"open/his/Temp_QZ"_s, kHostile, 0777);
    const QString out = home + u"/out.txt"_s;
    struct Case
    {
        const char *what;
        const char *variable; // names his folder
        QByteArray commands;
    };
    const Case cases[] = {
        {"the registry folder", "KELVO_REGISTRY_DIR",
         "SYS_GETREGSTRING(HKEY_CURRENT_USER\\Software\\T,Name)\r\n@^" + QFile::encodeName(out) +
             "=@result\r\nSYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,n,v)\r\n"},
        {"the result folder", nullptr,
         "CMDRESDIR=" + QFile::encodeName(his) + "\r\n@^" + QFile::encodeName(out) + "=ran\r\n"},
        {"the work folder", "XDG_RUNTIME_DIR", "@^" + QFile::encodeName(out) + "=ran\r\n"},
    };
    const FileTree before = treeOf(his);
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString app = folderOf(u"app"_s + QString::number(++n), kVictim, 0755);
        fileOf(app + u"/Tessmar.tsc"_s, "stoponerror=0\r\n" + c.commands, kVictim);
        QProcessEnvironment env = envWithApp(app);
        if (c.variable)
            env.insert(QString::fromLatin1(c.variable), his);
        QFile::remove(out);
        (void)runAsUser({}, env, app);
        EXPECT_FALSE(readFile(out).contains("forged"));
        EXPECT_EQ(treeOf(his), before);
    }
    // The program folder made by the run, exchanged with his at every change in the folder.
    QDir(his).removeRecursively();
    (void)folderOf(u"open/his"_s, kHostile, 0777);
    const FileTree empty = treeOf(his);
    const QString tsc = path(u"made.tsc"_s);
    fileOf(tsc, "@^%APPDIR%o.txt=ran\r\nFIL_WRITEINI(%APPDIR%one.ini,S,k,v)\r\n", kVictim);
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        const QString app = open + u"/made"_s + QString::number(run);
        (void)whileExchanging(open, app, his, [&] { (void)runAsUser({tsc}, envWithApp(app)); });
        // Whichever name his folder has now, it holds nothing of the victim's.
        struct stat st;
        const QString hisNow =
            ::stat(QFile::encodeName(his).constData(), &st) == 0 && st.st_uid == kHostile ? his
                                                                                          : app;
        EXPECT_EQ(treeOf(hisNow), empty);
        if (hisNow == app) {
            ASSERT_EQ(::syscall(SYS_renameat2, AT_FDCWD, QFile::encodeName(app).constData(),
                                AT_FDCWD, QFile::encodeName(his).constData(), RENAME_EXCHANGE),
                      0);
        }
    }
}

// In root's folder that everyone may write once the run took its folders, another user moves
// the victim's program, result or registry folder away while the run writes there and puts his
// link to a private folder of the victim's at its name: the run never follows it. Nothing of the
// run lands in the private folder, its file stays, and the registry value is not read from it:
// the read answers the value the run set in its own folder, or fails with 114 (never the
// default with OK).
TEST_F(TessmarRunFolders, AnotherUsersLinkAtARunFolderNameIsNeverFollowed)
{
    const QString open = folderOf(u"linked"_s, 0, 0755);
    const QString priv = folderOf(u"private"_s, kVictim, 0700);
    struct Case
    {
        const char *what;
        QString folder;       // the run folder moved away, below open
        const char *variable; // names it, or the program folder
        QByteArray first;     // writes into it first
        QByteArray then;      // after the link is there
        QString written;      // by first, below the folder
    };
    const QByteArray after = "COPYFILE(%APPDIR%src.txt,%APPDIR%data.txt)\r\n";
    const Case cases[] = {
        {"the program folder", u"app"_s, nullptr, "@^%APPDIR%first.txt=x\r\n", after,
         u"first.txt"_s},
        {"the result folder", u"res"_s, nullptr,
         "CMDRESDIR=" + QFile::encodeName(open) + "/res\r\n@^" + QFile::encodeName(open) +
             "/res/first.txt=x\r\n",
         "@^res.txt=ran\r\n", u"first.txt"_s},
        {"the registry folder", u"reg"_s, "KELVO_REGISTRY_DIR",
         "SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,Name,mine)\r\n",
         "SYS_GETREGSTRING(HKEY_CURRENT_USER\\Software\\T,Name,none)\r\n@^read.txt=@result\r\n"
         "SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,Other,v)\r\n",
         u"HKCU.reg"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(open).removeRecursively();
        (void)folderOf(u"linked"_s, 0, 0755);
        QDir(priv).removeRecursively();
        (void)folderOf(u"private"_s, kVictim, 0700);
        fileOf(priv + u"/data.txt"_s, "private", kVictim);
        fileOf(priv + u"/HKCU.reg"_s,
               "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\T]\r\n\"Name\"=\"forged\"\r\n",
               kVictim);
        const FileTree before = treeOf(priv);
        const QString folder = open + u'/' + c.folder;
        (void)folderOf(u"linked/"_s + c.folder, kVictim, 0755);
        const QString app =
            c.variable || c.folder != u"app"_s ? folderOf(u"linked/own"_s, kVictim, 0755) : folder;
        const QString work = folderOf(u"work"_s, kVictim, 0755);
        fileOf(app + u"/src.txt"_s, "new", kVictim);
        // The run waits for the link before it goes on.
        fileOf(work + u"/job.tsc"_s, "stoponerror=0\r\n" + c.first + "SLEEP(3000)\r\n" + c.then,
               kVictim);
        QProcessEnvironment env = envWithApp(app);
        if (c.variable)
            env.insert(QString::fromLatin1(c.variable), folder);
        const std::string name = QFile::encodeName(folder).toStdString();
        const std::string away = QFile::encodeName(open + u"/away"_s).toStdString();
        const std::string target = QFile::encodeName(priv).toStdString();
        const ProcessResult r =
            runAsUser({work + u"/job.tsc"_s}, env, work, {}, [&](QProcess &Run) {
                openOnceReady(Run, open,
                              [&] { return QFileInfo::exists(folder + u'/' + c.written); });
                ChildLimits limits;
                limits.unprivileged = true;
                limits.uid = kHostile;
                EXPECT_EQ(runInChild(
                              [&] {
                                  return ::rename(name.c_str(), away.c_str()) == 0 &&
                                                 ::symlink(target.c_str(), name.c_str()) == 0
                                             ? 0
                                             : 2;
                              },
                              limits),
                          0)
                    << "the link was not planted";
            });
        EXPECT_EQ(treeOf(priv), before) << r.err.constData();
        EXPECT_FALSE(readFile(work + u"/read.txt"_s).contains("forged"));
        if (c.variable) {
            const QByteArray read = readFile(work + u"/read.txt"_s);
            EXPECT_TRUE(
                read == "mine" ||
                (read == "none" &&
                 readFile(app + u"/Data/Log/tessmar.log"_s).contains("GETREGSTRING: [114]")))
                << read.constData();
        }
    }
}

// A relative run folder is the folder its name meant when the run took it: a later CHDIR moves
// neither the result folder nor the registry folder. Removed and made again by the command
// file, the result folder gets the later lines of Commands.log (backed up at the end).
TEST_F(TessmarRunFolders, ARunFolderStaysTheFolderItsNameMeant)
{
    struct Case
    {
        const char *what;
        QByteArray commands;
        const char *registry; // KELVO_REGISTRY_DIR, relative to the program folder
        QString endFile;
        QString untouched; // a Commands.log there stays as it was
    };
    const Case cases[] = {
        {"a result folder, then a CHDIR below",
         "CREATEDIR(sub)\r\nCMDRESDIR=sub\r\nCHDIR(d2)\r\nWRITELINE(x.txt,x)\r\n", nullptr,
         u"sub/Tessmar.end"_s, u"d2/sub/Commands.log"_s},
        {"a result folder, then a CHDIR up",
         "CREATEDIR(res)\r\nCMDRESDIR=res\r\nCHDIR(..)\r\n",
         nullptr,
         u"res/Tessmar.end"_s,
         {}},
        {"the registry folder",
         "SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,Name,kept)\r\nCREATEDIR(d2)\r\n"
         "CHDIR(d2)\r\nSYS_GETREGSTRING(HKEY_CURRENT_USER\\Software\\T,Name,none)\r\n"
         "@^%APPDIR%read.txt=@result\r\n",
         "reg",
         u"Tessmar.end"_s,
         {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString app = folderOf(u"meant"_s + QString::number(++n), kVictim, 0755);
        fileOf(app + u"/Tessmar.tsc"_s, "stoponerror=0\r\n" + c.commands, kVictim);
        if (!c.untouched.isEmpty()) {
            (void)folderOf(u"meant"_s + QString::number(n) + u"/d2"_s, kVictim, 0755);
            (void)folderOf(u"meant"_s + QString::number(n) + u"/d2/sub"_s, kVictim, 0755);
            fileOf(app + u'/' + c.untouched, "old\r\n", kVictim);
        }
        QProcessEnvironment env = envWithApp(app);
        if (c.registry) {
            (void)folderOf(u"meant"_s + QString::number(n) + u'/' + QString::fromLatin1(c.registry),
                           kVictim, 0755);
            env.insert(u"KELVO_REGISTRY_DIR"_s, QString::fromLatin1(c.registry));
        }
        const ProcessResult r = runAsUser({}, env, app);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(readFile(app + u'/' + c.endFile), "0");
        if (!c.untouched.isEmpty()) {
            EXPECT_EQ(readFile(app + u'/' + c.untouched), "old\r\n");
            EXPECT_FALSE(QFileInfo::exists(app + u"/d2/sub/Tessmar.end"_s));
        }
        if (c.registry) {
            EXPECT_EQ(readFile(app + u"/read.txt"_s), "kept");
        }
    }
    // The result folder removed and made again: its later lines are backed up from the new one.
    const QString app = folderOf(u"remade"_s, kVictim, 0755);
    fileOf(app + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=2\r\n", kVictim);
    fileOf(app + u"/Tessmar.tsc"_s,
           "CREATEDIR(res)\r\nCMDRESDIR=res\r\nDELTREE(res)\r\nCREATEDIR(res)\r\n"
           "WRITELINE(later.txt,x)\r\n",
           kVictim);
    const ProcessResult r = runAsUser({}, envWithApp(app), app);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(readFile(app + u"/res/Tessmar.end"_s), "0");
    const QStringList backups = QDir(app + u"/Data/Log/CommandLogBak"_s).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    const QByteArray backup = readFile(app + u"/Data/Log/CommandLogBak/"_s + backups.first());
    EXPECT_TRUE(backup.contains("WRITELINE=later.txt#x")) << backup.constData();
}

// The user renames his program folder away during the run, and in the sticky folder above it
// another user makes his folder at the name, with files of his at the names the run reads:
// every command, a write, a merge, a look, a copy and a read alike, reaches the folder the run
// holds; his folder gets nothing, and nothing of his is read.
TEST_F(TessmarRunFolders, EveryCommandMeetsOneFolderAtTheProgramFoldersName)
{
    const QString sticky = folderOf(u"sticky"_s, 0, 01777);
    const QString app = folderOf(u"sticky/app"_s, kVictim, 0755);
    const QString moved = sticky + u"/moved"_s;
    const QString work = folderOf(u"work"_s, kVictim, 0755);
    // The reading commands: each reads a file of the program folder, and what it read lands in
    // the held folder, where the victim's file says "held". His folder has the same names
    // saying "forged", or lacks the file (a look there finds nothing).
    struct Read
    {
        const char *what;
        const char *file;    // read below %APPDIR%
        QByteArray held;     // the victim's file
        QByteArray forged;   // his, or empty for none
        const char *line;    // the command
        const char *outFile; // in the held folder afterwards
        QByteArray out;      // how it begins
    };
    const Read reads[] = {
        // clang-format off
        {"a file's value", "val.txt", "held", {}, "@^%APPDIR%o_val.txt=@^%APPDIR%val.txt",
         "o_val.txt", "held"},
        {"an EXISTS condition", "cond.txt", "held", {}, "FILEEXISTS(%APPDIR%none)\r\n"
         "internalcmd(FILEEXISTS,%APPDIR%src.txt,,EXISTS,%APPDIR%cond.txt)\r\n"
         "@^%APPDIR%o_cond.txt=@result", "o_cond.txt", "True"},
        {"an XML field", "data.xml", "<r><v>held</v></r>", {},
         "FIL_GETXMLDATA(%APPDIR%data.xml,r\\v)\r\n@^%APPDIR%o_xml.txt=@result", "o_xml.txt",
         "held"},
        {"a note added to a text", "add.txt", "held", "forged", "ADDTXT(%APPDIR%add.txt,note)",
         "add.txt", "held\r\n\r\n"},
        // clang-format on
    };
    QList<std::pair<QString, QByteArray>> his;
    QByteArray lines;
    for (const Read &read : reads) {
        fileOf(app + u'/' + QString::fromLatin1(read.file), read.held, kVictim);
        if (!read.forged.isEmpty())
            his.append({QString::fromLatin1(read.file), read.forged});
        lines += QByteArray(read.line) + "\r\n";
    }
    fileOf(app + u"/src.txt"_s, "x", kVictim);
    fileOf(work + u"/job.tsc"_s,
           "stoponerror=0\r\nRENAMEFILE(" + QFile::encodeName(app) + "," +
               QFile::encodeName(moved) +
               ")\r\nSLEEP(1500)\r\n"
               "WRITELINE(%APPDIR%w.txt,x)\r\nMERGEFILES(%APPDIR%src.txt,%APPDIR%m.txt)\r\n"
               "@^%APPDIR%v.txt=x\r\nFILEEXISTS(%APPDIR%src.txt)\r\n@^%APPDIR%e.txt=@result\r\n"
               "COPYFILE(%APPDIR%src.txt,%APPDIR%c.txt)\r\n" +
               lines,
           kVictim);
    int done[2];
    ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
    const pid_t maker = startFolderMaker(sticky, app, done[1], his);
    char ready = 0;
    ASSERT_EQ(::read(done[0], &ready, 1), 1);
    const ProcessResult r = runAsUser({work + u"/job.tsc"_s}, envWithApp(app), work);
    EXPECT_EQ(waitForChild(maker), 0) << "his folder was not made";
    ::close(done[0]);
    ::close(done[1]);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    for (const char *file : {"w.txt", "m.txt", "v.txt", "c.txt"}) {
        EXPECT_EQ(readFile(moved + u'/' + QString::fromLatin1(file)).trimmed(), "x") << file;
    }
    EXPECT_EQ(readFile(moved + u"/e.txt"_s).trimmed(), "True");
    for (const Read &read : reads) {
        const QByteArray out = readFile(moved + u'/' + QString::fromLatin1(read.outFile));
        EXPECT_TRUE(out.startsWith(read.out)) << read.what << ": " << out.toStdString();
    }
    EXPECT_EQ(readFile(moved + u"/Tessmar.end"_s), "0");
    QStringList hisNames;
    for (const auto &[file, text] : his) {
        hisNames << file;
        EXPECT_EQ(readFile(app + u'/' + file), text) << file.toStdString();
    }
    hisNames.sort();
    EXPECT_EQ(
        QDir(app).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name),
        hisNames);
}

// Root's folder (0775) of a group whose entry lists the other user among a megabyte of members
// (in user and group databases of the test's own): his folder there (2775), which he could have
// put there, is never used as the program folder, as with any group he is a member of.
TEST_F(TessmarRunFolders, FolderOfAMemberListedInAWideGroupIsNeverUsed)
{
    constexpr gid_t kShopGroup = 4321;
    ListedGroup shop{"tm-shop", kShopGroup};
    for (int n = 0; n < 100000; ++n)
        shop.members << "tm-x" + QByteArray::number(n);
    shop.members << "tm-hostile";
    const ListedMembers databases(path(u"db"_s), {{"tm-hostile", kHostile, kHostile}},
                                  {{"tm-hostile", kHostile}, shop});
    const QString parent = folderOf(u"shop"_s, 0, 0775);
    ASSERT_EQ(::chown(QFile::encodeName(parent).constData(), 0, kShopGroup), 0);
    const QString app = folderOf(u"shop/app"_s, kHostile, 02775);
    ASSERT_EQ(::chown(QFile::encodeName(app).constData(), kHostile, kShopGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(app).constData(), 02775), 0);
    fileOf(app + u"/Tessmar.tsc"_s, "@^%APPDIR%o.txt=ran\r\n", kHostile);
    const FileTree before = treeOf(app);
    QStringList command =
        databases.wrap({u"setpriv"_s, u"--reuid=%1"_s.arg(kVictim), u"--regid=%1"_s.arg(kVictim),
                        u"--groups=%1"_s.arg(kShopGroup), userProgram});
    QProcess proc;
    proc.setProcessEnvironment(envWithApp(app));
    proc.start(command.takeFirst(), command);
    ASSERT_TRUE(proc.waitForStarted());
    ASSERT_TRUE(waitForRunEnd(proc));
    EXPECT_EQ(proc.exitCode(), 74);
    EXPECT_EQ(proc.readAllStandardError(),
              refusedProgramFolderLine(
                  app, parent + u" may be written by the members of group tm-shop (tm-hostile), "
                                "who could have put what is there; a folder of one's own makes "
                                "it usable"_s));
    EXPECT_EQ(treeOf(app), before);
}

// The folders a user makes in the ordinary way, each user with a group of his own and umask 002
// (0775 folders in a 0750 home), are his run folders: the program, result and registry folders
// there, and his program folder below root's staff-like 2775 folder whose group lists nobody. A
// copy of the program in root's 2775 folder of a group that lists him alone keeps its folder as
// the program folder; one below a folder of a group that lists another user too takes his own
// (~/.local/share/tessmar/).
TEST_F(TessmarRunFolders, FoldersAUserMakesInTheOrdinaryWayAreRunFolders)
{
    constexpr gid_t kOwnShop = 4321;   // lists the user alone
    constexpr gid_t kWideShop = 4322;  // lists him and the other user
    constexpr gid_t kStaffLike = 4323; // lists nobody
    const ListedMembers databases(path(u"db"_s), {{"tm-hostile", kHostile, kHostile}},
                                  {{"tm-hostile", kHostile},
                                   {"tm-shop", kOwnShop, {"nobody"}},
                                   {"tm-wideshop", kWideShop, {"nobody", "tm-hostile"}},
                                   {"tm-stafflike", kStaffLike}});
    // His 0750 home, of root's group so that the test may look into it.
    const QString home = folderOf(u"u"_s, kVictim, 0750);
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), kVictim, 0), 0);
    for (const QString &name : {u"u/pos"_s, u"u/pos/app"_s, u"u/pos/out"_s, u"u/pos/reg"_s,
                                u"u/.local"_s, u"u/.local/share"_s, u"u/.config"_s})
        (void)folderOf(name, kVictim, 0775);
    const QString staff = folderOf(u"staff"_s, 0, 0755);
    ASSERT_EQ(::chown(QFile::encodeName(staff).constData(), 0, kStaffLike), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(staff).constData(), 02775), 0);
    (void)folderOf(u"staff/app"_s, kVictim, 0775);
    // Copies of the program in a shop's bin folders.
    const auto binOf = [&](const QString &Name, const QString &Group, gid_t Gid) {
        const QString group = folderOf(Group, 0, 0755);
        EXPECT_EQ(::chown(QFile::encodeName(group).constData(), 0, Gid), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(group).constData(), 02775), 0);
        const QString bin = folderOf(Group + u'/' + Name, 0, 0755);
        EXPECT_EQ(::chown(QFile::encodeName(bin).constData(), 0, Gid), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(bin).constData(), 02775), 0);
        EXPECT_TRUE(QFile::copy(userProgram, bin + u"/tessmar"_s));
        return bin;
    };
    const QString ownBin = binOf(u"bin"_s, u"shop"_s, kOwnShop);
    const QString wideBin = binOf(u"bin"_s, u"wideshop"_s, kWideShop);
    const QString job = home + u"/pos/c.tsc"_s;
    fileOf(job,
           "CMDRESDIR=" + QFile::encodeName(home) +
               "/pos/out/\r\nWRITELINE(w.txt,x)\r\n@^%APPDIR%o.txt=ran\r\n"
               "SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,Name,mine)\r\n",
           kVictim);
    const QString own = home + u"/.local/share/tessmar"_s;
    struct Case
    {
        const char *what;
        QString program;
        QString app;           // TESSMAR_APPDIR, empty for none
        QString programFolder; // the folder the run took
    };
    const Case cases[] = {
        {"own 0775 folders", userProgram, home + u"/pos/app"_s, home + u"/pos/app"_s},
        {"below a staff-like folder", userProgram, staff + u"/app"_s, staff + u"/app"_s},
        {"in a bin of a group of his alone", ownBin + u"/tessmar"_s, {}, ownBin},
        {"in a bin below a group's that lists another", wideBin + u"/tessmar"_s, {}, own},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = userEnv();
        env.insert(u"HOME"_s, home);
        env.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
        env.insert(u"KELVO_REGISTRY_DIR"_s, home + u"/pos/reg"_s);
        env.remove(u"TESSMAR_APPDIR"_s);
        if (!c.app.isEmpty())
            env.insert(u"TESSMAR_APPDIR"_s, c.app);
        QStringList command = databases.wrap(
            {u"sh"_s, u"-c"_s,
             u"umask 002 && exec setpriv --reuid=%1 --regid=%1 --groups=%2,%3 \"$0\" \"$1\""_s
                 .arg(kVictim)
                 .arg(kOwnShop)
                 .arg(kWideShop),
             c.program, job});
        QProcess proc;
        proc.setProcessEnvironment(env);
        proc.start(command.takeFirst(), command);
        ASSERT_TRUE(proc.waitForStarted());
        ASSERT_TRUE(waitForRunEnd(proc));
        EXPECT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().constData();
        const QString endFile = home + u"/pos/out/Tessmar.end"_s;
        EXPECT_EQ(readFile(endFile), "0");
        EXPECT_TRUE(QFileInfo::exists(c.programFolder + u"/o.txt"_s));
        EXPECT_TRUE(readFile(home + u"/pos/reg/HKCU.reg"_s).contains("mine"));
        QFile::remove(endFile);
    }
    // The copy below the wide group's folder said once why it took the user's own folder (a
    // child reads his private folder).
    QProcess cat;
    cat.start(u"sh"_s, {u"-c"_s, u"cat \"$0\"/Data/Log/tessmar.log"_s, own});
    ASSERT_TRUE(cat.waitForFinished());
    const QByteArray log = cat.readAllStandardOutput();
    EXPECT_EQ(log.count("is not used as the program folder"), 1) << log.constData();
    EXPECT_TRUE(log.contains("may be written by the members of group tm-wideshop (tm-hostile)"));
}

// As the user with a group of his own, under umask 002 and 022, with a private runtime folder and
// without one (the run's own folder then lies in the temporary folder): the work folder, the
// folders above it and an archive's list folder are used and go again, so that the runtime and
// temporary folders hold what they held before, and nothing is left in the user-data folder.
TEST_F(TessmarRunFolders, ARunLeavesNoFolderOfItsOwnWhateverTheUmask)
{
    const ListedMembers databases(path(u"db"_s), {{"tm-victim", kVictim, kVictim}},
                                  {{"tm-victim", kVictim}});
    const QString runtime = folderOf(u"xdg"_s, kVictim, 0700);
    const QString temp = folderOf(u"usertmp"_s, kVictim, 0700);
    fileOf(runtime + u"/keep.txt"_s, "mine", kVictim);
    (void)folderOf(u"usertmp/keep"_s, kVictim, 0700);
    const QString data = folderOf(u"data"_s, kVictim, 0755);
    fileOf(data + u"/a.txt"_s, "a", kVictim);
    struct Case
    {
        const char *umask;
        bool runtimeFolder;
    };
    const Case cases[] = {{"002", true}, {"022", true}, {"002", false}, {"022", false}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.umask) + (c.runtimeFolder ? " with" : " without") +
                     " a runtime folder");
        const QString app = folderOf(u"app"_s + QString::number(++n), kVictim, 0755);
        fileOf(app + u"/Tessmar.tsc"_s,
               "FIL_COMPRESS(" + QFile::encodeName(data) + ",*.txt," + QFile::encodeName(app) +
                   "/bak.7z)\r\n@^%APPDIR%o.txt=ran\r\n",
               kVictim);
        const FileTree runtimeBefore = treeOf(runtime);
        const FileTree tempBefore = treeOf(temp);
        QProcessEnvironment env = envWithApp(app);
        env.insert(u"TMPDIR"_s, temp);
        if (c.runtimeFolder)
            env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        QStringList command = databases.wrap(
            {u"sh"_s, u"-c"_s,
             u"umask %1 && exec setpriv --reuid=%2 --regid=%2 --clear-groups \"$0\""_s
                 .arg(QString::fromLatin1(c.umask))
                 .arg(kVictim),
             userProgram});
        QProcess proc;
        proc.setProcessEnvironment(env);
        proc.start(command.takeFirst(), command);
        ASSERT_TRUE(proc.waitForStarted());
        ASSERT_TRUE(waitForRunEnd(proc));
        const QByteArray err = proc.readAllStandardError();
        EXPECT_EQ(readFile(app + u"/o.txt"_s), "ran") << err.constData();
        EXPECT_TRUE(QFileInfo::exists(app + u"/bak.7z"_s)) << err.constData();
        EXPECT_EQ(treeOf(runtime), runtimeBefore);
        EXPECT_EQ(treeOf(temp), tempBefore);
        EXPECT_FALSE(QFileInfo::exists(app + u"/Data/Temp_QZ"_s));
    }
}

// The runtime or temporary folder of the user's lies in root's folder that everyone may write
// without the sticky bit, where another user could exchange it for his own (he did, before the
// run, in the last case). It fails the run-folder check before anything is made in it, so the
// run makes nothing in his folder nor in the user's; the work folder goes to the user-data
// folder and is removed there at the end.
TEST_F(TessmarRunFolders, AWorkFolderBaseOthersCouldExchangeGetsNothing)
{
    const QString open = folderOf(u"shared"_s, 0, 0777);
    const QString data = folderOf(u"data"_s, kVictim, 0755);
    fileOf(data + u"/a.txt"_s, "a", kVictim);
    struct Case
    {
        const char *what;
        const char *variable; // names the user's folder
        bool exchangedBefore;
    };
    const Case cases[] = {
        {"the runtime folder", "XDG_RUNTIME_DIR", false},
        {"the temporary folder", "TMPDIR", false},
        {"the temporary folder, his at its name", "TMPDIR", true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString suffix = QString::number(++n);
        const QString mine = folderOf(u"shared/mine"_s + suffix, kVictim, 0700);
        const QString his = folderOf(u"shared/his"_s + suffix, kHostile, 0777);
        fileOf(his + u"/his.txt"_s, "his", kHostile);
        const FileTree mineBefore = treeOf(mine);
        const FileTree hisBefore = treeOf(his);
        const QString app = folderOf(u"app"_s + suffix, kVictim, 0755);
        fileOf(app + u"/Tessmar.tsc"_s,
               "stoponerror=0\r\nFIL_COMPRESS(" + QFile::encodeName(data) + ",*.txt," +
                   QFile::encodeName(app) + "/bak.7z)\r\n@^%APPDIR%o.txt=ran\r\n",
               kVictim);
        const QString temp = folderOf(u"usertmp"_s + suffix, kVictim, 0700);
        QProcessEnvironment env = envWithApp(app);
        env.insert(u"TMPDIR"_s, temp);
        env.insert(QString::fromLatin1(c.variable), mine);
        const FileTree tempBefore = treeOf(temp);
        if (c.exchangedBefore) {
            ASSERT_EQ(::syscall(SYS_renameat2, AT_FDCWD, QFile::encodeName(mine).constData(),
                                AT_FDCWD, QFile::encodeName(his).constData(), RENAME_EXCHANGE),
                      0);
        }
        (void)runAsUser({}, env, app);
        EXPECT_EQ(readFile(app + u"/o.txt"_s), "ran");
        EXPECT_EQ(treeOf(c.exchangedBefore ? mine : his), hisBefore);
        EXPECT_EQ(treeOf(c.exchangedBefore ? his : mine), mineBefore);
        EXPECT_EQ(treeOf(temp), tempBefore);
        EXPECT_FALSE(QFileInfo::exists(app + u"/Data/Temp_QZ"_s));
    }
}
