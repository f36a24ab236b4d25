/*
 * Hands one finished message to an SMTP server in a single blocking libcurl transfer. smtpSend
 * turns the options into byte strings, sets them on a fresh easy handle and runs it. While
 * easyPerform runs, libcurl calls back into smtpRead for the message's bytes and into smtpDebug
 * for the protocol's traffic. Both callbacks get their state through plain pointers, so what these
 * point to must outlive the transfer.
 */
#include "smtpsend.h"

#include "platform/curllib.h"

#include <QUrl>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

struct SmtpUpload
{
    // A reference, not a copy: the message must stay unchanged until easyPerform returns.
    const QByteArray &data;
    qsizetype pos = 0;
};

size_t smtpRead(char *buffer, size_t size, size_t count, void *user)
{
    auto *u = static_cast<SmtpUpload *>(user);
    // Cut to what is left: 20000 bytes asked for in blocks of 16384 go out as 16384, then 3616,
    // and a further call gets 0, which libcurl takes as the end.
    const size_t n = std::min(size * count, size_t(u->data.size() - u->pos));
    memcpy(buffer, u->data.constData() + u->pos, n);
    u->pos += qsizetype(n);
    return n;
}

int smtpDebug(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    const auto *options = static_cast<const SmtpSendOptions *>(user);
    if (type == CURLINFO_HEADER_IN && options->onServerLine)
        options->onServerLine(QString::fromUtf8(data, qsizetype(size)).trimmed());
    return 0;
}

} // namespace

SmtpSendResult smtpSend(const SmtpSendOptions &Options)
{
    SmtpSendResult result;
    const CurlLibrary *curl = curlLibrary(result.error);
    if (!curl)
        return result;
    CURL *c = curl->easyInit();
    if (!c) {
        result.error = u"libcurl"_s;
        return result;
    }
    char errbuf[CURL_ERROR_SIZE] = {};
    const QByteArray url = (u"smtp://"_s + QString::fromLatin1(QUrl::toAce(Options.host)) + u':' +
                            QString::number(Options.port ? Options.port : 25))
                               .toUtf8();
    const QByteArray mailFrom = "<" + Options.from.trimmed().toUtf8() + ">";
    QStringList rcptAddresses;
    for (const QString &address : Options.recipients) {
        if (const QString a = address.trimmed(); !a.isEmpty())
            rcptAddresses << u'<' + a + u'>';
    }
    // libcurl keeps only the pointer to this list, so rcpt has to live until the transfer is over.
    const CurlSList rcpt(*curl, rcptAddresses);
    SmtpUpload upload{Options.message, 0};
    const QByteArray userBytes = Options.user.toUtf8();
    const QByteArray passBytes = Options.password.toUtf8();
    curl->easySetopt(c, CURLOPT_URL, url.constData());
    curl->easySetopt(c, CURLOPT_MAIL_FROM, mailFrom.constData());
    curl->easySetopt(c, CURLOPT_MAIL_RCPT, rcpt.list());
    curl->easySetopt(c, CURLOPT_UPLOAD, 1L);
    curl->easySetopt(c, CURLOPT_READFUNCTION, smtpRead);
    curl->easySetopt(c, CURLOPT_READDATA, &upload);
    curl->easySetopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(Options.message.size()));
    curlSetTls(*curl, c);
    if (!Options.user.isEmpty()) {
        curl->easySetopt(c, CURLOPT_USERNAME, userBytes.constData());
        curl->easySetopt(c, CURLOPT_PASSWORD, passBytes.constData());
    }
    curl->easySetopt(c, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl->easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    curl->easySetopt(c, CURLOPT_CONNECTTIMEOUT, long(Options.connectTimeoutSec));
    // libcurl calls the debug function only in verbose mode; with smtpDebug set, nothing goes to
    // standard error.
    curl->easySetopt(c, CURLOPT_VERBOSE, 1L);
    curl->easySetopt(c, CURLOPT_DEBUGFUNCTION, smtpDebug);
    curl->easySetopt(c, CURLOPT_DEBUGDATA, &Options);
    const CURLcode rc = curl->easyPerform(c);
    curl->easyCleanup(c);
    result.sent = rc == CURLE_OK;
    if (!result.sent)
        result.error = curlFailureText(*curl, rc, errbuf);
    return result;
}
