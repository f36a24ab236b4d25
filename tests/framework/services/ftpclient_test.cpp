#include "framework/services/ftpclient.h"

#include "framework/base/appwait.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/base/logengine.h"
#include "framework/base/logsecrets.h"
#include "framework/base/progress.h"
#include "support/peerservers.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/stoppedprogress.h"
#include "support/tempfileswap.h"
#include "support/testfiles.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QString kUser = u"pos"_s;

// The log lines written while the object lives.
struct FtpLogLines
{
    FtpLogLines()
    {
        GlobalLog().OnRawLog = [this](ObjectRef, uint8_t, bool, bool, int32_t, const QString &,
                                      const QString &What) { lines.append(What); };
    }
    ~FtpLogLines() { GlobalLog().OnRawLog = nullptr; }
    QStringList lines;
};

int fileMode(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

class FtpClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(root());
        QDir().mkpath(local());
    }
    QString root() const { return m_dir.filePath(u"server"_s); }
    QString local() const { return m_dir.filePath(u"local"_s); }
    QString localFile(const QString &name, const QByteArray &data) const
    {
        const QString path = local() + u'/' + name;
        QDir().mkpath(QFileInfo(path).path());
        writeFile(path, data);
        return path;
    }

    ScratchDir m_dir;
    TErr err;
};

TEST(FtpAddress, SplitsServerFolderAndFile)
{
    struct Case
    {
        QString address, server, root, file;
    } cases[] = {
        {u"ftp://host:2121/in/data/"_s, u"host:2121"_s, u"/in/data/"_s, u""_s},
        {u"srv\\in\\a.txt"_s, u"srv"_s, u"/in/"_s, u"a.txt"_s},
        {u"srv/a.txt"_s, u"srv"_s, u"/a.txt/"_s, u""_s},
        {u"srv//a.txt"_s, u"srv"_s, u"/"_s, u"a.txt"_s},
        {u"  ftp://srv  "_s, u"srv"_s, u"/"_s, u""_s},
        {u"srv/a/b/c.txt"_s, u"srv"_s, u"/a/b/"_s, u"c.txt"_s},
    };
    for (const Case &c : cases) {
        TFTPQZ ftp(nullptr);
        ftp.SetFTPAddress(c.address);
        EXPECT_EQ(ftp.FTPServer(), c.server) << qPrintable(c.address);
        EXPECT_EQ(ftp.FTPRootFolder(), c.root) << qPrintable(c.address);
        EXPECT_EQ(ftp.FTPFileName(), c.file) << qPrintable(c.address);
        EXPECT_EQ(ftp.FTPAddress(), u"ftp://"_s + c.server + c.root + c.file);
    }
}

TEST(FtpAddress, UploadAddressHasNoDoubledSlash)
{
    struct Case
    {
        QString server, base, sub, expected;
    } cases[] = {
        {u"srv"_s, u"in"_s, u"a.txt"_s, u"ftp://srv/in/a.txt"_s},
        {u"srv/"_s, u"/in//"_s, u"/a.txt"_s, u"ftp://srv/in/a.txt"_s},
        {u"srv"_s, u""_s, u"a.txt"_s, u"ftp://srv/a.txt"_s},
        {u"srv\\"_s, u"\\in\\x"_s, u"sub\\a.txt"_s, u"ftp://srv/in/x/sub/a.txt"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ftpUploadAddress(c.server, c.base, c.sub), c.expected)
            << qPrintable(c.server + u'|' + c.base + u'|' + c.sub);
}

TEST(FtpAddress, OptionLetters)
{
    EXPECT_EQ(FTPOptionsFromLetters(u"P,b"), TFTPQZOptions(ftxoPassive | ftxoForceBinary));
    EXPECT_EQ(FTPOptionsFromLetters(u"a;P", u";"), TFTPQZOptions(ftxoPassive | ftxoForceAscii));
    EXPECT_EQ(FTPOptionsFromLetters(u"A"), TFTPQZOptions(ftxoForceAscii));
    EXPECT_EQ(FTPOptionsFromLetters(u"PB"), TFTPQZOptions());
}

TEST_F(FtpClient, CreatesMissingFoldersWithTheirRightsAndUploadsThere)
{
    QDir().mkpath(root() + u"/a"_s);
    FtpPeer peer(root(), kUser, u"secret"_s);
    ASSERT_TRUE(peer.isRunning()) << peer.errorOutput().toStdString();
    const QByteArray data("line 1\r\nline 2\r\n");
    const QString src = localFile(u"report.txt"_s, data);

    TFTPQZ ftp(&err);
    ftp.SetFTPAddress(u"ftp://"_s + peer.address() + u"/a/b/c/"_s);
    ftp.NewFTPDirCHMOD = u"750"_s;
    ASSERT_TRUE(ftp.Connect(kUser, u"secret")) << qPrintable(err.EStr());
    EXPECT_EQ(ftp.ActFolder(), u"/a/b/c"_s);
    EXPECT_TRUE(ftp.WriteFileToActFolder(src, {}, u"640")) << qPrintable(err.EStr());
    EXPECT_TRUE(ftp.FTPFileExists(u"report.txt"));
    EXPECT_FALSE(ftp.FTPFileExists(u"missing.txt"));
    ftp.DisConnect();

    EXPECT_EQ(peer.argsOf(u"MKD"_s), (QStringList{u"b"_s, u"c"_s}));
    EXPECT_EQ(fileMode(root() + u"/a/b"_s), 0750);
    EXPECT_EQ(fileMode(root() + u"/a/b/c"_s), 0750);
    EXPECT_EQ(fileMode(root() + u"/a/b/c/report.txt"_s), 0640);
    EXPECT_EQ(readFile(root() + u"/a/b/c/report.txt"_s), data);
    EXPECT_EQ(peer.argsOf(u"TYPE"_s), QStringList{u"A"_s}) << "text goes in ASCII mode";
    EXPECT_EQ(err.ErrCounter(), 0) << qPrintable(err.EStr());
}

TEST_F(FtpClient, BinaryFilesArriveUnchangedAndNamesComeFromTheSource)
{
    FtpPeer peer(root(), kUser, u"pw"_s);
    ASSERT_TRUE(peer.isRunning());
    QByteArray data;
    for (int i = 0; i < 300000; ++i)
        data.append(char(i * 7 % 256));
    const QString src = localFile(u"Výkaz 1.CSV"_s, data);
    EXPECT_TRUE(FTPUploadFile(&err, src, u"ftp://"_s + peer.address() + u"/in/"_s, {}, false, {},
                              u"pw", kUser))
        << qPrintable(err.EStr());
    EXPECT_EQ(readFile(root() + u"/in/v_kaz_1.csv"_s), data);
    EXPECT_TRUE(peer.argsOf(u"TYPE"_s).contains(u"I"_s));

    // Forced modes win over the content.
    EXPECT_TRUE(FTPUploadFileTo(&err, src, peer.address(), u"\\in\\", u"named.bin", kUser, u"pw",
                                ftxoForceAscii | ftxoPassive, false, {}));
    const QString text = localFile(u"t.txt"_s, "a\r\nb\r\n");
    EXPECT_TRUE(FTPUploadFileTo(&err, text, peer.address(), u"in", u"/named.txt", kUser, u"pw",
                                ftxoForceBinary, false, {}));
    EXPECT_TRUE(QFile::exists(root() + u"/in/named.bin"_s));
    EXPECT_EQ(readFile(root() + u"/in/named.txt"_s), QByteArray("a\r\nb\r\n"));
    EXPECT_EQ(peer.argsOf(u"TYPE"_s), (QStringList{u"I"_s, u"A"_s, u"I"_s}));
}

TEST_F(FtpClient, PasswordsAreSentAsTheyAre)
{
    const QString src = localFile(u"p.bin"_s, QByteArray("\x01\x02", 2));
    for (const QString &password :
         {u"50%off"_s, u"a@b"_s, u" two words "_s, u"Příliš žluťoučký"_s, u"%41%"_s}) {
        ScratchDir home;
        FtpPeer peer(home.path(), kUser, password);
        ASSERT_TRUE(peer.isRunning());
        TErr e;
        EXPECT_TRUE(FTPUploadFile(&e, src, peer.address() + u"/"_s, {}, false, {}, password, kUser))
            << qPrintable(password + u": "_s + e.EStr());
        EXPECT_TRUE(QFileInfo(home.filePath(u"p.bin"_s)).isFile()) << qPrintable(password);
    }
}

TEST_F(FtpClient, TheLogShowsNoPassword)
{
    FtpPeer peer(root(), kUser, u"hidden-pw"_s);
    ASSERT_TRUE(peer.isRunning());
    const QString src = localFile(u"x.txt"_s, "x");
    FtpLogLines log;
    EXPECT_TRUE(
        FTPUploadFile(&err, src, peer.address() + u"/"_s, {}, false, {}, u"hidden-pw", kUser));
    EXPECT_TRUE(log.lines.contains(u"PASS ***********"_s)) << qPrintable(log.lines.join(u'|'));
    EXPECT_TRUE(log.lines.contains(u"USER pos"_s));
    for (const QString &line : log.lines)
        EXPECT_FALSE(line.contains(u"hidden-pw"_s)) << qPrintable(line);
}

TEST(FtpAddress, AControlCharacterInAPartRefusesTheAddress)
{
    struct Case
    {
        QString address;
        std::optional<FtpPiece> refused;
    } cases[] = {
        {u"srv\r\nDELE x/in/a.txt"_s, FtpPiece::Server},
        {u"srv/in\r\nDELE x/"_s, FtpPiece::Folder},
        {u"srv/in/a\tb/c.txt"_s, FtpPiece::Folder},
        {u"srv/in/a\x7F.txt"_s, FtpPiece::FileName},
        {u"srv\n"_s, std::nullopt}, // trimmed away, on no command line
        {u"srv/in/a.txt"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ftpSplitAddress(c.address).controlPiece, c.refused) << qPrintable(c.address);
        TErr e;
        TFTPQZ ftp(&e);
        ftp.SetFTPAddress(c.address);
        if (c.refused) {
            EXPECT_FALSE(ftp.Connect(kUser, u"pw"));
            EXPECT_EQ(e.XFirstError(), 613) << qPrintable(c.address);
        }
    }
}

TEST(FtpAddress, TheUserInfoPasswordIsTheSecretOfAnAddress)
{
    struct Case
    {
        QString address;
        QString password;
    } cases[] = {
        {u"ftp://pos:Heslo1@127.0.0.1:2121/in/a.txt"_s, u"Heslo1"_s},
        {u"  FTP://pos:a\"b;c@srv/"_s, u"a\"b;c"_s},
        // The last "@" of the host part ends the user-info; the first ":" begins the password.
        {u"pos:p@ss:w@srv\\in\\"_s, u"p@ss:w"_s},
        {u"ftp://pos:@srv/"_s, {}},
        {u"ftp://pos@srv:21/"_s, {}},
        {u"127.0.0.1:2121/in/"_s, {}},
        {{}, {}},
        // A ":" that no port follows: the password holds a "/" or "\\" and ends at the "@"
        // behind it, the last one before the host part's "/".
        {u"ftp://pos:ab/cd9xyz@127.0.0.1:1/in/"_s, u"ab/cd9xyz"_s},
        {u"ftp://pos:ab\\cd9xyz@127.0.0.1:1/in/"_s, u"ab\\cd9xyz"_s},
        {u"pos:/ab@srv/in/"_s, u"/ab"_s},
        {u"ftp://pos://ab@srv/in/"_s, u"//ab"_s},
        {u"pos://ab@srv,/in/,user,=pw"_s, u"//ab"_s}, // no file-transfer scheme
        {u"sFTP://pos:ab@srv/in/"_s, u"ab"_s},
        {u"\"ftp://pos:ab/cd@srv/in/\""_s, u"ab/cd"_s},
        {u"srv:x/in/"_s, {}},
        // a user holding "@"
        {u"ftp://pos@firma.cz:Ab@cd9@srv/in/"_s, u"Ab@cd9"_s},
        {u"ftp://pos@firma.cz:ab/cd@srv/in/"_s, u"ab/cd"_s},
        // The last "@" before a "/" ends the password, whatever stands between: an "@" and a
        // "/", digits like a port. More than the password rather than a piece of it.
        {u"ftp://pos:Qa@b/c9xyz@127.0.0.1:1/in/"_s, u"Qa@b/c9xyz"_s},
        {u"ftp://pos:12/abXyz9@127.0.0.1:1/in/"_s, u"12/abXyz9"_s},
        {u"pos:Qz7',Kv9Wx@127.0.0.1:1/in/,user,=Wq"_s, u"Qz7',Kv9Wx"_s},
        {u"ftp://pos@srv:21/in/a@b/"_s, u"21/in/a"_s},
        {u"srv:21/in/a@b:c/"_s, u"21/in/a"_s},
        // an "@" behind the last "/": a file's or a device's user, unless no other one ends it
        {u"ftp://pos:ab/c@d@srv:21/in/x@y.txt"_s, u"ab/c@d"_s},
        {u"pos:pw@srv,/in/,pos@firma.cz,=pw"_s, u"pw"_s},
        {u"pos:a/b@srv,,pos,=pw"_s, u"a/b"_s},
        {u"srv:21/in/a@b.txt"_s, u"21/in/a"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ftpAddressPassword(c.address), c.password) << qPrintable(c.address);

    // The client's split of such an address takes "\\" for "/" and puts the password's parts
    // in the server and the folder: its logged texts show no part of the password either.
    ClearLogSecrets();
    TErr e;
    TFTPQZ ftp(&e);
    ftp.SetFTPAddress(u"ftp://pos:ab\\cd9xyz@srv/in/"_s);
    for (QString text : {ftp.FTPAddress(), u"CWD /cd9xyz@srv"_s}) {
        MaskLogSecrets(text);
        EXPECT_FALSE(text.contains(u"cd9"_s) || text.contains(u"ab/"_s)) << qPrintable(text);
    }
    ClearLogSecrets();
}

// Each text that reaches a command line, with a line break and a command behind it: refused
// before the connection is made, and the command never reaches the server.
TEST_F(FtpClient, ALineBreakInAnyPieceIsRefusedBeforeAnythingIsSent)
{
    QDir().mkpath(root() + u"/in"_s);
    writeFile(root() + u"/victim.txt"_s, "keep");
    writeFile(root() + u"/in/victim.txt"_s, "keep");
    FtpPeer peer(root(), kUser, u"pw"_s);
    ASSERT_TRUE(peer.isRunning());
    const QString src = localFile(u"a.txt"_s, "a");
    const QString srv = peer.address();
    for (const QString &brk : {u"\r"_s, u"\n"_s, u"\r\n"_s}) {
        const QString evil = brk + u"DELE victim.txt"_s;
        struct Case
        {
            QString piece, address, user, password, rights, dirRights;
        } cases[] = {
            {u"server"_s, srv + evil + u"/in/"_s, kUser, u"pw"_s, {}, {}},
            {u"složka"_s, srv + u"/in"_s + evil + u"/"_s, kUser, u"pw"_s, {}, {}},
            {u"název souboru"_s, srv + u"/in/a"_s + evil, kUser, u"pw"_s, {}, {}},
            {u"uživatel"_s, srv + u"/in/"_s, kUser + evil, u"pw"_s, {}, {}},
            {u"heslo"_s, srv + u"/in/"_s, kUser, u"pw"_s + evil, {}, {}},
            {u"práva"_s, srv + u"/in/"_s, kUser, u"pw"_s, u"644"_s + evil, {}},
            {u"práva"_s, srv + u"/new/"_s, kUser, u"pw"_s, {}, u"755"_s + evil},
        };
        for (const Case &c : cases) {
            const QString what = c.piece + u" "_s + QString::number(brk.size());
            TErr e;
            FtpLogLines log;
            const bool ok =
                c.dirRights.isEmpty()
                    ? FTPUploadFile(&e, src, c.address, c.rights, false, {}, c.password, c.user)
                    : FTPUploadFiles(&e, src, c.address, c.user, c.password, false, {}, false, {},
                                     c.dirRights);
            EXPECT_FALSE(ok) << qPrintable(what);
            EXPECT_EQ(e.XFirstError(), 613) << qPrintable(what + u": "_s + e.EStr());
            EXPECT_TRUE(e.EStr().contains(u"FTP "_s + c.piece + u":"_s)) << qPrintable(e.EStr());
            for (const QString &line : log.lines + QStringList{e.EStr()})
                EXPECT_FALSE(line.contains(u"victim"_s)) << qPrintable(what + u": "_s + line);
        }
    }
    EXPECT_EQ(peer.commands().size(), 0) << "nothing reached the server";
    EXPECT_EQ(readFile(root() + u"/victim.txt"_s), QByteArray("keep"));
    EXPECT_EQ(readFile(root() + u"/in/victim.txt"_s), QByteArray("keep"));

    EXPECT_TRUE(FTPUploadFile(&err, src, srv + u"/in/"_s, u"644", false, {}, u"pw", kUser))
        << qPrintable(err.EStr());
    EXPECT_EQ(readFile(root() + u"/in/a.txt"_s), QByteArray("a"));
    EXPECT_EQ(readFile(root() + u"/in/victim.txt"_s), QByteArray("keep"));
}

// Names found while connected: local files and folders of an upload, remote names asked for.
TEST_F(FtpClient, ALineBreakInANameFoundLaterIsRefused)
{
    QDir().mkpath(root() + u"/in"_s);
    writeFile(root() + u"/in/victim.txt"_s, "keep");
    FtpPeer peer(root(), kUser, u"pw"_s);
    ASSERT_TRUE(peer.isRunning());
    struct Case
    {
        QString localName, piece;
    } cases[] = {
        {u"file/x\r\nDELE victim.txt"_s, u"název souboru"_s},
        {u"folder/s\nDELE victim.txt/b.txt"_s, u"složka"_s},
    };
    for (const Case &c : cases) {
        const QString base = c.localName.section(u'/', 0, 0);
        localFile(c.localName, "x");
        TErr e;
        EXPECT_FALSE(FTPUploadFiles(&e, local() + u'/' + base + u"/*"_s, peer.address() + u"/in/"_s,
                                    kUser, u"pw", true, {}, false, u"600", {}));
        EXPECT_EQ(e.XFirstError(), 613) << qPrintable(c.localName + u": "_s + e.EStr());
        EXPECT_TRUE(e.EStr().contains(c.piece)) << qPrintable(e.EStr());
    }

    TFTPQZ ftp(&err);
    ftp.SetFTPAddress(peer.address() + u"/in/"_s);
    ftp.SetFTPQZOptions(ftxDownDeleteAfterDowload | ftxDownErrorIfNotExist);
    ASSERT_TRUE(ftp.Connect(kUser, u"pw"));
    const QString evil = u"victim.txt\r\nDELE victim.txt"_s;
    EXPECT_FALSE(ftp.FTPFileExists(evil));
    EXPECT_FALSE(ftp.LoadFileFromActFolder(evil, local() + u"/got.txt"_s));
    EXPECT_FALSE(ftp.ChangeDirCreate(u"in\nDELE victim.txt"));
    EXPECT_EQ(err.ErrCounter(), 3);
    EXPECT_EQ(err.XLastError(), 613);
    ftp.DisConnect();
    for (const QJsonObject &cmd : peer.commands())
        EXPECT_NE(cmd.value(u"cmd"_s).toString(), u"DELE"_s);
    EXPECT_EQ(readFile(root() + u"/in/victim.txt"_s), QByteArray("keep"));
}

TEST_F(FtpClient, UsesTlsWhenTheServerOffersItAndChecksItsCertificate)
{
    ScratchDir certs;
    ASSERT_TRUE(makeTestCertificate(certs.path()));
    const PeerTls tls{certs.filePath(u"cert.pem"_s), certs.filePath(u"key.pem"_s)};
    FtpPeer peer(root(), kUser, u"pw"_s, tls);
    ASSERT_TRUE(peer.isRunning()) << peer.errorOutput().toStdString();
    const QString src = localFile(u"s.txt"_s, "secure");

    {
        ScopedEnv ca("SSL_CERT_FILE", tls.cert.toUtf8());
        EXPECT_TRUE(FTPUploadFile(&err, src, peer.address() + u"//s.txt"_s, {}, false, ftxoPassive,
                                  u"pw", kUser))
            << qPrintable(err.EStr());
    }
    EXPECT_EQ(readFile(root() + u"/s.txt"_s), QByteArray("secure"));
    bool passOverTls = false;
    for (const QJsonObject &c : peer.commands())
        if (c.value(u"cmd"_s).toString() == u"PASS"_s)
            passOverTls = c.value(u"tls"_s).toBool();
    EXPECT_FALSE(peer.argsOf(u"AUTH"_s).isEmpty());
    EXPECT_TRUE(passOverTls);

    // A certificate nobody vouches for: no login.
    ScopedEnv ca("SSL_CERT_FILE", QByteArray("/nonexistent-ca.pem"));
    TErr e;
    EXPECT_FALSE(FTPUploadFile(&e, src, peer.address() + u"//t.txt"_s, {}, false, ftxoPassive,
                               u"pw", kUser));
    EXPECT_EQ(e.XFirstError(), 101);
    EXPECT_FALSE(QFile::exists(root() + u"/t.txt"_s));
}

TEST_F(FtpClient, UploadsAFolderWithOrWithoutItsSubfolders)
{
    FtpPeer peer(root(), kUser, u"pw"_s);
    ASSERT_TRUE(peer.isRunning());
    localFile(u"out/a.xml"_s, "<a/>");
    localFile(u"out/b.txt"_s, "b");
    localFile(u"out/sub/deep/c.xml"_s, "<c/>");

    EXPECT_TRUE(FTPUploadFiles(&err, local() + u"/out/*.xml"_s, peer.address() + u"/flat/"_s, kUser,
                               u"pw", false, {}, false, {}, {}));
    EXPECT_TRUE(QFile::exists(root() + u"/flat/a.xml"_s));
    EXPECT_FALSE(QFile::exists(root() + u"/flat/b.txt"_s));
    EXPECT_FALSE(QDir(root() + u"/flat/sub"_s).exists());

    EXPECT_TRUE(FTPUploadFiles(&err, local() + u"/out/*.xml"_s, peer.address() + u"/tree/"_s, kUser,
                               u"pw", true, {}, false, u"600", u"700"));
    EXPECT_TRUE(QFile::exists(root() + u"/tree/a.xml"_s));
    EXPECT_EQ(readFile(root() + u"/tree/sub/deep/c.xml"_s), QByteArray("<c/>"));
    EXPECT_EQ(fileMode(root() + u"/tree/sub/deep"_s), 0700);
    EXPECT_EQ(fileMode(root() + u"/tree/sub/deep/c.xml"_s), 0600);
    EXPECT_EQ(err.ErrCounter(), 0) << qPrintable(err.EStr());
}

TEST_F(FtpClient, DownloadsAndDeletesAfterwards)
{
    writeFile(root() + u"/get.bin"_s, QByteArray("\x00\x01payload", 9));
    FtpPeer peer(root(), kUser, u"pw"_s);
    ASSERT_TRUE(peer.isRunning());
    TFTPQZ ftp(&err);
    ftp.SetFTPAddress(peer.address() + u"/"_s);
    ftp.SetFTPQZOptions(ftxDownDeleteAfterDowload | ftxoPassive);
    ASSERT_TRUE(ftp.Connect(kUser, u"pw"));
    EXPECT_FALSE(ftp.LoadFileFromActFolder(u"none.bin", local() + u"/none.bin"_s));
    EXPECT_EQ(err.ErrCounter(), 0) << "a missing file is no error without the option";
    EXPECT_TRUE(ftp.LoadFileFromActFolder(u"get.bin", local() + u"/got.bin"_s));
    EXPECT_EQ(readFile(local() + u"/got.bin"_s), QByteArray("\x00\x01payload", 9));
    EXPECT_FALSE(QFile::exists(root() + u"/get.bin"_s));
}

// A download that fails half-way (files may grow to 64 KiB here) keeps the old local file and
// the server's file; nothing is left beside the old one.
TEST_F(FtpClient, AFailedDownloadKeepsTheOldFile)
{
    QByteArray big(256 * 1024, 'x');
    writeFile(root() + u"/big.bin"_s, big);
    const QString target = localFile(u"big.bin"_s, "old");
    FtpPeer peer(root(), kUser, u"pw"_s);
    ASSERT_TRUE(peer.isRunning());
    const int failed = runInChild(
        [&] {
            TErr e;
            TFTPQZ ftp(&e);
            ftp.SetFTPAddress(peer.address() + u"/"_s);
            ftp.SetFTPQZOptions(ftxDownDeleteAfterDowload | ftxoPassive);
            if (!ftp.Connect(kUser, u"pw"))
                return 1;
            return (ftp.LoadFileFromActFolder(u"big.bin", target) ? 2 : 0) |
                   (e.XLastError() != 0 ? 0 : 4);
        },
        {.fileSizeLimit = 64 * 1024});
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(readFile(target).left(16), "old");
    EXPECT_TRUE(readFile(root() + u"/big.bin"_s) == big);
    EXPECT_EQ(QDir(local()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{u"big.bin"_s});
}

// Someone who may change the local folder moves the download's new file away and puts a link to
// another file at its name: the download fails, the old file and the server's stay, and nothing
// is written through the link.
TEST_F(FtpClient, ADownloadWhoseNewFileWasMovedAwayFailsAndWritesNothingElse)
{
    const QByteArray payload(256 * 1024, 'p');
    const QString target = local() + u"/got.bin"_s;
    const QString victim = m_dir.filePath(u"victim.txt"_s);
    writeFile(victim, "private");
    FtpPeer peer(root(), kUser, u"pw"_s);
    ASSERT_TRUE(peer.isRunning());
    TFTPQZ ftp(&err);
    ftp.SetFTPAddress(peer.address() + u"/"_s);
    ftp.SetFTPQZOptions(ftxDownDeleteAfterDowload | ftxoPassive);
    ASSERT_TRUE(ftp.Connect(kUser, u"pw"));
    writeFile(root() + u"/get.bin"_s, payload);
    writeFile(target, "old");
    err.ClearError();
    TempFileSwap swap(local(), victim, TempFileSwap::At::ThePut);
    const bool loaded = ftp.LoadFileFromActFolder(u"get.bin", target);
    swap.stop();
    ASSERT_EQ(swap.swapped(), 1);
    EXPECT_FALSE(loaded);
    EXPECT_NE(err.XLastError(), 0);
    EXPECT_TRUE(err.EStrMsg().contains(u"moved or replaced at its temporary name"_s))
        << qPrintable(err.EStrMsg());
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(readFile(victim), "private");
    EXPECT_TRUE(readFile(root() + u"/get.bin"_s) == payload);
}

TEST_F(FtpClient, AStopEndsTheSessionsWork)
{
    FtpPeer peer(root(), kUser, u"pw"_s);
    ASSERT_TRUE(peer.isRunning());
    const QString src = localFile(u"s.txt"_s, "s");
    StoppedProgress progress;
    progress.ShowPBAssignEventsqzPB();
    TFTPQZ ftp(&err);
    ftp.SetShowProgress(true);
    ftp.SetFTPAddress(peer.address() + u"/in/"_s);
    EXPECT_FALSE(ftp.Connect(kUser, u"pw"));
    qzPBDetach();
    EXPECT_EQ(err.XFirstError(), 104) << qPrintable(err.EStr());
    const int errors = err.ErrCounter();
    EXPECT_FALSE(ftp.ChangeDirCreate(u"in"));
    EXPECT_FALSE(ftp.WriteFileToActFolder(src, {}, {}));
    EXPECT_EQ(err.ErrCounter(), errors) << "later calls end at once";
    EXPECT_FALSE(QFile::exists(root() + u"/in/s.txt"_s));
}

// Without a progress display the work still asks the stop signal.
TEST_F(FtpClient, TheApplicationEndingStopsTheWork)
{
    FtpPeer peer(root(), kUser, u"pw"_s);
    ASSERT_TRUE(peer.isRunning());
    const QString src = localFile(u"s.txt"_s, "s");
    RequestTerminate();
    const bool done =
        FTPUploadFile(&err, src, peer.address() + u"/in/"_s, {}, false, {}, u"pw", kUser);
    ResetAppTerminateFlags();
    EXPECT_FALSE(done);
    EXPECT_EQ(err.XFirstError(), 104) << qPrintable(err.EStr());
    EXPECT_EQ(err.ErrCounter(), 1) << qPrintable(err.EStr());
    EXPECT_FALSE(QFile::exists(root() + u"/in/s.txt"_s));
}

TEST_F(FtpClient, Failures)
{
    FtpPeer peer(root(), kUser, u"pw"_s);
    ASSERT_TRUE(peer.isRunning());
    const QString src = localFile(u"f.txt"_s, "f");
    struct Case
    {
        QString what, address, password, file;
        int code;
    } cases[] = {
        {u"no server"_s, u""_s, u"pw"_s, src, 105},
        {u"wrong password"_s, peer.address() + u"/f.txt"_s, u"bad"_s, src, 101},
        {u"nobody listening"_s, u"127.0.0.1:1/f.txt"_s, u"pw"_s, src, 101},
        {u"missing source"_s, peer.address() + u"/f.txt"_s, u"pw"_s, local() + u"/none"_s, 103},
    };
    for (const Case &c : cases) {
        TErr e;
        EXPECT_FALSE(FTPUploadFile(&e, c.file, c.address, {}, false, {}, c.password, kUser))
            << qPrintable(c.what);
        EXPECT_EQ(e.XFirstError(), c.code) << qPrintable(c.what + u": "_s + e.EStr());
    }

    // A folder that cannot be made: 114 for the level, 125 for the path.
    writeFile(root() + u"/blocker"_s, "file, not folder");
    TErr e;
    TFTPQZ ftp(&e);
    ftp.SetFTPAddress(peer.address() + u"/blocker/sub/"_s);
    EXPECT_FALSE(ftp.Connect(kUser, u"pw"));
    EXPECT_EQ(e.XFirstError(), 114) << qPrintable(e.EStr());
    EXPECT_EQ(e.XLastError(), 125);
    EXPECT_TRUE(e.EStr().contains(u"Nelze vytvořit složku FTP blocker"_s)) << qPrintable(e.EStr());

    // Not connected.
    TErr n;
    TFTPQZ idle(&n);
    EXPECT_FALSE(idle.WriteFileToActFolder(src, {}, {}));
    EXPECT_EQ(n.XLastError(), 105);
}

} // namespace
