// Sending one finished message through an SMTP server with libcurl (opened on first use).
// STARTTLS is used when the server offers it; $SSL_CERT_FILE names the certificates to trust
// instead of the system's.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>

struct SmtpSendOptions
{
    QString host;
    uint16_t port = 0;      // 0: 25
    QString from;           // the envelope's sender address, without "<>"
    QStringList recipients; // envelope addresses without "<>"; blank ones are left out
    QByteArray message;     // headers and body, CR LF line ends
    QString user;           // empty: no login
    QString password;
    int connectTimeoutSec = 30;
    // Each line the server answers (what we send holds the login, so it is not handed out).
    std::function<void(QStringView line)> onServerLine;
};

struct SmtpSendResult
{
    bool sent = false;
    QString error; // libcurl's text, or why libcurl cannot be used
};

SmtpSendResult smtpSend(const SmtpSendOptions &Options);
