#include "framework/base/appfolders.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/net/localaddresses.h"
#include "framework/services/firebirdsys.h"
#include "platform/processes.h"
#include "support/firebird.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray fbTestDigest(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

// One private Firebird server for the suite; each test makes its own database.
class FirebirdSysTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new FirebirdServer();
        TFirebirdToolSettings settings;
        // No service of this machine is ever looked at.
        settings.defaultServer.clear();
        settings.timeoutMs = 120000;
        SetFirebirdToolSettings(settings);
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server->isRunning()) << server->error().toStdString();
        ASSERT_TRUE(work.isValid());
        SetTmpDatDir(work.path() + u'/');
    }
    // A database with one table and one row; its file.
    QString makeDatabase(const QString &name)
    {
        const QString conn = server->createDatabase(name);
        EXPECT_FALSE(conn.isEmpty());
        const ProcessResult r =
            server->isql(conn, u"create table kelvo_t (id int, txt varchar(20));\n"
                               "insert into kelvo_t values (1, 'brantova');\ncommit;\n"_s);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return conn.section(u':', 1);
    }
    QString rowsOf(const QString &file)
    {
        const ProcessResult r =
            server->isql(server->address() + u':' + file, u"select txt from kelvo_t;\n"_s);
        return QString::fromUtf8(r.out).simplified();
    }
    std::unique_ptr<TFirebirdSys> tool(const QString &address)
    {
        auto fs = std::make_unique<TFirebirdSys>(&err);
        fs->SetFirebird(u"", u"");
        fs->FirebirdSysOpts = fsoSilent | fsoDontStopFB;
        fs->OnLog = [this](const QString &t) { logged << t; };
        fs->InitFromData(u"SYSDBA", FirebirdServer::password(), address);
        return fs;
    }

    static inline FirebirdServer *server = nullptr;
    ScratchDir work;
    TErr err;
    QStringList logged;
};

TEST_F(FirebirdSysTest, ReindexKeepsTheDataAndTheOldDatabase)
{
    const QString db = makeDatabase(u"reindex.fdb"_s);
    auto fs = tool(server->address().replace(u'/', u':'));
    EXPECT_TRUE(fs->IsOnLocalPC());
    ASSERT_TRUE(fs->GBakProc(db)) << err.EStr().toStdString();
    EXPECT_TRUE(rowsOf(db).contains(u"brantova"_s));
    EXPECT_TRUE(QFileInfo::exists(TFirebirdSys::FDBBakName(db)));
    EXPECT_FALSE(QFileInfo::exists(TFirebirdSys::FDBFbkName(db)));
    EXPECT_FALSE(QFileInfo::exists(TFirebirdSys::FDBNewName(db)));
    // The password reaches the tools through the environment only.
    ASSERT_FALSE(logged.filter(u"Start gbak "_s).isEmpty());
    for (const QString &line : logged)
        EXPECT_FALSE(line.contains(FirebirdServer::password())) << line.toStdString();
    EXPECT_TRUE(
        logged.filter(u"Start gbak -se "_s + server->address() + u":service_mgr"_s).size() == 2);
}

TEST_F(FirebirdSysTest, GFixValidatesAGoodDatabase)
{
    const QString db = makeDatabase(u"gfix.fdb"_s);
    auto fs = tool(server->address());
    EXPECT_TRUE(fs->GFixProc(db)) << err.EStr().toStdString();
    EXPECT_FALSE(err.IsError()) << err.EStr().toStdString();
    EXPECT_TRUE(logged.contains(u"Test GFIX -v -f"_s));
    const ProcessResult r = server->gfix({u"-v"_s, u"-full"_s, server->address() + u':' + db});
    EXPECT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
}

TEST_F(FirebirdSysTest, ScriptRunsInBailMode)
{
    const QString db = makeDatabase(u"isql.fdb"_s);
    auto fs = tool(server->address());
    EXPECT_TRUE(fs->RunScriptISQL(db, u"insert into kelvo_t values (2, 'druhy');\ncommit;\n"_s))
        << err.EStr().toStdString();
    EXPECT_TRUE(rowsOf(db).contains(u"druhy"_s));

    EXPECT_FALSE(fs->RunScriptISQL(
        db,
        u"select * from no_such_table;\ninsert into kelvo_t values (3, 'treti');\ncommit;\n"_s));
    EXPECT_FALSE(rowsOf(db).contains(u"treti"_s));
    EXPECT_TRUE(err.EStr().contains(u"Firebird isql vrátil chybu č. "_s))
        << err.EStr().toStdString();
    EXPECT_TRUE(err.EStr().contains(u"ISQL vrátil chybu!"_s));
    // Both work files are gone.
    EXPECT_TRUE(QDir(work.path()).entryList({u"isqlfb*"_s}).isEmpty());
}

TEST_F(FirebirdSysTest, RestoreIsRefusedForARemoteServer)
{
    const QString db = makeDatabase(u"remote.fdb"_s);
    const QByteArray before = fbTestDigest(db);
    auto fs = tool(u"192.0.2.7:3050"_s);
    EXPECT_FALSE(fs->IsOnLocalPC());
    const QString fbk = work.filePath(u"remote.fbk"_s);
    QFile(fbk).open(QIODevice::WriteOnly);
    EXPECT_FALSE(fs->BinRestore(fbk, db));
    EXPECT_TRUE(err.EStr().contains(u"Obnovu DB gbak lze provádět pouze na lokálním PC"_s));
    EXPECT_EQ(fbTestDigest(db), before);
}

TEST_F(FirebirdSysTest, FailedGbakLeavesTheLiveDatabaseUntouched)
{
    const QString db = makeDatabase(u"live.fdb"_s);
    const QByteArray before = fbTestDigest(db);
    const QString fbk = work.filePath(u"broken.fbk"_s);
    QFile broken(fbk);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("this is no gbak backup");
    broken.close();
    auto fs = tool(server->address());
    EXPECT_FALSE(fs->BinRestore(fbk, db));
    EXPECT_TRUE(err.EStr().contains(u"Firebird GBak vrátil chybu č. "_s))
        << err.EStr().toStdString();
    EXPECT_TRUE(err.EStr().contains(u"GBak vrátil chybný výsledek nebo neexistuje."_s));
    EXPECT_EQ(fbTestDigest(db), before);
    EXPECT_FALSE(QFileInfo::exists(TFirebirdSys::FDBNewName(db)));
    EXPECT_FALSE(QFileInfo::exists(TFirebirdSys::FDBBakName(db)));
}

TEST_F(FirebirdSysTest, BinaryBackupAndRestoreRoundTrip)
{
    const QString db = makeDatabase(u"bin.fdb"_s);
    auto fs = tool(server->address());
    const QString fbk = work.filePath(u"bin.fbk"_s);
    ASSERT_TRUE(fs->BinBackup(db, fbk)) << err.EStr().toStdString();
    ASSERT_TRUE(QFileInfo(fbk).size() > 0);
    ASSERT_EQ(
        server->isql(server->address() + u':' + db, u"delete from kelvo_t;\ncommit;\n"_s).exitCode,
        0);
    EXPECT_TRUE(fs->BinRestore(fbk, db)) << err.EStr().toStdString();
    EXPECT_TRUE(rowsOf(db).contains(u"brantova"_s));
}

// Stand-ins for the tools in a scratch folder: no database server is needed to see what a
// run does around them.
class FirebirdToolStandIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        SetTmpDatDir(work.path() + u'/');
        settings.binDir = work.path();
        settings.defaultServer.clear();
    }
    // gbak is Body; the last argument is the file gbak writes.
    void gbakIs(const QByteArray &body)
    {
        writeScript(work.filePath(u"gbak"_s), "for last; do :; done\n" + body);
    }
    std::unique_ptr<TFirebirdSys> tool()
    {
        SetFirebirdToolSettings(settings);
        auto fs = std::make_unique<TFirebirdSys>(&err);
        fs->SetFirebird(u"", u"");
        fs->FirebirdSysOpts = fsoSilent | fsoDontStopFB;
        fs->InitFromData(u"SYSDBA", u"heslo", u"");
        return fs;
    }

    ScratchDir work;
    TFirebirdToolSettings settings;
    const ScopedRestore keepTools{[old = FirebirdToolSettings()] { SetFirebirdToolSettings(old); }};
    TErr err;
};

TEST_F(FirebirdToolStandIn, NoTimeLimitUnlessOneIsSet)
{
    EXPECT_LE(TFirebirdToolSettings().timeoutMs, 0);
    // 0 is no limit: the run lasts until gbak ends, and its exit code counts.
    settings.timeoutMs = 0;
    gbakIs("sleep 1\necho done > \"$0.ran\"\nexit 3\n");
    const QString fbk = work.filePath(u"out.fbk"_s);
    EXPECT_FALSE(tool()->BinBackup(work.filePath(u"db.fdb"_s), fbk));
    EXPECT_EQ(readFile(work.filePath(u"gbak.ran"_s)), "done\n");
    EXPECT_TRUE(err.EStr().contains(u"Firebird GBak vrátil chybu č. 3"_s))
        << err.EStr().toStdString();
}

// A backup that fails half-way keeps the old backup file, and nothing is left beside it; one
// that ends well replaces it.
TEST_F(FirebirdToolStandIn, AFailedBackupKeepsTheOldBackup)
{
    const QString fbk = work.filePath(u"keep.fbk"_s);
    writeFile(fbk, "the old backup");
    gbakIs("echo part > \"$last\"\nexit 1\n");
    EXPECT_FALSE(tool()->BinBackup(work.filePath(u"db.fdb"_s), fbk));
    EXPECT_EQ(readFile(fbk), "the old backup");
    EXPECT_EQ(QDir(work.path()).entryList({u".keep.fbk*"_s}, QDir::AllEntries | QDir::Hidden),
              QStringList());

    gbakIs("echo new > \"$last\"\n");
    EXPECT_TRUE(tool()->BinBackup(work.filePath(u"db.fdb"_s), fbk)) << err.EStr().toStdString();
    EXPECT_EQ(readFile(fbk), "new\n");
}

// A restore past the limit: gbak and its child are gone when the call returns, the live
// database is untouched, and the file gbak wrote is neither swapped in nor written any more.
TEST_F(FirebirdToolStandIn, RestorePastTheLimitEndsGbakFirst)
{
    // Long enough for the stand-in to have written its ids on a busy machine.
    settings.timeoutMs = 5000;
    gbakIs("sleep 30 &\n"
           "echo \"$$ $!\" > \"$0.pids.tmp\" && mv \"$0.pids.tmp\" \"$0.pids\"\n"
           "while :; do echo page >> \"$last\"; sleep 0.05; done\n");
    const QString db = work.filePath(u"live.fdb"_s);
    writeFile(db, "the live database");
    const QString fbk = work.filePath(u"live.fbk"_s);
    writeFile(fbk, "a backup");
    EXPECT_FALSE(tool()->BinRestore(fbk, db));
    EXPECT_EQ(err.XFirstError(), cErrCodeAppWaitTimeout) << err.EStr().toStdString();

    const QList<QByteArray> pids = readFile(work.filePath(u"gbak.pids"_s)).simplified().split(' ');
    ASSERT_EQ(pids.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(u"/proc/"_s + QString::fromLatin1(pids[0])));
    EXPECT_FALSE(processAlive(pids[1].toLongLong()));
    EXPECT_EQ(readFile(db), "the live database");
    EXPECT_FALSE(QFileInfo::exists(TFirebirdSys::FDBBakName(db)));
    const QString newName = TFirebirdSys::FDBNewName(db);
    const qint64 size = QFileInfo(newName).size();
    EXPECT_GT(size, 0);
    QThread::msleep(300);
    EXPECT_EQ(QFileInfo(newName).size(), size);
}

TEST(LocalAddresses, LoopbackIsLocal)
{
    EXPECT_TRUE(IsLocalAddressText(u"127.0.0.1"));
    EXPECT_TRUE(IsLocalAddressText(u"localhost"));
    EXPECT_FALSE(IsLocalAddressText(u"192.0.2.7"));
}

} // namespace
