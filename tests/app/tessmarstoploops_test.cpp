// A stop signal during a long step of the real program's own (a copy, a merge): the step reads
// the stop between two blocks, the run ends as stopped (104) without the net, and what the step
// made for this run is gone while the old target stays. A step held in a call that never
// returns leaves no temporary file either: the net removes it. The next run collects what a
// dead run of the user left, and nothing of a live run's or another user's.
#include "app/tessmarbinary.h"
#include "support/eventwait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A hang catcher, not a timing: the net acts 5 s after the signal.
constexpr int kStoppedCopyLimitMs = 30000;
// Reads of 64 KiB that the preload library slows to 20 ms each: about 20 s of copying.
constexpr qint64 kSlowSourceSize = 64LL << 20;

class TessmarStopLoops : public TessmarBinaryTest
{
protected:
    void SetUp() override
    {
        TessmarBinaryTest::SetUp();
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
    // Runs Tessmar.tsc and sends SIGTERM once Ready holds; the run ends as stopped.
    void runAndStop(const QProcessEnvironment &Env, const std::function<bool()> &Ready)
    {
        proc.setProcessEnvironment(Env);
        proc.start(tessmarBinary(), {path(u"Tessmar.tsc"_s)});
        ASSERT_TRUE(proc.waitForStarted());
        ASSERT_TRUE(processEventsUntil(
            [&] { return Ready() || proc.state() == QProcess::NotRunning; }, kStoppedCopyLimitMs));
        ASSERT_EQ(proc.state(), QProcess::Running) << proc.readAllStandardError().constData();
        ASSERT_EQ(::kill(pid_t(proc.processId()), SIGTERM), 0);
        ASSERT_TRUE(proc.waitForFinished(kStoppedCopyLimitMs)) << "still running after the stop";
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
         [&] { return QFileInfo(out + u"/t.dat"_s).size() > 3; }},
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
        runAndStop(environment({}, QString::fromUtf8(held)),
                   [&] { return QFileInfo::exists(path(u"held.mark"_s)); });
        EXPECT_TRUE(errors.contains("after the stop signal: ended")) << errors.constData();
        EXPECT_EQ(readFile(out + u"/t.dat"_s), "old");
        EXPECT_TRUE(tempFiles(out).isEmpty()) << tempFiles(out).join(u' ').toStdString();
    }
}

// The next run removes the private folder and the hidden end file that runs of the user which
// are gone left (no lock held on them); a live run's (its lock held here), another user's, a
// link and a name of another form stay.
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
    const auto hidden = [this](const char *Name) {
        const QString made = path(u"."_s + QString::fromLatin1(Name));
        writeFile(made, "104");
        return made;
    };
    const auto lockHeld = [](const QString &Name, int Flags) {
        const int fd = ::open(QFile::encodeName(Name).constData(), Flags | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    };
    const QStringList dead = {folder("tessmar-dead01"), hidden("Tessmar.end.dead01")};
    const QStringList kept = {folder("tessmar-live01"),     folder("tessmar-other1"),
                              folder("tessmar-notours"),    hidden("Tessmar.end.live01"),
                              hidden("Tessmar.end.other1"), hidden("Tessmar.end.notours")};
    const int heldFolder = lockHeld(kept[0], O_RDONLY | O_DIRECTORY);
    const int heldFile = lockHeld(kept[3], O_RDONLY);
    if (root) {
        for (const QString &others : {kept[1], kept[4]})
            ASSERT_EQ(::chown(QFile::encodeName(others).constData(), 12345, 12345), 0);
    }
    writeFile(path(u"outside.txt"_s), "keep");
    ASSERT_TRUE(QFile::link(path(u"outside.txt"_s), path(u".Tessmar.end.link01"_s)));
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
    EXPECT_TRUE(QFileInfo(path(u".Tessmar.end.link01"_s)).isSymLink());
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
