// Where the real program leaves a run's results, and what it says when it cannot. Each run is
// made as an unprivileged user (root writes everywhere): a result folder that user cannot
// write, an installed copy in a folder that user cannot write, and the copies and settings that
// choose the folder themselves. An installed copy still reads what lies beside its executable,
// and root leaves nothing beside a copy in a system folder.
#include "app/tessmarbinary.h"
#include "support/eventwait.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr uid_t kUser = kUnprivilegedUser;
// Another user of a shared folder, who plants links there.
constexpr uid_t kOtherUser = 12345;

class TessmarResultFolder : public TessmarAsUserTest
{
protected:
    ProcessResult runAsUser(const QString &Program, const QStringList &Args,
                            const QProcessEnvironment &Env) const
    {
        const UnprivilegedCommand command = unprivilegedCommand(Program, Args);
        return runProcess(command.program, command.args, {}, Env);
    }
    // A copy of the program in the scratch folder Name; OwnedByUser lets the user write there.
    QString copyOfProgram(const QString &Name, bool OwnedByUser)
    {
        const QString folder = OwnedByUser ? ownFolder(Name) : path(Name);
        QString why;
        const QString exe = copyForUser(tessmarBinary(), folder, kUser, why);
        EXPECT_FALSE(exe.isEmpty()) << qPrintable(why);
        return exe;
    }
};

} // namespace

// A result folder the user cannot write: the run says so for each file, on one line with the
// system's reason, and fails; an old end file that cannot go is never taken for this run's.
TEST_F(TessmarResultFolder, ResultFolderTheUserCannotWriteIsNeverSilent)
{
    writeTsc("@x=1\r\n");
    const QByteArray endName = path(u"Tessmar.end"_s).toUtf8();
    const QByteArray logLine =
        "tessmar: cannot write " + path(u"Commands.log"_s).toUtf8() + ": Permission denied\n";
    struct Case
    {
        QByteArray old;   // the end file before the run
        mode_t oldMode;   // its mode
        QByteArray after; // "" for anything but "0"
        QByteArray endLine;
    };
    const Case cases[] = {
        {"<missing>", 0, "<missing>", "tessmar: cannot write " + endName + ": Permission denied\n"},
        // The old file stays as it is: only the exit status tells the caller.
        {"0", 0644, "0", "tessmar: cannot remove " + endName + ": Permission denied\n"},
        // It cannot go, but it can be written: it holds the run's error.
        {"0", 0666, "", "tessmar: cannot remove " + endName + ": Permission denied\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.old.constData() + std::to_string(c.oldMode));
        QFile::remove(path(u"Tessmar.end"_s));
        if (c.old != "<missing>") {
            writeFile(path(u"Tessmar.end"_s), c.old);
            ASSERT_EQ(::chmod(endName.constData(), c.oldMode), 0);
        }
        const ProcessResult r = runAsUser(userProgram, {}, userEnv());
        EXPECT_EQ(r.exitCode, 74);
        EXPECT_TRUE(r.err.contains(c.endLine)) << r.err.constData();
        EXPECT_TRUE(r.err.contains(logLine)) << r.err.constData();
        // One line for each file, however often it failed.
        EXPECT_EQ(r.err.count("/Tessmar.end: "), 1) << r.err.constData();
        EXPECT_EQ(r.err.count("/Commands.log: "), 1) << r.err.constData();
        if (c.after.isEmpty()) {
            EXPECT_NE(endFile(), "0");
            EXPECT_NE(endFile(), "<missing>");
        } else {
            EXPECT_EQ(endFile(), c.after);
        }
    }
}

// Where the results of one run go: an installed copy (in a folder its user cannot write) uses
// the user's own program folder under XDG_DATA_HOME, settings and Tessmar.tsc included; a copy
// the user can write, TESSMAR_APPDIR and CMDRESDIR choose as before.
TEST_F(TessmarResultFolder, InstalledCopyKeepsItsResultsInTheUsersFolder)
{
    const QString installed = copyOfProgram(u"bin"_s, false);
    const QString own = copyOfProgram(u"ownbin"_s, true);
    const QString data = home + u"/data"_s;
    const QString appDir = ownFolder(u"appdir"_s);
    const QString resDir = ownFolder(u"res"_s);
    struct Case
    {
        QString what;
        QString program;
        QString xdgDataHome; // empty: not set
        QString appDirEnv;   // empty: not set
        QString programFolder;
        QByteArray commands;
        QString resultFolder;
    };
    const Case cases[] = {
        {u"installed"_s,
         installed,
         data,
         {},
         data + u"/tessmar"_s,
         "@^out.txt=ran\r\n",
         data + u"/tessmar"_s},
        {u"installed, XDG_DATA_HOME unset"_s,
         installed,
         {},
         {},
         home + u"/.local/share/tessmar"_s,
         "@^out.txt=ran\r\n",
         home + u"/.local/share/tessmar"_s},
        {u"a copy its user can write"_s,
         own,
         data,
         {},
         path(u"ownbin"_s),
         "@^out.txt=ran\r\n",
         path(u"ownbin"_s)},
        {u"TESSMAR_APPDIR"_s, installed, data, appDir, appDir, "@^out.txt=ran\r\n", appDir},
        {u"CMDRESDIR"_s,
         installed,
         data,
         {},
         data + u"/tessmar"_s,
         "CMDRESDIR=" + resDir.toUtf8() + "\r\n@^out.txt=ran\r\n",
         resDir},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        QProcessEnvironment env = userEnv();
        if (!c.xdgDataHome.isEmpty())
            env.insert(u"XDG_DATA_HOME"_s, c.xdgDataHome);
        env.remove(u"TESSMAR_APPDIR"_s);
        if (!c.appDirEnv.isEmpty())
            env.insert(u"TESSMAR_APPDIR"_s, c.appDirEnv);

        // The first run makes the user's folder and finds no Tessmar.tsc there.
        ProcessResult r = runAsUser(c.program, {}, env);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(readFile(c.programFolder + u"/Tessmar.end"_s), "103");
        EXPECT_EQ(QFileInfo(c.programFolder).ownerId(), kUser);
        struct stat st = {};
        if (c.programFolder.startsWith(home) &&
            ::stat(QFile::encodeName(c.programFolder).constData(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }

        // The second runs its Tessmar.tsc and reads its settings there.
        writeFile(c.programFolder + u"/Tessmar.tsc"_s, c.commands);
        writeFile(c.programFolder + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
        r = runAsUser(c.program, {}, env);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(r.err, QByteArray());
        EXPECT_EQ(readFile(c.programFolder + u"/out.txt"_s), "ran");
        EXPECT_EQ(readFile(c.resultFolder + u"/Tessmar.end"_s), "0");
        EXPECT_TRUE(readFile(c.resultFolder + u"/Commands.log"_s).contains("END;00000;Konec;"));
        // Nothing lands beside an installed copy.
        EXPECT_EQ(QDir(path(u"bin"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{u"tessmar"_s});
        QDir(c.programFolder).removeRecursively();
        QFile::remove(c.resultFolder + u"/Tessmar.end"_s);
        QFile::remove(c.resultFolder + u"/Commands.log"_s);
    }
}

// What an administrator put beside an installed copy is read where the user's own program
// folder has none; what the run writes goes to the user's folder, a changed setting too, and
// the user's own file wins from then on.
TEST_F(TessmarResultFolder, InstalledCopyReadsWhatLiesBesideItsExecutable)
{
    const QString installed = copyOfProgram(u"bin"_s, false);
    const QString bin = path(u"bin"_s);
    writeFile(bin + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
    writeFile(bin + u"/kelvo.ini"_s, "[Kelvo]\r\nMark=beside\r\n");
    writeFile(bin + u"/printfonts.ini"_s, "[Print]\r\nFont01=Courier New,10\r\n");
    writeFile(bin + u"/Mail.htm"_s, "<html>~mailbody~</html>");
    // Named as an editor on the original platform may save it.
    writeFile(bin + u"/TESSMAR.TSC"_s, "stoponerror=0\r\n"
                                       "DEV_SEND(DLL,tiskarna.so,abc)\r\n"
                                       "@^%APPDIR%res.txt=@result\r\n"
                                       "FIL_READINI(%APPDIR%kelvo.ini,Kelvo,Mark,none)\r\n"
                                       "@^%APPDIR%res.txt=@&|@result\r\n"
                                       "FIL_WRITEINI(%APPDIR%kelvo.ini,Kelvo,Added,yes)\r\n");
    ASSERT_TRUE(QDir().mkpath(bin + u"/lib"_s));
    ASSERT_TRUE(
        QFile::copy(QString::fromUtf8(TESSMAR_TESTDEVPLUGIN_FULL), bin + u"/lib/tiskarna.so"_s));
    ASSERT_EQ(::chmod(QFile::encodeName(bin + u"/lib/tiskarna.so"_s).constData(), 0755), 0);
    const QStringList beside = QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QByteArray kelvoBeside = readFile(bin + u"/kelvo.ini"_s);
    QProcessEnvironment env = userEnv();
    env.remove(u"TESSMAR_APPDIR"_s);
    const QString own = home + u"/.local/share/tessmar"_s;

    ProcessResult r = runAsUser(installed, {}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(r.err, QByteArray());
    EXPECT_EQ(readFile(own + u"/Tessmar.end"_s), "0");
    EXPECT_EQ(readFile(own + u"/res.txt"_s), "OK|beside");
    // ClearCommandLog=0 of the tessmar.ini beside the executable kept it.
    const QByteArray log = readFile(own + u"/Commands.log"_s);
    EXPECT_TRUE(log.startsWith("FIL;00000;Command FileName;" + bin.toUtf8() + "/TESSMAR.TSC\r\n"))
        << log.constData();
    EXPECT_TRUE(QFileInfo(own + u"/Data/Log/tessmar.log"_s).isFile());
    // A setting written is the user's copy of the whole file; reading alone copies nothing.
    EXPECT_EQ(readFile(own + u"/kelvo.ini"_s), "[Kelvo]\r\nMark=beside\r\nAdded=yes\r\n");
    EXPECT_FALSE(QFileInfo::exists(own + u"/tessmar.ini"_s));
    EXPECT_EQ(QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), beside);
    EXPECT_EQ(readFile(bin + u"/kelvo.ini"_s), kelvoBeside);

    // The user's own files win.
    writeFile(own + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=1\r\n");
    writeFile(own + u"/kelvo.ini"_s, "[Kelvo]\r\nMark=own\r\n");
    r = runAsUser(installed, {}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(readFile(own + u"/Tessmar.end"_s), "0");
    EXPECT_EQ(readFile(own + u"/res.txt"_s), "OK|own");
    EXPECT_FALSE(QFileInfo::exists(own + u"/Commands.log"_s));
    EXPECT_EQ(QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), beside);
}

// Root may write a system folder, but a copy installed there is not root's own folder: the run
// reads what lies there and writes to root's folder under its home, the command file that it
// would rewrite (LOGINENCODE) included. The scratch folder stands in for /opt in a mount
// namespace of the run's own.
TEST_F(TessmarResultFolder, RootWritesNothingBesideACopyInASystemFolder)
{
    const QString system = path(u"opt"_s);
    const QString folder = system + u"/tessmar"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(tessmarBinary(), folder + u"/tessmar"_s));
    writeFile(folder + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
    const QByteArray commands = "LOGINENCODE=1\r\nLOGINHASH=@secret\r\n@^%APPDIR%out.txt=ran\r\n";
    writeFile(folder + u"/Tessmar.tsc"_s, commands);
    const QStringList beside = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QString rootHome = path(u"roothome"_s);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, rootHome);
    env.insert(u"XDG_CONFIG_HOME"_s, rootHome + u"/.config"_s);
    env.insert(u"KELVO_REGISTRY_DIR"_s, rootHome + u"/registry"_s);
    env.remove(u"XDG_DATA_HOME"_s);
    env.remove(u"TESSMAR_APPDIR"_s);

    const ProcessResult r = runProcess(
        u"unshare"_s,
        {u"--mount"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s,
         u"mount --bind \"$1\" /opt || exit 200; exec /opt/tessmar/tessmar"_s, u"sh"_s, system},
        {}, env);
    if (r.exitCode == 200 || (r.exitCode != 0 && r.err.startsWith("unshare")))
        GTEST_SKIP() << "no mount namespace here: " << r.err.constData();
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    const QString own = rootHome + u"/.local/share/tessmar"_s;
    EXPECT_EQ(readFile(own + u"/Tessmar.end"_s), "0");
    EXPECT_EQ(readFile(own + u"/out.txt"_s), "ran");
    // The tessmar.ini beside the executable kept it.
    EXPECT_TRUE(readFile(own + u"/Commands.log"_s).contains("END;00000;Konec;"));
    EXPECT_TRUE(QFileInfo(own + u"/Data/Log/tessmar.log"_s).isFile());
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), beside);
    EXPECT_EQ(readFile(folder + u"/Tessmar.tsc"_s), commands);
}

// Tessmar.end in a shared sticky folder, where another user planted a file or a link of that
// name: the run never writes through the link (the victim's file stays as it was) and never
// takes the planted file for its own. The old end file cannot go, which the run says (108 on
// CMDRESDIR, one line on standard error naming it as the other user's, exit 74); their file is
// never rewritten, even where its mode lets the user write it.
TEST_F(TessmarResultFolder, EndFileInASharedFolderIsNeverWrittenThroughALink)
{
    const QString app = ownFolder(u"app"_s);
    const QString shared = path(u"shared"_s);
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString victim = home + u"/notes.txt"_s;
    writeFile(app + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
    writeFile(app + u"/Tessmar.tsc"_s, "CMDRESDIR=" + shared.toUtf8() + "\r\n@x=1\r\n");
    const QString endName = shared + u"/Tessmar.end"_s;
    const QByteArray endPath = QFile::encodeName(endName);
    QProcessEnvironment env = userEnv();
    env.insert(u"TESSMAR_APPDIR"_s, app);
    struct Case
    {
        QByteArray planted; // "<link>": a link to the victim's file
        mode_t mode;
        QByteArray after;
    };
    const Case cases[] = {
        {"<link>", 0, "<link>"},
        {"0", 0644, "0"},
        {"0", 0666, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.planted.constData() + std::to_string(c.mode));
        writeFile(victim, "notes");
        ASSERT_EQ(::chown(QFile::encodeName(victim).constData(), kUser, kUser), 0);
        QFile::remove(endName);
        QFile::remove(shared + u"/Commands.log"_s);
        if (c.planted == "<link>") {
            ASSERT_TRUE(QFile::link(victim, endName));
        } else {
            writeFile(endName, c.planted);
            ASSERT_EQ(::chmod(endPath.constData(), c.mode), 0);
        }
        ASSERT_EQ(::lchown(endPath.constData(), kOtherUser, kOtherUser), 0);
        const ProcessResult r = runAsUser(userProgram, {}, env);
        EXPECT_EQ(r.exitCode, 74);
        EXPECT_EQ(r.err, "tessmar: cannot remove " + endPath + ": another user's " +
                             (c.planted == "<link>" ? "link" : "file") +
                             " in a sticky folder, never used\n");
        EXPECT_EQ(readFile(victim), "notes");
        if (c.planted == "<link>")
            EXPECT_TRUE(QFileInfo(endName).isSymLink());
        else
            EXPECT_EQ(readFile(endName), c.after);
        EXPECT_TRUE(readFile(shared + u"/Commands.log"_s).contains("CMD;00108;CMDRESDIR="));
    }
}

// A link planted while the run goes, in a shared folder of the user's own: the end file of the
// stopped run replaces the link with a regular file of its own, the file it named untouched.
TEST_F(TessmarResultFolder, LinkPlantedDuringTheRunIsReplacedNotFollowed)
{
    const QString app = ownFolder(u"app"_s);
    const QString shared = ownFolder(u"shared"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString victim = home + u"/notes.txt"_s;
    writeFile(victim, "notes");
    ASSERT_EQ(::chown(QFile::encodeName(victim).constData(), kUser, kUser), 0);
    writeFile(app + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
    writeFile(app + u"/Tessmar.tsc"_s,
              "CMDRESDIR=" + shared.toUtf8() + "\r\n@^ready.txt=1\r\nSLEEP(600000)\r\n");
    QProcessEnvironment env = userEnv();
    env.insert(u"TESSMAR_APPDIR"_s, app);
    QProcess proc;
    proc.setProcessEnvironment(env);
    const UnprivilegedCommand command = unprivilegedCommand(userProgram, {});
    proc.start(command.program, command.args);
    ASSERT_TRUE(proc.waitForStarted());
    ASSERT_TRUE(processEventsUntil([&] {
        return readFile(shared + u"/Commands.log"_s).contains("@^ready.txt") ||
               proc.state() == QProcess::NotRunning;
    }));
    const QString endName = shared + u"/Tessmar.end"_s;
    ASSERT_TRUE(QFile::link(victim, endName));
    ASSERT_EQ(::lchown(QFile::encodeName(endName).constData(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(::kill(pid_t(proc.processId()), SIGTERM), 0);
    ASSERT_TRUE(waitForRunEnd(proc));
    EXPECT_EQ(proc.exitCode(), 104) << proc.readAllStandardError().constData();
    EXPECT_EQ(readFile(victim), "notes");
    EXPECT_FALSE(QFileInfo(endName).isSymLink());
    EXPECT_EQ(readFile(endName), "104");
    EXPECT_EQ(QFileInfo(endName).ownerId(), kUser);
}
