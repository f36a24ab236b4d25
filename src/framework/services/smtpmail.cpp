#include "smtpmail.h"

#include "framework/base/appidentity.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/formats/htmltext.h"
#include "framework/formats/xmlentities.h"
#include "platform/curllib.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr long kSmtpConnectTimeoutSec = 30;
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
    if (smtpIsPlainAscii(t) && t.size() < 900)
        return t.toLatin1();
    return smtpEncodedWords(t);
}

// "name <address>", the name quoted or encoded as needed.
QByteArray smtpMailbox(QStringView address, QStringView name)
{
    const QByteArray addr = smtpHeaderText(address).remove(u'<').remove(u'>').trimmed().toUtf8();
    const QString n = smtpHeaderText(name).trimmed();
    if (n.isEmpty())
        return "<" + addr + ">";
    if (!smtpIsPlainAscii(n))
        return smtpEncodedWords(n) + " <" + addr + ">";
    QString quoted = n;
    quoted.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s);
    return "\"" + quoted.toLatin1() + "\" <" + addr + ">";
}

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
    return "\"" + smtpEncodedWords(t).replace("\r\n ", "") + "\"";
}

struct SmtpUpload
{
    QByteArray data;
    qsizetype pos = 0;
};

size_t smtpRead(char *buffer, size_t size, size_t count, void *user)
{
    auto *u = static_cast<SmtpUpload *>(user);
    const size_t n = std::min(size * count, size_t(u->data.size() - u->pos));
    memcpy(buffer, u->data.constData() + u->pos, n);
    u->pos += qsizetype(n);
    return n;
}

int smtpDebug(CURL *, curl_infotype type, char *data, size_t size, void *)
{
    // Only the server's answers: what we send holds the login.
    if (type == CURLINFO_HEADER_IN)
        LogSMTPStatus(QString::fromUtf8(data, qsizetype(size)).trimmed());
    return 0;
}

struct CurlMailList
{
    const CurlLibrary &curl;
    curl_slist *list = nullptr;
    ~CurlMailList() { curl.slistFreeAll(list); }
    void add(QStringView address)
    {
        const QString a = smtpHeaderText(address).trimmed();
        if (!a.isEmpty())
            list = curl.slistAppend(list, ("<" + a.toUtf8() + ">").constData());
    }
};

// The transport; false with the failure text.
bool smtpSend(const QString &host, uint16_t port, const QString &from, const SmtpMessage &m,
              QStringView bccAddress, const QString &user, QStringView password, QString &failure)
{
    const CurlLibrary *curl = curlLibrary(failure);
    if (!curl)
        return false;
    CURL *c = curl->easyInit();
    if (!c) {
        failure = u"libcurl"_s;
        return false;
    }
    char errbuf[CURL_ERROR_SIZE] = {};
    const QByteArray url = (u"smtp://"_s + QString::fromLatin1(QUrl::toAce(host)) + u':' +
                            QString::number(port ? port : 25))
                               .toUtf8();
    const QByteArray mailFrom = "<" + smtpHeaderText(from).trimmed().toUtf8() + ">";
    CurlMailList rcpt{*curl};
    rcpt.add(m.toAddress);
    rcpt.add(m.ccAddress);
    rcpt.add(bccAddress);
    SmtpUpload upload{smtpBuildMessage(m), 0};
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passBytes = password.toString().toUtf8();
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    curl->easySetopt(c, CURLOPT_URL, url.constData());
    curl->easySetopt(c, CURLOPT_MAIL_FROM, mailFrom.constData());
    curl->easySetopt(c, CURLOPT_MAIL_RCPT, rcpt.list);
    curl->easySetopt(c, CURLOPT_UPLOAD, 1L);
    curl->easySetopt(c, CURLOPT_READFUNCTION, smtpRead);
    curl->easySetopt(c, CURLOPT_READDATA, &upload);
    curl->easySetopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.data.size()));
    curl->easySetopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    if (!caFile.isEmpty())
        curl->easySetopt(c, CURLOPT_CAINFO, caFile.constData());
    if (!user.isEmpty()) {
        curl->easySetopt(c, CURLOPT_USERNAME, userBytes.constData());
        curl->easySetopt(c, CURLOPT_PASSWORD, passBytes.constData());
    }
    curl->easySetopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl->easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    curl->easySetopt(c, CURLOPT_CONNECTTIMEOUT, kSmtpConnectTimeoutSec);
    curl->easySetopt(c, CURLOPT_VERBOSE, 1L);
    curl->easySetopt(c, CURLOPT_DEBUGFUNCTION, smtpDebug);
    const CURLcode rc = curl->easyPerform(c);
    curl->easyCleanup(c);
    if (rc == CURLE_OK)
        return true;
    failure = QString::fromUtf8(errbuf).trimmed();
    if (failure.isEmpty())
        failure = QString::fromUtf8(curl->easyStrerror(rc));
    return false;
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
        if (!line.trimmed().isEmpty())
            names << line.toString();
    }
    return names;
}

QString smtpHtmlBody(QStringView body, QStringView subject)
{
    if (body.contains(u"<html", Qt::CaseInsensitive))
        return body.toString();
    QString page;
    QFile file(AppDir() + u"Mail.htm"_s);
    if (file.open(QIODevice::ReadOnly)) {
        QStringDecoder dec("windows-1250");
        page = dec.decode(file.readAll());
    }
    if (page.isEmpty())
        page = kSmtpTemplate;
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
    const QByteArray textPart =
        "Content-Type: " + textType +
        "; charset=windows-1250\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        smtpBase64Lines(smtpWin1250(m.body));
    if (m.attachments.isEmpty())
        return out + textPart;
    const QByteArray boundary = smtpHeaderText(m.boundary).toLatin1();
    out += "Content-Type: multipart/mixed; charset=windows-1250; boundary=\"" + boundary +
           "\"\r\n\r\n";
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

bool SendSMTPMail(TErr *err, QStringView smtpHost, QStringView senderAddress,
                  QStringView senderName, QStringView recipientAddress, QStringView recipientName,
                  QStringView subject, QStringView body, QStringView attachments,
                  QStringView ccAddress, QStringView ccName, QStringView bccAddress,
                  QStringView bccName, QStringView user, QStringView password)
{
    (void)bccName; // a blind copy has no header, so its name goes nowhere
    if (err)
        err->ClearError();
    const auto addError = [&](int32_t code, const QString &text) {
        if (err)
            err->AddError(nullptr, code, text, aeoLogError);
    };
    try {
        SmtpMessage m;
        for (const QString &line : smtpAttachmentNames(attachments)) {
            QFile f(nativePath(line));
            if (!QFileInfo(f.fileName()).isFile() || !f.open(QIODevice::ReadOnly)) {
                addError(cErrCodeFileIO, u"Nelze číst soubor "_s + line);
                return false;
            }
            m.attachments.append({ExtractFileName(f.fileName()), f.readAll()});
        }
        QString host;
        uint16_t port = 0;
        smtpSplitHost(smtpHost, host, port);
        QString login = user.toString();
        if (login == u"*"_s)
            login = senderAddress.toString();
        m.fromAddress = senderAddress.toString();
        m.fromName = senderName.toString();
        m.toAddress = recipientAddress.toString();
        m.toName = recipientName.toString();
        m.ccAddress = ccAddress.toString();
        m.ccName = ccName.toString();
        m.subject = subject.toString();
        m.html = ContainsTag(body);
        m.body = m.html ? smtpHtmlBody(body, subject) : body.toString();
        m.date = QDateTime::currentDateTime().toString(Qt::RFC2822Date);
        m.boundary =
            u"=_tessmar_"_s + QString::number(QRandomGenerator::global()->generate64(), 16);
        QString failure;
        if (!smtpSend(host, port, m.fromAddress, m, bccAddress, login, password, failure)) {
            addError(cErrCodeMailNotSent, u"SNDR1: "_s + failure);
            Log(0, u"Error : Email is not send to "_s + recipientAddress.toString());
            return false;
        }
        LogP(0, u"Email send to "_s + recipientAddress.toString());
        return true;
    } catch (const std::exception &e) {
        addError(cErrCodeMailNotSent, u"SNDR2: "_s + QString::fromLocal8Bit(e.what()));
        return false;
    } catch (...) {
        addError(cErrCodeMailNotSent, u"SNDR2"_s);
        return false;
    }
}
