// The program log of a real run: its lines by the switches and settings, its error log, its
// cache written while the run goes on, passwords kept out of it, and the clean-up of old logs.
#include "app/tessmarbinary.h"
#include "framework/text/csvprocessor.h"
#include "framework/text/encodings.h"
#include "platform/sevenzip.h"
#include "support/peerservers.h"
#include "support/peerwait.h"
#include "support/refusingport.h"
#include "support/simserver.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <functional>
#include <random>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class TessmarLog : public TessmarBinaryTest
{
protected:
    // Every file below the scratch folder (links not followed) but the command files.
    QStringList filesOfTheRun() const
    {
        QStringList files;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (!file.endsWith(u".tsc"_s))
                files << file;
        }
        return files;
    }
    // Last written Days ago; a link itself, not what it points to.
    void makeOld(const QString &Name, int Days)
    {
        processOutput(u"touch"_s, {u"-h"_s, u"-d"_s, u"%1 days ago"_s.arg(Days), path(Name)});
    }
    void makeFile(const QString &Name, int Days)
    {
        QDir().mkpath(QFileInfo(path(Name)).path());
        writeFile(path(Name), "x");
        makeOld(Name, Days);
    }
    // The spellings a text gives a password: as written, with its quotes doubled once or twice
    // (a field, the command line), with "," as "#" (a rebuilt call form). A piece of three
    // characters or more that holds a letter or a digit is no ordinary text of the run; each
    // holds one of exactly three characters that does, so those are the pieces looked for.
    static QSet<QByteArray> pieces(const QByteArray &Password)
    {
        const QByteArray doubled = QByteArray(Password).replace("\"", "\"\"");
        QList<QByteArray> forms{Password, doubled, QByteArray(doubled).replace("\"", "\"\"")};
        for (qsizetype i = 0, n = forms.size(); i < n; ++i)
            forms << QByteArray(forms[i]).replace(',', '#');
        QSet<QByteArray> found;
        for (const QByteArray &form : forms) {
            for (qsizetype from = 0; from + 3 <= form.size(); ++from) {
                const QByteArray piece = form.mid(from, 3);
                if (std::any_of(piece.begin(), piece.end(),
                                [](char c) { return std::isalnum(uchar(c)); }))
                    found.insert(piece);
            }
        }
        return found;
    }
    static quint32 pieceKey(const char *Piece)
    {
        return quint32(uchar(Piece[0])) << 16 | quint32(uchar(Piece[1])) << 8 | uchar(Piece[2]);
    }
    static QByteArray lineWith(const QByteArray &Text, const QByteArray &Piece)
    {
        const qsizetype at = Text.indexOf(Piece);
        const qsizetype from = Text.lastIndexOf('\n', at) + 1;
        return Text.mid(from, Text.indexOf('\n', at) - from);
    }
    // No piece of any of Passwords in any file the run left, nor on its standard output or
    // error. The texts' pieces are gathered once; a text is searched only for one they hold.
    void expectNoPieceOf(const QList<QByteArray> &Passwords, const ProcessResult &R) const
    {
        QStringList names = filesOfTheRun();
        QList<QByteArray> texts;
        for (const QString &file : names)
            texts << readFile(file);
        names << u"standard output"_s << u"standard error"_s;
        texts << R.out << R.err;
        QSet<quint32> held;
        for (const QByteArray &text : texts) {
            for (qsizetype i = 0; i + 3 <= text.size(); ++i)
                held.insert(pieceKey(text.constData() + i));
        }
        for (const QByteArray &password : Passwords) {
            for (const QByteArray &piece : pieces(password)) {
                if (!held.contains(pieceKey(piece.constData())))
                    continue;
                for (qsizetype i = 0; i < texts.size(); ++i)
                    EXPECT_FALSE(texts[i].contains(piece))
                        << "[" << password.constData() << "] " << piece.constData() << " in "
                        << names[i].toStdString() << ": " << lineWith(texts[i], piece).constData();
            }
        }
    }
    // Every line of a Commands.log (or of its backup) split by the CSV reader.
    static QList<QStringList> cmdLogRecords(const QString &File)
    {
        QFile f(File);
        QList<QStringList> records;
        if (!f.open(QIODevice::ReadOnly))
            return records;
        CsvFileReader reader(&f, TEncoding::ANSI());
        QStringList cells;
        while (reader.readCells(cells))
            records << cells;
        return records;
    }
};

} // namespace

TEST_F(TessmarLog, SwitchesAndSettingsChooseWhatReachesTheLog)
{
    struct Case
    {
        const char *name;
        QByteArray ini;
        QStringList args;
        QString file;
        QList<QByteArray> present;
        QList<QByteArray> absent;
    } const cases[] = {
        // The forced lines of the run are written at level 0 too; nothing else is.
        {"plain",
         "",
         {},
         u"tessmar.log"_s,
         {"TTessmarProc:00000:Start [", "TTessmarProc:00000:@x=1", "TTessmarProc:00000:Konec []"},
         {"AppDir:", "ProcessScript"}},
        {"debug",
         "",
         {u"-debug"_s},
         u"tessmar.log"_s,
         {"-debug, LOG LEVEL 9", "AppDir:", "TScriptQZCmd:ProcessScript",
          "TTessmarProc:00000:@x=1"},
         {}},
        {"logfilename", "", {u"-logfilename=x.log"_s}, u"x.log"_s, {"TTessmarProc:00000:@x=1"}, {}},
        // LogToFile 1 to 3 is level 3: the banner and the run's lines without the code field.
        {"LogToFile",
         "SimpleLog=0\r\nLogToFile=2\r\n",
         {},
         u"tessmar.log"_s,
         {"AppDir:", "TTessmarProc:@x=1"},
         {"ProcessScript", "TTessmarProc:00000:"}},
        // The switch wins over the setting.
        {"nodebug",
         "SimpleLog=0\r\nLogToFile=3\r\n",
         {u"-nodebug"_s},
         u"tessmar.log"_s,
         {"-nodebug, LOG DISABLED"},
         {"AppDir:", "@x=1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path(u"Data"_s)).removeRecursively();
        writeIni("[General]\r\nClearCommandLog=0\r\n" + c.ini);
        writeTsc("@x=1\r\n");
        const ProcessResult r = run(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        // The log's lines never reach standard output: it belongs to the run's display.
        EXPECT_EQ(r.out, QByteArray());
        const QByteArray log = programLog(c.file);
        for (const QByteArray &text : c.present)
            EXPECT_TRUE(log.contains(text)) << text.constData() << " in\n" << log.constData();
        for (const QByteArray &text : c.absent)
            EXPECT_FALSE(log.contains(text)) << text.constData() << " in\n" << log.constData();
        if (c.file != u"tessmar.log"_s) {
            EXPECT_FALSE(QFileInfo::exists(path(u"Data/Log/tessmar.log"_s)));
        }
    }
}

TEST_F(TessmarLog, AnErrorAtLevelZeroLeavesItsContextAndTheErrorLog)
{
    // A command nobody takes goes to the server, and no login was given.
    writeTsc("stoponerror=0\r\n@x=1\r\nNOSUCH\r\n");
    ASSERT_EQ(run().exitCode, 0);
    EXPECT_EQ(endFile(), "11010");
    const QByteArray log = programLog();
    EXPECT_TRUE(log.contains("\r\n...LastLinesOnly\r\n")) << log.constData();
    EXPECT_TRUE(log.contains("AppDir:")) << log.constData();
    EXPECT_TRUE(log.contains("TTessmarProc:11010:NOSUCH")) << log.constData();
    const QList<QByteArray> errLines = programLog(u"tessmar.err.log"_s).split('\n');
    ASSERT_FALSE(errLines.isEmpty());
    EXPECT_TRUE(errLines[0].contains(" 00000 Error:[11010]:TTessmarProc:"))
        << errLines[0].constData();
}

TEST_F(TessmarLog, CachedLinesReachTheFileWhileTheRunWaits)
{
    writeTsc("@x=1\r\nSLEEP=600000\r\n");
    QProcess proc;
    proc.start(tessmarBinary(), {});
    ASSERT_TRUE(proc.waitForStarted());
    // The write timer, not the end of the run, writes the lines before the wait.
    QDeadlineTimer limit(kPeerStartLimitMs);
    while (!programLog().contains("TTessmarProc:00000:@x=1") && !limit.hasExpired() &&
           proc.state() == QProcess::Running)
        usleep(20000);
    EXPECT_EQ(proc.state(), QProcess::Running);
    EXPECT_TRUE(programLog().contains("TTessmarProc:00000:@x=1")) << programLog().constData();
    ::kill(pid_t(proc.processId()), SIGKILL);
    ASSERT_TRUE(waitForRunEnd(proc));
}

TEST_F(TessmarLog, PasswordsReachNoFileOfTheRunNorTheSavedLogs)
{
    ensureCoreApplication();
    QDir().mkpath(path(u"ftproot/in"_s));
    QDir().mkpath(path(u"ftpquoted/in"_s));
    QDir().mkpath(path(u"ftpvar/in"_s));
    QDir().mkpath(path(u"ftpcomma/in"_s));
    FtpPeer ftp(path(u"ftproot"_s), u"pos"_s, u"FtpTajne9"_s);
    // Quotes and separators in a password that logs in.
    FtpPeer ftpQuoted(path(u"ftpquoted"_s), u"pos"_s, u"Fq\"t;p8"_s);
    // A password kept in a variable before it is used.
    FtpPeer ftpVar(path(u"ftpvar"_s), u"pos"_s, u"Vr\"p;w0"_s);
    // A password holding "," and ")", given in apostrophes, to an address in double quotes.
    FtpPeer ftpComma(path(u"ftpcomma"_s), u"pos"_s, u"Pc,m)a7"_s);
    SmtpPeer smtp(u"pos"_s, u"MailTajne8"_s);
    RefusingPort refusing;
    ASSERT_TRUE(ftp.isRunning());
    ASSERT_TRUE(ftpQuoted.isRunning());
    ASSERT_TRUE(ftpVar.isRunning());
    ASSERT_TRUE(ftpComma.isRunning());
    ASSERT_TRUE(smtp.isRunning());
    ASSERT_NE(refusing.port(), 0);
    const QString closed = refusing.address();
    const QString local = path(u"a.txt"_s);
    writeFile(local, "a");
    const QList<QByteArray> secrets{"Sekret77", "FtpTajne9", "MailTajne8", "DevFtp6",    "Mnoho5",
                                    "kr;et77",  "Qa\"b1",    "Qa;b2",      "Qx\"\"y;z3", "Qk\"l;m4",
                                    "Fq\"t;p8", "Ad\"r;s5",  "Dv\"a;d6",   "Pc,m)a7",    "Aq)d9",
                                    "Ah,q9",    "Ap,o9",     "Ml\r\ntj3",  ",bpw4",      "Cq,s8"};
    // The spellings a line gives a secret: as written, with its quotes doubled, with "," as
    // "#" (a rebuilt call form) and without its line breaks (a Commands.log field).
    const auto spellings = [](const QByteArray &Secret) {
        QList<QByteArray> all{Secret, QByteArray(Secret).replace("\"", "\"\"")};
        for (qsizetype i = 0; i < 2; ++i)
            all << QByteArray(all[i]).replace(',', '#');
        for (qsizetype i = 0, n = all.size(); i < n; ++i)
            all << QByteArray(all[i]).replace("\r", "").replace("\n", "");
        return all;
    };
    const QByteArray variable = "Vr\"p;w0";
    // Every way a password enters a command file, then a command that fails. The program takes
    // an address's text before its first ":" as the host: "localhost" keeps the failing login
    // off the network.
    writeTsc(u"stoponerror=0\r\n"
             u"LOGINPASS=Sekret77\r\n"
             u"FTP_UPLOADFILE(a.txt,%1/in/,pos,=FtpTajne9)\r\n"
             u"DEV_SEND(EML,'a@example.cz,b@example.cz,%2,Predmet,pos,=MailTajne8',x)\r\n"
             u"DEV_SEND(FTP,'%3,in,pos,=DevFtp6,x.txt',x)\r\n"
             // too many parameters: the warning shows the line before it runs
             u"DEV_SEND(EML,'a@example.cz,b@example.cz,%3,P,pos,=Mnoho5',x,1,2,3,4,5,6,7,8,9,10,"
             u"11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30)\r\n"
             // CSV and the command line write an inner quote twice
             u"LOGINPASS=Se\"kr;et77\r\n"
             u"LOGINPASS=Qa\"b1\r\n"
             u"LOGINPASS=Qa;b2\r\n"
             u"LOGINPASS=Qx\"\"y;z3\r\n"
             u"LOGINPASS=Qk\"l;m4\r\n"
             // a line that quotes them, and fails with them in its text
             u"NOSUCH(\"Qa\"\"b1\",\"Qx\"\"\"\"y;z3\",\"Qk\"\"l;m4\",Qa;b2)\r\n"
             u"FTP_UPLOADFILE(a.txt,%4/in/,pos,=Fq\"t;p8)\r\n"
             u"FTP_UPLOADFILE(a.txt,ftp://localhost:Ad\"r;s5@%1/in/,pos,=FtpTajne9)\r\n"
             u"DEV_SEND(FTP,'localhost:Dv\"a;d6@%3,in,pos,=DevFtp6,x.txt',x)\r\n"
             u"@fv=$3DVr\"p;w0\r\n"
             u"FTP_UPLOADFILE(a.txt,%5/in/,pos,@fv)\r\n"
             u"SETERROR(7,@fv)\r\n"
             // An address in double quotes, its password in the user part or in apostrophes
             u"FTP_UPLOADFILE(a.txt,\"%6/in/\",pos,'=Pc,m)a7')\r\n"
             u"FTP_UPLOADFILE(a.txt,\"ftp://localhost:Aq)d9@%3/in/\",pos,=FtpTajne9)\r\n"
             u"FTP_UPLOADFILE=a.txt#\"ftp://localhost:Ah,q9@%3/in/\"#pos#=FtpTajne9\r\n"
             u"FTP_UPLOADFILE(a.txt,'ftp://localhost:Ap,o9@%3/in/',pos,=FtpTajne9)\r\n"
             // a "," in double quotes still cuts the call form; the pieces stay secret
             u"FTP_UPLOADFILE(a.txt,\"ftp://localhost:Cq,s8@%3/in/\",pos,=FtpTajne9)\r\n"
             // a line break in a device password; a "," that splits another command's text
             u"DEV_SEND(EML,'a@example.cz,b@example.cz,%3,Predmet,pos,=Ml$0D$0Atj3',x)\r\n"
             u"LOGINPASS=,bpw4\r\n"
             u"SETERROR(7,\",bpw4\")\r\n"
             u"NOSUCH\r\n"_s
                 .arg(ftp.address(), smtp.address(), closed, ftpQuoted.address(), ftpVar.address(),
                      ftpComma.address())
                 .toUtf8(),
             u"all.tsc"_s);
    writeTsc("stoponerror=0\r\nNOSUCH\r\n", u"fail.tsc"_s);
    struct Case
    {
        const char *name;
        QStringList args;
        // What the start-up banner shows of the command line.
        QByteArray banner;
    } const cases[] = {
        {"command file", {path(u"all.tsc"_s)}, "parametry: " + path(u"all.tsc"_s).toUtf8()},
        // A named file runs instead of the inline login, which only the banner shows.
        {"inline login",
         {u"-cmd=LOGINPASS=Sekret77"_s, path(u"fail.tsc"_s)},
         "parametry: -cmd=LOGINPASS=*** "},
        {"inline ftp",
         {u"-cmd=FTP_UPLOADFILE("_s + local + u',' + closed + u"/in/,pos,=FtpTajne9)"_s},
         "/in/,pos,***)"},
        {"inline mail",
         {u"-cmd=DEV_SEND(EML,'a@example.cz,b@example.cz,"_s + closed +
          u",Predmet,pos,=MailTajne8',x)"_s},
         ",Predmet,pos,***',x)"},
        // A mistyped switch is warned of on standard error and shown by the banner.
        {"mistyped switch",
         {path(u"fail.tsc"_s), u"--cmd=LOGINPASS=Sekret77"_s, u"-LOGINPASS=Qa\"b1"_s},
         " --cmd=LOGINPASS=*** \"-LOGINPASS=***\""},
        {"inline address",
         {u"-cmd=FTP_UPLOADFILE("_s + local + u",ftp://localhost:Ad\"r;s5@"_s + closed +
          u"/in/,pos,=FtpTajne9)"_s},
         ",ftp://localhost:***@"},
        {"inline quoted address",
         {u"-cmd=FTP_UPLOADFILE("_s + local + u",\"ftp://localhost:Aq)d9@"_s + closed +
          u"/in/\",pos,=FtpTajne9)"_s},
         ",\"\"ftp://localhost:***@"},
    };
    // At the default level the first error writes the recent lines (the ring here holds the
    // whole run), the banner among them.
    const struct
    {
        const char *name;
        QStringList args;
    } levels[] = {{"debug", {u"-debug"_s}}, {"default", {}}};
    for (const Case &c : cases) {
        for (const auto &level : levels) {
            SCOPED_TRACE(std::string(c.name) + ", " + level.name);
            QDir(path(u"Data"_s)).removeRecursively();
            QDir(path(u"out"_s)).removeRecursively();
            // Each run keeps the last one's Commands.log in CommandLogBak/.
            writeIni("[General]\r\nClearCommandLog=2\r\nLastLogLinesCount=1000\r\n");
            const ProcessResult r = run(c.args + level.args);
            ASSERT_EQ(r.exitCode, 0) << r.err.constData();
            EXPECT_NE(endFile(), "0");
            const QByteArray log = programLog();
            EXPECT_TRUE(log.contains(c.banner)) << log.constData();

            const QString arc = path(u"logs.7z"_s);
            QFile::remove(arc);
            ASSERT_EQ(run({u"-savelog="_s + arc}).exitCode, 0);
            ASSERT_EQ(runSevenZip({u"x"_s, u"-o"_s + path(u"out"_s), arc}).exitCode, 0);
            ASSERT_TRUE(QFileInfo::exists(path(u"out/tessmar.log"_s)));
            QFile::remove(arc);

            for (const QByteArray &secret : secrets) {
                for (const QByteArray &spelling : spellings(secret)) {
                    EXPECT_FALSE(r.out.contains(spelling) || r.err.contains(spelling))
                        << spelling.constData() << " in " << r.err.constData();
                    for (const QString &file : filesOfTheRun())
                        EXPECT_FALSE(readFile(file).contains(spelling))
                            << spelling.constData() << " in " << file.toStdString();
                }
            }
            // The line that set the variable shows its value; no later line does.
            for (const QString &file : filesOfTheRun()) {
                for (const QByteArray &line : readFile(file).split('\n')) {
                    for (const QByteArray &spelling : spellings(variable))
                        EXPECT_TRUE(!line.contains(spelling) || line.contains("@fv="))
                            << line.constData() << " in " << file.toStdString();
                }
            }
            // Every line of the command log and of its backups is its four fields.
            for (const QString &file : filesOfTheRun()) {
                const QString name = QFileInfo(file).fileName();
                if (!name.startsWith(u"Commands"_s))
                    continue;
                for (const QStringList &record : cmdLogRecords(file))
                    EXPECT_EQ(record.size(), 4)
                        << record.join(u'|').toStdString() << " in " << file.toStdString();
            }
        }
    }
    // The passwords were used.
    EXPECT_EQ(readFile(path(u"ftproot/in/a.txt"_s)), "a");
    EXPECT_EQ(readFile(path(u"ftpquoted/in/a.txt"_s)), "a");
    EXPECT_EQ(readFile(path(u"ftpvar/in/a.txt"_s)), "a");
    EXPECT_EQ(readFile(path(u"ftpcomma/in/a.txt"_s)), "a");
    EXPECT_GT(smtp.messageCount(), 0);
}

// The command that takes a password knows it whole, however the line cuts or quotes it: every
// text made of the command (its Commands.log line, its log lines, the start-up line, an error
// text that quotes it) shows the mask there, and no piece of it reaches a file of the run.
TEST_F(TessmarLog, ASecretParameterIsTheMaskInEveryTextOfItsCommand)
{
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const QString closed = refusing.address();
    writeFile(path(u"a.txt"_s), "a");
    struct Case
    {
        const char *name;
        QByteArray password;
        QString line;
        // What comes before the line in its argument; a command file holds it when null.
        const char *prefix;
        // What a log of the run shows where the password stood.
        QByteArray shown;
    } const cases[] = {
        {"a quote before a comma in a quoted address", "Pwd\",q7",
         u"FTP_UPLOADFILE(a.txt,\"ftp://u:Pwd\"\",q7@%1/in/\",pos,=Xy)"_s, nullptr,
         "FTP_UPLOADFILE=a.txt#\"ftp://u:***@"},
        {"the same quote not doubled", "Pwd\",q7",
         u"FTP_UPLOADFILE(a.txt,\"ftp://u:Pwd\",q7@%1/in/\",pos,=Xy)"_s, nullptr,
         "FTP_UPLOADFILE=a.txt#\"ftp://u:***@"},
        {"two commas in a quoted address", "Tw,o,pw5",
         u"FTP_UPLOADFILE(a.txt,\"ftp://u:Tw,o,pw5@%1/in/\",pos,=Xy)"_s, nullptr,
         "FTP_UPLOADFILE=a.txt#\"***\"#pos#***"},
        {"a quote in a quoted address of -cmd", "Qu\"ot3",
         u"FTP_UPLOADFILE(a.txt,\"ftp://u:Qu\"\"ot3@%1/in/\",pos,=Xy)"_s,
         "-cmd=", "\"-cmd=FTP_UPLOADFILE(a.txt,\"\"ftp://u:***@"},
        {"a login's comma in another command's text", "Lgn,9xq",
         u"LOGINPASS=Lgn,9xq\r\nSETERROR(7,\"Lgn,9xq\")"_s, nullptr,
         "TTessmarProc:00007:SETERROR: ***"},
        {"a login that is no formula", "=Fo+rm(qz", u"LOGINPASS==Fo+rm(qz\r\nNOSUCH"_s, nullptr,
         "Init ***"},
        // Without its "-cmd=" the line names a command file that is not there.
        {"a login without its switch", "Zq,vw4x", u"LOGINPASS=Zq,vw4x"_s, "",
         "Soubor LOGINPASS=*** nebyl nalezen"},
        // A login typed in another command's text as the login wrote it: quotes, "," and all.
        {"a login's doubled quote and comma in another command's text", "Qu\"\"ot3,Lgn9",
         u"LOGINPASS=Qu\"\"ot3,Lgn9\r\nSETERROR(7,\"Qu\"\"ot3,Lgn9\")"_s, nullptr,
         "TTessmarProc:00007:SETERROR: ***"},
        {"a doubled quote before a comma", "ab\"\"cd,efg",
         u"LOGINPASS=ab\"\"cd,efg\r\nSETERROR(7,\"ab\"\"cd,efg\")"_s, nullptr,
         "TTessmarProc:00007:SETERROR: ***"},
        {"quotes and two commas in a row", "a\"b\"\"c,d,,e",
         u"LOGINPASS=a\"b\"\"c,d,,e\r\nSETERROR(7,\"a\"b\"\"c,d,,e\")"_s, nullptr,
         "TTessmarProc:00007:SETERROR: ***"},
        {"a login's comma in apostrophes", "Ap\"o,s7x",
         u"LOGINPASS=Ap\"o,s7x\r\nSETERROR(7,'Ap\"o,s7x')"_s, nullptr,
         "TTessmarProc:00007:SETERROR: ***"},
        {"apostrophes and commas of a login in another command's text", ",'',q",
         u"LOGINPASS=,'',q\r\nSETERROR(7,\",'',q\")"_s, nullptr,
         "TTessmarProc:00007:SETERROR: ***"},
        // The device cuts its parameter at ",": its password runs to the parameter's end.
        {"a device password with a comma and an apostrophe", "=Pq\"w,e'r;t Zx",
         u"DEV_SEND(FTP,'%1,/in/,user,=Pq\"w,e'r;t Zx',hello)"_s, nullptr, ",/in/,user,***"},
        {"a device password with quotes and commas", "=a\"b\"\"c,d,,e",
         u"DEV_SEND(FTP,'%1,/in/,user,=a\"b\"\"c,d,,e',hello)"_s, nullptr, ",/in/,user,***"},
        // An apostrophe takes the rest of the line into the address: its password and the
        // login's password are still the mask.
        {"an apostrophe in an address password", "qjz'",
         u"FTP_UPLOADFILE(a.txt,\"ftp://pos:qjz'@%1/in/\",pos,=Xk9wq)"_s, nullptr,
         "FTP_UPLOADFILE=a.txt#\"ftp://pos:***@"},
        {"the login's password after that apostrophe", "=Xk9wq",
         u"FTP_UPLOADFILE(a.txt,ftp://pos:qjz'@%1/in/,pos,=Xk9wq)"_s, nullptr, "/in/,pos,***"},
        // Quotes, "," and apostrophes that leave the split unknown: the secret runs on to the
        // end of the parameters.
        {"a doubled quote, a comma and an apostrophe in a quoted address", "Ab\"w,cd'9",
         u"FTP_UPLOADFILE(a.txt,\"ftp://pos:Ab\"\"w,cd'9@%1/in/\",pos,=Qx)"_s, nullptr,
         "FTP_UPLOADFILE=a.txt#***"},
        {"the same address in -cmd", "Ab\"w,cd'9",
         u"FTP_UPLOADFILE(a.txt,\"ftp://pos:Ab\"\"w,cd'9@%1/in/\",pos,=Qx)"_s,
         "-cmd=", "-cmd=FTP_UPLOADFILE(a.txt,***)"},
        {"a comma before an apostrophe in a quoted address", ",qjz'Kx9W",
         u"FTP_UPLOADFILE(a.txt,\"ftp://pos:,qjz'Kx9W@%1/in/\",pos,=x)"_s,
         "-cmd=", "-cmd=FTP_UPLOADFILE(a.txt,***)"},
        // What the line masks is masked whole in the lines after it.
        {"a device password with an apostrophe before a comma", "=Wq',zy8Lm",
         u"DEV_SEND(FTP,'%1,/in/,user,=Wq',zy8Lm',hello)\r\nSETERROR(7,\"Wq',zy8Lm\")\r\n"
         u"STR_UPPERCASE(a Wq',zy8Lm b)"_s,
         nullptr, "STR_UPPERCASE=a *** b"},
        {"a device password with a comma", "=Vp,ty5Rn",
         u"DEV_SEND(FTP,'%1,/in/,user,=Vp,ty5Rn',hello)\r\nSETERROR(7,\"Vp,ty5Rn\")\r\n"
         u"STR_UPPERCASE(a Vp,ty5Rn b)"_s,
         nullptr, "STR_UPPERCASE=***;OK"},
        // A "/" or "\\" in an address's password, and an "@" in its user and password.
        {"a slash in an address password", "Jq/wZ9xk",
         u"FTP_UPLOADFILE(a.txt,ftp://pos:Jq/wZ9xk@%1/in/,pos,=Qx)\r\nSTR_UPPERCASE(Jq/wZ9xk)"_s,
         nullptr, "FTP_UPLOADFILE=a.txt#ftp://pos:***@"},
        {"a backslash in an address password", "Jq\\wZ8xk",
         u"FTP_UPLOADFILE(a.txt,ftp://pos:Jq\\wZ8xk@%1/in/,pos,=Qx)"_s, nullptr,
         "FTP_UPLOADFILE=a.txt#ftp://pos:***@"},
        {"the same address in -cmd", "Jq\\wZ8xk",
         u"FTP_UPLOADFILE(a.txt,ftp://pos:Jq\\wZ8xk@%1/in/,pos,=Qx)"_s,
         "-cmd=", "-cmd=FTP_UPLOADFILE(a.txt,ftp://pos:***@"},
        {"an \"@\" in an address's user and password", "Zk@wQ7jx",
         u"FTP_UPLOADFILE(a.txt,ftp://pos@firma.cz:Zk@wQ7jx@%1/in/,pos,=Qx)"_s, nullptr,
         "FTP_UPLOADFILE=a.txt#ftp://pos@firma.cz:***@"},
        {"a device server's password with a slash", "Xw/kQ5jz",
         u"DEV_SEND(FTP,'pos:Xw/kQ5jz@%1,/in/,user,=Qx',hello)"_s, nullptr,
         "DEV_SEND=FTP#pos:***@"},
        // A later "@" ends the password, whatever looks like a host part, a port or a folder
        // in it, and wherever an apostrophe closed the device's text (one digit: two may end
        // the port of the address).
        {"an \"@\" and a slash in an address password", "Qa@b/c9xyz",
         u"FTP_UPLOADFILE(a.txt,ftp://pos:Qa@b/c9xyz@%1/in/,pos,=Qx)"_s, nullptr,
         "FTP_UPLOADFILE=a.txt#ftp://pos:***@"},
        {"an address password like a port and a folder", "5/abXyz9",
         u"FTP_UPLOADFILE(a.txt,ftp://pos:5/abXyz9@%1/in/,pos,=Qx)"_s, nullptr,
         "FTP_UPLOADFILE=a.txt#ftp://pos:***@"},
        {"a device server's password that an apostrophe cut", "Qz7',Kv9Wx",
         u"DEV_SEND(FTP,'pos:Qz7',Kv9Wx@%1/in/,user,=Wq',hello)"_s, nullptr,
         "DEV_SEND=FTP#pos:***@"},
        // The password after the user where an apostrophe or a "," cut the text before it: the
        // command counts its parameters otherwise, the password is still the mask.
        {"a device's login password after a server's password that an apostrophe cut", "=Wq5Lmn8'",
         u"DEV_SEND(FTP,'pos:Qz7',Kv9Wx@%1/in/,user,=Wq5Lmn8',hello)"_s, nullptr, "/in/#user#***"},
        {"the password after an address that a comma in its password cut", "=Qz7Kv9",
         u"FTP_UPLOADFILE(a.txt,ftp://pos:Ab,cd@%1/in/,pos,=Qz7Kv9)"_s, nullptr, "/in/#***#***"},
        {"the password after an address that a comma in its folder cut", "=Qz7Kv9",
         u"FTP_UPLOADFILE(a.txt,ftp://pos:Ab9@%1/in/a,b/,pos,=Qz7Kv9)"_s, nullptr,
         "/in/a#b/#***#***"},
        {"the password after a quoted address that an apostrophe ran on", "=Wq7Zx4Rk",
         u"FTP_UPLOADFILE(a.txt,\"ftp://pos:,,@'@%1/in@ab/a,a/\",pos,=Wq7Zx4Rk)"_s, nullptr,
         "FTP_UPLOADFILE=a.txt#***"},
        // A later line types the password as the device's text wrote it; the device describes
        // its server up to the first ",".
        {"a device server's password with an apostrophe written twice, typed so again",
         "Qj,/X,/Z\"\"'',Jq",
         u"DEV_SEND(FTP,'pos:Qj,/X,/Z\"\"'',Jq@%1/in/,user,=Kk',hello)\r\n"
         u"STR_UPPERCASE(a Qj,/X,/Z\"\"'',Jq b)"_s,
         nullptr, "STR_UPPERCASE=***"},
        {"a device server's password cut by an apostrophe and a comma", "Qz'Vw,V\\Zj",
         u"DEV_SEND(FTP,'pos:Qz'Vw,V\\Zj@%1/in/,user,=Kk',hello)"_s, nullptr, "Device init FTP"},
        // The server's address with its folder, the login after it as the FTP commands take
        // it: in apostrophes, behind "ftp://", and in none (the line cuts it into parameters).
        {"an address with its folder and a login after it", "=Wq5Lmn8",
         u"DEV_SEND(FTP,'pos:Qz7Kv9Wx@%1/in/,user,=Wq5Lmn8',hello)"_s, nullptr, "/in/,user,***"},
        {"the same behind ftp://", "=Wq5Lmn8",
         u"DEV_SEND(FTP,'ftp://pos:Qz7Kv9Wx@%1/in/,user,=Wq5Lmn8',hello)"_s, nullptr,
         "/in/,user,***"},
        {"the same in no apostrophes", "=Wq5Lmn8",
         u"DEV_SEND(FTP,pos:Qz7Kv9Wx@%1/in/,user,=Wq5Lmn8,hello)"_s, nullptr, "/in/#user#***"},
        // A later line types the password as the job reads it: apostrophes written twice once,
        // "$" escapes decoded.
        {"a device password with an apostrophe written twice and a \"$\" escape", "VK',TN\"GW'NX",
         u"DEV_SEND(FTP,'%1,/in/,user,=VK'',TN\"GW$27NX',hello)\r\nSETERROR(7,\"VK',TN\"GW$27NX\")"_s,
         nullptr, "SETERROR=7#\"***\""},
        {"a \"$\" escape in the login after an address with its folder", "Wq5,Lm8x",
         u"DEV_SEND(FTP,'pos:Qz7Kv9Wx@%1/in/,user,=Wq5$2CLm8x',hello)\r\nSETERROR(7,\"Wq5,Lm8x\")"_s,
         nullptr, "TTessmarProc:00007:SETERROR: ***"},
        {"a login's apostrophes and commas in another command's text", "'',''Kx9W''',',",
         u"LOGINPASS='',''Kx9W''',',\r\nSETERROR(7,\"'',''Kx9W''',',\")"_s, nullptr,
         "TTessmarProc:00007:SETERROR: ***"},
        {"a login ending in a comma and a blank", "Kx9W*, ",
         u"LOGINPASS=Kx9W*, \r\nSETERROR(7,\"Kx9W*, \")"_s, nullptr,
         "TTessmarProc:00007:SETERROR: ***"},
        // A mistyped switch is warned of as -cmd would show it.
        {"a mistyped switch", "Ab#Cd$0DEf", u"LOGINPASS=Ab#Cd$0DEf"_s,
         "--cmd=", "unknown switch --cmd=LOGINPASS=*** ignored"},
    };
    // Both settings that back Commands.log up, 3 also the one a run finds at its start.
    for (const char *clear : {"2", "3"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", ClearCommandLog=" + clear);
            QDir(path(u"Data"_s)).removeRecursively();
            writeIni(QByteArray("[General]\r\nClearCommandLog=") + clear +
                     "\r\nLastLogLinesCount=1000\r\n");
            const QString line = c.line.contains(u"%1"_s) ? c.line.arg(closed) : c.line;
            writeTsc("stoponerror=0\r\n" + line.toUtf8() + "\r\n", u"run.tsc"_s);
            const QString arg = c.prefix ? QString::fromUtf8(c.prefix) + line : path(u"run.tsc"_s);
            const ProcessResult r = run({arg, u"-debug"_s});
            ASSERT_EQ(r.exitCode, 0) << r.err.constData();
            QByteArray texts = r.out + r.err;
            for (const QString &file : filesOfTheRun())
                texts += readFile(file);
            EXPECT_TRUE(texts.contains(c.shown)) << texts.constData();
            expectNoPieceOf({c.password}, r);
        }
    }
}

// Passwords made of every character that a line quotes or cuts at, from a fixed seed, in every
// command that takes a password or an address, each written the way a user writes it (in the
// call form's apostrophes, or as the text of another command, also after the command that took
// it): no piece of any reaches a file of the run, its standard output or its standard error.
TEST_F(TessmarLog, GeneratedPasswordsLeaveNoPieceInAnyTextOfTheRun)
{
    std::mt19937 random(20260611);
    // Letters that no text of the run holds next to the marks below.
    const QByteArray letters = "QXKJWqxj";
    // A quote or "," beside an apostrophe, quotes written twice: the splits a reader of the line
    // cannot know; a "/" or "\\" that an address's host part may end at.
    const QList<QByteArray> marks{"\"", "\"\"", ",",   "'",  "#",     "$",      " ", ";", "',",
                                  ",'", "\"'",  "'\"", "''", "\"\"'", "\"\",'", "/", "\\"};
    const auto letter = [&] { return letters[int(random() % letters.size())]; };
    // Letters, then marks with letters between: the mark First among them, so that every
    // class comes round; a blank at the end of every third.
    const auto password = [&](qsizetype First, bool Dollar) {
        QByteArray text(1, letter());
        text += letter();
        for (int i = 0; i < 3; ++i) {
            QByteArray mark = marks[i == 0 ? First % marks.size() : random() % marks.size()];
            if (mark == "$" && !Dollar)
                mark = ";";
            text += mark;
            text += letter();
            text += letter();
        }
        if (First % 3 == 2 && Dollar)
            text += ' ';
        return text;
    };
    QList<QByteArray> logins;
    for (qsizetype i = 0; i < 2 * marks.size(); ++i)
        logins << password(i, true);
    QList<QByteArray> passwords = logins;
    // The one an FTP peer knows: the upload shows that the line gives it whole.
    const QByteArray ftpPassword = password(2, false) + "'" + letter();
    passwords << ftpPassword;

    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const QByteArray closed = refusing.address().toUtf8();
    QDir().mkpath(path(u"ftproot/in"_s));
    FtpPeer ftp(path(u"ftproot"_s), u"pos"_s, QString::fromUtf8(ftpPassword));
    ASSERT_TRUE(ftp.isRunning());
    // The spreadsheets are not there: an office started for each would take minutes.
    writeFile(path(u"a.txt"_s), "a");
    // In apostrophes an apostrophe is written twice; in double quotes a double quote.
    const auto apos = [](const QByteArray &Text) {
        return "'" + QByteArray(Text).replace("'", "''") + "'";
    };
    const auto quoted = [](const QByteArray &Text) {
        return "\"" + QByteArray(Text).replace("\"", "\"\"") + "\"";
    };
    QByteArray lines = "stoponerror=0\r\n";
    QStringList args{path(u"all.tsc"_s)};
    QByteArray inlineLines;
    // A login and the texts that hold it share a password; every other spelling has its own, so
    // that no password the run knows already masks another spelling of one.
    for (const QByteArray &p : logins) {
        const QList<QByteArray> commands{
            "LOGINPASS=" + p,
            "LOGINHASH(" + apos(p) + ")",
            // typed in other commands' texts: as written, in quotes, in apostrophes
            "SETERROR(7,\"" + p + "\")",
            "SETERROR(7," + apos(p) + ")",
            "SETERROR=7#" + p,
        };
        for (const QByteArray &command : commands)
            lines += command + "\r\n";
        // mistyped switches, on standard error and in the start-up line
        args << u"--cmd=LOGINPASS="_s + QString::fromUtf8(p)
             << u"-LOGINPASS="_s + QString::fromUtf8(p);
        inlineLines += "LOGINPASS=" + p + "\nSETERROR(7,\"" + p + "\")\n";
    }
    const auto at = [&closed](const QByteArray &P) { return P + "@" + closed; };
    struct Spelling
    {
        std::function<QByteArray(const QByteArray &)> line;
        // The password the line gives, made of a generated one (that one itself when empty).
        std::function<QByteArray(const QByteArray &)> password = {};
    };
    const QList<Spelling> spellings{
        {[&](const QByteArray &P) {
            return "FTP_UPLOADFILE(a.txt," + closed + "/in/,pos," + apos("=" + P) + ")";
        }},
        {[&](const QByteArray &P) {
            return "FTP_UPLOADFOLDER(ftproot," + closed + "/in/,pos," + apos("=" + P) + ")";
        }},
        {[&](const QByteArray &P) {
            return "FTP_UPLOADFILE(a.txt,ftp://pos:" + at(P) + "/in/,pos,=Kk)";
        }},
        {[&](const QByteArray &P) {
            return "FTP_UPLOADFILE(a.txt," + quoted("ftp://pos:" + at(P) + "/in/") + ",pos,=Kk)";
        }},
        // in double quotes as written, its quotes not doubled
        {[&](const QByteArray &P) {
            return "FTP_UPLOADFILE(a.txt,\"ftp://pos:" + at(P) + "/in/\",pos,=Kk)";
        }},
        {[&](const QByteArray &P) {
            return "DEV_SEND(EML," +
                   apos("a@example.cz,b@example.cz," + closed + ",Predmet,pos,=" + P) + ",k)";
        }},
        {[&](const QByteArray &P) {
            return "DEV_SEND(FTP," + apos(closed + ",/in/,user,=" + P) + ",hello)";
        }},
        {[&](const QByteArray &P) {
            return "DEV_SEND(FTP,'" + closed + ",/in/,user,=" + P + "',hello)";
        }},
        {[&](const QByteArray &P) {
            return "DEV_SEND(FTP," + apos("pos:" + at(P) + ",/in/,user,=Kk") + ",hello)";
        }},
        {[&](const QByteArray &P) {
            return "FIL_CSV2XLS(a.csv,b.xls,,," + apos(P) + "," + apos(P) + ")";
        }},
        {[&](const QByteArray &P) { return "FIL_XLS2CSV(b.xls,c.csv,,," + apos(P) + ")"; }},
        {[&](const QByteArray &P) { return "INT_ENCODETXT(" + apos(P) + ")"; }},
        // a password that looks like a host part and a folder, or a port and a folder (one
        // digit: two may end the port of an address of the run)
        {[&](const QByteArray &P) {
            return "FTP_UPLOADFILE(a.txt,ftp://pos:" + P + "@b/" + at(P) + "/in/,pos,=Kk)";
        }},
        {[&](const QByteArray &P) {
             return "FTP_UPLOADFILE(a.txt,ftp://pos:" + at(P) + "/in/,pos,=Kk)";
         },
         [](const QByteArray &P) { return "8/" + P; }},
        // a device's text that an apostrophe and a "," of the password close early
        {[&](const QByteArray &P) {
             return "DEV_SEND(FTP,'pos:" + at(P) + "/in/,user,=Kk',hello)";
         },
         [](const QByteArray &P) { return "Qz7'," + QByteArray(P).replace('\'', ';'); }},
    };
    for (qsizetype i = 0; i < logins.size(); ++i) {
        for (qsizetype k = 0; k < spellings.size(); ++k) {
            const QByteArray generated = password(i + k, true);
            const QByteArray p =
                spellings[k].password ? spellings[k].password(generated) : generated;
            passwords << p;
            lines += spellings[k].line(p) + "\r\n";
            // What that line masks is masked in a later line's text too.
            lines += "SETERROR(7,\"" + p + "\")\r\n";
        }
    }
    lines += "FTP_UPLOADFILE(a.txt," + ftp.address().toUtf8() + "/in/,pos," +
             apos("=" + ftpPassword) + ")\r\n";
    writeTsc(lines, u"all.tsc"_s);
    writeIni("[General]\r\nClearCommandLog=2\r\nLastLogLinesCount=5000\r\n");
    const ProcessResult r = run(args << u"-debug"_s);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(readFile(path(u"ftproot/in/a.txt"_s)), "a");
    EXPECT_TRUE(r.err.contains("unknown switch --cmd=LOGINPASS=*** ignored")) << r.err.constData();
    expectNoPieceOf(passwords, r);
    // The same logins and texts from -cmd, which the start-up line shows; the first run's
    // Commands.log is in its backup now.
    const ProcessResult inlineRun = run({u"-cmd="_s + QString::fromUtf8(inlineLines), u"-debug"_s});
    ASSERT_EQ(inlineRun.exitCode, 0) << inlineRun.err.constData();
    expectNoPieceOf(passwords, inlineRun);
}

TEST_F(TessmarLog, CleanUpDeletesOnlyTheProgramsOwnOldFiles)
{
    writeFile(path(u"target.txt"_s), "kept");
    struct File
    {
        QString name;
        int daysOld;
        bool kept;
    };
    struct Case
    {
        const char *name;
        QStringList args;
        QList<File> files;
        // Links to target.txt, old: each is removed as a link or kept.
        QList<File> links;
    } const cases[] = {
        // A folder the user named: only the names the log writes go.
        {"named folder",
         {u"-logfilename="_s + path(u"job/run.log"_s)},
         {{u"job/x.sql"_s, 40, true},
          {u"job/y.err"_s, 40, true},
          {u"job/LogFiles_1.7z"_s, 40, true},
          {u"job/run-other.log"_s, 40, true},
          {u"job/runner.log"_s, 40, true},
          {u"job/run.x.log"_s, 40, true},
          {u"job/RUN.log"_s, 40, true},
          {u"job/run.err.log"_s, 40, false},
          {u"job/LogBak/run_20240101_101010.log"_s, 40, false},
          {u"job/LogBak/run.err_20240101_101010_2.log"_s, 40, false},
          {u"job/LogBak/run_20240101_101011.log"_s, 10, true},
          {u"job/LogBak/run-other_20240101_101010.log"_s, 40, true},
          {u"job/LogBak/run_2024.log"_s, 40, true},
          // A backup's name with a line end after it is the user's file.
          {u"job/LogBak/run_20240101_120000.log\n"_s, 40, true},
          {u"job/run_20240101_120000.log\n"_s, 40, true},
          {u"job/run.err.log\n"_s, 40, true},
          // the program's own log folder is not the log folder of this run
          {u"Data/Log/a.sql"_s, 40, true},
          {u"Data/Log/tessmar.log"_s, 40, true}},
         {{u"job/old.sql"_s, 40, true}, {u"job/LogBak/run_20240101_101012.log"_s, 40, false}}},
        // The program's own log folder: its logs by name, others' files by their kind.
        {"own folder",
         {},
         {{u"Data/Log/a.sql"_s, 40, false},
          {u"Data/Log/b.err"_s, 40, false},
          {u"Data/Log/LogFiles_2.7z"_s, 40, false},
          {u"Data/Log/c.sql"_s, 20, true},
          {u"Data/Log/tessmar.1.log"_s, 20, false},
          {u"Data/Log/tessmar.2.log"_s, 10, true},
          {u"Data/Log/other.log"_s, 40, true},
          {u"Data/Log/LogBak/tessmar_20240101_101010.log"_s, 20, false},
          {u"Data/Log/LogBak/tessmar.err_20240101_101010.log"_s, 20, false},
          {u"Data/Log/LogBak/tessmar_20240101_101011.log"_s, 10, true},
          {u"Data/Log/LogBak/other_20240101_101010.log"_s, 40, true}},
         {{u"Data/Log/lnk.sql"_s, 40, false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path(u"Data"_s)).removeRecursively();
        QDir(path(u"job"_s)).removeRecursively();
        for (const File &f : c.files)
            makeFile(f.name, f.daysOld);
        // The command log's backups, wherever the log is.
        const QList<File> commandBaks{
            {u"Data/Log/CommandLogBak/Commands_20240101_101010.log"_s, 20, false},
            {u"Data/Log/CommandLogBak/Commands_20240101_101011.log"_s, 10, true},
            {u"Data/Log/CommandLogBak/Commands_notes.log"_s, 40, true},
            {u"Data/Log/CommandLogBak/Commands_20240101_101010.log\n"_s, 40, true}};
        for (const File &f : commandBaks)
            makeFile(f.name, f.daysOld);
        for (const File &l : c.links) {
            QDir().mkpath(QFileInfo(path(l.name)).path());
            ASSERT_TRUE(QFile::link(path(u"target.txt"_s), path(l.name)));
            makeOld(l.name, l.daysOld);
        }
        writeTsc("@x=1\r\n");
        const ProcessResult r = run(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(endFile(), "0");
        for (const QList<File> &files : {c.files, commandBaks, c.links}) {
            for (const File &f : files)
                EXPECT_EQ(QFileInfo(path(f.name)).isSymLink() || QFileInfo::exists(path(f.name)),
                          f.kept)
                    << f.name.toStdString();
        }
        EXPECT_EQ(readFile(path(u"target.txt"_s)), "kept");
    }
}

// A backup folder of the program's own naming that is a link (another user's, in a folder others
// write) leads the clean-up nowhere: the folder it names keeps its files, the log folder itself
// is still cleaned.
TEST_F(TessmarLog, CleanUpLeavesWhatALinkedBackupFolderNames)
{
    const QStringList elsewhere{u"elsewhere/tessmar_20240101_101010.log"_s,
                                u"elsewhere/tessmar.err_20240101_101010.log"_s,
                                u"elsewhere/Commands_20240101_101010.log"_s};
    for (const QString &name : elsewhere)
        makeFile(name, 40);
    makeFile(u"Data/Log/tessmar.1.log"_s, 40);
    for (const QString &bak : {u"Data/Log/LogBak"_s, u"Data/Log/CommandLogBak"_s})
        ASSERT_TRUE(QFile::link(path(u"elsewhere"_s), path(bak)));
    writeTsc("@x=1\r\n");
    const ProcessResult r = run();
    EXPECT_EQ(endFile(), "0") << r.err.constData();
    EXPECT_FALSE(QFileInfo::exists(path(u"Data/Log/tessmar.1.log"_s)));
    for (const QString &name : elsewhere)
        EXPECT_TRUE(QFileInfo::exists(path(name))) << name.toStdString();
}
