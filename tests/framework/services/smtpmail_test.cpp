/*
 * Sends mails with SendSMTPMail to a local SMTP peer and checks what arrived, both the envelope
 * and the message itself. The usual path is to start a peer, send, then pass the index of the
 * stored message to parsedMail, which lets an independent parser read it. The scratch folder
 * serves as program folder, source of attachments and place for the saved messages. Sends that
 * must fail are judged by the error code, and where a peer is running also by its unchanged
 * message count.
 */
#include "framework/services/smtpmail.h"

#include "framework/base/errorobject.h"
#include "support/peerservers.h"
#include "support/python.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Python's email package reads the message: decoded headers and every part.
const QString kParseMail = uR"(
import email, email.header, json, sys
from email import policy
raw = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(raw, policy=policy.default)
def part(p):
    payload = p.get_payload(decode=True)
    d = {'type': p.get_content_type(), 'charset': p.get_content_charset(),
         'cte': p.get('Content-Transfer-Encoding'), 'filename': p.get_filename()}
    if p.get_content_maintype() == 'text':
        d['text'] = payload.decode(p.get_content_charset())
    elif payload is not None:
        d['hex'] = payload.hex()
    return d
out = {'from': str(msg['From']), 'to': str(msg['To']), 'cc': str(msg['Cc']) if msg['Cc'] else '',
       'bcc': str(msg['Bcc']) if msg['Bcc'] else '', 'subject': str(msg['Subject']),
       'type': msg.get_content_type(), 'defects': len(msg.defects),
       'parts': [part(p) for p in msg.walk() if not p.is_multipart()],
       'headers': [k for k in msg.keys()]}
print(json.dumps(out))
)"_s;

// The index is the zero-based order of arrival at this peer. The script walks the parts that are
// not containers: text is decoded with its declared charset, other content is returned as hex, so
// a wrong charset label shows up as wrong text.
QJsonObject parsedMail(const SmtpPeer &peer, int index, const ScratchDir &dir)
{
    const QString path = dir.filePath(u"mail%1.eml"_s.arg(index));
    writeFile(path, peer.message(index));
    return QJsonDocument::fromJson(pythonOutput(kParseMail, {path})).object();
}

class SmtpMail : public ::testing::Test
{
protected:
    // Sender, recipient, copy and hidden copy are fixed. The copy has no display name and the
    // hidden copy has one, so both forms go through each send.
    bool send(const QString &host, const QString &subject, const QString &body,
              const QString &attachments = {}, const QString &user = {},
              const QString &password = {})
    {
        return SendSMTPMail(&err, host, u"pokladna@example.cz", u"Pokladna Č. 1", u"sef@example.cz",
                            u"Šéf", subject, body, attachments, u"kopie@example.cz", {},
                            u"skryta@example.cz", u"Skrytá", user, password);
    }

    ScratchDir dir;
    // Must stay below dir: members are initialised in declaration order, and this one reads the
    // folder's path.
    ScopedEnv appDir{"TESSMAR_APPDIR", dir.path().toUtf8()};
    TErr err;
};

// A suffix counts as a port only from 1 to 65535. Otherwise the text stays whole as the host and
// the port is 0, as with ":0", ":x" and ":65536". The split is at the last colon, so "a:b:25"
// gives "a:b" and 25.
TEST(SmtpHost, SplitsThePortOnlyWhenItIsOne)
{
    struct Case
    {
        QString text, host;
        uint16_t port;
    } cases[] = {
        {u"mail.example.cz:2525"_s, u"mail.example.cz"_s, 2525},
        {u"mail.example.cz:0"_s, u"mail.example.cz:0"_s, 0},
        {u"mail.example.cz:x"_s, u"mail.example.cz:x"_s, 0},
        {u"mail.example.cz:65536"_s, u"mail.example.cz:65536"_s, 0},
        {u"mail.example.cz"_s, u"mail.example.cz"_s, 0},
        {u"a:b:25"_s, u"a:b"_s, 25},
    };
    for (const Case &c : cases) {
        QString host;
        // Starts at 1, a value no case expects, so that a 0 proves the function set it.
        uint16_t port = 1;
        smtpSplitHost(c.text, host, port);
        EXPECT_EQ(host, c.host) << qPrintable(c.text);
        EXPECT_EQ(port, c.port) << qPrintable(c.text);
    }
}

TEST_F(SmtpMail, PlainTextMessageInWindows1250WithCopies)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.isRunning()) << peer.errorOutput().toStdString();
    // The lone "<" must not turn the message into HTML; the type is checked below.
    const QString body = u"Dobrý den,\r\nuzávěrka je v příloze: 1 < 2.\r\n"_s;
    ASSERT_TRUE(send(peer.address(), u"Uzávěrka pokladny č. 1"_s, body)) << qPrintable(err.EStr());
    ASSERT_EQ(peer.messageCount(), 1);
    const QJsonObject env = peer.envelope(0);
    EXPECT_EQ(env.value(u"from"_s).toString(), u"pokladna@example.cz"_s);
    // The envelope lists the hidden recipient, otherwise the mail would not reach him, while the
    // message must carry no Bcc header.
    EXPECT_EQ(env.value(u"rcpt"_s).toArray(),
              (QJsonArray{u"sef@example.cz"_s, u"kopie@example.cz"_s, u"skryta@example.cz"_s}));

    const QJsonObject mail = parsedMail(peer, 0, dir);
    EXPECT_EQ(mail.value(u"subject"_s).toString(), u"Uzávěrka pokladny č. 1"_s);
    EXPECT_EQ(mail.value(u"from"_s).toString(), u"\"Pokladna Č. 1\" <pokladna@example.cz>"_s);
    EXPECT_EQ(mail.value(u"to"_s).toString(), u"Šéf <sef@example.cz>"_s);
    // A copy without a display name gets its address as the name.
    EXPECT_EQ(mail.value(u"cc"_s).toString(), u"\"kopie@example.cz\" <kopie@example.cz>"_s);
    EXPECT_EQ(mail.value(u"bcc"_s).toString(), QString());
    EXPECT_EQ(mail.value(u"type"_s).toString(), u"text/plain"_s);
    EXPECT_EQ(mail.value(u"defects"_s).toInt(), 0);
    const QJsonArray parts = mail.value(u"parts"_s).toArray();
    ASSERT_EQ(parts.size(), 1);
    const QJsonObject text = parts[0].toObject();
    EXPECT_EQ(text.value(u"charset"_s).toString(), u"windows-1250"_s);
    EXPECT_EQ(text.value(u"cte"_s).toString(), u"base64"_s);
    // The text equals the body including its CRLF line ends, after the base64 and windows-1250
    // steps are undone.
    EXPECT_EQ(text.value(u"text"_s).toString(), body);
}

// Markup in the body makes the message text/html, and a fragment is placed into a page. The
// subject becomes the title there, with "<", ">" and "&" written as numeric references, while the
// body's own tags stay as they are.
TEST_F(SmtpMail, HtmlFragmentGoesIntoTheTemplate)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.isRunning());
    ASSERT_TRUE(send(peer.address(), u"Tržba <dnes> & zítra"_s, u"<b>Tučně</b>"_s));
    QJsonObject part = parsedMail(peer, 0, dir).value(u"parts"_s).toArray()[0].toObject();
    EXPECT_EQ(part.value(u"type"_s).toString(), u"text/html"_s);
    const QString html = part.value(u"text"_s).toString();
    EXPECT_TRUE(html.startsWith(u"<!doctype html PUBLIC \"-//W3C//BRANTOVA//EN\"><html>"_s))
        << qPrintable(html);
    EXPECT_TRUE(html.contains(u"<title>Tržba &#60;dnes&#62; &#38; zítra</title>"_s))
        << qPrintable(html);
    EXPECT_TRUE(html.contains(u"<div><b>Tučně</b></div>"_s));

    // Mail.htm of the program folder, read at every send; a whole page is sent as it is.
    writeFile(dir.filePath(u"Mail.htm"_s), "<html><h1>~subject~</h1>~mailbody~ ~subject~</html>");
    // These are the second and third messages of the same peer, so they are read at index 1 and 2.
    // Both places of ~subject~ are filled, and the upper-case <HTML> is still recognised as a
    // whole page.
    ASSERT_TRUE(send(peer.address(), u"S"_s, u"<i>x</i>"_s));
    ASSERT_TRUE(send(peer.address(), u"S"_s, u"<HTML><p>own</p></HTML>"_s));
    part = parsedMail(peer, 1, dir).value(u"parts"_s).toArray()[0].toObject();
    EXPECT_EQ(part.value(u"text"_s).toString(), u"<html><h1>S</h1><i>x</i> S</html>"_s);
    part = parsedMail(peer, 2, dir).value(u"parts"_s).toArray()[0].toObject();
    EXPECT_EQ(part.value(u"text"_s).toString(), u"<HTML><p>own</p></HTML>"_s);
}

TEST_F(SmtpMail, Attachments)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.isRunning());
    writeFile(dir.filePath(u"a.csv"_s), "1;2\r\n");
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. The six bytes come back as 00ff25504446.
    writeFile(dir.filePath(u"Výkaz.pdf"_s), QByteArray("\x00\xff%PDF", 6));
    // One path per line. The empty line between the two is skipped, so the mail has three parts:
    // the body and two files.
    const QString list = dir.filePath(u"a.csv"_s) + u"\r\n\r\n"_s + dir.filePath(u"Výkaz.pdf"_s);
    ASSERT_TRUE(send(peer.address(), u"Přílohy"_s, u"<p>viz</p>"_s, list))
        << qPrintable(err.EStr());
    const QJsonObject mail = parsedMail(peer, 0, dir);
    EXPECT_EQ(mail.value(u"type"_s).toString(), u"multipart/mixed"_s);
    EXPECT_EQ(mail.value(u"defects"_s).toInt(), 0);
    const QJsonArray parts = mail.value(u"parts"_s).toArray();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].toObject().value(u"type"_s).toString(), u"text/html"_s);
    // The .csv extension does not lead to a text type, so the line end inside the file arrives
    // byte for byte: 31 3b 32 0d 0a.
    EXPECT_EQ(parts[1].toObject().value(u"type"_s).toString(), u"application/binary"_s);
    EXPECT_EQ(parts[1].toObject().value(u"filename"_s).toString(), u"a.csv"_s);
    EXPECT_EQ(parts[1].toObject().value(u"hex"_s).toString(), u"313b320d0a"_s);
    EXPECT_EQ(parts[2].toObject().value(u"filename"_s).toString(), u"Výkaz.pdf"_s);
    EXPECT_EQ(parts[2].toObject().value(u"hex"_s).toString(), u"00ff25504446"_s);

    // One missing file: nothing is sent.
    EXPECT_FALSE(
        send(peer.address(), u"x"_s, u"y"_s, list + u"\r\n"_s + dir.filePath(u"no.txt"_s)));
    EXPECT_EQ(err.XLastError(), 105);
    EXPECT_TRUE(err.EStr().contains(u"Nelze číst soubor "_s + dir.filePath(u"no.txt"_s)));
    EXPECT_EQ(peer.messageCount(), 1);
}

TEST_F(SmtpMail, LogsInWhenAUserIsGivenAndUsesStartTls)
{
    ScratchDir certs;
    ASSERT_TRUE(makeTestCertificate(certs.path()));
    const PeerTls tls{certs.filePath(u"cert.pem"_s), certs.filePath(u"key.pem"_s)};
    // The password holds a space, a non-ASCII letter and "%", which would arrive changed if it
    // were escaped or encoded wrongly on the way.
    SmtpPeer peer(u"pokladna@example.cz"_s, u"p@ss wörd%"_s, tls);
    ASSERT_TRUE(peer.isRunning()) << peer.errorOutput().toStdString();
    // Makes OpenSSL accept the certificate generated for this test as an authority; the client
    // would otherwise have no ground to trust the peer.
    ScopedEnv ca("SSL_CERT_FILE", tls.cert.toUtf8());

    // The user "*" stands for the sender's address, which is the login the peer records.
    ASSERT_TRUE(send(peer.address(), u"s"_s, u"b"_s, {}, u"*"_s, u"p@ss wörd%"_s))
        << qPrintable(err.EStr());
    const QJsonObject env = peer.envelope(0);
    EXPECT_EQ(env.value(u"login"_s).toString(), u"pokladna@example.cz"_s);
    EXPECT_TRUE(env.value(u"tls"_s).toBool());

    struct Case
    {
        QString what, user, password;
    } refused[] = {
        {u"wrong password"_s, u"*"_s, u"bad"_s},
        {u"no user"_s, u""_s, u""_s},
    };
    // An empty user means no login is tried, and this peer then refuses the mail; a wrong password
    // ends with the same code.
    for (const Case &c : refused) {
        EXPECT_FALSE(send(peer.address(), u"s"_s, u"b"_s, {}, c.user, c.password))
            << qPrintable(c.what);
        EXPECT_EQ(err.XLastError(), 106) << qPrintable(c.what);
        // The loop does not clear err itself, so without clearing inside the send the second round
        // would count 2.
        EXPECT_EQ(err.ErrCounter(), 1) << "cleared before each send";
    }
    EXPECT_EQ(peer.messageCount(), 1);
}

TEST_F(SmtpMail, LineBreaksInHeaderTextsStartNoHeader)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.isRunning());
    // Line breaks sit in the sender's name, the recipient's address and the subject. They are
    // removed and the rest is joined, so "Hi" and "X-Injected: 1" become one subject.
    ASSERT_TRUE(SendSMTPMail(&err, peer.address(), u"a@example.cz", u"A\r\nBcc: x@evil.cz",
                             u"b@example.cz\r\n", u"B", u"Hi\r\nX-Injected: 1", u"body", {}, {}, {},
                             {}, {}, {}, {}));
    const QJsonObject mail = parsedMail(peer, 0, dir);
    EXPECT_EQ(mail.value(u"subject"_s).toString(), u"HiX-Injected: 1"_s);
    EXPECT_EQ(mail.value(u"bcc"_s).toString(), QString());
    for (const QJsonValue &h : mail.value(u"headers"_s).toArray())
        EXPECT_NE(h.toString().toLower(), u"x-injected"_s);
    // The address in the sender's name must not become a recipient, and the real recipient arrives
    // without its trailing line break.
    EXPECT_EQ(peer.envelope(0).value(u"rcpt"_s).toArray(), QJsonArray{u"b@example.cz"_s});
}

TEST_F(SmtpMail, UnreachableServer)
{
    // Port 1 on the local machine, where no server is expected to listen. The code 106 is also
    // that of a refused login, so the text is checked as well.
    EXPECT_FALSE(send(u"127.0.0.1:1"_s, u"s"_s, u"b"_s));
    EXPECT_EQ(err.XLastError(), 106);
    EXPECT_TRUE(err.EStr().contains(u"SNDR1"_s)) << qPrintable(err.EStr());
}

} // namespace
