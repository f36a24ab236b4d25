#include "ftpclient.h"

#include "framework/base/appfolders.h"
#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/fileutils.h"
#include "framework/base/log.h"
#include "framework/base/logsecrets.h"
#include "framework/base/outcome.h"
#include "framework/base/progress.h"
#include "framework/text/charclasses.h"
#include "framework/text/seplists.h"
#include "framework/text/streams.h"
#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/ftptransfer.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"

#include <QFile>
#include <QFileInfo>
#include <QStringTokenizer>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr int64_t kFtpPumpIntervalMs = 100;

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
    QFile probe;
    return openFileForReading(probe, path) && StreamHasBinaryData(&probe);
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

namespace {

qsizetype addressSeparatorFrom(QStringView Text, qsizetype From)
{
    while (From < Text.size() && Text[From] != u'/' && Text[From] != u'\\')
        ++From;
    return From;
}

struct AddressUserInfo
{
    FtpTextSpan password;
    bool hostEnded = false;
};

// The password and the end of the host part of an address behind its scheme. The password runs
// from the first ":" before the first "/" or "\" to the last "@" behind it that a "/" or "\"
// follows, over "/", "\", "@" and digits alike (a password may look like a port and a folder);
// where no "@" does, or that "@" stands right after the ":", to the last "@". An "@" behind the
// last "/" is a file's or a device piece's (a user's) when an earlier one ends the password. With
// no password the host part ends at the first "/" or "\" when it holds no ":" (which may begin a
// password that a "," cut).
AddressUserInfo addressUserInfo(QStringView Text)
{
    const qsizetype end = addressSeparatorFrom(Text, 0);
    const qsizetype colon = Text.first(end).indexOf(u':');
    if (colon < 0)
        return {{}, end < Text.size()};
    const qsizetype lastSeparator = qMax(Text.lastIndexOf(u'/'), Text.lastIndexOf(u'\\'));
    qsizetype at = lastSeparator > colon ? Text.first(lastSeparator).lastIndexOf(u'@') : -1;
    if (at <= colon + 1)
        at = Text.lastIndexOf(u'@');
    if (at <= colon)
        return {};
    return {{colon + 1, at - colon - 1}, at < lastSeparator};
}

constexpr QStringView kTransferSchemes[] = {u"ftp", u"ftps", u"ftpes", u"sftp"};

// The address behind its blanks and scheme (which may follow the opening quote of a quoted
// address), and where that begins in Address.
QStringView addressBehindScheme(QStringView Address, qsizetype &From)
{
    const QStringView trimmed = TrimView(Address);
    From = trimmed.isEmpty() ? 0 : trimmed.data() - Address.data();
    const qsizetype lead = trimmed.startsWith(u'"') || trimmed.startsWith(u'\'') ? 1 : 0;
    const qsizetype scheme = trimmed.indexOf(u"://", lead);
    // Only a file-transfer scheme: in "pos://ab@srv" the user "pos" has the password "//ab".
    const auto transferScheme = [](QStringView Name) {
        return std::any_of(
            std::begin(kTransferSchemes), std::end(kTransferSchemes),
            [Name](QStringView Known) { return Name.compare(Known, Qt::CaseInsensitive) == 0; });
    };
    if (scheme < 0 || !transferScheme(trimmed.sliced(lead, scheme - lead)))
        return trimmed;
    From += scheme + 3;
    return trimmed.sliced(scheme + 3);
}

} // namespace

FtpTextSpan ftpAddressPasswordSpan(QStringView address)
{
    qsizetype from = 0;
    const FtpTextSpan span = addressUserInfo(addressBehindScheme(address, from)).password;
    return span.size > 0 ? FtpTextSpan{from + span.from, span.size} : FtpTextSpan{};
}

bool ftpAddressHostEnded(QStringView address)
{
    qsizetype from = 0;
    return addressUserInfo(addressBehindScheme(address, from)).hostEnded;
}

QString ftpAddressPassword(QStringView address)
{
    const FtpTextSpan span = ftpAddressPasswordSpan(address);
    return address.sliced(span.from, span.size).toString();
}

QStringList ftpAddressPasswordReadings(QStringView password)
{
    QStringList readings;
    if (password.isEmpty())
        return readings;
    readings.append(password.toString());
    for (qsizetype at = password.indexOf(u'@'); at >= 0; at = password.indexOf(u'@', at + 1)) {
        if (at >= 3)
            readings.append(password.first(at).toString());
    }
    return readings;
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

TIDFTPex::TIDFTPex() : m_connection(std::make_unique<FtpConnection>())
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
    m_lastPump = TickCount();
    if (!qzPBStep(fProgressPrefix + shown, paDisabled)) {
        m_stop.stopByUser();
        stopSeen();
    }
}

bool TIDFTPex::TransferStep()
{
    if (fAbortPressed)
        return false;
    if (fShowProgress && TickCount() - m_lastPump >= kFtpPumpIntervalMs) {
        m_lastPump = TickCount();
        if (!qzPBKeepAlive())
            m_stop.stopByUser();
    }
    if (!m_stop.stopRequested())
        return true;
    stopSeen();
    return false;
}

void TIDFTPex::stopSeen()
{
    fAbortPressed = true;
    ftpAddError(fErrLink, nullptr, cErrCodeUserAbort, {});
}

void TIDFTPex::ResetStop()
{
    m_stop.reset();
    fAbortPressed = false;
}

Outcome TIDFTPex::request(FtpTransferOptions Options, const QStringList &Sent, QByteArray *Listing)
{
    FtpTransferResult result;
    // The callers refuse such texts with their own error; this is the last stop before the wire.
    bool clean = true;
    for (const QString &text : Sent + QStringList{Host, Username, Password})
        clean = clean && !HasControlOrDelChars(text);
    if (clean) {
        Options.onCommand = [this](QStringView Line) { SendCmd(Line); };
        Options.onProgress = [this] { return TransferStep(); };
        result = m_connection->run({Host, Port, Username, Password, Passive}, Options);
        if (result.connectionLost)
            m_connected = false;
        if (Listing)
            *Listing = std::move(result.listing);
    } else {
        result.error = u"řídicí znak v příkazu FTP"_s;
    }
    if (result.done)
        return Outcome::ok();
    // A stop's error is on the link already.
    return fAbortPressed ? Outcome::stopped(0) : Outcome::failed(cErrCodeException, result.error);
}

Outcome TIDFTPex::Connect()
{
    m_connected = true;
    const Outcome result = request({}, {});
    m_connected = result.isOk();
    return result;
}

void TIDFTPex::Disconnect()
{
    m_connection->close();
    m_connected = false;
    m_lastPump = 0;
}

Outcome TIDFTPex::Commands(const QStringList &Cmds)
{
    FtpTransferOptions o;
    o.request = FtpRequest::Commands;
    o.commands = Cmds;
    return request(o, Cmds);
}

namespace {

// A transfer of Name in Folder with Data, then the After commands.
FtpTransferOptions fileTransfer(FtpRequest Request, QIODevice &Data, QStringView Folder,
                                QStringView Name, bool Ascii, const QStringList &After)
{
    FtpTransferOptions o;
    o.request = Request;
    o.folder = Folder.toString();
    o.name = Name.toString();
    o.commands = After;
    o.data = &Data;
    o.ascii = Ascii;
    return o;
}

} // namespace

Outcome TIDFTPex::Upload(QIODevice &Source, QStringView Folder, QStringView Name, bool Ascii,
                         const QStringList &After)
{
    FtpTransferOptions o = fileTransfer(FtpRequest::Upload, Source, Folder, Name, Ascii, After);
    o.append = Append;
    return request(o, After + QStringList{o.folder, o.name});
}

Outcome TIDFTPex::Download(QIODevice &Target, QStringView Folder, QStringView Name, bool Ascii,
                           const QStringList &After)
{
    const FtpTransferOptions o =
        fileTransfer(FtpRequest::Download, Target, Folder, Name, Ascii, After);
    return request(o, After + QStringList{o.folder, o.name});
}

Outcome TIDFTPex::ListNames(QStringView Folder, QStringView Name, QString &Names)
{
    FtpTransferOptions o;
    o.request = FtpRequest::ListNames;
    o.folder = Folder.toString();
    o.name = Name.toString();
    QByteArray listing;
    const Outcome result = request(o, {o.folder, o.name}, &listing);
    Names = QString::fromUtf8(listing);
    return result;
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

bool TFTPQZ::reported(Outcome Result, QStringView Tag)
{
    if (Result.isFailed())
        Result.detail = Tag.toString() + u": "_s + Result.detail;
    return ReportOutcome(Result, fErrLink, this);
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

namespace {

// Each text the password of an address may be, also as the split below leaves it in logged
// texts: "\" taken as "/", and the parts between them. A part shorter than three characters is
// left: as a secret it would take every such text out of the log.
void addAddressPasswordSecrets(QStringView Address)
{
    for (const QString &password : ftpAddressPasswordReadings(ftpAddressPassword(Address))) {
        AddLogSecret(password);
        const QString native = nativePath(password);
        if (!native.contains(u'/'))
            continue;
        AddLogSecret(native);
        for (const QStringView part : QStringTokenizer(native, u'/')) {
            if (part.size() >= 3)
                AddLogSecret(part.toString());
        }
    }
}

} // namespace

void TFTPQZ::SetFTPAddress(QStringView Value)
{
    addAddressPasswordSecrets(Value);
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
        cli.ResetStop();
        fActFolder = u"/"_s;
        if (!reported(cli.Connect(), u"FTPC"))
            return false;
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
        const Outcome changed = cli.Commands(direct);
        result = changed.isOk();
        if (changed.isFailed() && cli.Connected()) {
            // Level by level from the root: each request starts where the previous ended.
            QString parent = u"/"_s;
            result = true;
            for (const QString &piece : path.split(u'/', Qt::SkipEmptyParts)) {
                const Outcome into = cli.Commands({u"CWD "_s + parent, u"CWD "_s + piece});
                if (!into.isOk()) {
                    QStringList create{u"CWD "_s + parent, u"MKD "_s + piece};
                    if (!NewFTPDirCHMOD.isEmpty())
                        create << u"SITE CHMOD "_s + NewFTPDirCHMOD + u' ' + piece;
                    create << u"CWD "_s + piece;
                    if (into.isStopped() || !cli.Commands(create).isOk()) {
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
    if (!RegularFileExists(source)) {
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
    QFile file;
    try {
        // libcurl reads in large blocks: a second buffer would only copy.
        if (!openFileForReading(file, source, QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            addError(cErrCodeException, u"FTPWF2: "_s + source + u": "_s + qt_error_string(errno));
            return false;
        }
        const bool binary =
            fFTPQZOptions.testFlag(ftxoForceBinary) ||
            (!fFTPQZOptions.testFlag(ftxoForceAscii) && ftpFileHasBinaryData(source));
        QStringList after;
        if (!achmod.isEmpty())
            after << u"SITE CHMOD "_s + achmod.toString() + u' ' + target;
        cli.Append = fFTPQZOptions.testFlag(ftxUpAppend);
        return reported(cli.Upload(file, fActFolder, target, !binary, after), u"FTPWF1");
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
    // The download goes to a new file beside the target, which takes the old one's place only
    // when every byte is on the disk; only then is the server's file deleted.
    const QString dest = nativePath(aDestFileName);
    try {
        // Dropped unless put in place; the stop's net removes it if the run ends on the way.
        FileReplacement file(dest, {.kind = "ftp"});
        if (!file.isValid()) {
            addError(cErrCodeException,
                     u"FTPWF2: "_s + dest + u": "_s + WriteFailureText(file.error(), dest));
            return false;
        }
        const bool ascii =
            fFTPQZOptions.testFlag(ftxoForceAscii) && !fFTPQZOptions.testFlag(ftxoForceBinary);
        if (!reported(cli.Download(file.device(), fActFolder, name, ascii, {}), u"FTPWF1"))
            return false;
        if (!file.commit()) {
            addError(cErrCodeException,
                     u"FTPWF2: "_s + dest + u": "_s + WriteFailureText(errno, dest));
            return false;
        }
        if (!fFTPQZOptions.testFlag(ftxDownDeleteAfterDowload))
            return true;
        return reported(cli.Commands({u"CWD "_s + fActFolder, u"DELE "_s + name}), u"FTPWF1");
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

namespace {

// The steps have added their errors; the outcome says whether the work was stopped.
Outcome ftpUploadOutcome(const TFTPQZ &Ftp, bool Done)
{
    if (Done)
        return Outcome::ok();
    return Ftp.IDFtpCli()->fAbortPressed ? Outcome::stopped(0) : Outcome::failed(0);
}

} // namespace

Outcome ftpUploadFile(TErr *err, QStringView localFile, QStringView ftpAddress,
                      const FtpUploadOptions &Options)
{
    if (!ftpPieceAllowed(err, FtpPiece::Rights, Options.fileRights))
        return Outcome::failed(0);
    TFTPQZ ftp(err);
    ftp.SetFTPQZOptions(Options.options);
    ftp.SetShowProgress(Options.showProgress);
    ftp.SetFTPAddress(ftpAddress);
    // A folder that could not be made is no place to upload into.
    const bool done = ftp.Connect(Options.user, Options.password) && ftp.Connected() &&
                      ftp.WriteFileToActFolder(localFile, ftp.FTPFileName(), Options.fileRights);
    ftp.DisConnect();
    return ftpUploadOutcome(ftp, done);
}

Outcome ftpUploadFiles(TErr *err, QStringView pathAndMask, QStringView ftpAddress,
                       const FtpUploadOptions &Options)
{
    if (!ftpPieceAllowed(err, FtpPiece::Rights, Options.fileRights))
        return Outcome::failed(0);
    TFTPQZ ftp(err);
    ftp.SetFTPQZOptions(Options.options);
    ftp.SetShowProgress(Options.showProgress);
    ftp.SetFTPAddress(ftpAddress);
    ftp.NewFTPDirCHMOD = Options.folderRights;
    if (!ftp.Connect(Options.user, Options.password) || !ftp.Connected()) {
        ftp.DisConnect();
        return ftpUploadOutcome(ftp, false);
    }
    qzPBKeepBegin();
    TFileProcessorFTP walker(err);
    TFilesProcFile *d = walker.FilesProcFile();
    d->SetPathAndMask(pathAndMask);
    walker.fFTPQZLink = &ftp;
    walker.ffilechmod = Options.fileRights;
    walker.fRootOfSendFolder = d->ActualSearchPath;
    walker.FileProcessorOpts |= fpoTakeLinkedFiles;
    if (Options.recurse)
        walker.FileProcessorOpts |= fpoProcessSubItems;
    // A file the walk left out is named; the upload of the others goes on, and is no success.
    const bool done = walker.ProcessFiles();
    (void)ReportWalkLeftOut(err, nullptr, walker.LeftOut);
    qzPBKeepEnd();
    ftp.DisConnect();
    return ftpUploadOutcome(ftp, done);
}

bool FTPUploadFile(TErr *err, QStringView localFile, QStringView ftpAddress, QStringView chmod,
                   bool showProgress, TFTPQZOptions options, QStringView password, QStringView user)
{
    FtpUploadOptions o;
    o.user = user.toString();
    o.password = password.toString();
    o.options = options;
    o.showProgress = showProgress;
    o.fileRights = chmod.toString();
    return ReportOutcome(ftpUploadFile(err, localFile, ftpAddress, o), err);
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
    FtpUploadOptions o;
    o.user = user.toString();
    o.password = password.toString();
    o.options = options;
    o.showProgress = showProgress;
    o.fileRights = fileChmod.toString();
    o.folderRights = dirChmod.toString();
    o.recurse = recurse;
    return ReportOutcome(ftpUploadFiles(err, pathAndMask, ftpAddress, o), err);
}
