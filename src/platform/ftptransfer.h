// FTP through libcurl (opened on first use): one connection to a server kept open between
// requests, each request a login check, a series of commands, an upload, a download or a name
// listing. FTPS is used when the server offers it; $SSL_CERT_FILE names the certificates to
// trust instead of the system's. Texts go on command lines as they are: the caller refuses
// what must not be sent.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>

class QIODevice;

struct FtpLogin
{
    QString host;
    uint16_t port = 21;
    QString user;
    QString password;
    bool passive = false;
    int connectTimeoutSec = 30;
};

enum class FtpRequest { Login, Commands, Upload, Download, ListNames };

struct FtpTransferOptions
{
    FtpRequest request = FtpRequest::Login;
    // Upload, Download, ListNames: the folder counts from the server's root, not from the
    // login folder; ListNames sends "NLST " + name there.
    QString folder;
    QString name;
    // Commands: sent in order, the first refused one ends the request. Upload, Download: sent
    // after the transfer.
    QStringList commands;
    QIODevice *data = nullptr; // Upload reads it, Download writes it
    bool ascii = false;
    bool append = false; // Upload adds to the remote file (APPE)
    // Each command line as it goes out, the login's included.
    std::function<void(QStringView line)> onCommand;
    // Called while the request runs; false stops it.
    std::function<bool()> onProgress;
};

struct FtpTransferResult
{
    bool done = false;
    bool stopped = false;        // onProgress answered false
    bool connectionLost = false; // the session is gone: the next request logs in again
    QString error;               // why it failed: libcurl's text, or why libcurl cannot be used
    QByteArray listing;          // ListNames: what the server listed
};

class FtpConnection
{
public:
    FtpConnection();
    // Ends the session with QUIT.
    ~FtpConnection();
    FtpConnection(const FtpConnection &) = delete;
    FtpConnection &operator=(const FtpConnection &) = delete;

    // Logs in when no session is open, then runs the request.
    FtpTransferResult run(const FtpLogin &Login, const FtpTransferOptions &Options);
    // Ends the session with QUIT.
    void close();

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
};
