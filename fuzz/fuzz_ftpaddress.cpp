// Addresses and lists the FTP and mail back-ends split. Input: an FTP address \0 server \0
// base folder \0 sub-folder \0 mail host \0 attachment list \0 header texts (lines: from
// address, from name, to address, to name, copy address, copy name, subject, date, boundary).
// The parts of an address hold no separators they were split at, and no control character
// unless the address is refused; the password of an address's user-info part is what was put
// between its ":" and "@"; a message's header block gains no header from the texts put into it.
#include "fuzzsupport.h"

#include "framework/services/ftpclient.h"
#include "framework/services/smtpmail.h"

using namespace Qt::StringLiterals;

namespace {

bool holdsControl(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 32 || c.unicode() == 127)
            return true;
    }
    return false;
}

void checkFtpAddress(const QString &address)
{
    const FtpAddressParts p = ftpSplitAddress(address);
    const bool control =
        holdsControl(p.server) || holdsControl(p.rootFolder) || holdsControl(p.fileName);
    fuzz::require(!control || p.controlPiece.has_value(),
                  "a part holds a control character only when the address is refused");
    fuzz::require(control || !p.controlPiece.has_value(),
                  "an address without a control character in its parts is not refused");
    if (p.controlPiece) {
        const QString *named = *p.controlPiece == FtpPiece::Server   ? &p.server
                               : *p.controlPiece == FtpPiece::Folder ? &p.rootFolder
                                                                     : &p.fileName;
        fuzz::require(*p.controlPiece == FtpPiece::Server || *p.controlPiece == FtpPiece::Folder ||
                          *p.controlPiece == FtpPiece::FileName,
                      "a refused address names one of its parts");
        fuzz::require(holdsControl(*named), "the part named holds the control character");
    }
    fuzz::require(!p.server.contains(u'/') && !p.server.contains(u'\\'),
                  "the server holds no folder separator");
    fuzz::require(!p.fileName.contains(u'/') && !p.fileName.contains(u'\\'),
                  "the file name holds no folder separator");
    fuzz::require(p.rootFolder.startsWith(u'/') && p.rootFolder.endsWith(u'/'),
                  "the root folder begins and ends with a slash");
    fuzz::require(!p.rootFolder.contains(u'\\'), "the root folder uses slashes only");
    // Written back and split again, an address keeps its parts; a file right below the root
    // is the exception, as "srv/a.txt" names the folder a.txt.
    const QString back = u"ftp://"_s + p.server + p.rootFolder + p.fileName;
    const FtpAddressParts again = ftpSplitAddress(back);
    if (back.count(u"ftp://"_s) == 1 && back == back.trimmed() && p.rootFolder != u"/"_s)
        fuzz::require(again.server == p.server && again.rootFolder == p.rootFolder &&
                          again.fileName == p.fileName,
                      "an address written back splits the same");
}

// An address built of a user, a password and a host gives the password back; the password
// found in any address is a piece of it.
void checkAddressPassword(const QString &address, QString user, QString password, QString host)
{
    const QString found = ftpAddressPassword(address);
    fuzz::require(found.isEmpty() || address.contains(u':' + found + u'@'),
                  "an address's password stands between a colon and an at sign");
    const auto drop = [](QString &text, QStringView chars) {
        for (const QChar c : chars)
            text.remove(c);
    };
    drop(user, u":@/\\");
    drop(password, u"/\\");
    drop(host, u"@/\\");
    if (user.isEmpty())
        return;
    const QString built = u"ftp://"_s + user + u':' + password + u'@' + host + u"/in/"_s;
    fuzz::require(ftpAddressPassword(built) == password,
                  "the password put into an address's user-info part is found");
}

const QStringList kHeaderNames = {
    u"From: "_s, u"To: "_s,           u"Cc: "_s,           u"Subject: "_s,
    u"Date: "_s, u"MIME-Version: "_s, u"Content-Type: "_s, u"Content-Transfer-Encoding: "_s};

void checkMessage(const QStringList &texts, const QString &body)
{
    SmtpMessage m;
    m.fromAddress = texts.value(0);
    m.fromName = texts.value(1);
    m.toAddress = texts.value(2);
    m.toName = texts.value(3);
    m.ccAddress = texts.value(4);
    m.ccName = texts.value(5);
    m.subject = texts.value(6);
    m.date = texts.value(7);
    m.boundary = texts.value(8);
    m.body = body;
    const QByteArray message = smtpBuildMessage(m);
    const qsizetype end = message.indexOf("\r\n\r\n");
    fuzz::require(end > 0, "the message has a header block");
    const QString headers = QString::fromLatin1(message.first(end));
    for (const QString &line : headers.split(u"\r\n"_s)) {
        bool known = line.startsWith(u' ');
        for (const QString &name : kHeaderNames)
            known = known || line.startsWith(name);
        fuzz::require(known, "every header line is ours or a continuation");
        fuzz::require(!line.contains(u'\r') && !line.contains(u'\n'),
                      "no bare line break inside a header line");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = fuzz::partsOf(data, size, 7);
    checkFtpAddress(parts[0]);
    checkAddressPassword(parts[0], parts[1], parts[2], parts[3]);

    const QString upload = ftpUploadAddress(parts[1], parts[2], parts[3]);
    fuzz::require(upload.startsWith(u"ftp://"_s), "an upload address is an ftp address");
    checkFtpAddress(upload);
    (void)FTPOptionsFromLetters(parts[0]);

    QString host;
    uint16_t port = 0;
    smtpSplitHost(parts[4], host, port);
    if (port == 0)
        fuzz::require(host == parts[4], "without a port the whole text is the host");
    else
        fuzz::require(parts[4].startsWith(host + u':'), "the host is the text before the port");

    for (const QString &name : smtpAttachmentNames(parts[5]))
        fuzz::require(!name.contains(u'\n') && !name.trimmed().isEmpty(),
                      "an attachment name is one non-blank line");

    checkMessage(parts[6].split(u'\n'), parts[5]);
    return 0;
}
