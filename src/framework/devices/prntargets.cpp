/*
 * Delivers a print job by mail, into a dated text file or onto an FTP server instead of to a
 * printer. The three factories at the end each wrap one send function in PrnTargetTransport, whose
 * SendData passes on the layer, the settings and the raw bytes and turns the returned bool and
 * text into an outcome. Mail and FTP read dvConPars as numbered pieces and fill some blank ones
 * with defaults, while the file target takes dvConPars whole as a folder. No state is kept between
 * jobs, so a send needs no connect before it.
 */
#include "prntargets.h"

#include "framework/base/appfolders.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/filecontents.h"
#include "framework/base/fileutils.h"
#include "framework/base/log.h"
#include "framework/base/textmacros.h"
#include "framework/devices/devicecodec.h"
#include "framework/devices/prndevicebase.h"
#include "framework/devices/prndevtransport.h"
#include "framework/services/ftpclient.h"
#include "framework/services/smtpmail.h"
#include "framework/text/charclasses.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/seplists.h"
#include "platform/fileops.h"
#include "platform/paths.h"

#include <QDate>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kPrnTargetDefaultSender = u"tisk@localhost";
constexpr QStringView kPrnTargetDefaultSmtp = u"127.0.0.1";
constexpr QStringView kPrnTargetDefaultSubject = u"Kelvo tisk";
// Goes through ExpandAllMacros like a configured name, so the macro is resolved anew for each job.
constexpr QStringView kPrnTargetDefaultFtpName = u"%DATEDB2%.txt";

// CommaPiece decodes the "$" escapes; a second decoding would change what the user stored.
QString prnTargetPiece(const TPrnDevSet &Set, int Index)
{
    return CommaPiece(Set.dvConPars, Index);
}

// The name that reaches the server: a blank one would be replaced by the temporary file's.
bool prnTargetFtpNameAllowed(TErr *Err, const QString &Name)
{
    if (!ftpPieceAllowed(Err, FtpPiece::FileName, Name))
        return false;
    // Only the part after the last "/" decides: "out/a.txt" leaves "a.txt" and passes, "out/"
    // leaves nothing and is refused, as is a part made of spaces.
    const QString file = nativePath(Name).section(u'/', -1);
    if (!file.trimmed().isEmpty())
        return true;
    // Err may be null; the name is refused all the same, just without a message.
    if (Err)
        Err->AddError(cErrCodeBadDataDetail, u"FTP název souboru: prázdný"_s, false, true);
    return false;
}

// An empty folder is the server's root. The address is split at its last "/", so the root
// is written as "//": "ftp://srv/a.txt" would make "a.txt" the folder.
QString prnTargetFtpAddress(const QString &Server, const QString &Folder, const QString &Name)
{
    // Slashes at both ends are dropped first, so "/data/" becomes "data" and a folder of "/" alone
    // counts as empty, which means the root.
    QString folder = nativePath(Folder);
    while (folder.startsWith(u'/'))
        folder.remove(0, 1);
    while (folder.endsWith(u'/'))
        folder.chop(1);
    if (!folder.isEmpty())
        return ftpUploadAddress(Server, folder, Name);
    QString server = nativePath(Server);
    while (server.endsWith(u'/'))
        server.chop(1);
    QString name = nativePath(Name);
    while (name.startsWith(u'/'))
        name.remove(0, 1);
    return u"ftp://"_s + server + u"//"_s + name;
}

using PrnTargetSend = bool (*)(TPrnDeviceBase &, const TPrnDevSet &, const QByteArray &, QString &);

// Adapts a plain send function to the transport interface. Connect and Disconnect have nothing to
// do, and the reply buffer of SendData is left untouched because these targets answer nothing. The
// layer is held by reference and must outlive the transport.
class PrnTargetTransport final : public TPrnDevTransport
{
public:
    PrnTargetTransport(TPrnDeviceBase &Layer, PrnTargetSend Send) : m_layer(Layer), m_send(Send) {}
    Outcome Connect(TPrnDevSet &) override { return PrnDevOk(); }
    Outcome Disconnect(const TPrnDevSet &) override { return PrnDevOk(); }
    Outcome SendData(const TPrnDevSet &Set, const QByteArray &Data, int32_t, QByteArray &,
                     uint32_t) override
    {
        QString text;
        // The send function fills the text on success and on failure alike, so the outcome carries
        // a message either way.
        const bool sent = m_send(m_layer, Set, Data, text);
        return PrnDevOutcome(sent, text);
    }

private:
    TPrnDeviceBase &m_layer;
    PrnTargetSend m_send;
};

} // namespace

// Mails the job with its decoded text as the body. Only a missing recipient stops it for lack of
// settings; sender, server and subject have defaults, and an empty user is passed on as it is.
bool PrnDevSendMail(TPrnDeviceBase &Layer, const TPrnDevSet &Set, const QByteArray &Data,
                    QString &TextResult)
{
    const QString recipient = prnTargetPiece(Set, 1);
    QString sender = prnTargetPiece(Set, 2);
    QString server = prnTargetPiece(Set, 3);
    QString subject = prnTargetPiece(Set, 4);
    const QString user = prnTargetPiece(Set, 5);
    QString password;
    Layer.DecodeStoredParam(prnTargetPiece(Set, 6), password);
    const QString options = prnTargetPiece(Set, 7);
    if (recipient.isEmpty()) {
        TextResult = u"Chybí cílová adresa ["_s + Set.dvName + u']';
        return false;
    }
    if (sender.isEmpty())
        sender = kPrnTargetDefaultSender.toString();
    if (server.isEmpty())
        server = kPrnTargetDefaultSmtp.toString();
    if (subject.isEmpty())
        subject = kPrnTargetDefaultSubject.toString();
    // These values go into mail headers and SMTP commands, where a line break would start a new
    // line. The check runs after the defaults are filled in and before the attachment is created,
    // so a refusal leaves no file behind.
    for (const QString *piece :
         std::initializer_list<const QString *>{&recipient, &sender, &server, &subject, &user}) {
        if (HasControlOrDelChars(*piece)) {
            Log(cErrCodeMailNotSent, u"EML: řídicí znak v parametrech ["_s + Set.dvName + u']');
            TextResult = u"Nelze odeslat email ["_s + Set.dvName + u']';
            return false;
        }
    }
    QString attachment;
    // Option "1" also writes the undecoded bytes to a file of their own, so the attachment holds
    // the job as it was produced while the body holds its text form.
    if (ItemInSepList(u"1", options)) {
        attachment = getFreeFileName(IncludeTrailingPathDelimiter(TmpDatDir()), u"KelvoPrintData",
                                     u"txt", u".%.3d", true);
        if (SaveBytesToFileRaw(Data, attachment) != 0)
            Log(cErrCodeFileIO, u"EML: "_s + attachment);
    }
    const QString body = DeviceTextFromBytes(Data);
    SmtpMail mail;
    mail.host = server;
    mail.senderAddress = mail.senderName = sender;
    mail.recipientAddress = mail.recipientName = recipient;
    mail.subject = subject;
    mail.body = body;
    mail.attachments = attachment;
    mail.user = user;
    mail.password = password;
    const bool sent = SendSMTPMail(Layer.ErrLink(), mail);
    // The mail carries only the file's name, so the file has to exist until SendSMTPMail returns.
    // It is then removed whether or not the mail went out.
    if (!attachment.isEmpty())
        (void)removeOwnFileName(attachment);
    if (!sent) {
        TextResult = u"Nelze odeslat email ["_s + Set.dvName + u']';
        return false;
    }
    TextResult = u"Email odeslán "_s + recipient + u" smtp="_s + server + u" délka="_s +
                 QString::number(Data.size());
    return true;
}

// Adds the job to a file named after the current local day, so a job after midnight starts a new
// file. A failed write is logged and also returned as false with a text.
bool PrnDevWriteFile(TPrnDeviceBase &Layer, const TPrnDevSet &Set, const QByteArray &Data,
                     QString &TextResult)
{
    const QString folder = Set.dvConPars.isEmpty() ? Layer.FilDefWriteDir() : Set.dvConPars;
    const QString file = IncludeTrailingPathDelimiter(folder) +
                         QDate::currentDate().toString(u"yyyyMMdd"_s) + u".txt"_s;
    // A job whose bytes are not in the file has not been sent.
    if (SaveBytesToFileRaw(Data, file, true) != 0) {
        Log(cErrCodeFileIO, u"Nelze zapsat do souboru "_s + file);
        TextResult = u"Nelze zapsat do souboru "_s + file;
        return false;
    }
    TextResult = u"Zapsáno do souboru "_s + ShortenFilePath(file) + u" délka="_s +
                 QString::number(Data.size());
    return true;
}

// Uploads the job through a temporary file, because ftpUploadFile takes a file name and not bytes.
// Details of a failure go to the layer's error link; TextResult only names the device.
bool PrnDevSendFTP(TPrnDeviceBase &Layer, const TPrnDevSet &Set, const QByteArray &Data,
                   QString &TextResult)
{
    const QString server = prnTargetPiece(Set, 1);
    QString folder = prnTargetPiece(Set, 2);
    const QString user = prnTargetPiece(Set, 3);
    QString password;
    Layer.DecodeStoredParam(prnTargetPiece(Set, 4), password);
    QString name = prnTargetPiece(Set, 5);
    if (name.isEmpty())
        name = kPrnTargetDefaultFtpName.toString();
    // Macros are expanded before the name is checked and the address is built, so both see the
    // final text, including a name that a macro turned blank.
    ExpandAllMacros(folder);
    ExpandAllMacros(name);
    const QString letters = prnTargetPiece(Set, 6);
    // Each job of the day adds to the day's file instead of replacing it.
    const TFTPQZOptions options = FTPOptionsFromLetters(letters, u";") | ftxUpAppend;
    // The upload refuses the other pieces itself.
    const bool allowed = ftpPieceAllowed(Layer.ErrLink(), FtpPiece::Options, letters) &&
                         prnTargetFtpNameAllowed(Layer.ErrLink(), name);
    // A refused job gets no temporary file, and the empty name then skips both the upload and the
    // removal below.
    const QString temp = allowed ? NewTempFileName() : QString();
    bool sent = false;
    if (!temp.isEmpty() && SaveBytesToFileRaw(Data, temp) == 0) {
        try {
            FtpUploadOptions upload;
            upload.user = user;
            upload.password = password;
            upload.options = options;
            upload.showProgress = true;
            sent = ReportOutcome(ftpUploadFile(Layer.ErrLink(), temp,
                                               prnTargetFtpAddress(server, folder, name), upload),
                                 Layer.ErrLink());
        } catch (...) {
            // An exception counts as a failed send and goes no further, so the temporary file is
            // still removed below and the caller gets its text.
            sent = false;
        }
    }
    if (!temp.isEmpty())
        (void)removeOwnFileName(temp);
    if (!sent) {
        TextResult = u"Nelze odeslat ["_s + Set.dvName + u']';
        return false;
    }
    TextResult = u"Odesláno OK délka="_s + QString::number(Data.size());
    return true;
}

// The caller owns the returned transport, here and in the two factories below, and must drop it
// before the layer goes away.
std::unique_ptr<TPrnDevTransport> MakeEMLTransport(TPrnDeviceBase &Layer)
{
    return std::make_unique<PrnTargetTransport>(Layer, PrnDevSendMail);
}

std::unique_ptr<TPrnDevTransport> MakeFILTransport(TPrnDeviceBase &Layer)
{
    return std::make_unique<PrnTargetTransport>(Layer, PrnDevWriteFile);
}

std::unique_ptr<TPrnDevTransport> MakeFTPTransport(TPrnDeviceBase &Layer)
{
    return std::make_unique<PrnTargetTransport>(Layer, PrnDevSendFTP);
}
