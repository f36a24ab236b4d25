/*
 * Checks how the program gets itself started again as root. The first test calls AdminRerunCommand
 * directly and compares the whole argument list it builds for a user id under a fixed environment.
 * The second runs the real tessmar-admin binary as an ordinary user, with a script in the place of
 * pkexec that prints what it was given. It needs root for its setup and skips otherwise.
 */
#include "app/adminrerun.h"

#include "app/tessmarbinary.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

TEST(AdminRerun, RootRunsOnOthersGoThroughPkexec)
{
    // The command is compared whole, so variables that the surrounding session may have set are
    // fixed here; only DISPLAY has a value.
    ScopedEnv display("DISPLAY", QByteArray(":5"));
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv xauth("XAUTHORITY", std::nullopt);
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv appDir("TESSMAR_APPDIR", std::nullopt);
    ScopedEnv reg("KELVO_REGISTRY_DIR", std::nullopt);
    const QStringList args{u"cmd=VER"_s, u"a b"_s};
    EXPECT_FALSE(AdminRerunCommand(0, u"/opt/t/tessmar-admin"_s, args).has_value());
    const auto command = AdminRerunCommand(1000, u"/opt/t/tessmar-admin"_s, args);
    ASSERT_TRUE(command.has_value());
    // pkexec starts its program with a minimal environment, so DISPLAY travels as an argument to
    // env. "a b" stays one list element and needs no quoting.
    EXPECT_EQ(*command, (QStringList{u"pkexec"_s, u"/usr/bin/env"_s, u"DISPLAY=:5"_s,
                                     u"/opt/t/tessmar-admin"_s, u"cmd=VER"_s, u"a b"_s}));
    ScopedEnv noDisplay("DISPLAY", std::nullopt);
    // With no variable to hand over, the env step drops out.
    EXPECT_EQ(*AdminRerunCommand(1000, u"/opt/t/tessmar-admin"_s, {}),
              (QStringList{u"pkexec"_s, u"/opt/t/tessmar-admin"_s}));
}

// Without /proc, started by its bare name from PATH, the program runs itself again as the file
// that runs, never as a file of that name in the current folder.
TEST(AdminRerun, WithoutProcTheRerunIsTheFileThatRuns)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounts over /proc and runs as another user, which needs root";
    ScratchDir dir;
    // The unprivileged user must be able to enter the folder and run what lies in it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString bin = dir.filePath(u"bin"_s);
    QString why;
    const QString admin = copyForUser(QFileInfo(tessmarBinary()).dir().filePath(u"tessmar-admin"_s),
                                      bin, kUnprivilegedUser, why);
    ASSERT_FALSE(admin.isEmpty()) << qPrintable(why);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"fake"_s)));
    const QString fake = dir.filePath(u"fake/pkexec"_s);
    writeFile(fake, "#!/bin/sh\necho \"$@\"\n");
    // A decoy with the program's name in the folder the run starts in; a rerun that picked it
    // would print this path, not the one under bin.
    writeFile(dir.filePath(u"tessmar-admin"_s), "#!/bin/sh\n");
    for (const QString &file : {fake, dir.filePath(u"tessmar-admin"_s)})
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(u"fake"_s)).constData(), 0755), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"DISPLAY"_s, u"XAUTHORITY"_s, u"WAYLAND_DISPLAY"_s,
                                u"XDG_RUNTIME_DIR"_s, u"TESSMAR_APPDIR"_s, u"KELVO_REGISTRY_DIR"_s})
        env.remove(name);
    env.insert(u"PATH"_s, dir.filePath(u"fake"_s) + u':' + bin + u":/usr/bin:/bin"_s);
    // The order matters: the mount needs root and its own namespace, and only then does setpriv
    // drop to the other user. dir.path() arrives as $0, and exec -a makes argv[0] the bare name.
    const ProcessResult r = runProcess(
        u"unshare"_s,
        {u"-m"_s, u"sh"_s, u"-c"_s,
         u"cd \"$0\" && mount -t tmpfs none /proc && exec setpriv --reuid=%1 --regid=%1 "
         "--clear-groups bash -c 'exec -a tessmar-admin tessmar-admin -x'"_s.arg(kUnprivilegedUser),
         dir.path()},
        {}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(r.out, QFile::encodeName(admin) + " -x\n") << r.err.constData();
}
