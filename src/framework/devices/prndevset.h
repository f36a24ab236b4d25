// One device's output settings (TPrnDevSet), passed by value to every job of the device
// layer, the connection codes and the one-line description of a connection for logs.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

// The connection codes, in the order they are matched (case ignored, first match wins).
enum class PrnConType {
    None, // empty code
    NIC,  // no connection: data is accepted and dropped
    COM,  // serial port
    EML,  // e-mail
    LPT,  // parallel port
    UNI,  // raw device file
    UDP,  // UDP datagrams
    LAN,  // TCP connection
    FIL,  // daily text file
    WIN,  // Windows printer through the graphics interface
    WDI,  // Windows printer, raw spooler job
    FRM,  // on-screen print window
    WST,  // printer settings only, not an output target
    FTP,  // FTP upload
    USB,  // USB printer
    OPOS, // OPOS device
    INI,  // reserved, refused
    DEV,  // reserved, refused
    DLL,  // device plug-in library
    Unknown,
};

PrnConType PrnConTypeOf(QStringView Code);
// The code's text as the table spells it (empty for None and Unknown).
QStringView PrnConTypeName(PrnConType Type);

// "Disconnected", "Lan TCP 10.0.0.5:9100", "Unknown [xyz]" ...
QString ConnectionDescription(QStringView ConType, QStringView Pars);

struct TPrnDevSet
{
    QString dvID;                     // "*" for an ad-hoc device
    QString dvName;                   // "EP" for an ad-hoc device
    QString dvPrintOptions;           // comma list of option codes
    QString dvConType;                // connection code, case ignored
    QString dvConPars;                // comma list of "$"-escaped pieces, meaning per code
    QString dvESCData;                // escape-sequence set as XML text (an escseq element)
    QString dvESCeopB;                // status command before sending (empty: none)
    QString dvESCeopE;                // status command after sending (empty: none)
    QString dvTimeouts;               // per-call time-outs, "#"-separated integers
    QString dvRawXMLData;             // the device's whole configuration record as XML
    bool dvConvertTextAndESC = false; // run the print-text pass before sending

    void Clear();
    // Code, parameters, name, options and id separated by single blanks.
    QString GetDevLogPar() const;
    // The first parameter piece, "$"-decoded.
    QString GetDevPar1() const;
    // Piece n (from 1) of dvTimeouts as an integer; -1 when missing or not a number.
    int32_t TimeoutPiece(int n) const;
    QString DevLogDescr() const;
    PrnConType ConType() const { return PrnConTypeOf(dvConType); }
};

// Turns a stored password into its plain value; empty: with the machine's key.
using TPrnDevPasswordDecoder = std::function<QString(QStringView Stored)>;

// The 1-based pieces of a connection's parameters that hold its password and its server's
// address (0 for none), and the piece from which its text is secret. A user who writes an FTP
// server's address with its folder ("host/folder/", as the FTP commands take it) writes the
// login after it, its password one piece before the one the job reads: where the text ends
// before the job's password piece, or that earlier piece is a plain password ("="), the secret
// text starts there.
struct PrnDevSecretPieces
{
    int password = 0;
    int server = 0;
    int secretFrom = 0;
};
PrnDevSecretPieces PrnDevSecretPiecesOf(QStringView ConType, QStringView ConPars);

// Passwords inside connection parameters (EML piece 6, FTP piece 4) as the parameter text
// holds them, with the pieces after them (a "," in the password cuts it, so the text from the
// password's piece on is a secret too), "$"-decoded once as the job reads them and, unless the user
// is to be asked, as plain text (through Decode, as the job decodes them); and the password of the
// user-info part of the server's address (EML piece 3, FTP piece 1). The job logs the parameter
// text whole, so these stay masked in every log while registered.
QStringList PrnDevParamSecrets(QStringView ConType, QStringView ConPars,
                               const TPrnDevPasswordDecoder &Decode = {});

// Registers the secrets of a connection's parameters with the log for the object's life.
class PrnDevParamSecretsGuard
{
public:
    PrnDevParamSecretsGuard(QStringView ConType, QStringView ConPars,
                            const TPrnDevPasswordDecoder &Decode = {});
    ~PrnDevParamSecretsGuard();
    PrnDevParamSecretsGuard(const PrnDevParamSecretsGuard &) = delete;
    PrnDevParamSecretsGuard &operator=(const PrnDevParamSecretsGuard &) = delete;

private:
    QStringList m_secrets;
};
