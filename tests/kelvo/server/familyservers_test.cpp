#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/progress.h"
#include "framework/base/registry.h"
#include "framework/services/servicecontrol.h"
#include "kelvo/server/familyservers.h"
#include "kelvo/server/kelvoenv.h"
#include "kelvo/server/kelvoerrorcodes.h"
#include "platform/systemdunits.h"
#include "support/eventwait.h"
#include "support/python.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/simserver.h"
#include "support/systemdmock.h"
#include "support/testfiles.h"

#include <QDir>
#include <QProcess>
#include <QTimer>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A scratch family folder whose console server is the simulator behind a wrapper script
// named as the central server's console program; the wrapper ends the simulator when the
// registry's command channel says STOPSERVER, and leaves a file once it watches the channel.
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
                                               ": > \"" +
                                               QFile::encodeName(wrapperReady()) +
                                               "\"\nwhile :; do\n"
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
    QString wrapperReady() const { return work.filePath(u"wrapper.ready"_s); }

    ScratchDir work;
    ScopedEnv registry{"KELVO_REGISTRY_DIR", QFile::encodeName(work.filePath(u"reg"_s))};
    TErr err;
};

TEST_F(FamilyServersTest, ConsoleStartsAndStopsThroughTheCommandChannel)
{
    EXPECT_FALSE(IsKelvoServerRunning(true, true, bin()));
    ASSERT_TRUE(StartKelvoServer(&err, false, bin())) << err.EStr().toStdString();
    EXPECT_TRUE(IsKelvoServerRunning(false, true, bin()));
    // Asked to stop only once it watches the channel: the stop waits for it a few seconds only.
    ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(wrapperReady()); }));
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

// A fake server that takes commands from its registry command channel: it polls the channel
// under the store's lock, notes each command with its data in <name>.log beside the store,
// clears "Command" (keeping the file's mode), logs the clients out on LOGOUTCLIENTS and ends on
// STOPSERVER. With the mode "ignore" it never takes a command. It leaves <name>.ready beside the
// store once it polls.
QByteArray fakeServerScript(const QString &regDir, const QString &program, const QString &mode)
{
    const QString svcKey = program == u"Ostrel"_s ? u"\\ostrelsvc"_s : u"\\meridelsvc"_s;
    QByteArray text = R"PY(#!/usr/bin/python3
import fcntl, os, re, time
REG = %REG%
NAME = %NAME%
SVCKEY = %SVCKEY%
MODE = %MODE%
PATH = os.path.join(REG, 'HKLM.reg')

def handle(text):
    lines = text.split('\n')
    sec, cmd, data, at = '', None, '', -1
    for i, l in enumerate(lines):
        if l.startswith('['):
            sec = l.strip().strip('[]').lower()
        elif sec.endswith(SVCKEY + '\\commands'):
            m = re.match(r'"Command"="(.*)"(\r?)$', l, re.I)
            if m:
                cmd, at = m.group(1), i
            m = re.match(r'"CommandData"="(.*)"\r?$', l, re.I)
            if m:
                data = m.group(1)
    if not cmd:
        return None, None, text
    lines[at] = '"Command"=""' + ('\r' if lines[at].endswith('\r') else '')
    if cmd == 'LOGOUTCLIENTS':
        sec = ''
        for i, l in enumerate(lines):
            if l.startswith('['):
                sec = l.strip().strip('[]').lower()
            elif sec.endswith(SVCKEY):
                m = re.match(r'"LoggedClients"="(.*)"(\r?)$', l, re.I)
                if m:
                    left = [c for c in m.group(1).split(',') if c and 'PNA_' not in c
                            and not (data == '1' and 'CONF' in c)]
                    lines[i] = '"LoggedClients"="%s"%s' % (','.join(left), m.group(2))
    return cmd, data, '\n'.join(lines)

open(os.path.join(REG, NAME + '.ready'), 'w').close()
start = time.time()
while time.time() - start < 60:
    time.sleep(0.05)
    fd = os.open(REG, os.O_RDONLY)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        try:
            with open(PATH, encoding='utf-8', newline='') as f:
                text = f.read()
        except FileNotFoundError:
            continue
        cmd, data, new = handle(text)
        if cmd is None or MODE == 'ignore':
            continue
        with open(os.path.join(REG, NAME + '.log'), 'a') as f:
            f.write('%s %s\n' % (cmd, data))
        with open(PATH + '.fake', 'w', encoding='utf-8', newline='') as f:
            f.write(new)
        # The store's mode and group are kept, as the store itself keeps them.
        os.chmod(PATH + '.fake', os.stat(PATH).st_mode & 0o7777)
        os.rename(PATH + '.fake', PATH)
        if cmd == 'STOPSERVER':
            break
    finally:
        os.close(fd)
)PY";
    const auto py = [](const QString &v) {
        return "'" + QFile::encodeName(v).replace("\\", "\\\\").replace("'", "\\'") + "'";
    };
    text.replace("%REG%", py(regDir));
    text.replace("%NAME%", py(program));
    text.replace("%SVCKEY%", py(svcKey));
    text.replace("%MODE%", py(mode));
    return text;
}

// The family folder holds the fake servers; the registry is a scratch store.
class FamilyChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        ASSERT_TRUE(SystemdMock::instance().isRunning());
        QDir().mkpath(reg());
        QDir().mkpath(family());
        ASSERT_TRUE(RegWriteStringPath(cKelvoInstallKey, u"InstallLocation", family()));
        ASSERT_EQ(GetKelvoProgramDir(true), family() + u'/');
    }
    void TearDown() override
    {
        for (QProcess *p : servers) {
            p->terminate();
            p->waitForFinished(3000);
            delete p;
        }
        servers.clear();
        (void)RegWriteStringPath(cKelvoInstallKey, u"InstallLocation", u"");
        GetKelvoProgramDir(true);
    }
    QString reg() const { return work.filePath(u"reg"_s); }
    QString family() const { return work.filePath(u"family"_s); }
    // The fake as the family's console program, started by the test.
    void startFake(const QString &program, const QString &mode = u"serve"_s)
    {
        const QString path = family() + u'/' + program;
        writeFile(path, fakeServerScript(reg(), program, mode));
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        auto *p = new QProcess;
        servers << p;
        QFile::remove(readyFile(program));
        p->start(path, {});
        ASSERT_TRUE(p->waitForStarted(kPeerStartLimitMs));
        ASSERT_TRUE(waitReady(program));
    }
    QString readyFile(const QString &program) const { return reg() + u'/' + program + u".ready"_s; }
    // True once the fake polls its channel: the commands sent to it are waited for a few
    // seconds only.
    bool waitReady(const QString &program) const
    {
        return processEventsUntil([&] { return QFile::exists(readyFile(program)); });
    }
    QStringList fakeLog(const QString &program) const
    {
        return QString::fromUtf8(readFile(reg() + u'/' + program + u".log"_s))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    QString channelValue(const QString &name) const
    {
        QString value;
        (void)RegReadStringPath(ServerCommandsRegKey(), name, {}, false, regViewDefault, value);
        return value;
    }

    ScratchDir work;
    ScopedEnv registry{"KELVO_REGISTRY_DIR", QFile::encodeName(work.filePath(u"reg"_s))};
    QList<QProcess *> servers;
    TErr err;
};

TEST_F(FamilyChannelTest, CommandIsTakenOrWithdrawnAfterTheTimeOut)
{
    // No server runs: nothing is written.
    EXPECT_FALSE(SendLocalServerCommand(u"RELOAD", u"x", 500));
    EXPECT_EQ(channelValue(u"Command"_s), QString());

    startFake(u"Meridel"_s);
    ASSERT_TRUE(IsKelvoServerRunning(false, true, {}));
    EXPECT_TRUE(SendLocalServerCommand(u"RELOAD", u"tabulky;ceny", kPeerStartLimitMs));
    EXPECT_EQ(fakeLog(u"Meridel"_s), QStringList{u"RELOAD tabulky;ceny"_s});
    EXPECT_EQ(channelValue(u"Command"_s), QString());

    // A server that never takes it: both values are withdrawn.
    TearDown();
    SetUp();
    startFake(u"Meridel"_s, u"ignore"_s);
    EXPECT_FALSE(SendLocalServerCommand(u"RELOAD", u"y", 400));
    EXPECT_EQ(channelValue(u"Command"_s), QString());
    EXPECT_EQ(channelValue(u"CommandData"_s), QString());
}

// Only the owner and the family group may write the channel.
TEST_F(FamilyChannelTest, ChannelIsWritableByOwnerAndFamilyGroupOnly)
{
    const struct group *own = ::getgrgid(::getegid());
    ASSERT_TRUE(own);
    writeFile(family() + u"/kelvo.ini"_s,
              "[Services]\r\nFamilyGroup=" + QByteArray(own->gr_name) + "\r\n");
    const QString file = reg() + u"/HKLM.reg"_s;
    ASSERT_TRUE(QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::WriteOther));
    startFake(u"Meridel"_s);
    EXPECT_TRUE(SendLocalServerCommand(u"RELOAD", u"", kPeerStartLimitMs));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
    EXPECT_EQ(st.st_mode & (S_IWGRP | S_IRGRP), mode_t(S_IWGRP | S_IRGRP));
    EXPECT_EQ(st.st_gid, own->gr_gid);
}

TEST_F(FamilyChannelTest, WaitsUntilTheServerIsReady)
{
    EXPECT_FALSE(WaitKelvoServerReady(&err, 300, {}));
    startFake(u"Meridel"_s);
    EXPECT_FALSE(WaitKelvoServerReady(&err, 300, {}));
    // The state turns READY while the wait pumps events.
    QTimer::singleShot(400, [] {
        (void)RegIniWriteValue(ServerAppRegKey(), u"Application", u"AppState", u"READY"_s, 0);
    });
    EXPECT_TRUE(WaitKelvoServerReady(&err, kPeerStartLimitMs, {}));
    EXPECT_TRUE(IsKelvoServerReady(&err, {}));
}

// A user's stop does not cut the wait short; the application's end (a stop signal) does, with
// error 104.
TEST_F(FamilyChannelTest, OnlyTheApplicationsEndCutsTheReadyWaitShort)
{
    startFake(u"Meridel"_s);
    TProgressBase *progress = ActivatePlainProgress();
    QTimer::singleShot(100, progress, [progress] { progress->StopClick(); });
    QTimer::singleShot(400, [] {
        (void)RegIniWriteValue(ServerAppRegKey(), u"Application", u"AppState", u"READY"_s, 0);
    });
    EXPECT_TRUE(WaitKelvoServerReady(&err, 60000, {}));
    qzPBDetach();
    EXPECT_FALSE(err.IsError()) << err.EStr().toStdString();

    (void)RegIniWriteValue(ServerAppRegKey(), u"Application", u"AppState", u"INIT"_s, 0);
    QTimer::singleShot(100, [] { RequestTerminate(); });
    EXPECT_FALSE(WaitKelvoServerReady(&err, 600000, {}));
    ResetAppTerminateFlags();
    EXPECT_EQ(err.XLastError(), cErrCodeUserAbort) << err.EStr().toStdString();
}

// The server logs its order clients out; with all, the configurator too.
TEST_F(FamilyChannelTest, ClientsAreLoggedOutThroughTheServer)
{
    ASSERT_TRUE(RegWriteStringPath(ServerSvcRegKey(), u"LoggedClients", u"PNA_1,PNA_2,CONF"));
    startFake(u"Meridel"_s);
    EXPECT_TRUE(LogoutClientsViaServer(false));
    QString left;
    ReadLoggedClients(left);
    EXPECT_EQ(left, u"CONF"_s);
    EXPECT_TRUE(LogoutClientsViaServer(true));
    ReadLoggedClients(left);
    EXPECT_EQ(left, QString());
    EXPECT_EQ(fakeLog(u"Meridel"_s), (QStringList{u"LOGOUTCLIENTS "_s, u"LOGOUTCLIENTS 1"_s}));
}

TEST_F(FamilyChannelTest, ServiceStopsOnlyWhenNoClientIsLeft)
{
    SystemdMock &mock = SystemdMock::instance();
    systemd::setUnitDir(mock.unitDir());
    ASSERT_TRUE(mock.addUnit(u"kelvo-server.service"_s, family() + u"/MeridelSvc"_s));
    ASSERT_TRUE(StartServiceByName(&err, KelvoServerServiceName(), false, false));
    ASSERT_TRUE(RegWriteStringPath(ServerSvcRegKey(), u"LoggedClients", u"PNA_1,CONF"));
    startFake(u"Meridel"_s);

    // The order client goes, the configurator stays: the stop is refused.
    EXPECT_FALSE(StopServerServiceIfFree(&err, true, true, false, false));
    EXPECT_EQ(err.XLastError(), cErrCannotStopServer);
    EXPECT_TRUE(err.EStr().contains(u"Jsou přihlášení klienti CONF"_s)) << err.EStr().toStdString();
    EXPECT_TRUE(IsServiceRunning(KelvoServerServiceName()));

    err.ClearError();
    EXPECT_TRUE(StopServerServiceIfFree(&err, true, false, true, false));
    EXPECT_FALSE(err.IsError());
    EXPECT_TRUE(IsServiceStopped(KelvoServerServiceName()));
    // Not running any more: nothing to do.
    EXPECT_TRUE(StopServerServiceIfFree(&err, true, false, false, false));
}

// The device server's console program starts and ends through its own channel.
TEST_F(FamilyChannelTest, DeviceServerStartsAndStops)
{
    const QString ostrel = family() + u"/Ostrel"_s;
    writeFile(ostrel, fakeServerScript(reg(), u"Ostrel"_s, u"serve"_s));
    QFile::setPermissions(ostrel, QFile::permissions(ostrel) | QFileDevice::ExeOwner);
    ASSERT_TRUE(StartKelvoPrnServer(&err, false, {})) << err.EStr().toStdString();
    EXPECT_FALSE(IsKelvoServerRunning(true, true, {}));
    ASSERT_TRUE(waitReady(u"Ostrel"_s));
    ASSERT_TRUE(StopKelvoPrnServer(&err, 3)) << err.EStr().toStdString();
    EXPECT_EQ(fakeLog(u"Ostrel"_s), QStringList{u"STOPSERVER "_s});
    // The central server's channel is untouched.
    EXPECT_EQ(channelValue(u"Command"_s), QString());
}

} // namespace
