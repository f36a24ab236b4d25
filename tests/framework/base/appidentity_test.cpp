/*
 * Checks how the program identifies itself, its machine, its user and the system, and how a
 * settings file is chosen per computer. Host name, user name and system release are compared with
 * what Python reports on the same machine, so no expected value is fixed in the code.
 */
#include "framework/base/appidentity.h"

#include "framework/base/appfolders.h"
#include "platform/sysinfo.h"
#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

TEST(AppIdentity, ProgramPathAndNames)
{
    ScratchDir dir;
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    {
        const ScopedEnv appDir("TESSMAR_APPDIR", dir.path().toLocal8Bit());
        EXPECT_EQ(AppDir(), dir.path() + u'/');
        // The variable moves the folder but not the file name, so AppExeName() joins the scratch
        // folder with the name of the real binary.
        EXPECT_EQ(AppFileName(), QFileInfo(exe).fileName());
        EXPECT_EQ(AppExeName(), AppDir() + AppFileName());
        // The test program has no extension: nothing is removed.
        EXPECT_EQ(AppNameNoExt(), AppFileName());
    }
    // With the variable unset, the folder falls back to that of the running binary.
    const ScopedEnv noAppDir("TESSMAR_APPDIR", std::nullopt);
    EXPECT_EQ(AppDir(), QFileInfo(exe).path() + u'/');
    EXPECT_LE(AppStartTime(), Now());
}

TEST(AppIdentity, MachineAndSession)
{
    const QString host =
        QString::fromUtf8(pythonOutput(u"import socket; print(socket.gethostname())"_s).trimmed());
    QString name;
    GetComputerNameText(name);
    EXPECT_EQ(name, host);
    GetComputerNameCached(false, name);
    EXPECT_EQ(name, host);

    // The effective user id is the one looked up, so the names agree even when it differs from the
    // login user.
    const QString user = QString::fromUtf8(
        pythonOutput(u"import os, pwd; print(pwd.getpwuid(os.geteuid()).pw_name)"_s).trimmed());
    EXPECT_EQ(GetUserNameText(name), 0);
    EXPECT_EQ(name, user);

    // Machine-bound, stable, and the same through both routines.
    if (!machineIdText().isEmpty()) {
        // Checked only where the system has a machine id to derive the number from.
        EXPECT_NE(GetVolumeSerialC(false), 0);
        EXPECT_EQ(GetVolumeSerialC(true), SystemVolumeSerial());
    }
    EXPECT_TRUE(IsWindowsVistaOrLater() && IsWindows7OrLater() && IsWindows8OrLater());
    EXPECT_FALSE(HasManifest(true));
    // Keeps the major number and the digits of the second part: 6.10-arch becomes 6.10.
    const QString release = QString::fromUtf8(
        pythonOutput(u"import platform; r = platform.release().split('.'); "
                     "print(r[0] + '.' + ''.join(c for c in r[1] if c.isdigit()))"_s)
            .trimmed());
    EXPECT_EQ(WindowsVersionText(), release);
    EXPECT_FALSE(WindowsShuttingDown());
}

TEST(AppIdentity, PerComputerFileName)
{
    ScratchDir dir;
    QString computer;
    GetComputerNameCached(false, computer);
    ASSERT_FALSE(computer.isEmpty());
    const QString plain = dir.filePath(u"conf.ini"_s);
    const QString own = dir.filePath(u"conf."_s + computer + u".ini"_s);
    QString result;
    // With neither file present the flag decides. An existing plain file then wins over the flag,
    // and an existing file for this computer wins over both, so the files must be created in this
    // order.
    PerComputerFileName(plain, false, result);
    EXPECT_EQ(result, plain);
    PerComputerFileName(plain, true, result);
    EXPECT_EQ(result, own);
    writeFile(plain, {});
    PerComputerFileName(plain, true, result);
    EXPECT_EQ(result, plain);
    writeFile(own, {});
    PerComputerFileName(plain, false, result);
    EXPECT_EQ(result, own);
}
