/*
 * Checks the Firebird connection defaults and the binary backup and restore calls of
 * TFirebirdSysKelvo. The backup file's name comes either from the FileChoice hook, which returns
 * the fixture's answer, or from command line switches. The calls report 1 for done, 0 for a
 * failure and -1 for a cancelled choice, with error details in the fixture's err. Message hooks
 * and command line arguments outlive a fixture object, so TearDown resets them. Only the last test
 * works against a running Firebird server.
 */
#include "kelvo/server/firebirdsyskelvo.h"

#include "framework/base/appfolders.h"
#include "framework/base/cmdtokens.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/logsecrets.h"
#include "framework/base/messagerequests.h"
#include "framework/base/registry.h"
#include "framework/services/dbcondata.h"
#include "kelvo/server/kelvoenv.h"
#include "support/firebird.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/simserver.h"
#include "support/systemdmock.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A scratch family folder (kelvo.ini) and registry; the file choices are answered by a
// recording handler.
class FirebirdSysKelvoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        // Service look-ups go to the mock, never to the machine's manager.
        ASSERT_TRUE(SystemdMock::instance().isRunning());
        QDir().mkpath(family());
        // The tools' logs and output captures stay in the scratch folder.
        SetTmpDatDir(work.path() + u'/');
        ASSERT_TRUE(RegWriteStringPath(cKelvoInstallKey, u"InstallLocation", family()));
        // Comes after the registry write, because the folder is looked up from that value; the
        // result carries a trailing slash that family() lacks.
        ASSERT_EQ(GetKelvoProgramDir(true), family() + u'/');
        TMessageHooks hooks;
        hooks.YN = [](ObjectRef, const QString &, bool aDefault, const QString &, const QString &,
                      const QString &) { return aDefault; };
        // FileName goes both ways: the proposed name must be recorded before answer overwrites it.
        // One entry joins each list per call, so proposed[i] belongs to choices[i].
        hooks.FileChoice = [this](ObjectRef, const TFileChoice &c, QString &FileName) {
            choices.append(c);
            proposed.append(FileName);
            FileName = answer;
            return !answer.isEmpty();
        };
        SetMessageHooks(hooks);
    }
    void TearDown() override
    {
        // The FileChoice hook captures this, so it must be gone before the fixture is destroyed.
        ClearMessageHooks();
        SetCmdLineArgs({});
        (void)RegWriteStringPath(cKelvoInstallKey, u"InstallLocation", u"");
        GetKelvoProgramDir(true);
    }
    QString family() const { return work.filePath(u"family"_s); }

    ScratchDir work;
    // Must stay below work: members are initialised in declaration order, and this one reads
    // work's path.
    ScopedEnv registry{"KELVO_REGISTRY_DIR", QFile::encodeName(work.filePath(u"reg"_s))};
    TErr err;
    QList<TFileChoice> choices;
    QStringList proposed;
    QString answer; // empty: cancelled
};

// The family password is built in only scrambled; kelvo.ini may replace it, and the log never
// shows it.
TEST_F(FirebirdSysKelvoTest, FamilyDefaultsAndTheirPassword)
{
    TDBConData data;
    SetKelvoDefaults(data);
    // The file does not exist, so the read returns false, yet the values checked next must still
    // be the family defaults.
    EXPECT_FALSE(data.ReadConfigXMLDBAndFBIPAndPort(work.filePath(u"none.xml"_s)));
    EXPECT_EQ(data.db_user(), u"SYSDBA"_s);
    EXPECT_EQ(data.db_pass(), u"KelvoFB3"_s);
    EXPECT_TRUE(data.db_filename().endsWith(u"/brantova.fdb"_s))
        << data.db_filename().toStdString();
    QString line = u"heslo KelvoFB3"_s;
    MaskLogSecrets(line);
    EXPECT_EQ(line, u"heslo ***"_s);

    writeFile(family() + u"/kelvo.ini"_s, "[Firebird]\r\nKelvoDBPasswordEnc=" +
                                              DBConScramble(u"Jine.Heslo7").toLatin1() + "\r\n");
    // The same object is filled again, so the password from kelvo.ini has to replace the one left
    // by the first call.
    SetKelvoDefaults(data);
    EXPECT_FALSE(data.ReadConfigXMLDBAndFBIPAndPort(work.filePath(u"none.xml"_s)));
    EXPECT_EQ(data.db_pass(), u"Jine.Heslo7"_s);
    line = u"Jine.Heslo7"_s;
    MaskLogSecrets(line);
    EXPECT_EQ(line, u"***"_s);
}

// Without a file name the user is asked; cancelling is -1, a folder that cannot be made is 0.
TEST_F(FirebirdSysKelvoTest, EmptyTargetIsAskedFor)
{
    TFirebirdSysKelvo fs(&err);
    fs.FirebirdSysOpts = fsoDontHandleError;
    EXPECT_EQ(fs.DoDBBinDataBackupKelvo(work.filePath(u"db.fdb"_s), {}), -1);
    ASSERT_EQ(choices.size(), 1);
    EXPECT_TRUE(choices[0].fSave);
    EXPECT_EQ(choices[0].Ext, u".fbk"_s);
    EXPECT_EQ(choices[0].InitialDir, BakDatDir());
    EXPECT_EQ(choices[0].Title, u"Binární zálohu uložit jako:"_s);
    // The proposal does not follow the source name db.fdb; only its fixed beginning is compared.
    EXPECT_TRUE(proposed[0].startsWith(u"brantova_fdb_"_s)) << proposed[0].toStdString();

    // The arguments are source then target, so here the empty one is the backup file and the
    // database comes second.
    EXPECT_EQ(fs.DoDBBinDataRestoreKelvo({}, work.filePath(u"db.fdb"_s)), -1);
    ASSERT_EQ(choices.size(), 2);
    EXPECT_FALSE(choices[1].fSave);
    // The open dialog gets the extension without a dot, the save dialog above with one.
    EXPECT_EQ(choices[1].Ext, u"fbk"_s);
    EXPECT_EQ(choices[1].Title, u"Obnovit z binární zálohy:"_s);
    EXPECT_FALSE(err.IsError());

    // A plain file stands where a folder is needed, so blocker/sub cannot be created.
    writeFile(work.filePath(u"blocker"_s), "x");
    answer = work.filePath(u"blocker/sub/b.fbk"_s);
    EXPECT_EQ(fs.DoDBBinDataBackupKelvo(work.filePath(u"db.fdb"_s), {}), 0);
    EXPECT_EQ(err.XLastError(), cErrCodeFileNotFound);
    EXPECT_TRUE(err.EStr().contains(u"Cílová složka neexistuje a nelze vytvořit"_s));

    // Silent: nobody is asked, and no file is no backup.
    err.ClearError();
    fs.FirebirdSysOpts = fsoSilent | fsoDontHandleError;
    EXPECT_EQ(fs.DoDBBinDataBackupKelvo(work.filePath(u"db.fdb"_s), {}), 0);
    EXPECT_TRUE(err.EStr().contains(u"Cílový soubor nebyl definován"_s));
    EXPECT_EQ(fs.DoDBBinDataRestoreKelvo({}, work.filePath(u"db.fdb"_s)), 0);
    // Three choices are the cancelled backup, the cancelled restore and the blocked target; the
    // two silent calls add none.
    EXPECT_EQ(choices.size(), 3);
}

// The binary backup of the configured database, its file named by the FILENAME switch.
TEST_F(FirebirdSysKelvoTest, BinaryActionBacksUpTheConfiguredDatabase)
{
    FirebirdServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    TFirebirdToolSettings settings;
    settings.defaultServer.clear();
    settings.timeoutMs = 120000;
    // The old settings are captured when the lambda is built, so this has to precede the change on
    // the next line.
    const ScopedRestore keepTools{[old = FirebirdToolSettings()] { SetFirebirdToolSettings(old); }};
    SetFirebirdToolSettings(settings);
    const QString conn = server.createDatabase(u"kelvo.fdb"_s);
    ASSERT_FALSE(conn.isEmpty());
    // Keeps everything after the first colon: host:/dir/kelvo.fdb gives /dir/kelvo.fdb.
    const QString db = conn.section(u':', 1);
    const QString cfg = work.filePath(u"config.xml"_s);
    writeFile(cfg,
              (u"<config><db_name>"_s + db + u"</db_name><db_user>SYSDBA</db_user><db_pass>"_s +
               DBConScramble(FirebirdServer::password()) + u"</db_pass><db_server>127.0.0.1:"_s +
               QString::number(server.port()) + u"</db_server></config>"_s)
                  .toUtf8());
    // Neither the folder out nor an extension is supplied: the backup has to create the one and
    // append .fbk itself.
    const QString target = work.filePath(u"out/zaloha"_s);
    SetCmdLineArgs({u"/opt/tessmar/tessmar"_s, u"-SILENT"_s, u"-FILENAME="_s + target});

    TFirebirdSysKelvo fs(&err);
    // Action 1 is the backup, action 2 the restore further down.
    EXPECT_EQ(fs.DoBinActionKelvo(cfg, 1, true), 1) << err.EStr().toStdString();
    // QFileInfo gives size 0 for a missing file, so this covers existence as well.
    EXPECT_GT(QFileInfo(target + u".fbk"_s).size(), 0);
    EXPECT_TRUE(fs.FirebirdSysOpts.testFlag(fsoSilent));
    EXPECT_TRUE(fs.FirebirdSysOpts.testFlag(fsoDontShowOKDone));
    EXPECT_TRUE(choices.isEmpty());

    // A restore from a file that is not there fails (its error shown) and leaves the database.
    SetCmdLineArgs(
        {u"/opt/tessmar/tessmar"_s, u"-SILENT"_s, u"-FILENAME="_s + work.filePath(u"out/none"_s)});
    EXPECT_EQ(fs.DoBinActionKelvo(cfg, 2, true), 0);
    EXPECT_TRUE(QFileInfo::exists(db));
    // The failed restore does not fall back to asking for another file.
    EXPECT_TRUE(choices.isEmpty());
}

} // namespace
