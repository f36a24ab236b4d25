// Real FTP and SMTP servers for the tests, from Debian's Python packages (tests/support/
// ftppeer.py over pyftpdlib, smtppeer.py over aiosmtpd), started on a free loopback port and
// stopped by their own process handles; and a throwaway TLS certificate for them.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

// A Python peer that prints "PORT <n>" when it listens.
class PythonPeer
{
public:
    PythonPeer(const QString &script, const QStringList &args);
    ~PythonPeer();
    PythonPeer(const PythonPeer &) = delete;
    PythonPeer &operator=(const PythonPeer &) = delete;

    bool isRunning() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // "127.0.0.1:<port>"
    QString address() const;
    QByteArray errorOutput();

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// A self-signed certificate for 127.0.0.1 made by `openssl req` in folder: cert.pem, key.pem.
bool makeTestCertificate(const QString &folder);

struct PeerTls
{
    QString cert;
    QString key;
};

// pyftpdlib on root with one user; with TLS, AUTH TLS is offered.
class FtpPeer
{
public:
    FtpPeer(const QString &root, const QString &user, const QString &password,
            const PeerTls &tls = {});
    ~FtpPeer();
    bool isRunning() const { return m_peer && m_peer->isRunning(); }
    QString address() const { return m_peer->address(); }
    quint16 port() const { return m_peer->port(); }
    // The commands received so far: {"cmd", "arg", "tls"}, PASS arguments shown as "***".
    QList<QJsonObject> commands() const;
    // The arguments of the received commands named Cmd, in order.
    QStringList argsOf(const QString &Cmd) const;
    QByteArray errorOutput() { return m_peer->errorOutput(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PythonPeer> m_peer;
    QString m_log;
};

// aiosmtpd keeping each message; AUTH required when user is given; STARTTLS offered with TLS.
class SmtpPeer
{
public:
    explicit SmtpPeer(const QString &user = {}, const QString &password = {},
                      const PeerTls &tls = {});
    ~SmtpPeer();
    bool isRunning() const { return m_peer && m_peer->isRunning(); }
    QString address() const { return m_peer->address(); }
    quint16 port() const { return m_peer->port(); }
    // The messages received, oldest first: raw text and envelope {"from", "rcpt", "login",
    // "tls"}.
    int messageCount() const;
    QByteArray message(int index) const;
    QJsonObject envelope(int index) const;
    QByteArray errorOutput() { return m_peer->errorOutput(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PythonPeer> m_peer;
};
