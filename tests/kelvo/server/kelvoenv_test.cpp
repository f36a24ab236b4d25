/*
 * Checks how the Kelvo family finds its program, data and temporary folders, registry roots and
 * compatibility codes from a registry file, kelvo.ini and command-line switches. The fixture
 * builds a small machine in a scratch directory and points environment variables at it, so nothing
 * is read from the real one. Tests lay down the registry and ini files first and then query, and
 * the process-wide family state is cleared before and after a test so that one test's folders do
 * not reach the next. Several tests then change one input, such as a switch or the program kind,
 * and query again.
 */
#include "kelvo/server/kelvoenv.h"

#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/simserver.h"
#include "support/testfiles.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/cmdtokens.h"
#include "framework/base/fileutils.h"
#include "framework/base/registry.h"
#include "framework/text/compatcodes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Ends with a slash, because callers append the fixture name directly.
QString dataDir()
{
    return SimServer::sourceDir() + u"/tests/kelvo/server/data/family/"_s;
}

// A machine with the family installed in <scratch>/inst/Kelvo, the program itself in
// <scratch>/app and the registry store in <scratch>/reg.
class KelvoEnvTest : public ::testing::Test
{
protected:
    // Runs after the members below have pointed the environment variables into the scratch
    // directory, so the state cleared here is rebuilt from there.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char *sub : {"inst/Kelvo", "app", "reg", "run"})
            ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(sub))));
        // The XDG rules ask for a runtime directory that its owner alone can access (mode 0700),
        // while mkpath leaves what the umask gives.
        QFile::setPermissions(path(u"run"_s),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ClearKelvoEnvironment();
        // Leaves just the program name, so switches given to the test runner do not reach the code
        // under test.
        SetCmdLineArgs(QStringList{AppExeName()});
    }

    QString path(const QString &sub) const { return m_dir.path() + u'/' + sub; }
    // Carries the trailing slash that the folder functions return, so results can be compared as
    // plain strings.
    QString install() const { return path(u"inst/Kelvo/"_s); }

    // Writes the registry fixture with its @INSTALL@ marks replaced by the location. Callers pass
    // the folder without a closing slash, whereas the program folder read back is expected with
    // one.
    void installRegistry(const QString &location)
    {
        QByteArray reg = readFile(dataDir() + u"HKLM.reg"_s);
        reg.replace("@INSTALL@", location.toUtf8());
        writeFile(path(u"reg/HKLM.reg"_s), reg);
    }
    // The folder must end with a slash. QFile::copy refuses to overwrite, so a test that changes
    // fixtures has to remove the old kelvo.ini first. A failed ASSERT leaves just this helper, not
    // the calling test.
    void installIni(const QString &fixture, const QString &folder)
    {
        ASSERT_TRUE(QFile::copy(dataDir() + fixture, folder + u"kelvo.ini"_s));
    }

    // Declared first because the initialisers below call path(), and destroyed last, after the
    // variables that point into it have been put back.
    ScratchDir m_dir;
    ScopedEnv m_registry{"KELVO_REGISTRY_DIR", QFile::encodeName(path(u"reg"_s))};
    ScopedEnv m_appDir{"TESSMAR_APPDIR", QFile::encodeName(path(u"app"_s))};
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", QFile::encodeName(path(u"run"_s))};
    const QStringList m_args = CmdLineArgs();
    // Runs before the environment variables are restored, since members are destroyed in reverse
    // order. It holds its own copy of the arguments, so m_args must be declared above it.
    ScopedRestore m_restore{[args = m_args] {
        ClearKelvoEnvironment();
        ClearCompatibilityCodes();
        SetTmpDatSubLocation({});
        SetCmdLineArgs(args);
    }};
    // The user-data and temporary folders are process-wide settings that tests overwrite; these
    // two members put them back when the fixture goes.
    const ScopedRestore m_usr = saveSetting(UsrDatDir, SetUsrDatDir);
    const ScopedRestore m_tmp = saveSetting(TmpDatDir, SetTmpDatDir);
};

} // namespace

TEST_F(KelvoEnvTest, InstalledFamilyGivesFoldersIniAndSubLocation)
{
    // The location has to be in the registry file before the first query asks for the program
    // folder.
    installRegistry(path(u"inst/Kelvo"_s));
    installIni(u"kelvo.ini"_s, install());

    EXPECT_EQ(GetKelvoProgramDir(), install());
    EXPECT_EQ(KelvoIniFileName(), install() + u"kelvo.ini"_s);

    // ..\Data is resolved against the family program folder.
    QString usr;
    GetKelvoUserDataDir(usr);
    // inst/Kelvo/ joined with ..\Data gives inst/Data/: the backslash is accepted and the parent
    // step is folded away.
    EXPECT_EQ(usr, path(u"inst/Data/"_s));

    // The switch replaces a configured folder, relative to the same base.
    SetCmdLineArgs(QStringList{AppExeName(), u"-USRDATDIR=Mine"_s});
    // Read again without clearing the family state, so a changed switch takes effect on the next
    // call.
    GetKelvoUserDataDir(usr);
    EXPECT_EQ(usr, install() + u"Mine/"_s);

    EXPECT_EQ(KelvoRegRootLM(), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Brantova\\Kelvo\\"_s);
    QString logged;
    // The list is read below the current registry root: the plain root gives three names here, and
    // the Shop2 root gives SHED further down.
    ReadLoggedClients(logged);
    EXPECT_EQ(logged, u"POS_1,PNA_2,CONF"_s);

    // Takes the sub-location from kelvo.ini and inserts it in both registry roots, so keys derived
    // from them, such as the Commands key, move along.
    ApplyKelvoTempSubLocation();
    EXPECT_EQ(KelvoTempSubLocation(), u"Shop2"_s);
    EXPECT_EQ(KelvoRegRootLM(), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Brantova\\Kelvo\\Shop2\\"_s);
    EXPECT_EQ(KelvoRegRootCU(), u"HKEY_CURRENT_USER\\SOFTWARE\\Brantova\\Kelvo\\Shop2\\"_s);
    EXPECT_EQ(ServerCommandsRegKey(),
              u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Brantova\\Kelvo\\Shop2\\MeridelSvc\\Commands\\"_s);
    ReadLoggedClients(logged);
    EXPECT_EQ(logged, u"SHED"_s);
    ASSERT_TRUE(InitTmpDatDir());
    // Compares just the middle of the path, as the part before Temp_QZ is not fixed by this test.
    EXPECT_TRUE(TmpDatDir().contains(u"/Temp_QZ/Shop2/"_s)) << TmpDatDir().toStdString();

    // The installation folder stays where it is: the sub-location never moves it.
    EXPECT_EQ(GetKelvoProgramDir(true), install());
}

TEST_F(KelvoEnvTest, WithoutInstallationKelvoIniComesFromTheProgramFolder)
{
    struct Case
    {
        const char *what;
        QString location;
    };
    // Both ways of having no usable installation must end alike: no registry file at all, and a
    // registered folder that does not exist.
    const Case cases[] = {
        {"no registry", {}},
        {"missing folder", path(u"gone"_s)},
    };
    for (const Case &c : cases) {
        // Without this the second pass could still see what the first one found.
        ClearKelvoEnvironment();
        QFile::remove(path(u"reg/HKLM.reg"_s));
        if (!c.location.isEmpty())
            installRegistry(c.location);
        // Filled beforehand to show that a failed lookup empties the output instead of leaving it
        // untouched.
        QString dir = u"x"_s;
        GetKelvoInstallDir(true, dir);
        EXPECT_TRUE(dir.isEmpty()) << c.what;
        EXPECT_TRUE(GetKelvoProgramDir(true).isEmpty()) << c.what;
        // Not the current folder (the command file's), but the program's own.
        EXPECT_EQ(KelvoIniFileName(), path(u"app/kelvo.ini"_s)) << c.what;
    }
    installIni(u"kelvo-blank-sub.ini"_s, path(u"app/"_s));
    const QString cwd = QDir::currentPath();
    // Restores the current folder before the fixture removes the scratch directory the process is
    // standing in.
    const ScopedRestore back([cwd] { QDir::setCurrent(cwd); });
    // Moves away from the program folder, so a path resolved against the current folder would come
    // out under inst and fail the checks below.
    QDir::setCurrent(path(u"inst"_s));

    // "Test 1" holds a blank: ignored, the roots stay.
    ApplyKelvoTempSubLocation();
    EXPECT_TRUE(KelvoTempSubLocation().isEmpty());
    EXPECT_EQ(KelvoRegRootLM(), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Brantova\\Kelvo\\"_s);

    QString usr;
    GetKelvoUserDataDir(usr);
    EXPECT_EQ(usr, path(u"app/KelvoData/"_s));
    // A missing key gives back the caller's default.
    EXPECT_EQ(ReadKelvoIniInt(u"Kelvo", u"Missing", 42), 42);
}

TEST_F(KelvoEnvTest, PlainSubLocationNames)
{
    struct Case
    {
        QString name;
        bool plain;
    };
    // Letters, digits, underscore, hyphen and single dots pass in these samples; a blank, a slash,
    // a backslash, a bare "..", a non-ASCII letter and the empty name are refused.
    const Case cases[] = {
        {u"Shop2"_s, true},  {u"a_b-c.d"_s, true}, {u"Test 1"_s, false}, {u""_s, false},
        {u"..\\x"_s, false}, {u"a/b"_s, false},    {u".."_s, false},     {u"Obchod\u010d"_s, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsPlainSubLocationName(c.name), c.plain) << c.name.toStdString();
        // A refused name resets the root instead of keeping the previous one: "Test 1" comes right
        // after the accepted "a_b-c.d", yet the bare Kelvo root is expected.
        SetKelvoRegSubLocation(c.name);
        const QString expected =
            c.plain ? u"HKEY_CURRENT_USER\\SOFTWARE\\Brantova\\Kelvo\\"_s + c.name + u'\\'
                    : u"HKEY_CURRENT_USER\\SOFTWARE\\Brantova\\Kelvo\\"_s;
        EXPECT_EQ(KelvoRegRootCU(), expected) << c.name.toStdString();
    }
}

TEST_F(KelvoEnvTest, ProgramKeysAndLogSettings)
{
    installRegistry(path(u"inst/Kelvo"_s));
    const QString root = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Brantova\\Kelvo\\"_s;
    struct Case
    {
        QString key, expected;
    };
    // A client number outside the range falls back to 1: both 0 and 21 give PNA_1, while 20 is
    // still taken as it stands.
    const Case cases[] = {
        {ServerSvcRegKey(), root + u"MeridelSvc\\"_s},
        {ServerAppRegKey(), root + u"Meridel\\"_s},
        {PrnServerSvcRegKey(), root + u"OstrelSvc\\"_s},
        {PrnServerCommandsRegKey(), root + u"OstrelSvc\\Commands\\"_s},
        {ClientRegKey(), root + u"Client\\"_s},
        {ConfiguratorRegKey(), root + u"Configurator\\"_s},
        {OrderClientSvcRegKey(0), root + u"ProntaSvc\\PNA_1\\"_s},
        {OrderClientSvcRegKey(21), root + u"ProntaSvc\\PNA_1\\"_s},
        {OrderClientSvcRegKey(20), root + u"ProntaSvc\\PNA_20\\"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.key, c.expected);

    // Only keys that exist get a log setting; none is created.
    SetKelvoProgramsLogSetting(u"5", true, true, true, true, true);
    struct Written
    {
        QString key;
        bool exists;
    };
    // PNA_3 exists in the registry fixture and PNA_1 does not, so the same key function is tried
    // on both sides of the rule.
    const Written written[] = {
        {ServerSvcRegKey(), true},       {ClientRegKey(), true},
        {OrderClientSvcRegKey(3), true}, {OrderClientSvcRegKey(1), false},
        {PrnServerSvcRegKey(), false},   {ConfiguratorRegKey(), false},
    };
    for (const Written &w : written) {
        QString value;
        // The return value tells whether the value was found; the empty default keeps the output
        // empty for a missing key.
        EXPECT_EQ(RegReadStringPath(w.key + u"Log\\"_s, u"Set", {}, false, regViewDefault, value),
                  w.exists)
            << w.key.toStdString();
        EXPECT_EQ(value, w.exists ? u"5"_s : QString()) << w.key.toStdString();
        // Checked after the write, so a key created by the log setting itself would show up here.
        EXPECT_EQ(RegPathExists(w.key), w.exists) << w.key.toStdString();
    }

    // The paths follow the program and user-data folders; a second run changes nothing.
    SetUsrDatDir(path(u"inst/Data/"_s));
    UpdateKelvoRegPaths();
    const QByteArray once = readFile(path(u"reg/HKLM.reg"_s));
    UpdateKelvoRegPaths();
    // Compares the stored file byte for byte, which also catches a rewrite that merely reorders or
    // duplicates entries.
    EXPECT_EQ(readFile(path(u"reg/HKLM.reg"_s)), once);
    EXPECT_EQ(
        RegReadStringDef(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Brantova\\Kelvo", u"ProgramPath", {}),
        AppDir());
    EXPECT_EQ(RegReadStringDef(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Brantova\\Kelvo", u"DataPath", {}),
              path(u"inst/Data/"_s));
}

TEST_F(KelvoEnvTest, ProgramKinds)
{
    // With ownFolder set, the family program folder is the running program's own folder; otherwise
    // it is the installed one from the registry.
    struct Case
    {
        uint8_t kind;
        bool server, serverClient, ownFolder;
    };
    // Kinds 7 and 9 take the installed folder although just one of them is a server client, so the
    // folder choice does not follow from the two other answers.
    const Case cases[] = {
        {2, false, true, true},  {3, false, true, true},   {4, false, true, true},
        {5, true, false, true},  {6, false, false, true},  {7, false, true, false},
        {8, false, false, true}, {9, false, false, false}, {11, false, false, true},
    };
    installRegistry(path(u"inst/Kelvo"_s));
    for (const Case &c : cases) {
        SetKelvoAppKind(c.kind);
        EXPECT_EQ(IsServerAppKind(), c.server) << int(c.kind);
        EXPECT_EQ(IsServerClientAppKind(), c.serverClient) << int(c.kind);
        EXPECT_EQ(GetKelvoProgramDir(true), c.ownFolder ? AppDir() : install()) << int(c.kind);
    }
}

TEST_F(KelvoEnvTest, DataFoldersByKind)
{
    SetUsrDatDir(path(u"usr/"_s));
    SetTmpDatDir(path(u"tmp/"_s));
    // Before initialisation a known name is still found but gives an empty folder, so callers must
    // tell "not ready" from "unknown name".
    EXPECT_FALSE(KelvoDataDirsReady());
    QString dir;
    // The name is in lower case here and in upper case in the table below, so the lookup ignores
    // case.
    ASSERT_TRUE(KelvoDataDirByName(u"srvtsmdir", dir));
    EXPECT_TRUE(dir.isEmpty());

    struct Case
    {
        QString name;
        QString kind7, kind5;
    };
    const QString usr = path(u"usr/"_s);
    const QString tmp = path(u"tmp/"_s);
    // An empty entry means the folder is not set for that kind. Kind 7 gets the temporary, backup
    // and base folders, while kind 5, a server kind, also gets the tree under Data.
    const Case cases[] = {
        {u"SRVTSMDIR"_s, tmp, tmp},
        {u"SNDFILDIR"_s, tmp, tmp},
        {u"XMLBAKDATDIR"_s, usr + u"Backup/"_s, usr + u"Backup/"_s},
        {u"BASDATDIR"_s, usr + u"BaseDat/"_s, usr + u"BaseDat/"_s},
        {u"CMNDATDIR"_s, {}, usr + u"Data/"_s},
        {u"SRVCLIDIR"_s, {}, usr + u"Data/ServerCliDat/"_s},
        {u"CNFDATDIR"_s, {}, usr + u"Data/Conf/"_s},
        {u"CNFCLIDIR"_s, {}, usr + u"Data/Conf/"_s},
        {u"CNFCLIDATDIR"_s, {}, usr + u"Data/Conf/Client/"_s},
        {u"PRNDATDIR"_s, {}, usr + u"Data/PServer/"_s},
        {u"SRVDATDIR"_s, {}, usr + u"Data/Server/"_s},
    };
    // Kind 7 goes first, so the second initialisation has to fill folders that were left empty
    // before.
    for (uint8_t kind : {7, 5}) {
        InitKelvoDataDirs(kind);
        EXPECT_TRUE(KelvoDataDirsReady());
        for (const Case &c : cases) {
            ASSERT_TRUE(KelvoDataDirByName(c.name, dir));
            EXPECT_EQ(dir, kind == 7 ? c.kind7 : c.kind5)
                << c.name.toStdString() << " kind " << int(kind);
        }
    }
    // A name outside the table is reported as false, even though other folders are ready by now.
    EXPECT_FALSE(KelvoDataDirByName(u"APPDIR", dir));

    // The switch names the base data, relative to the user-data folder.
    SetCmdLineArgs(QStringList{AppExeName(), u"-BASDATDIR=..\\Base"_s});
    InitKelvoDataDirs(7);
    ASSERT_TRUE(KelvoDataDirByName(u"BASDATDIR", dir));
    // usr/ joined with ..\Base gives Base/ beside the user-data folder.
    EXPECT_EQ(dir, path(u"Base/"_s));
}

// The local list comes from kelvo.ini; "z2" (the server's clock) only with local consent.
TEST_F(KelvoEnvTest, CompatibilityCodesFromKelvoIni)
{
    struct Case
    {
        QString fixture;
        bool z2;
    };
    const Case cases[] = {{u"kelvo.ini"_s, false}, {u"kelvo-blank-sub.ini"_s, true}};
    for (const Case &c : cases) {
        // The copy in installIni fails while the previous kelvo.ini is still there.
        QFile::remove(path(u"app/kelvo.ini"_s));
        installIni(c.fixture, path(u"app/"_s));
        // Loading replaces the earlier codes: z2 is off after the first file and on after the
        // second.
        LoadKelvoCompatCodes();
        EXPECT_EQ(CompatSwitch(cc_z2), c.z2) << c.fixture.toStdString();
        EXPECT_EQ(IsCompatCode(u"z2"), c.z2) << c.fixture.toStdString();
    }
    QFile::remove(path(u"app/kelvo.ini"_s));
    installIni(u"kelvo.ini"_s, path(u"app/"_s));
    // Reloads the file without z2 after the loop ended with it switched on, so the checks below
    // start from a list that does not consent.
    LoadKelvoCompatCodes();
    EXPECT_TRUE(CompatSwitch(cc_2d));
    EXPECT_TRUE(CompatSwitch(cc_3m));
    // A server list cannot switch it on either.
    SetCompatibilityCodes(u"+z2", 1);
    EXPECT_FALSE(CompatSwitch(cc_z2));
    // Applying the server list leaves the local codes in force.
    EXPECT_TRUE(CompatSwitch(cc_2d));
}
