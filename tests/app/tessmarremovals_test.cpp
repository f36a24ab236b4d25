// Removals that are a step of a command, run by the real program as an unprivileged user (root
// removes everywhere): a removal that fails answers the command's error and never passes as
// done, whatever the server answers the forwarded command.
#include "app/tessmarbinary.h"
#include "support/peerwait.h"
#include "support/simserver.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class TessmarRemovals : public TessmarAsUserTest
{
protected:
    void SetUp() override
    {
        TessmarAsUserTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        app = ownFolder(u"app"_s);
        writeFile(app + u"/tessmar.ini"_s, "[General]\r\nClearCommandLog=0\r\n");
    }
    // The job folder: the user's own, or one it may read but not write (root's, 0755).
    QString jobFolder(bool Writable)
    {
        const QString job = path(u"job"_s);
        QDir(job).removeRecursively();
        if (Writable)
            return ownFolder(u"job"_s);
        EXPECT_TRUE(QDir().mkpath(job));
        EXPECT_EQ(::chmod(QFile::encodeName(job).constData(), 0755), 0);
        return job;
    }
    // A file of the job folder that the user may write.
    void writeJobFile(const QString &Name, const QByteArray &Text)
    {
        writeFile(Name, Text);
        EXPECT_EQ(::chmod(QFile::encodeName(Name).constData(), 0666), 0);
    }
    // Runs the command file Tsc as the user, started in its folder (where the result lines go
    // by default), with its results in the program folder.
    ProcessResult runAsUser(const QString &Tsc, const QByteArray &Commands)
    {
        writeFile(Tsc, Commands);
        QFile::remove(app + u"/Commands.log"_s);
        QFile::remove(app + u"/Tessmar.end"_s);
        QProcessEnvironment env = userEnv();
        env.insert(u"TESSMAR_APPDIR"_s, app);
        const UnprivilegedCommand command = unprivilegedCommand(userProgram, {Tsc});
        QProcess proc;
        proc.setWorkingDirectory(QFileInfo(Tsc).path());
        proc.setProcessEnvironment(env);
        proc.start(command.program, command.args);
        ProcessResult r;
        if (proc.waitForStarted() && waitForRunEnd(proc) &&
            proc.exitStatus() == QProcess::NormalExit)
            r.exitCode = proc.exitCode();
        r.err = proc.readAllStandardError();
        return r;
    }
    QByteArray appFile(const QString &Name) const { return readFile(app + u'/' + Name); }
    // The CMD line of the command that starts with Prefix, without its kind: "00114;NEWFILE;...".
    QByteArray cmdLine(const QByteArray &Prefix) const
    {
        for (const QByteArray &line : appFile(u"Commands.log"_s).split('\n')) {
            const QByteArray codeAndText = line.mid(4).trimmed();
            if (line.startsWith("CMD;") &&
                codeAndText.mid(codeAndText.indexOf(';') + 1).startsWith(Prefix))
                return codeAndText;
        }
        return "<no line " + Prefix + ">";
    }

    QString app;
};

QString removalScenario(const QString &Rules)
{
    return uR"({"session_key": "random", "config": {"GLOBALTIMEOUT": "5000"},
      "users": [{"id": "5", "name": "robot", "password": "robot-pass",
                 "permits": "*=-,TESSMAR=+"}],
      "rules": [)"_s +
           Rules + uR"({"match": {"inal": "TESSMARCMD"}, "reply": "OK"}]})"_s;
}

} // namespace

// A read-only job folder holding a result.csv that the user may write: NEWFILE (by the default
// name or a given one) and DELETEACTUALFILE cannot remove it. The command answers 114 naming
// the file, whatever the server answers it (OK, its own error, no login at all); it still goes
// to the server; the lines after it go under the old ones; the run's end holds 114. In a
// folder the user writes, and where there is no file, the removal is done.
TEST_F(TessmarRemovals, FailedRemovalOfTheActualFileIsTheCommandsAnswer)
{
    SimServer sim(removalScenario(
        uR"({"match": {"par": "refused.csv"}, "reply": "ERR#[12345]:Refused"},)"_s));
    ASSERT_TRUE(sim.isRunning()) << sim.errorOutput().constData();
    const QByteArray login = "IP=" + sim.address().toUtf8() + "\r\nLOGINPASS=robot-pass\r\n";
    struct Case
    {
        const char *what;
        bool writable;    // the job folder
        QByteArray old;   // the file before; "<missing>": none, "<folder>": a folder
        QByteArray lines; // the commands; the server answers refused.csv with its error 12345
        QByteArray code;  // of the removing command's CMD line
        QByteArray end;
        QByteArray after; // result.csv after
    };
    const Case cases[] = {
        {"NEWFILE", false, "OLD;1\r\n", login + "NEWFILE\r\nWRITELINEACT=new\r\n", "00114", "114",
         "OLD;1\r\nnew\r\n"},
        {"NEWFILE naming the file", false, "OLD;1\r\n",
         login + "NEWFILE=result.csv\r\nWRITELINEACT=new\r\n", "00114", "114", "OLD;1\r\nnew\r\n"},
        {"DELETEACTUALFILE", false, "OLD;1\r\n", login + "FILE=result.csv\r\nDELETEACTUALFILE\r\n",
         "00114", "114", "OLD;1\r\n"},
        {"the server's error", false, "OLD;1\r\n", login + "NEWFILE=refused.csv\r\n", "00114",
         "114", "OLD;1\r\n"},
        {"no login", false, "OLD;1\r\n", "NEWFILE\r\n", "00114", "114", "OLD;1\r\n"},
        {"a folder of the name", true, "<folder>", login + "NEWFILE\r\n", "00114", "114",
         "<folder>"},
        {"a writable folder", true, "OLD;1\r\n", login + "NEWFILE\r\nWRITELINEACT=new\r\n", "00000",
         "0", "new\r\n"},
        {"no file", false, "<missing>", login + "FILE=result.csv\r\nDELETEACTUALFILE\r\n", "00000",
         "0", "<missing>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString job = jobFolder(c.writable);
        const QString result =
            job + (c.lines.contains("refused") ? u"/refused.csv"_s : u"/result.csv"_s);
        if (c.old == "<folder>")
            ASSERT_TRUE(QDir().mkpath(result + u"/inside"_s));
        else if (c.old != "<missing>")
            writeJobFile(result, c.old);
        const qsizetype sent = sim.records().size();

        const ProcessResult r = runAsUser(job + u"/job.tsc"_s, "stoponerror=0\r\n" + c.lines);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        const QByteArray removal = c.lines.contains("DELETE") ? "DELETEACTUALFILE" : "NEWFILE";
        const QByteArray line = cmdLine(removal);
        EXPECT_TRUE(line.startsWith(c.code + ";")) << line.constData();
        if (c.code != "00000") {
            EXPECT_TRUE(line.contains(QFile::encodeName(result))) << line.constData();
        }
        EXPECT_EQ(appFile(u"Tessmar.end"_s), c.end);
        if (c.old == "<folder>")
            EXPECT_TRUE(QFileInfo(result).isDir());
        else
            EXPECT_EQ(readFile(result), c.after);
        // The server's side is kept in step: the command reached it once logged in.
        int forwarded = 0;
        const QList<QJsonObject> records = sim.records();
        for (qsizetype i = sent; i < records.size(); ++i)
            forwarded += records[i].value(u"tab"_s).toString() == QString::fromLatin1(removal);
        EXPECT_EQ(forwarded, c.lines.contains("LOGINPASS") ? 1 : 0);
    }
}

// The other command steps that remove a file and were silent when it stayed: FIL_XMLMERGE into
// three files removes the old outputs of which this comparison has none; one that cannot go (the
// job folder is read-only) would be taken for this comparison's, so the command fails with 108
// naming it.
TEST_F(TessmarRemovals, OtherCommandRemovalsThatFailAreNoSuccess)
{
    const QByteArray xml = "<r><i><k>1</k></i></r>";
    const QByteArray merge = "FIL_XMLMERGE(<job>/a.xml,<job>/b.xml,<job>/out.xml,r,i,k,0)\r\n";
    struct Case
    {
        const char *what;
        bool writable;       // the job folder
        QByteArray commands; // "<job>" stands for the job folder
        QString stays;       // the file that cannot go, in the job folder
        QByteArray code;     // of the command's CMD line
    };
    const Case cases[] = {
        {"FIL_XMLMERGE", false, merge, u"out.changed.xml"_s, "00108"},
        {"FIL_XMLMERGE in a writable folder", true, merge, {}, "00000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString job = jobFolder(c.writable);
        writeJobFile(job + u"/a.xml"_s, xml);
        writeJobFile(job + u"/b.xml"_s, xml);
        writeJobFile(job + u"/out.changed.xml"_s, "<old/>");
        QByteArray commands = c.commands;
        commands.replace("<job>", QFile::encodeName(job));

        const ProcessResult r = runAsUser(job + u"/job.tsc"_s, "stoponerror=0\r\n" + commands);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        const QByteArray line = cmdLine("FIL_XMLMERGE");
        EXPECT_TRUE(line.startsWith(c.code + ";")) << line.constData();
        EXPECT_EQ(appFile(u"Tessmar.end"_s), QByteArray::number(c.code.toInt()));
        if (c.stays.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(job + u"/out.changed.xml"_s));
            continue;
        }
        EXPECT_TRUE(line.contains(QFile::encodeName(job + u'/' + c.stays))) << line.constData();
        EXPECT_EQ(readFile(job + u'/' + c.stays), "<old/>");
    }
}
