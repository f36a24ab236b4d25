#include "ftpclient.h"

#include "framework/base/appfolders.h"
#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/base/progress.h"
#include "framework/text/charclasses.h"
#include "framework/text/seplists.h"
#include "framework/text/streams.h"
#include "platform/curllib.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <exception>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

constexpr long kFtpConnectTimeoutSec = 30;
constexpr int64_t kFtpPumpIntervalMs = 100;
constexpr long kFtpUploadBuffer = 512 * 1024;

// Built when the request is set up, once libcurl is loaded; empty items give no list.
class CurlSList
{
public:
    explicit CurlSList(const QStringList &items) : m_items(items) {}
    ~CurlSList()
    {
        if (m_list)
            m_curl->slistFreeAll(m_list);
    }
    CurlSList(const CurlSList &) = delete;
    CurlSList &operator=(const CurlSList &) = delete;

    curl_slist *list(const CurlLibrary &curl)
    {
        if (m_list)
            return m_list;
        m_curl = &curl;
        for (const QString &item : m_items)
            m_list = curl.slistAppend(m_list, item.toUtf8().constData());
        return m_list;
    }

private:
    QStringList m_items;
    const CurlLibrary *m_curl = nullptr;
    curl_slist *m_list = nullptr;
};

// "%2F" first: the path counts from the server's root, not from the login folder.
QString ftpUrlPath(QStringView folder, QStringView name)
{
    QString path = u"%2F"_s;
    bool first = true;
    for (QStringView seg : folder.split(u'/', Qt::SkipEmptyParts)) {
        if (!first)
            path += u'/';
        path += QString::fromLatin1(QUrl::toPercentEncoding(seg.toString()));
        first = false;
    }
    return path + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(name.toString()));
}

size_t ftpReadFromDevice(char *buffer, size_t size, size_t count, void *user)
{
    auto *device = static_cast<QIODevice *>(user);
    const qint64 n = device->read(buffer, qint64(size * count));
    return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
}

size_t ftpWriteToDevice(char *data, size_t size, size_t count, void *user)
{
    auto *device = static_cast<QIODevice *>(user);
    const qint64 n = device->write(data, qint64(size * count));
    return n < 0 ? 0 : size_t(n);
}

size_t ftpWriteToText(char *data, size_t size, size_t count, void *user)
{
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
    return size * count;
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
    default:
        return false;
    }
}

QString ftpStripSlashes(QStringView path)
{
    QString p = nativePath(path);
    if (p.startsWith(u'/'))
        p.remove(0, 1);
    if (p.endsWith(u'/'))
        p.chop(1);
    return p;
}

// The upload name made from a source name: letters and digits of ASCII kept, the rest "_".
QString ftpNameFromSource(QStringView source)
{
    QString name = ExtractFileNameNoExt(source);
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        const bool keep =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (!keep)
            c = u'_';
    }
    return (name + ExtractFileExt(source)).toLower();
}

// The content test reads in small blocks, so it gets a buffered file of its own.
bool ftpFileHasBinaryData(const QString &path)
{
    QFile probe(path);
    return probe.open(QIODevice::ReadOnly) && StreamHasBinaryData(&probe);
}

void ftpAddError(TErr *err, ObjectRef Sender, int32_t code, const QString &text)
{
    if (err)
        err->AddError(Sender, code, text, aeoLogError);
}

QString ftpPieceName(FtpPiece piece)
{
    switch (piece) {
    case FtpPiece::Server:
        return u"server"_s;
    case FtpPiece::Folder:
        return u"složka"_s;
    case FtpPiece::FileName:
        return u"název souboru"_s;
    case FtpPiece::User:
        return u"uživatel"_s;
    case FtpPiece::Password:
        return u"heslo"_s;
    case FtpPiece::Rights:
        return u"práva"_s;
    case FtpPiece::Options:
        return u"volby"_s;
    }
    return {};
}

void ftpAddControlError(TErr *err, ObjectRef Sender, FtpPiece piece)
{
    ftpAddError(err, Sender, cErrCodeBadDataDetail,
                u"FTP "_s + ftpPieceName(piece) + u": řídicí znak"_s);
}

} // namespace

bool ftpPieceAllowed(TErr *err, FtpPiece piece, QStringView text, ObjectRef Sender)
{
    if (!HasControlOrDelChars(text))
        return true;
    ftpAddControlError(err, Sender, piece);
    return false;
}

// ---- Addresses and options

TFTPQZOptions FTPOptionsFromLetters(QStringView list, QStringView separator)
{
    TFTPQZOptions opts;
    if (ItemInSepList(u"P", list, separator))
        opts |= ftxoPassive;
    if (ItemInSepList(u"B", list, separator))
        opts |= ftxoForceBinary;
    if (ItemInSepList(u"A", list, separator))
        opts |= ftxoForceAscii;
    return opts;
}

FtpAddressParts ftpSplitAddress(QStringView address)
{
    QString text = nativePath(address);
    text.remove(u"ftp://"_s, Qt::CaseSensitive);
    text = text.trimmed();
    FtpAddressParts parts;
    const qsizetype first = text.indexOf(u'/');
    if (first < 0) {
        parts.server = text;
        parts.rootFolder = u"/"_s;
        if (HasControlOrDelChars(text))
            parts.controlPiece = FtpPiece::Server;
        return parts;
    }
    parts.server = text.left(first);
    const QString rest = text.mid(first + 1);
    // The folder runs from the first "/" to the last one behind it; without one the rest is
    // the folder and there is no file name.
    const qsizetype last = rest.lastIndexOf(u'/');
    const QString folder = last < 0 ? rest : rest.left(last);
    parts.fileName = last < 0 ? QString() : rest.mid(last + 1);
    parts.rootFolder = folder.isEmpty() ? u"/"_s : u'/' + folder + u'/';
    if (HasControlOrDelChars(parts.server))
        parts.controlPiece = FtpPiece::Server;
    else if (HasControlOrDelChars(parts.rootFolder))
        parts.controlPiece = FtpPiece::Folder;
    else if (HasControlOrDelChars(parts.fileName))
        parts.controlPiece = FtpPiece::FileName;
    return parts;
}

QString ftpUploadAddress(QStringView server, QStringView baseDir, QStringView subDir)
{
    const auto oneTrailing = [](QString s) {
        while (s.endsWith(u'/'))
            s.chop(1);
        return s + u'/';
    };
    QString srv = oneTrailing(nativePath(server));
    QString base = oneTrailing(nativePath(baseDir));
    QString sub = nativePath(subDir);
    if (base.startsWith(u'/'))
        base.remove(0, 1);
    if (sub.startsWith(u'/'))
        sub.remove(0, 1);
    return u"ftp://"_s + srv + base + sub;
}

// ---- TIDFTPex

// The handle is made on the first request, so that libcurl loads only when FTP is used.
struct TIDFTPex::Session
{
    const CurlLibrary *api = nullptr;
    CURL *curl = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    int64_t lastPump = 0;

    ~Session()
    {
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
    // Runs one request; Setup adds what the request is, Sent holds the texts it puts on command
    // lines besides the login.
    bool run(TIDFTPex &cli, const QString &urlPath, const QStringList &Sent,
             const std::function<void(const CurlLibrary &, CURL *)> &Setup, bool &connected);
};

namespace {

int ftpDebugCallback(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    if (type != CURLINFO_HEADER_OUT)
        return 0;
    auto *cli = static_cast<TIDFTPex *>(user);
    const QString text = QString::fromUtf8(data, qsizetype(size));
    for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.trimmed().isEmpty())
            cli->SendCmd(line);
    }
    return 0;
}

int ftpXferCallback(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<TIDFTPex *>(user)->TransferStep() ? 0 : 1;
}

} // namespace

TIDFTPex::TIDFTPex() : m_session(std::make_unique<Session>())
{}

TIDFTPex::~TIDFTPex() = default;

void TIDFTPex::SendCmd(QStringView Cmd)
{
    const QStringView trimmed = Cmd.trimmed();
    const QString shown = trimmed.startsWith(u"PASS", Qt::CaseInsensitive) ? u"PASS ***********"_s
                                                                           : trimmed.toString();
    LogP(0, shown);
    if (!fShowProgress || fAbortPressed)
        return;
    m_session->lastPump = TickCount();
    if (!qzShowPB(-1, -2, fProgressPrefix + shown, paDisabled)) {
        fAbortPressed = true;
        ftpAddError(fErrLink, nullptr, cErrCodeUserAbort, {});
    }
}

bool TIDFTPex::TransferStep()
{
    if (fAbortPressed)
        return false;
    if (!fShowProgress || TickCount() - m_session->lastPump < kFtpPumpIntervalMs)
        return true;
    m_session->lastPump = TickCount();
    if (qzShowPB(-2, -2, u"@"_s, paNoChange))
        return true;
    fAbortPressed = true;
    ftpAddError(fErrLink, nullptr, cErrCodeUserAbort, {});
    return false;
}

namespace {

// The options every request of a session has.
void ftpSetCommon(const CurlLibrary &curl, TIDFTPex &cli, CURL *c, char *errbuf,
                  const QString &urlPath)
{
    const QString host = QString::fromLatin1(QUrl::toAce(cli.Host));
    const QByteArray url =
        (u"ftp://"_s + host + u':' + QString::number(cli.Port) + u'/' + urlPath).toUtf8();
    curl.easySetopt(c, CURLOPT_URL, url.constData());
    curl.easySetopt(c, CURLOPT_USERNAME, cli.Username.toUtf8().constData());
    curl.easySetopt(c, CURLOPT_PASSWORD, cli.Password.toUtf8().constData());
    curl.easySetopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    if (!caFile.isEmpty())
        curl.easySetopt(c, CURLOPT_CAINFO, caFile.constData());
    curl.easySetopt(c, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    if (!cli.Passive)
        curl.easySetopt(c, CURLOPT_FTPPORT, "-");
    curl.easySetopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl.easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    curl.easySetopt(c, CURLOPT_CONNECTTIMEOUT, kFtpConnectTimeoutSec);
    curl.easySetopt(c, CURLOPT_VERBOSE, 1L);
    curl.easySetopt(c, CURLOPT_DEBUGFUNCTION, ftpDebugCallback);
    curl.easySetopt(c, CURLOPT_DEBUGDATA, &cli);
    curl.easySetopt(c, CURLOPT_NOPROGRESS, 0L);
    curl.easySetopt(c, CURLOPT_XFERINFOFUNCTION, ftpXferCallback);
    curl.easySetopt(c, CURLOPT_XFERINFODATA, &cli);
}

} // namespace

bool TIDFTPex::Session::run(TIDFTPex &cli, const QString &urlPath, const QStringList &Sent,
                            const std::function<void(const CurlLibrary &, CURL *)> &Setup,
                            bool &connected)
{
    // The callers refuse such texts with their own error; this is the last stop before the wire.
    for (const QString &text : Sent + QStringList{cli.Host, cli.Username, cli.Password}) {
        if (HasControlOrDelChars(text)) {
            cli.LastError = u"řídicí znak v příkazu FTP"_s;
            return false;
        }
    }
    if (!open(cli.LastError))
        return false;
    api->easyReset(curl);
    ftpSetCommon(*api, cli, curl, errbuf, urlPath);
    if (Setup)
        Setup(*api, curl);
    errbuf[0] = 0;
    const CURLcode rc = api->easyPerform(curl);
    if (rc == CURLE_OK)
        return true;
    cli.LastError = QString::fromUtf8(errbuf).trimmed();
    if (cli.LastError.isEmpty())
        cli.LastError = QString::fromUtf8(api->easyStrerror(rc));
    if (ftpConnectionLost(rc))
        connected = false;
    return false;
}

bool TIDFTPex::Connect()
{
    m_connected = true;
    const bool ok = m_session->run(
        *this, {}, {},
        [](const CurlLibrary &curl, CURL *c) { curl.easySetopt(c, CURLOPT_NOBODY, 1L); },
        m_connected);
    m_connected = ok;
    return ok;
}

void TIDFTPex::Disconnect()
{
    // Freeing the handle ends the session with QUIT.
    m_session = std::make_unique<Session>();
    m_connected = false;
}

bool TIDFTPex::Commands(const QStringList &Cmds)
{
    CurlSList quote(Cmds);
    return m_session->run(
        *this, {}, Cmds,
        [&](const CurlLibrary &curl, CURL *c) {
            curl.easySetopt(c, CURLOPT_NOBODY, 1L);
            curl.easySetopt(c, CURLOPT_QUOTE, quote.list(curl));
        },
        m_connected);
}

bool TIDFTPex::Upload(QIODevice &Source, QStringView Folder, QStringView Name, bool Ascii,
                      const QStringList &After)
{
    CurlSList post(After);
    return m_session->run(
        *this, ftpUrlPath(Folder, Name), After + QStringList{Folder.toString(), Name.toString()},
        [&](const CurlLibrary &curl, CURL *c) {
            curl.easySetopt(c, CURLOPT_UPLOAD, 1L);
            curl.easySetopt(c, CURLOPT_APPEND, Append ? 1L : 0L);
            curl.easySetopt(c, CURLOPT_READFUNCTION, ftpReadFromDevice);
            curl.easySetopt(c, CURLOPT_READDATA, &Source);
            if (!Source.isSequential())
                curl.easySetopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(Source.size()));
            curl.easySetopt(c, CURLOPT_TRANSFERTEXT, Ascii ? 1L : 0L);
            if (curl_slist *list = post.list(curl))
                curl.easySetopt(c, CURLOPT_POSTQUOTE, list);
        },
        m_connected);
}

bool TIDFTPex::Download(QIODevice &Target, QStringView Folder, QStringView Name, bool Ascii,
                        const QStringList &After)
{
    CurlSList post(After);
    return m_session->run(
        *this, ftpUrlPath(Folder, Name), After + QStringList{Folder.toString(), Name.toString()},
        [&](const CurlLibrary &curl, CURL *c) {
            curl.easySetopt(c, CURLOPT_WRITEFUNCTION, ftpWriteToDevice);
            curl.easySetopt(c, CURLOPT_WRITEDATA, &Target);
            curl.easySetopt(c, CURLOPT_TRANSFERTEXT, Ascii ? 1L : 0L);
            if (curl_slist *list = post.list(curl))
                curl.easySetopt(c, CURLOPT_POSTQUOTE, list);
        },
        m_connected);
}

bool TIDFTPex::ListNames(QStringView Folder, QStringView Name, QString &Names)
{
    QByteArray out;
    const QByteArray request = (u"NLST "_s + Name.toString()).toUtf8();
    const bool ok = m_session->run(
        *this, ftpUrlPath(Folder, {}), {Folder.toString(), Name.toString()},
        [&](const CurlLibrary &curl, CURL *c) {
            curl.easySetopt(c, CURLOPT_DIRLISTONLY, 1L);
            curl.easySetopt(c, CURLOPT_CUSTOMREQUEST, request.constData());
            curl.easySetopt(c, CURLOPT_WRITEFUNCTION, ftpWriteToText);
            curl.easySetopt(c, CURLOPT_WRITEDATA, &out);
        },
        m_connected);
    Names = QString::fromUtf8(out);
    return ok;
}

// ---- TFTPQZ

TFTPQZ::TFTPQZ(TErr *aErrLink, QObject *aOwner)
    : TComponentQZErrLink(aErrLink, aOwner), fIDFtpCli(std::make_unique<TIDFTPex>())
{
    fIDFtpCli->fErrLink = aErrLink;
    fFTPRootFolder = u"/"_s;
}

TFTPQZ::~TFTPQZ() = default;

void TFTPQZ::addError(int32_t Code, const QString &Text)
{
    ftpAddError(fErrLink, this, Code, Text);
}

bool TFTPQZ::allowed(FtpPiece Piece, QStringView Text)
{
    return ftpPieceAllowed(fErrLink, Piece, Text, this);
}

void TFTPQZ::SetShowProgress(bool Value)
{
    fShowProgress = Value;
    fIDFtpCli->fShowProgress = Value;
}

QString TFTPQZ::FTPAddress() const
{
    return u"ftp://"_s + fFTPServer + fFTPRootFolder + fFTPFileName;
}

void TFTPQZ::SetFTPAddress(QStringView Value)
{
    const FtpAddressParts parts = ftpSplitAddress(Value);
    fFTPServer = parts.server;
    fFTPRootFolder = parts.rootFolder;
    fFTPFileName = parts.fileName;
    fAddressControlPiece = parts.controlPiece;
}

void TFTPQZ::Clear()
{
    NewFTPDirCHMOD.clear();
    fFTPServer.clear();
    fFTPRootFolder.clear();
    fFTPFileName.clear();
    fAddressControlPiece.reset();
}

bool TFTPQZ::usable()
{
    if (fIDFtpCli->fAbortPressed)
        return false;
    if (!Connected()) {
        addError(cErrCodeFileIO, u"Nepřipojen k FTP"_s);
        return false;
    }
    return true;
}

bool TFTPQZ::Connect(QStringView FTPUser, QStringView FTPPassword)
{
    if (fAddressControlPiece) {
        ftpAddControlError(fErrLink, this, *fAddressControlPiece);
        return false;
    }
    if (!allowed(FtpPiece::User, FTPUser) || !allowed(FtpPiece::Password, FTPPassword) ||
        !allowed(FtpPiece::Rights, NewFTPDirCHMOD))
        return false;
    if (fFTPServer.isEmpty()) {
        addError(cErrCodeFileIO, u"FTP Server není definován"_s);
        return false;
    }
    try {
        if (Connected())
            DisConnect();
        if (fShowProgress)
            qzShowPB(0, -1, u"Přihlášení na FTP "_s + fFTPServer, paEnabled);
        TIDFTPex &cli = *fIDFtpCli;
        const qsizetype colon = fFTPServer.indexOf(u':');
        cli.Host = colon < 0 ? fFTPServer : fFTPServer.left(colon);
        bool ok = false;
        const uint port = colon < 0 ? 0 : fFTPServer.mid(colon + 1).toUInt(&ok);
        cli.Port = ok && port > 0 && port <= 65535 ? uint16_t(port) : uint16_t(21);
        cli.Passive = fFTPQZOptions.testFlag(ftxoPassive);
        cli.Username = FTPUser.toString();
        // Sent as given: an encoded or stripped password would not be the password.
        cli.Password = FTPPassword.toString();
        cli.fAbortPressed = false;
        fActFolder = u"/"_s;
        if (!cli.Connect()) {
            if (!cli.fAbortPressed)
                addError(cErrCodeException, u"FTPC: "_s + cli.LastError);
            return false;
        }
        return fFTPRootFolder.isEmpty() || ChangeDirCreate(fFTPRootFolder);
    } catch (...) {
        if (fErrLink)
            fErrLink->AddErrorCurrentException(u"FTPCE", false, true);
        return false;
    }
}

bool TFTPQZ::DisConnect()
{
    try {
        if (Connected())
            fIDFtpCli->Disconnect();
    } catch (...) {
        if (fErrLink)
            fErrLink->AddErrorCurrentException(u"FTPD", false, true);
    }
    if (fShowProgress)
        qzPBReset();
    return !Connected();
}

bool TFTPQZ::ChangeSubDir(QStringView aFTPSubFolder)
{
    return ChangeDirCreate(fFTPRootFolder + aFTPSubFolder.toString());
}

bool TFTPQZ::ChangeDirCreate(QStringView aPath)
{
    if (!usable() || !allowed(FtpPiece::Folder, aPath) ||
        !allowed(FtpPiece::Rights, NewFTPDirCHMOD))
        return false;
    const QString path = ftpStripSlashes(aPath);
    bool result = false;
    try {
        TIDFTPex &cli = *fIDFtpCli;
        QStringList direct{u"CWD /"_s};
        if (!path.isEmpty())
            direct << u"CWD "_s + path;
        result = cli.Commands(direct);
        if (!result && !cli.fAbortPressed && cli.Connected()) {
            // Level by level from the root: each request starts where the previous ended.
            QString parent = u"/"_s;
            result = true;
            for (const QString &piece : path.split(u'/', Qt::SkipEmptyParts)) {
                if (!cli.Commands({u"CWD "_s + parent, u"CWD "_s + piece})) {
                    QStringList create{u"CWD "_s + parent, u"MKD "_s + piece};
                    if (!NewFTPDirCHMOD.isEmpty())
                        create << u"SITE CHMOD "_s + NewFTPDirCHMOD + u' ' + piece;
                    create << u"CWD "_s + piece;
                    if (cli.fAbortPressed || !cli.Commands(create)) {
                        addError(cErrCodeFileAccess, u"Nelze vytvořit složku FTP "_s + piece);
                        result = false;
                        break;
                    }
                }
                parent += piece + u'/';
            }
        }
    } catch (...) {
        if (fErrLink)
            fErrLink->AddErrorCurrentException(u"CHDir", false, true);
        result = false;
    }
    if (result)
        fActFolder = u'/' + path;
    else
        addError(cErrCodeTargetFolderMissing, path);
    return result;
}

bool TFTPQZ::WriteFileToActFolder(QStringView aSourceFileName, QStringView aFTPFileName,
                                  QStringView achmod)
{
    if (!usable())
        return false;
    const QString source = nativePath(aSourceFileName);
    if (!QFileInfo(source).isFile()) {
        addError(cErrCodeFileNotFound, source);
        return false;
    }
    QString target = fFTPFileName;
    if (!aFTPFileName.isEmpty())
        target = aFTPFileName.toString();
    if (target.isEmpty())
        target = ftpNameFromSource(ExtractFileName(source));
    if (!allowed(FtpPiece::FileName, target) || !allowed(FtpPiece::Rights, achmod))
        return false;
    TIDFTPex &cli = *fIDFtpCli;
    const QString folder = fActFolder == u"/"_s ? QString() : fActFolder;
    if (fShowProgress)
        cli.fProgressPrefix =
            u"Nahrávání na FTP "_s + fFTPServer + u"\r\n"_s + folder + u'/' + target + u"\r\n"_s;
    QFile file(source);
    try {
        // libcurl reads in large blocks: a second buffer would only copy.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            addError(cErrCodeException, u"FTPWF2: "_s + source + u": "_s + file.errorString());
            return false;
        }
        const bool binary =
            fFTPQZOptions.testFlag(ftxoForceBinary) ||
            (!fFTPQZOptions.testFlag(ftxoForceAscii) && ftpFileHasBinaryData(source));
        QStringList after;
        if (!achmod.isEmpty())
            after << u"SITE CHMOD "_s + achmod.toString() + u' ' + target;
        cli.Append = fFTPQZOptions.testFlag(ftxUpAppend);
        if (!cli.Upload(file, fActFolder, target, !binary, after)) {
            if (!cli.fAbortPressed)
                addError(cErrCodeException, u"FTPWF1: "_s + cli.LastError);
            return false;
        }
        return true;
    } catch (...) {
        if (fErrLink)
            fErrLink->AddErrorCurrentException(u"FTPWF2", false, true);
        return false;
    }
}

bool TFTPQZ::LoadFileFromActFolder(QStringView aFTPFileName, QStringView aDestFileName)
{
    if (!usable() || !allowed(FtpPiece::FileName, aFTPFileName))
        return false;
    TIDFTPex &cli = *fIDFtpCli;
    const QString name = aFTPFileName.toString();
    const QString folder = fActFolder == u"/"_s ? QString() : fActFolder;
    if (fShowProgress)
        cli.fProgressPrefix =
            u"Nahrávání z FTP "_s + fFTPServer + u"\r\n"_s + folder + u'/' + name + u"\r\n"_s;
    if (!fFTPQZOptions.testFlag(ftxDownErrorIfNotExist) && !FTPFileExists(name))
        return false;
    QFile file(nativePath(aDestFileName));
    try {
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            addError(cErrCodeException,
                     u"FTPWF2: "_s + file.fileName() + u": "_s + file.errorString());
            return false;
        }
        const bool ascii =
            fFTPQZOptions.testFlag(ftxoForceAscii) && !fFTPQZOptions.testFlag(ftxoForceBinary);
        QStringList after;
        if (fFTPQZOptions.testFlag(ftxDownDeleteAfterDowload))
            after << u"DELE "_s + name;
        if (!cli.Download(file, fActFolder, name, ascii, after)) {
            if (!cli.fAbortPressed)
                addError(cErrCodeException, u"FTPWF1: "_s + cli.LastError);
            return false;
        }
        return true;
    } catch (...) {
        if (fErrLink)
            fErrLink->AddErrorCurrentException(u"FTPWF2", false, true);
        return false;
    }
}

bool TFTPQZ::FTPFileExists(QStringView aFTPFileName)
{
    if (!usable() || !allowed(FtpPiece::FileName, aFTPFileName))
        return false;
    try {
        const qsizetype slash = aFTPFileName.lastIndexOf(u'/');
        const QStringView name = slash < 0 ? aFTPFileName : aFTPFileName.sliced(slash + 1);
        QString names;
        // A server answers a missing name with an error or with an empty listing.
        fIDFtpCli->ListNames(fActFolder, name, names);
        return !names.trimmed().isEmpty();
    } catch (...) {
        if (fErrLink)
            fErrLink->AddErrorCurrentException(u"FTPWF1", false, true);
        return false;
    }
}

// ---- Uploads

void TFileProcessorFTP::ProcessOneFile()
{
    TFilesProcFile *d = FilesProcFile();
    const QString sub = d->ActualSearchPath.mid(fRootOfSendFolder.size());
    if (!fFTPQZLink->ChangeSubDir(sub) ||
        !fFTPQZLink->WriteFileToActFolder(d->FileNameWithPath(), d->FileName, ffilechmod))
        d->StopProcessingResultFalse();
}

bool FTPUploadFile(TErr *err, QStringView localFile, QStringView ftpAddress, QStringView chmod,
                   bool showProgress, TFTPQZOptions options, QStringView password, QStringView user)
{
    if (!ftpPieceAllowed(err, FtpPiece::Rights, chmod))
        return false;
    TFTPQZ ftp(err);
    ftp.SetFTPQZOptions(options);
    ftp.SetShowProgress(showProgress);
    ftp.SetFTPAddress(ftpAddress);
    // A folder that could not be made is no place to upload into.
    const bool result = ftp.Connect(user, password) && ftp.Connected() &&
                        ftp.WriteFileToActFolder(localFile, ftp.FTPFileName(), chmod);
    ftp.DisConnect();
    return result;
}

bool FTPUploadFileTo(TErr *err, QStringView localFile, QStringView server, QStringView baseDir,
                     QStringView subDir, QStringView user, QStringView password,
                     TFTPQZOptions options, bool showProgress, QStringView chmod)
{
    return FTPUploadFile(err, localFile, ftpUploadAddress(server, baseDir, subDir), chmod,
                         showProgress, options, password, user);
}

bool FTPUploadFiles(TErr *err, QStringView pathAndMask, QStringView ftpAddress, QStringView user,
                    QStringView password, bool recurse, TFTPQZOptions options, bool showProgress,
                    QStringView fileChmod, QStringView dirChmod)
{
    if (!ftpPieceAllowed(err, FtpPiece::Rights, fileChmod))
        return false;
    TFTPQZ ftp(err);
    ftp.SetFTPQZOptions(options);
    ftp.SetShowProgress(showProgress);
    ftp.SetFTPAddress(ftpAddress);
    ftp.NewFTPDirCHMOD = dirChmod.toString();
    if (!ftp.Connect(user, password) || !ftp.Connected()) {
        ftp.DisConnect();
        return false;
    }
    qzPBKeepBegin();
    TFileProcessorFTP walker(err);
    TFilesProcFile *d = walker.FilesProcFile();
    d->SetPathAndMask(pathAndMask);
    walker.fFTPQZLink = &ftp;
    walker.ffilechmod = fileChmod.toString();
    walker.fRootOfSendFolder = d->ActualSearchPath;
    if (recurse)
        walker.FileProcessorOpts |= fpoProcessSubItems;
    const bool result = walker.ProcessFiles();
    qzPBKeepEnd();
    ftp.DisConnect();
    return result;
}
