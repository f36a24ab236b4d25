/*
 * Tests the program's start: kelvo.ini read into process-wide settings, sound keys added to the
 * registry, the identity that names the registry paths, and an AppStartup that does its work once.
 * Most tests call these functions inside the test process, so the fixture points the program
 * folder, registry and configuration at a scratch folder and puts the shared settings back
 * afterwards. The last test runs the built program against a simulated server and reads its log.
 */
#include "app/appstartup.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/apploadingcaption.h"
#include "framework/base/registry.h"
#include "framework/formats/xmlfileops.h"
#include "framework/net/connectthread.h"
#include "framework/text/compatcodes.h"
#include "kelvo/server/kelvoenv.h"
#include "kelvo/server/kelvostartsettings.h"
#include "platform/codepage.h"

#include "app/tessmarbinary.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/simserver.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The program folder and both registry stores in one scratch folder.
class AppStartupTest : public ::testing::Test
{
protected:
    void writeKelvoIni(const QByteArray &Text) { writeFile(dir.filePath(u"kelvo.ini"_s), Text); }
    // Joins the name and content of each registry file into one byte string. QDir lists by name,
    // so two snapshots are equal when the names and contents are; a folder that does not exist
    // gives an empty result.
    QByteArray registryFiles() const
    {
        QByteArray all;
        for (const QString &name : QDir(regDir()).entryList(QDir::Files))
            all += name.toUtf8() + '\n' + readFile(regDir() + u'/' + name);
        return all;
    }
    QString regDir() const { return dir.filePath(u"registry"_s); }

    // Must stay the first data member: the initialisers below take their paths from it, and it is
    // destroyed after them.
    ScratchDir dir;
    ScopedEnv appDir{"TESSMAR_APPDIR", dir.path().toUtf8()};
    ScopedEnv regEnv{"KELVO_REGISTRY_DIR", regDir().toUtf8()};
    ScopedEnv config{"XDG_CONFIG_HOME", dir.filePath(u"config"_s).toUtf8()};
    // Copies, not references, taken before the test body changes the live settings.
    const TKelvoStartSettings savedSettings = KelvoStartSettings();
    const TNetConnectSettings savedNet = NetConnectSettings();
    // Declared after the two copies it reads, so that it is destroyed before them and they are
    // still alive when it runs.
    ScopedRestore restoreSettings{[this] {
        KelvoStartSettings() = savedSettings;
        SetNetConnectSettings(savedNet);
        ClearCompatibilityCodes();
    }};
};

} // namespace

TEST_F(AppStartupTest, EmptyKelvoIniKeepsBuiltInValues)
{
    writeKelvoIni("");
    // The file sets nothing, so the values expected below are the built-in ones. The connect
    // timeout is kept apart, in the network settings.
    LoadKelvoIniSettings();
    const TKelvoStartSettings &s = KelvoStartSettings();
    EXPECT_EQ(s.TcpConnectTryCntCS, 2);
    EXPECT_EQ(s.TcpConnectTryPauseCS, 2000);
    EXPECT_EQ(s.ServerPingTimeout, 1500);
    EXPECT_EQ(s.ButNewPosDelta, 20);
    EXPECT_EQ(s.KeyRepeatFirstPause, 800);
    EXPECT_EQ(s.KeyRepeatNextPause, 41);
    EXPECT_EQ(s.MaxBillDepth, 3);
    EXPECT_TRUE(s.NestedBillsAllowed);
    EXPECT_EQ(NetConnectSettings().ConnectTimeoutThread, 5000);
    EXPECT_TRUE(ActiveCompatCodes().isEmpty());
}

TEST_F(AppStartupTest, KelvoIniValuesAndNestedBills)
{
    // Depth 1 leaves no room for a nested bill, so nesting is off; from 2 it is on. "abc" is no
    // number and gives the built-in 3. As it is loaded right after the case with 2, it also shows
    // that a reload falls back to the built-in value and not to the one loaded before.
    struct Case
    {
        QByteArray depth;
        int32_t maxDepth;
        bool nested;
    } cases[] = {{"1", 1, false}, {"2", 2, true}, {"abc", 3, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth.toStdString());
        // One file feeds three places: the start settings, the network settings (the 700) and the
        // compatibility codes, where options=3 turns on cc_3.
        writeKelvoIni(
            "[Kelvo]\r\noptions=3\r\nMaxBillDepth=" + c.depth +
            "\r\n[Network]\r\ntcp_connect_trycnt_cs=5\r\n"
            "tcp_connect_timeout_indy_thread=700\r\n[Client]\r\nKeyRepeatNextPause=9\r\n");
        LoadKelvoIniSettings();
        EXPECT_EQ(KelvoStartSettings().MaxBillDepth, c.maxDepth);
        EXPECT_EQ(KelvoStartSettings().NestedBillsAllowed, c.nested);
        EXPECT_EQ(KelvoStartSettings().TcpConnectTryCntCS, 5);
        EXPECT_EQ(KelvoStartSettings().KeyRepeatNextPause, 9);
        EXPECT_EQ(NetConnectSettings().ConnectTimeoutThread, 700);
        EXPECT_TRUE(CompatSwitch(cc_3));
    }
}

TEST_F(AppStartupTest, SoundKeysAreAddedButNeverChanged)
{
    writeKelvoIni("");
    const QString appKey = u"AppEvents\\Schemes\\Apps\\Kelvo"_s;
    // Written before the load, so that the load meets an application key that already has a name
    // of its own.
    ASSERT_TRUE(RegWriteStringRoot(HKEY_CURRENT_USER, appKey, {}, u"Jiný název"));
    LoadKelvoIniSettings();
    EXPECT_EQ(RegReadStringDef(HKEY_CURRENT_USER, appKey, {}, u"?"), u"Jiný název"_s);
    // An application key that already exists must not keep the event keys below it from being
    // added.
    for (QStringView event : {u"KelvoClientKey", u"KelvoStdError", u"KelvoEANError"})
        EXPECT_TRUE(RegKeyExistsRO(HKEY_CURRENT_USER, appKey + u'\\' + event.toString()))
            << event.toString().toStdString();
    EXPECT_EQ(
        RegReadStringDef(HKEY_CURRENT_USER, u"AppEvents\\EventLabels\\KelvoEANError"_s, {}, {}),
        u"Zvuk při chybě scanneru"_s);
    // Taken after the first load has added its keys. The second load finds them all there and must
    // leave the stored files byte for byte the same.
    const QByteArray before = registryFiles();
    LoadKelvoIniSettings();
    EXPECT_EQ(registryFiles(), before);
}

TEST_F(AppStartupTest, IdentityOfThisProgramAndInvalidKinds)
{
    bool stop = false;
    for (uint8_t kind : {uint8_t(1), uint8_t(9)}) {
        InitAppIdentity(stop, kind);
        // The kind is printed as int because a uint8_t would go to the stream as a character.
        EXPECT_TRUE(stop) << int(kind);
    }
    // stop is still true from the loop, so this also shows that a valid start clears the flag and
    // does not merely leave it alone.
    InitAppIdentity(stop);
    EXPECT_FALSE(stop);
    EXPECT_EQ(AppDisplayName(), u"Tessmar"_s);
    EXPECT_EQ(AppLoadingCaption(), u"Tessmar - načítání "_s);
    EXPECT_EQ(XMLStampValueAttrName, u"kelvover"_s);
    EXPECT_EQ(GetAppUserRegPath(), u"HKEY_CURRENT_USER\\SOFTWARE\\Brantova\\Kelvo\\Tessmar\\"_s);
}

TEST_F(AppStartupTest, IdentityFollowsTempSubLocationAndKeepsOwnUserData)
{
    writeKelvoIni("[Program]\r\nTempSubLocation=Shop2\r\n[Kelvo]\r\nUserDataDirectory=/srv/kd\r\n");
    // Set up before InitAppIdentity, so the environment is cleared even when the ASSERT below ends
    // the test early; the fixture does not do this.
    ScopedRestore clearEnv{[] { ClearKelvoEnvironment(); }};
    // Starts as true so that the check below proves the call cleared it.
    bool stop = true;
    InitAppIdentity(stop);
    ASSERT_FALSE(stop);
    // The sub-location becomes a level of its own between the family and the program:
    // Kelvo\Tessmar turns into Kelvo\Shop2\Tessmar, in the machine path and the user path alike.
    EXPECT_EQ(GetAppRegPath(),
              u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Brantova\\Kelvo\\Shop2\\Tessmar\\"_s);
    EXPECT_EQ(GetAppUserRegPath(),
              u"HKEY_CURRENT_USER\\SOFTWARE\\Brantova\\Kelvo\\Shop2\\Tessmar\\"_s);
    const TApplicationQZDefaults &d = ApplicationQZDefaults();
    // The family's user-data folder is not forced on this program.
    EXPECT_TRUE(d.UsrDatDirDefaultOverride.isEmpty());
    EXPECT_EQ(d.ApplicationQZOptions, TApplicationQZOptions(axoIgnoreLogToFileLevelInStdIni));
    EXPECT_EQ(d.DefaultLogCacheSize, 65000);
    // The data folder stays below the program folder, although the ini file names /srv/kd for the
    // family.
    EXPECT_EQ(ResolveCustomDirPlace(cdpDataDirInAppDir, {}), AppDir() + u"Data/"_s);
}

TEST_F(AppStartupTest, StartupTwiceChangesNothingTheSecondTime)
{
    writeKelvoIni("[Kelvo]\r\nMaxBillDepth=2\r\noptions=3\r\n");
    // QCoreApplication keeps a reference to argc and uses argv while it lives, so both are
    // declared before it and outlive it.
    int argc = 1;
    char name[] = "tessmar";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    AppStartup();
    ASSERT_TRUE(AppStartupDone());
    // The family data folders follow the framework's user folders.
    EXPECT_TRUE(KelvoDataDirsReady());
    // Both snapshots come after the first start, so whatever that start wrote is part of the state
    // the second must leave alone.
    const QByteArray registry = registryFiles();
    const QByteArray ini = readFile(dir.filePath(u"kelvo.ini"_s));
    KelvoStartSettings().MaxBillDepth = 42; // a second start must not reload
    AppStartup();
    // A reload would have brought back the 2 from the file.
    EXPECT_EQ(KelvoStartSettings().MaxBillDepth, 42);
    EXPECT_EQ(registryFiles(), registry);
    EXPECT_EQ(readFile(dir.filePath(u"kelvo.ini"_s)), ini);
    EXPECT_TRUE(CompatSwitch(cc_3));
    AppShutdown();
    EXPECT_FALSE(CompatSwitch(cc_3)) << "the codes end with the run";
    // A second shutdown has nothing left to end and must simply return.
    AppShutdown();
}

namespace {

// Adds nothing to its base; it gives these tests a suite name of their own.
class ProgramStartup : public TessmarBinaryTest
{
};

} // namespace

// Without a display both take their automatic answers through the message requests, whose
// log lines say so; the layers' own defaults would log the bare text or nothing.
TEST_F(ProgramStartup, InstallsThePasswordPromptAndTheSessionInteraction)
{
    // The identification reply begins with OK but carries an error text, so the login can succeed
    // and the program still has a server message to show.
    SimServer sim(uR"({"identification_reply": "OK#MSGERR#Server hlásí chybu",
      "users": [{"id": "5", "name": "robot", "password": "robot-pass",
                 "permits": "*=-,TESSMAR=+"}],
      "rules": [{"match": {"inal": "TESSMARCMD"}, "reply": "OK"}]})"_s);
    ASSERT_TRUE(sim.isRunning()) << sim.errorOutput().constData();
    // "?" asks for the password; the login that follows connects and takes the server's message.
    writeTsc("IP=" + sim.address().toUtf8() +
             "\r\nLOGINPASSENC=?\r\nLOGINPASS=robot-pass\r\nLOGINNAME=robot\r\nANY\r\n");
    const ProcessResult r = run({u"-debug"_s});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(endFile(), "0");
    // The log is in the ANSI code page and must be decoded before the Czech texts can be compared.
    const QString log = ansiCodePage().decode(programLog());
    EXPECT_TRUE(log.contains(u"[MB:IB:auto:auto:auto]Pro přístup je nutné heslo/Zadej heslo:0"_s))
        << log.toStdString();
    EXPECT_TRUE(log.contains(u"[MB:ERR:auto:auto]Server hlásí chybu"_s)) << log.toStdString();
}
