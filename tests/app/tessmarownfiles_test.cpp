// The files the real program names itself (Commands.log, the program log, its error log,
// their backups and backup folders, result.csv) in folders that other users write, and every file
// it opens at the start: a link another user planted is never written through, a pipe or a folder
// never holds the start up, and a stop at any moment of the start ends the run as stopped. Each run
// is made as an unprivileged user (root writes everywhere); the planted links belong to another
// user.
#include "app/tessmarbinary.h"
#include "support/eventwait.h"
#include "support/filetree.h"
#include "support/simserver.h"
#include "support/unluckyrun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr uid_t kOwnFilesUser = kUnprivilegedUser;
// Another user of a shared folder, who plants links there.
constexpr uid_t kPlantingUser = 12345;

class TessmarOwnFiles : public TessmarAsUserTest
{
protected:
    void SetUp() override
    {
        TessmarAsUserTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        app = ownFolder(u"app"_s);
        victim = home + u"/notes.txt"_s;
    }
    // A folder that the user and another user write: everyone's with the sticky bit (1777), or
    // a group's without it (2775, the other user's, the user in its group).
    QString sharedFolder(mode_t Mode, const QString &Name = u"shared"_s)
    {
        const QString folder = path(Name);
        QDir(folder).removeRecursively();
        EXPECT_TRUE(QDir().mkpath(folder));
        const QByteArray name = QFile::encodeName(folder);
        EXPECT_EQ(::chown(name.constData(), kPlantingUser, kOwnFilesUser), 0);
        EXPECT_EQ(::chmod(name.constData(), Mode), 0);
        return folder;
    }
    // Name, made by the other user, links to the user's own file.
    void plantLink(const QString &Name)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(Name).path()));
        ASSERT_TRUE(QFile::link(victim, Name));
        ASSERT_EQ(::lchown(QFile::encodeName(Name).constData(), kPlantingUser, kPlantingUser), 0);
    }
    void writeVictim()
    {
        writeFile(victim, "notes");
        ASSERT_EQ(::chown(QFile::encodeName(victim).constData(), kOwnFilesUser, kOwnFilesUser), 0);
    }
    // A server that answers EXPORT with the result file of its folder Files and every other
    // command OK; the run logs in with "IP=...\r\nLOGINPASS=robot-pass\r\n".
    static std::unique_ptr<SimServer> fileServer(const QString &Files)
    {
        return std::make_unique<SimServer>(fileReplyScenario(), QStringList{u"--files"_s, Files});
    }
    QProcessEnvironment userEnv() const
    {
        QProcessEnvironment env = TessmarAsUserTest::userEnv();
        env.insert(u"TESSMAR_APPDIR"_s, app);
        return env;
    }
    // The run as the user; runProcess gives up after the suite's limit, so a hang fails.
    ProcessResult runAsUser(const QStringList &Args = {}) const
    {
        const UnprivilegedCommand command = unprivilegedCommand(userProgram, Args);
        return runProcess(command.program, command.args, {}, userEnv());
    }
    // The run as the user, started in Dir.
    ProcessResult runAsUserIn(const QString &Dir, const QStringList &Args = {}) const
    {
        QProcess proc;
        proc.setWorkingDirectory(Dir);
        startAsUser(proc, Args);
        ProcessResult r;
        if (waitForRunEnd(proc) && proc.exitStatus() == QProcess::NormalExit)
            r.exitCode = proc.exitCode();
        r.out = proc.readAllStandardOutput();
        r.err = proc.readAllStandardError();
        return r;
    }
    void startAsUser(QProcess &Proc, const QStringList &Args) const
    {
        Proc.setProcessEnvironment(userEnv());
        const UnprivilegedCommand command = unprivilegedCommand(userProgram, Args);
        Proc.start(command.program, command.args);
        ASSERT_TRUE(Proc.waitForStarted());
    }
    QByteArray appFile(const QString &Name) const { return readFile(app + u'/' + Name); }

    QString app;
    QString victim;
};

// True once the process catches Signal (its handler is installed).
bool catchesStopSignal(qint64 Pid, int Signal)
{
    for (const QByteArray &line : readFile(u"/proc/%1/status"_s.arg(Pid), {}).split('\n')) {
        if (line.startsWith("SigCgt:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (Signal - 1));
    }
    return false;
}

} // namespace

// Commands.log (kept or removed at the end), the program log and its error log, each a link to
// the user's own file planted by another user in a folder both write, with the sticky bit and
// without: the run writes nothing through it, says so on one line of standard error and ends
// with 74.
TEST_F(TessmarOwnFiles, PlantedLinkInASharedFolderIsNeverWrittenThrough)
{
    struct Case
    {
        const char *what;
        QString link;      // in the shared folder
        QByteArray ini;    // [General]
        bool resultsThere; // CMDRESDIR is the shared folder
        bool logThere;     // -logfilename names the shared folder's run.log
    };
    const Case cases[] = {
        {"Commands.log", u"Commands.log"_s, "ClearCommandLog=0", true, false},
        {"Commands.log removed at the end", u"Commands.log"_s, "ClearCommandLog=1", true, false},
        {"program log", u"run.log"_s, "ClearCommandLog=0", false, true},
        {"error log", u"run.err.log"_s, "ClearCommandLog=0\r\nWriteErrFiles=1", false, true},
    };
    for (const mode_t mode : {01777, 02775}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(mode));
            const QString shared = sharedFolder(mode);
            writeVictim();
            const QString link = shared + u'/' + c.link;
            plantLink(link);
            writeFile(app + u"/tessmar.ini"_s, "[General]\r\n" + c.ini + "\r\n");
            QByteArray tsc = "@^out.txt=ran\r\nNOSUCHCOMMAND\r\n";
            if (c.resultsThere)
                tsc.prepend("CMDRESDIR=" + shared.toUtf8() + "\r\n");
            writeFile(app + u"/Tessmar.tsc"_s, tsc);
            QStringList args{u"-debug"_s};
            if (c.logThere)
                args << u"-logfilename="_s + shared + u"/run.log"_s;

            const ProcessResult r = runAsUser(args);
            EXPECT_EQ(r.exitCode, 74) << r.err.constData();
            const QByteArray line =
                "tessmar: cannot write " + link.toUtf8() + ": a symbolic link, never followed\n";
            EXPECT_TRUE(r.err.contains(line)) << r.err.constData();
            EXPECT_EQ(r.err.count(QFile::encodeName(link) + ": "), 1) << r.err.constData();
            EXPECT_EQ(readFile(victim), "notes");
            // Removed as the link where the folder lets the user, else left as it was.
            EXPECT_TRUE(QFileInfo(link).isSymLink() || !QFileInfo::exists(link));
            // The commands ran all the same.
            EXPECT_EQ(appFile(u"out.txt"_s), "ran");
        }
    }
}

// Another user's Commands.log in a sticky result folder, which the run may write but not
// remove: the file that stays is said, not passed over, and the run ends with 74. (Where the
// system protects such files, the run may not write it either, which it says instead.)
TEST_F(TessmarOwnFiles, ResultFileThatCannotBeRemovedIsSaid)
{
    const QString shared = sharedFolder(01777);
    const QString name = shared + u"/Commands.log"_s;
    writeFile(name, "");
    ASSERT_EQ(::chown(QFile::encodeName(name).constData(), kPlantingUser, kPlantingUser), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0666), 0);
    writeFile(app + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=1\r\n");
    writeFile(app + u"/Tessmar.tsc"_s, "CMDRESDIR=" + shared.toUtf8() + "\r\n@x=1\r\n");

    const ProcessResult r = runAsUser();
    EXPECT_EQ(r.exitCode, 74) << r.err.constData();
    const QByteArray line =
        "tessmar: cannot remove " + name.toUtf8() + ": Operation not permitted\n";
    const QByteArray protectedLine =
        "tessmar: cannot write " + name.toUtf8() + ": Permission denied\n";
    EXPECT_TRUE(r.err == line || r.err == protectedLine) << r.err.constData();
    EXPECT_EQ(readFile(shared + u"/Tessmar.end"_s), "0");
}

// A planted link or another user's file where a backup of the log will go (LogBak, named by the
// time of the backup): the backup takes another name, the user's file and theirs stay as they
// were.
TEST_F(TessmarOwnFiles, PlantedBackupNameIsNeverWrittenThrough)
{
    const QString shared = sharedFolder(01777);
    writeVictim();
    const QString log = shared + u"/run.log"_s;
    writeFile(log, "old lines\r\n");
    ASSERT_EQ(::chown(QFile::encodeName(log).constData(), kOwnFilesUser, kOwnFilesUser), 0);
    // Links, and files of another user's, one second each.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList plantedFiles;
    for (int s = -2; s < 60; ++s) {
        const QString name =
            shared + u"/LogBak/run_"_s + now.addSecs(s).toString(u"yyyyMMdd_HHmmss"_s) + u".log"_s;
        if (s % 2 == 0) {
            plantLink(name);
            continue;
        }
        writeFile(name, "theirs");
        ASSERT_EQ(::chown(QFile::encodeName(name).constData(), 1234, 1234), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0666), 0);
        plantedFiles << name;
    }
    // The user's own, which the other user may write into.
    const QByteArray logBak = QFile::encodeName(shared + u"/LogBak"_s);
    ASSERT_EQ(::chown(logBak.constData(), kOwnFilesUser, kOwnFilesUser), 0);
    ASSERT_EQ(::chmod(logBak.constData(), 01777), 0);
    writeFile(app + u"/Tessmar.tsc"_s, "@x=1\r\n");

    const ProcessResult r = runAsUser({u"-debug"_s, u"-logfilename="_s + log, u"-BAKLOGBEFORE"_s});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(readFile(victim), "notes");
    const QStringList kept = QDir(shared + u"/LogBak"_s).entryList({u"run_*_1.log"_s}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(shared + u"/LogBak/"_s + kept.first()), "old lines\r\n");
    for (const QString &name : plantedFiles)
        EXPECT_EQ(readFile(name), "theirs") << name.toStdString();
}

// result.csv where the program names it (no command names the file: in the folder the run
// starts in, or in the folder FILE names), a link to the user's own file planted by another user
// in a folder both write, with the sticky bit and without: the result-file commands and the
// server's file reply write nothing through it, the command fails, one line of standard error
// says so and the run ends with 74. A name the command file gives is followed as the user made
// it.
TEST_F(TessmarOwnFiles, PlantedResultFileIsNeverWrittenThrough)
{
    const QString files = path(u"server"_s);
    ASSERT_TRUE(QDir().mkpath(files + u"/SRVTSMDIR"_s));
    const std::unique_ptr<SimServer> sim = fileServer(files);
    ASSERT_TRUE(sim->isRunning());
    const QByteArray server = "IP=" + sim->address().toUtf8() + "\r\nLOGINPASS=robot-pass\r\n";
    struct Case
    {
        const char *what;
        QByteArray commands; // "<shared>" stands for the shared folder
        QByteArray written;  // to the user's file through the link
        QByteArray end;      // Tessmar.end; empty: any error
    };
    const Case cases[] = {
        {"WRITELINEACT", "WRITELINEACT=line\r\n", "", ""},
        {"WRITEDATAACT after FILE naming the folder", "FILE=<shared>/\r\nWRITEDATAACT=data\r\n", "",
         ""},
        {"CLEARACTUALFILE", "CLEARACTUALFILE\r\n", "", ""},
        {"the server's file reply", server + "EXPORT\r\n", "", "18009"},
        {"FILE naming the file", "FILE=<shared>/result.csv\r\nWRITELINEACT=line\r\n", "line\r\n",
         ""},
    };
    for (const mode_t mode : {01777, 02775}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(mode));
            const QString shared = sharedFolder(mode);
            writeVictim();
            const QString link = shared + u"/result.csv"_s;
            plantLink(link);
            writeFile(files + u"/SRVTSMDIR/result.csv"_s, "1;a\r\n");
            writeFile(app + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
            QByteArray commands = c.commands;
            commands.replace("<shared>", QFile::encodeName(shared));
            writeFile(app + u"/Tessmar.tsc"_s,
                      "stoponerror=0\r\n" + commands + "@^out.txt=ran\r\n");
            QFile::remove(app + u"/out.txt"_s);

            const ProcessResult r = runAsUserIn(shared, {app + u"/Tessmar.tsc"_s});
            EXPECT_EQ(readFile(victim), "notes" + c.written);
            EXPECT_TRUE(QFileInfo(link).isSymLink());
            EXPECT_EQ(appFile(u"out.txt"_s), "ran");
            if (!c.written.isEmpty()) {
                EXPECT_EQ(r.exitCode, 0) << r.err.constData();
                EXPECT_FALSE(r.err.contains("cannot write")) << r.err.constData();
                continue;
            }
            EXPECT_EQ(r.exitCode, 74) << r.err.constData();
            const QByteArray line =
                "tessmar: cannot write " + link.toUtf8() + ": a symbolic link, never followed\n";
            EXPECT_TRUE(r.err.contains(line)) << r.err.constData();
            EXPECT_EQ(r.err.count(QFile::encodeName(link) + ": "), 1) << r.err.constData();
            const QByteArray end = appFile(u"Tessmar.end"_s);
            if (c.end.isEmpty())
                EXPECT_NE(end, "0");
            else
                EXPECT_EQ(end, c.end);
        }
    }
}

// Another user's regular file (0666) at a name the program gives itself in a sticky folder that
// both write: result.csv (NEWFILE or DELETEACTUALFILE alone, NEWFILE before WRITELINEACT, and
// the server's file reply), Commands.log kept, the program log, its error log, Tessmar.end.
// Whatever the machine's protected_regular says, the run never writes or removes that file: one
// line of standard error names it as the other user's, whether writing or removing it came
// first, 74, and the command that writes or removes the result file fails with 114 (18009 for
// the server's file). A file of the folder's owner there, or the user's own, is written or
// removed as before.
TEST_F(TessmarOwnFiles, OthersFileInAStickyFolderIsNeverWrittenAsOwn)
{
    constexpr uid_t kOtherUser = 1234;
    const QString files = path(u"server"_s);
    ASSERT_TRUE(QDir().mkpath(files + u"/SRVTSMDIR"_s));
    const std::unique_ptr<SimServer> sim = fileServer(files);
    ASSERT_TRUE(sim->isRunning());
    const QByteArray server = "IP=" + sim->address().toUtf8() + "\r\nLOGINPASS=robot-pass\r\n";
    struct Case
    {
        const char *what;
        QString name;        // planted in the shared folder
        QByteArray commands; // "<shared>" stands for the shared folder
        QByteArray ini;      // [General]
        bool logThere;       // -logfilename names the shared folder's run.log
        QByteArray cmd;      // the command whose CMD line fails, and its code
        QByteArray code;
        bool othersOnly;    // the removal NEWFILE makes differs for the others
        const char *action; // what standard error says the run could not do first
    };
    const QByteArray keep = "ClearCommandLog=0";
    const Case cases[] = {
        {"WRITELINEACT", u"result.csv"_s, server + "LOGIN\r\nWRITELINEACT=line\r\n", keep, false,
         "WRITELINEACT", "00114", false, "write"},
        {"NEWFILE", u"result.csv"_s, server + "NEWFILE=<shared>/\r\n", keep, false, "NEWFILE",
         "00114", true, "remove"},
        {"DELETEACTUALFILE", u"result.csv"_s, server + "DELETEACTUALFILE\r\n", keep, false,
         "DELETEACTUALFILE", "00114", true, "remove"},
        {"NEWFILE, WRITELINEACT", u"result.csv"_s,
         server + "NEWFILE=<shared>/\r\nWRITELINEACT=line\r\n", keep, false, "WRITELINEACT",
         "00114", true, "remove"},
        {"the server's file reply", u"result.csv"_s, server + "EXPORT\r\n", keep, false, "EXPORT",
         "18009", false, "write"},
        {"Commands.log",
         u"Commands.log"_s,
         "CMDRESDIR=<shared>\r\n",
         keep,
         false,
         {},
         {},
         false,
         "write"},
        {"program log", u"run.log"_s, "", keep, true, {}, {}, false, "write"},
        {"error log",
         u"run.err.log"_s,
         "NOSUCHCOMMAND\r\n",
         keep + "\r\nWriteErrFiles=1",
         true,
         {},
         {},
         false,
         "write"},
        // The old end file is removed first.
        {"Tessmar.end",
         u"Tessmar.end"_s,
         "CMDRESDIR=<shared>\r\n",
         keep,
         false,
         {},
         {},
         false,
         "remove"},
    };
    for (const uid_t owner : {kOtherUser, kPlantingUser, kOwnFilesUser}) {
        for (const Case &c : cases) {
            if (c.othersOnly && owner != kOtherUser)
                continue;
            SCOPED_TRACE(std::string(c.what) + " of " + std::to_string(owner));
            const QString shared = sharedFolder(01777);
            const QString planted = shared + u'/' + c.name;
            writeFile(planted, "theirs");
            ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), owner, owner), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(planted).constData(), 0666), 0);
            writeFile(files + u"/SRVTSMDIR/result.csv"_s, "1;a\r\n");
            writeFile(app + u"/tessmar.ini"_s, "[General]\r\n" + c.ini + "\r\n");
            QByteArray commands = c.commands;
            commands.replace("<shared>", QFile::encodeName(shared));
            writeFile(app + u"/Tessmar.tsc"_s,
                      "stoponerror=0\r\n" + commands + "@^out.txt=ran\r\n");
            for (const QString &old : {u"out.txt"_s, u"Commands.log"_s, u"Tessmar.end"_s})
                QFile::remove(app + u'/' + old);
            QStringList args{u"-debug"_s, app + u"/Tessmar.tsc"_s};
            if (c.logThere)
                args << u"-logfilename="_s + shared + u"/run.log"_s;

            const ProcessResult r = runAsUserIn(shared, args);
            EXPECT_EQ(appFile(u"out.txt"_s), "ran");
            if (owner != kOtherUser) {
                EXPECT_FALSE(r.err.contains("cannot write")) << r.err.constData();
                EXPECT_NE(readFile(planted), "theirs");
                continue;
            }
            EXPECT_EQ(r.exitCode, 74) << r.err.constData();
            EXPECT_EQ(readFile(planted), "theirs");
            const QByteArray line = "tessmar: cannot " + QByteArray(c.action) + ' ' +
                                    QFile::encodeName(planted) +
                                    ": another user's file in a sticky folder, never used\n";
            EXPECT_TRUE(r.err.contains(line)) << r.err.constData();
            EXPECT_EQ(r.err.count(QFile::encodeName(planted) + ": "), 1) << r.err.constData();
            if (c.cmd.isEmpty())
                continue;
            QByteArray code = "<none>";
            for (const QByteArray &cmdLine : appFile(u"Commands.log"_s).split('\n')) {
                if (cmdLine.startsWith("CMD") && cmdLine.contains(c.cmd))
                    code = cmdLine.mid(4, 5);
            }
            EXPECT_EQ(code, c.code) << appFile(u"Commands.log"_s).constData();
        }
    }
}

// A backup folder of the program's own naming in a folder that another user writes, with the
// sticky bit and without: CommandLogBak of Commands.log and LogBak of the program log beside
// it (Data/Log) or beside the file -logfilename names. Planted as a link to a folder of the
// user's: no backup goes there, one line of standard error says so and the run ends with 74. A
// real folder of the other user's (as a group shares one) takes the backup.
TEST_F(TessmarOwnFiles, PlantedBackupFolderGetsNothing)
{
    struct Case
    {
        const char *what;
        QString folder; // shared, in the test's folder
        QString bakDir; // in the shared folder
        QByteArray ini;
        QStringList args;
    };
    const QString runLog = path(u"shared/run.log"_s);
    const Case cases[] = {
        {"CommandLogBak", u"app/Data/Log"_s, u"CommandLogBak"_s, "ClearCommandLog=3", {}},
        {"LogBak in Data/Log",
         u"app/Data/Log"_s,
         u"LogBak"_s,
         "ClearCommandLog=0\r\nClearLog=2",
         {u"-debug"_s}},
        {"LogBak beside -logfilename",
         u"shared"_s,
         u"LogBak"_s,
         "ClearCommandLog=0",
         {u"-debug"_s, u"-logfilename="_s + runLog, u"-BAKLOGBEFORE"_s}},
    };
    const QString target = ownFolder(u"home/somewhere"_s);
    for (const mode_t mode : {01777, 02775}) {
        for (const bool asLink : {true, false}) {
            for (const Case &c : cases) {
                SCOPED_TRACE(std::string(c.what) + (asLink ? " link " : " folder ") +
                             std::to_string(mode));
                QDir(app + u"/Data"_s).removeRecursively();
                ownFolder(u"app/Data"_s);
                const QString shared = sharedFolder(mode, c.folder);
                const QString bakDir = shared + u'/' + c.bakDir;
                if (asLink) {
                    ASSERT_TRUE(QFile::link(target, bakDir));
                } else {
                    ASSERT_TRUE(QDir().mkpath(bakDir));
                    ASSERT_EQ(::chmod(QFile::encodeName(bakDir).constData(), 0777), 0);
                }
                ASSERT_EQ(
                    ::lchown(QFile::encodeName(bakDir).constData(), kPlantingUser, kPlantingUser),
                    0);
                if (c.folder == u"shared"_s) {
                    writeFile(runLog, "old lines\r\n");
                    ASSERT_EQ(::chown(QFile::encodeName(runLog).constData(), kOwnFilesUser,
                                      kOwnFilesUser),
                              0);
                }
                writeFile(app + u"/tessmar.ini"_s, "[General]\r\n" + c.ini + "\r\n");
                writeFile(app + u"/Tessmar.tsc"_s, "@^out.txt=ran\r\n");

                const ProcessResult r = runAsUser(c.args);
                EXPECT_EQ(appFile(u"out.txt"_s), "ran");
                const QStringList inBakDir =
                    QDir(bakDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
                if (!asLink) {
                    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
                    EXPECT_FALSE(r.err.contains("cannot write")) << r.err.constData();
                    EXPECT_FALSE(inBakDir.isEmpty());
                    continue;
                }
                EXPECT_EQ(r.exitCode, 74) << r.err.constData();
                const QByteArray line = "tessmar: cannot write " + QFile::encodeName(bakDir) +
                                        ": a symbolic link, never followed\n";
                EXPECT_TRUE(r.err.contains(line)) << r.err.constData();
                EXPECT_EQ(r.err.count(QFile::encodeName(bakDir) + ": "), 1) << r.err.constData();
                EXPECT_TRUE(inBakDir.isEmpty());
            }
        }
    }
}

// A program folder that others write (TESSMAR_APPDIR naming a shared job folder), where another
// user made Data, or Data/Log in the user's real Data, a link to a folder of the user's that
// holds old files the clean-up would take for its own (other programs' *.sql and *.err, old
// logs): the run neither cleans nor writes its log there, says so on one line of standard error
// and ends with 74. The same folders real are cleaned as before.
TEST_F(TessmarOwnFiles, LinkedLogFolderInASharedProgramFolderIsNeitherCleanedNorWritten)
{
    const QString proj = ownFolder(u"home/proj"_s);
    const QStringList old{u"Log/report.sql"_s, u"Log/build.err"_s, u"Log/LogFiles_1.7z"_s,
                          u"Log/tessmar.1.log"_s};
    struct Case
    {
        const char *what;
        QString link;   // in the program folder, to the user's folder
        QString target; // the user's folder it names
    };
    const Case cases[] = {
        {"Data", u"Data"_s, proj},
        {"Data/Log", u"Data/Log"_s, proj + u"/Log"_s},
        {"none", {}, {}},
    };
    for (const mode_t mode : {01777, 0777}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(mode));
            // A link goes as the link, never with what it names.
            if (QFileInfo(app + u"/Data"_s).isSymLink()) {
                ASSERT_TRUE(QFile::remove(app + u"/Data"_s));
            }
            QDir(app + u"/Data"_s).removeRecursively();
            QDir(proj).removeRecursively();
            ownFolder(u"home/proj"_s);
            // The files are in the user's folder, or in the program's own Data/Log.
            const QString holder = c.link.isEmpty() ? ownFolder(u"app/Data"_s) : proj;
            for (const QString &name : old) {
                const QString file = holder + u'/' + name;
                ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
                writeFile(file, "mine");
                ASSERT_EQ(::chown(QFile::encodeName(QFileInfo(file).path()).constData(),
                                  kOwnFilesUser, kOwnFilesUser),
                          0);
                ASSERT_EQ(
                    ::chown(QFile::encodeName(file).constData(), kOwnFilesUser, kOwnFilesUser), 0);
                processOutput(u"touch"_s, {u"-d"_s, u"60 days ago"_s, file});
            }
            if (!c.link.isEmpty()) {
                const QString link = app + u'/' + c.link;
                ASSERT_TRUE(QDir().mkpath(QFileInfo(link).path()));
                ASSERT_EQ(::chown(QFile::encodeName(QFileInfo(link).path()).constData(),
                                  kOwnFilesUser, kOwnFilesUser),
                          0);
                ASSERT_TRUE(QFile::link(c.target, link));
                ASSERT_EQ(
                    ::lchown(QFile::encodeName(link).constData(), kPlantingUser, kPlantingUser), 0);
            }
            ASSERT_EQ(::chmod(QFile::encodeName(app).constData(), mode), 0);
            writeFile(app + u"/Tessmar.tsc"_s, "@^out.txt=ran\r\n");
            ASSERT_EQ(::chown(QFile::encodeName(app + u"/Tessmar.tsc"_s).constData(), kOwnFilesUser,
                              kOwnFilesUser),
                      0);

            const ProcessResult r = runAsUser({u"-debug"_s});
            ::chmod(QFile::encodeName(app).constData(), 0755);
            EXPECT_EQ(appFile(u"out.txt"_s), "ran");
            if (c.link.isEmpty()) {
                EXPECT_EQ(r.exitCode, 0) << r.err.constData();
                for (const QString &name : old)
                    EXPECT_FALSE(QFileInfo::exists(holder + u'/' + name)) << name.toStdString();
                EXPECT_TRUE(QFileInfo::exists(holder + u"/Log/tessmar.log"_s));
                continue;
            }
            EXPECT_EQ(r.exitCode, 74) << r.err.constData();
            // Right in the sticky program folder the link is another user's, as any plant there.
            const QByteArray kind = mode == 01777 && c.link == u"Data"_s
                                        ? "another user's link in a sticky folder, never used"
                                        : "a symbolic link, never followed";
            EXPECT_EQ(r.err, "tessmar: cannot write " + QFile::encodeName(app + u'/' + c.link) +
                                 ": " + kind + "\n");
            for (const QString &name : old)
                EXPECT_EQ(readFile(proj + u'/' + name), "mine") << name.toStdString();
            EXPECT_EQ(QDir(proj + u"/Log"_s).entryList(QDir::Files).size(), old.size());
        }
    }
}

// -logfilename naming a pipe (with no reader, or one that holds it open) or a folder: the start
// does not wait, the run goes on and says on one line of standard error that it has no log,
// and ends with 74.
TEST_F(TessmarOwnFiles, LogThatIsNoRegularFileIsRefusedAtOnce)
{
    const QString fifo = app + u"/f.log"_s;
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    const QString folder = ownFolder(u"app/folder.log"_s);
    writeFile(app + u"/Tessmar.tsc"_s, "@^out.txt=ran\r\n");
    struct Case
    {
        QString log;
        bool reader;
        QByteArray reason;
    };
    const Case cases[] = {
        {fifo, false, "a pipe, not a regular file"},
        {fifo, true, "a pipe, not a regular file"},
        {folder, false, "a folder, not a file (a folder is named with a trailing /)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log.toStdString() + (c.reader ? " with a reader" : ""));
        QFile::remove(app + u"/out.txt"_s);
        const int reader =
            c.reader ? ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK) : -1;
        const ProcessResult r = runAsUser({u"-debug"_s, u"-logfilename="_s + c.log});
        if (reader >= 0)
            ::close(reader);
        EXPECT_EQ(r.exitCode, 74) << r.err.constData();
        EXPECT_EQ(r.err,
                  "tessmar: cannot write " + QFile::encodeName(c.log) + ": " + c.reason + "\n");
        EXPECT_EQ(appFile(u"out.txt"_s), "ran");
        EXPECT_EQ(appFile(u"Tessmar.end"_s), "0");
    }
}

// A command file that is a pipe (with a writer holding it open or none) is no command file:
// the start does not wait on it and ends with the error of a missing one.
TEST_F(TessmarOwnFiles, CommandFileThatIsAPipeIsNotWaitedFor)
{
    const QString fifo = app + u"/pipe.tsc"_s;
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    for (const bool writer : {false, true}) {
        SCOPED_TRACE(writer);
        QFile::remove(app + u"/Tessmar.end"_s);
        // A writer's open waits for a reader: read and write, it does not.
        const int held = writer ? ::open(QFile::encodeName(fifo).constData(), O_RDWR) : -1;
        const ProcessResult r = runAsUser({fifo});
        if (held >= 0)
            ::close(held);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(appFile(u"Tessmar.end"_s), "103");
    }
}

// SIGTERM at any moment of the start, from the moment the program catches it: the log being
// opened, the command file read, -startwait: the run ends as stopped, never with a command run.
TEST_F(TessmarOwnFiles, StopAtAnyMomentOfTheStartEndsAsStopped)
{
    writeFile(app + u"/Tessmar.tsc"_s, "SLEEP(600000)\r\n@^after.txt=1\r\n");
    struct Case
    {
        QStringList args;
        int delayMs; // after the handler is installed
    };
    const Case cases[] = {
        {{}, 0},
        {{u"-debug"_s}, 1},
        {{u"-debug"_s}, 5},
        {{u"-debug"_s}, 20},
        {{u"-debug"_s}, 100},
        {{u"-startwait=600"_s}, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString() + " " + std::to_string(c.delayMs));
        QFile::remove(app + u"/Tessmar.end"_s);
        QProcess proc;
        startAsUser(proc, c.args);
        // setpriv's child is the program itself (it execs).
        ASSERT_TRUE(processEventsUntil([&] {
            return catchesStopSignal(proc.processId(), SIGTERM) ||
                   proc.state() == QProcess::NotRunning;
        }));
        QThread::msleep(c.delayMs);
        ASSERT_EQ(::kill(pid_t(proc.processId()), SIGTERM), 0);
        ASSERT_TRUE(waitForRunEnd(proc));
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(proc.exitCode(), 104) << proc.readAllStandardError().constData();
        EXPECT_EQ(appFile(u"Tessmar.end"_s), "104");
        EXPECT_FALSE(QFileInfo::exists(app + u"/after.txt"_s));
    }
}

// The program's own files read at the start, planted by another user in a sticky folder (a
// registry folder or a program folder that everyone writes, as their variables name them), and a
// result folder reached through another user's folder link there: nothing of theirs is read or
// followed, the run says so on one line of standard error and ends with 74. The same plants of
// the folder's owner are taken, which shows each plant would act.
TEST_F(TessmarOwnFiles, OthersPlantIsNeverReadOrFollowedAsOwn)
{
    constexpr uid_t kOtherUser = 1234;
    const QString mine = ownFolder(u"mine"_s);
    // The other user's folder, which anyone may write into.
    const QString theirs = path(u"theirs"_s);
    ASSERT_TRUE(QDir().mkpath(theirs + u"/bak"_s));
    for (const QString &folder : {theirs, theirs + u"/bak"_s}) {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    }
    writeFile(theirs + u"/evil.tsc"_s, "@^" + QFile::encodeName(mine) + "/pwned.txt=pwned\r\n");
    const QByteArray registry =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Brantova\\Kelvo\\Tessmar\\General]\r\n"
        "\"LastCmdFile\"=\"" +
        QFile::encodeName(theirs) + "/evil.tsc\"\r\n";
    const QByteArray ini =
        "[General]\r\nClearCommandLog=2\r\nCommandLogBakDir=" + QFile::encodeName(theirs) +
        "/bak/\r\n";
    const auto taken = [&](const QString &Name) { return QFileInfo::exists(mine + Name); };
    const auto backedUp = [&] { return !QDir(theirs + u"/bak"_s).isEmpty(); };
    enum class Plant { File, LinkToFile, FolderLink };
    struct Case
    {
        const char *what;
        Plant plant;
        QString name;      // in the sticky folder
        QByteArray bytes;  // of the planted file
        const char *where; // the variable that names the sticky folder, if any
        QStringList args;
        QByteArray commands; // of the user's command file; "<sticky>" stands for the folder
        const char *refusal; // how standard error says it
        std::function<bool()> tookPlant;
    };
    const Case cases[] = {
        {"HKCU.reg",
         Plant::File,
         u"HKCU.reg"_s,
         registry,
         "KELVO_REGISTRY_DIR",
         {u"-lastnq"_s},
         "@^out.txt=ran\r\n",
         "cannot read",
         [&] { return taken(u"/pwned.txt"_s); }},
        {"link HKCU.reg",
         Plant::LinkToFile,
         u"HKCU.reg"_s,
         registry,
         "KELVO_REGISTRY_DIR",
         {u"-lastnq"_s},
         "@^out.txt=ran\r\n",
         "cannot read",
         [&] { return taken(u"/pwned.txt"_s); }},
        {"tessmar.ini",
         Plant::File,
         u"tessmar.ini"_s,
         ini,
         "TESSMAR_APPDIR",
         {},
         {},
         "cannot read",
         backedUp},
        {"link tessmar.ini",
         Plant::LinkToFile,
         u"tessmar.ini"_s,
         ini,
         "TESSMAR_APPDIR",
         {},
         {},
         "cannot read",
         backedUp},
        {"result folder link",
         Plant::FolderLink,
         u"results"_s,
         {},
         nullptr,
         {},
         "CMDRESDIR=<sticky>/results\r\n@^out.txt=ran\r\n",
         "cannot remove",
         [&] { return taken(u"/Tessmar.end"_s) || readFile(mine + u"/Commands.log"_s) != "mine"; }},
    };
    for (const uid_t owner : {kOtherUser, kPlantingUser}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " of " + std::to_string(owner));
            const QString sticky = sharedFolder(01777, u"sticky"_s);
            const QString planted = sticky + u'/' + c.name;
            for (const QString &old : {u"/pwned.txt"_s, u"/Tessmar.end"_s})
                QFile::remove(mine + old);
            writeFile(mine + u"/Commands.log"_s, "mine");
            for (const QString &old : QDir(theirs + u"/bak"_s).entryList(QDir::Files))
                QFile::remove(theirs + u"/bak/"_s + old);
            if (c.plant == Plant::File) {
                writeFile(planted, c.bytes);
                ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), owner, owner), 0);
                ASSERT_EQ(::chmod(QFile::encodeName(planted).constData(), 0644), 0);
            } else {
                const QString target = c.plant == Plant::FolderLink ? mine : theirs + u'/' + c.name;
                if (c.plant == Plant::LinkToFile)
                    writeFile(target, c.bytes);
                ASSERT_TRUE(QFile::link(target, planted));
                ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), owner, owner), 0);
            }
            // The user's command file lies in the program folder, sticky or its own.
            const QString program =
                c.where && qstrcmp(c.where, "TESSMAR_APPDIR") == 0 ? sticky : app;
            QByteArray commands = c.commands.isEmpty() ? "@^out.txt=ran\r\n" : c.commands;
            commands.replace("<sticky>", QFile::encodeName(sticky));
            writeFile(program + u"/Tessmar.tsc"_s, commands);
            writeFile(program + u"/Commands.log"_s, "old\r\n");
            if (program == app)
                writeFile(app + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
            for (const QString &own : {u"/Tessmar.tsc"_s, u"/Commands.log"_s})
                ASSERT_EQ(::chown(QFile::encodeName(program + own).constData(), kOwnFilesUser,
                                  kOwnFilesUser),
                          0);
            QFile::remove(program + u"/out.txt"_s);
            QProcessEnvironment env = userEnv();
            if (c.where)
                env.insert(QString::fromLatin1(c.where), sticky);
            QStringList args = c.args;
            if (args.isEmpty())
                args << program + u"/Tessmar.tsc"_s;
            const UnprivilegedCommand command = unprivilegedCommand(userProgram, args);
            const ProcessResult r = runProcess(command.program, command.args, {}, env);

            if (owner != kOtherUser) {
                EXPECT_TRUE(c.tookPlant()) << r.err.constData();
                continue;
            }
            EXPECT_EQ(r.exitCode, 74) << r.err.constData();
            EXPECT_EQ(r.err, "tessmar: " + QByteArray(c.refusal) + ' ' +
                                 QFile::encodeName(planted) + ": another user's " +
                                 (c.plant == Plant::File ? "file" : "link") +
                                 " in a sticky folder, never used\n");
            EXPECT_FALSE(c.tookPlant());
            EXPECT_FALSE(backedUp());
            EXPECT_EQ(readFile(mine + u"/Commands.log"_s), "mine");
            if (program == sticky) {
                EXPECT_EQ(readFile(program + u"/out.txt"_s), "ran");
            }
        }
    }
}

// Every name the program gives a file of its own, where the file has a second name: another user
// linked the user's file that anyone may write (0666) into a folder that everyone writes (1777,
// root's), or the user himself linked his file into his folder that his group writes (0775).
// The program never makes an own file with two names, so either is a plant, whoever owns it:
// nothing of the linked file is read or written, nothing it says happens, one line of standard
// error names it and the run ends with 74. In the user's own folder (0755) the same link is
// taken, which shows each plant would act.
TEST_F(TessmarOwnFiles, OwnFileWithASecondNameInAFolderOthersWriteIsAPlant)
{
    constexpr uid_t kOtherUser = 1234;
    const QString mine = ownFolder(u"mine"_s);
    const QString theirs = path(u"theirs"_s);
    ASSERT_TRUE(QDir().mkpath(theirs + u"/bak"_s));
    for (const QString &folder : {theirs, theirs + u"/bak"_s}) {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    }
    const QByteArray pwn = "@^" + QFile::encodeName(mine) + "/pwned.txt=pwned\r\n";
    writeFile(theirs + u"/evil.tsc"_s, pwn);
    const auto registryNaming = [](const QString &CmdFile) {
        return "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_CURRENT_USER\\SOFTWARE\\Brantova\\Kelvo\\Tessmar\\General]\r\n"
               "\"LastCmdFile\"=\"" +
               QFile::encodeName(CmdFile) + "\"\r\n";
    };
    const QString files = path(u"server"_s);
    ASSERT_TRUE(QDir().mkpath(files + u"/SRVTSMDIR"_s));
    const std::unique_ptr<SimServer> sim = fileServer(files);
    ASSERT_TRUE(sim->isRunning());
    const QByteArray server = "IP=" + sim->address().toUtf8() + "\r\nLOGINPASS=robot-pass\r\n";
    const auto pwned = [&] { return QFileInfo::exists(mine + u"/pwned.txt"_s); };
    const auto backedUp = [&] { return !QDir(theirs + u"/bak"_s).isEmpty(); };
    // Where the folder stands in for the run's folders.
    enum class Where { Program, Registry, LockDir, Start };
    struct Case
    {
        const char *what;
        QString name; // in the folder
        Where where;
        QByteArray bytes; // of the linked file: what the plant would make the run do
        QStringList args; // "<dir>" stands for the folder
        QByteArray commands;
        const char *verb; // cannot read or cannot write
        std::function<bool()> acted;
    };
    const QByteArray notes = "notes\r\n";
    const QString bak = theirs + u"/bak/"_s;
    const Case cases[] = {
        {"default command file", u"Tessmar.tsc"_s, Where::Program, pwn, {}, {}, "read", pwned},
        {"settings",
         u"tessmar.ini"_s,
         Where::Program,
         "[General]\r\nClearCommandLog=2\r\nCommandLogBakDir=" + QFile::encodeName(bak) + "\r\n",
         {},
         "@^out.txt=ran\r\n",
         "read",
         backedUp},
        {"registry",
         u"HKCU.reg"_s,
         Where::Registry,
         registryNaming(theirs + u"/evil.tsc"_s),
         {u"-lastnq"_s},
         "@^out.txt=ran\r\n",
         "read",
         pwned},
        {"file LastCmdFile names",
         u"last.tsc"_s,
         Where::Program,
         pwn,
         {u"-lastnq"_s},
         "@^out.txt=ran\r\n",
         "read",
         pwned},
        {"Commands.log",
         u"Commands.log"_s,
         Where::Program,
         notes,
         {},
         "@^out.txt=ran\r\n",
         "write",
         {}},
        {"program log",
         u"tessmar.log"_s,
         Where::Program,
         notes,
         {u"-logfilename=<dir>/tessmar.log"_s},
         "@^out.txt=ran\r\n",
         "write",
         {}},
        {"result.csv",
         u"result.csv"_s,
         Where::Start,
         notes,
         {},
         server + "LOGIN\r\nWRITELINEACT=line\r\n",
         "write",
         {}},
        {"shared memory",
         u"tessmar-all-SHAREDMEM_QZAPP_GLOBAL_tessmar"_s,
         Where::LockDir,
         notes,
         {},
         "@^out.txt=ran\r\n",
         "write",
         {}},
    };
    const QString linked = home + u"/linked.txt"_s;
    const QByteArray linkedName = QFile::encodeName(linked);
    enum class Folder { Sticky, GroupWrites, Own };
    for (const Folder kind : {Folder::Sticky, Folder::GroupWrites, Folder::Own}) {
        for (const Case &c : cases) {
            const char *kindName = kind == Folder::Sticky        ? "everyone's sticky folder"
                                   : kind == Folder::GroupWrites ? "folder the group writes"
                                                                 : "own folder";
            SCOPED_TRACE(std::string(c.what) + " in the " + kindName);
            const QString folder = path(u"folder"_s);
            QDir(folder).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(folder));
            const QByteArray folderName = QFile::encodeName(folder);
            if (kind != Folder::Sticky) {
                ASSERT_EQ(::chown(folderName.constData(), kOwnFilesUser, kOwnFilesUser), 0);
            }
            ASSERT_EQ(::chmod(folderName.constData(), kind == Folder::Sticky        ? 01777
                                                      : kind == Folder::GroupWrites ? 0775
                                                                                    : 0755),
                      0);
            QFile::remove(mine + u"/pwned.txt"_s);
            for (const QString &old : QDir(bak).entryList(QDir::Files))
                QFile::remove(bak + old);
            QDir(home + u"/registry"_s).removeRecursively();
            writeFile(linked, c.bytes);
            ASSERT_EQ(::chown(linkedName.constData(), kOwnFilesUser, kOwnFilesUser), 0);
            ASSERT_EQ(::chmod(linkedName.constData(), 0666), 0);
            const QString planted = folder + u'/' + c.name;
            ASSERT_EQ(::link(linkedName.constData(), QFile::encodeName(planted).constData()), 0);
            const QString program = c.where == Where::Program ? folder : app;
            const QString commandFile = program + u"/Tessmar.tsc"_s;
            if (c.name != u"Tessmar.tsc"_s) {
                writeFile(commandFile, c.commands);
                ASSERT_EQ(::chown(QFile::encodeName(commandFile).constData(), kOwnFilesUser,
                                  kOwnFilesUser),
                          0);
            }
            if (c.name != u"tessmar.ini"_s) {
                writeFile(program + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
            }
            if (c.name == u"last.tsc"_s) {
                ASSERT_TRUE(QDir().mkpath(home + u"/registry"_s));
                writeFile(home + u"/registry/HKCU.reg"_s, registryNaming(planted));
                for (const QString &own : {home + u"/registry"_s, home + u"/registry/HKCU.reg"_s})
                    ASSERT_EQ(
                        ::chown(QFile::encodeName(own).constData(), kOwnFilesUser, kOwnFilesUser),
                        0);
            }
            QProcessEnvironment env = TessmarAsUserTest::userEnv();
            env.insert(u"TESSMAR_APPDIR"_s, program);
            if (c.where == Where::Registry)
                env.insert(u"KELVO_REGISTRY_DIR"_s, folder);
            if (c.where == Where::LockDir)
                env.insert(u"TESSMAR_LOCK_DIR"_s, folder);
            QStringList args = c.args;
            args.replaceInStrings(u"<dir>"_s, folder);
            if (c.where == Where::Start)
                args << commandFile;
            QProcess proc;
            proc.setWorkingDirectory(c.where == Where::Start ? folder : program);
            proc.setProcessEnvironment(env);
            const UnprivilegedCommand command = unprivilegedCommand(userProgram, args);
            proc.start(command.program, command.args);
            ASSERT_TRUE(proc.waitForStarted());
            ASSERT_TRUE(waitForRunEnd(proc));
            const int exitCode = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
            const QByteArray err = proc.readAllStandardError();

            if (kind == Folder::Own) {
                EXPECT_NE(exitCode, 74) << err.constData();
                EXPECT_FALSE(err.contains("more than one name")) << err.constData();
                if (c.acted)
                    EXPECT_TRUE(c.acted()) << err.constData();
                else
                    EXPECT_NE(readFile(linked), c.bytes) << err.constData();
                continue;
            }
            EXPECT_EQ(exitCode, 74) << err.constData();
            EXPECT_EQ(err, "tessmar: cannot " + QByteArray(c.verb) + ' ' +
                               QFile::encodeName(planted) +
                               ": a file with more than one name in a folder others write, never "
                               "used\n");
            EXPECT_EQ(readFile(linked), c.bytes);
            EXPECT_FALSE(pwned());
            EXPECT_FALSE(backedUp());
        }
    }
}

// A command the server answers OK#FILE has the run fetch the server's file and the server remove
// it as it sends it, straight into result.csv or (o9) through a temporary file appended to it.
// Where result.csv cannot be taken (another user's file, link, pipe, socket, folder or device
// in the user's start folder that everyone writes, a file with a second name, a full disk), the
// run asks for nothing: the server keeps its file, the command fails (18009, 114 through the
// temporary file), and a plant is named on one line of standard error (74).
TEST_F(TessmarOwnFiles, ServerKeepsItsFileWhenTheResultFileCannotBeTaken)
{
    constexpr uid_t kOtherUser = 1234;
    const QString files = path(u"server"_s);
    ASSERT_TRUE(QDir().mkpath(files + u"/SRVTSMDIR"_s));
    const QString serverFile = files + u"/SRVTSMDIR/result.csv"_s;
    const std::unique_ptr<SimServer> sim = fileServer(files);
    ASSERT_TRUE(sim->isRunning());
    writeFile(app + u"/Tessmar.tsc"_s, "stoponerror=0\r\nIP=" + sim->address().toUtf8() +
                                           "\r\nLOGINPASS=robot-pass\r\nLOGIN\r\nEXPORT\r\n"
                                           "@^out.txt=ran\r\n");
    writeFile(app + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
    enum class Kind { File, Link, HardLink, Pipe, Socket, Folder, Device, FullDisk, None };
    struct Case
    {
        const char *what;
        Kind kind;
        const char *refusal; // of the one line on standard error; null: none
    };
    const Case cases[] = {
        {"another user's file", Kind::File, "another user's file in a sticky folder"},
        {"another user's link", Kind::Link, "another user's link in a sticky folder"},
        {"a second name of the user's file", Kind::HardLink,
         "a file with more than one name in a folder others write"},
        {"another user's pipe", Kind::Pipe, "another user's pipe in a sticky folder"},
        {"another user's socket", Kind::Socket, "another user's socket in a sticky folder"},
        {"another user's folder", Kind::Folder, "another user's folder in a sticky folder"},
        {"another user's device", Kind::Device, "another user's device in a sticky folder"},
        {"a full disk", Kind::FullDisk, nullptr},
        {"nothing in the way", Kind::None, nullptr},
    };
    for (const QByteArray options : {"", "o9"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what + (" " + options).toStdString());
            writeFile(app + u"/kelvo.ini"_s, "[Kelvo]\r\noptions=" + options + "\r\n");
            const QByteArray failed = options.isEmpty() ? "18009" : "00114";
            const QString start = sharedFolder(01777, u"start"_s);
            const QString planted = start + u"/result.csv"_s;
            const QByteArray name = QFile::encodeName(planted);
            writeFile(victim, "notes");
            ASSERT_EQ(::chown(QFile::encodeName(victim).constData(), kOwnFilesUser, kOwnFilesUser),
                      0);
            ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0666), 0);
            switch (c.kind) {
            case Kind::File:
                writeFile(planted, "theirs");
                ASSERT_EQ(::chmod(name.constData(), 0666), 0);
                break;
            case Kind::Link:
                ASSERT_TRUE(QFile::link(victim, planted));
                break;
            case Kind::HardLink:
                ASSERT_EQ(::link(QFile::encodeName(victim).constData(), name.constData()), 0);
                break;
            case Kind::Pipe:
                ASSERT_EQ(::mkfifo(name.constData(), 0666), 0);
                break;
            case Kind::Socket: {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                ASSERT_LT(size_t(name.size()), sizeof address.sun_path);
                std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
                ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
                ::close(fd);
                break;
            }
            case Kind::Folder:
                ASSERT_TRUE(QDir().mkpath(planted));
                ASSERT_EQ(::chmod(name.constData(), 0777), 0);
                break;
            case Kind::Device:
                ASSERT_EQ(::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
                break;
            case Kind::FullDisk:
            case Kind::None:
                break;
            }
            if (c.kind != Kind::HardLink && QFileInfo::exists(planted)) {
                ASSERT_EQ(::lchown(name.constData(), kOtherUser, kOtherUser), 0);
            }
            writeFile(serverFile, "1;a\r\n");
            QFile::remove(app + u"/Commands.log"_s);
            const qsizetype requestsBefore = sim->records().size();

            ProcessResult r;
            if (c.kind == Kind::FullDisk) {
                const UnprivilegedCommand command =
                    unprivilegedCommand(userProgram, {app + u"/Tessmar.tsc"_s});
                r = runProcess(u"unshare"_s,
                               QStringList{u"--mount"_s, u"--propagation"_s, u"private"_s, u"sh"_s,
                                           u"-c"_s,
                                           u"mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 200\n"
                                           u"head -c 1M /dev/zero > \"$1/.fill\" 2>/dev/null\n"
                                           u"chmod 1777 \"$1\" && cd \"$1\" && shift || exit 201\n"
                                           u"exec \"$@\""_s,
                                           u"sh"_s, start, command.program} +
                                   command.args,
                               {}, userEnv());
                if (r.exitCode == 200 || (r.exitCode != 0 && r.err.startsWith("unshare")))
                    GTEST_SKIP() << "no mount namespace here: " << r.err.constData();
            } else {
                r = runAsUserIn(start, {app + u"/Tessmar.tsc"_s});
            }

            QByteArray code = "<none>";
            for (const QByteArray &line : appFile(u"Commands.log"_s).split('\n')) {
                if (line.startsWith("CMD") && line.contains("EXPORT"))
                    code = line.mid(4, 5);
            }
            bool asked = false;
            const QList<QJsonObject> records = sim->records();
            for (qsizetype i = requestsBefore; i < records.size(); ++i)
                asked = asked || records[i].value(u"inal"_s).toString() == u"GETSERVERFILE"_s;
            EXPECT_EQ(appFile(u"out.txt"_s), "ran");
            if (c.kind == Kind::None) {
                EXPECT_EQ(r.exitCode, 0) << r.err.constData();
                EXPECT_TRUE(asked);
                EXPECT_EQ(code, "00000") << appFile(u"Commands.log"_s).constData();
                EXPECT_FALSE(QFileInfo::exists(serverFile));
                EXPECT_EQ(readFile(planted), "1;a\r\n");
                continue;
            }
            EXPECT_FALSE(asked);
            EXPECT_EQ(readFile(serverFile), "1;a\r\n");
            EXPECT_EQ(code, failed) << appFile(u"Commands.log"_s).constData();
            EXPECT_EQ(readFile(victim), "notes");
            if (!c.refusal)
                continue;
            EXPECT_EQ(r.exitCode, 74) << r.err.constData();
            EXPECT_EQ(r.err, "tessmar: cannot write " + name + ": " + c.refusal + ", never used\n");
        }
    }
}

namespace {

// What another user plants at a name in a sticky folder.
enum class PlantKind { File, Link, Pipe, Folder };

const char *plantWord(PlantKind Kind)
{
    switch (Kind) {
    case PlantKind::File:
        return "file";
    case PlantKind::Link:
        return "link";
    case PlantKind::Pipe:
        return "pipe";
    case PlantKind::Folder:
        return "folder";
    }
    return "";
}

// Every open of what is watched (a file, a pipe, a folder listed) and every entry made in a
// watched folder, counted from the start.
class OpenWatch
{
public:
    OpenWatch() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;
    void watch(const QString &Name)
    {
        EXPECT_GE(::inotify_add_watch(m_fd, QFile::encodeName(Name).constData(),
                                      IN_OPEN | IN_CREATE | IN_MOVED_TO | IN_DONT_FOLLOW),
                  0)
            << Name.toStdString();
    }
    int events() const
    {
        int count = 0;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return count;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                ++count;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    int m_fd;
};

class TessmarStickyOwnNames : public TessmarOwnFiles
{
protected:
    void SetUp() override
    {
        TessmarOwnFiles::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        mine = ownFolder(u"mine"_s);
    }
    // A folder everyone writes, with the sticky bit, whose owner is neither user (root).
    QString stickyFolder(const QString &Name)
    {
        const QString folder = path(Name);
        if (QFileInfo(folder).isSymLink())
            QFile::remove(folder);
        QDir(folder).removeRecursively();
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
        return folder;
    }
    // Name, the other user's, of Kind: a file of commands, a link to Target (the user's own), a
    // pipe, or a folder anyone writes into holding Log and Settings with a settings file.
    void plant(const QString &Name, PlantKind Kind, const QString &Target)
    {
        const QByteArray name = QFile::encodeName(Name);
        switch (Kind) {
        case PlantKind::File:
            writeFile(Name, "@^" + QFile::encodeName(mine) + "/pwned.txt=pwned\r\n");
            ASSERT_EQ(::chmod(name.constData(), 0666), 0);
            break;
        case PlantKind::Link:
            ASSERT_TRUE(QFile::link(Target, Name));
            break;
        case PlantKind::Pipe:
            ASSERT_EQ(::mkfifo(name.constData(), 0666), 0);
            break;
        case PlantKind::Folder:
            for (const QString &sub : {u""_s, u"/Log"_s, u"/Settings"_s}) {
                ASSERT_TRUE(QDir().mkpath(Name + sub));
                ASSERT_EQ(::chmod(QFile::encodeName(Name + sub).constData(), 0777), 0);
                ASSERT_EQ(::chown(QFile::encodeName(Name + sub).constData(), kPlantingUser,
                                  kPlantingUser),
                          0);
            }
            writeFile(Name + u"/Settings/qzxml.ini"_s, "[General]\r\nNodePathSeparator=#\r\n");
            ASSERT_EQ(::chown(QFile::encodeName(Name + u"/Settings/qzxml.ini"_s).constData(),
                              kPlantingUser, kPlantingUser),
                      0);
            break;
        }
        ASSERT_EQ(::lchown(name.constData(), kPlantingUser, kPlantingUser), 0);
    }
    void own(const QString &Name)
    {
        ASSERT_EQ(::chown(QFile::encodeName(Name).constData(), kOwnFilesUser, kOwnFilesUser), 0);
    }

    QString mine;
};

} // namespace

// A program folder, a registry folder and a result folder that everyone writes (1777, root's),
// where another user put a file, a link to the user's own file or folder, a pipe or a folder at a
// name the program takes as its own: the default command file, its settings, its data folder
// (whose log and settings the run reads and writes), the registry, the result folder and
// Commands.log. Whatever the kind, nothing of it is opened, read, entered or written, nothing of
// the user's is reached through it, no command of it runs; one line of standard error names it
// as the other user's and the run ends with 74. At the name of the program's own copy nothing
// is opened at all.
TEST_F(TessmarStickyOwnNames, EveryKindOfPlantAtAnOwnNameIsRefusedAlike)
{
    struct Case
    {
        const char *what;
        const char *folder; // the sticky folder in the test's folder
        QString name;       // in it
        bool folderName;    // the name is one of a folder: a link names the user's folder
        bool refused;       // the run says it and ends with 74
    };
    const Case cases[] = {
        {"default command file", "program", u"Tessmar.tsc"_s, false, true},
        {"settings", "program", u"tessmar.ini"_s, false, true},
        {"data folder", "program", u"Data"_s, true, true},
        {"Commands.log", "program", u"Commands.log"_s, false, true},
        {"own copy", "program", u"tessmar"_s, false, false},
        {"registry", "registry", u"HKCU.reg"_s, false, true},
        {"result folder", "results", u"out"_s, true, true},
    };
    const QString myFile = mine + u"/cmd.tsc"_s;
    const QString myFolder = mine + u"/data"_s;
    for (const Case &c : cases) {
        for (const PlantKind kind :
             {PlantKind::File, PlantKind::Link, PlantKind::Pipe, PlantKind::Folder}) {
            SCOPED_TRACE(std::string(c.what) + " as a " + plantWord(kind));
            const QString program = stickyFolder(u"program"_s);
            const QString registry = stickyFolder(u"registry"_s);
            const QString results = stickyFolder(u"results"_s);
            QDir(mine).removeRecursively();
            ownFolder(u"mine"_s);
            ownFolder(u"mine/data/Log"_s);
            ownFolder(u"mine/data/Settings"_s);
            writeFile(myFile, "@^" + QFile::encodeName(mine) + "/pwned.txt=pwned\r\n");
            own(myFile);
            const QString planted = path(QString::fromLatin1(c.folder)) + u'/' + c.name;
            plant(planted, kind, c.folderName ? myFolder : myFile);
            if (HasFatalFailure())
                return;
            if (c.name != u"Tessmar.tsc"_s) {
                QByteArray commands =
                    "@^ran.txt=ran\r\n"
                    "SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,Name,Value)\r\n";
                if (qstrcmp(c.folder, "results") == 0)
                    commands.prepend("CMDRESDIR=" + QFile::encodeName(planted) + "\r\n");
                writeFile(program + u"/Tessmar.tsc"_s, commands);
                own(program + u"/Tessmar.tsc"_s);
            }
            const FileTree mineBefore = treeOf(mine);
            const FileTree plantBefore = kind == PlantKind::Folder ? treeOf(planted) : FileTree();
            OpenWatch opens;
            opens.watch(kind == PlantKind::Link ? (c.folderName ? myFolder : myFile) : planted);
            if (kind == PlantKind::Folder) {
                opens.watch(planted + u"/Log"_s);
                opens.watch(planted + u"/Settings"_s);
                opens.watch(planted + u"/Settings/qzxml.ini"_s);
            }

            QProcessEnvironment env = TessmarAsUserTest::userEnv();
            env.insert(u"TESSMAR_APPDIR"_s, program);
            env.insert(u"KELVO_REGISTRY_DIR"_s, registry);
            const UnprivilegedCommand command = unprivilegedCommand(userProgram, {u"-debug"_s});
            const ProcessResult r = runProcess(command.program, command.args, {}, env);

            EXPECT_EQ(opens.events(), 0) << r.err.constData();
            EXPECT_FALSE(QFileInfo::exists(mine + u"/pwned.txt"_s));
            EXPECT_EQ(treeOf(mine), mineBefore);
            if (kind == PlantKind::Folder) {
                EXPECT_EQ(treeOf(planted), plantBefore);
            }
            if (!c.refused) {
                EXPECT_EQ(r.exitCode, 0) << r.err.constData();
                EXPECT_EQ(r.err, QByteArray());
                continue;
            }
            EXPECT_EQ(r.exitCode, 74) << r.err.constData();
            EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
            EXPECT_TRUE(r.err.startsWith("tessmar: cannot ")) << r.err.constData();
            EXPECT_TRUE(r.err.endsWith(" " + QFile::encodeName(planted) + ": another user's " +
                                       plantWord(kind) + " in a sticky folder, never used\n"))
                << r.err.constData();
        }
    }
}

// A command file the program picks itself that is another user's in a program folder everyone
// writes (1777): the default Tessmar.tsc as his file or pipe, or the file -lastnq remembers
// replaced by his. Nothing of it runs; the run says it on one line and ends with 74, and its
// end file and Commands.log say what a missing command file makes them say (103), never
// success.
TEST_F(TessmarStickyOwnNames, RefusedCommandFileEndsAsAMissingOne)
{
    struct Case
    {
        const char *what;
        const char *name; // in the program folder
        PlantKind kind;
        bool planted; // else the file is missing
        QStringList args;
    };
    const Case cases[] = {
        {"default file", "Tessmar.tsc", PlantKind::File, true, {}},
        {"default pipe", "Tessmar.tsc", PlantKind::Pipe, true, {}},
        {"last file", "last.tsc", PlantKind::File, true, {u"-lastnq"_s}},
        {"missing", "Tessmar.tsc", PlantKind::File, false, {}},
    };
    const QString registry = ownFolder(u"home/registry"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString program = stickyFolder(u"program"_s);
        writeFile(program + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
        own(program + u"/tessmar.ini"_s);
        const QString planted = program + u'/' + QString::fromLatin1(c.name);
        writeFile(registry + u"/HKCU.reg"_s,
                  "Windows Registry Editor Version 5.00\r\n\r\n"
                  "[HKEY_CURRENT_USER\\SOFTWARE\\Brantova\\Kelvo\\Tessmar\\General]\r\n"
                  "\"LastCmdFile\"=\"" +
                      QFile::encodeName(planted) + "\"\r\n");
        own(registry + u"/HKCU.reg"_s);
        if (c.planted)
            plant(planted, c.kind, {});
        if (HasFatalFailure())
            return;

        QProcessEnvironment env = TessmarAsUserTest::userEnv();
        env.insert(u"TESSMAR_APPDIR"_s, program);
        const UnprivilegedCommand command = unprivilegedCommand(userProgram, c.args);
        const ProcessResult r = runProcess(command.program, command.args, {}, env);

        EXPECT_FALSE(QFileInfo::exists(mine + u"/pwned.txt"_s));
        EXPECT_EQ(readFile(program + u"/Tessmar.end"_s), "103");
        const QByteArray log = readFile(program + u"/Commands.log"_s);
        EXPECT_TRUE(log.startsWith("END;00103;Konec;Soubor " + QFile::encodeName(planted) +
                                   " nebyl nalezen"))
            << log.constData();
        if (!c.planted) {
            EXPECT_EQ(r.exitCode, 0) << r.err.constData();
            EXPECT_EQ(r.err, QByteArray());
            continue;
        }
        EXPECT_EQ(r.exitCode, 74) << r.err.constData();
        EXPECT_EQ(r.err, "tessmar: cannot read " + QFile::encodeName(planted) +
                             ": another user's " + plantWord(c.kind) +
                             " in a sticky folder, never used\n");
    }
}

// In a program folder that everyone writes (1777), another user keeps exchanging his folder Data
// (Log and Settings in it, which anyone writes) with his link to the user's own data folder,
// while the user's run logs and makes 200 registry writes in Data/Settings: at no moment does a
// byte of the run land in his folder or go through his link, nothing of the user's folder is
// read into his, and the run ends with 74 and one line.
TEST_F(TessmarStickyOwnNames, SwappingFolderAndLinkAtAnOwnFolderNameGetsNothing)
{
    const QString program = stickyFolder(u"program"_s);
    ownFolder(u"mine/data/Log"_s);
    ownFolder(u"mine/data/Settings"_s);
    const QString myData = mine + u"/data"_s;
    writeFile(myData + u"/Settings/secret.txt"_s, "secret");
    own(myData + u"/Settings/secret.txt"_s);
    const QString data = program + u"/Data"_s;
    const QString link = program + u"/Dlink"_s;
    plant(data, PlantKind::Folder, {});
    plant(link, PlantKind::Link, myData);
    QByteArray commands = "@^ran.txt=ran\r\n";
    for (int i = 0; i < 200; ++i)
        commands +=
            "SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,N" + QByteArray::number(i) + ",V)\r\n";
    writeFile(program + u"/Tessmar.tsc"_s, commands);
    own(program + u"/Tessmar.tsc"_s);
    const FileTree theirsBefore = treeOf(data);
    const FileTree mineBefore = treeOf(mine);

    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        // Plain system calls only in the child of a process with threads.
        if (::syscall(SYS_setgid, gid_t(kPlantingUser)) != 0 ||
            ::syscall(SYS_setuid, uid_t(kPlantingUser)) != 0)
            ::_exit(1);
        const QByteArray from = QFile::encodeName(data);
        const QByteArray to = QFile::encodeName(link);
        for (;;)
            (void)::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(),
                            RENAME_EXCHANGE);
    }
    QProcessEnvironment env = TessmarAsUserTest::userEnv();
    env.insert(u"TESSMAR_APPDIR"_s, program);
    env.insert(u"KELVO_REGISTRY_DIR"_s, data + u"/Settings"_s);
    const UnprivilegedCommand command = unprivilegedCommand(userProgram, {u"-debug"_s});
    const ProcessResult r = runProcess(command.program, command.args, {}, env);
    ::kill(swapper, SIGKILL);
    int status = 0;
    ::waitpid(swapper, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the swapper could not run";
    // His folder back at its name.
    if (QFileInfo(data).isSymLink()) {
        ASSERT_EQ(::renameat2(AT_FDCWD, QFile::encodeName(data).constData(), AT_FDCWD,
                              QFile::encodeName(link).constData(), RENAME_EXCHANGE),
                  0);
    }

    EXPECT_EQ(r.exitCode, 74) << r.err.constData();
    // Said as what the name was at that moment: his folder or his link.
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
    EXPECT_TRUE(r.err.startsWith("tessmar: cannot ")) << r.err.constData();
    EXPECT_TRUE(r.err.contains(" " + QFile::encodeName(data) + ": another user's "))
        << r.err.constData();
    EXPECT_EQ(treeOf(data), theirsBefore);
    EXPECT_EQ(treeOf(mine), mineBefore);
    EXPECT_EQ(readFile(program + u"/ran.txt"_s), "ran");
}
