/*
 * Turns one mail request into a complete MIME message, hands it to the SMTP client and reports the
 * result through an error object and the log. The long SendSMTPMail packs its arguments into a
 * struct for the short one, which wraps smtpSendMail in exception handling. smtpSendMail reads the
 * attachments, chooses plain text or HTML by looking at the body, and lets smtpBuildMessage
 * assemble headers and parts. Header texts lose their line breaks on the way into the message,
 * while body and attachment data travel as base64. Nothing is remembered between calls.
 */
#include "smtpmail.h"

#include "framework/base/appidentity.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/formats/htmltext.h"
#include "framework/formats/xmlentities.h"
#include "platform/fileops.h"
#include "platform/ownfileio.h"
#include "platform/paths.h"
#include "platform/smtpsend.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringEncoder>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// In ISO-8859-2 a character is one byte. With 15 characters of prefix and 2 of suffix, a full word
// is 57 characters long, within the 75 that MIME allows.
constexpr int kSmtpWordChars = 30; // characters per encoded word: 40 base64 characters

const QString kSmtpTemplate =
    u"<!doctype html PUBLIC \"-//W3C//BRANTOVA//EN\"><html><head>    <meta "
    u"http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1250\" />    <meta "
    u"http-equiv=\"Content-Language\" content=\"Czech\" />    <meta "
    u"http-equiv=\"Content-Language\" content=\"cs\" /><title>~subject~</title></head><body><font "
    u"face=\"Courier\"><div>~mailbody~</div></font></body></html>"_s;

// Header texts never break a line: a CR or LF would start a header of its own.
QString smtpHeaderText(QStringView text)
{
    QString t = text.toString();
    t.remove(u'\r');
    t.remove(u'\n');
    return t;
}

QByteArray smtpWin1250(QStringView text)
{
    QStringEncoder enc("windows-1250");
    return enc.encode(text);
}

// Decides whether a header text may go out as it stands. Control characters, a tab included, count
// as not plain. So does "=?", because a mail reader could take it for the start of an encoded
// word.
bool smtpIsPlainAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() < 32 || c.unicode() > 126)
            return false;
    }
    return !text.contains(u"=?");
}

// ISO-8859-2 encoded words ("B"), folded between words.
QByteArray smtpEncodedWords(QStringView text)
{
    QStringEncoder enc("ISO-8859-2");
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); i += kSmtpWordChars) {
        if (!out.isEmpty())
            out += "\r\n ";
        const QByteArray bytes = enc.encode(text.mid(i, kSmtpWordChars));
        out += "=?ISO-8859-2?B?" + bytes.toBase64() + "?=";
    }
    return out;
}

// An unstructured header text (subject).
QByteArray smtpHeaderValue(QStringView text)
{
    const QString t = smtpHeaderText(text);
    // A mail line may hold at most 998 characters, so a long ASCII subject is sent as encoded
    // words too, since those can be folded. The limit of 900 leaves room for the field name.
    if (smtpIsPlainAscii(t) && t.size() < 900)
        return t.toLatin1();
    return smtpEncodedWords(t);
}

// "name <address>", the name quoted or encoded as needed.
QByteArray smtpMailbox(QStringView address, QStringView name)
{
    // Angle brackets are dropped because the address gets a fresh pair below, so "<x>" and "x"
    // give the same mailbox.
    const QByteArray addr = smtpHeaderText(address).remove(u'<').remove(u'>').trimmed().toUtf8();
    const QString n = smtpHeaderText(name).trimmed();
    if (n.isEmpty())
        return "<" + addr + ">";
    if (!smtpIsPlainAscii(n))
        return smtpEncodedWords(n) + " <" + addr + ">";
    QString quoted = n;
    // Backslashes must be doubled first; in the other order, the backslash put before a quote
    // would itself be doubled.
    quoted.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s);
    return "\"" + quoted.toLatin1() + "\" <" + addr + ">";
}

// Cuts the base64 text into lines of 76 characters, the longest MIME permits. For example, 100
// bytes give 136 characters, so one line of 76 and one of 60. Empty data gives no line at all.
QByteArray smtpBase64Lines(const QByteArray &data)
{
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

QByteArray smtpParamValue(QStringView text)
{
    const QString t = smtpHeaderText(text);
    if (smtpIsPlainAscii(t) && !t.contains(u'"') && !t.contains(u'\\'))
        return "\"" + t.toLatin1() + "\"";
    // The folds between encoded words are taken out so that the quoted value stays on one line.
    return "\"" + smtpEncodedWords(t).replace("\r\n ", "") + "\"";
}

} // namespace

void LogSMTPStatus(QStringView text)
{
    LogP(0, text);
}

void smtpSplitHost(QStringView text, QString &host, uint16_t &port)
{
    host = text.toString();
    port = 0;
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon < 0)
        return;
    bool ok = false;
    const uint value = text.sliced(colon + 1).toUInt(&ok);
    // A tail that is no valid port leaves the outputs as set above: "host:25" gives "host" and 25,
    // while "host:", "host:0" and "host:70000" stay whole with port 0.
    if (!ok || value < 1 || value > 65535)
        return;
    host = text.first(colon).toString();
    port = uint16_t(value);
}

QStringList smtpAttachmentNames(QStringView attachments)
{
    QStringList names;
    for (QStringView line : attachments.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Trimming serves only the blank test; the name itself keeps its leading and trailing
        // spaces.
        if (!line.trimmed().isEmpty())
            names << line.toString();
    }
    return names;
}

QString smtpHtmlBody(QStringView body, QStringView subject)
{
    // A body that is already a whole page goes out unchanged, without template or subject.
    if (body.contains(u"<html", Qt::CaseInsensitive))
        return body.toString();
    QString page;
    QByteArray bytes;
    if (readOwnFile(programFileForReading(AppDir() + u"Mail.htm"_s), bytes)) {
        QStringDecoder dec("windows-1250");
        page = dec.decode(bytes);
    }
    // A template that cannot be read and one that is empty both end up here.
    if (page.isEmpty())
        page = kSmtpTemplate;
    // The body goes in before the subject, so a "~mailbody~" inside the subject is not expanded.
    // The body is inserted as markup, whereas the subject is plain text and has to be escaped.
    page.replace(u"~mailbody~"_s, body.toString());
    page.replace(u"~subject~"_s, EncodeXMLMarkup(smtpHeaderText(subject)));
    return page;
}

QByteArray smtpBuildMessage(const SmtpMessage &m)
{
    QByteArray out;
    out += "From: " + smtpMailbox(m.fromAddress, m.fromName) + "\r\n";
    out += "To: " + smtpMailbox(m.toAddress, m.toName) + "\r\n";
    if (!smtpHeaderText(m.ccAddress).trimmed().isEmpty())
        out +=
            "Cc: " + smtpMailbox(m.ccAddress, m.ccName.isEmpty() ? m.ccAddress : m.ccName) + "\r\n";
    out += "Subject: " + smtpHeaderValue(m.subject) + "\r\n";
    if (!m.date.isEmpty())
        out += "Date: " + smtpHeaderText(m.date).toLatin1() + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    const QByteArray textType = m.html ? "text/html" : "text/plain";
    // This block starts with its own header fields, so it fits two places: without attachments it
    // completes the message headers, with attachments it becomes the first part after a boundary
    // line.
    const QByteArray textPart =
        "Content-Type: " + textType +
        "; charset=windows-1250\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        smtpBase64Lines(smtpWin1250(m.body));
    if (m.attachments.isEmpty())
        return out + textPart;
    const QByteArray boundary = smtpHeaderText(m.boundary).toLatin1();
    out += "Content-Type: multipart/mixed; charset=windows-1250; boundary=\"" + boundary +
           "\"\r\n\r\n";
    // Text ahead of the first boundary is a preamble, which MIME readers do not display.
    if (m.html)
        out += smtpWin1250(u"Email ve formátu HTML s přílohou") + "\r\n";
    out += "--" + boundary + "\r\n" + textPart;
    for (const SmtpAttachment &a : m.attachments) {
        const QByteArray name = smtpParamValue(a.name);
        out += "--" + boundary + "\r\n";
        out += "Content-Type: application/binary; name=" + name + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: attachment; filename=" + name + "\r\n\r\n";
        out += smtpBase64Lines(a.data);
    }
    return out + "--" + boundary + "--\r\n";
}

Outcome smtpSendMail(const SmtpMail &Mail)
{
    SmtpMessage m;
    // Attachments are loaded into memory in full before the client is called, so an unreadable one
    // ends the job before any connection is attempted.
    for (const QString &line : smtpAttachmentNames(Mail.attachments)) {
        const QString name = nativePath(line);
        QFile f;
        if (!openFileForReading(f, name))
            return Outcome::failed(cErrCodeFileIO, u"Nelze číst soubor "_s + line);
        m.attachments.append({ExtractFileName(name), f.readAll()});
    }
    SmtpSendOptions send;
    smtpSplitHost(Mail.host, send.host, send.port);
    send.user = Mail.user == u"*"_s ? Mail.senderAddress : Mail.user;
    send.password = Mail.password;
    m.fromAddress = Mail.senderAddress;
    m.fromName = Mail.senderName;
    m.toAddress = Mail.recipientAddress;
    m.toName = Mail.recipientName;
    m.ccAddress = Mail.ccAddress;
    m.ccName = Mail.ccName;
    m.subject = Mail.subject;
    m.html = ContainsTag(Mail.body);
    m.body = m.html ? smtpHtmlBody(Mail.body, Mail.subject) : Mail.body;
    m.date = QDateTime::currentDateTime().toString(Qt::RFC2822Date);
    // Base64 has no underscore, so this boundary cannot occur inside an encoded part.
    m.boundary = u"=_tessmar_"_s + QString::number(QRandomGenerator::global()->generate64(), 16);
    send.from = smtpHeaderText(m.fromAddress);
    // The blind copy address is used only in this recipient list. SmtpMessage has no field for it,
    // so it cannot reach the headers.
    send.recipients = {smtpHeaderText(m.toAddress), smtpHeaderText(m.ccAddress),
                       smtpHeaderText(Mail.bccAddress)};
    send.message = smtpBuildMessage(m);
    send.onServerLine = LogSMTPStatus;
    const SmtpSendResult sent = smtpSend(send);
    if (!sent.sent)
        return Outcome::failed(cErrCodeMailNotSent, u"SNDR1: "_s + sent.error);
    return Outcome::ok();
}

// An exception while building or sending becomes a failed outcome marked SNDR2, whereas a failure
// answered by the client is marked SNDR1.
bool SendSMTPMail(TErr *err, const SmtpMail &Mail)
{
    if (err)
        err->ClearError();
    try {
        const Outcome sent = smtpSendMail(Mail);
        if (ReportOutcome(sent, err)) {
            LogP(0, u"Email send to "_s + Mail.recipientAddress);
            return true;
        }
        // An unreadable attachment has a different code and gets no line here; it is passed on
        // through ReportOutcome alone.
        if (sent.code == cErrCodeMailNotSent)
            Log(0, u"Error : Email is not send to "_s + Mail.recipientAddress);
        return false;
    } catch (const std::exception &e) {
        return ReportOutcome(
            Outcome::failed(cErrCodeMailNotSent, u"SNDR2: "_s + QString::fromLocal8Bit(e.what())),
            err);
    } catch (...) {
        return ReportOutcome(Outcome::failed(cErrCodeMailNotSent, u"SNDR2"_s), err);
    }
}

bool SendSMTPMail(TErr *err, QStringView smtpHost, QStringView senderAddress,
                  QStringView senderName, QStringView recipientAddress, QStringView recipientName,
                  QStringView subject, QStringView body, QStringView attachments,
                  QStringView ccAddress, QStringView ccName, QStringView bccAddress,
                  QStringView bccName, QStringView user, QStringView password)
{
    (void)bccName; // a blind copy has no header, so its name goes nowhere
    SmtpMail mail;
    mail.host = smtpHost.toString();
    mail.senderAddress = senderAddress.toString();
    mail.senderName = senderName.toString();
    mail.recipientAddress = recipientAddress.toString();
    mail.recipientName = recipientName.toString();
    mail.subject = subject.toString();
    mail.body = body.toString();
    mail.attachments = attachments.toString();
    mail.ccAddress = ccAddress.toString();
    mail.ccName = ccName.toString();
    mail.bccAddress = bccAddress.toString();
    mail.user = user.toString();
    mail.password = password.toString();
    return SendSMTPMail(err, mail);
}
