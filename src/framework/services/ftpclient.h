// A small FTP layer over the platform's FTP connection (libcurl): one connection to an address
// host[:port]/folder/file, folders changed to and created level by level, single files up and down,
// a file-exists test, and the upload routines of the FTP_ commands and the device layer's FTP
// target. Passwords are sent as given and never reach the log; FTPS is used when the server offers
// it. No text with a control character reaches a command line: the operation is refused before
// anything is sent.
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/base/fileprocessor.h"
#include "framework/base/outcome.h"
#include "framework/base/stopsignal.h"

#include <QFlags>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>

class TErr;
class FtpConnection;
struct FtpTransferOptions;

enum TFTPQZOption {
    ftxoPassive = 0x1,
    ftxoForceBinary = 0x2,
    ftxoForceAscii = 0x4,
    ftxDownErrorIfNotExist = 0x8,
    ftxDownDeleteAfterDowload = 0x10,
    ftxUpAppend = 0x20, // an upload adds to the remote file (APPE)
};
Q_DECLARE_FLAGS(TFTPQZOptions, TFTPQZOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFTPQZOptions)

// "P" passive, "B" forced binary, "A" forced ASCII (items of a separated list).
TFTPQZOptions FTPOptionsFromLetters(QStringView list, QStringView separator = u",");

// The texts that end up on an FTP command line. A control character in one (below 32, or 127)
// would end the line and start a command of its own, so such a text is never sent.
enum class FtpPiece { Server, Folder, FileName, User, Password, Rights, Options };
// False with error 613 naming the piece (never its value) when text holds a control character
// (`HasControlOrDelChars`).
bool ftpPieceAllowed(TErr *err, FtpPiece piece, QStringView text, ObjectRef Sender = nullptr);

// The parts of an FTP address: "\" taken as "/", every "ftp://" removed, trimmed; the server
// before the first "/", the file name behind the last one, the folder between them.
struct FtpAddressParts
{
    QString server;
    QString rootFolder; // "/" alone, or "/" + folder + "/"
    QString fileName;
    // The first part holding a control character; such an address is refused whole.
    std::optional<FtpPiece> controlPiece;
};
FtpAddressParts ftpSplitAddress(QStringView address);
// The password of an address's user-info part ("ftp://user:password@host/..."): behind an
// optional scheme, the text from the first ":" before the first "/" or "\" to the last "@" that
// a "/" or "\" follows (to the last "@" where none does); empty when there is none. It may hold
// "/", "\", "@" and look like a port: where an address holds a later "@", more than the password
// is taken rather than a piece of it. It is a secret wherever an address is logged.
QString ftpAddressPassword(QStringView address);
// The texts that password may be: itself, and its text before each "@" in it (three characters
// or more; a shorter one would take every such text out of the log as a secret).
QStringList ftpAddressPasswordReadings(QStringView password);
// Where that password lies in address (a length of 0 when there is none).
struct FtpTextSpan
{
    qsizetype from = 0;
    qsizetype size = 0;
};
FtpTextSpan ftpAddressPasswordSpan(QStringView address);
// Whether address holds the end of its host part: a "/" or "\" behind its password, or, with
// none, behind a host part without ":". A text cut from a longer one at a "," may still end
// inside the password.
bool ftpAddressHostEnded(QStringView address);
// The address FTPUploadFileTo uploads to.
QString ftpUploadAddress(QStringView server, QStringView baseDir, QStringView subDir);

// The protocol client: one connection (platform/ftptransfer.h) that stays open between
// operations. Every command it sends passes SendCmd (log, progress, stop).
class TIDFTPex
{
public:
    TIDFTPex();
    ~TIDFTPex();
    TIDFTPex(const TIDFTPex &) = delete;
    TIDFTPex &operator=(const TIDFTPex &) = delete;

    // The command as sent: logged at level 9 ("PASS" masked); with progress one step on, and a
    // stop there sets fAbortPressed and adds error 104.
    void SendCmd(QStringView Cmd);

    // Called while a transfer runs: keeps the progress display alive and asks the stop signal;
    // answers false once the work is stopped (fAbortPressed set, error 104 added).
    bool TransferStep();
    // A new run: no stop seen, fAbortPressed cleared.
    void ResetStop();

    // Each runs in one request of the session. A failure answers error 101 with libcurl's
    // text (the caller puts its tag before it); a stop answers code 0, its error 104 being on
    // fErrLink already. Connect opens the session (login only); Commands are FTP commands sent
    // in order, the first refused one ending the request.
    Outcome Connect();
    void Disconnect();
    bool Connected() const { return m_connected; }
    Outcome Commands(const QStringList &Cmds);
    Outcome Upload(QIODevice &Source, QStringView Folder, QStringView Name, bool Ascii,
                   const QStringList &After);
    Outcome Download(QIODevice &Target, QStringView Folder, QStringView Name, bool Ascii,
                     const QStringList &After);
    Outcome ListNames(QStringView Folder, QStringView Name, QString &Names);

    QString Host;
    uint16_t Port = 21;
    QString Username;
    QString Password;
    bool Passive = false;
    // Uploads add to the remote file.
    bool Append = false;

    TErr *fErrLink = nullptr;
    bool fAbortPressed = false;
    bool fShowProgress = false;
    QString fProgressPrefix;

private:
    // Sent: the texts the request puts on command lines besides the login.
    Outcome request(FtpTransferOptions Options, const QStringList &Sent,
                    QByteArray *Listing = nullptr);
    void stopSeen();

    std::unique_ptr<FtpConnection> m_connection;
    StopSignal m_stop;
    int64_t m_lastPump = 0;
    bool m_connected = false;
};

class TFTPQZ : public TComponentQZErrLink
{
public:
    explicit TFTPQZ(TErr *aErrLink, QObject *aOwner = nullptr);
    ~TFTPQZ() override;

    void Clear();
    bool Connect(QStringView FTPUser, QStringView FTPPassword);
    bool Connected() const { return fIDFtpCli->Connected(); }
    bool DisConnect();
    bool ChangeSubDir(QStringView aFTPSubFolder);
    bool ChangeDirCreate(QStringView aPath);
    bool WriteFileToActFolder(QStringView aSourceFileName, QStringView aFTPFileName,
                              QStringView achmod);
    bool LoadFileFromActFolder(QStringView aFTPFileName, QStringView aDestFileName);
    bool FTPFileExists(QStringView aFTPFileName);

    TFTPQZOptions FTPQZOptions() const { return fFTPQZOptions; }
    void SetFTPQZOptions(TFTPQZOptions Value) { fFTPQZOptions = Value; }
    TIDFTPex *IDFtpCli() const { return fIDFtpCli.get(); }
    bool ShowProgress() const { return fShowProgress; }
    void SetShowProgress(bool Value);
    QString FTPAddress() const;
    // An address with a control character in a part is kept, and Connect refuses it. The
    // password of its user-info part is masked in every log from here on.
    void SetFTPAddress(QStringView Value);
    QString FTPServer() const { return fFTPServer; }
    QString FTPRootFolder() const { return fFTPRootFolder; }
    QString FTPFileName() const { return fFTPFileName; }
    // The folder the session is in ("/" + path).
    QString ActFolder() const { return fActFolder; }

    QString NewFTPDirCHMOD;

private:
    bool usable();
    // A failed request's error 101 with the place's tag; false unless the request was done.
    bool reported(Outcome Result, QStringView Tag);
    bool allowed(FtpPiece Piece, QStringView Text);
    void addError(int32_t Code, const QString &Text);

    bool fShowProgress = false;
    std::unique_ptr<TIDFTPex> fIDFtpCli;
    QString fFTPServer;
    QString fFTPRootFolder;
    QString fFTPFileName;
    std::optional<FtpPiece> fAddressControlPiece;
    TFTPQZOptions fFTPQZOptions;
    QString fActFolder = QStringLiteral("/");
};

// Walks a folder for FTPUploadFiles: each file goes into the same sub-folder on the server.
class TFileProcessorFTP : public TFileProcessor
{
public:
    using TFileProcessor::TFileProcessor;

    TFTPQZ *fFTPQZLink = nullptr;
    QString ffilechmod;
    QString fRootOfSendFolder;

protected:
    void ProcessOneFile() override;
};

// The upload routines' settings in one struct.
struct FtpUploadOptions
{
    QString user;
    QString password;
    TFTPQZOptions options;
    bool showProgress = false;
    QString fileRights;   // SITE CHMOD after each uploaded file; empty: none
    QString folderRights; // folder uploads: for each folder made on the way
    bool recurse = false; // folder uploads: the sub-folders too
};

// FTPUploadFile and FTPUploadFiles with the struct. Each step adds its numbered errors to err
// as it fails (a failure may add several, as 114 and 125), so a failed or stopped outcome
// carries code 0.
Outcome ftpUploadFile(TErr *err, QStringView localFile, QStringView ftpAddress,
                      const FtpUploadOptions &Options);
Outcome ftpUploadFiles(TErr *err, QStringView pathAndMask, QStringView ftpAddress,
                       const FtpUploadOptions &Options);

bool FTPUploadFile(TErr *err, QStringView localFile, QStringView ftpAddress, QStringView chmod,
                   bool showProgress, TFTPQZOptions options, QStringView password,
                   QStringView user);
bool FTPUploadFileTo(TErr *err, QStringView localFile, QStringView server, QStringView baseDir,
                     QStringView subDir, QStringView user, QStringView password,
                     TFTPQZOptions options, bool showProgress, QStringView chmod);
bool FTPUploadFiles(TErr *err, QStringView pathAndMask, QStringView ftpAddress, QStringView user,
                    QStringView password, bool recurse, TFTPQZOptions options, bool showProgress,
                    QStringView fileChmod, QStringView dirChmod);
