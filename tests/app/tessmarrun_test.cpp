// The real program, run headless on command files in a scratch program folder.
#include "framework/text/hashing.h"
#include "platform/codepage.h"

#include "app/tessmarbinary.h"
#include "app/tessmarrun.h"
#include "support/eventwait.h"
#include "support/simserver.h"
#include "support/xvfb.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class TessmarRun : public TessmarBinaryTest
{
protected:
    // Each program a user runs: tessmar, and tessmar-admin where it needs no pkexec (root).
    static QStringList programs()
    {
        QStringList all{tessmarBinary()};
        if (::geteuid() == 0)
            all << QFileInfo(tessmarBinary()).dir().filePath(u"tessmar-admin"_s);
        return all;
    }
    // Program started in WorkDir, as from a shell there.
    static ProcessResult runIn(const QString &Program, const QString &WorkDir,
                               const QStringList &Args, const QProcessEnvironment &Env)
    {
        QProcess proc;
        proc.setWorkingDirectory(WorkDir);
        proc.setProcessEnvironment(Env);
        proc.start(Program, Args);
        ProcessResult r;
        if (proc.waitForStarted() && waitForRunEnd(proc) &&
            proc.exitStatus() == QProcess::NormalExit)
            r.exitCode = proc.exitCode();
        r.err = proc.readAllStandardError();
        return r;
    }
};

} // namespace

TEST_F(TessmarRun, DefaultCommandFileRunsAndWritesResultFiles)
{
    writeTsc("@x=hello\r\n@^out.txt=@x\r\n");
    const ProcessResult r = run();
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(readFile(path(u"out.txt"_s)), "hello");
    EXPECT_EQ(endFile(), "0");
    const QByteArray log = readFile(path(u"Commands.log"_s));
    const QByteArray full = QDir(dir.path()).filePath(u"Tessmar.tsc"_s).toUtf8();
    EXPECT_TRUE(log.startsWith("FIL;00000;Command FileName;" + full + "\r\nINF;00000;Start;"))
        << log.constData();
    EXPECT_EQ(cmdLines(),
              (QList<QByteArray>{"CMD;00000;@x=hello;OK", "CMD;00000;@^out.txt=@x;OK"}));
    EXPECT_TRUE(log.endsWith("END;00000;Konec;\r\n")) << log.constData();
}

TEST_F(TessmarRun, ErrorCodesInEndFileAndCommandLog)
{
    // A command nobody takes would go to the server, and no login was given.
    writeTsc("stoponerror=0\r\nNOSUCH(a;b)\r\nKELVO=0\r\nNOSUCH2\r\n");
    ASSERT_EQ(run().exitCode, 0);
    const QList<QByteArray> lines = cmdLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("CMD;11010;\"NOSUCH=a;b\";[11010]")) << lines[0].constData();
    EXPECT_EQ(lines[1], "CMD;00000;KELVO=0;OK");
    EXPECT_TRUE(lines[2].startsWith("CMD;14006;NOSUCH2;")) << lines[2].constData();
    EXPECT_TRUE(lines[2].contains("NOSUCH2 (Kelvo Disabled)"));
    EXPECT_EQ(endFile(), "14006");
}

TEST_F(TessmarRun, ServerCommandsAreRefusedWithTheirLocalStepsWhenKelvoIsOff)
{
    writeFile(path(u"kept.csv"_s), "k");
    writeTsc("stoponerror=0\r\nKELVO=0\r\nNEWFILE=kept.csv\r\nLOGINPASS=x\r\n");
    ASSERT_EQ(run().exitCode, 0);
    EXPECT_EQ(readFile(path(u"kept.csv"_s)), "k");
    const QList<QByteArray> lines = cmdLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith("CMD;14006;NEWFILE=kept.csv;")) << lines[1].constData();
    EXPECT_TRUE(lines[2].startsWith("CMD;14006;LOGINPASS=")) << lines[2].constData();
}

TEST_F(TessmarRun, FirstParameterOfAServerCommandIsTakenOnce)
{
    // "@*" runs its command when the parameter is taken; without a login nothing is sent.
    writeTsc("stoponerror=0\r\nEXPORT=@*@^n.txt=@&x\r\n");
    ASSERT_EQ(run().exitCode, 0);
    EXPECT_EQ(readFile(path(u"n.txt"_s)), "x");
    EXPECT_EQ(endFile(), "11010");
}

TEST_F(TessmarRun, StopsAfterTheFirstErrorByDefault)
{
    writeTsc("NOSUCH\r\n@^out.txt=x\r\n");
    ASSERT_EQ(run().exitCode, 0);
    EXPECT_EQ(cmdLines().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(path(u"out.txt"_s)));
    EXPECT_EQ(endFile(), "11010");
}

TEST_F(TessmarRun, MissingCommandFile)
{
    // No parameters and no Tessmar.tsc: the default file is missing.
    ProcessResult r = run();
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(endFile(), "103");
    r = run({path(u"none.tsc"_s)});
    EXPECT_EQ(endFile(), "103");
    EXPECT_TRUE(readFile(path(u"Commands.log"_s)).contains("END;00103;Konec;"));
}

TEST_F(TessmarRun, CommandSourcesAndTheirPrecedence)
{
    writeTsc("@^src.txt=default\r\n");
    writeTsc("@^src.txt=named\r\n", u"named.tsc"_s);
    writeTsc("@^src.txt=tsc\r\n", u"viatsc.tsc"_s);
    struct Case
    {
        QStringList args;
        QByteArray source;
    } cases[] = {
        {{}, "default"},
        {{path(u"named.tsc"_s)}, "named"},
        {{u"-tsc="_s + path(u"viatsc.tsc"_s)}, "tsc"},
        // A file wins over inline commands.
        {{u"-cmd=@^"_s + path(u"src.txt"_s) + u"=inline"_s, path(u"named.tsc"_s)}, "named"},
        {{u"-cmd=@^"_s + path(u"src.txt"_s) + u"=inline"_s}, "inline"},
        // Inline commands are no file: the last file stays named.tsc.
        {{u"-lastnq"_s}, "named"},
        // Switches alone still run the default file.
        {{u"-nodebug"_s}, "default"},
    };
    for (const Case &c : cases) {
        QFile::remove(path(u"src.txt"_s));
        const ProcessResult r = run(c.args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(readFile(path(u"src.txt"_s)), c.source) << qPrintable(c.args.join(u' '));
    }
}

TEST_F(TessmarRun, LastCommandFileFromTheRegistry)
{
    writeTsc("@^src.txt=default\r\n");
    writeTsc("@^src.txt=named\r\n", u"named.tsc"_s);
    // An empty registry value falls through to the default file.
    ASSERT_EQ(run({u"-last"_s}).exitCode, 0);
    EXPECT_EQ(readFile(path(u"src.txt"_s)), "default");
    ASSERT_EQ(run({path(u"named.tsc"_s)}).exitCode, 0);
    const QByteArray registry = readFile(dir.filePath(u"registry/HKCU.reg"_s));
    EXPECT_TRUE(registry.contains("\"LastCmdFile\"=")) << registry.constData();
    // Headless, the question takes its automatic answer Yes.
    ASSERT_EQ(run({u"-last"_s}).exitCode, 0);
    EXPECT_EQ(readFile(path(u"src.txt"_s)), "named");
}

TEST_F(TessmarRun, CommentOnlyAndBlankFiles)
{
    writeTsc("; a comment\r\n// another\r\n");
    ASSERT_EQ(run().exitCode, 0);
    EXPECT_EQ(endFile(), "14006");
    EXPECT_TRUE(readFile(path(u"Commands.log"_s)).contains("Nenalezen"));
    writeTsc("\r\n\r\n   \r\n");
    ASSERT_EQ(run().exitCode, 0);
    EXPECT_EQ(endFile(), "0");
}

TEST_F(TessmarRun, ResultOffKeepsTheEndFileUnwritten)
{
    writeFile(path(u"Tessmar.end"_s), "old");
    writeTsc("RESULT=0\r\n");
    ASSERT_EQ(run().exitCode, 0);
    // The start deletes the old end file; RESULT=0 writes no new one.
    EXPECT_FALSE(QFileInfo::exists(path(u"Tessmar.end"_s)));
}

TEST_F(TessmarRun, CommandLogOfARunIsDeletedByDefault)
{
    writeIni("");
    writeTsc("@x=1\r\n");
    ASSERT_EQ(run().exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(path(u"Commands.log"_s)));
    EXPECT_EQ(endFile(), "0");
}

TEST_F(TessmarRun, PasswordsNeverReachTheCommandLog)
{
    writeTsc("stoponerror=0\r\nLOGINPASS=Sekret77\r\nLOGINHASH(Hash99)\r\n");
    ASSERT_EQ(run().exitCode, 0);
    const QByteArray log = readFile(path(u"Commands.log"_s));
    EXPECT_FALSE(log.contains("Sekret77")) << log.constData();
    EXPECT_FALSE(log.contains("Hash99")) << log.constData();
    EXPECT_TRUE(log.contains("CMD;00000;LOGINPASS=***;OK")) << log.constData();
    // The program log holds the run's lines, the masked password among them.
    const QByteArray program = programLog();
    ASSERT_TRUE(program.contains("LOGINPASS=***")) << program.constData();
    EXPECT_FALSE(program.contains("Sekret77")) << program.constData();
    EXPECT_FALSE(program.contains("Hash99")) << program.constData();
}

TEST_F(TessmarRun, LoginEncodeRewritesTheFileInPlace)
{
    const QByteArray original = "; login\r\nLOGINENCODE=1\nLOGINPASS=abc\r\n"
                                "LOGINHASH=@xyz\r\nLOGINHASH=plain\r\n@x=\xe8\r\n";
    writeTsc(original);
    QFile::setPermissions(path(u"Tessmar.tsc"_s), QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_EQ(run().exitCode, 0);
    const QByteArray expected =
        "; login\r\nLOGINENCODE=1\nLOGINHASH=" + SaltedPasswordHash(u"abc").toLatin1() +
        "\r\nLOGINHASH=" + SaltedPasswordHash(u"xyz").toLatin1() +
        "\r\nLOGINHASH=plain\r\n@x=\xe8\r\n";
    EXPECT_EQ(readFile(path(u"Tessmar.tsc"_s)), expected);
    // The file keeps its owner-only permissions.
    EXPECT_FALSE(QFile::permissions(path(u"Tessmar.tsc"_s)) &
                 (QFile::ReadGroup | QFile::ReadOther));
}

TEST_F(TessmarRun, CommandFilesAreWindows1250OrUtf8WithMark)
{
    const QString text = u"žluťoučký"_s;
    const QByteArray ansi = ansiCodePage().encode(text);
    writeTsc("@^a.txt=" + ansi + "\r\n", u"ansi.tsc"_s);
    writeTsc("\xEF\xBB\xBF@^u.txt=" + text.toUtf8() + "\r\n", u"utf8.tsc"_s);
    ASSERT_EQ(run({path(u"ansi.tsc"_s)}).exitCode, 0);
    ASSERT_EQ(run({path(u"utf8.tsc"_s)}).exitCode, 0);
    EXPECT_EQ(readFile(path(u"a.txt"_s)), ansi);
    EXPECT_EQ(readFile(path(u"u.txt"_s)), ansi);
}

TEST_F(TessmarRun, TermSignalStopsTheRunWithCode104)
{
    writeTsc("while 1=1 do begin\r\n@x=1\r\nend\r\n");
    QProcess proc;
    proc.start(tessmarBinary(), {});
    ASSERT_TRUE(proc.waitForStarted(kPeerStartLimitMs));
    // The run is under way once its command log has lines.
    processEventsUntil([&] { return !cmdLines().isEmpty(); });
    ASSERT_FALSE(cmdLines().isEmpty());
    ::kill(pid_t(proc.processId()), SIGTERM);
    ASSERT_TRUE(waitForRunEnd(proc));
    // The exit status says it too, also when the stop came between two short commands.
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc.exitCode(), 104);
    EXPECT_EQ(endFile(), "104");
    EXPECT_TRUE(readFile(path(u"Commands.log"_s)).contains("END;00104;Konec;"));
}

// Tessmar.end only ever appears whole, by a rename (inotify sees no write to that name), so a
// caller that polls for it never reads it empty; it has a new file's mode under the umask.
TEST_F(TessmarRun, EndFileAppearsWholeWithANewFilesMode)
{
    writeTsc("@x=1\r\n");
    for (const mode_t mask : {mode_t(027), mode_t(002)}) {
        SCOPED_TRACE(mask);
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(),
                                      IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO),
                  0);
        const mode_t before = ::umask(mask);
        const ProcessResult r = run();
        ::umask(before);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(endFile(), "0");
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(path(u"Tessmar.end"_s)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
        QList<uint32_t> events;
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char *p = buffer; p < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                if (event->len > 0 && qstrcmp(event->name, "Tessmar.end") == 0)
                    events << (event->mask &
                               (IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO));
                p += sizeof(inotify_event) + event->len;
            }
        }
        ::close(watch);
        EXPECT_EQ(events, QList<uint32_t>{IN_MOVED_TO});
    }
}

// The exit status follows the run that ended, whatever signal came after its end file; only
// a stop before any run ended makes the program's status the stop code.
TEST(TessmarExitStatus, StopCodeOnlyForAStoppedRun)
{
    struct Case
    {
        std::optional<int> run;
        bool signalled;
        int status;
    };
    const Case cases[] = {
        {0, false, 0},
        {0, true, 0},
        {104, false, 104},
        {104, true, 104},
        {std::nullopt, true, 104},
        {std::nullopt, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.run.value_or(-1)) + (c.signalled ? " signalled" : ""));
        EXPECT_EQ(TessmarExitStatus(c.run, c.signalled), c.status);
    }
}

// A stop signal after the run ended, while -TESTSCR keeps its window open, only closes it: the
// run's status stands, Tessmar.end holds 0 and so does the exit status.
TEST_F(TessmarRun, StopSignalAfterTheRunEndedKeepsItsStatus)
{
    ChildrenOnXvfb x;
    if (!x.start())
        GTEST_SKIP() << "Xvfb not available";
    writeTsc("@x=1\r\n");
    QProcess proc;
    proc.start(tessmarBinary(), {u"-TESTSCR"_s});
    ASSERT_TRUE(proc.waitForStarted(kPeerStartLimitMs));
    ASSERT_TRUE(processEventsUntil([&] { return endFile() == "0"; }));
    ASSERT_EQ(::kill(pid_t(proc.processId()), SIGTERM), 0);
    ASSERT_TRUE(waitForRunEnd(proc));
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc.exitCode(), 0);
    EXPECT_EQ(endFile(), "0");
}

// With a display the window loads its stored position and size and saves them at the end.
TEST_F(TessmarRun, WindowKeepsItsPlaceInFormsIni)
{
    ChildrenOnXvfb x;
    if (!x.start())
        GTEST_SKIP() << "Xvfb not available";
    writeTsc("@x=1\r\n");
    ASSERT_EQ(run().exitCode, 0);
    QString forms;
    QDirIterator it(dir.path(), {u"Forms.ini"_s}, QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext())
        forms = it.next();
    ASSERT_FALSE(forms.isEmpty()) << "no Forms.ini after a run with a window";
    EXPECT_TRUE(readFile(forms).contains("[Forms\\TessmarFrm]")) << readFile(forms).constData();

    writeFile(forms, "[Forms\\TessmarFrm]\r\nLeft=30\r\nTop=40\r\nWidth=600\r\nHeight=300\r\n");
    ASSERT_EQ(run().exitCode, 0);
    const QByteArray stored = readFile(forms);
    for (const char *line : {"Left=30", "Top=40", "Width=600", "Height=300"})
        EXPECT_TRUE(stored.contains(line)) << line << " in " << stored.constData();
    EXPECT_EQ(endFile(), "0");
}

TEST_F(TessmarRun, ExampleFilesWriteTheirStoredResults)
{
    // Each example runs in its own folder; what it leaves there must equal the stored files
    // byte for byte, its folder and start date masked in Commands.log.
    const QDir stored(SimServer::sourceDir() + u"/tests/data/examples"_s);
    const QStringList examples = stored.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_FALSE(examples.isEmpty()) << qPrintable(stored.path());
    const QStringList own{u"Tessmar.tsc"_s, u"tessmar.ini"_s};
    for (const QString &name : examples) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = path(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        ScopedEnv appDir{"TESSMAR_APPDIR", folder.toUtf8()};
        writeFile(folder + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
        ASSERT_TRUE(QFile::copy(SimServer::sourceDir() + u"/examples/"_s + name + u".tsc"_s,
                                folder + u"/Tessmar.tsc"_s));
        const ProcessResult r = run();
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();

        QStringList written;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = QDir(folder).relativeFilePath(it.next());
            // The program log is no stored result: its lines carry the time of the run.
            if (!own.contains(file) && !file.startsWith(u"registry/"_s) &&
                !file.startsWith(u"config/"_s) && !file.startsWith(u"Data/Log/"_s))
                written << file;
        }
        QStringList expected;
        QDirIterator want(stored.filePath(name), QDir::Files, QDirIterator::Subdirectories);
        while (want.hasNext())
            expected << QDir(stored.filePath(name)).relativeFilePath(want.next());
        written.sort();
        expected.sort();
        EXPECT_EQ(written, expected);
        for (const QString &file : expected) {
            QByteArray bytes = readFile(folder + u'/' + file);
            if (file == u"Commands.log"_s) {
                bytes.replace(folder.toUtf8(), "%DIR%");
                bytes = QString::fromLatin1(bytes)
                            .replace(QRegularExpression(u"^INF;00000;Start;[^\\r]*"_s,
                                                        QRegularExpression::MultilineOption),
                                     u"INF;00000;Start;%DATE%"_s)
                            .toLatin1();
            }
            EXPECT_EQ(bytes, readFile(stored.filePath(name + u'/' + file))) << qPrintable(file);
        }
    }
}

// A relative name in a command file is taken in that file's folder, not in the folder the run
// was started from: by the ini commands as by WRITELINE, and after a CHDIR in the new folder.
TEST_F(TessmarRun, RelativeNamesAreTakenInTheCommandFilesFolder)
{
    const QByteArray unchanged = "[S]\r\nk=elsewhere\r\n";
    struct Case
    {
        const char *line;
        QString file;     // below the scratch folder
        QByteArray bytes; // its content, or a part of it (contained)
        bool contained;
    };
    const QString job = u"job/"_s;
    const Case cases[] = {
        {"FIL_WRITEINI(p.ini,S,k,v)", job + u"p.ini"_s, "[S]\r\nk=v\r\n", false},
        {"WRITELINE(w.txt,x)", job + u"w.txt"_s, "x\r\n", false},
        {"FIL_READINI(a.ini,S,k,none)", job + u"read.txt"_s, "job", false},
        {"SYS_GETFULLPATH(a.ini)", job + u"full.txt"_s, path(u"job/a.ini"_s).toUtf8(), true},
        {"FIL_SETINICONTROLCODE(c.ini)", job + u"c.ini"_s, "\r\nCONTROLCODE=", true},
        {"INISETFIELD(i.ini,S,k,set)", job + u"i.ini"_s, "k=set", true},
        {"FIL_WRITEINI(q.ini,S,k,v) after CHDIR", job + u"d2/q.ini"_s, "[S]\r\nk=v\r\n", false},
    };
    // The same names elsewhere, which the run must leave as they are.
    const QString elsewhere[] = {u"start/"_s, QString()};
    const QByteArray tsc = "FIL_WRITEINI(p.ini,S,k,v)\r\n"
                           "WRITELINE(w.txt,x)\r\n"
                           "FIL_READINI(a.ini,S,k,none)\r\n"
                           "@^read.txt=@result\r\n"
                           "SYS_GETFULLPATH(a.ini)\r\n"
                           "@^full.txt=@result\r\n"
                           "FIL_SETINICONTROLCODE(c.ini)\r\n"
                           "INISETFIELD(i.ini,S,k,set)\r\n"
                           "CREATEDIR(d2)\r\n"
                           "CHDIR(d2)\r\n"
                           "FIL_WRITEINI(q.ini,S,k,v)\r\n";
    for (const QString &program : programs()) {
        SCOPED_TRACE(qPrintable(QFileInfo(program).fileName()));
        for (const QString &folder : {u"job"_s, u"start"_s})
            ASSERT_TRUE(QDir(path(folder)).removeRecursively() && QDir().mkpath(path(folder)));
        writeFile(path(u"job/t.tsc"_s), tsc);
        for (const QString &name : {u"a.ini"_s, u"c.ini"_s, u"i.ini"_s})
            writeFile(path(u"job/"_s + name), "[S]\r\nk=job\r\n");
        for (const QString &place : elsewhere) {
            for (const QString &name : {u"a.ini"_s, u"c.ini"_s, u"i.ini"_s})
                writeFile(path(place + name), unchanged);
        }
        const ProcessResult r = runIn(program, path(u"start"_s), {u"../job/t.tsc"_s},
                                      QProcessEnvironment::systemEnvironment());
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(endFile(), "0") << readFile(path(u"Commands.log"_s)).constData();
        for (const Case &c : cases) {
            SCOPED_TRACE(c.line);
            const QByteArray bytes = readFile(path(c.file));
            if (c.contained)
                EXPECT_TRUE(bytes.contains(c.bytes)) << bytes.constData();
            else
                EXPECT_EQ(bytes, c.bytes);
            const QString name = QFileInfo(c.file).fileName();
            for (const QString &place : elsewhere) {
                const QString other = path(place + name);
                if (other != path(c.file))
                    EXPECT_EQ(readFile(other), QFileInfo::exists(other) ? unchanged : "<missing>")
                        << qPrintable(other);
            }
        }
    }
}

// A relative TESSMAR_APPDIR is the folder it named where the run started: a CHDIR moves
// neither %APPDIR% nor Tessmar.end and Commands.log, also where the command file lies in
// another folder.
TEST_F(TessmarRun, RelativeProgramFolderStaysWhereTheRunStarted)
{
    struct Case
    {
        const char *what;
        QString start;   // below the scratch folder
        QString tscFile; // as given, relative to the start folder
    };
    const Case cases[] = {
        {"the command file in the start folder", u"s1"_s, u"t.tsc"_s},
        {"the command file in another folder", u"s2"_s, u"../job/t.tsc"_s},
    };
    const QByteArray tsc = "WRITELINE(%APPDIR%a1.txt,x)\r\n"
                           "CREATEDIR(d2)\r\n"
                           "CHDIR(d2)\r\n"
                           "WRITELINE(%APPDIR%a2.txt,x)\r\n";
    for (const QString &program : programs()) {
        SCOPED_TRACE(qPrintable(QFileInfo(program).fileName()));
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            for (const QString &folder : {c.start, u"job"_s})
                ASSERT_TRUE(QDir(path(folder)).removeRecursively() && QDir().mkpath(path(folder)));
            const QString start = path(c.start);
            const QString app = start + u"/app"_s;
            ASSERT_TRUE(QDir().mkpath(app));
            // The settings are named after the program.
            writeFile(app + u'/' + QFileInfo(program).fileName() + u".ini"_s,
                      "[General]\r\nClearCommandLog=0\r\n");
            writeFile(QDir(start).filePath(c.tscFile), tsc);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"TESSMAR_APPDIR"_s, u"app"_s);
            const ProcessResult r = runIn(program, start, {c.tscFile}, env);
            ASSERT_EQ(r.exitCode, 0) << r.err.constData();
            EXPECT_EQ(readFile(app + u"/Tessmar.end"_s), "0");
            EXPECT_TRUE(readFile(app + u"/Commands.log"_s).contains("CMD;00000;CHDIR=d2;OK"));
            for (const QString &name : {u"a1.txt"_s, u"a2.txt"_s})
                EXPECT_EQ(readFile(app + u'/' + name), "x\r\n") << qPrintable(name);
            // Nothing went to an app/ below the command file's folder or below d2.
            const QString tscFolder = QFileInfo(QDir(start).filePath(c.tscFile)).absolutePath();
            for (const QString &other : {tscFolder + u"/d2/app"_s, path(u"job/app"_s)})
                EXPECT_FALSE(QFileInfo::exists(other)) << qPrintable(other);
        }
    }
}
