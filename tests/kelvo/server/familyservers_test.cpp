#include "framework/base/errorobject.h"
#include "framework/base/registry.h"
#include "kelvo/server/familyservers.h"
#include "kelvo/server/kelvoenv.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/simserver.h"
#include "support/systemdmock.h"
#include "support/testfiles.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A scratch family folder whose console server is the simulator behind a wrapper script
// named as the central server's console program; the wrapper ends the simulator when the
// registry's command channel says STOPSERVER.
class FamilyServersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        // The service side is the mock, never the machine's manager.
        ASSERT_TRUE(SystemdMock::instance().isRunning());
        QDir().mkpath(bin());
        const QByteArray reg = QFile::encodeName(work.filePath(u"reg"_s));
        const QByteArray sim =
            QFile::encodeName(SimServer::sourceDir() + u"/tests/sim/kelvosim.py"_s);
        const QByteArray scenario =
            QFile::encodeName(SimServer::sourceDir() + u"/tests/sim/default.json"_s);
        writeScript(bin() + u"/Meridel"_s, "\"" + QFile::encodeName(pythonProgramPath()) + "\" \"" +
                                               sim + "\" --scenario \"" + scenario +
                                               "\" --port 0 >/dev/null 2>&1 &\nSIM=$!\n"
                                               "while :; do\n"
                                               "  if grep -qs '\"Command\"=\"STOPSERVER\"' \"" +
                                               reg +
                                               "/HKLM.reg\"; then\n"
                                               "    kill $SIM; exit 0\n  fi\n  sleep 0.1\ndone\n");
    }
    void TearDown() override
    {
        // Nothing is left running: the wrapper is asked to stop like the server would be.
        (void)RegWriteStringPath(ServerCommandsRegKey(), u"Command", u"STOPSERVER");
    }
    static QString pythonProgramPath() { return u"/usr/bin/python3"_s; }
    QString bin() const { return work.filePath(u"bin"_s); }

    ScratchDir work;
    ScopedEnv registry{"KELVO_REGISTRY_DIR", QFile::encodeName(work.filePath(u"reg"_s))};
    TErr err;
};

TEST_F(FamilyServersTest, ConsoleStartsAndStopsThroughTheCommandChannel)
{
    EXPECT_FALSE(IsKelvoServerRunning(true, true, bin()));
    ASSERT_TRUE(StartKelvoServer(&err, false, bin())) << err.EStr().toStdString();
    EXPECT_TRUE(IsKelvoServerRunning(false, true, bin()));
    // Stop mode 2 stops the service only: the console keeps running.
    EXPECT_TRUE(StopKelvoServer(&err, 2, bin()));
    EXPECT_TRUE(IsKelvoServerRunning(false, true, bin()));
    EXPECT_TRUE(StopKelvoServer(&err, 3, bin())) << err.EStr().toStdString();
    EXPECT_FALSE(IsKelvoServerRunning(true, true, bin()));
    QString command;
    (void)RegReadStringPath(ServerCommandsRegKey(), u"Command", {}, false, regViewDefault, command);
    EXPECT_EQ(command, u"STOPSERVER"_s);
}

TEST_F(FamilyServersTest, MissingProgramAndFolderAreErrors)
{
    EXPECT_FALSE(StartKelvoServer(&err, false, work.filePath(u"nothing"_s)));
    EXPECT_EQ(err.XLastError(), 103);
    // Nothing runs and no start is wanted: success without a step.
    err.ClearError();
    EXPECT_TRUE(StopKelvoServer(&err, 1, bin()));
    EXPECT_FALSE(err.IsError());
}

} // namespace
