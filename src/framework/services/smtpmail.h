// Sending one e-mail through an SMTP server (libcurl): a plain-text or HTML body in
// windows-1250, optional attachments, one recipient with an optional copy and blind copy.
// STARTTLS is used when the server offers it.
#pragma once

#include "framework/base/outcome.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

class TErr;

// Clears err, then sends. smtpHost: host or host:port; attachments: file names, one a line;
// user "*" is the sender's address, an empty user means no authentication. Errors: 105 for an
// unreadable attachment (nothing is sent), 106 for a failed send.
bool SendSMTPMail(TErr *err, QStringView smtpHost, QStringView senderAddress,
                  QStringView senderName, QStringView recipientAddress, QStringView recipientName,
                  QStringView subject, QStringView body, QStringView attachments,
                  QStringView ccAddress, QStringView ccName, QStringView bccAddress,
                  QStringView bccName, QStringView user, QStringView password);

// SendSMTPMail's parameters in one struct.
struct SmtpMail
{
    QString host; // host or host:port
    QString senderAddress, senderName;
    QString recipientAddress, recipientName;
    QString subject;
    QString body;
    QString attachments; // file names, one a line
    QString ccAddress, ccName;
    QString bccAddress; // a blind copy has no header, so it has no name
    QString user;       // "*": the sender's address; empty: no authentication
    QString password;
};

// The send: failed with 105 for an unreadable attachment (nothing is sent) or 106 for a failed
// send ("SNDR1: " and the failure).
Outcome smtpSendMail(const SmtpMail &Mail);
// SendSMTPMail with the struct: clears err, sends, reports the outcome on err and logs it.
bool SendSMTPMail(TErr *err, const SmtpMail &Mail);

// A status text of the SMTP client, to the log at level 9.
void LogSMTPStatus(QStringView text);

// ---- The pieces, for the sender and its checks

// The text split at its last ":" when a port 1..65535 follows; else the whole text is the host
// and port is 0 (the default port).
void smtpSplitHost(QStringView text, QString &host, uint16_t &port);
// The non-blank lines of an attachment list.
QStringList smtpAttachmentNames(QStringView attachments);

struct SmtpAttachment
{
    QString name; // without the folder
    QByteArray data;
};

struct SmtpMessage
{
    QString fromAddress, fromName;
    QString toAddress, toName;
    QString ccAddress, ccName;
    QString subject;
    QString body; // HTML already put into its template
    bool html = false;
    QList<SmtpAttachment> attachments;
    QString date; // the Date header's value
    QString boundary;
};

// The message as it goes over the wire (CR LF line ends); header texts lose CR and LF.
QByteArray smtpBuildMessage(const SmtpMessage &m);
// An HTML fragment without "<html" put into the template (Mail.htm of the program folder, else
// the built-in one); the subject is HTML-escaped there.
QString smtpHtmlBody(QStringView body, QStringView subject);
