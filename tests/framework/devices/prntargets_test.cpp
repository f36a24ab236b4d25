/*
 * Checks the file, mail and FTP targets of the print layer by reading back what arrived in a
 * scratch folder or at a test server. A target's settings travel as one comma-separated string
 * with "$" escapes; the tests build it with JoinCommaEscaped, or write it by hand where decoding
 * matters. A target is called either directly, which yields its status text, or through
 * ProcessDataEasy, which answers "OK" or an error text. The layer reports into the fixture's one
 * error object, so tests that read its first error in a loop clear it before each call.
 */
#include "framework/devices/prntargets.h"

#include "framework/base/appfolders.h"
#include "framework/base/errorobject.h"
#include "framework/base/logengine.h"
#include "framework/base/logsecrets.h"
#include "framework/devices/devicecodec.h"
#include "framework/devices/prndevicevcl.h"
#include "framework/text/dollarescapes.h"
#include "support/peerservers.h"
#include "support/python.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/simserver.h"
#include "support/testfiles.h"

#include <QDate>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Python's email package: sender, recipient, subject, the text parts and attachment names.
const QString kPrnTargetParseMail = uR"(
import email, json, sys
from email import policy
msg = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)
texts, files = [], []
for p in msg.walk():
    if p.is_multipart():
        continue
    if p.get_filename():
        files.append(p.get_filename())
    texts.append(p.get_payload(decode=True).decode(p.get_content_charset() or 'cp1250'))
print(json.dumps({'from': str(msg['From']), 'to': str(msg['To']), 'subject': str(msg['Subject']),
                  'texts': texts, 'files': files}))
)"_s;

// Gives year, month and day as eight digits. With ".txt" added this is the file name that the file
// and FTP targets use when the settings name none.
QString prnTargetToday()
{
    return QDate::currentDate().toString(u"yyyyMMdd"_s);
}

class PrnTargets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        // The temporary folder is kept apart from dir, so the mail test can look there for an
        // attachment file left behind.
        SetTmpDatDir(tmp.path() + u'/');
    }
    // Builds the device record for a direct call. Its name, "Tiskárna", comes back in brackets in
    // the error texts, which tells a direct call from one through ProcessDataEasy, where "EP"
    // stands there.
    TPrnDevSet set(const QString &Code, const QString &Pars) const
    {
        TPrnDevSet s;
        s.dvID = u"7"_s;
        s.dvName = u"Tiskárna"_s;
        s.dvConType = Code;
        s.dvConPars = Pars;
        return s;
    }
    // A mail server offering STARTTLS with a certificate this process trusts.
    void startTlsPeer(const QString &user, const QString &password)
    {
        // A failed ASSERT leaves this helper but not the test, which is why the callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(makeTestCertificate(certs.path()));
        const PeerTls tls{certs.filePath(u"cert.pem"_s), certs.filePath(u"key.pem"_s)};
        tlsPeer.emplace(user, password, tls);
        ASSERT_TRUE(tlsPeer->isRunning()) << tlsPeer->errorOutput().toStdString();
        // The certificate made for the test is itself given to OpenSSL as the trusted one. The
        // setting is kept in a member, so it lasts for the rest of the test.
        trustedCa.emplace("SSL_CERT_FILE", tls.cert.toUtf8());
    }
    // Stores one received message as a file and has Python's email package take it apart, so the
    // mail is judged by a parser independent of the code that built it. If the script prints no
    // JSON, the result is an empty object and the comparisons in the test fail.
    QJsonObject parsedMail(const SmtpPeer &peer, int index) const
    {
        const QString path = dir.filePath(u"mail%1.eml"_s.arg(index));
        writeFile(path, peer.message(index));
        return QJsonDocument::fromJson(pythonOutput(kPrnTargetParseMail, {path})).object();
    }

    ScratchDir dir;
    ScratchDir tmp;
    // Members are initialised in the order of their declaration: dir must stand before appDir,
    // which uses its path, and err before layer, which gets its address.
    ScopedEnv appDir{"TESSMAR_APPDIR", dir.path().toUtf8()};
    TErr err;
    TPrnDeviceVCL layer{&err};
    ScratchDir certs;
    // Both are optional because just the tests that call startTlsPeer need a server with TLS.
    std::optional<SmtpPeer> tlsPeer;
    std::optional<ScopedEnv> trustedCa;
};

} // namespace

TEST_F(PrnTargets, FileTargetAppendsEveryJobOfTheDayToOneFile)
{
    // The test does not create this folder; the first job has to find a way to write there all the
    // same.
    const QString folder = dir.filePath(u"prn"_s);
    QString text;
    ASSERT_TRUE(
        PrnDevWriteFile(layer, set(u"FIL"_s, folder), DeviceBytesFromText(u"Účet 1\r\n"), text));
    EXPECT_TRUE(text.startsWith(u"Zapsáno do souboru "_s)) << qPrintable(text);
    // "Účet 1" has six characters and the line end two. At one byte for each character that makes
    // 8, where UTF-8 would give 10.
    EXPECT_TRUE(text.endsWith(u" délka=8"_s)) << qPrintable(text);
    // The second job goes through the layer as text and lands in the same file, directly behind
    // the first and with nothing put between them.
    EXPECT_EQ(layer.ProcessDataEasy(nullptr, u"FIL"_s, folder, u"Účet 2"_s), u"OK"_s);
    EXPECT_EQ(readFile(folder + u'/' + prnTargetToday() + u".txt"_s),
              DeviceBytesFromText(u"Účet 1\r\nÚčet 2"));

    // A folder that cannot be written (a file of its name): nothing is written, the job is not
    // done and says why.
    writeFile(dir.filePath(u"plain"_s), "x");
    EXPECT_FALSE(PrnDevWriteFile(layer, set(u"FIL"_s, dir.filePath(u"plain/sub"_s)), "y", text));
    EXPECT_TRUE(text.startsWith(u"Nelze zapsat do souboru "_s + dir.filePath(u"plain/sub/"_s)))
        << qPrintable(text);
    EXPECT_NE(layer.ProcessDataEasy(nullptr, u"FIL"_s, dir.filePath(u"plain/sub"_s), u"y"_s),
              u"OK"_s);
    EXPECT_EQ(readFile(dir.filePath(u"plain"_s)), "x");
}

TEST_F(PrnTargets, FileTargetWithoutFolderUsesTheLayersFolder)
{
    // An empty parameter string makes the target fall back to this folder.
    layer.SetFilDefWriteDir(dir.filePath(u"def/"_s));
    EXPECT_EQ(layer.ProcessDataEasy(nullptr, u"FIL"_s, {}, u"a"_s), u"OK"_s);
    EXPECT_EQ(readFile(dir.filePath(u"def/"_s) + prnTargetToday() + u".txt"_s), "a");
}

TEST_F(PrnTargets, MailTargetRefusesBadPiecesBeforeSending)
{
    struct Case
    {
        QString pars;
        QString text;
    };
    // The pieces are, in order, recipient, sender, server, subject and user. "$0D" and "$0A"
    // decode to the characters of a line break, which would start a header line of its own in a
    // mail. A missing recipient has its own text, while the other rows get the general one.
    const Case cases[] = {
        {u",a@b.cz"_s, u"Chybí cílová adresa [Tiskárna]"_s},
        {u"x@y.cz$0D$0ABcc: z@y.cz"_s, u"Nelze odeslat email [Tiskárna]"_s},
        {u"x@y.cz,a@b.cz,127.0.0.1:1,Sub$0Aject"_s, u"Nelze odeslat email [Tiskárna]"_s},
        {u"x@y.cz,a@b.cz,127.0.0.1:1,s,us$0Der"_s, u"Nelze odeslat email [Tiskárna]"_s},
    };
    for (const Case &c : cases) {
        QString text;
        EXPECT_FALSE(PrnDevSendMail(layer, set(u"EML"_s, c.pars), "data", text))
            << qPrintable(c.pars);
        EXPECT_EQ(text, c.text) << qPrintable(c.pars);
    }
    // Through the layer the same failure is answered as "1" followed by the text.
    EXPECT_EQ(layer.ProcessDataEasy(nullptr, u"EML"_s, {}, u"x"_s), u"1Chybí cílová adresa [EP]"_s);
}

TEST_F(PrnTargets, MailTargetSendsTheDataWithDefaultsAndAttachment)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.isRunning()) << peer.errorOutput().toStdString();
    QString text;
    // The seventh piece, "1", asks for the data as an attachment as well. Subject, user and
    // password are left empty, and the mail then carries the default subject "Kelvo tisk".
    const QString pars = JoinCommaEscaped(
        {u"sef@example.cz"_s, u"pokladna@example.cz"_s, peer.address(), {}, {}, {}, u"1"_s});
    ASSERT_TRUE(PrnDevSendMail(layer, set(u"EML"_s, pars), DeviceBytesFromText(u"Účet č. 5"), text))
        << qPrintable(err.EStr());
    // "Účet č. 5" has nine characters, one byte each in the device's encoding, hence the length 9.
    EXPECT_EQ(text, u"Email odeslán sef@example.cz smtp="_s + peer.address() + u" délka=9"_s);
    const QJsonObject mail = parsedMail(peer, 0);
    EXPECT_TRUE(mail.value(u"to"_s).toString().endsWith(u"<sef@example.cz>"_s));
    EXPECT_TRUE(mail.value(u"from"_s).toString().contains(u"pokladna@example.cz"_s));
    EXPECT_EQ(mail.value(u"subject"_s).toString(), u"Kelvo tisk"_s);
    const QJsonArray texts = mail.value(u"texts"_s).toArray();
    // The same data is expected twice, once as the body and once as the attached file.
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts.at(0).toString(), u"Účet č. 5"_s);
    EXPECT_EQ(texts.at(1).toString(), u"Účet č. 5"_s);
    EXPECT_EQ(mail.value(u"files"_s).toArray().at(0).toString(), u"KelvoPrintData.txt"_s);
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::Files).isEmpty()) << "attachment removed";

    // A server that takes no mail.
    EXPECT_FALSE(PrnDevSendMail(
        layer, set(u"EML"_s, JoinCommaEscaped({u"sef@example.cz"_s, {}, u"127.0.0.1:1"_s})), "x",
        text));
    EXPECT_EQ(text, u"Nelze odeslat email [Tiskárna]"_s);
}

TEST_F(PrnTargets, MailTargetLogsInAsTheSenderOverStartTls)
{
    ASSERT_NO_FATAL_FAILURE(startTlsPeer(u"pokladna@example.cz"_s, u"tajné"_s));
    const SmtpPeer &peer = *tlsPeer;
    // The user piece "*" stands for the sender's address, as the login seen by the server shows.
    // The leading "=" is not part of the password: "=tajné" is given for a server that expects
    // "tajné".
    const QString pars = JoinCommaEscaped({u"sef@example.cz"_s, u"pokladna@example.cz"_s,
                                           peer.address(), u"Tisk"_s, u"*"_s, u"=tajné"_s});
    QString text;
    ASSERT_TRUE(PrnDevSendMail(layer, set(u"EML"_s, pars), "x", text)) << qPrintable(err.EStr());
    EXPECT_EQ(peer.envelope(0).value(u"login"_s).toString(), u"pokladna@example.cz"_s);
    EXPECT_TRUE(peer.envelope(0).value(u"tls"_s).toBool());
    EXPECT_EQ(parsedMail(peer, 0).value(u"subject"_s).toString(), u"Tisk"_s);
}

TEST_F(PrnTargets, FtpTargetAppendsEveryJobToTheDaysFile)
{
    const QString root = dir.filePath(u"ftp"_s);
    QDir().mkpath(root + u"/tisky"_s);
    FtpPeer peer(root, u"pos"_s, u"pw"_s);
    ASSERT_TRUE(peer.isRunning()) << peer.errorOutput().toStdString();
    // The pieces are server, folder, user, password, file name and options. The file name is left
    // empty here, so the day's file is used.
    const QString pars =
        JoinCommaEscaped({peer.address(), u"tisky"_s, u"pos"_s, u"=pw"_s, {}, u"P;B"_s});
    EXPECT_EQ(layer.ProcessDataEasy(nullptr, u"FTP"_s, pars, u"první\r\n"_s), u"OK"_s)
        << qPrintable(err.EStr());
    QString text;
    ASSERT_TRUE(PrnDevSendFTP(layer, set(u"FTP"_s, pars), "druhy", text));
    EXPECT_EQ(text, u"Odesláno OK délka=5"_s);
    // Both jobs are in one file in the order they were sent: the text that the layer encoded, then
    // the bytes that were passed directly.
    EXPECT_EQ(readFile(root + u"/tisky/"_s + prnTargetToday() + u".txt"_s),
              DeviceBytesFromText(u"první\r\n") + "druhy");

    EXPECT_FALSE(PrnDevSendFTP(
        layer, set(u"FTP"_s, JoinCommaEscaped({peer.address(), {}, u"pos"_s, u"=bad"_s})), "x",
        text));
    EXPECT_EQ(text, u"Nelze odeslat [Tiskárna]"_s);
}

// A line break in any piece would put a command of its own on the server's command line.
TEST_F(PrnTargets, FtpTargetRefusesLineBreaksInItsPieces)
{
    const QString root = dir.filePath(u"ftp"_s);
    QDir().mkpath(root + u"/tisky"_s);
    // Two files of the same name, one in the root and one in the folder, so a delete command that
    // got through would be noticed whichever of the two was the current folder.
    writeFile(root + u"/victim.txt"_s, "keep");
    writeFile(root + u"/tisky/victim.txt"_s, "keep");
    FtpPeer peer(root, u"pos"_s, u"pw"_s);
    ASSERT_TRUE(peer.isRunning()) << peer.errorOutput().toStdString();
    // A lone carriage return and a lone line feed are tried as well as the pair, since either of
    // them alone must be refused.
    for (const QString &brk : {u"\r"_s, u"\n"_s, u"\r\n"_s}) {
        const QString evil = brk + u"DELE victim.txt"_s;
        struct Case
        {
            // The name that the error text uses for the refused piece; for the password the text
            // must contain "FTP heslo:".
            QString piece;
            QStringList pars;
        } cases[] = {
            {u"server"_s, {peer.address() + evil, u"tisky"_s, u"pos"_s, u"=pw"_s}},
            {u"složka"_s, {peer.address(), u"tisky"_s + evil, u"pos"_s, u"=pw"_s}},
            {u"uživatel"_s, {peer.address(), u"tisky"_s, u"pos"_s + evil, u"=pw"_s}},
            {u"heslo"_s, {peer.address(), u"tisky"_s, u"pos"_s, u"=pw"_s + evil}},
            {u"název souboru"_s, {peer.address(), u"tisky"_s, u"pos"_s, u"=pw"_s, u"a"_s + evil}},
            {u"volby"_s, {peer.address(), u"tisky"_s, u"pos"_s, u"=pw"_s, {}, u"P"_s + evil}},
        };
        for (const Case &c : cases) {
            // Without this reset the 613 left by the row before could satisfy the check of the
            // first error below.
            err.ClearError();
            QString text;
            EXPECT_FALSE(PrnDevSendFTP(layer, set(u"FTP"_s, JoinCommaEscaped(c.pars)), "x", text))
                << qPrintable(c.piece);
            EXPECT_EQ(text, u"Nelze odeslat [Tiskárna]"_s);
            EXPECT_EQ(err.XFirstError(), 613) << qPrintable(c.piece + u": "_s + err.EStr());
            EXPECT_TRUE(err.EStr().contains(u"FTP "_s + c.piece + u":"_s))
                << qPrintable(err.EStr());
        }
    }
    // The pieces are checked before the first command is sent, so even the login does not take
    // place.
    EXPECT_EQ(peer.commands().size(), 0) << "nothing reached the server";
    EXPECT_EQ(readFile(root + u"/victim.txt"_s), QByteArray("keep"));
    EXPECT_EQ(readFile(root + u"/tisky/victim.txt"_s), QByteArray("keep"));
}

// Pieces are "$"-decoded once: what the user stored as "$24" + "41" is "$41", never "A".
TEST_F(PrnTargets, FtpTargetReadsItsPiecesDecodedOnce)
{
    const QString root = dir.filePath(u"ftp"_s);
    QDir().mkpath(root);
    FtpPeer peer(root, u"$41"_s, u"Pa$12word"_s);
    ASSERT_TRUE(peer.isRunning()) << peer.errorOutput().toStdString();
    // Written by hand to show the stored form: "Pa$2412word" decodes to "Pa$12word". A second pass
    // would turn "$12" into a control character and the login would fail.
    const QString pars = peer.address() + u",d$2441,$2441,=Pa$2412word,n$2441.txt,P"_s;
    // Every line logged while the job runs, and the password masked in a probe line.
    QStringList logged;
    QStringList probes;
    GlobalLog().OnRawLog = [&](ObjectRef, uint8_t, bool, bool, int32_t, const QString &,
                               const QString &What) {
        // The probe is masked inside the hook, while the job is still running, so it shows whether
        // the decoded password is known to the masking at that time.
        logged << What;
        QString probe = u"PASS Pa$12word"_s;
        MaskLogSecrets(probe);
        probes << probe;
    };
    const QString result = layer.ProcessDataEasy(nullptr, u"FTP"_s, pars, u"účet"_s);
    // The lambda refers to local variables of this test, so the global hook is cleared as soon as
    // the job is done.
    GlobalLog().OnRawLog = nullptr;
    EXPECT_EQ(result, u"OK"_s) << qPrintable(err.EStr());
    QStringList users = peer.argsOf(u"USER"_s);
    ASSERT_FALSE(users.isEmpty());
    // Once "$41" is removed nothing may be left, so no login was tried with a name decoded
    // differently.
    users.removeAll(u"$41"_s);
    EXPECT_TRUE(users.isEmpty()) << qPrintable(users.join(u','));
    EXPECT_EQ(readFile(root + u"/d$41/n$41.txt"_s), DeviceBytesFromText(u"účet"));
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_TRUE(logged.filter(u"Pa$12word"_s).isEmpty()) << qPrintable(logged.join(u'\n'));
    // The stored form of the password must stay out of the log just like the decoded one.
    EXPECT_TRUE(logged.filter(u"Pa$2412word"_s).isEmpty()) << qPrintable(logged.join(u'\n'));
    for (const QString &probe : probes)
        EXPECT_EQ(probe, u"PASS ***"_s);
}

TEST_F(PrnTargets, MailTargetReadsItsPiecesDecodedOnce)
{
    ASSERT_NO_FATAL_FAILURE(startTlsPeer(u"$41"_s, u"Pa$12word"_s));
    const SmtpPeer &peer = *tlsPeer;
    // In the subject "$24" becomes "$" and the "24" behind it stays, which gives "Cena $24". A
    // second pass would leave "Cena $".
    const QString pars = u"sef@example.cz,pokladna@example.cz,"_s + peer.address() +
                         u",Cena $2424,$2441,=Pa$2412word"_s;
    QString text;
    ASSERT_TRUE(PrnDevSendMail(layer, set(u"EML"_s, pars), "x", text)) << qPrintable(err.EStr());
    EXPECT_EQ(peer.envelope(0).value(u"login"_s).toString(), u"$41"_s);
    EXPECT_EQ(parsedMail(peer, 0).value(u"subject"_s).toString(), u"Cena $24"_s);
}

// "srv/a.txt" would make "a.txt" the folder and leave the file to the temporary file's name.
TEST_F(PrnTargets, FtpTargetWithoutFolderUploadsToTheServersRoot)
{
    const QString root = dir.filePath(u"ftp"_s);
    QDir().mkpath(root);
    FtpPeer peer(root, u"pos"_s, u"pw"_s);
    ASSERT_TRUE(peer.isRunning()) << peer.errorOutput().toStdString();
    struct Case
    {
        QString folder, name, file;
    } cases[] = {
        {{}, u"a.txt"_s, u"a.txt"_s},
        {u"/"_s, u"b.txt"_s, u"b.txt"_s},
        {{}, {}, prnTargetToday() + u".txt"_s},
    };
    for (const Case &c : cases) {
        QString text;
        const QString pars =
            JoinCommaEscaped({peer.address(), c.folder, u"pos"_s, u"=pw"_s, c.name});
        EXPECT_TRUE(PrnDevSendFTP(layer, set(u"FTP"_s, pars), "data", text))
            << qPrintable(c.file + u": "_s + err.EStr());
        EXPECT_EQ(readFile(root + u'/' + c.file), QByteArray("data")) << qPrintable(c.file);
        // A CWD with the file's name would show that the name had been taken for a folder.
        EXPECT_FALSE(peer.argsOf(u"CWD"_s).contains(c.file)) << qPrintable(c.file);
    }
    // Three uploads leave exactly three entries, so no additional folder or file under a temporary
    // name was made.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 3);
}

// A name of blanks or control characters is refused, never replaced by another name.
TEST_F(PrnTargets, FtpTargetRefusesABlankFileName)
{
    const QString root = dir.filePath(u"ftp"_s);
    QDir().mkpath(root);
    FtpPeer peer(root, u"pos"_s, u"pw"_s);
    ASSERT_TRUE(peer.isRunning()) << peer.errorOutput().toStdString();
    // In "sub/ " the part after the slash is blank although the whole piece is not, so it is the
    // file's own name that has to be judged.
    for (const QString &name : {u"   "_s, u"\t\t"_s, u"\x01"_s, u"sub/ "_s}) {
        err.ClearError();
        QString text;
        const QString pars = JoinCommaEscaped({peer.address(), {}, u"pos"_s, u"=pw"_s, name});
        EXPECT_FALSE(PrnDevSendFTP(layer, set(u"FTP"_s, pars), "x", text)) << qPrintable(pars);
        EXPECT_EQ(text, u"Nelze odeslat [Tiskárna]"_s);
        EXPECT_EQ(err.XFirstError(), 613) << qPrintable(pars + u": "_s + err.EStr());
        EXPECT_TRUE(err.EStr().contains(u"FTP název souboru:"_s)) << qPrintable(err.EStr());
    }
    EXPECT_EQ(peer.commands().size(), 0) << "nothing reached the server";
    // No folder was made either, not even "sub" from the last name.
    EXPECT_TRUE(QDir(root).isEmpty());
}
