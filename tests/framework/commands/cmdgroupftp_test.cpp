/*
 * Uploads files and folders to an FTP server started by the test and then looks into the server's
 * folder for contents, modes and files that must be absent. The fixture makes that folder and the
 * local out folder, installs the command groups and later clears what they left in the process.
 * Commands run as text through the interpreter, and failures are read from the answer, the ERROR
 * variable and the error text. Other tests check that passwords stay out of the log and that line
 * breaks in parameters are refused before anything is sent.
 */
#include "framework/commands/cmdgroupftp.h"

#include "framework/base/log.h"
#include "framework/base/logengine.h"
#include "framework/base/logsecrets.h"
#include "framework/commands/cmdgroupdev.h"
#include "framework/commands/cmdsecrets.h"
#include "framework/commands/logintcommands.h"
#include "support/cmdinterpreter.h"
#include "support/peerservers.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Gives the permission bits alone, without the file type. A file that cannot be read by stat gives
// -1, which matches no mode, so a missing file fails the comparison.
int ftpCmdFileMode(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

class FtpCommands : public ::testing::Test
{
protected:
    FtpCommands()
    {
        InstallFtpCmdGroup();
        InstallDevCmdGroup();
        // Needed for INT_ENCODETXT, which scrambles a password, as the DEV group is for DEV_SEND.
        InstallLogIntCmdGroups();
        QDir().mkpath(root());
        QDir().mkpath(m_dir.filePath(u"out/sub"_s));
        writeFile(m_dir.filePath(u"out/a.txt"_s), "a");
        writeFile(m_dir.filePath(u"out/sub/b.txt"_s), "b");
    }
    ~FtpCommands() override
    {
        SetQZCmdGroupHandler(u"FTP", {});
        SetQZCmdGroupHandler(u"DEV", {});
        // Once used, a password is masked in later log lines, so without this one test's password
        // would be hidden in the next test's log too.
        ClearLogSecrets();
    }
    QString root() const { return m_dir.filePath(u"server"_s); }
    QString local(const QString &name) const { return m_dir.filePath(u"out/"_s + name); }

    ScratchDir m_dir;
    CmdInterpreter in;
};

TEST_F(FtpCommands, UploadFileTakesPlainAndScrambledPasswords)
{
    // Percent sign, at sign, space and a letter outside ASCII are characters that a URL or a
    // command line could easily spoil on the way.
    const QString password = u"p%@ss wörd"_s;
    FtpPeer peer(root(), u"pos"_s, password);
    ASSERT_TRUE(peer.isRunning());
    const QString address = peer.address() + u"/in/"_s;

    // The "=" marks the password as plain text. The folder in does not exist on the server before
    // this upload, and the last parameter is the file's mode, read as octal.
    EXPECT_EQ(in.runText(u"FTP_UPLOADFILE(%1,%2,pos,=%3,0,P,640)"_s.arg(local(u"a.txt"_s), address,
                                                                        password)),
              u"True"_s)
        << qPrintable(in.err.EStr());
    EXPECT_EQ(readFile(root() + u"/in/a.txt"_s), QByteArray("a"));
    EXPECT_EQ(ftpCmdFileMode(root() + u"/in/a.txt"_s), 0640);

    const QString scrambled = in.runText(u"INT_ENCODETXT('%1')"_s.arg(password));
    // Without the "=" the password is taken as scrambled text and must be decoded before the
    // login.
    EXPECT_EQ(in.runText(
                  u"FTP_UPLOADFILE(%1,%2,pos,%3)"_s.arg(local(u"sub/b.txt"_s), address, scrambled)),
              u"True"_s)
        << qPrintable(in.err.EStr());
    EXPECT_EQ(readFile(root() + u"/in/b.txt"_s), QByteArray("b"));

    // A wrong password must fail with its own error number, not just with a different answer.
    EXPECT_NE(in.runText(u"FTP_UPLOADFILE(%1,%2,pos,=wrong)"_s.arg(local(u"a.txt"_s), address)),
              u"True"_s);
    EXPECT_EQ(in.cmd.GetVariable(u"ERROR"), u"101"_s);
}

TEST_F(FtpCommands, UploadFolderWithAndWithoutSubfolders)
{
    FtpPeer peer(root(), u"pos"_s, u"pw"_s);
    ASSERT_TRUE(peer.isRunning());
    const QString mask = m_dir.filePath(u"out/*.txt"_s);
    // With 0 the upload stays in the top folder, so sub/b.txt must not arrive; the second upload
    // passes 2 and goes into subfolders.
    EXPECT_EQ(in.runText(u"FTP_UPLOADFOLDER(%1,%2/flat/,pos,=pw,0)"_s.arg(mask, peer.address())),
              u"True"_s);
    EXPECT_TRUE(QFile::exists(root() + u"/flat/a.txt"_s));
    EXPECT_FALSE(QFile::exists(root() + u"/flat/sub/b.txt"_s));

    // The last two parameters are separate modes: 600 for files and 700 for the folders made on
    // the way.
    EXPECT_EQ(
        in.runText(u"FTP_UPLOADFOLDER(%1,%2/tree/,pos,=pw,2,,600,700)"_s.arg(mask, peer.address())),
        u"True"_s);
    EXPECT_EQ(readFile(root() + u"/tree/sub/b.txt"_s), QByteArray("b"));
    EXPECT_EQ(ftpCmdFileMode(root() + u"/tree/sub"_s), 0700);
    EXPECT_EQ(ftpCmdFileMode(root() + u"/tree/sub/b.txt"_s), 0600);
}

// A linked file goes up as the file; a link to nothing is named in an error, the other files
// still go up, and the command answers False.
TEST_F(FtpCommands, UploadFolderTakesLinkedFiles)
{
    FtpPeer peer(root(), u"pos"_s, u"pw"_s);
    ASSERT_TRUE(peer.isRunning());
    QDir().mkpath(m_dir.filePath(u"elsewhere"_s));
    writeFile(m_dir.filePath(u"elsewhere/o.txt"_s), "o");
    // The link's target lies outside the uploaded folder, so its content can reach the server only
    // by following the link.
    ASSERT_TRUE(QFile::link(m_dir.filePath(u"elsewhere/o.txt"_s), local(u"sub/l.txt"_s)));
    const QString mask = m_dir.filePath(u"out/*.txt"_s);
    EXPECT_EQ(in.runText(u"FTP_UPLOADFOLDER(%1,%2/tree/,pos,=pw,2)"_s.arg(mask, peer.address())),
              u"True"_s)
        << qPrintable(in.err.EStr());
    EXPECT_EQ(readFile(root() + u"/tree/sub/l.txt"_s), QByteArray("o"));
    EXPECT_FALSE(QFileInfo(root() + u"/tree/sub/l.txt"_s).isSymLink());

    // The target is never created. The link is added after the first upload, so that run is not
    // affected by it.
    ASSERT_TRUE(QFile::link(m_dir.filePath(u"elsewhere/none.txt"_s), local(u"gone.txt"_s)));
    // Uploads to a new folder, so the files found there below must come from this run and not from
    // the earlier one.
    EXPECT_EQ(in.runText(u"FTP_UPLOADFOLDER(%1,%2/again/,pos,=pw,2)"_s.arg(mask, peer.address())),
              u"False"_s);
    EXPECT_EQ(in.cmd.GetVariable(u"ERROR"), u"114"_s);
    EXPECT_TRUE(in.err.EStr().contains(local(u"gone.txt"_s))) << qPrintable(in.err.EStr());
    EXPECT_EQ(readFile(root() + u"/again/a.txt"_s), QByteArray("a"));
    EXPECT_EQ(readFile(root() + u"/again/sub/l.txt"_s), QByteArray("o"));
}

TEST_F(FtpCommands, PasswordsStayOutOfTheLogAndTheDisplay)
{
    // Parameters are counted from 1: file, address, user, password. Group and command names match
    // in any case.
    EXPECT_EQ(QZCmdSecretParams(u"ftp", u"uploadfile"), QList<int>{4});
    EXPECT_EQ(QZCmdSecretParams(u"FTP", u"UPLOADFOLDER"), QList<int>{4});
    FtpPeer peer(root(), u"pos"_s, u"Tajne1heslo"_s);
    ASSERT_TRUE(peer.isRunning());
    // The process's log, made when an earlier test took it away.
    TLogQZ &log = GlobalLog();
    // Both switches are needed: with them off the command's text might never be logged or shown,
    // and the checks below would prove nothing.
    in.cmd.fLogCommands = true;
    in.cmd.fDisplayCommands = true;
    EXPECT_EQ(in.runText(u"FTP_UPLOADFILE(%1,%2/,pos,=Tajne1heslo,1)"_s.arg(local(u"a.txt"_s),
                                                                            peer.address())),
              u"True"_s);
    // This line is logged apart from the command, so it shows that the password is masked wherever
    // it turns up later.
    Log(nullptr, 0, u"later Tajne1heslo"_s);
    EXPECT_EQ(log.LastLogString, u"later ***"_s);
    // The ring of the last lines (earlier tests' lines may fill it): none holds the password.
    const QStringList lines = log.LastLogLines();
    // An empty list would let the loop pass without having checked a single log line.
    ASSERT_FALSE(lines.isEmpty());
    for (const QString &line : lines + in.shown)
        EXPECT_FALSE(line.contains(u"Tajne1heslo"_s)) << qPrintable(line);
}

// A command file's "$0D$0A" in any piece that reaches an FTP command line: refused, nothing
// sent, the server's files kept.
TEST_F(FtpCommands, LineBreaksInParametersAreRefused)
{
    // A file of the same name lies in the server's top folder and in the upload folder, so a
    // DELETE would be noticed in either of them.
    QDir().mkpath(root() + u"/in"_s);
    writeFile(root() + u"/victim.txt"_s, "keep");
    writeFile(root() + u"/in/victim.txt"_s, "keep");
    FtpPeer peer(root(), u"pos"_s, u"pw"_s);
    ASSERT_TRUE(peer.isRunning());
    const QString file = local(u"a.txt"_s);
    const QString srv = peer.address();
    // FTP ends a command at CR LF, so if the decoded break were sent, the rest would arrive as a
    // command of its own.
    const QString evil = u"$0D$0ADELE victim.txt"_s;
    struct Case
    {
        // In line, %1 is the local file, %2 the server and %3 the text with the break; piece is
        // the name by which the error must call the refused parameter.
        QString line, piece;
    } cases[] = {
        {u"FTP_UPLOADFILE(%1,%2/in%3/,pos,=pw)"_s, u"složka"_s},
        {u"FTP_UPLOADFILE(%1,%2/in/a%3,pos,=pw)"_s, u"název souboru"_s},
        {u"FTP_UPLOADFILE(%1,%2/in/,pos%3,=pw)"_s, u"uživatel"_s},
        {u"FTP_UPLOADFILE(%1,%2/in/,pos,=pw%3)"_s, u"heslo"_s},
        {u"FTP_UPLOADFILE(%1,%2/in/,pos,=pw,0,P%3)"_s, u"volby"_s},
        {u"FTP_UPLOADFILE(%1,%2/in/,pos,=pw,0,,644%3)"_s, u"práva"_s},
        {u"FTP_UPLOADFOLDER(%1,%2/in/,pos,=pw,0,,644%3)"_s, u"práva"_s},
        {u"FTP_UPLOADFOLDER(%1,%2/new/,pos,=pw,0,,,755%3)"_s, u"práva"_s},
        {u"FTP_UPLOADFOLDER(%1,%2/in/,pos,=pw,0,B%3)"_s, u"volby"_s},
    };
    for (const Case &c : cases) {
        const QString line = c.line.arg(file, srv, evil);
        // Cleared for each case, or the text of an earlier refusal could satisfy the check for
        // this one.
        in.err.ClearError();
        EXPECT_EQ(in.runText(line), u"False"_s) << qPrintable(line);
        EXPECT_EQ(in.cmd.GetVariable(u"ERROR"), u"613"_s) << qPrintable(line);
        EXPECT_TRUE(in.err.EStr().contains(u"FTP "_s + c.piece + u":"_s))
            << qPrintable(line + u": "_s + in.err.EStr());
    }

    // The folder of a device's FTP target.
    EXPECT_NE(in.runText(u"DEV_SEND(FTP,'%1,in%2,pos,=pw',data)"_s.arg(srv, evil)), u"OK"_s);
    EXPECT_TRUE(in.err.EStr().contains(u"FTP složka:"_s)) << qPrintable(in.err.EStr());

    // Not even a login was seen, so the check comes before the connection is used.
    EXPECT_EQ(peer.commands().size(), 0) << "nothing reached the server";
    EXPECT_EQ(readFile(root() + u"/victim.txt"_s), QByteArray("keep"));
    EXPECT_EQ(readFile(root() + u"/in/victim.txt"_s), QByteArray("keep"));
    // A proper upload to the same server must still work, which shows that the refusals came from
    // the line breaks and not from the server or the other parameters.
    EXPECT_EQ(in.runText(u"FTP_UPLOADFILE(%1,%2/in/,pos,=pw,0,P,644)"_s.arg(file, srv)), u"True"_s)
        << qPrintable(in.err.EStr());
    EXPECT_EQ(readFile(root() + u"/in/a.txt"_s), QByteArray("a"));
}

// DEV_SEND answers the device layer's result text; a device without connection takes the data.
TEST_F(FtpCommands, DeviceSendAnswersTheLayersText)
{
    EXPECT_EQ(in.runText(u"DEV_SEND(NIC,,data)"_s), u"OK"_s);
    EXPECT_EQ(in.cmd.GetVariable(u"ERROR"), u"0"_s);
    // An unknown command makes run return false even though its group is installed.
    EXPECT_FALSE(in.run(u"DEV_NOSUCH()"_s));
    EXPECT_FALSE(in.run(u"FTP_NOSUCH()"_s));
}

} // namespace
