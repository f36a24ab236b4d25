// The real program against the simulated server: login commands, forwarded commands and their
// replies, result files fetched from the server, uploads, the server address commands.
#include "framework/text/hashing.h"

#include "app/tessmarbinary.h"
#include "support/loopbackpeer.h"
#include "support/refusingport.h"
#include "support/simserver.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A scenario with two users: one with the right TESSMAR and one without; the given rules go
// before the catch-all "OK".
QString scenario(const QString &Rules = {}, const QString &Extra = {})
{
    return uR"({"session_key": "random",
      "config": {"GLOBALTIMEOUT": "2000"},
      "users": [{"id": "5", "name": "robot", "password": "robot-pass", "permits": "*=-,TESSMAR=+"},
                {"id": "6", "name": "clerk", "password": "clerk-pass", "permits": "*=+,TESSMAR=-"}],
      )"_s +
           Extra + uR"("rules": [)"_s + Rules +
           uR"({"match": {"inal": "TESSMARCMD"}, "reply": "OK"}]})"_s;
}

class TessmarServer : public TessmarBinaryTest
{
protected:
    // Runs the commands against the server (its address first) and returns Tessmar.end.
    QByteArray run(const SimServer &Sim, const QByteArray &Commands)
    {
        return runAt("IP=" + Sim.address().toUtf8() + "\r\n", Commands);
    }
    QByteArray runAt(const QByteArray &Address, const QByteArray &Commands)
    {
        writeTsc("stoponerror=0\r\n" + Address + Commands);
        const ProcessResult r = TessmarBinaryTest::run();
        EXPECT_NE(r.exitCode, -1) << r.err.constData();
        return endFile();
    }
    // The CMD line of the command, without its kind: "00000;NAME;OK".
    QByteArray cmdLine(const QByteArray &Prefix) const
    {
        for (const QByteArray &line : cmdLines()) {
            const QByteArray codeAndText = line.mid(4);
            if (codeAndText.mid(codeAndText.indexOf(';') + 1).startsWith(Prefix))
                return codeAndText;
        }
        return "<no line " + Prefix + ">";
    }
    static QList<QJsonObject> requests(const SimServer &Sim, const QString &Inal,
                                       const QString &Tab = {})
    {
        QList<QJsonObject> found;
        for (const QJsonObject &rec : Sim.records()) {
            if (rec.value(u"inal"_s).toString() == Inal &&
                (Tab.isEmpty() || rec.value(u"tab"_s).toString() == Tab))
                found << rec;
        }
        return found;
    }
};

} // namespace

TEST_F(TessmarServer, EveryLoginFormLogsInOnceAndForwardsTheCommand)
{
    const QByteArray hash = SaltedPasswordHash(u"robot-pass").toUtf8();
    struct Case
    {
        const char *login;
    } const cases[] = {
        {"LOGINPASS=robot-pass\r\n"},
        {"LOGINPASSENC==robot-pass\r\n"},
        {"LOGINHASH="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.login);
        SimServer sim(scenario());
        ASSERT_TRUE(sim.isRunning()) << sim.errorOutput().constData();
        QByteArray login = c.login;
        if (login == "LOGINHASH=")
            login += hash + "\r\n";
        EXPECT_EQ(run(sim, login + "LOGIN\r\nSTOCK_COUNT=1\r\nSTOCK_COUNT=2\r\n"), "0");
        EXPECT_EQ(requests(sim, u"USERLOGIN"_s).size(), 1);
        const QList<QJsonObject> sent = requests(sim, u"TESSMARCMD"_s, u"STOCK_COUNT"_s);
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(sent[1].value(u"par"_s).toString(), u"2"_s);
        EXPECT_EQ(cmdLine("STOCK_COUNT=1"), "00000;STOCK_COUNT=1;OK");
        // Neither the password nor its hash is written down.
        const QByteArray log = readFile(path(u"Commands.log"_s));
        EXPECT_FALSE(log.contains("robot-pass")) << log.constData();
        EXPECT_FALSE(log.contains(hash)) << log.constData();
    }
}

TEST_F(TessmarServer, ServerCommandWithoutPasswordSendsNothing)
{
    SimServer sim(scenario());
    ASSERT_TRUE(sim.isRunning());
    EXPECT_EQ(run(sim, "STOCK_COUNT\r\n"), "11010");
    EXPECT_TRUE(cmdLine("STOCK_COUNT").startsWith("11010;")) << cmdLine("STOCK_COUNT").data();
    EXPECT_TRUE(requests(sim, u"TESSMARCMD"_s).isEmpty());
}

TEST_F(TessmarServer, LogoutDisconnectAndTheMissingRight)
{
    SimServer sim(scenario());
    ASSERT_TRUE(sim.isRunning());
    run(sim, "LOGINPASS=robot-pass\r\nA1\r\nLOGOUT\r\nA2\r\nLOGINPASS=robot-pass\r\nA3\r\n"
             "LOGOUT=FORCE\r\nLOGINPASS=robot-pass\r\nA4\r\nDISCONNECT\r\n"
             "LOGINPASS=clerk-pass\r\nA5\r\n");
    EXPECT_EQ(cmdLine("A1"), "00000;A1;OK");
    // LOGOUT keeps the server's login but forgets the hash.
    EXPECT_TRUE(cmdLine("A2").startsWith("11010;")) << cmdLine("A2").data();
    EXPECT_EQ(cmdLine("A3"), "00000;A3;OK");
    EXPECT_EQ(cmdLine("A4"), "00000;A4;OK");
    EXPECT_TRUE(cmdLine("A5").startsWith("50005;")) << cmdLine("A5").data();
    EXPECT_EQ(requests(sim, u"USERLOGOUT"_s).size(), 3);
    EXPECT_EQ(requests(sim, u"USERLOGIN"_s).size(), 3);
    int connects = 0;
    for (const QJsonObject &line : sim.logLines())
        connects += line.value(u"event"_s).toString() == u"connect";
    EXPECT_EQ(connects, 2);
    EXPECT_TRUE(requests(sim, u"TESSMARCMD"_s, u"A5"_s).isEmpty());
}

TEST_F(TessmarServer, LoggedUserIdFollowsTheLogin)
{
    SimServer sim(scenario());
    ASSERT_TRUE(sim.isRunning());
    // The user without the right is refused: the variable is empty until the next login.
    run(sim, "LOGINPASS=robot-pass\r\nA1=%LOGGEDUSERID%\r\nA2=%LOGGEDUSERID%\r\n"
             "LOGINPASS=clerk-pass\r\nA3\r\n@u=@LOGGEDUSERID\r\nLOGINPASS=robot-pass\r\n"
             "A4=x%u%\r\nA5=%LOGGEDUSERID%\r\n");
    const auto par = [&sim](const QString &Tab) {
        const QList<QJsonObject> sent = requests(sim, u"TESSMARCMD"_s, Tab);
        return sent.size() == 1 ? sent[0].value(u"par"_s).toString() : u"<not sent>"_s;
    };
    // The first command's parameters were prepared before its login.
    EXPECT_EQ(par(u"A1"_s), u"%LOGGEDUSERID%"_s);
    EXPECT_EQ(par(u"A2"_s), u"5"_s);
    EXPECT_TRUE(cmdLine("A3").startsWith("50005;")) << cmdLine("A3").data();
    EXPECT_EQ(par(u"A4"_s), u"x"_s);
    EXPECT_EQ(par(u"A5"_s), u"5"_s);
}

TEST_F(TessmarServer, ServerCommandsSeeTheVariablesTheScriptChanged)
{
    SimServer sim(scenario());
    ASSERT_TRUE(sim.isRunning());
    // LOGGEDUSERID overwritten between two server commands is set again by the next one; a
    // LOGINHASH changed in place is the one the next command logs in with.
    run(sim, "LOGINPASS=robot-pass\r\nA1\r\n@LOGGEDUSERID=zz\r\nA2=%LOGGEDUSERID%\r\n"
             "A3=%LOGGEDUSERID%\r\n@LOGINHASH=bad\r\nA4\r\nLOGINPASS=robot-pass\r\n"
             "A5=%LOGGEDUSERID%\r\n");
    const auto par = [&sim](const QString &Tab) {
        const QList<QJsonObject> sent = requests(sim, u"TESSMARCMD"_s, Tab);
        return sent.size() == 1 ? sent[0].value(u"par"_s).toString() : u"<not sent>"_s;
    };
    EXPECT_EQ(par(u"A2"_s), u"zz"_s);
    EXPECT_EQ(par(u"A3"_s), u"5"_s);
    EXPECT_TRUE(cmdLine("A4").startsWith("40004;")) << cmdLine("A4").data();
    EXPECT_EQ(requests(sim, u"USERLOGIN"_s).size(), 3);
    EXPECT_EQ(par(u"A5"_s), u""_s);
}

TEST_F(TessmarServer, ErrorRepliesKeepTheirCode)
{
    SimServer sim(scenario(uR"({"match": {"tab": "PLAIN"}, "reply": "ERR#[12345]:Plain"},
        {"match": {"tab": "DOTTED"}, "reply": "ERR#[E120.05]:Dotted"},
        {"match": {"tab": "BARE"}, "reply": "ERR#Bare"},
        {"match": {"tab": "ODD"}, "reply": "MAYBE"},)"_s));
    ASSERT_TRUE(sim.isRunning());
    run(sim, "LOGINPASS=robot-pass\r\nPLAIN\r\nDOTTED\r\nBARE\r\nODD\r\n");
    EXPECT_TRUE(cmdLine("PLAIN").startsWith("12345;")) << cmdLine("PLAIN").data();
    EXPECT_TRUE(cmdLine("DOTTED").startsWith("10012005;")) << cmdLine("DOTTED").data();
    EXPECT_TRUE(cmdLine("BARE").startsWith("14005;")) << cmdLine("BARE").data();
    EXPECT_TRUE(cmdLine("ODD").startsWith("14005;")) << cmdLine("ODD").data();
}

TEST_F(TessmarServer, FileReplyIsAppendedToTheActualResultFile)
{
    const QString files = path(u"server"_s);
    ASSERT_TRUE(QDir().mkpath(files + u"/SRVTSMDIR"_s));
    SimServer sim(scenario(uR"({"match": {"tab": "EXPORT"}, "reply": "OK#FILE"},)"_s,
                           uR"("files": {"SRVTSMDIR/result.csv": "1;a\r\n",
                                         "SRVTSMDIR/named.csv": "2;b\r\n"},)"_s),
                  {u"--files"_s, files});
    ASSERT_TRUE(sim.isRunning());
    writeFile(path(u"named.csv"_s), "0;old\r\n");
    EXPECT_EQ(
        run(sim,
            "LOGINPASS=robot-pass\r\nFILE=result.csv\r\nEXPORT\r\nFILE=named.csv\r\nEXPORT\r\n"),
        "0");
    EXPECT_EQ(readFile(path(u"result.csv"_s)), "1;a\r\n");
    EXPECT_EQ(readFile(path(u"named.csv"_s)), "0;old\r\n2;b\r\n");
    // Fetched files are removed on the server.
    EXPECT_FALSE(QFileInfo::exists(files + u"/SRVTSMDIR/named.csv"_s));
}

// The connection closes while a command's result file is fetched, on each road the fetch takes
// (straight into the result file, or through the temporary file, byte for byte (o9) or as text
// (o8)), into a missing result file and one that holds lines: with no answer to the file request
// the command fails with 11013 and the result file is as it was, the server keeping its file; a
// file cut short fails with 18009 as well. A file that came whole before the close is appended.
// The command that gets no answer itself is the control (14005).
TEST_F(TessmarServer, AFetchThatEndsWithoutItsFileFailsAndLeavesTheResultFile)
{
    const QString files = path(u"server"_s);
    const QString serverFile = files + u"/SRVTSMDIR/result.csv"_s;
    ASSERT_TRUE(QDir().mkpath(files + u"/SRVTSMDIR"_s));
    const QString fileReply = uR"({"match": {"tab": "EXPORT"}, "reply": "OK#FILE"},)"_s;
    // The whole file sent under the name asked for: the temporary file of o8 and o9 (which the
    // request names), else the result file.
    const QString pushThenDrop =
        uR"({"match": {"inal": "GETSERVERFILE", "par_re": "tessmardat"}, "drop": true,
             "before": [{"push_file": {"name": "tessmardat.tmp", "content": "9;new\r\n"}}]},
            {"match": {"inal": "GETSERVERFILE"}, "drop": true,
             "before": [{"push_file": {"name": "result.csv", "content": "9;new\r\n"}}]},)"_s;
    struct Case
    {
        const char *what;
        QString rules;
        QByteArray code;
        QByteArray added; // what the result file gains
        bool serverKeeps;
    } const cases[] = {
        {"no answer to the file request",
         uR"({"match": {"inal": "GETSERVERFILE"}, "drop": true},)"_s + fileReply, "11013", "",
         true},
        {"the file cut short",
         uR"({"match": {"inal": "GETSERVERFILE"}, "builtin": true,
             "drop_after_bytes": 600},)"_s +
             fileReply,
         "18009", "", false},
        {"the whole file, then no answer", pushThenDrop + fileReply, "0", "9;new\r\n", true},
        {"no answer to the command", uR"({"match": {"tab": "EXPORT"}, "drop": true},)"_s, "14005",
         "", true},
    };
    QByteArray rows;
    for (int row = 0; row < 60; ++row)
        rows += QByteArray::number(row) + ";server\r\n";
    for (const Case &c : cases) {
        SimServer sim(scenario(c.rules, uR"("download_chunk": 100,)"_s), {u"--files"_s, files});
        ASSERT_TRUE(sim.isRunning());
        for (const char *options : {"", "o9", "o8"}) {
            for (const QByteArray &before : {QByteArray("<missing>"), QByteArray("0;old\r\n")}) {
                SCOPED_TRACE(std::string(c.what) + ", options " + options + ", " +
                             before.toStdString());
                writeFile(path(u"kelvo.ini"_s), QByteArray("[Kelvo]\r\noptions=") + options);
                writeFile(serverFile, rows);
                QFile::remove(path(u"result.csv"_s));
                if (before != "<missing>")
                    writeFile(path(u"result.csv"_s), before);
                QFile::remove(path(u"Commands.log"_s));
                EXPECT_EQ(
                    run(sim, "LOGINPASS=robot-pass\r\nFILE=result.csv\r\nEXPORT\r\nAFTER\r\n"),
                    c.code);
                EXPECT_TRUE(cmdLine("EXPORT").startsWith(c.code.rightJustified(5, '0') + ';'))
                    << cmdLine("EXPORT").constData();
                const QByteArray expected = (before == "<missing>" ? "" : before) + c.added;
                if (expected.isEmpty()) {
                    EXPECT_FALSE(QFileInfo::exists(path(u"result.csv"_s)));
                } else {
                    EXPECT_EQ(readFile(path(u"result.csv"_s)), expected);
                }
                if (c.serverKeeps) {
                    EXPECT_EQ(readFile(serverFile), rows);
                }
                // The run goes on over a new connection.
                EXPECT_EQ(cmdLine("AFTER"), "00000;AFTER;OK");
            }
        }
    }
}

TEST_F(TessmarServer, UploadsGoBeforeTheCommandAndAreRemovedAfterIt)
{
    SimServer sim(scenario());
    ASSERT_TRUE(sim.isRunning());
    writeFile(path(u"in.csv"_s), "1;x\r\n");
    writeFile(path(u"data.xml"_s), "<a/>");
    run(sim, "LOGINPASS=robot-pass\r\nUPLOAD=in.csv\r\nMISSING_UP\r\nUPLOAD=none.csv\r\n"
             "FILE=in.csv\r\nXMLIMPORTEX(x,absent.xml)\r\n");
    EXPECT_EQ(cmdLine("UPLOAD=in.csv"), "00000;UPLOAD=in.csv;OK");
    EXPECT_TRUE(cmdLine("UPLOAD=none.csv").startsWith("00103;")) << cmdLine("UPLOAD=none").data();
    EXPECT_TRUE(cmdLine("XMLIMPORTEX").startsWith("00103;")) << cmdLine("XMLIMPORTEX").data();
    EXPECT_EQ(requests(sim, u"TESSMARCMD"_s, u"UPLOAD"_s).size(), 1);
    EXPECT_TRUE(requests(sim, u"TESSMARCMD"_s, u"XMLIMPORTEX"_s).isEmpty());
    // in.csv after UPLOAD's reply; the failed XMLIMPORTEX leaves the in.csv it had sent already
    // on the server.
    const QList<QJsonObject> deletes = requests(sim, u"EXCOMMANDS"_s, u"DELETEFILE"_s);
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0].value(u"par"_s).toString(), u"in.csv#SRVTSMDIR"_s);
}

TEST_F(TessmarServer, EachForwardedCommandTakesItsFilesToTheServer)
{
    struct Case
    {
        const char *line;
        QString tab;
        // Uploaded before the command, and the listed ones deleted on the server after it.
        QStringList uploads;
        QStringList deleted;
    } const cases[] = {
        {"FILE=a.csv", u"FILE"_s, {}, {}},
        {"csvimport", u"CSVIMPORT"_s, {u"a.csv"_s}, {u"a.csv"_s}},
        {"XMLIMPORT", u"XMLIMPORT"_s, {u"a.csv"_s}, {u"a.csv"_s}},
        {"LOADDATAFROMXML", u"LOADDATAFROMXML"_s, {u"a.csv"_s}, {u"a.csv"_s}},
        {"RESTOREDBBIN", u"RESTOREDBBIN"_s, {u"a.csv"_s}, {u"a.csv"_s}},
        {"XMLIMPORTEX(x,b.xml)",
         u"XMLIMPORTEX"_s,
         {u"a.csv"_s, u"b.xml"_s},
         {u"a.csv"_s, u"b.xml"_s}},
        {"XMLEXPORTEX(x,b.xml)", u"XMLEXPORTEX"_s, {u"b.xml"_s}, {u"b.xml"_s}},
        {"REPORT(a,b,c,r.txt)", u"REPORT"_s, {u"r.txt"_s}, {u"r.txt"_s}},
        {"REPORTEX=a::b::rx.txt", u"REPORTEX"_s, {u"rx.txt"_s}, {u"rx.txt"_s}},
        {"FILETOSERVER=f.txt", u"FILETOSERVER"_s, {u"f.txt"_s}, {}},
        {"RunScriptFile=s.txt", u"RUNSCRIPTFILE"_s, {u"s.txt"_s}, {}},
        // The actual file becomes local.txt; nothing is uploaded.
        {"FILEFROMSERVER(srv.txt,local.txt)", u"FILEFROMSERVER"_s, {}, {}},
        {"UPLOAD", u"UPLOAD"_s, {u"result.csv"_s}, {u"result.csv"_s}},
        {"EXPORT", u"EXPORT"_s, {}, {}},
    };
    SimServer sim(scenario());
    ASSERT_TRUE(sim.isRunning());
    QByteArray commands = "LOGINPASS=robot-pass\r\n";
    for (const Case &c : cases)
        commands += QByteArray(c.line) + "\r\n";
    for (const char *name : {"a.csv", "b.xml", "r.txt", "rx.txt", "f.txt", "s.txt", "result.csv"})
        writeFile(path(QString::fromLatin1(name)), "x");
    EXPECT_EQ(run(sim, commands), "0");

    // Each command's uploads go before its request, its deletions after it.
    struct Seen
    {
        QString tab;
        QStringList uploads, deleted;
    };
    QList<Seen> seen;
    QStringList pending;
    for (const QJsonObject &rec : sim.records()) {
        const QString text = rec.value(u"text"_s).toString();
        if (rec.value(u"type"_s).toInt() == 9 && rec.value(u"key"_s).toString() == u"FILENAME")
            pending << text.section(u'\x1e', 1);
        if (rec.value(u"inal"_s).toString() == u"TESSMARCMD") {
            seen.append({rec.value(u"tab"_s).toString().toUpper(), pending, {}});
            pending.clear();
        }
        if (rec.value(u"tab"_s).toString() == u"DELETEFILE" && !seen.isEmpty())
            seen.last().deleted << rec.value(u"par"_s).toString().section(u'#', 0, 0);
    }
    ASSERT_EQ(seen.size(), std::size(cases));
    for (qsizetype i = 0; i < seen.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.line);
        EXPECT_EQ(seen[i].tab, c.tab);
        EXPECT_EQ(seen[i].uploads, c.uploads);
        EXPECT_EQ(seen[i].deleted, c.deleted);
    }
}

TEST_F(TessmarServer, AddressCommandsAndAnAbsentServer)
{
    const RefusingPort closed;
    ASSERT_NE(closed.port(), 0);
    const QByteArray freePort = QByteArray::number(closed.port());
    runAt("", "IP=127.0.0.1\r\nPORT=" + freePort +
                  "\r\nLOGINPASS=x\r\nA1\r\nPORT=70000\r\nIP=server.example:22706\r\nA2\r\n");
    EXPECT_TRUE(cmdLine("A1").startsWith("11012;")) << cmdLine("A1").data();
    EXPECT_TRUE(cmdLine("PORT=70000").startsWith("14001;")) << cmdLine("PORT=70000").data();
    EXPECT_TRUE(cmdLine("IP=server").startsWith("14002;")) << cmdLine("IP=server").data();
    EXPECT_TRUE(cmdLine("A2").startsWith("16016;")) << cmdLine("A2").data();
}

TEST_F(TessmarServer, ServerVersionMacroAndSilentServer)
{
    SimServer sim(scenario(uR"({"match": {"tab": "HANG"}, "silence": true},)"_s,
                           uR"("server_version": "3.1.4.15",)"_s));
    ASSERT_TRUE(sim.isRunning());
    run(sim, "LOGINPASS=robot-pass\r\nLOGIN\r\n@^ver.txt=%SERVERVER%\r\nHANG\r\nAFTER\r\n");
    EXPECT_EQ(readFile(path(u"ver.txt"_s)), "3.1.4.15");
    // Unattended, the silent server ends the command by the time-out; the run goes on.
    EXPECT_FALSE(cmdLine("HANG").startsWith("00000;")) << cmdLine("HANG").data();
    EXPECT_EQ(cmdLine("AFTER"), "00000;AFTER;OK");
}

TEST_F(TessmarServer, ResultFileCommandsDoTheirLocalStepThenGoToTheServer)
{
    SimServer sim(scenario());
    ASSERT_TRUE(sim.isRunning());
    writeFile(path(u"old.csv"_s), "old");
    writeFile(path(u"other.csv"_s), "zzz");
    writeFile(path(u"keep.csv"_s), "k");
    run(sim, "LOGINPASS=robot-pass\r\nnewfile=old.csv\r\nWriteDataAct=c\r\nWRITELINEACT=a\r\n"
             "FILE=other.csv\r\nCLEARACTUALFILE\r\nUPLOAD=keep.csv\r\nDELETEACTUALFILE\r\n"
             "USECMDXMLENCODE=0\r\nEXPORT=<x>\r\n");
    EXPECT_EQ(readFile(path(u"old.csv"_s)), "ca\r\n");
    EXPECT_TRUE(QFileInfo::exists(path(u"other.csv"_s)));
    EXPECT_EQ(readFile(path(u"other.csv"_s)), "");
    EXPECT_FALSE(QFileInfo::exists(path(u"keep.csv"_s)));
    // The login and settings commands end in the processor; the others reach the server.
    QStringList tabs;
    for (const QJsonObject &rec : requests(sim, u"TESSMARCMD"_s))
        tabs << rec.value(u"tab"_s).toString().toUpper();
    EXPECT_EQ(tabs,
              (QStringList{u"NEWFILE"_s, u"WRITEDATAACT"_s, u"WRITELINEACT"_s, u"FILE"_s,
                           u"CLEARACTUALFILE"_s, u"UPLOAD"_s, u"DELETEACTUALFILE"_s, u"EXPORT"_s}));
    const QList<QJsonObject> exports = requests(sim, u"TESSMARCMD"_s, u"EXPORT"_s);
    ASSERT_EQ(exports.size(), 1);
    EXPECT_EQ(exports[0].value(u"par"_s).toString(), u"<x>"_s);
}

TEST_F(TessmarServer, PrintAnswerOfAForwardedCommandPrintsHere)
{
    ensureCoreApplication();
    LoopbackPeer printer;
    // PU has an address that never connects: a print that may be repeated, repeated twice by a
    // run that nobody attends, then the command fails.
    const QString devices =
        uR"("devices": [["P1", "<record><I001>P1</I001><I002>Pokladna</I002><I004>*</I004>)"
        uR"(<I007>LAN</I007><I009>)"_s +
        printer.address() +
        uR"(</I009><I013>T</I013></record>"],
        ["PU", "<record><I001>PU</I001><I004>*</I004><I007>UDP</I007><I009>bad</I009>)"
        uR"(<I013>T</I013></record>"]],)"_s;
    SimServer sim(scenario(uR"({"match": {"tab": "PAY"}, "reply_fields": ["OK", "RESULT", "OK", "",
                {"print_answer": [["P1", "Účet 1\r\n"]]}]},
            {"match": {"tab": "OFF"}, "reply_fields": ["OK", "RESULT", "OK", "",
                {"print_answer": [["PU", "x"]]}]},)"_s,
                           devices));
    ASSERT_TRUE(sim.isRunning()) << sim.errorOutput().toStdString();
    writeFile(path(u"kelvo.ini"_s), "[Print]\r\nUnattendedPrintRetries=2\r\n");
    run(sim, "LOGINPASS=robot-pass\r\nPAY\r\nOFF\r\n");
    EXPECT_EQ(cmdLine("PAY"), "00000;PAY;OK") << cmdLine("PAY").data();
    EXPECT_TRUE(LoopbackPeer::waitUntil([&] { return printer.received().endsWith("\r\n"); }));
    // Code page 852 of the receipt printer.
    EXPECT_EQ(printer.received(), QByteArray("\xE9\x9F"
                                             "et 1\r\n"));
    EXPECT_TRUE(cmdLine("OFF").startsWith("17001;")) << cmdLine("OFF").data();
    EXPECT_TRUE(cmdLine("OFF").contains("Chybn")) << cmdLine("OFF").data();
}
