// The real program's local server rows: they run in the program (nothing goes to the server),
// and LOCALSERVERSTOP logs out and disconnects first.
#include "framework/services/dbcondata.h"
#include "framework/services/firebirdsys.h"
#include "support/filetree.h"
#include "support/firebird.h"
#include "support/simserver.h"
#include "support/systemdmock.h"
#include "support/xmllint.h"
#include "tessmarbinary.h"

#include <QDirIterator>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Runs the real program on small command files and checks that its local server rows are carried
// out in the program itself. Each test writes a script, runs it, then compares two kinds of
// evidence: the text files into which the script wrote %result%, and the requests the simulated
// server recorded, which count() filters. The set-up requires the systemd mock to run first, since
// the backup test registers its database service there.
class TessmarLocalServer : public TessmarBinaryTest
{
protected:
    void SetUp() override
    {
        TessmarBinaryTest::SetUp();
        // The program's service manager is the mock (the environment is inherited).
        ASSERT_TRUE(SystemdMock::instance().isRunning());
    }
    // The one rule answers OK to every TESSMARCMD, so a local row sent to the server by mistake
    // would still get a good reply. Only the recorded requests, read through count(), tell the
    // difference.
    static QString scenario()
    {
        return uR"({"session_key": "random", "config": {"GLOBALTIMEOUT": "2000"},
          "users": [{"id": "5", "name": "robot", "password": "robot-pass",
                     "permits": "*=-,TESSMAR=+"}],
          "rules": [{"match": {"inal": "TESSMARCMD"}, "reply": "OK"}]})"_s;
    }
    // Puts the lines that connect to Sim before Commands and returns the text of the end file.
    // Only exit code -1 fails here, and the process output is not handed back, so a test that
    // needs the output calls run() itself.
    QByteArray runWith(const SimServer &Sim, const QByteArray &Commands)
    {
        writeTsc("stoponerror=0\r\nIP=" + Sim.address().toUtf8() + "\r\n" + Commands);
        const ProcessResult r = run();
        EXPECT_NE(r.exitCode, -1) << r.err.constData();
        return endFile();
    }
    // Adds one for each record whose inal and tab both match. An empty Tab leaves the tab out of
    // the test, so every command sent is counted.
    static qsizetype count(const SimServer &Sim, const QString &Inal, const QString &Tab = {})
    {
        qsizetype n = 0;
        for (const QJsonObject &rec : Sim.records())
            n += rec.value(u"inal"_s).toString() == Inal &&
                 (Tab.isEmpty() || rec.value(u"tab"_s).toString() == Tab);
        return n;
    }
};

TEST_F(TessmarLocalServer, StopLogsOutFirstAndTheNextCommandLogsInAgain)
{
    SimServer sim(scenario());
    ASSERT_TRUE(sim.isRunning()) << sim.errorOutput().constData();
    // A1 opens a session, so the stop has something to log out of. The result is written before
    // A2, which needs a session again.
    runWith(sim, "LOGINPASS=robot-pass\r\nA1\r\nLOCALSERVERSTOP(4," + dir.path().toUtf8() +
                     ")\r\n@^stop.txt=%result%\r\nA2\r\n");
    EXPECT_EQ(readFile(path(u"stop.txt"_s)), "True");
    // One logout before the stop, one at the end of the run.
    EXPECT_EQ(count(sim, u"USERLOGOUT"_s), 2) << readFile(path(u"Commands.log"_s)).constData();
    // One login serves A1, the other A2 after the stop dropped the first session.
    EXPECT_EQ(count(sim, u"USERLOGIN"_s), 2);
    EXPECT_EQ(count(sim, u"TESSMARCMD"_s, u"A2"_s), 1);
    EXPECT_EQ(count(sim, u"TESSMARCMD"_s, u"LOCALSERVERSTOP"_s), 0);
    const QByteArray log = readFile(path(u"Commands.log"_s));
    EXPECT_FALSE(log.contains("robot-pass")) << log.constData();
}

TEST_F(TessmarLocalServer, WaitsAndCommandsTimeOutWithoutAServer)
{
    SimServer sim(scenario());
    ASSERT_TRUE(sim.isRunning());
    writeTsc("stoponerror=0\r\nLOCALSERVERWAITREADY(300," + dir.path().toUtf8() +
             ")\r\n@^w.txt=%result%\r\nLOCALSERVERCMD(PING,x,200)\r\n@^c.txt=%result%\r\n");
    run();
    EXPECT_EQ(readFile(path(u"w.txt"_s)), "False");
    EXPECT_EQ(readFile(path(u"c.txt"_s)), "False");
    EXPECT_EQ(count(sim, u"TESSMARCMD"_s), 0);
}

TEST_F(TessmarLocalServer, ProcessClientXmlUpdatesTheClientsFiles)
{
    // The command rewrites clients.xml in place, so it works on a copy and the fixture stays as it
    // was.
    copyTree(testFixtureDir(u"kelvo/server/data/clientxml"_s), path(u"cx"_s));
    writeTsc("PROCESSCLIENTXML(" + path(u"cx/clients"_s).toUtf8() + "," +
             path(u"cx/add"_s).toUtf8() + "," + path(u"cx/del"_s).toUtf8() + ")\r\n");
    run();
    // The canonical form writes an empty element as a start and end tag, which is why the text
    // below expects a closed button pair.
    const QByteArray result = xmllintC14N(readFile(path(u"cx/clients/clients.xml"_s)));
    EXPECT_TRUE(result.contains("<button id=\"1\"></button>"))
        << result.constData() << readFile(path(u"Commands.log"_s)).constData();
    EXPECT_FALSE(result.contains("filename=\"a.xml\"")) << result.constData();
    EXPECT_EQ(endFile(), "0");
}

// The raw backup runs on the database of the family's server configuration, after the
// session logged out; the tools' password appears in no file the run leaves.
TEST_F(TessmarLocalServer, GbakReindexesTheConfiguredDatabase)
{
    FirebirdServer fb;
    ASSERT_TRUE(fb.isRunning()) << fb.error().toStdString();
    const QString conn = fb.createDatabase(u"kelvo.fdb"_s);
    ASSERT_FALSE(conn.isEmpty());
    ASSERT_EQ(fb.isql(conn, u"create table kelvo_t (txt varchar(20));\n"
                            "insert into kelvo_t values ('brantova');\ncommit;\n"_s)
                  .exitCode,
              0);
    // Drops everything up to the first colon: "host:/x/kelvo.fdb" gives "/x/kelvo.fdb". The
    // configuration below names server and port separately.
    const QString db = conn.section(u':', 1);
    // The database server's service is a unit of the mock that runs.
    ASSERT_TRUE(SystemdMock::instance().addUnit(u"tsg-fb.service"_s, u"/usr/sbin/fbguard"_s));
    ASSERT_TRUE(SystemdMock::instance().setActiveState(u"tsg-fb.service"_s, u"active"_s));
    // KelvoInstance is the unit's name without ".service" and must match the unit added to the
    // mock above.
    writeFile(path(u"kelvo.ini"_s), "[Firebird]\r\nKelvoInstance=tsg-fb\r\nToolTimeout=120000\r\n");
    QDir().mkpath(path(u"KelvoData/Data/Server"_s));
    // The password goes in scrambled, so the search for its plain text at the end does not hit
    // this file.
    writeFile(path(u"KelvoData/Data/Server/config.xml"_s),
              (u"<config><db_name>"_s + db + u"</db_name><db_pass>"_s +
               DBConScramble(FirebirdServer::password()) + u"</db_pass><db_server>127.0.0.1:"_s +
               QString::number(fb.port()) + u"</db_server></config>"_s)
                  .toUtf8());

    SimServer sim(scenario());
    ASSERT_TRUE(sim.isRunning());
    writeTsc("stoponerror=0\r\nIP=" + sim.address().toUtf8() +
             "\r\nLOGINPASS=robot-pass\r\nA1\r\nLOCALSERVERGBAK\r\n@^g.txt=%result%\r\n");
    const ProcessResult r = run();
    EXPECT_EQ(readFile(path(u"g.txt"_s)), "True") << readFile(path(u"Commands.log"_s)).constData();
    // One logout, not two as in the stop test: no command after the backup logs in again.
    EXPECT_EQ(count(sim, u"USERLOGOUT"_s), 1);
    EXPECT_EQ(count(sim, u"TESSMARCMD"_s, u"LOCALSERVERGBAK"_s), 0);
    EXPECT_TRUE(QFileInfo::exists(TFirebirdSys::FDBBakName(db)));
    EXPECT_TRUE(fb.isql(conn, u"select txt from kelvo_t;\n"_s).out.contains("brantova"));

    EXPECT_FALSE(r.out.contains(FirebirdServer::password().toUtf8()));
    for (QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        // The command file holds the login password because the test itself wrote it there.
        if (file.endsWith(u".tsc"_s))
            continue;
        const QByteArray text = readFile(file);
        EXPECT_FALSE(text.contains(FirebirdServer::password().toUtf8())) << file.toStdString();
        EXPECT_FALSE(text.contains("robot-pass")) << file.toStdString();
    }
}

} // namespace
