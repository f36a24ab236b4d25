/*
 * Turns connection codes into enum values and back, describes a connection in one line, and works
 * out which texts inside its parameters have to be masked in logs. Parameters are a comma list
 * with pieces counted from 1; PieceGet and PiecesFrom take the text as stored, CommaPiece takes it
 * with its "$" escapes read. PrnDevSecretPiecesOf finds the sensitive pieces, PrnDevParamSecrets
 * collects every spelling of them, and PrnDevParamSecretsGuard registers that list with the log
 * while it lives.
 */
#include "prndevset.h"

#include "framework/base/logsecrets.h"
#include "framework/base/machinekey.h"
#include "framework/devices/comportname.h"
#include "framework/services/ftpclient.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/pieces.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

namespace {

struct PrnConTypeEntry
{
    QStringView code;
    PrnConType type;
};

// Matching order of the codes.
constexpr PrnConTypeEntry kPrnConTypes[] = {
    {u"NIC", PrnConType::NIC}, {u"COM", PrnConType::COM}, {u"EML", PrnConType::EML},
    {u"LPT", PrnConType::LPT}, {u"UNI", PrnConType::UNI}, {u"UDP", PrnConType::UDP},
    {u"LAN", PrnConType::LAN}, {u"FIL", PrnConType::FIL}, {u"WIN", PrnConType::WIN},
    {u"WDI", PrnConType::WDI}, {u"FRM", PrnConType::FRM}, {u"WST", PrnConType::WST},
    {u"FTP", PrnConType::FTP}, {u"USB", PrnConType::USB}, {u"OPOS", PrnConType::OPOS},
    {u"INI", PrnConType::INI}, {u"DEV", PrnConType::DEV}, {u"DLL", PrnConType::DLL},
};

// The 1-based parameter piece that holds a stored password; 0 for none.
int prnDevPasswordPiece(PrnConType Type)
{
    switch (Type) {
    case PrnConType::EML:
        return 6;
    case PrnConType::FTP:
        return 4;
    default:
        return 0;
    }
}

// The 1-based parameter piece that holds the server's address; 0 for none.
int prnDevServerPiece(PrnConType Type)
{
    switch (Type) {
    case PrnConType::EML:
        return 3;
    case PrnConType::FTP:
        return 1;
    default:
        return 0;
    }
}

} // namespace

// An empty code (None) is kept apart from a code the table lacks (Unknown), because the two are
// described differently. The whole code must match: "lan" gives LAN, "LANX" gives Unknown.
PrnConType PrnConTypeOf(QStringView Code)
{
    if (Code.isEmpty())
        return PrnConType::None;
    for (const PrnConTypeEntry &entry : kPrnConTypes) {
        if (Code.compare(entry.code, Qt::CaseInsensitive) == 0)
            return entry.type;
    }
    return PrnConType::Unknown;
}

// The view points into a string literal of the table, so it stays valid for the whole run.
QStringView PrnConTypeName(PrnConType Type)
{
    for (const PrnConTypeEntry &entry : kPrnConTypes) {
        if (entry.type == Type)
            return entry.code;
    }
    return {};
}

QString ConnectionDescription(QStringView ConType, QStringView Pars)
{
    const PrnConType type = PrnConTypeOf(ConType);
    QString prefix;
    // There is no default label: an enumerator without a case here would come out as its first
    // parameter piece with no prefix.
    switch (type) {
    case PrnConType::None:
        return u"Disconnected"_s;
    case PrnConType::NIC:
        return u"No Connection"_s;
    case PrnConType::DEV:
        return u"Device"_s;
    case PrnConType::Unknown:
        return u"Unknown ["_s + ConType.toString() + u"]"_s;
    case PrnConType::COM:
        return u"Serial "_s + ComPortNameFromParams(Pars);
    case PrnConType::FIL:
        // The folder is dropped and only the file's name is shown.
        return u"File "_s + ExtractFileName(CommaPiece(Pars, 1));
    case PrnConType::EML:
        prefix = u"Email "_s;
        break;
    case PrnConType::LPT:
        prefix = u"Paralell "_s;
        break;
    case PrnConType::UNI:
        prefix = u"Uni "_s;
        break;
    case PrnConType::UDP:
        prefix = u"Lan UDP "_s;
        break;
    case PrnConType::LAN:
        prefix = u"Lan TCP "_s;
        break;
    case PrnConType::WIN:
        prefix = u"Win Printer "_s;
        break;
    case PrnConType::WDI:
        prefix = u"Win Printer Raw "_s;
        break;
    case PrnConType::FRM:
        prefix = u"Window "_s;
        break;
    case PrnConType::WST:
        prefix = u"Win Printer Set "_s;
        break;
    case PrnConType::FTP:
        prefix = u"FTP "_s;
        break;
    case PrnConType::USB:
        prefix = u"USB Device "_s;
        break;
    case PrnConType::OPOS:
        prefix = u"OPOS Device "_s;
        break;
    case PrnConType::INI:
        prefix = u"INI "_s;
        break;
    case PrnConType::DLL:
        prefix = u"DLL Device "_s;
        break;
    }
    return prefix + CommaPiece(Pars, 1);
}

// Assigning a fresh object puts every field back to the default in its declaration, so a field
// added later is reset without a change here.
void TPrnDevSet::Clear()
{
    *this = TPrnDevSet();
}

// The parameter text goes in as stored, passwords included, so a caller that logs the result needs
// a PrnDevParamSecretsGuard alive at that moment.
QString TPrnDevSet::GetDevLogPar() const
{
    return dvConType + u' ' + dvConPars + u' ' + dvName + u' ' + dvPrintOptions + u' ' + dvID;
}

int32_t TPrnDevSet::TimeoutPiece(int n) const
{
    int32_t value = 0;
    // The success flag decides, not the value, so a configured 0 stays different from a missing
    // piece. "500##2000" gives 500 for piece 1, -1 for the empty piece 2 and 2000 for piece 3.
    return TryStrToInt(PieceGet(dvTimeouts, u"#", n), value) ? value : -1;
}

QString TPrnDevSet::GetDevPar1() const
{
    return CommaPiece(dvConPars, 1);
}

QString TPrnDevSet::DevLogDescr() const
{
    return ConnectionDescription(dvConType, dvConPars);
}

PrnDevSecretPieces PrnDevSecretPiecesOf(QStringView ConType, QStringView ConPars)
{
    const PrnConType type = PrnConTypeOf(ConType);
    const int password = prnDevPasswordPiece(type);
    // The secret text starts at the password piece unless the FTP check below moves it: EML gives
    // 6, 3, 6, and a code without a password gives three zeros.
    PrnDevSecretPieces pieces{password, prnDevServerPiece(type), password};
    if (type != PrnConType::FTP)
        return pieces;
    // For FTP this is piece 3, directly before the password in piece 4.
    const int login = pieces.server + 2;
    const bool loginPassword = CommaPiece(ConPars, password).isEmpty() ||
                               TrimView(CommaPiece(ConPars, login)).startsWith(u'=');
    if (!loginPassword)
        return pieces;
    // The address is tested both as stored and with its escapes read, since either form may show
    // that the host part has ended. One hit is enough and moves the start of the secret text from
    // piece 4 to piece 3.
    for (const QString &server :
         {PieceGet(ConPars, u",", pieces.server), CommaPiece(ConPars, pieces.server)}) {
        if (ftpAddressHostEnded(server))
            pieces.secretFrom = qMin(password, login);
    }
    return pieces;
}

QStringList PrnDevParamSecrets(QStringView ConType, QStringView ConPars,
                               const TPrnDevPasswordDecoder &Decode)
{
    QStringList secrets;
    // Empty texts and repeats are dropped here, so the callers below can add every variant without
    // checking it first.
    const auto add = [&secrets](const QString &Text) {
        if (!Text.isEmpty() && !secrets.contains(Text))
            secrets.append(Text);
    };
    const PrnDevSecretPieces pieces = PrnDevSecretPiecesOf(ConType, ConPars);
    // Set to 0 when both starts are the same, so that the loop does not work through one piece
    // twice. Piece 0 yields an empty text and is skipped, which also covers codes without a
    // password.
    const int earlier = pieces.secretFrom == pieces.password ? 0 : pieces.secretFrom;
    for (const int piece : {pieces.password, earlier}) {
        const QString decoded = piece == 0 ? QString() : CommaPiece(ConPars, piece);
        // "?" asks the user for the password when it is used: the text holds no secret.
        if (decoded.isEmpty() || decoded.startsWith(u'?'))
            continue;
        // With FTP parameters "h,f,u,ab,cd" the password piece is 4: this line adds "ab" and the
        // next one adds "ab,cd", the form a password with an unescaped comma has in the logged
        // text.
        add(PieceGet(ConPars, u",", piece));
        add(PiecesFrom(ConPars, u",", piece));
        add(decoded);
        // A later line may type the whole text with its "$" escapes read.
        const QString tail = DecodeDollarText(PiecesFrom(ConPars, u",", piece));
        add(tail);
        // The "=" marks a plain password, and the text may appear in a log without it. The size
        // test leaves at least three characters after the mark: "=abc" also adds "abc", "=ab" adds
        // nothing more.
        if (tail.startsWith(u'=') && tail.size() > 3)
            add(tail.sliced(1));
        // The job decodes its own piece only; a plain password ("=") reads so in either.
        if (piece == pieces.password)
            add(Decode ? Decode(decoded) : DecodePasswordParam(decoded));
        else if (decoded.startsWith(u'='))
            add(decoded.sliced(1));
    }
    // This runs even when the password piece was skipped as empty or as "?", because the address
    // can carry a password of its own.
    if (const int server = pieces.server) {
        for (const QString &text : {PieceGet(ConPars, u",", server), CommaPiece(ConPars, server)}) {
            for (const QString &password : ftpAddressPasswordReadings(ftpAddressPassword(text)))
                add(password);
        }
        // A "," in the server's password cuts its address: the password runs on to the "@" in
        // the pieces after it, and the device's description of its server piece shows the part
        // before the ",". A part shorter than three characters is left: masking it would take
        // every such letter out of the job's lines.
        const QString password = ftpAddressPassword(PiecesFrom(ConPars, u",", server));
        // A password read as "abcd,ef" adds itself and "abcd"; one read as "ab,cd" adds only
        // itself.
        if (password.contains(u',')) {
            add(password);
            const QString part = PieceGet(password, u",", 1);
            if (part.size() >= 3) {
                add(part);
                add(DecodeDollarText(part));
            }
        }
    }
    return secrets;
}

// Create the guard before the first log line that may show the parameters and keep it until after
// the last one. The list is worked out once and stored, so later changes to the caller's settings
// do not affect what the destructor removes.
PrnDevParamSecretsGuard::PrnDevParamSecretsGuard(QStringView ConType, QStringView ConPars,
                                                 const TPrnDevPasswordDecoder &Decode)
    : m_secrets(PrnDevParamSecrets(ConType, ConPars, Decode))
{
    for (const QString &secret : m_secrets)
        AddLogSecret(secret);
}

PrnDevParamSecretsGuard::~PrnDevParamSecretsGuard()
{
    for (const QString &secret : m_secrets)
        RemoveLogSecret(secret);
}
