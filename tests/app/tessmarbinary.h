// The real program, run headless in a scratch program folder (TESSMAR_APPDIR), with its own
// registry and configuration folders; Commands.log stays after each run so that it can be read.
#pragma once

#include "support/peerwait.h"
#include "support/runprocess.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

inline QString tessmarBinary()
{
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const QString self = QString::fromLocal8Bit(exe, n > 0 ? int(n) : 0);
    return QFileInfo(self).dir().filePath(QStringLiteral("../tessmar"));
}

// A stop ends a run held where it does not reach 5 s after the signal (the stop net), 3 s later
// when the net's end-file write hangs too: with a loaded machine's margin.
inline constexpr int kStopNetLimitMs = 5000 + kAtOnceLimitMs;
inline constexpr int kStopNetHeldEndFileLimitMs = 8000 + kAtOnceLimitMs;

// The server simulator's scenario for a run that logs in with "LOGINPASS=robot-pass": EXPORT is
// answered OK#FILE (the server then sends its SRVTSMDIR file of the result file's name), every
// other command OK. The run waits for each reply as long as a loaded machine's simulator may take.
inline QString fileReplyScenario(int TimeoutMs = kPeerStartLimitMs)
{
    return QStringLiteral(R"({"session_key": "random", "config": {"GLOBALTIMEOUT": "%1"},
      "users": [{"id": "5", "name": "robot", "password": "robot-pass",
                 "permits": "*=-,TESSMAR=+"}],
      "rules": [{"match": {"tab": "EXPORT"}, "reply": "OK#FILE"},
                {"match": {"inal": "TESSMARCMD"}, "reply": "OK"}]})")
        .arg(TimeoutMs);
}

// The preload library that holds or slows chosen opens and reads of the program (hangshim.cpp).
inline QString hangShim()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath())
        .dir()
        .filePath(QStringLiteral("libtessmar_hangshim.so"));
}

// A copy of File in Folder (made, open to every user, when missing) that Uid may read and run:
// the build tree may lie in a folder that only its owner may enter (a clone in a `mktemp -d`
// folder, root's home), and a program started as another user reads its own file and what it
// loads with that user's rights. Empty, with the reason in Why, when Uid cannot reach the copy.
inline QString copyForUser(const QString &File, const QString &Folder, uid_t Uid, QString &Why)
{
    const QString copy = Folder + u'/' + QFileInfo(File).fileName();
    if (!QFileInfo::exists(copy)) {
        if (!QDir().mkpath(Folder) || ::chmod(QFile::encodeName(Folder).constData(), 0755) != 0 ||
            !QFile::copy(File, copy) || ::chmod(QFile::encodeName(copy).constData(), 0755) != 0) {
            Why = QStringLiteral("cannot copy %1 into %2").arg(File, Folder);
            return {};
        }
    }
    if (!userMayAccess(Uid, copy, R_OK | X_OK)) {
        Why = QStringLiteral("user %1 cannot reach %2 (a folder on the way is closed to it)")
                  .arg(Uid)
                  .arg(copy);
        return {};
    }
    return copy;
}

class TessmarBinaryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(tessmarBinary())) << qPrintable(tessmarBinary());
        writeIni("[General]\r\nClearCommandLog=0\r\n");
    }
    QString path(const QString &Name) const { return dir.filePath(Name); }
    void writeIni(const QByteArray &Text) { writeFile(path(QStringLiteral("tessmar.ini")), Text); }
    void writeTsc(const QByteArray &Text, const QString &Name = QStringLiteral("Tessmar.tsc"))
    {
        writeFile(path(Name), Text);
    }
    ProcessResult run(const QStringList &Args = {}) { return runProcess(tessmarBinary(), Args); }
    // The program for a run as Uid: a copy in the scratch folder's userbin/, with the spreadsheet
    // helper that it looks for beside itself. Empty, with the reason in Why, when the user cannot
    // reach it there (a scratch folder still closed to it): the caller skips.
    QString programForUser(uid_t Uid, QString &Why)
    {
        const QString folder = path(QStringLiteral("userbin"));
        const QString helper =
            QFileInfo(tessmarBinary()).dir().filePath(QStringLiteral("tessmar-calc"));
        if (QFileInfo::exists(helper) && copyForUser(helper, folder, Uid, Why).isEmpty())
            return {};
        return copyForUser(tessmarBinary(), folder, Uid, Why);
    }
    // Sets userProgram for a run as the unprivileged user; false, with the reason in userWhy,
    // when it cannot be given one (the caller skips).
    bool prepareUserProgram()
    {
        userProgram = programForUser(kUnprivilegedUser, userWhy);
        return !userProgram.isEmpty();
    }
    QByteArray endFile() const { return readFile(path(QStringLiteral("Tessmar.end"))); }
    // The CMD lines of Commands.log, without their line ends.
    QList<QByteArray> cmdLines() const
    {
        QList<QByteArray> lines;
        for (const QByteArray &line : readFile(path(QStringLiteral("Commands.log"))).split('\n')) {
            if (line.startsWith("CMD;"))
                lines << line.chopped(line.endsWith('\r') ? 1 : 0);
        }
        return lines;
    }
    // A file of the program log's folder (the user-data folder's Log/); the log is named after
    // the executable.
    QByteArray programLog(const QString &Name = QStringLiteral("tessmar.log")) const
    {
        return readFile(path(QStringLiteral("Data/Log/") + Name));
    }

    ScratchDir dir;
    // The program as the unprivileged user runs it, and why there is none (prepareUserProgram).
    QString userProgram;
    QString userWhy;
    ScopedEnv appDir{"TESSMAR_APPDIR", dir.path().toUtf8()};
    ScopedEnv regEnv{"KELVO_REGISTRY_DIR", dir.filePath(QStringLiteral("registry")).toUtf8()};
    ScopedEnv config{"XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8()};
    ScopedEnv display{"DISPLAY", std::nullopt};
    ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
};

// The program run as an unprivileged user, whose home lies in the scratch folder; the scratch
// folder itself it may read but not write. Needs root; a derived SetUp returns when skipped.
class TessmarAsUserTest : public TessmarBinaryTest
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "runs the program as another user, which needs root";
        TessmarBinaryTest::SetUp();
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        home = ownFolder(QStringLiteral("home"));
        if (!prepareUserProgram())
            GTEST_SKIP() << qPrintable(userWhy);
    }
    // A folder of the scratch folder that belongs to the user.
    QString ownFolder(const QString &Name)
    {
        const QString folder = path(Name);
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(
            ::chown(QFile::encodeName(folder).constData(), kUnprivilegedUser, kUnprivilegedUser),
            0);
        return folder;
    }
    // The user's environment: its home, its registry, messages in English.
    QProcessEnvironment userEnv() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("KELVO_REGISTRY_DIR"), home + QStringLiteral("/registry"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        return env;
    }

    QString home;
};
