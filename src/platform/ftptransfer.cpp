/*
 * Runs FTP requests one at a time on a libcurl easy handle that outlives them, so that a login can
 * be reused. run() opens the handle if needed, clears its options, sets the common ones and those
 * of the request kind, then performs the request. Meanwhile libcurl calls back with a pointer to
 * the FtpRequestState on run()'s stack, through which data, command lines and progress reach the
 * caller. The libcurl code is then turned into the result's flags and error text.
 */
#include "ftptransfer.h"

#include "platform/curllib.h"

#include <QIODevice>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// "%2F" first: the path counts from the server's root, not from the login folder.
QString ftpUrlPath(QStringView folder, QStringView name)
{
    // Folder "/pub/a b" with name "x.txt" gives "%2Fpub/a%20b/x.txt"; an empty name leaves a
    // trailing "/", which libcurl takes as a folder.
    QString path = u"%2F"_s;
    bool first = true;
    for (QStringView seg : folder.split(u'/', Qt::SkipEmptyParts)) {
        if (!first)
            path += u'/';
        // Encoding each segment keeps a "#", "?" or "%" in a name from being read as URL syntax.
        path += QString::fromLatin1(QUrl::toPercentEncoding(seg.toString()));
        first = false;
    }
    return path + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(name.toString()));
}

// What one request's callbacks work with.
struct FtpRequestState
{
    const FtpTransferOptions &options;
    QByteArray listing;
};

size_t ftpReadFromDevice(char *buffer, size_t size, size_t count, void *user)
{
    auto *state = static_cast<FtpRequestState *>(user);
    // A return of 0 means the end of the data to libcurl, so a failed read must abort instead, or
    // a cut upload would pass for a whole one.
    const qint64 n = state->options.data->read(buffer, qint64(size * count));
    return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
}

size_t ftpWriteToDevice(char *data, size_t size, size_t count, void *user)
{
    auto *state = static_cast<FtpRequestState *>(user);
    const qint64 n = state->options.data->write(data, qint64(size * count));
    // Any count other than the one offered makes libcurl fail the download, so a short write ends
    // it too.
    return n < 0 ? 0 : size_t(n);
}

size_t ftpWriteToListing(char *data, size_t size, size_t count, void *user)
{
    static_cast<FtpRequestState *>(user)->listing.append(data, qsizetype(size * count));
    return size * count;
}

int ftpDebugCallback(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    auto *state = static_cast<FtpRequestState *>(user);
    if (type != CURLINFO_HEADER_OUT || !state->options.onCommand)
        return 0;
    const QString text = QString::fromUtf8(data, qsizetype(size));
    // The lines are views into text, valid only during the call, and keep their "\r": trimmed()
    // serves the test alone.
    for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.trimmed().isEmpty())
            state->options.onCommand(line);
    }
    return 0;
}

int ftpXferCallback(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *state = static_cast<FtpRequestState *>(user);
    // A nonzero answer makes libcurl stop with CURLE_ABORTED_BY_CALLBACK; without onProgress the
    // request runs on.
    return !state->options.onProgress || state->options.onProgress() ? 0 : 1;
}

// Failures after which the session is gone.
bool ftpConnectionLost(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_LOGIN_DENIED:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_ABORTED_BY_CALLBACK:
        return true;
    // Other failures, such as a refused command, leave the session usable.
    default:
        return false;
    }
}

// The options every request of a session has.
void ftpSetCommon(const CurlLibrary &curl, CURL *c, const FtpLogin &login, const QString &urlPath,
                  FtpRequestState &state, char *errbuf)
{
    const QString host = QString::fromLatin1(QUrl::toAce(login.host));
    const QByteArray url =
        (u"ftp://"_s + host + u':' + QString::number(login.port) + u'/' + urlPath).toUtf8();
    // libcurl copies string options, so the temporary byte arrays here may die after each call.
    curl.easySetopt(c, CURLOPT_URL, url.constData());
    curl.easySetopt(c, CURLOPT_USERNAME, login.user.toUtf8().constData());
    curl.easySetopt(c, CURLOPT_PASSWORD, login.password.toUtf8().constData());
    curlSetTls(curl, c);
    // Changes to the folder with one CWD for the whole path instead of one for each segment.
    curl.easySetopt(c, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    // Passive mode is libcurl's default after a reset; "-" asks for active mode with the machine's
    // default address.
    if (!login.passive)
        curl.easySetopt(c, CURLOPT_FTPPORT, "-");
    curl.easySetopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl.easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    curl.easySetopt(c, CURLOPT_CONNECTTIMEOUT, long(login.connectTimeoutSec));
    // Without VERBOSE libcurl never calls the debug callback, and without NOPROGRESS set to 0
    // never the progress one.
    curl.easySetopt(c, CURLOPT_VERBOSE, 1L);
    curl.easySetopt(c, CURLOPT_DEBUGFUNCTION, ftpDebugCallback);
    curl.easySetopt(c, CURLOPT_DEBUGDATA, &state);
    curl.easySetopt(c, CURLOPT_NOPROGRESS, 0L);
    curl.easySetopt(c, CURLOPT_XFERINFOFUNCTION, ftpXferCallback);
    curl.easySetopt(c, CURLOPT_XFERINFODATA, &state);
}

QString ftpRequestPath(const FtpTransferOptions &o)
{
    switch (o.request) {
    case FtpRequest::Login:
    case FtpRequest::Commands:
        // With no path there is no folder to change to: these requests need only the login.
        return {};
    case FtpRequest::ListNames:
        return ftpUrlPath(o.folder, {});
    case FtpRequest::Upload:
    case FtpRequest::Download:
        break;
    }
    return ftpUrlPath(o.folder, o.name);
}

} // namespace

// The handle is made on the first request; freeing it ends the session with QUIT.
struct FtpConnection::Handle
{
    const CurlLibrary *api = nullptr;
    CURL *curl = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};

    ~Handle()
    {
        // A set curl implies a set api, as open() makes the handle through it.
        if (curl)
            api->easyCleanup(curl);
    }
    // False with the reason when libcurl cannot be used.
    bool open(QString &Error)
    {
        if (curl)
            return true;
        api = curlLibrary(Error);
        if (!api)
            return false;
        curl = api->easyInit();
        if (!curl)
            Error = u"libcurl"_s;
        return curl != nullptr;
    }
};

FtpConnection::FtpConnection() : m_handle(std::make_unique<Handle>())
{}

// Defined here because unique_ptr needs the complete Handle to delete it.
FtpConnection::~FtpConnection() = default;

void FtpConnection::close()
{
    // The old handle's destructor ends the session; the fresh one stays unopened until the next
    // run().
    m_handle = std::make_unique<Handle>();
}

FtpTransferResult FtpConnection::run(const FtpLogin &Login, const FtpTransferOptions &Options)
{
    FtpTransferResult result;
    if (!m_handle->open(result.error))
        return result;
    const CurlLibrary &curl = *m_handle->api;
    CURL *c = m_handle->curl;
    FtpRequestState state{Options, {}};
    const bool transfer =
        Options.request == FtpRequest::Upload || Options.request == FtpRequest::Download;
    // libcurl keeps only a pointer to the list, so commands must live until easyPerform returns.
    CurlSList commands(curl, Options.commands);
    const QByteArray nlst = (u"NLST "_s + Options.name).toUtf8();
    // Drops the options of the previous request, such as UPLOAD or CUSTOMREQUEST, but keeps the
    // live connection.
    curl.easyReset(c);
    ftpSetCommon(curl, c, Login, ftpRequestPath(Options), state, m_handle->errbuf);
    switch (Options.request) {
    case FtpRequest::Login:
        curl.easySetopt(c, CURLOPT_NOBODY, 1L);
        break;
    case FtpRequest::Commands:
        curl.easySetopt(c, CURLOPT_NOBODY, 1L);
        curl.easySetopt(c, CURLOPT_QUOTE, commands.list());
        break;
    case FtpRequest::Upload:
        curl.easySetopt(c, CURLOPT_UPLOAD, 1L);
        curl.easySetopt(c, CURLOPT_APPEND, Options.append ? 1L : 0L);
        curl.easySetopt(c, CURLOPT_READFUNCTION, ftpReadFromDevice);
        curl.easySetopt(c, CURLOPT_READDATA, &state);
        // A sequential device cannot tell its size in advance; its upload lasts until the read
        // callback returns 0.
        if (!Options.data->isSequential())
            curl.easySetopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(Options.data->size()));
        break;
    case FtpRequest::Download:
        curl.easySetopt(c, CURLOPT_WRITEFUNCTION, ftpWriteToDevice);
        curl.easySetopt(c, CURLOPT_WRITEDATA, &state);
        break;
    case FtpRequest::ListNames:
        curl.easySetopt(c, CURLOPT_DIRLISTONLY, 1L);
        // Replaces libcurl's plain NLST so that the name goes along: "*.txt" is sent as "NLST
        // *.txt".
        curl.easySetopt(c, CURLOPT_CUSTOMREQUEST, nlst.constData());
        curl.easySetopt(c, CURLOPT_WRITEFUNCTION, ftpWriteToListing);
        curl.easySetopt(c, CURLOPT_WRITEDATA, &state);
        break;
    }
    if (transfer) {
        curl.easySetopt(c, CURLOPT_TRANSFERTEXT, Options.ascii ? 1L : 0L);
        // libcurl sends these only when the transfer went without an error.
        if (commands.list())
            curl.easySetopt(c, CURLOPT_POSTQUOTE, commands.list());
    }
    // libcurl may fail without writing a text, and one left from an earlier request must not be
    // reported.
    m_handle->errbuf[0] = 0;
    const CURLcode rc = curl.easyPerform(c);
    // Handed over before the check, so a failed listing still returns what had arrived.
    result.listing = std::move(state.listing);
    if (rc == CURLE_OK) {
        result.done = true;
        return result;
    }
    result.error = curlFailureText(curl, rc, m_handle->errbuf);
    result.stopped = rc == CURLE_ABORTED_BY_CALLBACK;
    result.connectionLost = ftpConnectionLost(rc);
    return result;
}
